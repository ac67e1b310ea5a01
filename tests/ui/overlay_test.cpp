// Mesh window overlay: the point buffer (positions, markers, mask flags, selection values),
// the selection box, the drawing of lines, mask marks, markers, frames, orientation arrows and
// the fitted lattice for every meshon value, the commits of the point buffer into the model,
// and the mesh colour button.
#include "mesh/mshbs.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"
#include "ui/maincontroll.h"
#include "ui/mainform.h"
#include "ui/overlay.h"
#include "uitest.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace morvane {
namespace {

constexpr QRgb background = 0xFF0A141E; // no colour of any mesh colour set

// A picture the overlay is drawn on, filled with the background.
QImage blank(int w, int h) {
    QImage im(w, h, QImage::Format_RGB32);
    im.fill(background);
    return im;
}

QImage drawn(const overlaystate& o, const seld* sel, int w, int h) {
    QImage im = blank(w, h);
    QPainter g(&im);
    o.drawoverlay(g, sel);
    return im;
}

// Rows of column x holding colour c, between y0 and y1.
std::set<int> rowsof(const QImage& im, int x, int y0, int y1, QRgb c) {
    std::set<int> r;
    for (int y = y0; y <= y1; ++y)
        if (im.pixel(x, y) == c) r.insert(y);
    return r;
}

std::set<int> shifted(const std::set<int>& s, int d) {
    std::set<int> r;
    for (int v : s) r.insert(v + d);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Drawing

// A 6 x 5 mesh whose point (i, j) lands on buffer pixel (20 + 20i, 20 + 20j): image point
// (15 + 10i, 15 + 10j) with the buffer's corner at (5, 5) and magnification 2. Cell (1, 2) has
// its upper-left triangle masked, cell (3, 2) its lower-right one; point (5, 4) is selected.
class OverlayDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int32_t j = 0; j <= msh.ht; ++j)
            for (int32_t i = 0; i <= msh.wd; ++i) msh.pt(i, j) = {15.0f + 10 * i, 15.0f + 10 * j};
        msh.msk[size_t(msh.ptidx(1, 2))] = {1, 0};
        msh.msk[size_t(msh.ptidx(3, 2))] = {0, 1};
        sel.pt[size_t(sel.ptidx(5, 4))] = 1;
        sel.checksel();
        sel.selaveragebox(msh);
        sel.selaverage(msh);

        o.cppt = {5, 5};
        o.dspmg = 2;
        o.grdszfct = 5;
        o.markersizes();
        o.rebuildrecords(msh, msh, sel);
        o.selectionbox(sel);
    }
    mshbs msh{6, 5, 1};
    seld sel{msh};
    overlaystate o;
    static constexpr int w = 170, h = 150;
};

