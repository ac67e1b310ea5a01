// Tests of the selection: derived counts and the re-render ring against a brute-force model,
// copies, resizing, boxes, the fit of the selected points and the colour statistics.
#include "mesh/seld.h"

#include "mesh/mshbs.h"
#include "mesh/mshch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace morvane {
namespace {

using Pts = std::vector<std::pair<int, int>>;

// Points are (column, row) pairs, counted from 0 up to wd and ht inclusive; nothing here checks
// that range, so a pair outside it would write to a wrong index. A repeated pair does no harm
// because its flag is set to 1 again. The call to checksel at the end matters: the counts are
// derived from the flags, and setting pt alone does not update them.
seld select(int32_t wd, int32_t ht, const Pts& pts) {
    seld s(wd, ht);
    for (auto [i, j] : pts) s.pt[size_t(s.ptidx(i, j))] = 1;
    s.checksel();
    return s;
}

// Triangles are stored in pairs, cell by cell along each row. With wd = 4, triangle 1 of cell
// (1,2) is 2 * (2 * 4 + 1) + 1 = 19. t = 0 is the triangle at the cell's upper-left corner, t = 1
// the one at its lower right.
int triidx(int32_t wd, int i, int j, int t) {
    return 2 * (j * wd + i) + t;
}

// Everything checksel derives, computed straight from the definitions: triangles and cells are
// listed with their vertices, and "around a point" means "has the point as a vertex".
struct reference {
    // Indexing follows the name: tr and rd have one entry per triangle, sq one per cell, ptnmtr
    // and ptnmsq one per point. The vectors ending in x hold one entry per column, those ending in
    // y one per row, counted in points for ptsmx and ptsmy and in cells for the rest.
    std::vector<int> tr, sq, rd, ptnmtr, ptnmsq, ptsmx, ptsmy, trsmx, trsmy, sqsmx, sqsmy;
    int ptsm = 0, lnsm = 0, clsm = 0, ptsmyovr = 0, ptsmxovr = 0, trsm = 0, sqsm = 0;
    // -1 means that no selected point has been met yet, and the ranges keep it when the selection
    // is empty.
    int pti0 = -1, pti1 = -1, ptj0 = -1, ptj1 = -1;

