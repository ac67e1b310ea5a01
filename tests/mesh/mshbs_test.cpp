// Tests of the mesh grid: construction, the initial grid, colour planes, the affine fit, the
// bounding box and the resize constructor.
#include "mesh/mshbs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace morvane {
namespace {

// Sets every array of a mesh to values that no constructor or initialiser produces.
void scribble(mshbs& m) {
    // Each loop runs over the array's actual size, so the helper also works on types that lack a
    // mask or planes.
    for (size_t k = 0; k < m.mps.size(); ++k) m.mps[k] = {float(k) * 3.5f + 1, float(k) * -2.25f};
    for (size_t k = 0; k < m.msk.size(); ++k) m.msk[k] = {uint8_t(k % 16), uint8_t((k / 3) % 16)};
    // The fraction of 0.5 keeps every value apart from the neutral 0 and 1, so an element that was
    // not reset is noticed. The plane number in the thousands exposes swapped planes as long as a
    // plane has fewer than 1000 values.
    for (int p = 0; p < 9; ++p)
        for (size_t k = 0; k < m.clr[size_t(p)].size(); ++k)
            m.clr[size_t(p)][k] = float(p * 1000 + int(k)) + 0.5f;
}

// ---------------------------------------------------------------------------------------------
// Constructors

TEST(MshbsConstruct, ArraysFollowTheType) {
    struct Case {
        int32_t mx, my, t;
        bool points, mask, planes;
    };
    // Odd types have a mask and types below 2 have colour planes, so type 2 has points only. If
    // either count is zero there are no arrays at all, though wd and ht still keep the values
    // asked for.
    const Case cases[] = {
        {4, 3, 0, true, false, true},   {4, 3, 1, true, true, true},
        {4, 3, 3, true, true, false},   {1, 1, 2, true, false, false},
        {0, 5, 1, false, false, false}, {5, 0, 0, false, false, false},
        {0, 0, 3, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mx << "x" << c.my << " type " << c.t);
        const mshbs m(c.mx, c.my, c.t);
        EXPECT_EQ(m.wd, c.mx);
        EXPECT_EQ(m.ht, c.my);
        EXPECT_EQ(m.type, c.t);
        EXPECT_EQ(m.name, QStringLiteral("mesh.msh"));
        EXPECT_TRUE(m.comm.isEmpty());
        EXPECT_EQ(m.hascells(), c.points);
        // Points and mask have one entry per grid point, 5 * 4 = 20 for 4 x 3 cells. A plane has
        // four values per cell, here 48.
        EXPECT_EQ(m.mps.size(), c.points ? size_t((c.mx + 1) * (c.my + 1)) : 0u);
        EXPECT_EQ(m.msk.size(), c.mask ? size_t((c.mx + 1) * (c.my + 1)) : 0u);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(m.clr[size_t(k)].size(), c.planes ? size_t(4 * c.mx * c.my) : 0u);
    }
}

TEST(MshbsConstruct, CopyWithTypeKeepsWhatTheNewTypeHas) {
    struct Case {
        int32_t from, to;
    };
    // The pairs cover gaining and losing the mask, gaining and losing the planes, and keeping the
    // type. The target type decides which arrays exist; the source only decides whether they are
    // copied or filled with defaults.
    const Case cases[] = {{1, 3}, {3, 1}, {0, 1}, {1, 0}, {3, 0}, {0, 3}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.from << " -> " << c.to);
        mshbs d(3, 2, c.from);
        d.name = "a/b.msh";
        d.comm = "note";
        scribble(d);
        d.average();
        d.averagebox();

        const mshbs m(d, c.to);
        EXPECT_EQ(m.type, c.to);
        EXPECT_EQ(m.wd, 3);
        EXPECT_EQ(m.ht, 2);
        EXPECT_EQ(m.name, d.name);
        EXPECT_EQ(m.comm, d.comm);
        EXPECT_EQ(m.mps, d.mps);
        EXPECT_EQ(m.avg[0], d.avg[0]);
        EXPECT_EQ(m.avg[1], d.avg[1]);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(m.avgbox[k], d.avgbox[k]);

        if (c.to & 1) {
            ASSERT_EQ(m.msk.size(), m.mps.size());
            // A mask that the source did not have starts out as all zeros.
            for (size_t k = 0; k < m.msk.size(); ++k)
                EXPECT_EQ(m.msk[k], (d.hasmask() ? d.msk[k] : posbyt{0, 0}));
        } else {
            EXPECT_FALSE(m.hasmask());
        }
        for (int p = 0; p < 9; ++p) {
            const auto& plane = m.clr[size_t(p)];
            if (c.to >= 2) {
                EXPECT_TRUE(plane.empty());
                continue;
            }
            ASSERT_EQ(plane.size(), 24u);
            // Planes that the source did not have start at the neutral value of their plane, which
            // differs between planes.
            for (size_t k = 0; k < plane.size(); ++k)
                EXPECT_EQ(plane[k], d.hasplanes() ? d.clr[size_t(p)][k] : mshbs::neutral[p]);
        }
    }
}