TEST_F(OverlayDraw, EachMeshonDrawsExactlyItsElements) {
    ASSERT_EQ(o.grdsz1, 4);
    ASSERT_EQ(o.boxps[2].x, 101);
    const QRgb mn1 = o.mclr.mn1.rgb(), mn2 = o.mclr.mn2.rgb(), rct = o.mclr.rct.rgb();

    struct probe {
        int x, y;
        QRgb colour;
    };
    // Middles of segments of lines 1 (mn1) and of lines 0 and 5 (mn2), both directions.
    const std::vector<probe> lines = {{50, 40, mn1}, {40, 90, mn1}, {130, 60, mn1}};
    const std::vector<probe> fifths = {
        {50, 20, mn2}, {20, 90, mn2}, {50, 120, mn2}, {120, 50, mn2}};
    // Diagonals of both masked cells, the half line into the masked upper-left triangle of
    // cell (1, 2) and into the masked lower-right triangle of cell (3, 2).
    const std::vector<probe> masks = {{55, 65, rct}, {46, 66, rct}, {95, 65, rct}, {94, 74, rct}};
    // Outline corner of the unselected point (4, 1) at (100, 40); inside of the filled marker
    // of the selected point (5, 4) at (120, 100).
    const std::vector<probe> markers = {{96, 36, mn1}, {104, 44, mn1}, {118, 98, mn1}};
    // Frame of the one selected point: two marker halves around it, (112, 92) .. (128, 108).
    const std::vector<probe> frame = {{112, 95, rct}, {128, 105, rct}, {115, 92, rct}};
    // Never drawn: the half lines of the unmasked triangles, the inside of an open marker.
    const std::vector<probe> never = {
        {54, 74, background}, {86, 66, background}, {98, 38, background}, {160, 140, background}};

    struct row {
        int meshon;
        bool lines, fifths, masks, markers, frame;
    };
    //                 meshon  lines  fifths masks  markers frame
    for (const row r :
         {row{10, true, true, true, true, true}, row{5, false, false, true, true, true},
          row{4, false, false, false, true, true}, row{3, true, true, true, false, true},
          row{2, false, true, false, false, true}, row{1, false, false, false, false, true},
          row{0, false, false, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "meshon " << r.meshon);
        o.meshon = uint8_t(r.meshon);
        const QImage im = drawn(o, &sel, w, h);
        const auto check = [&](const std::vector<probe>& ps, bool on, const char* what) {
            for (const probe& p : ps)
                EXPECT_EQ(im.pixel(p.x, p.y), on ? p.colour : background)
                    << what << " at " << p.x << "," << p.y;
        };
        check(lines, r.lines, "mesh line");
        check(fifths, r.fifths, "fifth mesh line");
        check(masks, r.masks, "mask mark");
        check(markers, r.markers, "point marker");
        check(frame, r.frame, "selection frame");
        check(never, false, "nothing");
        if (r.meshon == 0) {
            EXPECT_EQ(im, blank(w, h));
        }
    }
}

TEST_F(OverlayDraw, MarkersAreOutlinedOrFilledBySelection) {
    o.meshon = 4;
    // Unselect (5, 4) and select (4, 1) in the records only: the drawing follows the records.
    o.mshbuf[size_t(msh.ptidx(5, 4))].selv = {0, 0};
    o.mshbuf[size_t(msh.ptidx(4, 1))].selv = {100, 0};
    const QImage im = drawn(o, &sel, w, h);
    for (int y = 37; y < 44; ++y)
        for (int x = 97; x < 104; ++x) ASSERT_EQ(im.pixel(x, y), o.mclr.mn1.rgb()) << x << "," << y;
    EXPECT_EQ(im.pixel(118, 98), background);
    EXPECT_EQ(im.pixel(116, 96), o.mclr.mn1.rgb());
}

TEST(OverlayRubberBand, BandIsARectangleOrALineOnlyWhileSelectingWithPointsShown) {
    // Band from (10, 10): a 30 x 20 rectangle when both extents are positive, else the line
    // to (60, 10).
    struct row {
        int mosmd, meshon;
        posint extent;
        bool rect, line;
    };
    for (const row r : {row{10, 10, {30, 20}, true, false}, row{10, 3, {30, 20}, true, false},
                        row{10, 10, {0, 20}, false, true}, row{10, 4, {30, 0}, false, true},
                        row{10, 2, {30, 20}, false, false}, row{4, 10, {30, 20}, false, false}}) {
        SCOPED_TRACE(testing::Message() << "mosmd " << r.mosmd << ", meshon " << r.meshon
                                        << ", extent " << r.extent.x << "," << r.extent.y);
        overlaystate o;
        o.mosmd = uint8_t(r.mosmd);
        o.meshon = uint8_t(r.meshon);
        o.clkps[2] = {10, 10};
        o.clkps[3] = {60, 10};
        o.clkps[4] = r.extent;
        const QImage im = drawn(o, nullptr, 80, 50);
        const QRgb rct = o.mclr.rct.rgb();
        EXPECT_EQ(im.pixel(40, 20), r.rect ? rct : background);
        EXPECT_EQ(im.pixel(25, 30), r.rect ? rct : background);
        EXPECT_EQ(im.pixel(50, 10), r.line ? rct : background);
        EXPECT_EQ(im.pixel(25, 10), r.rect || r.line ? rct : background);
    }
}

TEST(OverlayLines, IntervalOfFiveDrawsOnlyEveryFifthLineOfBothDirections) {
    // 12 x 11 cells, point (i, j) at buffer pixel (16 + 16i, 16 + 16j).
    mshbs m(12, 11, 1);
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) m.pt(i, j) = {16.0f + 16 * i, 16.0f + 16 * j};
    seld s(m);
    overlaystate o;
    o.markersizes();
    o.rebuildrecords(m, m, s);
    const QRgb mn1 = o.mclr.mn1.rgb(), mn2 = o.mclr.mn2.rgb();

    for (const int meshon : {2, 10}) {
        SCOPED_TRACE(testing::Message() << "meshon " << meshon);
        o.meshon = uint8_t(meshon);
        const QImage im = drawn(o, &s, 230, 210);
        const auto expected = [&](int32_t line) {
            if (line % 5 == 0) return mn2;
            return meshon == 2 ? background : mn1;
        };
        for (int32_t j = 0; j <= m.ht; ++j)
            for (int32_t i = 0; i < m.wd; ++i)
                ASSERT_EQ(im.pixel(24 + 16 * i, 16 + 16 * j), expected(j))
                    << "row " << j << ", segment " << i;
        for (int32_t i = 0; i <= m.wd; ++i)
            for (int32_t j = 0; j < m.ht; ++j)
                ASSERT_EQ(im.pixel(16 + 16 * i, 24 + 16 * j), expected(i))
                    << "column " << i << ", segment " << j;
    }
}