    // The flags must hold (wd + 1) * (ht + 1) entries in row order. The steps depend on each
    // other: tr gives the touched points, those give rd, and rd gives ptnmtr. The searches scan
    // the whole mesh for each point, which is slow but needs no neighbour arithmetic that could
    // share a mistake with checksel, so keep the meshes small.
    reference(int wd, int ht, const std::vector<uint8_t>& pt) {
        const int np = (wd + 1) * (ht + 1), nc = wd * ht;
        // Rows of points are one longer than rows of cells, so the stride is wd + 1: with wd = 4,
        // point (1,2) is 2 * 5 + 1 = 11, while cell (1,2) is 2 * 4 + 1 = 9.
        auto p = [&](int i, int j) { return j * (wd + 1) + i; };
        std::vector<std::array<int, 3>> tv(static_cast<size_t>(2 * nc));
        std::vector<std::array<int, 4>> cv(static_cast<size_t>(nc));
        for (int j = 0; j < ht; ++j)
            for (int i = 0; i < wd; ++i) {
                // Both triangles of a cell share the edge from (i + 1, j) to (i, j + 1). The
                // choice of this diagonal decides which points count as neighbours, and so the
                // shape of the ring.
                tv[size_t(triidx(wd, i, j, 0))] = {p(i, j), p(i + 1, j), p(i, j + 1)};
                tv[size_t(triidx(wd, i, j, 1))] = {p(i + 1, j + 1), p(i, j + 1), p(i + 1, j)};
                cv[size_t(j * wd + i)] = {p(i, j), p(i + 1, j), p(i, j + 1), p(i + 1, j + 1)};
            }
        auto sel = [&](int k) { return pt[size_t(k)] != 0; };

        tr.assign(tv.size(), 0);
        for (size_t t = 0; t < tv.size(); ++t)
            for (int v : tv[t]) tr[t] += sel(v);
        sq.assign(cv.size(), 0);
        for (size_t c = 0; c < cv.size(); ++c)
            for (int v : cv[c]) sq[c] += sel(v);

        // Counts the triangles that have a positive value and the given point as a vertex. An
        // interior point has six triangles around it, so the result lies between 0 and 6.
        auto around = [&](const std::vector<int>& val, int point) {
            int n = 0;
            for (size_t t = 0; t < tv.size(); ++t)
                if (val[t] > 0 && std::count(tv[t].begin(), tv[t].end(), point)) ++n;
            return n;
        };
        std::vector<int> touched(static_cast<size_t>(np));
        // A point is touched when some triangle around it has a selected vertex, so this takes in
        // the selected points themselves and their direct neighbours along triangle edges.
        for (int k = 0; k < np; ++k) touched[size_t(k)] = around(tr, k);
        rd.assign(tv.size(), 0);
        // A triangle is in the ring when rd is above 0. The value is the number of its touched
        // vertices, 0 to 3, and not a plain yes or no, so checksel has to agree on the count as
        // well.
        for (size_t t = 0; t < tv.size(); ++t)
            for (int v : tv[t]) rd[t] += touched[size_t(v)] > 0;
        ptnmtr.assign(size_t(np), 0);
        ptnmsq.assign(size_t(np), 0);
        for (int k = 0; k < np; ++k) {
            // The triangle count goes by rd, the widened ring, whereas the cell count below goes
            // by sq, the cells that have a selected corner themselves. The two therefore reach
            // different distances from the selection.
            ptnmtr[size_t(k)] = around(rd, k);
            for (size_t c = 0; c < cv.size(); ++c)
                if (sq[c] > 0 && std::count(cv[c].begin(), cv[c].end(), k)) ++ptnmsq[size_t(k)];
        }

        ptsmx.assign(size_t(wd + 1), 0);
        ptsmy.assign(size_t(ht + 1), 0);
        for (int j = 0; j <= ht; ++j)
            for (int i = 0; i <= wd; ++i)
                if (sel(p(i, j))) {
                    ++ptsmx[size_t(i)];
                    ++ptsmy[size_t(j)];
                    ++ptsm;
                    // The minimum needs the test for -1, which would otherwise win against any
                    // real index. The maximum can start from -1 without one.
                    pti0 = pti0 < 0 ? i : std::min(pti0, i);
                    pti1 = std::max(pti1, i);
                    ptj0 = ptj0 < 0 ? j : std::min(ptj0, j);
                    ptj1 = std::max(ptj1, j);
                }
        for (int j = 0; j <= ht; ++j) {
            // A row has wd + 1 points, so a full row has that count and not wd.
            lnsm += ptsmy[size_t(j)] == wd + 1;
            // Compares twice the count with wd to stay in whole numbers. With wd = 3, a row of
            // four points passes with two selected (4 >= 3) but not with one (2 < 3); with wd = 4,
            // two of five are enough (4 >= 4). An empty row fails as long as wd is at least 1.
            ptsmyovr += 2 * ptsmy[size_t(j)] >= wd;
        }
        for (int i = 0; i <= wd; ++i) {
            clsm += ptsmx[size_t(i)] == ht + 1;
            ptsmxovr += 2 * ptsmx[size_t(i)] >= ht;
        }
        trsmx.assign(size_t(wd), 0);
        trsmy.assign(size_t(ht), 0);
        sqsmx.assign(size_t(wd), 0);
        sqsmy.assign(size_t(ht), 0);
        for (int j = 0; j < ht; ++j)
            for (int i = 0; i < wd; ++i) {
                for (int t = 0; t < 2; ++t)
                    if (tr[size_t(triidx(wd, i, j, t))] == 3) {
                        ++trsmx[size_t(i)];
                        ++trsmy[size_t(j)];
                        ++trsm;
                    }
                if (sq[size_t(j * wd + i)] == 4) {
                    ++sqsmx[size_t(i)];
                    ++sqsmy[size_t(j)];
                    ++sqsm;
                }
            }
    }
};

// Widens the elements to int so that vectors of different element types can be compared with the
// reference, and so that byte counts are printed as numbers and not as characters when a check
// fails.
template <class T> std::vector<int> ints(const std::vector<T>& v) {
    return {v.begin(), v.end()};
}

// Uses EXPECT throughout, so one run lists every field that differs rather than stopping at the
// first.
void expectmatches(const seld& s, const reference& r) {
    EXPECT_EQ(ints(s.tr), r.tr);
    EXPECT_EQ(ints(s.sq), r.sq);
    EXPECT_EQ(ints(s.rd), r.rd);
    EXPECT_EQ(ints(s.ptnmtr), r.ptnmtr);
    EXPECT_EQ(ints(s.ptnmsq), r.ptnmsq);
    EXPECT_EQ(ints(s.ptsmx), r.ptsmx);
    EXPECT_EQ(ints(s.ptsmy), r.ptsmy);
    EXPECT_EQ(ints(s.trsmx), r.trsmx);
    EXPECT_EQ(ints(s.trsmy), r.trsmy);
    EXPECT_EQ(ints(s.sqsmx), r.sqsmx);
    EXPECT_EQ(ints(s.sqsmy), r.sqsmy);
    EXPECT_EQ(s.ptsm, r.ptsm);
    EXPECT_EQ(s.lnsm, r.lnsm);
    EXPECT_EQ(s.clsm, r.clsm);
    EXPECT_EQ(s.ptsmyovr, r.ptsmyovr);
    EXPECT_EQ(s.ptsmxovr, r.ptsmxovr);
    EXPECT_EQ(s.trsm, r.trsm);
    EXPECT_EQ(s.sqsm, r.sqsm);
    // With nothing selected the index ranges cannot be compared: the reference has -1, while
    // checksel leaves the range of the previous selection in place, as
    // EmptySelectionKeepsIndexRange shows.
    if (r.ptsm > 0) {
        EXPECT_EQ(s.pti0, r.pti0);
        EXPECT_EQ(s.pti1, r.pti1);
        EXPECT_EQ(s.ptj0, r.ptj0);
        EXPECT_EQ(s.ptj1, r.ptj1);
    }
}

// ---- checksel ----

TEST(SeldChecksel, SingleCentrePointOf2x2) {
    const seld s = select(2, 2, {{1, 1}});
    const std::vector<int> tr = {0, 1,  // cell (0,0): point (1,1) is its lower-right corner
                                 1, 1,  // cell (1,0)
                                 1, 1,  // cell (0,1)
                                 1, 0}; // cell (1,1): point (1,1) is its upper-left corner
    EXPECT_EQ(ints(s.tr), tr);
    EXPECT_EQ(ints(s.sq), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(s.trsm, 0);
    EXPECT_EQ(s.sqsm, 0);
    EXPECT_EQ(s.ptsm, 1);
    EXPECT_EQ(s.pti0, 1);
    EXPECT_EQ(s.pti1, 1);
    EXPECT_EQ(s.ptj0, 1);
    EXPECT_EQ(s.ptj1, 1);
    // The six triangles around the centre touch every point except (0,0) and (2,2). The two corner
    // triangles without the centre still have two touched vertices each, so the ring covers the
    // whole mesh.
    for (size_t t = 0; t < s.rd.size(); ++t) EXPECT_GT(s.rd[t], 0) << "triangle " << t;
    // Every point is a vertex of a re-rendered triangle; the centre has all six around it.
    EXPECT_EQ(s.ptnmtr[size_t(s.ptidx(1, 1))], 6);
    for (uint8_t n : s.ptnmtr) EXPECT_GT(n, 0);
    EXPECT_EQ(s.ptnmsq[size_t(s.ptidx(1, 1))], 4);
    EXPECT_EQ(s.ptnmsq[size_t(s.ptidx(0, 0))], 1);
}

// The mesh has 4 * 3 = 12 points and 3 * 2 = 6 cells, so 12 triangles. Its two sides differ so
// that swapped rows and columns would show: three full rows against four full columns.
TEST(SeldChecksel, AllPointsOf3x2) {
    seld s(3, 2);
    std::fill(s.pt.begin(), s.pt.end(), uint8_t(1));
    s.checksel();
    EXPECT_EQ(s.ptsm, 12);
    EXPECT_EQ(s.lnsm, 3);
    EXPECT_EQ(s.clsm, 4);
    EXPECT_EQ(s.trsm, 12);
    EXPECT_EQ(s.sqsm, 6);
    EXPECT_EQ(s.ptsmyovr, 3);
    EXPECT_EQ(s.ptsmxovr, 4);
    // Each column of cells has two rows of two triangles, which makes 4; each row of cells has 3
    // cells.
    EXPECT_EQ(ints(s.trsmx), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(ints(s.sqsmy), (std::vector<int>{3, 3}));
    EXPECT_EQ(s.pti0, 0);
    EXPECT_EQ(s.pti1, 3);
    EXPECT_EQ(s.ptj0, 0);
    EXPECT_EQ(s.ptj1, 2);
}

// A non-zero flag of any value counts as selected.
TEST(SeldChecksel, AnyNonZeroFlagSelects) {
    seld s(2, 1);
    // Rows have three points here, so index 3 is point (0,1), and flags 0, 1 and 3 are the
    // vertices of triangle 0. Its count has to be 3; adding up the raw flags would give 255 + 7 +
    // 2 = 264.
    s.pt[0] = 255;
    s.pt[1] = 7;
    s.pt[3] = 2;
    s.checksel();
    EXPECT_EQ(s.ptsm, 3);
    EXPECT_EQ(s.tr[0], 3);
    EXPECT_EQ(s.trsm, 1);
}

TEST(SeldChecksel, EmptySelectionKeepsIndexRange) {
    seld s = select(4, 3, {{1, 2}, {3, 0}});
    EXPECT_EQ(s.pti0, 1);
    EXPECT_EQ(s.pti1, 3);
    EXPECT_EQ(s.ptj0, 0);
    EXPECT_EQ(s.ptj1, 2);
    // Clearing the flags resets the counts at the next checksel, but not pti0 to ptj1. Code that
    // reads the range has to look at ptsm first, since the range alone does not tell that nothing
    // is selected.
    std::fill(s.pt.begin(), s.pt.end(), uint8_t(0));
    s.checksel();
    EXPECT_EQ(s.ptsm, 0);
    EXPECT_EQ(s.pti0, 1);
    EXPECT_EQ(s.pti1, 3);
    EXPECT_EQ(s.ptj0, 0);
    EXPECT_EQ(s.ptj1, 2);
    for (uint8_t v : s.rd) EXPECT_EQ(v, 0);
    for (uint8_t v : s.ptnmtr) EXPECT_EQ(v, 0);
    for (int32_t v : s.ptsmx) EXPECT_EQ(v, 0);

    // Unlike checksel on empty flags, resetsel does drop the old range.
    s.resetsel();
    EXPECT_EQ(s.pti1, 0);
    EXPECT_EQ(s.ptj1, 0);
}

// One interior point of a 4 x 4 mesh: its six triangles are touched, and the ring is every
// triangle with a vertex on one of the seven points of those six triangles.
TEST(SeldChecksel, RingOfOneInteriorPoint) {
    const seld s = select(4, 4, {{2, 2}});
    // The centre and its six neighbours. (1,1) and (3,3) are absent because no triangle edge joins
    // them to (2,2).
    const Pts ringpts = {{2, 2}, {1, 2}, {3, 2}, {2, 1}, {2, 3}, {3, 1}, {1, 3}};
    auto inring = [&](int i, int j) {
        return std::find(ringpts.begin(), ringpts.end(), std::pair{i, j}) != ringpts.end();
    };
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Vertices are listed as in the reference: r0 for the triangle at the cell's upper
            // left, r1 for the other.
            const bool r0 = inring(i, j) || inring(i + 1, j) || inring(i, j + 1);
            const bool r1 = inring(i + 1, j + 1) || inring(i, j + 1) || inring(i + 1, j);
            EXPECT_EQ(s.rd[size_t(triidx(4, i, j, 0))] > 0, r0) << i << "," << j;
            EXPECT_EQ(s.rd[size_t(triidx(4, i, j, 1))] > 0, r1) << i << "," << j;
        }
    // Corner points (0,0) and (4,4) lie outside the ring's reach; (0,4) and (4,0) do not,
    // because the grid's diagonals run from upper right to lower left.
    EXPECT_EQ(s.ptnmtr[size_t(s.ptidx(0, 0))], 0);
    EXPECT_EQ(s.ptnmtr[size_t(s.ptidx(4, 4))], 0);
    EXPECT_GT(s.ptnmtr[size_t(s.ptidx(0, 4))], 0);
    EXPECT_GT(s.ptnmtr[size_t(s.ptidx(4, 0))], 0);
}

// Every single point, then random selections of several densities, on several mesh shapes,
// reusing one selection object so that stale counts would show.
TEST(SeldChecksel, MatchesBruteForceModel) {
    // The seed is fixed and the generator's output is set by the standard, so a failing repetition
    // number stands for the same selection on each run.
    std::mt19937 gen(7);
    // Includes a single cell and a one-row mesh, where no point has its full six triangles, as
    // well as shapes that are wider than high and the reverse.
    const std::pair<int, int> shapes[] = {{1, 1}, {4, 4}, {5, 3}, {2, 6}, {7, 1}};
    for (auto [wd, ht] : shapes) {
        SCOPED_TRACE(testing::Message() << wd << "x" << ht);
        seld s(wd, ht);
        for (size_t k = 0; k < s.pt.size(); ++k) {
            std::fill(s.pt.begin(), s.pt.end(), uint8_t(0));
            s.pt[k] = 1;
            s.checksel();
            SCOPED_TRACE(testing::Message() << "point " << k);
            expectmatches(s, reference(wd, ht, s.pt));
        }
        for (int rep = 0; rep < 200; ++rep) {
            const unsigned density = 1 + unsigned(rep % 5); // 1 in 2 .. 1 in 6 selected
            for (auto& f : s.pt) f = uint8_t(gen() % (density + 1) == 0);
            s.checksel();
            SCOPED_TRACE(testing::Message() << "random " << rep);
            expectmatches(s, reference(wd, ht, s.pt));
            // Leaves the whole test, the remaining shapes included, once anything has failed;
            // otherwise hundreds of repetitions could each print whole vectors.
            if (HasFailure()) return;
        }
    }
}

// ---- sizes, copies and resizing ----

TEST(SeldSize, SelectionWithoutCells) {
    // A mesh of size 0 x 0 has no points at all, although (wd + 1) * (ht + 1) would give one. The
    // calls below must cope with empty vectors and report an empty result.
    const mshbs empty(0, 0, 3);
    seld s(empty);
    EXPECT_TRUE(s.pt.empty());
    s.checksel();
    EXPECT_EQ(s.ptsm, 0);
    s.selaveragebox(empty);
    EXPECT_EQ(s.savgbox[0], (posflt{-100000, -100000}));
    EXPECT_EQ(s.tavgbox[1], (posflt{-100000, -100000}));
    EXPECT_EQ(s.selaverage(empty), mtrxdt{});
    s.selclrmax(mshch(empty));
    EXPECT_EQ(s.clrnum, 0);
}

TEST(SeldSize, FromMeshTakesItsSize) {
    const mshbs ms(5, 3, 0);
    const seld s(ms);
    EXPECT_EQ(s.wd, 5);
    EXPECT_EQ(s.ht, 3);
    // 6 * 4 points, 2 * 15 triangles and 15 cells. ptsmx has an entry per column of points, hence
    // 6, and trsmy one per row of cells, hence 3.
    EXPECT_EQ(s.pt.size(), 24u);
    EXPECT_EQ(s.tr.size(), 30u);
    EXPECT_EQ(s.sq.size(), 15u);
    EXPECT_EQ(s.ptsmx.size(), 6u);
    EXPECT_EQ(s.trsmy.size(), 3u);
}

// A selection with every derived field and summary filled in.
seld fullsel(mshbs& ms) {
    // The caller's mesh is replaced, so whatever it held before is lost. The points fill cell
    // (1,1) and add the stray (4,0), which gives non-zero triangle and cell totals and a set that
    // is not collinear, as the fit needs.
    ms = mshbs(4, 3, 3);
    ms.mshini(200, 150);
    seld s = select(4, 3, {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {4, 0}});
    s.selaveragebox(ms);
    s.xselaveragebox(ms, 1);
    s.selaverage(ms);
    // The colour statistics are written by hand, as no colour data is set up here. They just have
    // to differ from zero so that clearing them can be seen.
    s.sclravg[0] = {1, 2, 3, 4};
    s.clrnum = 9;
    return s;
}

void expectsummarieszero(const seld& c) {
    for (const mtrxdt& m : c.savg) EXPECT_EQ(m, mtrxdt{});
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(c.savgbox[k], (posflt{0, 0}));
        EXPECT_EQ(c.tavgbox[k], (posflt{0, 0}));
        EXPECT_EQ(c.xavgbox[k], (posflt{0, 0}));
        EXPECT_EQ(c.sclravg[k], hsvclr{});
    }
    EXPECT_EQ(c.clrnum, 0);
}

// Covers the sizes, the flags and what checksel derives from them; the summaries are left to
// expectsummarieszero. Comparing the vectors also compares their lengths.
void expectsamestate(const seld& c, const seld& s) {
    EXPECT_EQ(c.wd, s.wd);
    EXPECT_EQ(c.ht, s.ht);
    EXPECT_EQ(c.pt, s.pt);
    EXPECT_EQ(c.tr, s.tr);
    EXPECT_EQ(c.sq, s.sq);
    EXPECT_EQ(c.rd, s.rd);
    EXPECT_EQ(c.ptnmtr, s.ptnmtr);
    EXPECT_EQ(c.ptnmsq, s.ptnmsq);
    EXPECT_EQ(c.ptsmx, s.ptsmx);
    EXPECT_EQ(c.ptsmy, s.ptsmy);
    EXPECT_EQ(c.trsmx, s.trsmx);
    EXPECT_EQ(c.trsmy, s.trsmy);
    EXPECT_EQ(c.sqsmx, s.sqsmx);
    EXPECT_EQ(c.sqsmy, s.sqsmy);
    // The eleven single values are gathered into arrays so that one check prints them together.
    // Both lists must keep the same order.
    const std::array<int32_t, 11> a = {c.ptsm, c.lnsm, c.clsm, c.ptsmyovr, c.ptsmxovr, c.trsm,
                                       c.sqsm, c.pti0, c.pti1, c.ptj0,     c.ptj1};
    const std::array<int32_t, 11> b = {s.ptsm, s.lnsm, s.clsm, s.ptsmyovr, s.ptsmxovr, s.trsm,
                                       s.sqsm, s.pti0, s.pti1, s.ptj0,     s.ptj1};
    EXPECT_EQ(a, b);
}

TEST(SeldCopy, CopiesStateButNotSummaries) {
    mshbs ms;
    const seld s = fullsel(ms);
    // Makes sure that the source has a fit to lose; with a zero fit the check on the copy would
    // prove nothing.
    ASSERT_NE(s.savg[0], mtrxdt{});
    const seld c(s);
    expectsamestate(c, s);
    expectsummarieszero(c);
}

TEST(SeldCopy, AssignmentReplacesEverythingAndClearsSummaries) {
    mshbs ms;
    const seld s = fullsel(ms);
    seld c = fullsel(ms); // summaries set, then replaced by a smaller selection's state
    const seld small = select(2, 1, {{0, 0}, {1, 0}, {0, 1}});
    // The target shrinks from 4 x 3 to 2 x 1, so its vectors must take the new lengths and its own
    // summaries must go.
    c = small;
    expectsamestate(c, small);
    expectsummarieszero(c);
    // Here the source has summaries of its own, which must not come across with the state. The
    // target also has to grow again.
    c = s;
    expectsamestate(c, s);
    expectsummarieszero(c);
}

// Columns added at the left (w0) and right (w1), and rows added at the top (h0) and bottom (h1).
// Negative numbers remove them.
struct resizecase {
    int w0, w1, h0, h1;
};

class SeldResize : public testing::TestWithParam<resizecase> {};

TEST_P(SeldResize, ShiftsFlagsAndRederives) {
    const resizecase rc = GetParam();
    std::mt19937 gen(3);
    seld d(5, 4);
    for (auto& f : d.pt) f = uint8_t(gen() % 3 == 0);
    d.checksel();

    const seld s(d, rc.w0, rc.w1, rc.h0, rc.h1, 1);
    ASSERT_EQ(s.wd, 5 + rc.w0 + rc.w1);
    ASSERT_EQ(s.ht, 4 + rc.h0 + rc.h1);
    for (int j = 0; j <= s.ht; ++j)
        for (int i = 0; i <= s.wd; ++i) {
            // A new point (i, j) comes from the old point (i - w0, j - h0). With w0 = 1 the new
            // column 0 maps to -1, outside the old mesh, and must be unselected; with w0 = -1 it
            // maps to the old column 1.
            const int di = i - rc.w0, dj = j - rc.h0;
            // The upper bounds are inclusive because points run to wd and ht, one further than
            // cells.
            const bool inside = di >= 0 && di <= d.wd && dj >= 0 && dj <= d.ht;
            const uint8_t want = inside ? d.pt[size_t(d.ptidx(di, dj))] : 0;
            EXPECT_EQ(s.pt[size_t(s.ptidx(i, j))], want) << i << "," << j;
        }
    expectmatches(s, reference(s.wd, s.ht, s.pt));

    // Without ch only the flags are set.
    const seld raw(d, rc.w0, rc.w1, rc.h0, rc.h1, 0);
    EXPECT_EQ(raw.pt, s.pt);
    EXPECT_EQ(raw.ptsm, 0);
    for (uint8_t v : raw.rd) EXPECT_EQ(v, 0);
}

// The cases add or drop a column at the left, mix growth with shrinking, and widen all four sides.
// From 5 x 4, the fourth case gives 5 - 2 + 1 = 4 columns and 4 - 1 + 2 = 5 rows.
INSTANTIATE_TEST_SUITE_P(Margins, SeldResize,
                         testing::Values(resizecase{1, 0, 0, 0}, resizecase{-1, 0, 0, 0},
                                         resizecase{0, 2, 1, -1}, resizecase{-2, 1, -1, 2},
                                         resizecase{3, 3, 3, 3}));

TEST(SeldResizeColumn, AddedLeftColumnIsUnselected) {
    const seld d = select(2, 2, {{0, 0}, {0, 1}, {2, 2}});
    // The kept points move one column to the right: (2,2) becomes (3,2), and the column range goes
    // from 0..2 to 1..3 with the count unchanged.
    const seld s(d, 1, 0, 0, 0, 1);
    EXPECT_EQ(s.wd, 3);
    for (int j = 0; j <= 2; ++j) EXPECT_EQ(s.pt[size_t(s.ptidx(0, j))], 0);
    EXPECT_EQ(s.pt[size_t(s.ptidx(1, 0))], 1);
    EXPECT_EQ(s.pt[size_t(s.ptidx(1, 1))], 1);
    EXPECT_EQ(s.pt[size_t(s.ptidx(3, 2))], 1);
    EXPECT_EQ(s.ptsm, 3);
    EXPECT_EQ(s.pti0, 1);
    EXPECT_EQ(s.pti1, 3);
}

// ---- boxes ----

// A 2 x 1 mesh with irregular points.
mshbs boxmesh() {
    mshbs ms(2, 1, 3);
    // Points in row order, three to a row: point (1,0) is at (10, -2) and point (0,1) at (-3, 8).
    ms.mps = {{0, 0}, {10, -2}, {21, 1}, {-3, 8}, {12, 9}, {20, 12}};
    return ms;
}

TEST(SeldBox, SelectedAndRingBoxes) {
    const mshbs ms = boxmesh();
    seld s = select(2, 1, {{1, 0}, {0, 1}});
    s.selaveragebox(ms);
    // Entry 2 is the smallest corner and entry 3 the largest, entry 0 the centre and entry 1 the
    // size. From x = -3 to 10 the centre is 3.5 and the size 13; from y = -2 to 8 they are 3 and
    // 10.
    EXPECT_EQ(s.savgbox[2], (posflt{-3, -2}));
    EXPECT_EQ(s.savgbox[3], (posflt{10, 8}));
    EXPECT_EQ(s.savgbox[0], (posflt{3.5f, 3}));
    EXPECT_EQ(s.savgbox[1], (posflt{13, 10})); // full size, not half
    // Every point of this small mesh is in the ring.
    EXPECT_EQ(s.tavgbox[2], (posflt{-3, -2}));
    EXPECT_EQ(s.tavgbox[3], (posflt{21, 12}));
    EXPECT_EQ(s.tavgbox[1], (posflt{24, 14}));

    // The second argument picks the set of points: 0 the selected ones, 1 those of the ring.
    s.xselaveragebox(ms, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.xavgbox[k], s.savgbox[k]);
    s.xselaveragebox(ms, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.xavgbox[k], s.tavgbox[k]);
}

TEST(SeldBox, EmptySetKeepsCorners) {
    const mshbs ms = boxmesh();
    seld s = select(2, 1, {{2, 1}});
    s.selaveragebox(ms);
    s.xselaveragebox(ms, 0);
    EXPECT_EQ(s.savgbox[2], (posflt{20, 12}));
    // A single point gives a box of size 0, which differs from the -100000 that marks an empty
    // set.
    EXPECT_EQ(s.savgbox[1], (posflt{0, 0}));
    EXPECT_EQ(s.tavgbox[2], (posflt{-3, -2})); // ring: all points but (0,0)
    EXPECT_EQ(s.tavgbox[3], (posflt{21, 12}));
    const posflt before[3][2] = {
        {s.savgbox[2], s.savgbox[3]}, {s.tavgbox[2], s.tavgbox[3]}, {s.xavgbox[2], s.xavgbox[3]}};

    std::fill(s.pt.begin(), s.pt.end(), uint8_t(0));
    s.checksel();
    s.selaveragebox(ms);
    // The set is switched from 0 to 1 on purpose: with an empty ring the corners from the earlier
    // call must stay, even though that call measured the other set.
    s.xselaveragebox(ms, 1);
    const posflt none{-100000, -100000};
    const posflt* boxes[3] = {s.savgbox, s.tavgbox, s.xavgbox};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(boxes[k][0], none);
        EXPECT_EQ(boxes[k][1], none);
        EXPECT_EQ(boxes[k][2], before[k][0]);
        EXPECT_EQ(boxes[k][3], before[k][1]);
    }
}