TEST(MshbsConstruct, CopiesAreDeepAndAssignmentReplaces) {
    mshbs d(2, 2, 1);
    scribble(d);
    mshbs c(d);
    c.mps[0] = {-1, -1};
    c.msk[0] = {9, 9};
    c.clr[4][0] = -7;
    EXPECT_NE(d.mps[0], c.mps[0]);
    EXPECT_NE(d.msk[0], c.msk[0]);
    EXPECT_NE(d.clr[4][0], c.clr[4][0]);

    // The target starts with another size, another type and a comment, so anything the assignment
    // failed to replace would remain visible.
    mshbs a(7, 5, 3);
    a.comm = "old";
    a = d;
    EXPECT_EQ(a.wd, 2);
    EXPECT_EQ(a.ht, 2);
    EXPECT_EQ(a.type, 1);
    EXPECT_TRUE(a.comm.isEmpty());
    EXPECT_EQ(a.mps, d.mps);
    EXPECT_EQ(a.msk, d.msk);
    EXPECT_EQ(a.clr, d.clr);
    a.mps[1] = {5, 5};
    EXPECT_NE(d.mps[1], a.mps[1]);

    // The snapshot is needed because a is both source and target below. An assignment that cleared
    // its target before copying would lose the arrays here.
    const mshbs before = a;
    mshbs& self = a;
    a = self;
    EXPECT_EQ(a.mps, before.mps);
    EXPECT_EQ(a.msk, before.msk);
    EXPECT_EQ(a.clr, before.clr);
}

// ---------------------------------------------------------------------------------------------
// mshini and average

struct GridCase {
    // The values of first and last are the expected positions of point (0, 0) and point (wd, ht);
    // step is the expected distance between neighbours in both directions.
    int32_t wd, ht, type;
    float dx, dy;
    int32_t step;
    posflt first, last;
};

// In each row the step is 0.8 times the smaller of dx / wd and dy / ht, rounded: for 7 x 3 on 1001
// x 333 that is 0.8 * 111 = 88.8, so 89. With an odd count the middle index rounds down, so three
// columns lie before the centre at 501 and four after it.
const GridCase gridcases[] = {
    {20, 20, 1, 640, 480, 19, {130, 50}, {510, 430}},
    {5, 4, 0, 100, 100, 16, {18, 18}, {98, 82}},
    {1, 1, 3, 10, 10, 8, {5, 5}, {13, 13}},
    {7, 3, 3, 1001, 333, 89, {501 - 267, 167 - 89}, {501 + 356, 167 + 178}},
    {160, 160, 1, 4000, 3000, 15, {800, 300}, {3200, 2700}},
    {6, 160, 0, 300, 2000, 10, {120, 200}, {180, 1800}},
};

