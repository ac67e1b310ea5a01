// Tests of the colour operations: the step rule (planes, scopes, mean colour), the constant
// assignment, "Conjnc", the colour backup and the plane groups to recompute.
#include "operations/colourops.h"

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

// Corner c of cell (ci, cj): 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
float& corner(mshbs& m, int k, int ci, int cj, int c) {
    return m.plane(k, 2 * ci + (c & 1), 2 * cj + (c >> 1));
}
float corner(const mshbs& m, int k, int ci, int cj, int c) {
    return m.plane(k, 2 * ci + (c & 1), 2 * cj + (c >> 1));
}
std::pair<int, int> cornerpoint(int ci, int cj, int c) {
    return {ci + (c & 1), cj + (c >> 1)};
}

// Points (1..3, 0..2) of a 4 x 3 grid with spacing 10: cells (1..2, 0..1) are fully selected;
// the cells of column 0 and 3 and of row 2 are partly selected.
const std::vector<float> xs10 = {0, 10, 20, 30, 40};
const std::vector<float> ys10 = {0, 10, 20, 30};
Pts block() {
    Pts p;
    for (int j = 0; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i) p.push_back({i, j});
    return p;
}

// Fills every plane with distinct values, so a write to the wrong entry shows.
void scramble(mshbs& m) {
    for (size_t k = 0; k < 9; ++k)
        for (size_t e = 0; e < m.clr[k].size(); ++e)
            m.clr[k][e] = float(k) * 10.0f + float(e) * 0.01f + 0.005f;
}

// ---- plane groups ----