// ---- fit of the selected points ----

void expectnear(const mtrxdt& a, const mtrxdt& b, float tol) {
    // org, vx and vy are compared with an absolute tolerance. For det it grows with the expected
    // value once that exceeds 1: with tol = 1e-4 and det = 400, a difference of 0.04 is accepted.
    EXPECT_NEAR(a.org.x, b.org.x, tol);
    EXPECT_NEAR(a.org.y, b.org.y, tol);
    EXPECT_NEAR(a.vx.x, b.vx.x, tol);
    EXPECT_NEAR(a.vx.y, b.vx.y, tol);
    EXPECT_NEAR(a.vy.x, b.vy.x, tol);
    EXPECT_NEAR(a.vy.y, b.vy.y, tol);
    EXPECT_NEAR(a.det, b.det, tol * std::max(1.0f, std::abs(b.det)));
}

TEST(SeldAverage, FullSelectionEqualsMeshFit) {
    mshbs ms(5, 4, 3);
    ms.mshini(100, 100);
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> jit(-2, 2);
    // The shifts take the points off a regular grid, so no affine map fits them exactly and the
    // two fits have to agree on how they spread the error.
    for (auto& p : ms.mps) p += posflt{jit(gen), jit(gen)};
    ms.average();

    seld s(ms);
    std::fill(s.pt.begin(), s.pt.end(), uint8_t(1));
    s.checksel();
    const mtrxdt r = s.selaverage(ms);
    EXPECT_EQ(r, s.savg[0]);
    expectnear(s.savg[0], ms.avg[0], 1e-4f);
    expectnear(s.savg[1], ms.avg[1], 1e-5f);
}