TEST(OverlaySubmesh, ArrowsAreTwoPixelLinesAndTheSecondArrowsEndsMoveByOne) {
    overlaystate o;
    o.meshon = 1;
    o.submesh = 1;
    o.cppt = {10, 20};
    o.dspmg = 2;
    // Both arrows: a shaft from x 20 to 80 (buffer) and a head at its end; the second arrow
    // lies 40 buffer pixels below the first.
    const posflt first[5] = {{20, 50}, {50, 50}, {45, 46}, {50, 50}, {45, 54}};
    for (int k = 0; k < 5; ++k) {
        o.arrow[size_t(k)] = first[k];
        o.arrow[size_t(k + 5)] = first[k] + posflt{0, 20};
    }
    const QImage im = drawn(o, nullptr, 120, 140);
    const QRgb rct = o.mclr.rct.rgb();

    // The first shaft lies along buffer row 60, two pixels thick, at its whole length.
    const std::set<int> a = rowsof(im, 40, 40, 80, rct);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_TRUE(a.count(60) == 1 && (a.count(59) + a.count(61)) == 1);
    EXPECT_EQ(rowsof(im, 26, 40, 80, rct), a);
    EXPECT_EQ(rowsof(im, 66, 40, 80, rct), a);
    // The second shaft runs from (20, 100) to (81, 101): near its start it is the first shaft
    // moved down by 40, near its end by 41.
    EXPECT_EQ(rowsof(im, 26, 81, 139, rct), shifted(a, 40));
    EXPECT_EQ(rowsof(im, 66, 81, 139, rct), shifted(a, 41));
    // The heads are drawn too.
    EXPECT_FALSE(rowsof(im, 75, 40, 58, rct).empty());
    EXPECT_FALSE(rowsof(im, 75, 62, 80, rct).empty());
    // Nothing else.
    EXPECT_EQ(im.pixel(10, 10), background);
    EXPECT_EQ(im.pixel(100, 130), background);

    o.meshon = 0;
    EXPECT_EQ(drawn(o, nullptr, 120, 140), blank(120, 140));
}

TEST(OverlaySubmesh, FittedLatticeCoversTheSelectionsIndexRange) {
    // A sheared 6 x 5 mesh, point (i, j) at image (20 + 20i + 10j, 20 + 20j); the points with
    // i in 1..3 and j in 1..2 are selected, so the fitted map S is that shear.
    mshbs m(6, 5, 1);
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) m.pt(i, j) = {20.0f + 20 * i + 10 * j, 20.0f + 20 * j};
    seld s(m);
    for (int32_t j = 1; j <= 2; ++j)
        for (int32_t i = 1; i <= 3; ++i) s.pt[size_t(s.ptidx(i, j))] = 1;
    s.checksel();
    s.selaveragebox(m);
    s.selaverage(m);
    ASSERT_EQ(s.pti0, 1);
    ASSERT_EQ(s.pti1, 3);
    ASSERT_EQ(s.ptj0, 1);
    ASSERT_EQ(s.ptj1, 2);

    overlaystate o;
    o.meshon = 1;
    o.submesh = 2;
    o.cppt = {10, 10};
    o.dspmg = 2; // S(i, j) lands on buffer (20 + 40i + 20j, 20 + 40j)
    const QImage im = drawn(o, &s, 200, 160);
    const QRgb rct = o.mclr.rct.rgb();

    // Row lines j = 1, 2 from S(1, j) to S(3, j), moved by (+1, +1): at i = 2 and 2.5.
    for (const int j : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "row " << j);
        for (const int x : {100 + 20 * j + 1, 120 + 20 * j + 1}) {
            const int y = 20 + 40 * j;
            EXPECT_EQ(im.pixel(x, y + 1), rct) << x;
            EXPECT_EQ(im.pixel(x, y), background) << x;
            EXPECT_EQ(im.pixel(x, y + 4), background) << x;
        }
    }
    // Column lines i = 1 .. 3 from S(i, 1) to S(i, 2), not moved: at j = 1.5 on buffer row 80.
    for (const int i : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "column " << i);
        const int x = 50 + 40 * i;
        EXPECT_EQ(im.pixel(x, 80), rct);
        EXPECT_EQ(im.pixel(x + 3, 80), background);
        EXPECT_EQ(im.pixel(x - 3, 80), background);
    }
    // The lattice ends at the selection's index range: no row 3, no column 0, nothing left of
    // column 1 on row 1, nothing below row 2 on column 1.
    EXPECT_EQ(im.pixel(161, 141), background);
    EXPECT_EQ(im.pixel(50, 80), background);
    EXPECT_EQ(im.pixel(61, 61), background);
    EXPECT_EQ(im.pixel(110, 120), background);

    // Without a selection nothing is drawn for it.
    EXPECT_EQ(drawn(o, nullptr, 200, 160), blank(200, 160));
}

