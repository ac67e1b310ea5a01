// Value records: inverse maps, edge distance maps, polynomial reflection, size helpers.
#include "core/types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace morvane;

namespace {

// Compares each coordinate by itself; a tolerance of 0 asks for equal values.
void expectnear(posflt a, posflt b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

} // namespace

TEST(Mtrxdt, InverseOfZeroDeterminantIsConstantMap) {
    // The stored det decides, even when the columns are not singular.
    mtrxdt m{{5, 6}, {1, 0}, {0, 1}, 0};
    mtrxdt r = m.inverse();
    EXPECT_EQ(r.org, (posflt{-100, -100}));
    EXPECT_EQ(r.vx, (posflt{0, 0}));
    EXPECT_EQ(r.vy, (posflt{0, 0}));
    EXPECT_EQ(r.det, 0.0f);
    // With both columns zero, every point lands on the origin (-100, -100).
    expectnear(r.multiply(37, -2), {-100, -100}, 0);
}

TEST(Mtrxdt, InverseUndoesMapAndTwiceGivesItBack) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-50, 50);
    for (int n = 0; n < 200; ++n) {
        mtrxdt m{{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, 0};
        // inverse() relies on the stored determinant, so it has to be computed first; the 0 from
        // the initializer would select the constant map.
        m.determinant();
        // Maps that are nearly singular magnify float rounding beyond the tolerances below.
        if (std::fabs(m.det) < 1) continue;
        const mtrxdt r = m.inverse();
        EXPECT_FLOAT_EQ(r.det, 1.0f / m.det);
        const posflt p{u(rng), u(rng)};
        expectnear(r.multiply(m.multiply(p)), p, 2e-3f);
        const mtrxdt rr = r.inverse();
        expectnear(rr.org, m.org, 2e-3f);
        expectnear(rr.vx, m.vx, 2e-4f * std::fabs(m.vx.x) + 2e-4f);
        EXPECT_NEAR(rr.det, m.det, std::fabs(m.det) * 1e-5f);
    }
}

TEST(Mtrxdt, DeterminantAndMultiply) {
    mtrxdt m{{1, 2}, {3, 0}, {1, 2}, 0};
    // 3 * 2 - 0 * 1 = 6, and the point (1, 1) goes to the origin plus both columns: (1 + 3 + 1, 2
    // + 0 + 2) = (5, 4).
    m.determinant();
    EXPECT_EQ(m.det, 6.0f);
    EXPECT_EQ(m.multiply(1, 1), (posflt{5, 4}));
    EXPECT_EQ(m.multiply(posflt{2, 0}), (posflt{7, 2}));
}

TEST(Distmtrx, MapsAlongAndAcrossTheEdge) {
    // The result's x is a fraction of the edge and its y a signed distance. For the edge (3, 4),
    // of length 5, the point (-4, 3) is perpendicular: x = (-12 + 12) / 25 = 0 and y = (9 + 16) /
    // 5 = 5.
    struct {
        posflt vt, ps, p, want;
    } cases[] = {
        {{3, 4}, {0, 0}, {3, 4}, {1, 0}},       {{3, 4}, {0, 0}, {-4, 3}, {0, 5}},
        {{3, 4}, {10, 10}, {13, 14}, {1, 0}},   {{3, 4}, {10, 10}, {10, 10}, {0, 0}},
        {{10, 0}, {0, 0}, {5, -2}, {0.5f, -2}},
    };
    for (const auto& c : cases) expectnear(distmtrx(c.vt, c.ps).multiply(c.p), c.want);
}

TEST(Distmtrx, ZeroLengthEdgeNeverCompares) {
    const posflt r = distmtrx({0, 0}, {1, 1}).multiply(3, 3);
    // Both comparisons are false just for NaN, so a range test on such a result fails whichever
    // way it is written.
    EXPECT_FALSE(r.x >= 0 || r.x < 0);
    EXPECT_FALSE(r.y >= 0 || r.y < 0);
}

TEST(Plycoef, CornersFncAndReflect) {
    // A plane through the first three corners would give 5 at (1, 1); 11 needs a term in both
    // coordinates.
    const plycoef p = plycoef::corners(1, 2, 4, 11);
    struct {
        posflt at;
        float want;
    } corners[] = {{{0, 0}, 1}, {{1, 0}, 2}, {{0, 1}, 4}, {{1, 1}, 11}};
    for (const auto& c : corners) EXPECT_FLOAT_EQ(p.fnc(c.at), c.want);

    const plycoef r = p.reflect();
    // Reflection is a half turn of the unit square, so (u, v) must match (1 - u, 1 - v).
    for (float u : {0.0f, 0.25f, 0.5f, 1.0f})
        for (float v : {0.0f, 0.3f, 1.0f}) EXPECT_NEAR(r.fnc({1 - u, 1 - v}), p.fnc({u, v}), 1e-5f);
    const plycoef rr = r.reflect();
    EXPECT_NEAR(rr.c0, p.c0, 1e-6f);
    EXPECT_NEAR(rr.c1, p.c1, 1e-6f);
    EXPECT_NEAR(rr.c2, p.c2, 1e-6f);
    EXPECT_NEAR(rr.c3, p.c3, 1e-6f);
}

TEST(Magnfd, PlusMovesOnlyThePosition) {
    EXPECT_EQ((magnfd(10, 10, 100, 50) + posflt{2, -3}), magnfd(12, 7, 100, 50));
}

TEST(SizeHelpers, OrthantFloorAndScaling) {
    struct {
        QSizeF s;
        bool orth;
        QSizeF fl;
    } cases[] = {
        {{0, 0}, true, {0, 0}},
        {{-0.5, 3}, false, {-1, 3}},
        {{-0.5, 2.7}, false, {-1, 2}},
        {{4.2, -0.0}, true, {4, -0.0}},
        {{std::nan(""), 1}, false, {std::nan(""), 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orthantcl1(c.s), c.orth);
        // NaN is unequal even to itself, so EXPECT_EQ could not pass for that row.
        if (!std::isnan(c.s.width())) {
            EXPECT_EQ(floorSF(c.s), c.fl);
        }
    }
    EXPECT_EQ(QSizeF(3, 4) * 2.0f, QSizeF(6, 8));
    EXPECT_EQ(QSizeF(3, 4) / 2.0f, QSizeF(1.5, 2));
}

TEST(Constants, SquareRootsAreFloat32) {
    EXPECT_EQ(sqrt2f, 1.4142135f);
    EXPECT_EQ(sqrt3f, 1.7320508f);
    EXPECT_EQ(sn60, 0.8660254f);
    EXPECT_EQ(roundi(2.5), 3);
    EXPECT_EQ(roundi(-2.5), -3);
    // Adding 0.5 to this value rounds to exactly 1.0 in double, so floor(x + 0.5) would give 1.
    EXPECT_EQ(roundi(0.49999999999999994), 0);
}