TEST(MshbsGrid, MshiniLaysACentredSquareGrid) {
    for (const GridCase& c : gridcases) {
        SCOPED_TRACE(testing::Message() << c.wd << "x" << c.ht << " on " << c.dx << "x" << c.dy);
        mshbs m(c.wd, c.ht, c.type);
        // The mesh is filled with other values first, so the checks fail if mshini() leaves any
        // point or mask entry as it was.
        scribble(m);
        m.mshini(c.dx, c.dy);
        ASSERT_EQ(m.mps.size(), size_t((c.wd + 1) * (c.ht + 1)));
        EXPECT_EQ(m.pt(0, 0), c.first);
        EXPECT_EQ(m.pt(c.wd, c.ht), c.last);
        for (int32_t j = 0; j <= c.ht; ++j)
            for (int32_t i = 0; i <= c.wd; ++i)
                ASSERT_EQ(m.pt(i, j),
                          (posflt{c.first.x + float(c.step * i), c.first.y + float(c.step * j)}));
        if (c.type & 1) {
            for (const posbyt& b : m.msk) ASSERT_EQ(b, (posbyt{0, 0}));
        }
        // The laid grid must also have a current bounding box, without a separate call to
        // averagebox().
        EXPECT_EQ(m.avgbox[2], c.first);
        EXPECT_EQ(m.avgbox[3], c.last);
    }
}

TEST(MshbsGrid, MshiniCentrePointSitsAtTheImageCentre) {
    // With five columns the centre point is index 5 / 2 = 2, not halfway between two points. The
    // grid thus reaches one step further to the right than to the left.
    mshbs m(5, 4, 0);
    m.mshini(100, 100);
    EXPECT_EQ(m.pt(2, 2), (posflt{50, 50}));
    mshbs n(20, 20, 1);
    n.mshini(640, 480);
    EXPECT_EQ(n.pt(10, 10), (posflt{320, 240}));
}

TEST(MshbsGrid, AverageOfAnUntouchedGridIsItsStepsAndMapsBack) {
    for (const GridCase& c : gridcases) {
        SCOPED_TRACE(testing::Message() << c.wd << "x" << c.ht);
        mshbs m(c.wd, c.ht, c.type);
        m.mshini(c.dx, c.dy);
        const mtrxdt& a = m.avg[0];
        // The tolerances grow with the step, so small and large grids are held to the same
        // relative precision.
        const float tol = 1e-3f * float(c.step);
        // The 32-bit sums of the largest grids carry rounding of a few pixels in the origin.
        const bool large = (c.wd + 1) * (c.ht + 1) > 10000;
        // Only the 160 x 160 grid, with 161 * 161 = 25921 points, counts as large. Its step of 15
        // allows an origin error of 3 pixels.
        const float orgtol = large ? 0.2f * float(c.step) : 0.05f * float(c.step);
        const float maptol = large ? 0.2f : 0.05f;
        EXPECT_NEAR(a.vx.x, float(c.step), tol);
        EXPECT_NEAR(a.vx.y, 0, tol);
        EXPECT_NEAR(a.vy.x, 0, tol);
        EXPECT_NEAR(a.vy.y, float(c.step), tol);
        EXPECT_NEAR(a.org.x, c.first.x, orgtol);
        EXPECT_NEAR(a.org.y, c.first.y, orgtol);
        EXPECT_NEAR(a.det, float(c.step) * float(c.step), 1e-3f * a.det);
        for (int32_t j = 0; j <= c.ht; ++j)
            for (int32_t i = 0; i <= c.wd; ++i) {
                // The second matrix is the inverse of the fit: it takes a position in the picture
                // back to grid coordinates. The tolerance here is therefore a fraction of a cell,
                // not of a pixel.
                const posflt g = m.avg[1].multiply(m.pt(i, j));
                ASSERT_NEAR(g.x, float(i), maptol) << i << "," << j;
                ASSERT_NEAR(g.y, float(j), maptol) << i << "," << j;
            }
    }
}