// ---------------------------------------------------------------------------------------------
// Point buffer and selection box

TEST(OverlayBuffer, PositionsAndMarkersRoundHalfAwayFromZero) {
    struct row {
        posflt p, cppt;
        float mg;
        int32_t fct;
        posint pos;
        int32_t grdsz1;
    };
    for (const row r : {
             row{{12.5f, 7.75f}, {2.25f, 1.5f}, 2.5f, 5, {26, 16}, 4}, // 25.625, 15.625
             row{{5, -3}, {0, 0}, 0.5f, 5, {3, -2}, 3},                // 2.5, -1.5
             row{{7.5f, -7.5f}, {0, 0}, 1, 5, {8, -8}, 4},             // halves, round(3.5)
             row{{-0.25f, 0.75f}, {0, 0}, 2, 3, {-1, 2}, 2},           // -0.5, 1.5; round(2.4)
             row{{3, 3}, {1, 0.75f}, 1, 7, {2, 2}, 5},                 // 2, 2.25; round(4.9)
             row{{100, 11.5f}, {10, 0}, 0.3f, 3, {27, 3}, 2},          // 27, 3.45; round(1.89)
             row{{20.25f, 30}, {20, 40}, 9.8f, 5, {2, -98}, 8},        // 2.45, -98; round(7.9)
             row{{1000, 2000}, {500, 500}, 0.1f, 7, {50, 150}, 4},     // round(4.27)
         }) {
        SCOPED_TRACE(testing::Message() << r.p.x << "," << r.p.y << " at " << r.mg);
        mshbs m(1, 1, 1);
        for (posflt& q : m.mps) q = r.p;
        seld s(m);
        overlaystate o;
        o.cppt = r.cppt;
        o.dspmg = r.mg;
        o.grdszfct = r.fct;
        o.markersizes();
        EXPECT_EQ(o.grdsz1, r.grdsz1);
        EXPECT_EQ(o.grdsz2, 2 * r.grdsz1);
        EXPECT_EQ(o.grdsz[0], (posint{r.grdsz1, r.grdsz1}));
        EXPECT_EQ(o.grdsz[1], (posint{2 * r.grdsz1, 2 * r.grdsz1}));
        o.rebuildrecords(m, m, s);
        ASSERT_EQ(o.mshbuf.size(), 4u);
        const mshbufrec& b = o.mshbuf[0];
        EXPECT_EQ(b.pos, r.pos);
        EXPECT_EQ(b.mrk, (posint{r.pos.x - r.grdsz1, r.pos.y - r.grdsz1}));
        EXPECT_EQ(b.pos0, b.pos);
        EXPECT_EQ(b.mrk0, b.mrk);
    }
}

