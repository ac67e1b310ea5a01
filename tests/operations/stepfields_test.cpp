// Tests of the step fields: the colour control pad's click (uniform and parabolic halves,
// pixel and grid frames) and the colour ramp by click, with the planes they end up in.
#include "operations/stepfields.h"

#include "colourgrid.h"
#include "mesh/mshbs.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace morvane {
namespace {

using namespace testing_colour;

Pts rect(int i0, int i1, int j0, int j1) {
    Pts p;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) p.push_back({i, j});
    return p;
}

// A 4 x 4 grid with spacing 10 and points (1..3, 1..3) selected: box (10, 10)-(30, 30).
const std::vector<float> even = {0, 10, 20, 30, 40};
// Rows spaced unevenly, so the pixel frame and the grid frame part ways: the selected rows
// 1..3 lie at y 10, 30, 60; the box's centre row is y = 35, not the grid's middle row.
const std::vector<float> uneven = {0, 10, 30, 60, 100};

// ---- control pad ----

TEST(PadStep, LeftHalfAddsTheUnitEverywhere) {
    struct {
        int x, y, t, vi;
        float want;
    } cases[] = {
        {10, 40, 3, 0, 0.075f},   // Mix rate, Mesh-Linear: 0.5 x 0.3 x 0.5
        {10, 120, 3, 0, -0.075f}, // below the middle line
        {0, 80, 5, 1, 0.0f},      // on the middle line
        {25, 0, 5, 2, 18.0f},     // Brightness at the top edge: 60 x 0.3
        {10, 160, 4, 0, -1.8f},   // Diffusion at the bottom edge
        {10, 0, 8, 5, 30.0f},     // Red-Cyan, B-by-C Pixel: 0.25 x 0.3 x 400
        {10, 0, 8, 0, 0.075f},    // Red-Cyan, Mesh-Linear: no factor 400
        {10, 170, 9, 4, -33.75f}, // a little more than the full unit below y = 160
    };
    grid g(even, even, rect(1, 3, 1, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "click " << c.x << "," << c.y << " type " << c.t);
        EXPECT_NEAR(padunit(c.y, c.t, c.vi), c.want, 1e-5f);
        const auto q = padstep(c.x, c.y, c.t, c.vi, 37.0f, g.sel, g.msh);
        ASSERT_TRUE(q.has_value());
        ASSERT_EQ(q->size(), size_t(g.msh.npoints()));
        for (float v : *q) EXPECT_NEAR(v, c.want, 1e-5f);
    }
}

TEST(PadStep, TheGapWritesNothing) {
    grid g(even, even, rect(1, 3, 1, 3));
    for (int x : {26, 27, 28, 29}) EXPECT_FALSE(padstep(x, 10, 5, 0, 0, g.sel, g.msh));
    EXPECT_TRUE(padstep(25, 10, 5, 0, 0, g.sel, g.msh));
    EXPECT_TRUE(padstep(30, 10, 5, 0, 0, g.sel, g.msh));
    EXPECT_FALSE(padstep(10, 10, 2, 0, 0, g.sel, g.msh)); // not a colour type
    EXPECT_FALSE(padstep(10, 10, 5, 4, 0, g.sel, g.msh)); // Brightness has no variant 4
}

// Right half: the parabola 2 x unit x (1 - u^2) across the selection. Each case lists the
// expected step in the point rows 0..4 (angle 0: the same along every row) or the point
// columns 0..4 (angle 90).
struct hillcase {
    const char* name;
    const std::vector<float>* ys;
    int y, t, vi;
    float angle;
    float want[5];
};

void PrintTo(const hillcase& c, std::ostream* os) {
    *os << c.name;
}

class PadHill : public testing::TestWithParam<hillcase> {};