TEST(MshbsGrid, AverageRecoversASkewedAffineGrid) {
    // A non-square, sheared grid: columns and rows must not be mixed up.
    const posflt org{37.5f, -12}, vx{7, 2}, vy{-3, 11};
    mshbs m(9, 5, 3);
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) m.pt(i, j) = org + float(i) * vx + float(j) * vy;
    m.average();
    EXPECT_NEAR(m.avg[0].vx.x, vx.x, 1e-3);
    EXPECT_NEAR(m.avg[0].vx.y, vx.y, 1e-3);
    EXPECT_NEAR(m.avg[0].vy.x, vy.x, 1e-3);
    EXPECT_NEAR(m.avg[0].vy.y, vy.y, 1e-3);
    EXPECT_NEAR(m.avg[0].org.x, org.x, 1e-3);
    EXPECT_NEAR(m.avg[0].org.y, org.y, 1e-3);
    // The determinant is vx.x * vy.y - vx.y * vy.x = 7 * 11 - 2 * (-3) = 83. The shear is not
    // symmetric, so mixing up rows and columns changes the fitted vectors.
    EXPECT_NEAR(m.avg[0].det, 7 * 11 + 3 * 2, 1e-2);
    // Point (4, 3) lies at (56.5, 29), and the inverse must give its indices back.
    const posflt g = m.avg[1].multiply(m.pt(4, 3));
    EXPECT_NEAR(g.x, 4, 1e-3);
    EXPECT_NEAR(g.y, 3, 1e-3);
}

TEST(MshbsGrid, AverageOfDegenerateLayoutsIsZero) {
    struct Case {
        const char* what;
        int32_t wd, ht;
        posflt (*at)(int32_t i, int32_t j, int32_t wd);
    };
    // None of these layouts spans an area, so no inverse exists. In the two lines all points are
    // different yet lie on one straight line; in the last case each row shrinks to one point while
    // the rows stay apart.
    const Case cases[] = {
        {"horizontal line", 4, 3,
         [](int32_t i, int32_t j, int32_t w) {
             return posflt{float(i + j * (w + 1)), 0};
         }},
        {"diagonal line", 4, 3,
         [](int32_t i, int32_t j, int32_t w) {
             const float t = float(i + j * (w + 1));
             return posflt{t, 2 * t + 5};
         }},
        {"one point", 2, 2,
         [](int32_t, int32_t, int32_t) {
             return posflt{12, 34};
         }},
        {"columns collapsed", 3, 3,
         [](int32_t, int32_t j, int32_t) {
             return posflt{10, float(10 * j)};
         }},
    };
    const mtrxdt zero{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mshbs m(c.wd, c.ht, 3);
        for (int32_t j = 0; j <= c.ht; ++j)
            for (int32_t i = 0; i <= c.wd; ++i) m.pt(i, j) = c.at(i, j, c.wd);
        // Both matrices start non-zero, so the zeros expected below must have been written by
        // average() and cannot be left from construction.
        m.avg[0] = m.avg[1] = {{1, 2}, {3, 4}, {5, 6}, 7};
        m.average();
        EXPECT_EQ(m.avg[0], zero);
        EXPECT_EQ(m.avg[1], zero);
    }
}

TEST(MshbsGrid, MeshWithoutCellsHasZeroFitAndMarkedBox) {
    mshbs m(0, 4, 1);
    // The stale fit must be cleared even though there are no points to lay. The box centre is then
    // set to -10000 in both axes as a mark that there is no box.
    m.avg[0] = {{1, 2}, {3, 4}, {5, 6}, 7};
    m.mshini(640, 480);
    EXPECT_FALSE(m.hascells());
    EXPECT_EQ(m.avg[0], mtrxdt{});
    EXPECT_EQ(m.avg[1], mtrxdt{});
    EXPECT_EQ(m.avgbox[0], (posflt{-10000, -10000}));
}