TEST(OverlayBuffer, RecordsTakeMaskFromTheMaskMeshAndSelectionFromTheSelection) {
    // The shown mesh carries flags of its own that must not be used.
    mshbs m(6, 5, 1), mask(6, 5, 1);
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) m.pt(i, j) = {3.0f * i, 2.0f * j};
    m.msk[size_t(m.ptidx(5, 4))] = {1, 1};
    mask.msk[size_t(m.ptidx(1, 2))] = {1, 0};
    mask.msk[size_t(m.ptidx(3, 2))] = {0, 1};
    mask.msk[size_t(m.ptidx(0, 0))] = {1, 1};
    seld s(m);
    s.pt[size_t(m.ptidx(2, 3))] = 1;
    s.pt[size_t(m.ptidx(4, 0))] = 7;
    s.pt[size_t(m.ptidx(6, 5))] = 100;

    overlaystate o;
    o.markersizes();
    o.rebuildrecords(m, mask, s);
    ASSERT_EQ(o.mshbufwd, 6);
    ASSERT_EQ(o.mshbufht, 5);
    ASSERT_EQ(o.mshbuf.size(), size_t(7 * 6));
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) {
            SCOPED_TRACE(testing::Message() << "point " << i << "," << j);
            const size_t k = size_t(m.ptidx(i, j));
            const mshbufrec& b = o.mshbuf[k];
            EXPECT_EQ(b.pos, (posint{3 * i, 2 * j}));
            EXPECT_EQ(b.mask, (posint{mask.msk[k].x, mask.msk[k].y}));
            EXPECT_EQ(b.selv, (posint{s.pt[k] ? 100 : 0, 0}));
            EXPECT_EQ(b.pos0, b.pos);
            EXPECT_EQ(b.mask0, b.mask);
            EXPECT_EQ(b.mrk0, b.mrk);
            EXPECT_EQ(b.selv0, b.selv);
        }

    // A different grid gets a new table.
    mshbs small(3, 2, 1);
    for (int32_t j = 0; j <= small.ht; ++j)
        for (int32_t i = 0; i <= small.wd; ++i) small.pt(i, j) = {10.0f + i, 20.0f + j};
    seld ss(small);
    o.rebuildrecords(small, small, ss);
    EXPECT_EQ(o.mshbufwd, 3);
    EXPECT_EQ(o.mshbufht, 2);
    ASSERT_EQ(o.mshbuf.size(), size_t(4 * 3));
    EXPECT_EQ(o.mshbuf.back().pos, (posint{13, 22}));
    EXPECT_EQ(o.mshbuf[0].selv, (posint{0, 0}));
    EXPECT_EQ(o.mshbuf[0].mask, (posint{0, 0}));
}

TEST(OverlayBuffer, SelectionBoxFramesTheSelectedPoints) {
    // Point (i, j) at image (20 + 8i, 30 + 6j); buffer corner (10, 20), magnification 2.5,
    // so grdsz1 = 4 and image (x, y) is buffer ((x - 10) * 2.5, (y - 20) * 2.5).
    mshbs m(6, 5, 1);
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) m.pt(i, j) = {20.0f + 8 * i, 30.0f + 6 * j};
    overlaystate o;
    o.cppt = {10, 20};
    o.dspmg = 2.5f;
    o.markersizes();
    ASSERT_EQ(o.grdsz1, 4);

    struct row {
        std::vector<posint> points;
        int32_t state;
        posint lo, hi; // the selected points' box in buffer pixels
        posint frame0, frame1;
    };
    // One state after the other, so that nothing of a previous selection may stay.
    for (const row& r : std::vector<row>{
             {{{1, 1}, {3, 4}}, 100, {45, 40}, {85, 85}, {41, 36}, {89, 89}},
             {{{2, 2}}, 101, {65, 55}, {65, 55}, {57, 47}, {73, 63}},
             {{}, 0, {}, {}, {}, {}},
             {{{0, 0}, {6, 5}, {3, 2}}, 100, {25, 25}, {145, 100}, {21, 21}, {149, 104}},
             {{}, 0, {}, {}, {}, {}},
         }) {
        SCOPED_TRACE(testing::Message() << r.points.size() << " points");
        seld s(m);
        for (const posint p : r.points) s.pt[size_t(s.ptidx(p.x, p.y))] = 1;
        s.checksel();
        s.selaveragebox(m);
        o.selectionbox(s);
        EXPECT_EQ(o.boxps[2], (posint{r.state, 0}));
        EXPECT_EQ(o.boxps[7], (posint{r.state, 0}));
        if (r.state == 0) continue;
        EXPECT_EQ(o.boxps[5], r.lo);
        EXPECT_EQ(o.boxps[6], r.hi);
        EXPECT_EQ(o.boxps[3], r.lo);
        EXPECT_EQ(o.boxps[4], r.hi);
        EXPECT_EQ(o.boxps[0], r.frame0);
        EXPECT_EQ(o.boxps[1], r.frame1);
    }
}

