// Mesh window pointer editing: hit test, point drag, rubber band, moving the selection, right
// click and right drag, the second button, the wheel, the colour ramp, and the reference
// drag, all through mouse events sent to the window.
#include "core/textfmt.h"
#include "ui/maincontroll.h"
#include "ui/mainform.h"
#include "uitest.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace QTestPrivate {
// QTest keeps here the set of buttons it believes are held, and builds later mouse events from it.
// The fixture needs write access, because a test that stops at a failed ASSERT between press and
// release would otherwise leave a button held for the next test.
extern Q_TESTLIB_EXPORT Qt::MouseButtons qtestMouseButtons;
}

namespace morvane {
namespace {

// Fixture that drives the main window by mouse and reads its state back. The tests follow a
// gesture through mosmd: 4 is the resting value; a left press gives 5 on an unselected point, 6 on
// a selected one, 7 inside the selection box between points and 9 on a cell outside it; moving
// turns 5 into 8, 6 into 11 and 9 into 10. A right press gives 15, and 14 once moved. Points have
// three states to compare: the model (mesh), the selection (sel) and the window's buffer (mshbuf),
// which differ while a drag is under way.
class PointerTest : public uitest::programtest {
  protected:
    void SetUp() override {
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        programtest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // tested here before mf is dereferenced.
        if (HasFatalFailure()) return;
        ASSERT_NE(mf->dspmsh, nullptr);
        // Every expected mode change in the tests starts from this value.
        ASSERT_EQ(mf->mosmd, 4);
    }
    void TearDown() override {
        // Cleared before the window is taken down, so a gesture cut short by a failed assertion
        // does not reach past its own test.
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        programtest::TearDown();
    }

    mshbs& mesh() const { return *mf->dspmsh; }
    seld& sel() const { return *mf->dspsel; }
    // The same index addresses the mesh positions, the selection bytes and the buffer records, so
    // one value of idx can be used on all three.
    size_t idx(int32_t i, int32_t j) const { return size_t(mesh().ptidx(i, j)); }

    // Window point of buffer point b, and of mesh point (i, j) as drawn.
    QPoint win(posint b) const {
        // Shifts by the difference between the window origin wdpt and the buffer origin bfpt. As
        // bfpt changes when the view scrolls, a window point worked out earlier no longer names
        // the same image point after a scroll.
        return {b.x + mf->wdpt.x - mf->bfpt.x, b.y + mf->wdpt.y - mf->bfpt.y};
    }
    // Reads the buffer, not the model: after a test writes to mesh() directly, mshbufcul(1) must
    // run before at() gives the new place.
    QPoint at(int32_t i, int32_t j) const { return win(mf->mshbuf[idx(i, j)].pos); }
    // Window point of an image point.
    QPoint atimage(posflt p) const { return win(mf->tobuf(p)); }