// Points that are an exact affine image of their grid indices give that map back from any
// selection whose indices are not collinear, and the inverse maps them to their indices.
TEST(SeldAverage, RecoversAffineGridFromAnySubset) {
    // The last value, det, is left at 0 and takes no part in the comparison; the expected
    // determinant is written out further down.
    const mtrxdt m{{12.5f, -3}, {7, 1.5f}, {-2, 9}, 0};
    mshbs ms(8, 6, 3);
    for (int j = 0; j <= 6; ++j)
        for (int i = 0; i <= 8; ++i) ms.pt(i, j) = m.multiply(float(i), float(j));
    std::mt19937 gen(5);
    seld s(ms);
    for (int rep = 0; rep < 50; ++rep) {
        for (auto& f : s.pt) f = uint8_t(gen() % 4 == 0);
        // These three indices are not collinear, so the random flags cannot produce a selection
        // without a unique fit.
        s.pt[size_t(s.ptidx(1, 1))] = s.pt[size_t(s.ptidx(2, 1))] = s.pt[size_t(s.ptidx(1, 3))] = 1;
        s.checksel();
        s.selaverage(ms);
        EXPECT_NEAR(s.savg[0].org.x, m.org.x, 1e-3f);
        EXPECT_NEAR(s.savg[0].org.y, m.org.y, 1e-3f);
        EXPECT_NEAR(s.savg[0].vx.x, m.vx.x, 1e-4f);
        EXPECT_NEAR(s.savg[0].vx.y, m.vx.y, 1e-4f);
        EXPECT_NEAR(s.savg[0].vy.x, m.vy.x, 1e-4f);
        EXPECT_NEAR(s.savg[0].vy.y, m.vy.y, 1e-4f);
        // vx.x * vy.y - vx.y * vy.x = 7 * 9 - 1.5 * (-2) = 66.
        EXPECT_NEAR(s.savg[0].det, 7 * 9 + 2 * 1.5f, 1e-2f);
        // Point (5,4) lies at (12.5 + 35 - 8, -3 + 7.5 + 36) = (39.5, 40.5) and must map back to
        // its indices. It need not be selected, so this also tests the inverse away from the
        // fitted points.
        const posflt back = s.savg[1].multiply(ms.pt(5, 4));
        EXPECT_NEAR(back.x, 5, 1e-3f);
        EXPECT_NEAR(back.y, 4, 1e-3f);
    }
}

