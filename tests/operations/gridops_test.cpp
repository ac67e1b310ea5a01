// Grid-structure operations: dimension rules and refusals, the point, flag, mask and colour
// plane rules of each variant, and the commit over a slot table (equal dimensions everywhere,
// preview and commit in agreement, the destination taking the preview's mask).
#include "operations/gridops.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace morvane;

namespace {

// Plane value that names its own plane and entry, so a moved value tells where it came from.
float tag(int k, int32_t p, int32_t q) {
    // The largest value used stays below 2^23, where a float still holds halves: tag(8, 39, 39) is
    // 8039039. Averages of two neighbouring tags are therefore exact and can be compared with
    // EXPECT_EQ. Entries stay distinct as long as p is below 1000.
    return float(k * 1000000 + q * 1000 + p);
}

// A document of type t (0 source, 1 destination) with a w x h mesh over a 640 x 480 picture,
// built by the start-up constructor. Its planes hold tag values, a destination's mask holds
// (2 * column + 1, 2 * row + 2) per point, so every entry is distinct by position.
std::shared_ptr<dtm> meshdoc(int32_t w, int32_t h, uint8_t t) {
    auto d = std::make_shared<dtm>(std::make_shared<imgd>(640, 480, QColor(10, 20, 30)), w, h, t);
    mshbs& m = d->msh->msh;
    // A plane has two columns and two rows per cell, one entry for each cell corner. Cell i owns
    // plane columns 2i and 2i + 1 and cell row j owns plane rows 2j and 2j + 1, which is the
    // arithmetic behind the plane checks below.
    for (int k = 0; k < 9; ++k)
        for (int32_t q = 0; q < 2 * h; ++q)
            for (int32_t p = 0; p < 2 * w; ++p) m.plane(k, p, q) = tag(k, p, q);
    // Mask entries belong to points, so the loops include the last column and row. The values fit
    // in a byte up to column 127 and row 126; on wider meshes they wrap and repeat, so tests that
    // compare mask values by position use small grids.
    if (t == 1)
        for (int32_t j = 0; j <= h; ++j)
            for (int32_t i = 0; i <= w; ++i)
                m.msk[size_t(m.ptidx(i, j))] = {uint8_t(2 * i + 1), uint8_t(2 * j + 2)};
    return d;
}

// Adds to the flags already set instead of replacing them, so calls can be stacked. The flags are
// written straight into pt, which is why checksel has to follow: it brings the counts that the
// tests and the operations read back in step.
void selectpoints(seld& s, std::initializer_list<posint> pts) {
    for (posint p : pts) s.pt[size_t(s.ptidx(p.x, p.y))] = 1;
    s.checksel();
}

// Insert works from whole cells, which means that all four corner points must be flagged. Cell (5,
// 3) flags points (5, 3), (6, 3), (5, 4) and (6, 4).
void selectcell(seld& s, int32_t i, int32_t j) {
    selectpoints(s, {{i, j}, {i + 1, j}, {i, j + 1}, {i + 1, j + 1}});
}

// Flags ht + 1 points, from the first point row to the last. Delete looks for such complete lines.
void selectcolumn(seld& s, int32_t i) {
    for (int32_t j = 0; j <= s.ht; ++j) s.pt[size_t(s.ptidx(i, j))] = 1;
    s.checksel();
}

void selectrow(seld& s, int32_t j) {
    for (int32_t i = 0; i <= s.wd; ++i) s.pt[size_t(s.ptidx(i, j))] = 1;
    s.checksel();
}

// The meaning of the values depends on the variant. Add-Del reads p0 and p1 as width changes and
// p2 and p3 as height changes; Insert reads p0 as lines and p1 as columns per marked cell row or
// column. For Jam and Plow, vclck is the direction: 0 left, 1 right, 2 up, 3 down. For Delete, 0
// is lines, 1 columns, 2 both, and 3 does nothing.
opparams params(int32_t vclck, float p0 = 0, float p1 = 0, float p2 = 0, float p3 = 0) {
    opparams prm;
    prm.p[0] = p0;
    prm.p[1] = p1;
    prm.p[2] = p2;
    prm.p[3] = p3;
    prm.vclck = vclck;
    return prm;
}

// Preview of d under its own selection, with d's own mask (d is the destination).
struct preview {
    mshbs msh;
    seld sel;
};
preview previewof(gridvariant v, const dtm& d, const opparams& prm) {
    preview r;
    // The mask is passed separately from the document because a displayed source is previewed with
    // the destination's mask. This helper takes it from d itself, so d has to be of type 1;
    // meshdoc fills no mask for a source.
    transfmsheachmk(v, r.msh, r.sel, d, d.msh->msh.msk.data(), d.msh->sel, prm);
    return r;
}

// Commit of d alone under its own selection.
preview commitof(gridvariant v, const dtm& d, const opparams& prm) {
    preview r;
    // The commit's output starts as a type 0 copy of the document's mesh, whereas the preview's
    // output starts empty. Type 0 carries no mask, so a result from this helper can be checked for
    // points, flags and planes but not for mask values.
    r.msh = mshbs(d.msh->msh, 0);
    transfmsheachcl(v, r.msh, r.sel, d, d.msh->sel, prm);
    return r;
}

posbyt maskat(const mshbs& m, int32_t i, int32_t j) {
    return m.msk[size_t(m.ptidx(i, j))];
}
uint8_t flagat(const seld& s, int32_t i, int32_t j) {
    return s.pt[size_t(s.ptidx(i, j))];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// New dimensions and refusals per axis

struct dimcase {
    // Becomes part of the generated test name, so it must be unique in the table and contain only
    // characters that googletest accepts in names.
    const char* name;
    gridvariant v;
    int32_t w, h;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*select)(seld&);
    opparams prm;
    // Expected width and height. On a refused axis this is the old size, while the other axis may
    // still change.
    int32_t ew, eh;
};

// Sizes follow from counting marked lines once. In InsertPerMarkedLine, cells (5, 3), (9, 3) and
// (9, 10) mark columns 5 and 9 and rows 3 and 10, so three columns and two lines per mark give 20
// + 2 * 3 = 26 by 20 + 2 * 2 = 24. In DeleteBothOneAxisRefused, 7 - 2 = 5 rows is too few, so the
// height stays 7 although the width still drops to 9.
class GridDimensions : public testing::TestWithParam<dimcase> {};

TEST_P(GridDimensions, PreviewAndCommitAgree) {
    const dimcase& c = GetParam();
    auto d = meshdoc(c.w, c.h, 1);
    c.select(d->msh->sel);
    const preview pv = previewof(c.v, *d, c.prm);
    const preview cm = commitof(c.v, *d, c.prm);
    for (const preview* r : {&pv, &cm}) {
        EXPECT_EQ(r->msh.wd, c.ew);
        EXPECT_EQ(r->msh.ht, c.eh);
        // A mesh of ew cells has ew + 1 points per row, and the selection needs one flag for each
        // point. A 22 x 20 result has 23 * 21 = 483 of both.
        EXPECT_EQ(r->msh.mps.size(), size_t(c.ew + 1) * size_t(c.eh + 1));
        EXPECT_EQ(r->sel.wd, c.ew);
        EXPECT_EQ(r->sel.ht, c.eh);
        EXPECT_EQ(r->sel.pt.size(), r->msh.mps.size());
    }
    // The two paths fill different halves of the data: the preview is a type 3 mesh with a mask
    // and no planes, the commit has planes and no mask. Both must still agree on the dimensions.
    EXPECT_EQ(pv.msh.type, 3);
    EXPECT_EQ(pv.msh.msk.size(), pv.msh.mps.size());
    EXPECT_FALSE(pv.msh.hasplanes());
    EXPECT_EQ(cm.msh.type, 0);
    EXPECT_FALSE(cm.msh.hasmask());
    // Two columns and two rows per cell make 4 * ew * eh entries, 1760 for a 22 x 20 result.
    for (const auto& pl : cm.msh.clr) EXPECT_EQ(pl.size(), 4 * size_t(c.ew) * size_t(c.eh));
}

// Each axis must end up between 6 and 160 cells or it keeps its size. The Add-Del cases sit on
// both edges: 20 + 100 + 40 = 160 is accepted and 161 refused, 20 - 7 - 7 = 6 is accepted and 20 -
// 8 - 7 = 5 refused. Fractions are cut towards zero before adding: 1.9 and -0.9 count as 1 and 0,
// giving width 21, and -1.5 counts as -1, giving height 19.
const dimcase dimcases[] = {
    {"AddDelDefaults", gridvariant::adddel, 20, 20, [](seld&) {}, params(0, 1, 1, 0, 0), 22, 20},
    {"AddDelLeftMinus20", gridvariant::adddel, 20, 20, [](seld&) {}, params(0, -20), 20, 20},
    {"AddDelNothingLeftOfRight", gridvariant::adddel, 20, 20, [](seld&) {}, params(0, -20, 20), 20,
     20},
    {"AddDelNothingRightOfLeft", gridvariant::adddel, 20, 20, [](seld&) {}, params(0, 20, -20), 20,
     20},
    {"AddDel161ColumnsHeightStillChanges", gridvariant::adddel, 20, 20, [](seld&) {},
     params(0, 100, 41, 2, 0), 20, 22},
    {"AddDelExactly160", gridvariant::adddel, 20, 20, [](seld&) {}, params(0, 100, 40), 160, 20},
    {"AddDelBelowMinimum", gridvariant::adddel, 20, 20, [](seld&) {}, params(0, -8, -7), 20, 20},
    {"AddDelDownToMinimum", gridvariant::adddel, 20, 20, [](seld&) {}, params(0, -7, -7), 6, 20},
    {"AddDelRowsOnly", gridvariant::adddel, 20, 20, [](seld&) {}, params(0, 0, 0, -3, 5), 20, 22},
    {"AddDelFractionsTruncate", gridvariant::adddel, 20, 20, [](seld&) {},
     params(0, 1.9f, -0.9f, -1.5f, 0), 21, 19},
    {"InsertOneLine", gridvariant::insert, 20, 20, [](seld& s) { selectcell(s, 5, 3); },
     params(0, 1, 0), 20, 21},
    {"InsertPerMarkedLine", gridvariant::insert, 20, 20,
     [](seld& s) { selectcell(s, 5, 3), selectcell(s, 9, 3), selectcell(s, 9, 10); },
     params(0, 2, 3), 26, 24},
    {"InsertNegativeLinesRefused", gridvariant::insert, 20, 20,
     [](seld& s) { selectcell(s, 5, 3); }, params(0, -1, 2), 22, 20},
    {"InsertNegativeColumnsRefused", gridvariant::insert, 20, 20,
     [](seld& s) { selectcell(s, 5, 3); }, params(0, 1, -1), 20, 21},
    {"InsertBeyondMaximumRefused", gridvariant::insert, 150, 20,
     [](seld& s) { selectcell(s, 5, 3), selectcell(s, 8, 3); }, params(0, 1, 6), 150, 21},
    {"InsertWithoutSquare", gridvariant::insert, 20, 20,
     [](seld& s) {
         // Two opposite corners of cell (3, 3) do not make a full square, so no cell is marked and
         // both insert counts go unused.
         selectpoints(s, {{3, 3}, {4, 4}});
     },
     params(0, 2, 2), 20, 20},
    {"DeleteColumnsBelowMinimumRefused", gridvariant::del, 7, 7,
     [](seld& s) { selectcolumn(s, 2), selectcolumn(s, 5); }, params(1), 7, 7},
    {"DeleteColumnsDownToMinimum", gridvariant::del, 8, 8,
     [](seld& s) { selectcolumn(s, 2), selectcolumn(s, 5); }, params(1), 6, 8},
    {"DeleteLineIgnoresColumns", gridvariant::del, 10, 10,
     [](seld& s) { selectcolumn(s, 2), selectrow(s, 4); }, params(0), 10, 9},
    {"DeleteColumnIgnoresLines", gridvariant::del, 10, 10,
     [](seld& s) { selectcolumn(s, 2), selectrow(s, 4), selectrow(s, 0); }, params(1), 9, 10},
    {"DeleteBoth", gridvariant::del, 10, 10,
     [](seld& s) { selectcolumn(s, 2), selectrow(s, 4), selectrow(s, 10); }, params(2), 9, 8},
    {"DeleteBothOneAxisRefused", gridvariant::del, 10, 7,
     [](seld& s) { selectcolumn(s, 2), selectrow(s, 4), selectrow(s, 5); }, params(2), 9, 7},
    {"DeleteDisabledBox", gridvariant::del, 10, 10, [](seld& s) { selectcolumn(s, 2); }, params(3),
     10, 10},
    {"JamKeepsDimensions", gridvariant::jam, 12, 9, [](seld& s) { selectcolumn(s, 4); }, params(1),
     12, 9},
    {"PlowKeepsDimensions", gridvariant::plow, 12, 9,
     [](seld& s) {
         selectpoints(s, {{4, 4}});
     },
     params(2), 12, 9},
};

// Without this generator the cases would be reported by index; with it a failure shows the name
// from the table.
INSTANTIATE_TEST_SUITE_P(Cases, GridDimensions, testing::ValuesIn(dimcases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Add-Del Mesh

TEST(GridAddDel, DefaultsAddOuterColumnsOneStepOutside) {
    auto d = meshdoc(20, 20, 1);
    const mshbs& m = d->msh->msh;
    // Two of the flagged points lie on the outer columns, so the flag checks would notice if a new
    // column copied its neighbour's flag.
    selectpoints(d->msh->sel, {{0, 0}, {20, 5}, {7, 7}});
    const posflt vx = m.avg[0].vx;
    const preview pv = previewof(gridvariant::adddel, *d, params(0, 1, 1, 0, 0));
    const preview cm = commitof(gridvariant::adddel, *d, params(0, 1, 1, 0, 0));
    // The loops below index column 22 directly, so a wrong width has to stop the test here instead
    // of reading outside the arrays.
    ASSERT_EQ(pv.msh.wd, 22);
    ASSERT_EQ(cm.msh.wd, 22);
    for (int32_t j = 0; j <= 20; ++j) {
        // The new outer point is placed per row, relative to that row's own edge point, at the
        // distance avg[0].vx.
        const posflt l = m.pt(0, j) - vx, r = m.pt(20, j) + vx;
        for (const preview* x : {&pv, &cm}) {
            EXPECT_EQ(x->msh.pt(0, j), l);
            EXPECT_EQ(x->msh.pt(22, j), r);
            EXPECT_EQ(flagat(x->sel, 0, j), 0);
            EXPECT_EQ(flagat(x->sel, 22, j), 0);
            for (int32_t i = 0; i <= 20; ++i) {
                EXPECT_EQ(x->msh.pt(i + 1, j), m.pt(i, j));
                EXPECT_EQ(flagat(x->sel, i + 1, j), flagat(d->msh->sel, i, j));
            }
        }
        // Points created outside the old grid get an empty mask, while old points carry theirs
        // along: new column 5 is old column 4.
        EXPECT_EQ(maskat(pv.msh, 0, j), (posbyt{0, 0}));
        EXPECT_EQ(maskat(pv.msh, 22, j), (posbyt{0, 0}));
        EXPECT_EQ(maskat(pv.msh, 5, j), maskat(m, 4, j));
    }
    // The three flagged points survive the shift and the added columns contribute none.
    EXPECT_EQ(cm.sel.ptsm, 3);
    // The new cells are colour-neutral; the others keep their values, shifted by one cell.
    for (int k = 0; k < 9; ++k)
        for (int32_t q = 0; q < 40; ++q) {
            // The 22 cells give 44 plane columns. Columns 0 and 1 belong to the new left cell, 42
            // and 43 to the new right cell, and the 40 old ones sit in 2 to 41.
            for (int32_t p : {0, 1, 42, 43}) EXPECT_EQ(cm.msh.plane(k, p, q), mshbs::neutral[k]);
            for (int32_t p = 0; p < 40; ++p) EXPECT_EQ(cm.msh.plane(k, p + 2, q), tag(k, p, q));
        }
    EXPECT_EQ(cm.msh.name, m.name);
    EXPECT_EQ(cm.msh.comm, m.comm);
    EXPECT_EQ(pv.msh.comm, m.comm);
}

TEST(GridAddDel, AddingThenRemovingGivesTheMeshBack) {
    auto d = meshdoc(12, 9, 0);
    selectpoints(d->msh->sel, {{3, 3}, {12, 9}});
    // Width grows by 2 + 1 to 15 and height by 3 to 12. The amounts differ per side, so a mix-up
    // of sides would not cancel out on the way back.
    const preview grown = commitof(gridvariant::adddel, *d, params(0, 2, 1, 3, 0));
    ASSERT_EQ(grown.msh.wd, 15);
    ASSERT_EQ(grown.msh.ht, 12);
    auto e = std::make_shared<dtm>();
    e->type = 0;
    // The grown mesh is wrapped in a bundle of its own, and the grown flags are put in afterwards,
    // because the second commit reads both from the document it is given.
    e->msh = std::make_shared<mshp>(grown.msh);
    e->msh->sel = grown.sel;
    const preview back = commitof(gridvariant::adddel, *e, params(0, -2, -1, -3, 0));
    // Exact equality is right here: growing and trimming only move old points and colours about
    // and do no arithmetic on them.
    EXPECT_EQ(back.msh.mps, d->msh->msh.mps);
    EXPECT_EQ(back.sel.pt, d->msh->sel.pt);
    EXPECT_EQ(back.msh.clr, d->msh->msh.clr);
}

// ---------------------------------------------------------------------------------------------
// Insert Mesh

TEST(GridInsert, OneLineHalfwayWithAveragedCorners) {
    auto d = meshdoc(20, 20, 1);
    const mshbs& m = d->msh->msh;
    selectcell(d->msh->sel, 5, 3);
    const preview pv = previewof(gridvariant::insert, *d, params(0, 1, 0));
    const preview cm = commitof(gridvariant::insert, *d, params(0, 1, 0));
    ASSERT_EQ(cm.msh.ht, 21);
    for (const preview* x : {&pv, &cm})
        for (int32_t i = 0; i <= 20; ++i) {
            for (int32_t j = 0; j <= 3; ++j) EXPECT_EQ(x->msh.pt(i, j), m.pt(i, j));
            // Halfway is computed per column from that column's own two points, in the same form
            // of expression, because the comparison that follows is exact.
            const posflt mid = m.pt(i, 3) + (m.pt(i, 4) - m.pt(i, 3)) / 2.0f;
            EXPECT_EQ(x->msh.pt(i, 4), mid);
            // Everything from the lower edge of the split cell row moves down by one, so old row 4
            // becomes row 5.
            for (int32_t j = 4; j <= 20; ++j) EXPECT_EQ(x->msh.pt(i, j + 1), m.pt(i, j));
            // The new row takes the flags of the row above.
            EXPECT_EQ(flagat(x->sel, i, 4), i == 5 || i == 6 ? 1 : 0);
            EXPECT_EQ(flagat(x->sel, i, 5), i == 5 || i == 6 ? 1 : 0);
        }
    for (int32_t i = 0; i <= 20; ++i) {
        EXPECT_EQ(maskat(pv.msh, i, 3), maskat(m, i, 3));
        const uint8_t y = maskat(m, i, 3).y;
        // The split cell row keeps its own pair and the new row repeats the second value. At
        // column 0 the old entry is {1, 8}, so the new row gets {8, 8}.
        EXPECT_EQ(maskat(pv.msh, i, 4), (posbyt{y, y}));
        EXPECT_EQ(maskat(pv.msh, i, 5), maskat(m, i, 4));
    }
    for (int k = 0; k < 9; ++k)
        for (int32_t p = 0; p < 40; ++p) {
            // Old cell row 3 owns plane rows 6 and 7 and is split into cell rows 3 and 4, which
            // own rows 6 to 9. With k = 0 and p = 0, the values 6000 and 7000 become 6000, 6500,
            // 6500, 7000: the outer ones stay and both sides of the new line share the average.
            const float a = tag(k, p, 6), b = tag(k, p, 7);
            EXPECT_EQ(cm.msh.plane(k, p, 6), a);
            EXPECT_FLOAT_EQ(cm.msh.plane(k, p, 7), (a + b) / 2);
            EXPECT_FLOAT_EQ(cm.msh.plane(k, p, 8), (a + b) / 2);
            EXPECT_EQ(cm.msh.plane(k, p, 9), b);
            EXPECT_EQ(cm.msh.plane(k, p, 5), tag(k, p, 5));
            // One inserted cell row means two plane rows, so old row 8 is found at row 10.
            EXPECT_EQ(cm.msh.plane(k, p, 10), tag(k, p, 8));
        }
}

TEST(GridInsert, ColumnsSplitEvenlyWithFlagsAndMask) {
    auto d = meshdoc(10, 8, 1);
    const mshbs& m = d->msh->msh;
    selectcell(d->msh->sel, 4, 2);
    const preview pv = previewof(gridvariant::insert, *d, params(1, 0, 2));
    const preview cm = commitof(gridvariant::insert, *d, params(1, 0, 2));
    ASSERT_EQ(pv.msh.wd, 12);
    for (int32_t j = 0; j <= 8; ++j) {
        // Two new columns divide the cell into three equal parts.
        const posflt step = (m.pt(5, j) - m.pt(4, j)) / 3.0f;
        EXPECT_EQ(pv.msh.pt(5, j), m.pt(4, j) + step);
        // The step is added twice instead of being multiplied by two, since the float results are
        // compared exactly and the order of the additions can change the last bit.
        EXPECT_EQ(pv.msh.pt(6, j), m.pt(4, j) + step + step);
        EXPECT_EQ(pv.msh.pt(7, j), m.pt(5, j));
        EXPECT_EQ(cm.msh.pt(6, j), pv.msh.pt(6, j));
        // The first new cell keeps the split cell's flags, the others its lower-right flag.
        const posbyt c = maskat(m, 4, j);
        EXPECT_EQ(maskat(pv.msh, 4, j), c);
        EXPECT_EQ(maskat(pv.msh, 5, j), (posbyt{c.y, c.y}));
        EXPECT_EQ(maskat(pv.msh, 6, j), (posbyt{c.y, c.y}));
        EXPECT_EQ(maskat(pv.msh, 7, j), maskat(m, 5, j));
        // The selected cell flags rows 2 and 3 of columns 4 and 5. The inserted columns 5 and 6
        // repeat the flags of column 4, so they are set in these same two rows.
        const uint8_t f = j == 2 || j == 3;
        EXPECT_EQ(flagat(pv.sel, 5, j), f);
        EXPECT_EQ(flagat(pv.sel, 6, j), f);
    }
    for (int32_t q = 0; q < 16; ++q) {
        // Thirds are not exact at this magnitude: around 2000000 a float advances in steps of
        // 0.125, so the wanted values are compared with a tolerance. The six entries cover three
        // cells, and neighbouring cells share the value at their common edge.
        const float a = tag(2, 8, q), b = tag(2, 9, q), s = (b - a) / 3;
        const float want[6] = {a, a + s, a + s, a + 2 * s, a + 2 * s, b};
        for (int t = 0; t < 6; ++t) EXPECT_FLOAT_EQ(cm.msh.plane(2, 8 + t, q), want[t]);
        // Old cell 5 started at plane column 10 and moves by two cells, or four plane columns.
        EXPECT_EQ(cm.msh.plane(2, 14, q), tag(2, 10, q));
    }
}

// Inserting lines into a cell row and deleting them again restores points, flags, mask and
// planes exactly: the split pairs merge back to their outer values.
TEST(GridInsert, DeletingTheInsertedLinesGivesTheMeshBack) {
    auto d = meshdoc(9, 7, 1);
    selectcell(d->msh->sel, 2, 4);
    const preview pv = previewof(gridvariant::insert, *d, params(0, 2, 0));
    preview cm = commitof(gridvariant::insert, *d, params(0, 2, 0));
    ASSERT_EQ(cm.msh.ht, 9);
    auto e = std::make_shared<dtm>();
    e->type = 1;
    cm.msh.type = 1;
    // A commit result has no mask and a preview has no planes, so the inserted mesh is pieced
    // together from both before it serves as a destination.
    cm.msh.msk = pv.msh.msk;
    e->msh = std::make_shared<mshp>(cm.msh);
    // A new selection sized to the grown mesh. Two lines inserted into cell row 4 are point rows 5
    // and 6, and just these are marked for deletion.
    seld b(cm.msh);
    selectrow(b, 5);
    selectrow(b, 6);
    mshbs pm, km(e->msh->msh, 0);
    seld ps, ks;
    transfmsheachmk(gridvariant::del, pm, ps, *e, e->msh->msh.msk.data(), b, params(0));
    transfmsheachcl(gridvariant::del, km, ks, *e, b, params(0));
    ASSERT_EQ(km.ht, 7);
    EXPECT_EQ(km.mps, d->msh->msh.mps);
    EXPECT_EQ(km.clr, d->msh->msh.clr);
    EXPECT_EQ(pm.msk, d->msh->msh.msk);
    // With the inserted lines' own flags (copied from the line above) the flags come back too.
    e->msh->sel = cm.sel;
    mshbs fm(e->msh->msh, 0);
    seld fs;
    // The selection b decides which lines go, while the flags in the result are carried over from
    // the document's own selection. That is why the run is repeated after setting e->msh->sel.
    transfmsheachcl(gridvariant::del, fm, fs, *e, b, params(0));
    EXPECT_EQ(fs.pt, d->msh->sel.pt);
}

// ---------------------------------------------------------------------------------------------
// Delete Mesh

TEST(GridDelete, CellsBesideDeletedLinesMerge) {
    auto d = meshdoc(10, 8, 1);
    const mshbs& m = d->msh->msh;
    selectcolumn(d->msh->sel, 0);
    selectcolumn(d->msh->sel, 4);
    const preview pv = previewof(gridvariant::del, *d, params(1));
    const preview cm = commitof(gridvariant::del, *d, params(1));
    ASSERT_EQ(cm.msh.wd, 8);
    // Old point columns that survive once 0 and 4 are gone: 11 points minus 2 leave 9, which bound
    // 8 cells.
    const int32_t kept[9] = {1, 2, 3, 5, 6, 7, 8, 9, 10};
    for (int32_t j = 0; j <= 8; ++j)
        for (int32_t i = 0; i <= 8; ++i) {
            EXPECT_EQ(pv.msh.pt(i, j), m.pt(kept[i], j));
            EXPECT_EQ(cm.msh.pt(i, j), m.pt(kept[i], j));
            EXPECT_EQ(maskat(pv.msh, i, j), maskat(m, kept[i], j));
            // The flagged points were exactly those in the two deleted columns, so nothing stays
            // selected.
            EXPECT_EQ(flagat(cm.sel, i, j), 0);
        }
    // New cell 2 spans old points 3 and 5: near values of old cell 3, far values of old cell 4.
    // Old cell 0 went with the deleted first column.
    const int32_t src[16] = {2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // New plane columns 4 and 5 come from old columns 6 and 9; columns 7 and 8, which met at the
    // deleted line, are dropped.
    for (int32_t q = 0; q < 16; ++q)
        for (int32_t p = 0; p < 16; ++p) EXPECT_EQ(cm.msh.plane(7, p, q), tag(7, src[p], q));
}

// A border line has a cell row on one side only, so nothing can merge. The last cell row goes as a
// whole and the first 16 plane rows stay untouched.
TEST(GridDelete, LastRowRemovesItsCellRow) {
    auto d = meshdoc(8, 9, 0);
    selectrow(d->msh->sel, 9);
    const preview cm = commitof(gridvariant::del, *d, params(0));
    ASSERT_EQ(cm.msh.ht, 8);
    for (int32_t q = 0; q < 16; ++q)
        for (int32_t p = 0; p < 16; ++p) EXPECT_EQ(cm.msh.plane(0, p, q), tag(0, p, q));
    EXPECT_EQ(cm.msh.pt(3, 8), d->msh->msh.pt(3, 8));
}

// ---------------------------------------------------------------------------------------------
// Jam Grid

TEST(GridJam, RightWithOnlyTheWalksFirstPointChangesNothing) {
    auto d = meshdoc(10, 8, 1);
    // Jam puts its new point between a selected point and the one before it in the walk. Walking
    // right starts at column 0, which has nothing before it, so there is no cell to split.
    selectpoints(d->msh->sel, {{0, 3}});
    const preview pv = previewof(gridvariant::jam, *d, params(1));
    const preview cm = commitof(gridvariant::jam, *d, params(1));
    EXPECT_EQ(pv.msh.mps, d->msh->msh.mps);
    EXPECT_EQ(pv.msh.msk, d->msh->msh.msk);
    EXPECT_EQ(cm.msh.clr, d->msh->msh.clr);
    EXPECT_EQ(cm.sel.pt, d->msh->sel.pt);
}

TEST(GridJam, LeftSplitsRightOfTheSelectedPoint) {
    auto d = meshdoc(20, 20, 1);
    const mshbs& m = d->msh->msh;
    selectpoints(d->msh->sel, {{7, 5}});
    const preview pv = previewof(gridvariant::jam, *d, params(0));
    const preview cm = commitof(gridvariant::jam, *d, params(0));
    for (const preview* x : {&pv, &cm}) {
        // The walk to the left starts at column 20, so points 20 down to 8 are passed before the
        // split and stay put. The midpoint takes slot 7, old points 7 to 1 move one slot left, and
        // old point 0 falls off the end.
        for (int32_t i = 8; i <= 20; ++i) EXPECT_EQ(x->msh.pt(i, 5), m.pt(i, 5));
        EXPECT_EQ(x->msh.pt(7, 5), (m.pt(7, 5) + m.pt(8, 5)) / 2.0f);
        for (int32_t i = 0; i <= 6; ++i) EXPECT_EQ(x->msh.pt(i, 5), m.pt(i + 1, 5));
        // The new midpoint is selected along with the original point, now in slot 6, so one
        // selected point turns into two.
        EXPECT_EQ(flagat(x->sel, 7, 5), 1);
        EXPECT_EQ(flagat(x->sel, 6, 5), 1);
        EXPECT_EQ(x->sel.ptsm, 2);
        for (int32_t j : {4, 6})
            for (int32_t i = 0; i <= 20; ++i) EXPECT_EQ(x->msh.pt(i, j), m.pt(i, j));
    }
    // The split cell: the lower-index half takes x for both triangles, the other half y.
    const posbyt c = maskat(m, 7, 5);
    // Old entry {15, 12} at column 7 becomes {15, 15} in slot 6 and {12, 12} in slot 7.
    EXPECT_EQ(maskat(pv.msh, 6, 5), (posbyt{c.x, c.x}));
    EXPECT_EQ(maskat(pv.msh, 7, 5), (posbyt{c.y, c.y}));
    EXPECT_EQ(maskat(pv.msh, 8, 5), maskat(m, 8, 5));
    EXPECT_EQ(maskat(pv.msh, 0, 5), maskat(m, 1, 5));
    // Plane row 10 (upper corners of cell row 5) splits old cell 7 and drops old cell 0;
    // plane row 9 (lower corners of cell row 4) follows the same point row; row 11 does not.
    for (int32_t q : {9, 10}) {
        // For q = 9 the values are 4009014 and 4009015. Their average 4009014.5 is exact in a
        // float, which permits the exact comparison.
        const float a = tag(4, 14, q), b = tag(4, 15, q);
        EXPECT_EQ(cm.msh.plane(4, 12, q), a);
        EXPECT_EQ(cm.msh.plane(4, 13, q), (a + b) / 2);
        EXPECT_EQ(cm.msh.plane(4, 14, q), (a + b) / 2);
        EXPECT_EQ(cm.msh.plane(4, 15, q), b);
        EXPECT_EQ(cm.msh.plane(4, 0, q), tag(4, 2, q));
        // Cells to the right of the split lie before it in the walk, so their colours keep their
        // places.
        EXPECT_EQ(cm.msh.plane(4, 39, q), tag(4, 39, q));
    }
    // Row 11 holds the lower corners of cell row 5, which belong to point row 6, and that row has
    // no selected point.
    for (int32_t p = 0; p < 40; ++p) EXPECT_EQ(cm.msh.plane(4, p, 11), tag(4, p, 11));
}

TEST(GridJam, DownsideSplitMaskAndPlanes) {
    auto d = meshdoc(8, 10, 1);
    const mshbs& m = d->msh->msh;
    // Two adjacent selected points split two adjacent cells, so the second split happens after the
    // line has already shifted by one.
    selectpoints(d->msh->sel, {{3, 4}, {3, 5}});
    const preview pv = previewof(gridvariant::jam, *d, params(3));
    const preview cm = commitof(gridvariant::jam, *d, params(3));
    // Column 3, walking down: 0 1 2 3 m34 4 m45 5 6 7 8 (old 9 and 10 dropped).
    const posflt want[11] = {m.pt(3, 0),
                             m.pt(3, 1),
                             m.pt(3, 2),
                             m.pt(3, 3),
                             (m.pt(3, 3) + m.pt(3, 4)) / 2.0f,
                             m.pt(3, 4),
                             (m.pt(3, 4) + m.pt(3, 5)) / 2.0f,
                             m.pt(3, 5),
                             m.pt(3, 6),
                             m.pt(3, 7),
                             m.pt(3, 8)};
    for (int32_t j = 0; j <= 10; ++j) {
        EXPECT_EQ(pv.msh.pt(3, j), want[j]);
        EXPECT_EQ(cm.msh.pt(3, j), want[j]);
        // The walk stays within column 3, and the neighbouring column must not move.
        EXPECT_EQ(pv.msh.pt(2, j), m.pt(2, j));
    }
    const posbyt c3 = maskat(m, 3, 3), c4 = maskat(m, 3, 4);
    // Going down, the upper half of a split cell takes x and the lower half y. Old entries {7, 8}
    // and {7, 10} give {7, 7}, {8, 8}, {7, 7} and {10, 10} in rows 3 to 6.
    EXPECT_EQ(maskat(pv.msh, 3, 3), (posbyt{c3.x, c3.x}));
    EXPECT_EQ(maskat(pv.msh, 3, 4), (posbyt{c3.y, c3.y}));
    EXPECT_EQ(maskat(pv.msh, 3, 5), (posbyt{c4.x, c4.x}));
    EXPECT_EQ(maskat(pv.msh, 3, 6), (posbyt{c4.y, c4.y}));
    EXPECT_EQ(maskat(pv.msh, 3, 7), maskat(m, 3, 5));
    // Plane columns 5 (right corners of cell column 2) and 6 (left corners of cell column 3).
    for (int32_t p : {5, 6}) {
        // Plane rows 6 and 7 belong to old cell row 3, and rows 8 and 9 to old cell row 4. Each
        // pair widens to four entries, so the compared stretch starts at row 6, the first row
        // affected.
        const float a3 = tag(1, p, 6), b3 = tag(1, p, 7), a4 = tag(1, p, 8), b4 = tag(1, p, 9);
        const float want2[12] = {a3,
                                 (a3 + b3) / 2,
                                 (a3 + b3) / 2,
                                 b3,
                                 a4,
                                 (a4 + b4) / 2,
                                 (a4 + b4) / 2,
                                 b4,
                                 tag(1, p, 10),
                                 tag(1, p, 11),
                                 tag(1, p, 12),
                                 tag(1, p, 13)};
        for (int32_t q = 0; q < 12; ++q) EXPECT_EQ(cm.msh.plane(1, p, q + 6), want2[q]);
    }
    // Plane column 7 is the right side of cell column 3 and follows point column 4, which is not
    // selected.
    for (int32_t q = 0; q < 20; ++q) EXPECT_EQ(cm.msh.plane(1, 7, q), tag(1, 7, q));
}

// ---------------------------------------------------------------------------------------------
// Plow Grid

TEST(GridPlow, LeftRemovesThePointAndExtendsTheRowStart) {
    auto d = meshdoc(20, 20, 1);
    const mshbs& m = d->msh->msh;
    // The first point tests removal in the middle of a row; the second is the last point that a
    // walk to the left reaches.
    selectpoints(d->msh->sel, {{7, 5}, {0, 12}});
    const preview pv = previewof(gridvariant::plow, *d, params(0));
    const preview cm = commitof(gridvariant::plow, *d, params(0));
    for (const preview* x : {&pv, &cm}) {
        // Points before the removed one in the walk stay. The rest close the gap by moving one
        // slot right, which frees slot 0 for a new point one step outside.
        for (int32_t i = 8; i <= 20; ++i) EXPECT_EQ(x->msh.pt(i, 5), m.pt(i, 5));
        for (int32_t i = 1; i <= 7; ++i) EXPECT_EQ(x->msh.pt(i, 5), m.pt(i - 1, 5));
        EXPECT_EQ(x->msh.pt(0, 5), m.pt(0, 5) - m.avg[0].vx);
        // A selected last point of the walk still anchors the extension.
        EXPECT_EQ(x->msh.pt(0, 12), m.pt(0, 12) - m.avg[0].vx);
        // Removed points take their flags with them and the added end points are unselected.
        EXPECT_EQ(x->sel.ptsm, 0);
    }
    // The extension point gets an empty mask, as an added outer column does in Add-Del.
    EXPECT_EQ(maskat(pv.msh, 0, 5), (posbyt{0, 0}));
    EXPECT_EQ(maskat(pv.msh, 7, 5), maskat(m, 6, 5));
    EXPECT_EQ(maskat(pv.msh, 8, 5), maskat(m, 8, 5));
    // Plane row 10: old cells 6 and 7 merge into new cell 7 with the outer values; the new
    // first cell repeats the line's last value (its far end at the old first point).
    const int32_t q = 10;
    // New cell 7 runs from old point 6 to old point 8. It keeps 3010012 and 3010015 and loses
    // 3010013 and 3010014, which met at the removed point.
    EXPECT_EQ(cm.msh.plane(3, 14, q), tag(3, 12, q));
    EXPECT_EQ(cm.msh.plane(3, 15, q), tag(3, 15, q));
    EXPECT_EQ(cm.msh.plane(3, 16, q), tag(3, 16, q));
    EXPECT_EQ(cm.msh.plane(3, 2, q), tag(3, 0, q));
    EXPECT_EQ(cm.msh.plane(3, 3, q), tag(3, 1, q));
    EXPECT_EQ(cm.msh.plane(3, 0, q), tag(3, 0, q));
    EXPECT_EQ(cm.msh.plane(3, 1, q), tag(3, 0, q));
    // Row 12's only selected point is the walk's last: its cell stretches, colours kept.
    for (int32_t p = 0; p < 40; ++p) EXPECT_EQ(cm.msh.plane(3, p, 24), tag(3, p, 24));
}

TEST(GridPlow, RemovedFirstPointOfTheWalkTakesItsCell) {
    auto d = meshdoc(10, 8, 0);
    selectpoints(d->msh->sel, {{0, 2}});
    const preview cm = commitof(gridvariant::plow, *d, params(1));
    const mshbs& m = d->msh->msh;
    // Walking right, the first point has no earlier cell to merge with, so its cell disappears and
    // the remaining points move one slot left. Slot 10 is then filled one step beyond the old last
    // point.
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(cm.msh.pt(i, 2), m.pt(i + 1, 2));
    EXPECT_EQ(cm.msh.pt(10, 2), m.pt(10, 2) + m.avg[0].vx);
    for (int32_t p = 0; p < 18; ++p) EXPECT_EQ(cm.msh.plane(0, p, 4), tag(0, p + 2, 4));
    // The added last cell is flat: both of its entries repeat the line's final value.
    EXPECT_EQ(cm.msh.plane(0, 18, 4), tag(0, 19, 4));
    EXPECT_EQ(cm.msh.plane(0, 19, 4), tag(0, 19, 4));
}

TEST(GridPlow, UpsideContinuesByTheRowStep) {
    auto d = meshdoc(8, 10, 1);
    const mshbs& m = d->msh->msh;
    selectpoints(d->msh->sel, {{2, 6}});
    const preview pv = previewof(gridvariant::plow, *d, params(2));
    for (int32_t j = 7; j <= 10; ++j) EXPECT_EQ(pv.msh.pt(2, j), m.pt(2, j));
    for (int32_t j = 1; j <= 6; ++j) EXPECT_EQ(pv.msh.pt(2, j), m.pt(2, j - 1));
    // A walk along a column extends by avg[0].vy, where a walk along a row uses avg[0].vx.
    EXPECT_EQ(pv.msh.pt(2, 0), m.pt(2, 0) - m.avg[0].vy);
    EXPECT_EQ(maskat(pv.msh, 2, 0), (posbyt{0, 0}));
}

struct plowrefusal {
    // Direction of the walk, passed on as vclck.
    int32_t mode;
    bool refused;
};

// Runs one selection through all four directions, so the outcome depends on the direction alone.
class GridPlowRefusal : public testing::TestWithParam<plowrefusal> {};

// Half of point row 4 is selected: walks along rows are refused, walks along columns are not.
TEST_P(GridPlowRefusal, HalfSelectedLineInWalkDirection) {
    auto d = meshdoc(20, 20, 1);
    // Flags columns 0, 2, up to 18, which is 10 of the 21 points in row 4 and at most one point in
    // any column.
    for (int32_t i = 0; i < 10; ++i) d->msh->sel.pt[size_t(d->msh->sel.ptidx(2 * i, 4))] = 1;
    d->msh->sel.checksel();
    // Guards the setup: the row must count as overfull and no column may, otherwise the checks
    // below would not tell the two directions apart.
    ASSERT_GT(d->msh->sel.ptsmyovr, 0);
    ASSERT_EQ(d->msh->sel.ptsmxovr, 0);
    const preview pv = previewof(gridvariant::plow, *d, params(GetParam().mode));
    const preview cm = commitof(gridvariant::plow, *d, params(GetParam().mode));
    // Comparing two booleans tests both outcomes: a refused walk must leave the data as it was,
    // and a permitted one must change it.
    EXPECT_EQ(pv.msh.mps == d->msh->msh.mps, GetParam().refused);
    EXPECT_EQ(pv.msh.msk == d->msh->msh.msk, GetParam().refused);
    EXPECT_EQ(cm.msh.mps == d->msh->msh.mps, GetParam().refused);
    EXPECT_EQ(cm.msh.clr == d->msh->msh.clr, GetParam().refused);
    EXPECT_EQ(cm.sel.pt == d->msh->sel.pt, GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(Modes, GridPlowRefusal,
                         testing::Values(plowrefusal{0, true}, plowrefusal{1, true},
                                         plowrefusal{2, false}, plowrefusal{3, false}));

// ---------------------------------------------------------------------------------------------
// Commit over a slot table

namespace {

// Destination, sources 0..nsrc-1 and a reference sharing the destination's bundle. Meshes are
// jittered, planes random, the mask random, and every source has its own sparse selection.
struct table {
    slottable dt;

    table(int32_t w, int32_t h, int nsrc, std::mt19937& rng) {
        dt[1][0] = meshdoc(w, h, 1);
        for (int p = 0; p < nsrc; ++p) dt[0][size_t(p)] = meshdoc(w, h, 0);
        std::uniform_real_distribution<float> jit(-3, 3), val(-2, 2);
        std::uniform_int_distribution<int> flag(0, 6);
        for (auto& row : dt)
            for (auto& d : row) {
                // Slots beyond the chosen number of sources remain empty.
                if (!d) continue;
                mshbs& m = d->msh->msh;
                for (auto& p : m.mps) p += posflt{jit(rng), jit(rng)};
                for (auto& pl : m.clr)
                    for (auto& v : pl) v = val(rng);
                for (auto& k : m.msk) k = {uint8_t(flag(rng) == 0 ? 15 : 0), uint8_t(flag(rng))};
                for (auto& f : d->msh->sel.pt) f = flag(rng) == 0;
                // The jitter moved the points, so the averages and the box are computed again.
                // Add-Del and Plow place new outer points by avg[0], and an old value would no
                // longer match the mesh.
                m.average();
                m.averagebox();
                d->msh->sel.checksel();
            }
        // Added after the loop so that the shared bundle is randomised once. It points to the same
        // bundle as the destination, so a commit that replaced the bundle instead of updating it
        // would leave this entry behind.
        dt[1][2] = std::make_shared<dtm>();
        dt[1][2]->type = 2;
        dt[1][2]->msh = dt[1][0]->msh;
    }
};

// A structural selection for variant v on a w x h grid: sparse points for Jam and Plow (rows
// below half full), squares for Insert, full lines for Delete, anything for Add-Del.
void randomselection(gridvariant v, seld& s, std::mt19937& rng) {
    std::uniform_int_distribution<int32_t> ci(0, s.wd), cj(0, s.ht), coin(0, 9);
    // The table has already given the document random flags, which would disturb the structure
    // built here.
    std::fill(s.pt.begin(), s.pt.end(), uint8_t(0));
    switch (v) {
    case gridvariant::jam:
    case gridvariant::adddel:
        for (int n = 0; n < 3 * s.wd; ++n) s.pt[size_t(s.ptidx(ci(rng), cj(rng)))] = 1;
        break;
    case gridvariant::plow:
        // Draws may repeat, so at most wd / 2 of a row's wd + 1 points can be flagged, even if all
        // land in one row.
        for (int n = 0; n < s.wd / 2; ++n) s.pt[size_t(s.ptidx(ci(rng), cj(rng)))] = 1;
        break;
    case gridvariant::insert:
        for (int n = 0; n < 3; ++n) {
            // Points run up to wd and ht but cells stop one earlier. The clamp keeps i + 1 and j +
            // 1 inside the grid.
            const int32_t i = std::min(ci(rng), s.wd - 1), j = std::min(cj(rng), s.ht - 1);
            for (posint p : {posint{i, j}, {i + 1, j}, {i, j + 1}, {i + 1, j + 1}})
                s.pt[size_t(s.ptidx(p.x, p.y))] = 1;
        }
        break;
    case gridvariant::del:
        // About one line in five is marked on each axis. Small grids can thereby fall below the
        // minimum size, so refusals occur among the random rounds too.
        for (int32_t i = 0; i <= s.wd; ++i)
            if (coin(rng) < 2)
                for (int32_t j = 0; j <= s.ht; ++j) s.pt[size_t(s.ptidx(i, j))] = 1;
        for (int32_t j = 0; j <= s.ht; ++j)
            if (coin(rng) < 2)
                for (int32_t i = 0; i <= s.wd; ++i) s.pt[size_t(s.ptidx(i, j))] = 1;
        break;
    }
    s.checksel();
}

opparams randomparams(gridvariant v, std::mt19937& rng) {
    // Delete stops at mode 2 because mode 3 changes nothing. Add-Del amounts may be negative,
    // insert counts may be zero but not negative.
    std::uniform_int_distribution<int> mode(0, v == gridvariant::del ? 2 : 3), add(-4, 4),
        ins(0, 3);
    const int32_t k = mode(rng);
    switch (v) {
    case gridvariant::adddel:
        return params(k, float(add(rng)), float(add(rng)), float(add(rng)), float(add(rng)));
    case gridvariant::insert:
        return params(k, float(ins(rng)), float(ins(rng)));
    default:
        return params(k, 0, 0, 0, 0);
    }
}

} // namespace

TEST(GridCommit, AllMeshesLeaveWithEqualDimensions) {
    // The fixed seed keeps runs repeatable. Expected results are computed afresh in each round
    // instead of being stored as numbers.
    std::mt19937 rng(20240611);
    const gridvariant variants[] = {gridvariant::jam, gridvariant::plow, gridvariant::adddel,
                                    gridvariant::insert, gridvariant::del};
    int changed = 0;
    for (int round = 0; round < 12; ++round)
        for (gridvariant v : variants) {
            // Sizes start at 6, the smallest permitted, so removal is often refused while growth
            // stays far below the maximum.
            std::uniform_int_distribution<int32_t> dim(6, 14), nsrc(1, 3), shown(0, 3);
            table t(dim(rng), dim(rng), nsrc(rng), rng);
            const int s = shown(rng);
            const int nsources = int(std::count_if(t.dt[0].begin(), t.dt[0].end(),
                                                   [](const auto& d) { return d != nullptr; }));
            // Numbers beyond the available sources select the destination. With one source, 0
            // shows that source and 1 to 3 show the destination.
            dtm& disp = s < nsources ? *t.dt[0][size_t(s)] : *t.dt[1][0];
            randomselection(v, disp.msh->sel, rng);
            const opparams prm = randomparams(v, rng);
            SCOPED_TRACE(testing::Message()
                         << "variant " << int(v) << " round " << round << " vclck " << prm.vclck);

            // The preview the window would show, and each document's own expected result.
            mshbs work;
            seld worksel;
            const mshbs& dm = t.dt[1][0]->msh->msh;
            // The displayed document supplies points and flags, but the mask comes from the
            // destination, because this working copy later hands its mask to the destination.
            transfmsheachmk(v, work, worksel, disp, dm.msk.data(), disp.msh->sel, prm);
            // These have to be computed before the commit, which reshapes the documents in place.
            // Each document is reshaped under the displayed document's selection but carries its
            // own flags. The reference is skipped, as it shares the destination's bundle.
            std::vector<preview> expect;
            for (auto& row : t.dt)
                for (size_t p = 0; p < row.size(); ++p)
                    if (row[p] && row[p]->type < 2) {
                        preview e;
                        e.msh = mshbs(row[p]->msh->msh, 0);
                        transfmsheachcl(v, e.msh, e.sel, *row[p], disp.msh->sel, prm);
                        expect.push_back(std::move(e));
                    }
            // dm refers to the live destination mesh and will show the new state after the commit,
            // so the values to compare are copied out first.
            const int32_t w0 = dm.wd, h0 = dm.ht;
            const QString name = dm.name, comm = dm.comm;
            const auto bundle = t.dt[1][0]->msh;

            commitgrid(v, t.dt, disp, work, prm);

            const mshp& db = *t.dt[1][0]->msh;
            changed += db.msh.wd != w0 || db.msh.ht != h0;
            // The commit must update the bundle in place, which keeps the reference attached to
            // the destination.
            EXPECT_EQ(t.dt[1][0]->msh, bundle);
            EXPECT_EQ(t.dt[1][2]->msh, bundle);
            EXPECT_EQ(db.msh.type, 1);
            EXPECT_EQ(db.msh.msk, work.msk);
            EXPECT_EQ(db.msh.name, name);
            EXPECT_EQ(db.msh.comm, comm);
            if (&disp == t.dt[1][0].get()) {
                EXPECT_EQ(db.msh.mps, work.mps);
                EXPECT_EQ(db.sel.pt, worksel.pt);
            }
            // Counts through expect in the order in which it was filled, so both loops must visit
            // the table alike and skip the same entries.
            size_t e = 0;
            for (auto& row : t.dt)
                for (auto& d : row) {
                    if (!d) continue;
                    const mshp& b = *d->msh;
                    EXPECT_EQ(b.msh.wd, db.msh.wd);
                    EXPECT_EQ(b.msh.ht, db.msh.ht);
                    EXPECT_EQ(b.sel.wd, db.msh.wd);
                    EXPECT_EQ(b.sel.ht, db.msh.ht);
                    EXPECT_EQ(b.mch.wd, db.msh.wd);
                    EXPECT_EQ(b.mch.ht, db.msh.ht);
                    EXPECT_EQ(b.msh.mps.size(), size_t(b.msh.npoints()));
                    EXPECT_EQ(b.sel.pt.size(), size_t(b.msh.npoints()));
                    for (const auto& pl : b.msh.clr)
                        EXPECT_EQ(pl.size(), 4 * size_t(b.msh.wd) * size_t(b.msh.ht));
                    // The reference takes part in the dimension checks above but has no entry in
                    // expect, so it must leave before e is used or advanced.
                    if (d->type >= 2) continue;
                    EXPECT_EQ(b.msh.type, d->type);
                    // The expected meshes were made as type 0, but the commit has to leave each
                    // document with its own type, and the destination with a mask.
                    EXPECT_EQ(b.msh.hasmask(), d->type == 1);
                    // Each document: the commit equals its own reshaping, and the displayed
                    // one equals the preview's points and flags.
                    EXPECT_EQ(b.msh.mps, expect[e].msh.mps);
                    EXPECT_EQ(b.msh.clr, expect[e].msh.clr);
                    EXPECT_EQ(b.sel.pt, expect[e].sel.pt);
                    if (d.get() == &disp) {
                        EXPECT_EQ(b.msh.mps, work.mps);
                        EXPECT_EQ(b.sel.pt, worksel.pt);
                    }
                    ++e;
                }
        }
    // If every operation were refused, the comparisons above would hold trivially. Of 60 commits,
    // more than 10 must have changed the size.
    EXPECT_GT(changed, 10); // the rounds did reshape grids
}

// The preview's mask depends only on the structure: previewing a source with the destination's
// mask and previewing the destination itself give the same mask.
TEST(GridCommit, PreviewMaskIsTheSameFromEveryDocument) {
    std::mt19937 rng(7);
    for (gridvariant v : {gridvariant::jam, gridvariant::plow, gridvariant::adddel,
                          gridvariant::insert, gridvariant::del})
        for (int round = 0; round < 4; ++round) {
            table t(11, 9, 1, rng);
            dtm& src = *t.dt[0][0];
            dtm& dst = *t.dt[1][0];
            // The selection is made on the source and used for both previews, so the two runs
            // differ only in the document whose points and flags are reshaped.
            randomselection(v, src.msh->sel, rng);
            const opparams prm = randomparams(v, rng);
            mshbs a, b;
            seld as, bs;
            transfmsheachmk(v, a, as, src, dst.msh->msh.msk.data(), src.msh->sel, prm);
            transfmsheachmk(v, b, bs, dst, dst.msh->msh.msk.data(), src.msh->sel, prm);
            EXPECT_EQ(a.msk, b.msk);
            EXPECT_EQ(a.wd, b.wd);
            EXPECT_EQ(a.ht, b.ht);
        }
}

TEST(GridCommit, StaleWorkingCopyFallsBackToTheDestinationsMask) {
    std::mt19937 rng(3);
    table t(10, 10, 1, rng);
    dtm& dst = *t.dt[1][0];
    // Clears the random flags so that one cell is selected, which makes the insert add exactly one
    // line and one column.
    dst.msh->sel.resetsel();
    selectcell(dst.msh->sel, 3, 3);
    const opparams prm = params(0, 1, 1);
    mshbs work;
    seld ws;
    // Computes the expected mask from the destination's old mask, so it must run before the commit
    // overwrites that mask.
    transfmsheachmk(gridvariant::insert, work, ws, dst, dst.msh->msh.msk.data(), dst.msh->sel, prm);
    // The working copy passed in still has the old 10 x 10 size, 121 points, while the result has
    // 144. Its mask cannot fit, so the commit has to derive the mask from the destination's own.
    commitgrid(gridvariant::insert, t.dt, dst, mshbs(10, 10, 3), prm);
    EXPECT_EQ(dst.msh->msh.wd, 11);
    EXPECT_EQ(dst.msh->msh.ht, 11);
    EXPECT_EQ(dst.msh->msh.msk, work.msk);
    EXPECT_EQ(t.dt[0][0]->msh->msh.wd, 11);
    EXPECT_EQ(t.dt[0][0]->msh->msh.ht, 11);
}