TEST(ColourGroups, AppliedAndStepGroupsPerVariant) {
    struct {
        int t, vi, applied;
        clrgroups step;
    } cases[] = {
        {3, 0, 0, {1, {0, 0}}},  {4, 2, 1, {1, {1, 0}}},  {5, 3, 2, {0, {0, 0}}},
        {6, 1, 3, {1, {3, 0}}},  {6, 4, 3, {2, {2, 3}}},  {6, 5, 3, {2, {2, 3}}},
        {7, 0, 4, {1, {4, 0}}},  {7, 4, 4, {2, {4, 5}}},  {7, 5, 4, {2, {4, 5}}},
        {8, 0, 5, {1, {5, 0}}},  {9, 2, 5, {1, {5, 0}}},  {10, 3, 5, {0, {0, 0}}},
        {8, 4, 6, {1, {6, 0}}},  {9, 5, 6, {1, {6, 0}}},  {10, 6, 6, {1, {6, 0}}},
        {8, 7, 6, {0, {0, 0}}},  {2, 0, -1, {0, {0, 0}}}, {11, 0, -1, {0, {0, 0}}},
        {5, 4, -1, {0, {0, 0}}}, {7, 6, -1, {0, {0, 0}}}, {10, 8, -1, {0, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.t << " variant " << c.vi);
        EXPECT_EQ(planegroup(c.t, c.vi), c.applied);
        EXPECT_EQ(stepgroups(c.t, c.vi), c.step);
    }
}

TEST(ColourTables, AxesAreUnitVectors120DegreesApart) {
    for (int a = 0; a < 3; ++a) {
        const posflt u = clrv(a), w = clrv((a + 1) % 3);
        EXPECT_NEAR(u.x * u.x + u.y * u.y, 1.0f, 1e-6f);
        EXPECT_NEAR(u.x * w.x + u.y * w.y, -0.5f, 1e-6f);
    }
    EXPECT_EQ(clrv(0), (posflt{1, 0}));
    EXPECT_NEAR(clrv(1).y, 0.8660254f, 1e-6f);
    EXPECT_NEAR(clrv(2).y, -0.8660254f, 1e-6f);
}

// ---- step rule ----

// Each case: which planes a step of unit 1 moves, by how much per unit of step, and the scope.
// The mean source colour around every point is (rc, gb, v) = (0.1, -0.2, 100).
struct stepcase {
    const char* name;
    int t, vi;
    bool point;
    std::vector<std::pair<int, float>> moves; // plane, change per unit of step
};

void PrintTo(const stepcase& c, std::ostream* os) {
    *os << c.name;
}

class StepRule : public testing::TestWithParam<stepcase> {};

TEST_P(StepRule, WritesItsPlanesWithinItsScopeOnly) {
    const stepcase& c = GetParam();
    grid g(xs10, ys10, block());
    for (auto& m : g.mch.mshset) m.avg0 = {0.1f, -0.2f, 100.0f, 0.0f};
    scramble(g.msh);
    const mshbs before = g.msh;

    // A different step at every point, so a corner fed from the wrong point shows.
    stepfield q(size_t(g.msh.npoints()));
    auto qat = [](int i, int j) { return 0.5f + 0.125f * float(i) + 0.0625f * float(j); };
    for (int j = 0; j <= g.msh.ht; ++j)
        for (int i = 0; i <= g.msh.wd; ++i) q[size_t(g.msh.ptidx(i, j))] = qat(i, j);

    const clrgroups got = applystep(c.t, c.vi, q, g.msh, g.sel, g.mch);
    EXPECT_EQ(got, stepgroups(c.t, c.vi));

    for (int k = 0; k < 9; ++k) {
        float per = 0;
        for (auto [p, f] : c.moves)
            if (p == k) per = f;
        for (int cj = 0; cj < g.msh.ht; ++cj)
            for (int ci = 0; ci < g.msh.wd; ++ci)
                for (int cc = 0; cc < 4; ++cc) {
                    const auto [i, j] = cornerpoint(ci, cj, cc);
                    const bool inscope = c.point ? g.selected(i, j) : g.fullcell(ci, cj);
                    const float was = corner(before, k, ci, cj, cc);
                    const float want = inscope ? was + qat(i, j) * per : was;
                    SCOPED_TRACE(testing::Message() << "plane " << k << " cell " << ci << "," << cj
                                                    << " corner " << cc);
                    EXPECT_NEAR(corner(g.msh, k, ci, cj, cc), want, 1e-3f);
                }
    }
}

const float s60 = 0.8660254f;
INSTANTIATE_TEST_SUITE_P(
    Variants, StepRule,
    testing::Values(stepcase{"MixMeshLinear", 3, 0, false, {{0, 1}}},
                    stepcase{"DiffusionPointwise", 4, 2, true, {{1, 1}}},
                    stepcase{"BrightnessPixelLinear", 5, 1, false, {{2, 1}}},
                    stepcase{"ContrastMeshLinear", 6, 0, false, {{3, 1}}},
                    stepcase{"ChromaPointwise", 7, 2, true, {{4, 1}}},
                    stepcase{"ContrastContrast2", 6, 4, false, {{3, 1}, {2, -100}}},
                    stepcase{"ContrastAddAvg", 6, 5, false, {{2, 100}}},
                    stepcase{"ChromaContrast2", 7, 4, false, {{4, 1}, {5, -0.1f}, {6, 0.2f}}},
                    stepcase{"ChromaAddAvg", 7, 5, false, {{5, 0.1f}, {6, -0.2f}}},
                    stepcase{"RedCyanMeshLinear", 8, 0, false, {{5, 1}, {6, 0}}},
                    stepcase{"GreenMagentaPointwise", 9, 2, true, {{5, -0.5f}, {6, s60}}},
                    stepcase{"BlueYellowPixelLinear", 10, 1, false, {{5, -0.5f}, {6, -s60}}},
                    stepcase{"RedCyanBrightByColor", 8, 4, false, {{7, 1}}},
                    stepcase{"GreenMagentaBbyCPixel", 9, 5, false, {{7, -0.5f}, {8, s60}}},
                    stepcase{"BlueYellowBbyCPoint", 10, 6, true, {{7, -0.5f}, {8, -s60}}},
                    stepcase{"MixAssignConstWritesNothing", 3, 3, false, {}},
                    stepcase{"RedCyanBbyCConstWritesNothing", 8, 7, false, {}}),
    [](const testing::TestParamInfo<stepcase>& i) { return std::string(i.param.name); });

// The mean colour at a point is the plain mean of avg0 over the triangles that have the point
// as a vertex, at interior, border and corner points alike.
TEST(StepRuleMean, AddAvgUsesTheTrianglesAroundEachPoint) {
    Pts all;
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 4; ++i) all.push_back({i, j});
    grid g(xs10, ys10, all);
    const int wd = g.msh.wd;
    for (size_t t = 0; t < g.mch.mshset.size(); ++t)
        g.mch.mshset[t].avg0 = {0, 0, float(t * t % 37), 0};

    // Straight from the triangles' vertices: triangle 0 of cell (i, j) has P00, P10, P01;
    // triangle 1 has P11, P01, P10.
    auto meanv = [&](int i, int j) {
        float s = 0;
        int n = 0;
        for (int cj = 0; cj < g.msh.ht; ++cj)
            for (int ci = 0; ci < wd; ++ci)
                for (int t = 0; t < 2; ++t) {
                    const std::pair<int, int> v[3] = {t == 0 ? std::pair{ci, cj}
                                                             : std::pair{ci + 1, cj + 1},
                                                      {ci, cj + 1},
                                                      {ci + 1, cj}};
                    for (const auto& p : v)
                        if (p == std::pair{i, j}) {
                            s += g.mch.mshset[size_t(2 * (cj * wd + ci) + t)].avg0.v;
                            ++n;
                        }
                }
        return s / float(n);
    };

    stepfield q(size_t(g.msh.npoints()), 1.0f);
    applystep(6, 5, q, g.msh, g.sel, g.mch);
    for (int cj = 0; cj < g.msh.ht; ++cj)
        for (int ci = 0; ci < wd; ++ci)
            for (int cc = 0; cc < 4; ++cc) {
                const auto [i, j] = cornerpoint(ci, cj, cc);
                EXPECT_NEAR(corner(g.msh, 2, ci, cj, cc), meanv(i, j), 1e-4f)
                    << "point " << i << "," << j;
            }
}