TEST_P(PadHill, ParabolaAcrossTheSelection) {
    const hillcase& c = GetParam();
    grid g(even, *c.ys, rect(1, 3, 1, 3));
    const auto q = padstep(40, c.y, c.t, c.vi, c.angle, g.sel, g.msh);
    ASSERT_TRUE(q.has_value());
    const bool across = std::fabs(std::sin(c.angle * rdpdg)) > 0.5f;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i)
            EXPECT_NEAR(g.at(*q, i, j), c.want[across ? i : j], 2e-3f) << i << "," << j;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PadHill,
    testing::Values(
        // Brightness, Pixel-Linear, angle 0, top edge: 36 on the centre line, 0 at the box's
        // top and bottom, negative beyond.
        hillcase{"BrightnessPixelLinear", &even, 0, 5, 1, 0, {-108, 0, 36, 0, -108}},
        // The same click below the middle line is a bowl.
        hillcase{"BrightnessPixelLinearBowl", &even, 160, 5, 1, 0, {108, 0, -36, 0, 108}},
        // Angle 90 varies left to right over the box's width.
        hillcase{"BrightnessPixelLinear90", &even, 0, 5, 1, 90, {-108, 0, 36, 0, -108}},
        // Uneven rows: the pixel frame centres on y = 35 with span 50 ...
        hillcase{"PixelFrameUneven",
                 &uneven,
                 0,
                 5,
                 1,
                 0,
                 {36 * (1 - 1.96f), 0, 36 * (1 - 0.04f), 0, 36 * (1 - 6.76f)}},
        // ... while Mesh-Linear counts grid rows and centres on row 2.
        hillcase{"GridFrameUneven", &uneven, 0, 5, 0, 0, {-108, 0, 36, 0, -108}},
        // Contrast 2 and Point-wise are grid-framed; B-by-C Pixel is pixel-framed, x 400.
        hillcase{"Contrast2GridFrame", &uneven, 0, 6, 4, 0, {-0.9f, 0, 0.3f, 0, -0.9f}},
        hillcase{"AddAvgGridFrame", &uneven, 0, 6, 5, 0, {-0.9f, 0, 0.3f, 0, -0.9f}},
        hillcase{"RedCyanBbyCPixelUneven",
                 &uneven,
                 0,
                 8,
                 5,
                 0,
                 {60 * (1 - 1.96f), 0, 60 * (1 - 0.04f), 0, 60 * (1 - 6.76f)}}),
    [](const testing::TestParamInfo<hillcase>& i) { return std::string(i.param.name); });

// A click through applystep into the planes, end to end.
TEST(PadStep, ClicksLandInThePlanes) {
    struct {
        int x, y, t, vi, plane;
        float want, wantpair; // plane and (types 8 to 10) plane + 1
    } cases[] = {
        {10, 40, 3, 0, 0, 1.075f, 0},  // Mix rate 1 + 0.075
        {10, 120, 3, 0, 0, 0.925f, 0}, // Mix rate 1 - 0.075
        {10, 0, 8, 5, 7, 30.0f, 0.0f}, // Red-Cyan B-by-C Pixel: plane 7 +30, plane 8 +0
        {10, 80, 5, 0, 2, 0.0f, 0},    // middle line: unchanged
    };
    for (const auto& c : cases) {
        grid g(even, even, rect(1, 3, 1, 3));
        const auto q = padstep(c.x, c.y, c.t, c.vi, 0, g.sel, g.msh);
        ASSERT_TRUE(q.has_value());
        const clrgroups k = applystep(c.t, c.vi, *q, g.msh, g.sel, g.mch);
        EXPECT_EQ(k.n, 1);
        for (int cj = 0; cj < 4; ++cj)
            for (int ci = 0; ci < 4; ++ci) {
                const bool full = g.sel.sq[size_t(cj * 4 + ci)] == 4;
                for (int p = 0; p < 2; ++p)
                    for (int r = 0; r < 2; ++r) {
                        const float v = g.msh.plane(c.plane, 2 * ci + p, 2 * cj + r);
                        EXPECT_NEAR(v, full ? c.want : mshbs::neutral[c.plane], 1e-5f);
                        if (c.t >= 8) {
                            EXPECT_NEAR(g.msh.plane(c.plane + 1, 2 * ci + p, 2 * cj + r),
                                        full ? c.wantpair : 0.0f, 1e-5f);
                        }
                    }
            }
    }
}

// ---- ramp by click ----

TEST(RampStep, IdleClicksAndConstantVariants) {
    grid g(even, even, rect(1, 3, 1, 3));
    const posflt centre = g.sel.savgbox[0];
    ASSERT_EQ(centre, (posflt{20, 20}));
    EXPECT_TRUE(rampidle(centre, g.sel));
    EXPECT_FALSE(rampstep(centre, 5, 0, g.sel, g.msh));

    // Not idle: the window re-renders, but the constant variants write no field.
    EXPECT_FALSE(rampidle({25, 20}, g.sel));
    EXPECT_FALSE(rampstep({25, 20}, 5, 3, g.sel, g.msh));
    EXPECT_FALSE(rampstep({25, 20}, 9, 7, g.sel, g.msh));

    grid none(even, even, {});
    EXPECT_TRUE(rampidle({25, 20}, none.sel));
    EXPECT_FALSE(rampstep({25, 20}, 5, 0, none.sel, none.msh));
}