TEST(OverlayBuffer, ExtremeAndUndefinedPointsStayInsideTheIntegers) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    mshbs m(2, 2, 1);
    const posflt pts[9] = {{nan, 10},  {10, nan},   {inf, -inf}, {-inf, inf}, {big, -big},
                           {1e30f, 5}, {5, -1e30f}, {nan, nan},  {100, 100}};
    for (size_t k = 0; k < 9; ++k) m.mps[k] = pts[k];
    m.msk[0] = {1, 1};
    m.msk[4] = {1, 1};
    seld s(m);
    for (uint8_t& f : s.pt) f = 1;
    s.checksel();
    s.selaveragebox(m);
    s.selaverage(m);

    const auto inside = [](posint p) {
        constexpr int32_t lim = 1 << 30;
        return p.x > -lim && p.x < lim && p.y > -lim && p.y < lim;
    };
    for (const posflt cppt : {posflt{0, 0}, posflt{1e30f, -1e30f}, posflt{nan, 3}}) {
        for (const float mg : {0.1f, 9.8f}) {
            SCOPED_TRACE(testing::Message() << cppt.x << "," << cppt.y << " at " << mg);
            overlaystate o;
            o.cppt = cppt;
            o.dspmg = mg;
            o.markersizes();
            o.rebuildrecords(m, m, s);
            o.selectionbox(s);
            for (const mshbufrec& b : o.mshbuf) {
                EXPECT_TRUE(inside(b.pos) && inside(b.mrk)) << b.pos.x << "," << b.pos.y;
            }
            if (cppt == posflt{0, 0}) {
                // Far points stay far on their own side, undefined ones off the picture too:
                // none of them may be drawn over the picture.
                for (size_t k = 0; k < 8; ++k) {
                    const posflt p = pts[k];
                    const posint b = o.mshbuf[k].pos;
                    const auto far = [](float v, int32_t c) {
                        if (std::isnan(v)) return std::abs(c) > 1000000;
                        if (std::abs(v) < 1e6f) return true;
                        return v > 0 ? c > 1000000 : c < -1000000;
                    };
                    EXPECT_TRUE(far(p.x, b.x) && far(p.y, b.y))
                        << "point " << k << " at " << b.x << "," << b.y;
                }
            }
            for (int k = 0; k < 7; ++k) EXPECT_TRUE(inside(o.boxps[size_t(k)])) << k;
            // Drawing every element over such points finishes.
            o.submesh = 2;
            o.meshon = 10;
            const QImage im = drawn(o, &s, 64, 48);
            EXPECT_FALSE(im.isNull());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The window: commits of the point buffer and the mesh colour button

class OverlayWindow : public uitest::programtest {
  protected:
    void SetUp() override {
        programtest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(mf->dspmsh, nullptr);
        ASSERT_NE(mf->dspsel, nullptr);
        ASSERT_EQ(mf->mshbuf.size(), mf->dspmsh->mps.size());
    }
    size_t idx(int32_t i, int32_t j) const { return size_t(mf->dspmsh->ptidx(i, j)); }
    // Sets the records' selection values: 100 for the given points, 0 for all others.
    void selectrecords(const std::vector<posint>& points) {
        for (mshbufrec& r : mf->mshbuf) r.selv = {0, 0};
        for (const posint p : points) mf->mshbuf[idx(p.x, p.y)].selv = {100, 0};
    }
};

TEST_F(OverlayWindow, CommittingTheSelectionWritesItIntoTheModel) {
    const seld& s = *mf->dspsel;
    const mshbs& m = *mf->dspmsh;
    ASSERT_EQ(s.ptsm, 0);

    selectrecords({{3, 4}, {7, 9}});
    mf->mshbufcul(2);
    for (size_t k = 0; k < s.pt.size(); ++k) {
        const bool on = k == idx(3, 4) || k == idx(7, 9);
        ASSERT_EQ(s.pt[k] != 0, on) << k;
        EXPECT_EQ(mf->mshbuf[k].selv, (posint{on ? 100 : 0, 0})) << k;
        EXPECT_EQ(mf->mshbuf[k].selv0, mf->mshbuf[k].selv) << k;
        EXPECT_EQ(mf->mshbuf[k].pos0, mf->mshbuf[k].pos) << k;
    }
    // The summaries follow the new selection.
    EXPECT_EQ(s.ptsm, 2);
    EXPECT_EQ(s.pti0, 3);
    EXPECT_EQ(s.pti1, 7);
    EXPECT_EQ(s.ptj0, 4);
    EXPECT_EQ(s.ptj1, 9);
    EXPECT_EQ(s.savgbox[2], m.pt(3, 4));
    EXPECT_EQ(s.savgbox[3], m.pt(7, 9));
    seld fit(s);
    fit.selaverage(m);
    EXPECT_EQ(s.savg[0], fit.savg[0]);
    // The selection box of the two points.
    const posint lo = mf->mshbuf[idx(3, 4)].pos, hi = mf->mshbuf[idx(7, 9)].pos;
    const int32_t g = mf->grdsz1;
    EXPECT_EQ(mf->boxps[2], (posint{100, 0}));
    EXPECT_EQ(mf->boxps[5], lo);
    EXPECT_EQ(mf->boxps[6], hi);
    EXPECT_EQ(mf->boxps[0], (posint{lo.x - g, lo.y - g}));
    EXPECT_EQ(mf->boxps[1], (posint{hi.x + g, hi.y + g}));

    // One point, then none.
    selectrecords({{12, 2}});
    mf->mshbufcul(2);
    EXPECT_EQ(s.ptsm, 1);
    EXPECT_NE(s.pt[idx(12, 2)], 0);
    EXPECT_EQ(s.pt[idx(3, 4)], 0);
    const posint p = mf->mshbuf[idx(12, 2)].pos;
    EXPECT_EQ(mf->boxps[2], (posint{101, 0}));
    EXPECT_EQ(mf->boxps[0], (posint{p.x - 2 * g, p.y - 2 * g}));
    EXPECT_EQ(mf->boxps[1], (posint{p.x + 2 * g, p.y + 2 * g}));

    selectrecords({});
    mf->mshbufcul(2);
    EXPECT_EQ(s.ptsm, 0);
    EXPECT_EQ(mf->boxps[2], (posint{0, 0}));
    EXPECT_EQ(mf->boxps[7], (posint{0, 0}));
}

TEST_F(OverlayWindow, CommittingAMoveMovesTheMarkedRecordsInTheModel) {
    // The last corner moves the mesh's box too.
    selectrecords({{3, 4}, {7, 9}, {20, 20}});
    mf->mshbufcul(2);
    // A record marked during the gesture but not yet in the model moves as well.
    mf->mshbuf[idx(10, 10)].selv = {100, 0};
    const std::vector<posflt> before = mf->dspmsh->mps;
    std::vector<posint> posbefore;
    for (const mshbufrec& r : mf->mshbuf) posbefore.push_back(r.pos);
    ASSERT_EQ(mf->dspmg, 1.0f);

    mf->clkpsd[0] = {200, 150};
    mf->clkpsd[1] = {203.5f, 148};
    mf->mshbufcul(3);

    const mshbs& m = *mf->dspmsh;
    const std::set<size_t> moved = {idx(3, 4), idx(7, 9), idx(20, 20), idx(10, 10)};
    for (size_t k = 0; k < m.mps.size(); ++k) {
        SCOPED_TRACE(k);
        const bool on = moved.count(k) > 0;
        const posflt want = on ? before[k] + posflt{3.5f, -2} : before[k];
        ASSERT_EQ(m.mps[k], want);
        // Rebuilt: the start-up points are whole pixels, so x moves by 3.5 -> 4.
        const mshbufrec& r = mf->mshbuf[k];
        EXPECT_EQ(r.pos, (on ? posint{posbefore[k].x + 4, posbefore[k].y - 2} : posbefore[k]));
        EXPECT_EQ(r.pos0, r.pos);
        EXPECT_EQ(r.mrk, (posint{r.pos.x - mf->grdsz1, r.pos.y - mf->grdsz1}));
        // The selection values come back from the model.
        EXPECT_EQ(r.selv.x, mf->dspsel->pt[k] ? 100 : 0);
    }
    EXPECT_EQ(mf->mshbuf[idx(10, 10)].selv, (posint{0, 0}));

    // Cell geometry and averages of the moved mesh.
    mshch fresh(m);
    fresh.culmtrx(m);
    ASSERT_EQ(mf->dspmch->mshseu.size(), fresh.mshseu.size());
    for (size_t t = 0; t < fresh.mshseu.size(); ++t) {
        ASSERT_EQ(mf->dspmch->mshseu[t].fwd, fresh.mshseu[t].fwd) << "triangle " << t;
        ASSERT_EQ(mf->dspmch->mshset[t].inv, fresh.mshset[t].inv) << "triangle " << t;
        ASSERT_EQ(mf->dspmch->mshset[t].x1, fresh.mshset[t].x1) << "triangle " << t;
    }
    mshbs again(m);
    again.average();
    again.averagebox();
    EXPECT_EQ(m.avgbox[3].x, before[idx(20, 20)].x + 3.5f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m.avgbox[k], again.avgbox[k]) << k;
    EXPECT_EQ(m.avg[0], again.avg[0]);

    // The selection's box follows the moved points.
    EXPECT_EQ(mf->dspsel->savgbox[2], m.pt(3, 4));
    EXPECT_EQ(mf->dspsel->savgbox[3], m.pt(20, 20));
    EXPECT_EQ(mf->boxps[5], mf->mshbuf[idx(3, 4)].pos);
    EXPECT_EQ(mf->boxps[6], mf->mshbuf[idx(20, 20)].pos);
    seld fit(*mf->dspsel);
    fit.selaverage(m);
    EXPECT_EQ(mf->dspsel->savg[0], fit.savg[0]);
    EXPECT_EQ(mf->boxps[2], (posint{100, 0}));
}

TEST_F(OverlayWindow, RecordsShowTheDestinationsMaskUnlessAMeshEditIsPending) {
    // Show source 0, whose mesh has no mask of its own; the mask lives in the destination.
    ASSERT_EQ(mf->dtlst[1], (posint{0, 0}));
    mf->switchimg(1);
    ASSERT_EQ(mf->dspmsh, &mc->dt[0][0]->msh->msh);
    mshbs& dst = mc->dt[1][0]->msh->msh;
    ASSERT_EQ(dst.msk.size(), mf->mshbuf.size());
    const size_t k = idx(4, 6);
    dst.msk[k] = {1, 0};
    dst.msk[idx(9, 2)] = {0, 1};

    struct row {
        int mosmd, trnsftype;
        bool destination;
    };
    for (const row r : {row{4, 0, true}, row{19, 0, false}, row{19, 2, false}, row{19, 3, true},
                        row{4, 2, true}}) {
        SCOPED_TRACE(testing::Message() << "mosmd " << r.mosmd << ", type " << r.trnsftype);
        mf->mosmd = uint8_t(r.mosmd);
        mf->trnsftype = r.trnsftype;
        mf->mshbufcul(1);
        EXPECT_EQ(mf->mshbuf[k].mask, (r.destination ? posint{1, 0} : posint{0, 0}));
        EXPECT_EQ(mf->mshbuf[idx(9, 2)].mask, (r.destination ? posint{0, 1} : posint{0, 0}));
        EXPECT_EQ(mf->mshbuf[idx(5, 6)].mask, (posint{0, 0}));
    }
    mf->mosmd = 4;
    mf->trnsftype = 0;
}

TEST_F(OverlayWindow, MeshColorButtonCyclesTheColourSetsAndRedrawsTheLines) {
    ASSERT_EQ(mf->mclr.num, 0);
    const mshbs& m = *mf->dspmsh;
    // The middle of a segment of row 3 (first colour) and of row 5 (second colour).
    const auto linepixel = [&](int32_t j) {
        const posint a = mf->mshbuf[idx(7, j)].pos, b = mf->mshbuf[idx(8, j)].pos;
        return mf->bmpbf.pixel((a.x + b.x) / 2, (a.y + b.y) / 2);
    };
    ASSERT_EQ(m.pt(7, 3).y, m.pt(8, 3).y);
    EXPECT_EQ(linepixel(3), qRgb(0, 0, 255));
    EXPECT_EQ(linepixel(5), qRgb(0, 255, 255));

    for (int32_t n = 1; n <= 30; ++n) {
        SCOPED_TRACE(testing::Message() << "click " << n);
        const int64_t draws = mf->bufferdraws;
        QTest::mouseClick(mf->buttonMCL, Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(mf->mclr.num, n % 30);
        EXPECT_GT(mf->bufferdraws, draws);
        EXPECT_EQ(linepixel(3), mf->mclr.mn1.rgb());
        EXPECT_EQ(linepixel(5), mf->mclr.mn2.rgb());
        if (n == 1) {
            // Scheme 1: Lime, Yellow, Cyan; the Wait sign is remade in the frame colour.
            EXPECT_EQ(linepixel(3), qRgb(0, 255, 0));
            EXPECT_EQ(linepixel(5), qRgb(255, 255, 0));
            bool cyan = false;
            for (int y = 0; y < mf->bmpwait.height() && !cyan; ++y)
                for (int x = 0; x < mf->bmpwait.width() && !cyan; ++x)
                    cyan = mf->bmpwait.pixel(x, y) == qRgb(0, 255, 255);
            EXPECT_TRUE(cyan);
        }
    }
    EXPECT_EQ(linepixel(3), qRgb(0, 0, 255));
    EXPECT_EQ(linepixel(5), qRgb(0, 255, 255));
}

} // namespace
} // namespace morvane