struct degeneratecase {
    const char* what;
    Pts pts;
};

class SeldAverageDegenerate : public testing::TestWithParam<degeneratecase> {};

TEST_P(SeldAverageDegenerate, LeavesFitZero) {
    mshbs ms(6, 5, 3);
    ms.mshini(300, 300);
    seld s = select(6, 5, GetParam().pts);
    s.savg[0].org = {5, 5}; // stale values must not survive
    s.savg[1].det = 3;
    const mtrxdt r = s.selaverage(ms);
    EXPECT_EQ(r, mtrxdt{});
    EXPECT_EQ(s.savg[0], mtrxdt{});
    EXPECT_EQ(s.savg[1], mtrxdt{});
}

// In each case the selected indices are too few or lie on one line, so they do not determine an
// affine map. The sloping lines are there because a test for equal rows or columns alone would
// miss them.
INSTANTIATE_TEST_SUITE_P(
    Selections, SeldAverageDegenerate,
    testing::Values(degeneratecase{"none", {}}, degeneratecase{"one", {{2, 3}}},
                    degeneratecase{"two on a row", {{1, 2}, {4, 2}}},
                    degeneratecase{"whole column",
                                   {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}}},
                    degeneratecase{"diagonal", {{0, 0}, {1, 1}, {2, 2}, {5, 5}}},
                    degeneratecase{"slope 2", {{0, 1}, {1, 3}, {2, 5}}}),
    [](const testing::TestParamInfo<degeneratecase>& i) {
        // GoogleTest does not accept spaces in the names of parameterised tests, and the names
        // must also be unique.
        std::string n = i.param.what;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

// Selected points whose positions all lie on one line: det S = 0.
TEST(SeldAverage, CollinearPositionsLeaveFitZero) {
    mshbs ms(3, 3, 3);
    // The indices selected below are not collinear, but the positions all lie on y = 2x: one step
    // in i or in j moves a point by (1, 2). Both axes of the map are equal, its determinant is 0
    // and it has no inverse.
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 3; ++i) ms.pt(i, j) = {float(i + j), float(2 * (i + j))};
    seld s = select(3, 3, {{0, 0}, {1, 0}, {0, 1}, {2, 3}});
    EXPECT_EQ(s.selaverage(ms), mtrxdt{});
    EXPECT_EQ(s.savg[1], mtrxdt{});
}