TEST(RampStep, IndexRampRisesTowardsTheClick) {
    // Box 20 x 20, index spans 2 and 2: L = sqrt(800 x 8) = 80. A click 40 px right of the
    // centre with Brightness (k = 60) gives u = (30, 0): q = 30 x (i - 2).
    struct {
        posflt clk;
        int t, vi;
        float ux, uy;
    } cases[] = {
        {{60, 20}, 5, 0, 30, 0},        // Mesh-Linear
        {{20, -20}, 5, 2, 0, -30},      // Point-wise, click above the centre
        {{60, 60}, 6, 5, 0.25f, 0.25f}, // Add Avg of Contrast: the index ramp, k = 0.5
        {{60, 20}, 8, 4, 50, 0},        // Red-Cyan, Bright by Color: 0.25 x 400
        {{60, 20}, 8, 0, 0.125f, 0},    // Red-Cyan, Mesh-Linear
    };
    for (const auto& c : cases) {
        grid g(even, uneven, rect(1, 3, 1, 3)); // uneven rows: the index ramp ignores them
        g.sel.savgbox[0] = {20, 20};
        g.sel.savgbox[1] = {20, 20};
        const auto q = rampstep(c.clk, c.t, c.vi, g.sel, g.msh);
        ASSERT_TRUE(q.has_value());
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i)
                EXPECT_NEAR(g.at(*q, i, j), c.ux * float(i - 2) + c.uy * float(j - 2), 1e-4f)
                    << "type " << c.t << " variant " << c.vi << " point " << i << "," << j;
    }
}

TEST(RampStep, PixelRampFollowsThePointPositions) {
    // Brightness, Pixel-Linear: k |r|^2 / (W^2 + H^2) at a point r away from the centre, 0 on
    // the line through the centre perpendicular to r.
    grid g(even, even, rect(1, 3, 1, 3));
    const posflt c = g.sel.savgbox[0];
    const posflt r{10, 10};
    for (auto [t, vi, k] : {std::tuple{5, 1, 60.0f}, std::tuple{9, 5, 100.0f}}) {
        const auto q = rampstep(c + r, t, vi, g.sel, g.msh);
        ASSERT_TRUE(q.has_value());
        EXPECT_NEAR(g.at(*q, 3, 3), k * 200.0f / 800.0f, 1e-4f);
        EXPECT_NEAR(g.at(*q, 1, 3), 0.0f, 1e-5f);
        EXPECT_NEAR(g.at(*q, 3, 1), 0.0f, 1e-5f);
        EXPECT_NEAR(g.at(*q, 2, 2), 0.0f, 1e-5f);
        EXPECT_NEAR(g.at(*q, 0, 0), -k * 400.0f / 800.0f, 1e-4f);
    }
    // Uneven rows move the pixel ramp's values with the points.
    grid u(even, uneven, rect(1, 3, 1, 3)); // box (10, 10)-(30, 60), centre (20, 35)
    const auto q = rampstep(u.sel.savgbox[0] + posflt{0, 10}, 5, 1, u.sel, u.msh);
    ASSERT_TRUE(q.has_value());
    const float per = 60.0f * 10.0f / (400.0f + 2500.0f);
    for (int j = 0; j <= 4; ++j) EXPECT_NEAR(u.at(*q, 2, j), (uneven[size_t(j)] - 35) * per, 1e-4f);
}

TEST(RampStep, SinglePointPointwiseChangesNothingThere) {
    grid g(even, even, {{2, 2}});
    const auto q = rampstep({30, 20}, 5, 2, g.sel, g.msh); // L = 4, u = (10 / 4 x 60, 0)
    ASSERT_TRUE(q.has_value());
    EXPECT_FLOAT_EQ(g.at(*q, 2, 2), 0.0f);
    EXPECT_FLOAT_EQ(g.at(*q, 3, 2), 150.0f);
    EXPECT_FLOAT_EQ(g.at(*q, 1, 4), -150.0f);
}

// A selection whose box has no extent never yields an infinite or undefined step: every
// variant, both pad halves, any angle, and the ramp.
TEST(ZeroSizeBox, StepsStayFinite) {
    const std::vector<float> flat = {0, 10, 10, 10, 40}; // points 1..3 of a row coincide
    struct {
        const std::vector<float>* xs;
        Pts pts;
    } sels[] = {{&even, {{2, 2}}}, {&flat, {{1, 2}, {2, 2}, {3, 2}}}, {&flat, rect(1, 3, 1, 2)}};
    for (const auto& s : sels) {
        grid g(*s.xs, even, s.pts);
        for (int t = 3; t <= 10; ++t)
            for (int vi = 0; vi < clrvariants(t); ++vi) {
                SCOPED_TRACE(testing::Message() << "type " << t << " variant " << vi);
                for (float angle : {0.0f, 45.0f, 90.0f})
                    for (int x : {10, 40}) {
                        const auto q = padstep(x, 0, t, vi, angle, g.sel, g.msh);
                        ASSERT_TRUE(q.has_value());
                        for (float v : *q) ASSERT_TRUE(std::isfinite(v));
                    }
                const auto r = rampstep(g.sel.savgbox[0] + posflt{7, -3}, t, vi, g.sel, g.msh);
                ASSERT_EQ(r.has_value(), vi % 4 != 3);
                if (r) {
                    for (float v : *r) ASSERT_TRUE(std::isfinite(v));
                }
            }
    }
}

} // namespace
} // namespace morvane