// ---------------------------------------------------------------------------------------------
// averagebox

TEST(MshbsGrid, AverageboxSpansThePoints) {
    struct Case {
        posflt p[4];
        posflt mn, mx;
    };
    // In the second case the smallest x and the smallest y come from different points, so the box
    // cannot be taken from a single corner. The third has four equal points and gives a box of
    // zero size.
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {0, 5}, {12, 7}}, {0, 0}, {12, 7}},
        {{{5, 5}, {-3, 8}, {9, -2}, {4, 4}}, {-3, -2}, {9, 8}},
        {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {1, 1}, {1, 1}},
        {{{-1.5f, 2}, {-4, 2.5f}, {0.25f, -6}, {-2, 3}}, {-4, -6}, {0.25f, 3}},
    };
    for (const Case& c : cases) {
        mshbs m(1, 1, 3);
        for (int k = 0; k < 4; ++k) m.mps[size_t(k)] = c.p[k];
        m.averagebox();
        EXPECT_EQ(m.avgbox[2], c.mn);
        EXPECT_EQ(m.avgbox[3], c.mx);
        // The four entries are centre, half size, minimum corner and maximum corner, in that
        // order.
        EXPECT_EQ(m.avgbox[0], (c.mn + c.mx) / 2.0f);
        EXPECT_EQ(m.avgbox[1], (c.mx - c.mn) / 2.0f);
    }
    mshbs m(1, 1, 3);
    m.mps = {{0, 0}, {10, 0}, {0, 5}, {12, 7}};
    m.averagebox();
    EXPECT_EQ(m.avgbox[0], (posflt{6, 3.5f}));
    EXPECT_EQ(m.avgbox[1], (posflt{6, 3.5f}));
}

// ---------------------------------------------------------------------------------------------
// clrini