    void press(Qt::MouseButton b, QPoint p) { QTest::mousePress(mf, b, Qt::NoModifier, p); }
    void move(QPoint p) { QTest::mouseMove(mf, p); }
    void release(Qt::MouseButton b, QPoint p) { QTest::mouseRelease(mf, b, Qt::NoModifier, p); }
    // Sends a move with no button down by building the event itself, so the result does not depend
    // on the button state QTest keeps.
    void hover(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(mf->mapToGlobal(p)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(mf, &e);
    }
    // The delta is the vertical angle delta, 120 for one notch of a common wheel. The held buttons
    // are passed explicitly, since they decide between zooming and scrolling, and they need not
    // agree with what QTest has pressed.
    void wheel(QPoint p, int delta, Qt::MouseButtons held) {
        QWheelEvent e(QPointF(p), QPointF(mf->mapToGlobal(p)), QPoint(), QPoint(0, delta), held,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(mf, &e);
    }
    // A left drag from p by the window delta d, in two moves.
    void drag(QPoint p, QPoint d) {
        press(Qt::LeftButton, p);
        // The halfway move makes the window handle an intermediate position; the move that follows
        // has the full d, so rounding in d / 2 does not affect the end point.
        move(p + d / 2);
        move(p + d);
        release(Qt::LeftButton, p + d);
    }

    // Selects the given points in the model, as a committed selection would leave it.
    void select(const std::vector<posint>& pts) {
        // Adds to the current selection and clears nothing, so a second call in the same test
        // extends the first. The bytes are written directly, hence the derived selection data must
        // be refreshed next, and the window buffer last.
        for (posint g : pts) sel().pt[idx(g.x, g.y)] = 100;
        sel().checksel();
        sel().selaveragebox(mesh());
        sel().selaverage(mesh());
        mf->mshbufcul(1);
    }
    // Returns a copy, which lets a test keep the state before a gesture and compare it afterwards.
    std::vector<uint8_t> selection() const { return sel().pt; }
};

// ---- Hit test -------------------------------------------------------------------------------

using PointerHitTest = PointerTest;

TEST_F(PointerHitTest, MarkerSquareIsTheHitRadius) {
    const int g = mf->grdsz1;
    ASSERT_EQ(g, 4);
    struct hitcase {
        QPoint off;
        bool hit;
    };
    // With g = 4, offsets up to and including 4 on both axes hit, and 5 on either axis misses. The
    // corner (4, 4) is about 5.7 pixels away and still hits, which tells a square from a circle of
    // radius 4.
    const hitcase cases[] = {
        {{-g, 0}, true},      {{g, g}, true},      {{-g, -g}, true},
        {{-g - 1, 0}, false}, {{0, g + 1}, false}, {{g + 1, -g}, false},
    };
    for (const hitcase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.off.x() << "," << c.off.y());
        press(Qt::LeftButton, at(7, 6) + c.off);
        if (c.hit) {
            EXPECT_EQ(mf->mosmd, 5);
            EXPECT_EQ(mf->clkps[5], (posint{7, 6}));
            EXPECT_EQ(mf->labelCogrd->text(), QStringLiteral("[    7,    6]"));
        } else {
            EXPECT_EQ(mf->mosmd, 9); // on a cell, outside any selection
            // A press that misses the marker still has to find a cell; a negative value here would
            // mean none was found.
            EXPECT_GE(mf->clkpsd[3].x, 0);
        }
        // The right button drops the press, so that no click toggles the point.
        press(Qt::RightButton, at(7, 6) + c.off);
        EXPECT_EQ(mf->mosmd, 4);
        release(Qt::RightButton, at(7, 6) + c.off);
        release(Qt::LeftButton, at(7, 6) + c.off);
        // Neither release may act as a click. This also leaves every case starting with no
        // selection, so that a miss gives mode 9 and a hit gives mode 5 each time.
        EXPECT_EQ(sel().ptsm, 0);
    }
}

TEST_F(PointerHitTest, OverlappingMarkersLowerRowThenLowerColumnWins) {
    // Three points on one spot: (6, 4) of row 4, and (4, 5), (5, 5) of row 5.
    const posflt spot = mesh().pt(5, 5);
    // The two neighbours are put one pixel from (5, 5), so a press there lies within the 4 pixel
    // marker square of all three. The nearest point does not win: (5, 5) is exactly under the
    // pointer and loses both times.
    mesh().pt(6, 4) = spot + posflt{1, 0};
    mesh().pt(4, 5) = spot + posflt{0, 1};
    mf->mshbufcul(1);
    press(Qt::LeftButton, at(5, 5));
    EXPECT_EQ(mf->clkps[5], (posint{6, 4}));
    release(Qt::LeftButton, at(5, 5));

    // With row 4 moved 100 pixels down, the two candidates left share row 5 and only the column
    // decides.
    mesh().pt(6, 4) = mesh().pt(4, 5) + posflt{0, 100}; // out of the way
    mf->mshbufcul(1);
    press(Qt::LeftButton, at(5, 5));
    EXPECT_EQ(mf->clkps[5], (posint{4, 5}));
    release(Qt::LeftButton, at(5, 5));
}

TEST_F(PointerHitTest, PressesInsideTheSelectionBox) {
    select({{4, 4}, {6, 6}});
    // In these tests boxps[2].x is 100 with two points selected, 101 with a single one and 0 with
    // none.
    ASSERT_EQ(mf->boxps[2].x, 100);
    // An unselected point inside the box, a selected point, and the box between points.
    press(Qt::LeftButton, at(5, 5));
    EXPECT_EQ(mf->mosmd, 5);
    release(Qt::LeftButton, at(5, 5)); // a click: toggles (5, 5) on
    EXPECT_EQ(sel().pt[idx(5, 5)], 100);

    press(Qt::LeftButton, at(4, 4));
    EXPECT_EQ(mf->mosmd, 6);
    release(Qt::LeftButton, at(4, 4)); // toggles (4, 4) off
    EXPECT_EQ(sel().pt[idx(4, 4)], 0);

    // The two clicks above have left (5, 5) and (6, 6) selected, so the box now spans just cell
    // (5, 5). This point lies a quarter of the way along that cell's diagonal, inside the box but
    // away from the markers at its ends.
    const QPoint between = atimage(mesh().pt(5, 5) * 0.75f + mesh().pt(6, 6) * 0.25f);
    press(Qt::LeftButton, between);
    EXPECT_EQ(mf->mosmd, 7);
    EXPECT_EQ(mf->clkps[5], (posint{5, 5}));
    EXPECT_EQ(mf->clkpsd[3].x, 0); // the upper-left triangle
    const std::vector<uint8_t> before = selection();
    release(Qt::LeftButton, between); // a click in a mesh operation changes nothing
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(selection(), before);
}

TEST_F(PointerHitTest, PressLeftOfThePictureAreaIsIgnored) {
    const QString lbl = mf->labelCoord->text();
    // The draw counter shows that the press caused no redraw at all, which an unchanged mode alone
    // would not prove.
    const int64_t draws = mf->bufferdraws;
    press(Qt::LeftButton, QPoint(mf->wdpt.x - 1, mf->wdpt.y + 50));
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(mf->bufferdraws, draws);
    EXPECT_EQ(mf->labelCoord->text(), lbl);
    release(Qt::LeftButton, QPoint(mf->wdpt.x - 1, mf->wdpt.y + 50));
}

// ---- One point ------------------------------------------------------------------------------

using PointerDrag = PointerTest;

TEST_F(PointerDrag, OnePointMovesByTheDragDeltaAndKeepsTheSelection) {
    // These two points are selected but far from the dragged one. They must neither move along
    // with it nor lose their selection.
    select({{2, 2}, {3, 2}});
    const std::vector<uint8_t> selbefore = selection();
    const std::vector<posflt> before = mesh().mps;
    const int64_t renders = mc->core.rendercount;
    const QPoint p = at(8, 7);

    press(Qt::LeftButton, p);
    EXPECT_EQ(mf->mosmd, 5);
    move(p + QPoint(5, 3));
    move(p + QPoint(10, 7));
    // During the drag only the buffer carries the move.
    EXPECT_EQ(mf->mosmd, 8);
    EXPECT_EQ(mesh().mps, before);
    EXPECT_EQ(mc->core.rendercount, renders);
    const mshbufrec& r = mf->mshbuf[idx(8, 7)];
    // pos is the place being drawn and pos0 the place at the press, so their difference is the
    // whole drag, (10, 7), and not the last step of (5, 4).
    EXPECT_EQ(r.pos.x - r.pos0.x, 10);
    EXPECT_EQ(r.pos.y - r.pos0.y, 7);
    // mrk is the marker's corner, 4 pixels up and left of the point. It has to follow pos, or the
    // marker would be drawn apart from its point.
    EXPECT_EQ(r.mrk.x - r.pos.x, -mf->grdsz1);
    EXPECT_EQ(mf->labelCodef->text(), QStringLiteral("<  +10,   +7>"));
    release(Qt::LeftButton, p + QPoint(10, 7));

    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_GT(mc->core.rendercount, renders);
    for (size_t k = 0; k < before.size(); ++k) {
        // At magnification 1 a window delta of (10, 7) is the same delta in image units, so exact
        // comparison works. All the other points are compared too, to catch a commit that touches
        // a neighbour.
        const posflt want = k == idx(8, 7) ? before[k] + posflt{10, 7} : before[k];
        ASSERT_EQ(mesh().mps[k], want) << k;
    }
    EXPECT_EQ(selection(), selbefore);
    EXPECT_EQ(mf->labelCodef->text(), QStringLiteral("<  +10,   +7>"));
    EXPECT_TRUE(mf->labelCogrd->text().isEmpty());
    // The buffer shows the committed model again.
    EXPECT_EQ(mf->mshbuf[idx(8, 7)].pos, mf->tobuf(mesh().pt(8, 7)));
}

TEST_F(PointerDrag, NeedsThePointMarkers) {
    struct showcase {
        uint8_t meshon;
        bool moves;
    };
    // The same drag moves the point at meshon 4 and does nothing at 3 or 1.
    for (const showcase c : {showcase{4, true}, showcase{3, false}, showcase{1, false}}) {
        SCOPED_TRACE(int(c.meshon));
        mf->meshon = c.meshon;
        // Taken again on each pass, because the first case really moves the point and renders.
        const std::vector<posflt> before = mesh().mps;
        const int64_t renders = mc->core.rendercount;
        drag(at(9, 9), QPoint(6, -4));
        EXPECT_EQ(mf->mosmd, 4);
        EXPECT_EQ(mesh().mps != before, c.moves);
        EXPECT_EQ(mc->core.rendercount > renders, c.moves);
    }
}

TEST_F(PointerDrag, ClickTogglesOnePoint) {
    press(Qt::LeftButton, at(3, 3));
    release(Qt::LeftButton, at(3, 3));
    EXPECT_EQ(sel().pt[idx(3, 3)], 100);
    EXPECT_EQ(sel().ptsm, 1);
    EXPECT_EQ(mf->boxps[2].x, 101);
    // A release at the press point still writes a zero delta to the label.
    EXPECT_EQ(mf->labelCodef->text(), QStringLiteral("<    0,    0>"));
    press(Qt::LeftButton, at(3, 3));
    // The point is now selected, so the same press gives 6 where the first gave 5. The click
    // toggles it off again all the same.
    EXPECT_EQ(mf->mosmd, 6);
    release(Qt::LeftButton, at(3, 3));
    EXPECT_EQ(sel().ptsm, 0);
}

TEST_F(PointerDrag, ClickedPointsAreMovedThroughThePanel) {
    mf->activateWindow();
    // The text box must be able to take keyboard focus, and that requires an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(mf));
    ASSERT_EQ(mf->comboBoxVr->currentText(), QStringLiteral("Move-Size"));
    const std::vector<posflt> before = mesh().mps;
    // Each click selects one more point and leaves the panel ready for an operation.
    for (const posint g : {posint{3, 3}, posint{5, 3}}) {
        press(Qt::LeftButton, at(g.x, g.y));
        release(Qt::LeftButton, at(g.x, g.y));
        ASSERT_EQ(mf->mosmd, 4);
        // Checked after both clicks: the panel must be ready with one point selected and stay
        // ready when a second is added.
        for (size_t k = 0; k < 4; ++k) EXPECT_TRUE(mf->textBoxV[k]->isEnabled()) << k;
        EXPECT_EQ(mf->textBoxV0->text(), QStringLiteral("0"));
    }
    ASSERT_EQ(sel().ptsm, 2);

    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton);
    // Clicking into the box starts an operation of its own, with mode 19, which lasts until the
    // press in the picture.
    ASSERT_EQ(mf->mosmd, 19);
    // Selecting the text makes the typed digits replace the 0 already there instead of being added
    // to it.
    mf->textBoxV0->selectAll();
    QTest::keyClicks(mf->textBoxV0, QStringLiteral("10"));
    // The click into the picture applies the move.
    press(Qt::LeftButton, at(12, 12));
    release(Qt::LeftButton, at(12, 12));
    EXPECT_EQ(mf->mosmd, 4);
    for (const posint g : {posint{3, 3}, posint{5, 3}}) {
        EXPECT_FLOAT_EQ(mesh().mps[idx(g.x, g.y)].x, before[idx(g.x, g.y)].x + 10);
        EXPECT_FLOAT_EQ(mesh().mps[idx(g.x, g.y)].y, before[idx(g.x, g.y)].y);
    }
    // The press that applies the move lands on point (12, 12), which must not be moved by it.
    EXPECT_EQ(mesh().mps[idx(12, 12)], before[idx(12, 12)]);
}

TEST_F(PointerDrag, AClickedPointOffersThePadOfAPointwiseColourEdit) {
    mf->comboBoxTransType->setCurrentIndex(5); // "Brightness"
    mf->comboBoxVr->setCurrentIndex(2);        // "Point-wise"
    // With no point selected the pad stays hidden even though the colour edit is chosen, so the
    // click alone has to bring it up.
    ASSERT_TRUE(mf->pictureBoxCNTL->isHidden());
    press(Qt::LeftButton, at(7, 7));
    release(Qt::LeftButton, at(7, 7));
    ASSERT_EQ(sel().ptsm, 1);
    EXPECT_FALSE(mf->pictureBoxCNTL->isHidden());
    for (size_t k = 2; k < 6; ++k) EXPECT_TRUE(mf->buttonV[k]->isEnabled()) << k;
}

TEST_F(PointerDrag, SecondButtonAbandonsTheDrag) {
    const std::vector<posflt> before = mesh().mps;
    const int64_t renders = mc->core.rendercount;
    const QPoint p = at(6, 6);
    press(Qt::LeftButton, p);
    move(p + QPoint(12, 9));
    ASSERT_EQ(mf->mosmd, 8);
    // The second press comes while the left button is still down. It ends the drag at once,
    // without waiting for either release.
    press(Qt::RightButton, p + QPoint(12, 9));
    EXPECT_EQ(mf->mosmd, 4);
    // The redraw shows the point back in its place.
    EXPECT_EQ(mf->mshbuf[idx(6, 6)].pos, mf->mshbuf[idx(6, 6)].pos0);
    release(Qt::RightButton, p + QPoint(12, 9));
    release(Qt::LeftButton, p + QPoint(12, 9));
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(mesh().mps, before);
    EXPECT_EQ(mc->core.rendercount, renders);
    // The late left release must not be taken for a click, which would have toggled (6, 6) on.
    EXPECT_EQ(sel().ptsm, 0);
}

// ---- Rubber band ----------------------------------------------------------------------------

using PointerBand = PointerTest;

TEST_F(PointerBand, TogglesTheCoveredPointsAndFollowsThePointerBack) {
    // One point inside the coming band is selected beforehand, so the test can tell toggling from
    // plain selecting.
    select({{5, 5}});
    const std::vector<uint8_t> before = selection();
    // From the middle of cell (3, 3) to the middle of cell (5, 5): points 4..5 x 4..5.
    const QPoint a = atimage((mesh().pt(3, 3) + mesh().pt(4, 4)) * 0.5f);
    const QPoint b = atimage((mesh().pt(5, 5) + mesh().pt(6, 6)) * 0.5f);
    press(Qt::LeftButton, a);
    // The press lies in cell (3, 3), just outside a selection that starts at (5, 5), and so starts
    // a band and not a mesh operation.
    ASSERT_EQ(mf->mosmd, 9);
    move(b);
    EXPECT_EQ(mf->mosmd, 10);
    const auto bufsel = [this](int32_t i, int32_t j) { return mf->mshbuf[idx(i, j)].selv.x; };
    EXPECT_EQ(bufsel(4, 4), 100);
    EXPECT_EQ(bufsel(5, 4), 100);
    EXPECT_EQ(bufsel(4, 5), 100);
    EXPECT_EQ(bufsel(5, 5), 0); // selected at the press: inverted
    EXPECT_EQ(bufsel(6, 6), 0);
    EXPECT_EQ(bufsel(3, 3), 0);
    EXPECT_EQ(selection(), before); // nothing committed yet

    // Back to the press point: the band covers no point, the press state returns.
    move(a);
    // Each move works from the state saved at the press (selv0), not from the previous move.
    // Toggling the live state instead would leave points flipped after the band has shrunk.
    for (size_t k = 0; k < mf->mshbuf.size(); ++k)
        ASSERT_EQ(mf->mshbuf[k].selv, mf->mshbuf[k].selv0) << k;

    move(b);
    release(Qt::LeftButton, b);
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(sel().pt[idx(4, 4)], 100);
    EXPECT_EQ(sel().pt[idx(5, 4)], 100);
    EXPECT_EQ(sel().pt[idx(4, 5)], 100);
    EXPECT_EQ(sel().pt[idx(5, 5)], 0);
    EXPECT_EQ(sel().ptsm, 3);

    // The same band again over the now selected points deselects them and reselects (5, 5).
    press(Qt::LeftButton, a);
    move(b);
    release(Qt::LeftButton, b);
    // Toggling twice is the identity: the three points go from 100 to 0 and (5, 5) from 0 back to
    // 100, exactly the selection the test began with.
    EXPECT_EQ(selection(), before);
}

TEST_F(PointerBand, NeedsTheMeshLines) {
    // At this setting the gesture that selects points in the test above must leave the selection
    // empty.
    mf->meshon = 2;
    const QPoint a = atimage((mesh().pt(3, 3) + mesh().pt(4, 4)) * 0.5f);
    const QPoint b = atimage((mesh().pt(5, 5) + mesh().pt(6, 6)) * 0.5f);
    press(Qt::LeftButton, a);
    move(b);
    release(Qt::LeftButton, b);
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(sel().ptsm, 0);
}

// ---- Right button ---------------------------------------------------------------------------

using PointerRight = PointerTest;

TEST_F(PointerRight, ClickReleasesTheSelectionAndDragOnlyMeasures) {
    select({{4, 4}, {5, 4}, {9, 9}});
    const QPoint p = atimage({300.5f, 200.5f});
    press(Qt::RightButton, p);
    EXPECT_EQ(mf->mosmd, 15);
    move(p + QPoint(20, -8));
    EXPECT_EQ(mf->mosmd, 14);
    EXPECT_EQ(mf->labelCodef->text(), QStringLiteral("<  +20,   -8>"));
    release(Qt::RightButton, p + QPoint(20, -8));
    EXPECT_EQ(mf->mosmd, 4);
    // Once the pointer has moved, the release is no longer a click, so the three selected points
    // survive.
    EXPECT_EQ(sel().ptsm, 3);

    press(Qt::RightButton, p);
    release(Qt::RightButton, p);
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(sel().ptsm, 0);
    // The count and the bytes are checked separately, since a count of 0 could hide points that
    // are still marked.
    for (uint8_t v : sel().pt) ASSERT_EQ(v, 0);
    EXPECT_EQ(mf->boxps[2].x, 0);
}

// ---- Moving the selection -------------------------------------------------------------------

using PointerMove = PointerTest;

TEST_F(PointerMove, AllSelectedPointsMoveAndOnlyTheirAreaIsRendered) {
    const std::vector<posint> block{{12, 12}, {13, 12}, {12, 13}, {13, 13}};
    select(block);
    const std::vector<posflt> before = mesh().mps;
    // A deep copy is needed, because the displayed image is compared with this one after the
    // commit has redrawn it.
    const QImage pic = mf->dspimg->img->copy();
    const int64_t renders = mc->core.rendercount;

    const QPoint p = at(12, 12);
    press(Qt::LeftButton, p);
    ASSERT_EQ(mf->mosmd, 6);
    move(p + QPoint(4, 2));
    // Positions count from the press point, so the result is (9, -6) and not the sum of the two
    // moves, (13, -4).
    move(p + QPoint(9, -6));
    EXPECT_EQ(mf->mosmd, 11);
    EXPECT_EQ(mesh().mps, before);
    EXPECT_EQ(mc->core.rendercount, renders);
    // The box follows the points.
    EXPECT_EQ(mf->boxps[3].x - mf->boxps[5].x, 9);
    EXPECT_EQ(mf->boxps[3].y - mf->boxps[5].y, -6);
    release(Qt::LeftButton, p + QPoint(9, -6));

    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_GT(mc->core.rendercount, renders);
    std::vector<posflt> want = before;
    // Only the four selected points are shifted in the expected mesh. Comparing the whole vector
    // also proves that the others stay in place.
    for (posint g : block) want[idx(g.x, g.y)] += posflt{9, -6};
    EXPECT_EQ(mesh().mps, want);
    EXPECT_EQ(sel().ptsm, 4);

    // Far from the moved cells (x < 288 or y < 216, more than two cells away) the composite
    // is untouched; around them it changed.
    const QImage& now = *mf->dspimg->img;
    int changednear = 0;
    // Every third pixel in each direction is enough to notice a wrongly rendered area and keeps
    // the loop short.
    for (int y = 0; y < now.height(); y += 3)
        for (int x = 0; x < now.width(); x += 3) {
            const bool far = x < 288 || y < 216;
            if (far) {
                ASSERT_EQ(now.pixel(x, y), pic.pixel(x, y)) << x << "," << y;
            } else if (now.pixel(x, y) != pic.pixel(x, y)) {
                ++changednear;
            }
        }
    EXPECT_GT(changednear, 0);
}

TEST_F(PointerMove, ZeroMoveCommitsAndRendersNothing) {
    select({{12, 12}, {13, 12}});
    const std::vector<posflt> before = mesh().mps;
    const int64_t renders = mc->core.rendercount;
    const QPoint p = at(12, 12);
    press(Qt::LeftButton, p);
    move(p + QPoint(6, 6));
    ASSERT_EQ(mf->mosmd, 11);
    // The release position decides: the pointer is back at the press point, so the delta is 0
    // although the last move was at (6, 6). As a move had begun, the release does not count as a
    // click either.
    release(Qt::LeftButton, p);
    EXPECT_EQ(mesh().mps, before);
    EXPECT_EQ(mc->core.rendercount, renders);
}

// ---- Wheel ----------------------------------------------------------------------------------

using PointerWheel = PointerTest;

TEST_F(PointerWheel, RightButtonZoomsByStepsAndClamps) {
    const QPoint p = atimage({320, 240});
    hover(p);
    struct zoomcase {
        double from;
        int delta;
        double to;
    };
    // One notch of 120 changes the magnification by 0.005, two notches by 0.01, and the result is
    // held between 0.1 and 9.8. The last case steps over the limit: 0.103 - 0.005 = 0.098, which
    // becomes 0.1.
    const zoomcase cases[] = {
        {1.0, 120, 1.005}, {1.0, -120, 0.995}, {1.0, 240, 1.01},
        {9.8, 120, 9.8},   {0.1, -120, 0.1},   {0.103, -120, 0.1},
    };
    for (const zoomcase& c : cases) {
        SCOPED_TRACE(c.from);
        mf->numericUpDownMgnf->setValue(c.from);
        // Setting the value changes the magnification and with it the image point under p, so the
        // pointer position is reported again before the wheel turns.
        hover(p);
        wheel(p, c.delta, Qt::RightButton);
        EXPECT_DOUBLE_EQ(mf->dcmmg, c.to);
        EXPECT_FLOAT_EQ(mf->dspmg, float(c.to));
        EXPECT_DOUBLE_EQ(mf->imgmg[1][0], c.to);
        EXPECT_DOUBLE_EQ(mf->numericUpDownMgnf->value(), c.to);
    }
}

TEST_F(PointerWheel, ZoomDropsARightGesture) {
    const QPoint p = atimage({320, 240});
    press(Qt::RightButton, p);
    ASSERT_EQ(mf->mosmd, 15);
    wheel(p, 120, Qt::RightButton);
    // The wheel turns the right press into a zoom. The gesture is dropped at once, and the release
    // that follows has nothing left to finish.
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_DOUBLE_EQ(mf->dcmmg, 1.005);
    release(Qt::RightButton, p);
}

TEST_F(PointerWheel, WithoutButtonScrollsATenthOfTheView) {
    const float y0 = mf->dppt.y;
    // whlstp is the scroll per unit of wheel delta, so a full notch is 120 times it. A positive
    // delta moves the view up, which lowers dppt.y.
    const float step = mf->whlstp * 120;
    EXPECT_NEAR(step, mf->dporg.height() / 10.0f, 1e-3f);
    wheel(atimage({320, 240}), 120, Qt::NoButton);
    EXPECT_FLOAT_EQ(mf->dppt.y, y0 - step);
    wheel(atimage({320, 240}), -120, Qt::NoButton);
    EXPECT_FLOAT_EQ(mf->dppt.y, y0);
}

TEST_F(PointerWheel, ScrollDuringADragKeepsTheDrag) {
    const std::vector<posflt> before = mesh().mps;
    const QPoint p = at(10, 8);
    press(Qt::LeftButton, p);
    move(p + QPoint(5, 5));
    ASSERT_EQ(mf->mosmd, 8);
    const int32_t b0 = mf->bfpt.y;
    wheel(p + QPoint(5, 5), -120, Qt::LeftButton); // scroll down
    const int32_t scrolled = mf->bfpt.y - b0;
    ASSERT_GT(scrolled, 0);
    EXPECT_EQ(mf->mosmd, 8);
    // The pointer stays still in the window while the buffer moves under it, so the point has to
    // travel the scrolled distance as well. If the view scrolled by 48, the vertical delta would
    // be 5 + 48 = 53, and x would stay at 5.
    EXPECT_EQ(mf->mshbuf[idx(10, 8)].pos.y - mf->mshbuf[idx(10, 8)].pos0.y, 5 + scrolled);
    // Released at the same window point as before the scroll; the commit must still include the
    // scrolled distance.
    release(Qt::LeftButton, p + QPoint(5, 5));
    const posflt want = before[idx(10, 8)] + posflt{5, float(5 + scrolled)};
    EXPECT_EQ(mesh().pt(10, 8), want);
}

// ---- Labels ---------------------------------------------------------------------------------

using PointerLabels = PointerTest;

TEST_F(PointerLabels, HoverShowsPositionAndColourOutsideShowsDashes) {
    const posflt ip{100.4f, 50.6f};
    hover(atimage(ip));
    // The window point was rounded to whole pixels, so the image position is read back from the
    // window instead of using ip.
    const posflt ipos = mf->clkpsd[1];
    const QString pos = cformat(QStringLiteral("({0,5},{1,5})"), {roundi(ipos.x), roundi(ipos.y)});
    EXPECT_EQ(mf->labelCoord->text(), pos);
    // The label rounds the position but the colour lookup cuts off the fraction: a y of 50.6 is
    // shown as 51 and read from row 50. Rows come first in this table.
    const hsvclr c = mf->dspimg->hsvptr[size_t(ipos.y)][int(ipos.x)];
    EXPECT_EQ(mf->labelCodef->text(), cformat(QStringLiteral("Bright: {0:+##0;-##0}"), {c.v}));
    EXPECT_TRUE(mf->labelCogrd->text().startsWith(QStringLiteral("Chroma:")));
    EXPECT_EQ(mf->labelCoHue->text(), c.clrstring());

    // At half size the picture fills only part of the view; its right part is outside.
    mf->numericUpDownMgnf->setValue(0.5);
    // Two pixels in from the right edge of the view, which at magnification 0.5 lies beyond the
    // picture.
    hover(QPoint(mf->wdpt.x + mf->wdsp.width() - 2, mf->wdpt.y + 5));
    EXPECT_EQ(mf->labelCoord->text(), QStringLiteral("(-----,-----)"));
    EXPECT_TRUE(mf->labelCodef->text().isEmpty());
    EXPECT_TRUE(mf->labelCoHue->text().isEmpty());
}

// ---- Colour ramp ----------------------------------------------------------------------------

using PointerRamp = PointerTest;

TEST_F(PointerRamp, BrightnessClickAddsARampAcrossTheSelection) {
    mf->comboBoxTransType->setCurrentIndex(5);
    ASSERT_EQ(mf->trnsftype, 5);
    mf->comboBoxVr->setCurrentIndex(0); // "Mesh-Linear"
    std::vector<posint> block;
    for (int32_t j = 4; j <= 6; ++j)
        for (int32_t i = 4; i <= 6; ++i) block.push_back({i, j});
    select(block);
    // A copy of plane 2 before the click. It is stored row by row, 40 values wide with two samples
    // per cell in each direction, so sample (x, y) is at y * 40 + x.
    const std::vector<float> plane = mesh().clr[2];
    const int64_t renders = mc->core.rendercount;

    // A click in cell (9, 5), right of and a little below the selection's centre.
    const QPoint p = atimage((mesh().pt(9, 5) + mesh().pt(10, 6)) * 0.5f);
    press(Qt::LeftButton, p);
    ASSERT_EQ(mf->mosmd, 9);
    // The release comes without any move, so no band has started and the press in mode 9 ends as a
    // click.
    release(Qt::LeftButton, p);
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_GT(mc->core.rendercount, renders);

    // Index ramp: centre (5, 5), L = sqrt((W^2 + H^2) * (2^2 + 2^2)), u = r / L * 60.
    const posflt r = mf->clkpsd[1] - sel().savgbox[0];
    const double w = sel().savgbox[1].x, h = sel().savgbox[1].y;
    EXPECT_FLOAT_EQ(float(w), mesh().pt(6, 4).x - mesh().pt(4, 4).x);
    EXPECT_FLOAT_EQ(float(h), mesh().pt(4, 6).y - mesh().pt(4, 4).y);
    // The factor 8 is 2^2 + 2^2, the index span of the block. With W = 64 and H = 48, for example,
    // l would be sqrt(6400 * 8), about 226.3, and an r.x of 100 would give a ux of about 26.5 per
    // index step.
    const double l = std::sqrt((w * w + h * h) * 8);
    const double ux = r.x / l * 60, uy = r.y / l * 60;
    // Bottom-right corner of cell (5, 5) is point (6, 6); top-left of cell (4, 4) is (4, 4).
    EXPECT_NEAR(mesh().plane(2, 11, 11), plane[11 * 40 + 11] + (ux + uy), 1e-4);
    EXPECT_NEAR(mesh().plane(2, 8, 8), plane[8 * 40 + 8] - (ux + uy), 1e-4);
    EXPECT_GT(mesh().plane(2, 11, 11), mesh().plane(2, 8, 8));
    // The centre point gets no step, and cells outside the selection keep their values.
    EXPECT_NEAR(mesh().plane(2, 10, 10), plane[10 * 40 + 10], 1e-5);
    EXPECT_EQ(mesh().plane(2, 2, 2), plane[2 * 40 + 2]);
    // The selected cells 4 and 5 own samples 8 to 11, so column 12 is the first one beyond them
    // and must keep its value.
    EXPECT_EQ(mesh().plane(2, 12, 8), plane[8 * 40 + 12]);
    // The selection itself is not changed by the click.
    EXPECT_EQ(sel().ptsm, 9);
}

TEST_F(PointerRamp, MeshOperationOrNoSelectionChangesNothing) {
    struct rampcase {
        int type;
        bool selected;
    };
    // The case without a selection has to come first, as the points selected for the second case
    // are not cleared within the loop.
    for (const rampcase c : {rampcase{5, false}, rampcase{0, true}}) {
        SCOPED_TRACE(c.type);
        mf->comboBoxTransType->setCurrentIndex(c.type);
        if (c.selected) select({{4, 4}, {6, 6}});
        const std::vector<float> plane = mesh().clr[2];
        const int64_t renders = mc->core.rendercount;
        const QPoint p = atimage((mesh().pt(9, 5) + mesh().pt(10, 6)) * 0.5f);
        press(Qt::LeftButton, p);
        release(Qt::LeftButton, p);
        EXPECT_EQ(mesh().clr[2], plane);
        EXPECT_EQ(mc->core.rendercount, renders);
    }
}

// ---- Reference placement --------------------------------------------------------------------

class PointerReference : public PointerTest {
  protected:
    // Puts a 200 x 100 reddish reference over a black 640 x 480 picture and shows it in the
    // window. refmake runs once image, picture and mesh are in place, and the entry is bound
    // before the size, position and buffer are recomputed for it. The resting mode here is 2
    // instead of 4.
    void SetUp() override {
        PointerTest::SetUp();
        auto ref = std::make_shared<dtm>(std::make_shared<imgd>(200, 100, QColor(200, 40, 40)), 20,
                                         20, uint8_t(2));
        ref->imd = std::make_shared<imgd>(640, 480, QColor(0, 0, 0));
        ref->msh = mc->dt[1][0]->msh;
        ref->refmake();
        mc->dt[1][1] = ref;
        // The window shows the reference and places it.
        mf->dtlst[0] = {1, 1};
        mf->bindentry();
        mf->setimgsize(1);
        mf->setbufpos(1);
        mf->mshbufcul(1);
        mf->dr = 1;
        mf->mosmd = 2;
        ASSERT_EQ(mf->dspdt, ref);
    }
    // Returns a copy, so that a placement saved before a drag does not change with it.
    magnfd placement() const { return *mf->dspdt->mgn; }
    QRgb pixel(int x, int y) const { return mf->dspdt->imd->img->pixel(x, y); }
};

TEST_F(PointerReference, LeftDragMovesThePlacementAndSecondButtonRestoresIt) {
    const magnfd start = placement();
    const QPoint p = atimage({100, 50});
    press(Qt::LeftButton, p);
    EXPECT_EQ(mf->mosmd, 17);
    move(p + QPoint(15, 10));
    EXPECT_EQ(placement(), (magnfd{start.x + 15, start.y + 10, start.w, start.h}));
    // The corner has moved by (15, 10), so a pixel 5 inside the old corner is uncovered and shows
    // the black ground.
    EXPECT_EQ(pixel(int(start.x) + 5, int(start.y) + 5), qRgb(0, 0, 0)); // redrawn moved
    EXPECT_EQ(mf->labelCodef->text(), QStringLiteral("<  +15,  +10>"));
    release(Qt::LeftButton, p + QPoint(15, 10));
    EXPECT_EQ(mf->mosmd, 2);
    EXPECT_EQ(placement(), (magnfd{start.x + 15, start.y + 10, start.w, start.h}));

    const magnfd kept = placement();
    press(Qt::LeftButton, p);
    move(p + QPoint(-30, 7));
    press(Qt::RightButton, p + QPoint(-30, 7));
    EXPECT_EQ(mf->mosmd, 2);
    EXPECT_EQ(placement(), kept);
    // While dragged, the reference lay 7 lower, which left the pixel 5 below the old top edge
    // uncovered. Seeing its colour again proves that the picture was redrawn and not just the
    // numbers restored.
    EXPECT_EQ(pixel(int(kept.x) + 5, int(kept.y) + 5), qRgb(200, 40, 40));
    release(Qt::RightButton, p);
    release(Qt::LeftButton, p);
    EXPECT_EQ(mf->mosmd, 2);
}

TEST_F(PointerReference, RightWheelZoomsThePlacementAboutThePointer) {
    const magnfd g = placement();
    const QPoint p = atimage({100, 50});
    press(Qt::RightButton, p);
    ASSERT_EQ(mf->mosmd, 16);
    wheel(p, 120, Qt::RightButton);
    // The image point under the pointer, which is the fixed point of the zoom.
    const posflt c = mf->clkpsd[1];
    const magnfd z = placement();
    // Each edge moves away from c by 0.5 percent of its distance. With g.x = 0, g.w = 200 and c.x
    // = 100, z.x is -0.5 and z.w is 201, so the pointer stays at the middle: 100.5 / 201 = 0.5.
    EXPECT_FLOAT_EQ(z.x, g.x + (g.x - c.x) * 0.005f);
    EXPECT_FLOAT_EQ(z.y, g.y + (g.y - c.y) * 0.005f);
    EXPECT_FLOAT_EQ(z.w, g.w * 1.005f);
    EXPECT_FLOAT_EQ(z.h, g.h * 1.005f);
    EXPECT_DOUBLE_EQ(mf->dcmmg, 1.0); // the view keeps its magnification
    release(Qt::RightButton, p);
    EXPECT_EQ(mf->mosmd, 2);
}

TEST_F(PointerReference, OnlyTheReferenceBeingPlacedIsDragged) {
    // The window still shows the same reference, but dr no longer has the value 1 from SetUp, so
    // the press must not start a drag and the mode stays at 2.
    mf->dr = 2;
    const magnfd g = placement();
    const QPoint p = atimage({100, 50});
    press(Qt::LeftButton, p);
    EXPECT_EQ(mf->mosmd, 2);
    move(p + QPoint(15, 10));
    release(Qt::LeftButton, p + QPoint(15, 10));
    EXPECT_EQ(placement(), g);
    EXPECT_EQ(mf->mosmd, 2);
}

} // namespace
} // namespace morvane