// "Contrast 2" keeps the local mean where it is: a pixel of the mean colour comes out of the
// recomputed coefficients unchanged, anywhere in a selected cell.
TEST(StepRuleMean, Contrast2KeepsTheMeanColour) {
    struct {
        int t;
        hsvclr mean;
    } cases[] = {{6, {0.05f, 0.02f, 100.0f, 0}}, {7, {0.1f, -0.2f, 40.0f, 0}}};
    for (const auto& c : cases) {
        grid g(xs10, ys10, block());
        for (auto& m : g.mch.mshset) m.avg0 = c.mean;
        stepfield q(size_t(g.msh.npoints()), 0.5f);
        culgroups(g.mch, g.msh, applystep(c.t, 4, q, g.msh, g.sel, g.mch));

        const size_t tri = size_t(2 * (1 * g.msh.wd + 1)); // cell (1, 1)
        for (size_t t = tri; t < tri + 2; ++t)
            for (posflt z : {posflt{0, 0}, posflt{0.3f, 0.5f}, posflt{1, 0}}) {
                const hsvclr r = g.mch.clrc[t].clrcul(c.mean, z);
                EXPECT_NEAR(r.v, c.mean.v, 1e-3f) << "type " << c.t;
                EXPECT_NEAR(r.rc, c.mean.rc, 1e-6f) << "type " << c.t;
                EXPECT_NEAR(r.gb, c.mean.gb, 1e-6f) << "type " << c.t;
            }
        // The gain itself moved by the step.
        const int gain = c.t == 6 ? 3 : 4;
        EXPECT_FLOAT_EQ(corner(g.msh, gain, 1, 1, 0), 1.5f);
        if (c.t == 6) {
            EXPECT_FLOAT_EQ(corner(g.msh, 2, 1, 1, 0), -50.0f);
        }
    }
}

