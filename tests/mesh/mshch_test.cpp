// Per-triangle maps, pixel boxes, edge maps, soft-mask rays and colour polynomials.
#include "mesh/clrcoef.h"
#include "mesh/mshbs.h"
#include "mesh/mshch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace morvane {
namespace {

constexpr float tol = 1e-4f;

void expectnear(posflt a, posflt b, float eps = tol) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

// A 1 x 1 mesh with the four given corners.
mshbs onecell(posflt p00, posflt p10, posflt p01, posflt p11, int32_t type = 0) {
    mshbs ms(1, 1, type);
    ms.pt(0, 0) = p00;
    ms.pt(1, 0) = p10;
    ms.pt(0, 1) = p01;
    ms.pt(1, 1) = p11;
    return ms;
}

// A wd x ht mesh of 10-pixel cells, every point shifted by its own small amount so that no
// two triangles are alike.
mshbs skewed(int32_t wd, int32_t ht, int32_t type) {
    mshbs ms(wd, ht, type);
    for (int32_t j = 0; j <= ht; ++j)
        for (int32_t i = 0; i <= wd; ++i)
            ms.pt(i, j) = {10.0f * float(i) + 0.37f * float((i * 7 + j * 3) % 5),
                           10.0f * float(j) + 0.29f * float((i * 2 + j * 5) % 7)};
    if (ms.hasmask())
        for (auto& m : ms.msk) m = {0, 0};
    return ms;
}

// ---------------------------------------------------------------------------------------------
// culmtrx

TEST(MshchGeometry, SquareCellInverseMapsAndBoxes) {
    const mshbs ms = onecell({0, 0}, {10, 0}, {0, 10}, {10, 10});
    mshch ch(ms);
    ASSERT_EQ(ch.ntri(), 2);
    ch.culmtrx(ms);

    struct {
        int tri;
        posflt image, local;
    } cases[] = {
        {0, {5, 0}, {0.5f, 0}}, {0, {2.5f, 2.5f}, {0.25f, 0.25f}},
        {0, {0, 0}, {0, 0}},    {0, {0, 10}, {0, 1}},
        {1, {10, 10}, {0, 0}},  {1, {0, 10}, {1, 0}},
        {1, {10, 0}, {0, 1}},   {1, {7.5f, 7.5f}, {0.25f, 0.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "triangle " << c.tri << " at " << c.image.x << "," << c.image.y);
        expectnear(ch.mshset[size_t(c.tri)].inv.multiply(c.image), c.local);
    }
    for (int t = 0; t < 2; ++t) {
        const mshcel& e = ch.mshset[size_t(t)];
        EXPECT_EQ(e.x0, 0);
        EXPECT_EQ(e.y0, 0);
        EXPECT_EQ(e.x1, 10);
        EXPECT_EQ(e.y1, 10);
    }
}

// On a distorted mesh every triangle's forward map takes its local corners onto its vertices,
// the vertices are the cell corners in the documented order, and inv undoes fwd.
TEST(MshchGeometry, ForwardMapsHitTheCellCornersAndInverseUndoesThem) {
    const mshbs ms = skewed(4, 3, 0);
    mshch ch(ms);
    ch.culmtrx(ms);
    for (int32_t j = 0; j < ms.ht; ++j)
        for (int32_t i = 0; i < ms.wd; ++i) {
            const posflt p00 = ms.pt(i, j), p10 = ms.pt(i + 1, j), p01 = ms.pt(i, j + 1),
                         p11 = ms.pt(i + 1, j + 1);
            const posflt q[2][3] = {{p00, p10, p01}, {p11, p01, p10}};
            for (int t = 0; t < 2; ++t) {
                SCOPED_TRACE(testing::Message() << "cell " << i << "," << j << " triangle " << t);
                const size_t n = size_t(2 * (j * ms.wd + i) + t);
                const mtrxdt& f = ch.mshseu[n].fwd;
                const mtrxdt& inv = ch.mshset[n].inv;
                for (int k = 0; k < 3; ++k) EXPECT_EQ(ch.mshmsk[n].vtx[k], q[t][k]);
                expectnear(f.multiply(0, 0), q[t][0]);
                expectnear(f.multiply(1, 0), q[t][1]);
                expectnear(f.multiply(0, 1), q[t][2]);
                EXPECT_NEAR(f.det, f.vx.x * f.vy.y - f.vx.y * f.vy.x, 1e-3f);
                EXPECT_EQ(inv, f.inverse());
                const posflt z{0.3f, 0.45f};
                expectnear(inv.multiply(f.multiply(z)), z);
            }
        }
}

TEST(MshchGeometry, CollapsedCellCoversNoPixel) {
    const mshbs ms = onecell({5, 5}, {5, 5}, {5, 5}, {5, 5});
    mshch ch(ms);
    ch.culmtrx(ms);
    for (int t = 0; t < 2; ++t) {
        const mtrxdt& inv = ch.mshset[size_t(t)].inv;
        EXPECT_EQ(ch.mshseu[size_t(t)].fwd.det, 0.0f);
        for (posflt p : {posflt{5, 5}, posflt{0, 0}, posflt{123, -7}})
            EXPECT_EQ(inv.multiply(p), (posflt{-100, -100}));
    }
}

TEST(MshchGeometry, BoxTruncatesTheMinimumTowardZeroAndRoundsTheMaximumUp) {
    struct {
        posflt p00, p10, p01, p11;
        int32_t box0[4], box1[4]; // x0, y0, x1, y1 of triangles 0 and 1
    } cases[] = {
        // -0.7 truncates to 0, 3.2 rounds up to 4; whole numbers stay.
        {{-0.7f, -0.2f}, {3.2f, 0.5f}, {-0.5f, 2.9f}, {3.0f, 3.0f}, {0, 0, 4, 3}, {0, 0, 4, 3}},
        // Left of the image: -1.5 truncates to -1 (not -2), -2.5 rounds up to -2.
        {{-6.5f, 1.0f},
         {-2.5f, 1.0f},
         {-6.5f, 5.5f},
         {-1.5f, 5.5f},
         {-6, 1, -2, 6},
         {-6, 1, -1, 6}},
    };
    for (const auto& c : cases) {
        const mshbs ms = onecell(c.p00, c.p10, c.p01, c.p11);
        mshch ch(ms);
        ch.culmtrx(ms);
        const mshcel& a = ch.mshset[0];
        const mshcel& b = ch.mshset[1];
        EXPECT_EQ((std::array{a.x0, a.y0, a.x1, a.y1}),
                  (std::array{c.box0[0], c.box0[1], c.box0[2], c.box0[3]}));
        EXPECT_EQ((std::array{b.x0, b.y0, b.x1, b.y1}),
                  (std::array{c.box1[0], c.box1[1], c.box1[2], c.box1[3]}));
    }
}

TEST(MshchGeometry, SameRecordsForAnyNumberOfRowBlocks) {
    // The first row of a block makes its top edges anew and must give the bits the row above
    // gives. 37 cells per row: the four-cell path and the remainder.
    const mshbs ms = skewed(37, 70, 0);
    mshch one(ms);
    one.culmtrx(ms, 1);
    for (const int32_t n : {2, 3, 4, 0}) {
        SCOPED_TRACE(n);
        mshch many(ms);
        many.culmtrx(ms, n);
        ASSERT_EQ(many.mshset.size(), one.mshset.size());
        EXPECT_EQ(
            std::memcmp(many.mshset.data(), one.mshset.data(), one.mshset.size() * sizeof(mshcel)),
            0);
        EXPECT_EQ(
            std::memcmp(many.mshmsk.data(), one.mshmsk.data(), one.mshmsk.size() * sizeof(mshcem)),
            0);
        EXPECT_EQ(
            std::memcmp(many.mshseu.data(), one.mshseu.data(), one.mshseu.size() * sizeof(mshcen)),
            0);
    }
}

TEST(MshchGeometry, EdgeMapsGivePositionAlongAndDistanceFromEachEdge) {
    const mshbs sq = onecell({0, 0}, {10, 0}, {0, 10}, {10, 10});
    mshch ch(sq);
    ch.culmtrx(sq);
    // Triangle 0's diagonal runs from (10,0) to (0,10); (10,10) seen from its start lies
    // halfway along and 7.07 pixels on the side away from the normal (-0.707, -0.707).
    expectnear(ch.mshmsk[0].edg[2].multiply(posflt{0, 10}), {0.5f, -std::sqrt(50.0f)});
    // Triangle 1's first edge runs left from (10,10); (0,0) is at its end's x, 10 px above.
    expectnear(ch.mshmsk[1].edg[0].multiply(posflt{-10, -10}), {1.0f, 10.0f});

    // On a distorted mesh (s, h) rebuilds the point: start + s * edge + h * unit normal. Nine
    // cells per row, so both the four-cell vector path and the remainder path are covered.
    const mshbs ms = skewed(9, 2, 0);
    mshch cs(ms);
    cs.culmtrx(ms);
    const int from[3] = {0, 0, 1}, to[3] = {1, 2, 2};
    for (size_t n = 0; n < size_t(cs.ntri()); ++n) {
        const mshcem& m = cs.mshmsk[n];
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "triangle " << n << " edge " << k);
            const posflt a = m.vtx[from[k]], b = m.vtx[to[k]], e = b - a;
            const float len = std::sqrt(e.x * e.x + e.y * e.y);
            const posflt nrm{-e.y / len, e.x / len};
            // The same map as measuring the edge on its own, although edges shared by two
            // triangles are measured once.
            EXPECT_EQ(m.edg[k], distmtrx(e, {0, 0}));
            expectnear(m.edg[k].multiply(e), {1, 0});
            const posflt d{1.3f, -2.1f};
            const posflt sh = m.edg[k].multiply(d);
            expectnear(e * sh.x + nrm * sh.y, d, 1e-3f);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// culmask

class MshchMask : public testing::Test {
  protected:
    mshbs ms = skewed(3, 3, 1);
    mshch ch{ms};

    const mshcem& tri(int32_t i, int32_t j, int t) const {
        return ch.mshmsk[size_t(2 * (j * ms.wd + i) + t)];
    }
    void expectngb(int32_t i, int32_t j, int t, const std::vector<posint>& want) const {
        ASSERT_EQ(want.size(), 6u);
        SCOPED_TRACE(testing::Message() << "cell " << i << "," << j << " triangle " << t);
        const posint* g = tri(i, j, t).ngb;
        for (int e = 0; e < 6; ++e) {
            EXPECT_EQ(g[e].x, want[size_t(e)].x) << "entry " << e;
            EXPECT_EQ(g[e].y, want[size_t(e)].y) << "entry " << e;
        }
    }
};

TEST_F(MshchMask, OpenMeshHasRaysOnlyAtTheBorder) {
    ch.culmask(ms);
    const posint none{0, -1};
    expectngb(1, 1, 0, {none, none, none, none, none, none});
    expectngb(1, 1, 1, {none, none, none, none, none, none});
    // Top-left cell, triangle 0: at the corner Q0 its own two edges; at Q1 on the top border
    // its own top edge (from its end) and the next cell's top edge; at Q2 on the left border
    // the next row's left edge and its own left edge (from its end).
    expectngb(0, 0, 0, {{0, 1}, {0, 6}, {6, 1}, {0, 0}, {2, 0}, {0, 7}});
    // Its triangle 1: Q0 is inside the mesh; Q1 = (0,1) and Q2 = (1,0) lie on the border.
    expectngb(0, 0, 1, {none, {5, 1}, {-1, 6}, none, {-1, 7}, {1, 0}});
    // The bottom-right corner cell, triangle 1, mirrors the top-left triangle 0.
    expectngb(2, 2, 1, {{0, 1}, {0, 6}, {-6, 1}, {0, 0}, {-2, 0}, {0, 7}});
}

TEST_F(MshchMask, OneMaskedTriangleBoundsItsNeighboursRays) {
    ms.msk[size_t(ms.ptidx(0, 1))].y = 1;
    ch.culmask(ms);
    const posint none{0, -1}, self{0, -2};
    expectngb(1, 1, 0, {{0, 1}, none, {-1, 0}, {-2, 2}, none, {0, 7}});
    expectngb(0, 1, 1, {self, self, self, self, self, self});
}

// Whatever the mask, every ray names an existing triangle whose edge starts (codes 0..2) or
// ends (codes 6..8) at the vertex the entry belongs to.
TEST_F(MshchMask, EveryRayIsAnEdgeThroughItsVertex) {
    ms = skewed(5, 4, 1);
    ch = mshch(ms);
    ch.culmtrx(ms);
    std::mt19937 rng(7);
    const int from[3] = {0, 0, 1}, to[3] = {1, 2, 2};
    for (int round = 0; round < 40; ++round) {
        for (auto& m : ms.msk) m = {uint8_t(rng() % 4 == 0), uint8_t(rng() % 4 == 0)};
        ch.culmask(ms);
        for (int32_t t = 0; t < ch.ntri(); ++t) {
            const int32_t cell = t / 2;
            const posbyt f = ms.msk[size_t(ms.ptidx(cell % ms.wd, cell / ms.wd))];
            const bool masked = (t % 2 == 0 ? f.x : f.y) != 0;
            const mshcem& m = ch.mshmsk[size_t(t)];
            for (int e = 0; e < 6; ++e) {
                SCOPED_TRACE(testing::Message()
                             << "round " << round << " triangle " << t << " entry " << e);
                const posint g = m.ngb[e];
                EXPECT_EQ(g.y == -2, masked);
                if (g.y < 0) {
                    EXPECT_EQ(g.x, 0);
                    continue;
                }
                const int32_t o = t + g.x;
                ASSERT_TRUE(o >= 0 && o < ch.ntri());
                ASSERT_TRUE((g.y >= 0 && g.y <= 2) || (g.y >= 6 && g.y <= 8));
                const mshcem& oe = ch.mshmsk[size_t(o)];
                const posflt end = g.y <= 2 ? oe.vtx[from[g.y]] : oe.vtx[to[g.y - 6]];
                EXPECT_EQ(end, m.vtx[e % 3]);
            }
        }
    }
}

TEST(MshchMaskTypes, OnlyTheDestinationTypeGetsRays) {
    for (int32_t type : {0, 3}) {
        mshbs ms = skewed(3, 3, type);
        if (ms.hasmask()) ms.msk[size_t(ms.ptidx(1, 1))] = {1, 1};
        mshch ch(ms);
        for (auto& m : ch.mshmsk)
            for (auto& g : m.ngb) g = {77, 77};
        ch.culmask(ms);
        for (const auto& m : ch.mshmsk)
            for (const auto& g : m.ngb) EXPECT_EQ(g, (posint{77, 77})) << "type " << type;
    }
}

// ---------------------------------------------------------------------------------------------
// culclrc, culclrca, clrcul

// The polynomial of plane k in one triangle's record.
plycoef poly(const mshch& ch, size_t t, int k) {
    const clrcoef& c = ch.clrc[t];
    switch (k) {
    case 0:
        return ch.mshseu[t].mix;
    case 1:
        return ch.mshset[t].dif;
    case 2:
        return c.voff;
    case 3:
        return c.vgain;
    case 4:
        return c.cgain;
    case 5:
        return c.rcoff;
    case 6:
        return c.gboff;
    case 7:
        return c.vrc;
    default:
        return c.vgb;
    }
}

TEST(MshchColour, GainCornersGiveTheSameSurfaceInBothTriangles) {
    mshbs ms = onecell({0, 0}, {10, 0}, {0, 10}, {10, 10});
    ms.clrini();
    ms.plane(3, 0, 0) = 1;
    ms.plane(3, 1, 0) = 1;
    ms.plane(3, 0, 1) = 1;
    ms.plane(3, 1, 1) = 3;
    mshch ch(ms);
    ch.culmtrx(ms);
    ch.culclrca(ms);
    const plycoef g0 = ch.clrc[0].vgain, g1 = ch.clrc[1].vgain;
    EXPECT_EQ(g0, (plycoef{1, 0, 0, 2}));
    EXPECT_EQ(g1, (plycoef{3, -2, -2, 2}));
    EXPECT_FLOAT_EQ(g0.fnc({0.5f, 0.5f}), 1.5f);
    EXPECT_FLOAT_EQ(g1.fnc({0.5f, 0.5f}), 1.5f);
    EXPECT_FLOAT_EQ(g1.fnc({0, 0}), 3.0f);
}

// Every triangle reproduces its own cell's corner values of every plane, so the planes are
// read with the right layout and a bilinear surface meets itself across the diagonal.
TEST(MshchColour, TrianglesReproduceTheirCellsCornerValues) {
    mshbs ms = skewed(3, 2, 1);
    ms.clrini();
    for (int k = 0; k < 9; ++k)
        for (int32_t q = 0; q < 2 * ms.ht; ++q)
            for (int32_t p = 0; p < 2 * ms.wd; ++p)
                ms.plane(k, p, q) = float(100 * k + 10 * q + p) * 0.5f - 7.0f;
    mshch ch(ms);
    ch.culclrca(ms);
    for (int32_t j = 0; j < ms.ht; ++j)
        for (int32_t i = 0; i < ms.wd; ++i)
            for (int k = 0; k < 9; ++k) {
                SCOPED_TRACE(testing::Message() << "cell " << i << "," << j << " plane " << k);
                const float q00 = ms.plane(k, 2 * i, 2 * j), q10 = ms.plane(k, 2 * i + 1, 2 * j),
                            q01 = ms.plane(k, 2 * i, 2 * j + 1),
                            q11 = ms.plane(k, 2 * i + 1, 2 * j + 1);
                const size_t t = size_t(2 * (j * ms.wd + i));
                const plycoef a = poly(ch, t, k), b = poly(ch, t + 1, k);
                EXPECT_NEAR(a.fnc({0, 0}), q00, tol);
                EXPECT_NEAR(a.fnc({1, 0}), q10, tol);
                EXPECT_NEAR(a.fnc({0, 1}), q01, tol);
                EXPECT_NEAR(a.fnc({1, 1}), q11, tol);
                EXPECT_NEAR(b.fnc({0, 0}), q11, tol);
                EXPECT_NEAR(b.fnc({1, 0}), q01, tol);
                EXPECT_NEAR(b.fnc({0, 1}), q10, tol);
            }
}

// Evaluated at the same image point through each triangle's own inverse map, the two
// triangles of a cell give the same value, on the diagonal and on either side of it.
TEST(MshchColour, PlaneIsContinuousAcrossTheDiagonal) {
    mshbs ms = onecell({2, 3}, {14, 3}, {2, 15}, {14, 15});
    ms.clrini();
    const float v[4] = {0.2f, 1.7f, -0.4f, 2.9f};
    for (int c = 0; c < 4; ++c) ms.plane(0, c % 2, c / 2) = v[c];
    mshch ch(ms);
    ch.culmtrx(ms);
    ch.culclrca(ms);
    for (posflt p : {posflt{8, 9}, posflt{11, 6}, posflt{5, 12}, posflt{3, 4}, posflt{13, 14}}) {
        const float a = ch.mshseu[0].mix.fnc(ch.mshset[0].inv.multiply(p));
        const float b = ch.mshseu[1].mix.fnc(ch.mshset[1].inv.multiply(p));
        EXPECT_NEAR(a, b, tol) << "at " << p.x << "," << p.y;
    }
}

TEST(MshchColour, GroupUpdateTouchesOnlyItsPolynomials) {
    mshbs ms = skewed(2, 2, 0);
    ms.clrini();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> val(-2, 2);
    for (auto& pl : ms.clr)
        for (float& f : pl) f = val(rng);
    mshch ch(ms);
    ch.culclrca(ms);

    // Which planes each group k feeds.
    const std::vector<std::vector<int>> groups = {{0}, {1}, {2}, {3}, {4}, {5, 6}, {7, 8}};
    for (int32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(testing::Message() << "group " << k);
        const mshch before = ch;
        mshbs changed = ms;
        for (auto& pl : changed.clr)
            for (float& f : pl) f += 5.0f;
        ch.culclrc(changed, k);
        mshch full(changed);
        full.culclrca(changed);
        for (int pk = 0; pk < 9; ++pk) {
            const bool fed = std::find(groups[size_t(k)].begin(), groups[size_t(k)].end(), pk) !=
                             groups[size_t(k)].end();
            for (size_t t = 0; t < size_t(ch.ntri()); ++t)
                EXPECT_EQ(poly(ch, t, pk), poly(fed ? full : before, t, pk)) << "plane " << pk;
        }
        ch = before;
    }
}

TEST(MshchColour, NeutralPlanesLeaveColoursUnchanged) {
    mshbs ms = skewed(2, 2, 1);
    ms.clrini();
    mshch ch(ms);
    ch.culclrca(ms);
    for (size_t t = 0; t < size_t(ch.ntri()); ++t) {
        EXPECT_EQ(ch.mshseu[t].mix.fnc({0.3f, 0.2f}), 1.0f);
        EXPECT_EQ(ch.mshset[t].dif.fnc({0.3f, 0.2f}), 0.0f);
        for (const hsvclr s : {hsvclr{0.1f, -0.2f, 150, 1}, bgr2hsv(10, 200, 90)})
            EXPECT_EQ(ch.clrc[t].clrcul(s, {0.25f, 0.6f}), s);
    }
}

TEST(ClrcoefClrcul, AppliesGainsOffsetsAndChromaBrightness) {
    // Constant polynomials: voff, vgain, cgain, rcoff, gboff, vrc, vgb.
    auto c = [](float v) { return plycoef{v, 0, 0, 0}; };
    struct {
        float coef[7];
        hsvclr in, out;
    } cases[] = {
        {{0, 2, 1, 0, 0, 0, 0}, {0.1f, 0.2f, 0, 3}, {0.1f, 0.2f, 0, 3}}, // mid grey stays
        {{0, 2, 1, 0, 0, 0, 0}, {0, 0, 381, 1}, {0, 0, 762, 1}},         // white doubles
        {{5, 2, 1, 0, 0, 0, 0}, {0, 0, 10, 1}, {0, 0, 25, 1}},           // offset after gain
        {{0, 1, 0, 0, 0, 0, 0}, {0.3f, -0.4f, 40, 1}, {0, 0, 40, 1}},    // grey, same v
        {{0, 1, 0, 0.1f, -0.2f, 0, 0}, {0.3f, -0.4f, 40, 1}, {0.1f, -0.2f, 40, 1}},
        // Brightness per chroma uses the corrected chroma: rc 0.2*2+0.1, gb -0.1*2.
        {{0, 1, 2, 0.1f, 0, 10, 20}, {0.2f, -0.1f, 40, 2}, {0.5f, -0.2f, 41, 2}},
    };
    for (const auto& k : cases) {
        const clrcoef cc{c(k.coef[0]), c(k.coef[1]), c(k.coef[2]), c(k.coef[3]),
                         c(k.coef[4]), c(k.coef[5]), c(k.coef[6])};
        const hsvclr r = cc.clrcul(k.in, {0.4f, 0.3f});
        EXPECT_NEAR(r.rc, k.out.rc, 1e-6f);
        EXPECT_NEAR(r.gb, k.out.gb, 1e-6f);
        EXPECT_NEAR(r.v, k.out.v, 1e-4f);
        EXPECT_EQ(r.w, k.out.w);
    }
    // A doubled white is clamped back to white by the backward conversion.
    const clrcoef g{c(0), c(2), c(1), c(0), c(0), c(0), c(0)};
    const hsvclr white = bgr2hsv(255, 255, 255);
    EXPECT_EQ(hsv2pix(g.clrcul(white, {0, 0})), 0xFFFFFFFFu);
}

TEST(ClrcoefClrcul, EvaluatesEachPolynomialAtThePixel) {
    // vgain varies along u, rcoff along v: the same colour at two positions differs.
    const plycoef zero{0, 0, 0, 0};
    const clrcoef cc{zero, {1, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0.5f, 0}, zero, zero, zero};
    const hsvclr s{0, 0.1f, 10, 1};
    const hsvclr a = cc.clrcul(s, {0, 0}), b = cc.clrcul(s, {1, 1});
    EXPECT_FLOAT_EQ(a.v, 10);
    EXPECT_FLOAT_EQ(b.v, 20);
    EXPECT_FLOAT_EQ(a.rc, 0);
    EXPECT_FLOAT_EQ(b.rc, 0.5f);
    EXPECT_FLOAT_EQ(b.gb, 0.1f);
}

} // namespace
} // namespace morvane