// On the largest mesh a whole selected row is still recognised as collinear.
TEST(SeldAverage, LongRowOnLargestMesh) {
    mshbs ms(mshmax, mshmax, 3);
    ms.mshini(4000, 4000);
    seld s(ms);
    // A row together with the diagonal is not collinear, so a fit must come out; this shows that
    // large sums alone do not cause a zero result. The fixed indices need mshmax to be at least
    // 160.
    for (int i = 0; i <= mshmax; ++i) s.pt[size_t(s.ptidx(i, 157))] = 1;
    for (int j = 0; j <= mshmax; ++j) s.pt[size_t(s.ptidx(j, j))] = 1;
    s.checksel();
    EXPECT_NE(s.selaverage(ms), mtrxdt{});
    std::fill(s.pt.begin(), s.pt.end(), uint8_t(0));
    // 81 points on a sloping line from (0,160) to (160,80). The sums grow large here, yet the
    // determinant of the indices still has to be recognised as zero.
    for (int k = 0; k <= 80; ++k) s.pt[size_t(s.ptidx(2 * k, 160 - k))] = 1;
    s.checksel();
    EXPECT_EQ(s.selaverage(ms), mtrxdt{});
}

// ---- colour statistics ----

TEST(SeldColour, MeansAndVariancesOfSelectedCells) {
    const mshbs ms(2, 2, 1);
    mshch mch(ms);
    // Fills triangle t with the sums of the given pixels (each pixel weighs 1).
    auto fill = [&](int t, const std::vector<hsvclr>& src, const std::vector<hsvclr>& res) {
        mshcel& c = mch.mshset[size_t(t)];
        c.sum0 = c.sq0 = c.sum1 = c.sq1 = hsvclr{};
        for (hsvclr p : src) {
            // p is a copy, so the weight can be set without changing the caller's list. With
            // weight 1 per pixel, the w of a sum is the number of pixels in it.
            p.w = 1;
            c.sum0 += p;
            c.sq0 += p.square();
        }
        for (hsvclr p : res) {
            p.w = 1;
            c.sum1 += p;
            c.sq1 += p.square();
        }
    };
    // Cell (0,0) gets three source pixels and three results; the other cells get values that
    // must be left out.
    fill(triidx(2, 0, 0, 0), {{0.1f, 0, 10, 0}, {0.3f, -0.2f, 20, 0}},
         {{1, 1, 1, 0}, {3, 1, 2, 0}});
    fill(triidx(2, 0, 0, 1), {{0.2f, 0.2f, 60, 0}}, {{5, 1, 6, 0}});
    for (int t = 2; t < 8; ++t) fill(t, {{9, 9, 99, 0}}, {{9, 9, 99, 0}});

    // The first four points complete cell (0,0). Adding (2,2) gives cell (1,1) two selected
    // corners, so partly selected cells are present and must not contribute their values of 9 and
    // 99.
    seld s = select(2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}});
    ASSERT_EQ(s.sqsm, 1);
    s.selclrmax(mch);
    EXPECT_EQ(s.clrnum, 3);
    const hsvclr* a = s.sclravg;
    EXPECT_NEAR(a[0].rc, 0.2f, 1e-6f);
    EXPECT_NEAR(a[0].gb, 0, 1e-6f);
    EXPECT_NEAR(a[0].v, 30, 1e-4f);
    EXPECT_NEAR(a[0].w, 1, 1e-6f);
    EXPECT_NEAR(a[1].rc, (0.01f + 0.09f + 0.04f) / 3 - 0.04f, 1e-6f);
    EXPECT_NEAR(a[1].gb, (0.04f + 0.04f) / 3, 1e-6f);
    // Variance is the mean of the squares less the square of the mean: 4100 / 3 - 30 * 30, about
    // 466.7. The weights give 1 - 1 = 0 in the same way.
    EXPECT_NEAR(a[1].v, (100 + 400 + 3600) / 3.0f - 900, 1e-3f);
    EXPECT_NEAR(a[1].w, 0, 1e-6f);
    // Entries 2 and 3 are the mean and variance of the results, as 0 and 1 are for the source. The
    // values 1, 3 and 5 have the mean 3 and the variance 35 / 3 - 9, about 2.67.
    EXPECT_NEAR(a[2].rc, 3, 1e-5f);
    EXPECT_NEAR(a[2].gb, 1, 1e-5f);
    EXPECT_NEAR(a[2].v, 3, 1e-5f);
    EXPECT_NEAR(a[3].rc, (1 + 9 + 25) / 3.0f - 9, 1e-5f);
    EXPECT_NEAR(a[3].gb, 0, 1e-5f);
    EXPECT_NEAR(a[3].v, (1 + 4 + 36) / 3.0f - 9, 1e-5f);

    // Two selected cells add up; dropping the selection clears the statistics again.
    s = select(2, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}});
    s.selclrmax(mch);
    // Three pixels from cell (0,0) and one from each triangle of cell (1,0). The mean is taken
    // over pixels and not over cells: 288 / 5 = 57.6.
    EXPECT_EQ(s.clrnum, 5);
    EXPECT_NEAR(s.sclravg[0].v, (10 + 20 + 60 + 99 + 99) / 5.0f, 1e-3f);

    std::fill(s.pt.begin(), s.pt.end(), uint8_t(0));
    // Triangle 0 is fully selected here, yet its pixels do not count, because the statistics go by
    // full cells.
    s.pt[0] = s.pt[1] = s.pt[3] = 1; // three corners of cell (0,0): no full cell
    s.checksel();
    s.selclrmax(mch);
    EXPECT_EQ(s.clrnum, 0);
    for (const hsvclr& c : s.sclravg) EXPECT_EQ(c, hsvclr{});
}

} // namespace
} // namespace morvane