TEST(StepRule, MismatchedInputsWriteNothing) {
    grid g(xs10, ys10, block());
    const mshbs before = g.msh;
    const stepfield shortq(size_t(g.msh.npoints() - 1), 1.0f);
    EXPECT_EQ(applystep(3, 0, shortq, g.msh, g.sel, g.mch).n, 0);

    const stepfield q(size_t(g.msh.npoints()), 1.0f);
    const mshch empty;
    EXPECT_EQ(applystep(6, 4, q, g.msh, g.sel, empty).n, 0); // needs the colour statistics
    const seld other(3, 3);
    EXPECT_EQ(applystep(3, 0, q, g.msh, other, g.mch).n, 0);
    EXPECT_EQ(g.msh.clr, before.clr);
}

// ---- constant assignment ----

struct constcase {
    const char* name;
    int t, vi;
    float p[4];
    int pa, pb; // planes written (pb = -1: one plane)
    // Expected values of plane pa at the box corners UL, UR, LL, LR, the top middle and the
    // centre; plane pb gets those values times ratio.
    float ul, ur, ll, lr, top, mid;
    float ratio;
};

void PrintTo(const constcase& c, std::ostream* os) {
    *os << c.name;
}

class ConstAssign : public testing::TestWithParam<constcase> {};

TEST_P(ConstAssign, BilinearSurfaceOverTheBoxInTheSelectedCells) {
    const constcase& c = GetParam();
    grid g(xs10, ys10, block());
    // An earlier red-cyan component, which the pair assignment must discard.
    for (float& v : g.msh.clr[5]) v = 0.3f;
    for (float& v : g.msh.clr[6]) v = 0.2f;
    const mshbs before = g.msh;

    opparams prm;
    for (int k = 0; k < 4; ++k) prm.p[k] = c.p[k];
    EXPECT_TRUE(clrcontrol(c.t, c.vi, prm, g.msh, g.sel));

    // Selected cells (1..2, 0..1); the box runs from point (1, 0) to point (3, 2).
    struct at {
        int ci, cj, cc;
        float want;
    };
    const std::vector<at> checks = {
        {1, 0, 0, c.ul},  {2, 0, 1, c.ur},  {1, 1, 2, c.ll},  {2, 1, 3, c.lr},  {1, 0, 1, c.top},
        {2, 0, 0, c.top}, {1, 0, 3, c.mid}, {2, 0, 2, c.mid}, {1, 1, 1, c.mid}, {2, 1, 0, c.mid},
    };
    for (const at& a : checks) {
        SCOPED_TRACE(testing::Message() << "cell " << a.ci << "," << a.cj << " corner " << a.cc);
        EXPECT_NEAR(corner(g.msh, c.pa, a.ci, a.cj, a.cc), a.want, 1e-4f);
        if (c.pb >= 0) {
            EXPECT_NEAR(corner(g.msh, c.pb, a.ci, a.cj, a.cc), a.want * c.ratio, 1e-4f);
        }
    }
    // Nothing else changes: other planes anywhere, any plane outside the selected cells.
    for (int k = 0; k < 9; ++k)
        for (int cj = 0; cj < g.msh.ht; ++cj)
            for (int ci = 0; ci < g.msh.wd; ++ci)
                for (int cc = 0; cc < 4; ++cc)
                    if (!g.fullcell(ci, cj) || (k != c.pa && k != c.pb)) {
                        EXPECT_EQ(corner(g.msh, k, ci, cj, cc), corner(before, k, ci, cj, cc));
                    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ConstAssign,
    testing::Values(
        constcase{"MixRate50", 3, 3, {50, 50, 50, 50}, 0, -1, .5f, .5f, .5f, .5f, .5f, .5f, 0},
        constcase{
            "BrightnessLeftToRight", 5, 3, {0, 100, 0, 100}, 2, -1, 0, 100, 0, 100, 50, 50, 0},
        constcase{
            "ContrastFourCorners", 6, 3, {100, 200, 300, 400}, 3, -1, 1, 2, 3, 4, 1.5f, 2.5f, 0},
        constcase{"GreenMagenta100",
                  9,
                  3,
                  {100, 100, 100, 100},
                  5,
                  6,
                  -.5f,
                  -.5f,
                  -.5f,
                  -.5f,
                  -.5f,
                  -.5f,
                  -0.8660254f / 0.5f},
        constcase{"RedCyanBbyCConst", 8, 7, {1, 1, 1, 1}, 7, 8, 4, 4, 4, 4, 4, 4, 0},
        constcase{"BlueYellowBbyCConst",
                  10,
                  7,
                  {0, 0, 1, 1},
                  7,
                  8,
                  0,
                  0,
                  -2,
                  -2,
                  0,
                  -1,
                  0.8660254f / 0.5f}),
    [](const testing::TestParamInfo<constcase>& i) { return std::string(i.param.name); });

TEST(ConstAssign, OtherVariantsAndFlatBoxesLeaveThePlanesAlone) {
    opparams prm;
    for (float& p : prm.p) p = 70;
    {
        grid g(xs10, ys10, block());
        const mshbs before = g.msh;
        const std::pair<int, int> others[] = {{3, 0}, {5, 2}, {6, 4}, {8, 4}, {9, 6}, {2, 0}};
        for (auto [t, vi] : others)
            EXPECT_FALSE(clrcontrol(t, vi, prm, g.msh, g.sel)) << t << "/" << vi;
        EXPECT_EQ(g.msh.clr, before.clr);
    }
    // Columns 1 and 2 on one x: the selected cells exist but the box has zero width.
    {
        grid g({0, 10, 10, 30, 40}, ys10, {{1, 0}, {2, 0}, {1, 1}, {2, 1}});
        ASSERT_EQ(g.sel.sqsm, 1);
        ASSERT_EQ(g.sel.savgbox[1].x, 0.0f);
        const mshbs before = g.msh;
        EXPECT_FALSE(clrcontrol(5, 3, prm, g.msh, g.sel));
        EXPECT_FALSE(clrcontrol(8, 7, prm, g.msh, g.sel));
        EXPECT_EQ(g.msh.clr, before.clr);
    }
}

// ---- Conjnc ----

TEST(Conjnc, InteriorPointTakesTheMeanOfItsFourCorners) {
    grid g(xs10, ys10, {{2, 1}});
    scramble(g.msh);
    const mshbs before = g.msh;
    // Corners at point (2, 1): cell (1,0) lower-right, (2,0) lower-left, (1,1) upper-right,
    // (2,1) upper-left.
    corner(g.msh, 0, 1, 0, 3) = 1;
    corner(g.msh, 0, 2, 0, 2) = 2;
    corner(g.msh, 0, 1, 1, 1) = 3;
    corner(g.msh, 0, 2, 1, 0) = 4;
    const clrgroups k = conjnc(3, 2, g.msh, g.sel);
    EXPECT_EQ(k, (clrgroups{1, {0, 0}}));
    const std::tuple<int, int, int> at[] = {{1, 0, 3}, {2, 0, 2}, {1, 1, 1}, {2, 1, 0}};
    for (auto [ci, cj, cc] : at) EXPECT_FLOAT_EQ(corner(g.msh, 0, ci, cj, cc), 2.5f);
    // Every other entry, in every plane, is as it was.
    int changed = 0;
    for (size_t p = 0; p < 9; ++p)
        for (size_t e = 0; e < g.msh.clr[p].size(); ++e)
            changed += g.msh.clr[p][e] != before.clr[p][e];
    EXPECT_EQ(changed, 4);
}

TEST(Conjnc, AxisTypesJoinThePairOfTheirVariant) {
    struct {
        int t, vi, pa;
        clrgroups k;
    } cases[] = {{8, 2, 5, {1, {5, 0}}}, {10, 6, 7, {1, {6, 0}}}};
    for (const auto& c : cases) {
        // A border point (2, 0): two corners, cell (1,0) upper-right and (2,0) upper-left.
        grid g(xs10, ys10, {{2, 0}});
        scramble(g.msh);
        const mshbs before = g.msh;
        EXPECT_EQ(conjnc(c.t, c.vi, g.msh, g.sel), c.k);
        for (int p : {c.pa, c.pa + 1}) {
            const float m = (corner(before, p, 1, 0, 1) + corner(before, p, 2, 0, 0)) / 2;
            EXPECT_FLOAT_EQ(corner(g.msh, p, 1, 0, 1), m);
            EXPECT_FLOAT_EQ(corner(g.msh, p, 2, 0, 0), m);
        }
        const int other = c.pa == 5 ? 7 : 5;
        EXPECT_EQ(g.msh.clr[size_t(other)], before.clr[size_t(other)]);
        EXPECT_EQ(g.msh.clr[size_t(other + 1)], before.clr[size_t(other + 1)]);
    }
}

TEST(Conjnc, OnlyForThePointVariants) {
    grid g(xs10, ys10, {{2, 1}});
    scramble(g.msh);
    const mshbs before = g.msh;
    const std::pair<int, int> others[] = {{3, 0}, {5, 3}, {6, 4}, {8, 5}, {3, 6}};
    for (auto [t, vi] : others) EXPECT_EQ(conjnc(t, vi, g.msh, g.sel).n, 0) << t << "/" << vi;
    EXPECT_EQ(g.msh.clr, before.clr);
}

// ---- colour backup ----

TEST(ColourBackup, InitThenResetRestores) {
    grid g(xs10, ys10, block());
    scramble(g.msh);
    const mshbs original = g.msh;
    mshbs oldmsh(g.msh.wd, g.msh.ht, 0);
    oldmsh.clrini();

    backupclr(g.msh, oldmsh); // "Init." backs up first
    EXPECT_TRUE(initclr(g.msh, g.sel));
    for (int k = 0; k < 9; ++k)
        for (int cj = 0; cj < g.msh.ht; ++cj)
            for (int ci = 0; ci < g.msh.wd; ++ci)
                for (int cc = 0; cc < 4; ++cc)
                    EXPECT_EQ(corner(g.msh, k, ci, cj, cc), g.fullcell(ci, cj)
                                                                ? mshbs::neutral[k]
                                                                : corner(original, k, ci, cj, cc));

    EXPECT_TRUE(resetclr(g.msh, oldmsh, g.sel));
    EXPECT_EQ(g.msh.clr, original.clr);
}

TEST(ColourBackup, ResetRestoresOnlyTheSelectedCells) {
    grid g(xs10, ys10, block());
    mshbs oldmsh;
    backupclr(g.msh, oldmsh); // an empty backup is rebuilt to the mesh's dimensions
    ASSERT_EQ(oldmsh.wd, g.msh.wd);
    ASSERT_EQ(oldmsh.clr, g.msh.clr);
    const mshbs fixed = g.msh;

    scramble(g.msh);
    const mshbs edited = g.msh;
    EXPECT_TRUE(resetclr(g.msh, oldmsh, g.sel));
    for (int k = 0; k < 9; ++k)
        for (int cj = 0; cj < g.msh.ht; ++cj)
            for (int ci = 0; ci < g.msh.wd; ++ci)
                for (int cc = 0; cc < 4; ++cc)
                    EXPECT_EQ(corner(g.msh, k, ci, cj, cc),
                              corner(g.fullcell(ci, cj) ? fixed : edited, k, ci, cj, cc));

    // A backup of other dimensions restores nothing.
    mshbs small(2, 2, 0);
    small.clrini();
    EXPECT_FALSE(resetclr(g.msh, small, g.sel));
}

} // namespace
} // namespace morvane