TEST(MshbsPlanes, ClriniSetsEveryPlaneNeutral) {
    const float expected[9] = {1, 0, 0, 1, 1, 0, 0, 0, 0}; // mix, dif, voff, vgain, cgain, ...
    // Type 3 is built without planes, yet clrini() must give it all nine at full size: 4 * 5 * 3 =
    // 60 values each.
    for (int32_t t : {0, 1, 3}) {
        SCOPED_TRACE(t);
        mshbs m(5, 3, t);
        scribble(m);
        m.clrini();
        for (int k = 0; k < 9; ++k) {
            ASSERT_EQ(m.clr[size_t(k)].size(), 60u);
            for (float v : m.clr[size_t(k)]) ASSERT_EQ(v, expected[k]) << "plane " << k;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Resize

class MshbsResize : public testing::Test {
  protected:
    // A 4 x 3 grid of steps (10, 0) and (0, 10) from (100, 200), with a distinct mask entry and
    // plane value everywhere.
    void SetUp() override {
        for (int32_t j = 0; j <= d.ht; ++j)
            for (int32_t i = 0; i <= d.wd; ++i) d.pt(i, j) = {100.0f + 10 * i, 200.0f + 10 * j};
        // Both parts stay within 1 to 15, so a kept entry can never be mistaken for the zero mask
        // of an added point.
        for (size_t k = 0; k < d.msk.size(); ++k)
            d.msk[k] = {uint8_t(1 + k % 15), uint8_t(15 - k % 15)};
        // The value spells out its own position: 30205.25 is plane 3, row 2, column 5. A wrong
        // shift therefore shows where the value came from, and the fraction keeps it apart from
        // the neutral values.
        for (int p = 0; p < 9; ++p)
            for (int32_t q = 0; q < 2 * d.ht; ++q)
                for (int32_t c = 0; c < 2 * d.wd; ++c)
                    d.plane(p, c, q) = float(p * 10000 + q * 100 + c) + 0.25f;
        // The resize extends the grid by the fitted steps, so the fit must be current before any
        // test builds a resized mesh.
        d.average();
        d.averagebox();
    }
    mshbs d{4, 3, 1};
};

TEST_F(MshbsResize, MarginsKeepPointsMaskAndPlanesAndExtendTheGrid) {
    struct Case {
        int32_t w0, w1, h0, h1;
    };
    // Positive margins add and negative ones remove. The cases touch single sides, mix growth with
    // cuts, cut down to one cell with {-3, 0, 0, -2}, and end with no change at all.
    const Case cases[] = {{1, 0, 0, 0},   {-1, 0, 0, 0},  {0, 2, 0, 0},   {0, 0, 1, 1},
                          {0, -2, -1, 0}, {2, -1, -1, 3}, {-3, 0, 0, -2}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w0 << " " << c.w1 << " " << c.h0 << " " << c.h1);
        const mshbs m(d, c.w0, c.w1, c.h0, c.h1, 1);
        ASSERT_EQ(m.wd, d.wd + c.w0 + c.w1);
        ASSERT_EQ(m.ht, d.ht + c.h0 + c.h1);
        EXPECT_EQ(m.type, d.type);
        ASSERT_EQ(m.mps.size(), size_t((m.wd + 1) * (m.ht + 1)));
        ASSERT_EQ(m.msk.size(), m.mps.size());
        for (int32_t j = 0; j <= m.ht; ++j)
            for (int32_t i = 0; i <= m.wd; ++i) {
                // These are the old indices of a new point. With w0 = 1, new column 0 is old
                // column -1 and so an added one; with w0 = -1 it is old column 1.
                const int32_t I = i - c.w0, J = j - c.h0;
                // The whole regular grid continues outward.
                EXPECT_NEAR(m.pt(i, j).x, 100.0f + 10 * I, 1e-3) << i << "," << j;
                EXPECT_NEAR(m.pt(i, j).y, 200.0f + 10 * J, 1e-3) << i << "," << j;
                const bool kept = I >= 0 && I <= d.wd && J >= 0 && J <= d.ht;
                if (kept) {
                    // Kept points are copied and must match exactly, while added ones are computed
                    // from the fit and are only compared within a tolerance.
                    EXPECT_EQ(m.pt(i, j), d.pt(I, J));
                }
                EXPECT_EQ(m.msk[size_t(m.ptidx(i, j))],
                          (kept ? d.msk[size_t(d.ptidx(I, J))] : posbyt{0, 0}));
            }
        for (int p = 0; p < 9; ++p) {
            ASSERT_EQ(m.clr[size_t(p)].size(), size_t(4 * m.wd * m.ht));
            for (int32_t q = 0; q < 2 * m.ht; ++q)
                for (int32_t pc = 0; pc < 2 * m.wd; ++pc) {
                    // A cell has two colour values in each direction, so a margin of one cell
                    // shifts the planes by two.
                    const int32_t P = pc - 2 * c.w0, Q = q - 2 * c.h0;
                    const bool kept = P >= 0 && P < 2 * d.wd && Q >= 0 && Q < 2 * d.ht;
                    EXPECT_EQ(m.plane(p, pc, q), kept ? d.plane(p, P, Q) : mshbs::neutral[p]);
                }
        }
        // The fit of the new grid is the same grid seen from its new first point.
        EXPECT_NEAR(m.avg[0].org.x, 100.0f - 10 * c.w0, 1e-2);
        EXPECT_NEAR(m.avg[0].org.y, 200.0f - 10 * c.h0, 1e-2);
        EXPECT_EQ(m.avgbox[2], m.pt(0, 0));
        EXPECT_EQ(m.avgbox[3], m.pt(m.wd, m.ht));
    }
}

TEST_F(MshbsResize, FirstColumnAddedAndDropped) {
    const mshbs grown(d, 1, 0, 0, 0, 1);
    for (int32_t j = 0; j <= d.ht; ++j) {
        EXPECT_EQ(grown.pt(0, j), (d.pt(0, j) - posflt{10, 0}));
        EXPECT_EQ(grown.msk[size_t(grown.ptidx(0, j))], (posbyt{0, 0}));
    }
    for (int p = 0; p < 9; ++p)
        for (int32_t q = 0; q < 2 * grown.ht; ++q) {
            // One added cell column brings two new plane columns, and both must be neutral.
            EXPECT_EQ(grown.plane(p, 0, q), mshbs::neutral[p]);
            EXPECT_EQ(grown.plane(p, 1, q), mshbs::neutral[p]);
        }

    const mshbs cut(d, -1, 0, 0, 0, 1);
    ASSERT_EQ(cut.wd, 3);
    for (int32_t j = 0; j <= d.ht; ++j)
        for (int32_t i = 0; i <= cut.wd; ++i) {
            EXPECT_EQ(cut.pt(i, j), d.pt(i + 1, j));
            EXPECT_EQ(cut.msk[size_t(cut.ptidx(i, j))], d.msk[size_t(d.ptidx(i + 1, j))]);
        }
    // Dropping one cell column drops two plane columns, so new column c was column c + 2 before.
    for (int p = 0; p < 9; ++p)
        for (int32_t q = 0; q < 2 * cut.ht; ++q)
            for (int32_t c = 0; c < 2 * cut.wd; ++c)
                EXPECT_EQ(cut.plane(p, c, q), d.plane(p, c + 2, q));
}

TEST_F(MshbsResize, ExtendsByTheFittedStepsOfAnIrregularGrid) {
    // Added points continue from the nearest edge point by the average steps, also at corners.
    mshbs s(d, 3);
    // Two opposite corners are moved off the regular grid, and the fit has to be redone
    // afterwards. The fitted steps then no longer equal the distance between any particular
    // neighbours, which shows what the extension really uses.
    s.pt(0, 0) = {90, 195};
    s.pt(4, 3) = {145, 236};
    s.average();
    const posflt vx = s.avg[0].vx, vy = s.avg[0].vy;
    // Margins of two columns and one row in front put old point (0, 0) at (2, 1). The new corner
    // (0, 0) is thus two steps back along x and one along y from it.
    const mshbs m(s, 2, 1, 1, 2, 1);
    EXPECT_FALSE(m.hasplanes());
    ASSERT_TRUE(m.hasmask());
    const posflt corner00 = s.pt(0, 0) - 2.0f * vx - vy;
    EXPECT_NEAR(m.pt(0, 0).x, corner00.x, 1e-3);
    EXPECT_NEAR(m.pt(0, 0).y, corner00.y, 1e-3);
    const posflt corner43 = s.pt(4, 3) + vx + 2.0f * vy;
    EXPECT_NEAR(m.pt(m.wd, m.ht).x, corner43.x, 1e-3);
    EXPECT_NEAR(m.pt(m.wd, m.ht).y, corner43.y, 1e-3);
    // New point (1, 3) corresponds to old indices (-1, 2), one step left of the edge point (0, 2)
    // in its own row.
    const posflt side = s.pt(0, 2) - vx;
    EXPECT_NEAR(m.pt(1, 3).x, side.x, 1e-3);
    EXPECT_NEAR(m.pt(1, 3).y, side.y, 1e-3);
    EXPECT_EQ(m.pt(2, 1), s.pt(0, 0));
}

TEST_F(MshbsResize, RemovingEveryCellLeavesNoArrays) {
    // Cutting two columns from each side of a four-column grid leaves width 0. The rows remain,
    // but a mesh without cells must hold no arrays and must carry the same box mark as one built
    // empty.
    const mshbs m(d, -2, -2, 0, 0, 1);
    EXPECT_EQ(m.wd, 0);
    EXPECT_FALSE(m.hascells());
    EXPECT_FALSE(m.hasmask());
    EXPECT_FALSE(m.hasplanes());
    EXPECT_EQ(m.avgbox[0], (posflt{-10000, -10000}));
}

} // namespace
} // namespace morvane
