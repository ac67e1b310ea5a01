// Image-only window: layout and first display, buffer placement, painting and resizing, the
// measuring tool driven by mouse and wheel events, the line colour cycle, switching pictures,
// and the announcements of the other windows.
#include "ui/viewform.h"

#include "core/textfmt.h"
#include "ui/maincontroll.h"
#include "ui/mainform.h"
#include "uitest.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace QTestPrivate {
// Qt Test remembers here which buttons its simulated presses still hold. The value is global to
// the process, so a test that ends with a button down would pass it on to the next; the fixture
// clears it at both ends.
extern Q_TESTLIB_EXPORT Qt::MouseButtons qtestMouseButtons;
}

namespace morvane {
namespace {

// Fixture that builds a fresh main window for each test and opens one image-only window from it.
// The aliases further down group the tests by subject and add nothing to it.
class ViewformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        mc = std::make_unique<maincontroll>();
        mc->show();
        // Delivers the pending show events, so that the click on the next line meets a window that
        // is already laid out.
        QApplication::processEvents();
        QTest::mouseClick(mc->buttonWin3, Qt::LeftButton);
        vf = mc->vflst[0];
        // A fatal failure in SetUp skips the test body but still runs TearDown, which is why
        // TearDown checks each window pointer before using it.
        ASSERT_NE(vf, nullptr);
        ASSERT_TRUE(vf->isVisible());
        // The tests follow the mouse state by number: 4 is idle, 5 pressed, 6 dragging, 7 a
        // measurement left on show, and 8 a wheel zoom made with the right button held over such a
        // measurement.
        ASSERT_EQ(vf->mosmd, 4);
    }
    void TearDown() override {
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        for (mainform* w : mc->mflst)
            if (w) w->hide();
        for (viewform* w : mc->vflst)
            if (w) w->hide();
        // vf points at a window reached through mc, so it must not be used after this line.
        mc.reset();
        QApplication::processEvents();
    }

    // The view at its top-left corner, so that image point (x, y) is at window point
    // (x, y) + wdpt at magnification 1.
    void toorigin() {
        vf->hScrollBar1->setValue(0);
        vf->vScrollBar1->setValue(0);
        // A failing ASSERT in a helper leaves just the helper; the calling test carries on from
        // the next statement.
        ASSERT_EQ(vf->dppt, (posflt{0, 0}));
    }
    // Window point of an image point.
    QPoint at(posflt i) const {
        // First the point's place in the buffer, then minus the view's place in the buffer, plus
        // the corner of the picture area. With the view at the origin and magnification 1, image
        // point (10, 10) gives window point (25, 73), as wdpt is (15, 63).
        const posflt b = (i - vf->cppt) * vf->dspmg;
        return {roundi(b.x) - vf->bfpt.x + vf->wdpt.x, roundi(b.y) - vf->bfpt.y + vf->wdpt.y};
    }
    // Whether the buffer holds colour c within a pixel of where image point i is drawn.
    bool colournear(posflt i, const QColor& c) const {
        // The same mapping as in at(), but stopped at buffer coordinates because the buffer itself
        // is read. The 3 x 3 search allows for the rounding of a drawn line. A point wholly
        // outside the buffer also gives false, so a negative check says something only for a point
        // the buffer covers.
        const posflt b = (i - vf->cppt) * vf->dspmg;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint q(int(std::floor(b.x)) + dx, int(std::floor(b.y)) + dy);
                // The bounds test has to come first, since QImage::pixel needs a coordinate inside
                // the image.
                if (vf->bmpbf.rect().contains(q) && vf->bmpbf.pixel(q) == c.rgb()) return true;
            }
        return false;
    }
    // Works as long as the picture itself does not hold the line colour around that point.
    bool lineat(posflt i) const { return colournear(i, vf->lnclr); }

    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(vf, b, Qt::NoModifier, p);
    }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(vf, b, Qt::NoModifier, p);
    }
    // Builds the event by hand so that the held buttons are the caller's choice: a drag passes the
    // left button, hovering passes none. sendEvent returns after the handler has run, so the state
    // can be checked at once.
    void move(QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(vf->mapToGlobal(p)), Qt::NoButton,
                      held, Qt::NoModifier);
        QApplication::sendEvent(vf, &e);
    }
    // The amount goes into the angle delta, where 120 is one notch of an ordinary wheel; the pixel
    // delta stays empty.
    void wheel(QPoint p, int delta, Qt::MouseButtons held) {
        QWheelEvent e(QPointF(p), QPointF(vf->mapToGlobal(p)), QPoint(), QPoint(0, delta), held,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(vf, &e);
    }
    // A left drag between two image points.
    void drag(posflt a, posflt b) {
        // at() is worked out again for each event, because an earlier event may have moved the
        // view and with it the window point of b.
        press(at(a));
        move(at(b));
        release(at(b));
    }
    // The four labels, and the three after the position, as one text each.
    std::string labels() const {
        return (QStringList{vf->labelCoord->text(), readout()})
            .join(QStringLiteral(" | "))
            .toStdString();
    }
    QString readout() const {
        return (QStringList{vf->labelCodef->text(), vf->labelCogrd->text(), vf->labelCoHue->text()})
            .join(QStringLiteral(" | "));
    }
    // Uses the same separator as labels(), so an expected list compares with it as one string.
    static std::string joined(const QStringList& l) {
        return l.join(QStringLiteral(" | ")).toStdString();
    }
    // Index of list entry e, or -1.
    int32_t entry(posint e) const {
        // Looks through the dtlstnm entries in use; what the array holds behind them does not
        // count.
        for (int32_t k = 0; k < vf->dtlstnm; ++k)
            if (vf->dtlst[size_t(k)] == e) return k;
        return -1;
    }
    void show(posint e) {
        // Index 0 is the picture already on show and -1 means the entry is absent. Both are
        // refused, so a caller that may already show e has to test for that first.
        const int32_t k = entry(e);
        ASSERT_GT(k, 0);
        vf->switchimg(k);
        ASSERT_EQ(vf->dtlst[0], e);
    }

    std::unique_ptr<maincontroll> mc;
    viewform* vf = nullptr;
};

// ---- Window ---------------------------------------------------------------------------------

using ViewformWindow = ViewformTest;

TEST_F(ViewformWindow, OpensAtDesignSizeOnTheComposite) {
    EXPECT_EQ(vf->windowTitle(), QStringLiteral("morvane / No.4 Image Only"));
    EXPECT_EQ(vf->objectName(), QStringLiteral("viewform"));
    EXPECT_EQ(vf->size(), QSize(506, 379));
    // Comes to 484 x 241, smaller than the opening size in both directions.
    EXPECT_EQ(vf->minimumSize(), QSize(500 - 16, 280 - 39));
    EXPECT_EQ(vf->frmnm, 0);

    struct control {
        QWidget* w;
        QRect geometry;
        const char* text;
    };
    const control controls[] = {
        {vf->buttonMCL, {1, 1, 64, 25}, "LineColor"},
        {vf->numericUpDownMgnf, {66, 3, 59, 23}, nullptr},
        {vf->comboBoxCoordfix, {127, 3, 76, 21}, nullptr},
        {vf->buttonSwitchDst, {204, 2, 48, 25}, "Comp"},
        {vf->buttonSwitchImg, {252, 2, 48, 25}, "to 2nd"},
        {vf->buttonSwitch3rd, {300, 2, 48, 25}, "to 3rd"},
        {vf->comboBoxImg, {349, 3, 155, 23}, nullptr},
        {vf->hScrollBar1, {15, 48, 490, 15}, nullptr},
        {vf->vScrollBar1, {0, 63, 15, 314}, nullptr},
    };
    for (const control& c : controls) {
        SCOPED_TRACE(c.w->objectName().toStdString());
        EXPECT_EQ(c.w->geometry(), c.geometry);
        // A text is given for the push buttons alone, and the cast below depends on that: a text
        // entered for another kind of widget would make it invalid.
        if (c.text) {
            EXPECT_EQ(static_cast<QPushButton*>(c.w)->text(), QString::fromUtf8(c.text));
        }
    }
    EXPECT_EQ(vf->labelCoord->pos(), QPoint(2, 29));
    EXPECT_EQ(vf->labelCodef->pos(), QPoint(106, 29));
    EXPECT_EQ(vf->labelCogrd->pos(), QPoint(210, 29));
    EXPECT_EQ(vf->labelCoHue->pos(), QPoint(314, 29));

    // The picture area, the composite centred at magnification 1.
    EXPECT_EQ(vf->wdpt, (posint{15, 63}));
    // What is left of the 506 x 379 window to the right of x = 15 and below y = 63: 506 - 15 = 491
    // and 379 - 63 = 316.
    EXPECT_EQ(vf->wdsp, QSize(491, 316));
    EXPECT_EQ(vf->dq, 1);
    EXPECT_EQ(vf->dp, 0);
    EXPECT_EQ(vf->dspimg, mc->dt[1][0]->imd);
    // Half the 640 x 480 picture minus half the view, with integer halves 491 / 2 = 245 and 316 /
    // 2 = 158. The view therefore starts at image point (75, 82).
    EXPECT_EQ(vf->dppt, (posflt{320 - 245, 240 - 158}));
    EXPECT_EQ(vf->hScrollBar1->maximum(), 640 - 491);

    EXPECT_EQ(labels(), "(    0,    0) |  |  | ");
    EXPECT_EQ(vf->comboBoxImg->count(), vf->dtlstnm);
    EXPECT_EQ(vf->comboBoxImg->itemText(0), mc->dt[1][0]->imdname);
    EXPECT_EQ(vf->comboBoxCoordfix->currentText(), QStringLiteral("Prev.Coord."));
    EXPECT_EQ(vf->lnclr, QColor(0, 0, 255));
    EXPECT_EQ(vf->lnclrnm, 1);

    // The buffer holds the picture and nothing drawn over it.
    const QImage& pic = *vf->dspimg->img;
    for (const posflt p : {posflt{100, 100}, posflt{320, 240}, posflt{500, 300}})
        EXPECT_EQ(vf->bmpbf.pixel(int(p.x - vf->cppt.x), int(p.y - vf->cppt.y)),
                  pic.pixel(int(p.x), int(p.y)));
}

TEST_F(ViewformWindow, PaintShowsTheViewAndReplacesALeftBuffer) {
    // At magnification 1 the buffer holds the whole picture; at 3 it holds a part.
    vf->numericUpDownMgnf->setValue(3.0);
    // Both must be above 0, so that the view moved to the image origin further down really lies
    // outside the buffer. Otherwise the paint would find nothing to replace and the draw count
    // would not rise.
    ASSERT_GT(vf->cppt.x, 0);
    ASSERT_GT(vf->cppt.y, 0);

    // Scrolling inside the buffer only copies.
    const int64_t draws = vf->bufferdraws;
    const posflt c0 = vf->cppt;
    vf->hScrollBar1->setValue(vf->hScrollBar1->value() + 5);
    EXPECT_EQ(vf->bufferdraws, draws);
    EXPECT_EQ(vf->cppt, c0);
    // Only 1 centres the buffer exactly; other values leave a buffer that still holds the view.
    EXPECT_EQ(vf->setbufpos(2), 0);
    EXPECT_EQ(vf->cppt, c0);
    EXPECT_EQ(vf->setbufpos(1), 1);
    EXPECT_NE(vf->cppt, c0);

    // A view moved out of the buffer behind the window's back: the paint places and draws it.
    vf->dppt = {0, 0};
    const int64_t before = vf->bufferdraws;
    // grab() renders the window through its paint event. The conversion keeps a mere difference of
    // pixel format from failing the image comparison.
    const QImage shot = vf->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(vf->bufferdraws, before + 1);
    EXPECT_EQ(vf->cppt, (posflt{0, 0}));
    EXPECT_EQ(shot.copy(QRect(vf->wdpt.x, vf->wdpt.y, vf->wdsp.width(), vf->wdsp.height())),
              vf->bmpbf.copy(vf->bfrc));
}

TEST_F(ViewformWindow, EveryResizeEndLaysOutAndADragNeverMarksIt) {
    // A resize that is not a state change is a drag; the image-only window never marks it.
    vf->resize(vf->width() + 100, vf->height() + 80);
    // No imgform_ResizeBegin came before this resize, so the mark shows what the resize event sets
    // by itself; imgform_ResizeEnd puts it back to 0.
    EXPECT_EQ(vf->wdszch, 4);
    const int64_t draws = vf->bufferdraws;
    vf->imgform_ResizeEnd();
    EXPECT_EQ(vf->wdszch, 0);
    EXPECT_EQ(vf->bufferdraws, draws + 1);
    EXPECT_EQ(vf->wdsz, QSize(606, 459));
    // The buffer is 8/5 of the window in each direction with the fraction cut off: 4848 / 5 gives
    // 969 and 3672 / 5 gives 734.
    EXPECT_EQ(vf->bfsz, QSize(8 * 606 / 5, 8 * 459 / 5));
    EXPECT_EQ(vf->hScrollBar1->width(), 590);

    // Even a drag that changed nothing ends in a full layout.
    vf->imgform_ResizeBegin();
    vf->imgform_ResizeEnd();
    EXPECT_EQ(vf->bufferdraws, draws + 2);
}

TEST_F(ViewformWindow, AWindowShowingTheWholePictureDrawsNoSlider) {
    ASSERT_TRUE(vf->hScrollBar1->isEnabled());
    // The starting point for the checks at the end: without it, a helper that found no slider at
    // all would pass them too.
    EXPECT_TRUE(uitest::drawsslider(vf->vScrollBar1));
    // Leaves a picture area of 785 x 537, larger than the 640 x 480 picture both ways, so neither
    // bar has anything to scroll.
    vf->resize(800, 600);
    vf->imgform_ResizeEnd();
    ASSERT_FALSE(vf->hScrollBar1->isEnabled());
    ASSERT_FALSE(vf->vScrollBar1->isEnabled());
    EXPECT_FALSE(uitest::drawsslider(vf->hScrollBar1));
    EXPECT_FALSE(uitest::drawsslider(vf->vScrollBar1));
}

// ---- Measuring ------------------------------------------------------------------------------

using ViewformMeasure = ViewformTest;

TEST_F(ViewformMeasure, DragShowsVectorLengthAndAngle) {
    toorigin();
    struct dragcase {
        posflt a, b;
        const char *vec, *dist, *angle;
    };
    // The y axis points down, so a drag downwards has a positive angle: (+3, +4) gives a length of
    // 5 and atan2(4, 3) = 53.1 degrees. The cases cover axis directions, where a component is 0,
    // and a vector with both parts negative.
    const dragcase cases[] = {
        {{10, 10}, {13, 14}, "<   +3,   +4>", "Dist:5.0pxl", "Angle:+53.1deg"},
        {{20, 10}, {15, 10}, "<   -5,   +0>", "Dist:5.0pxl", "Angle:+180.0deg"},
        {{10, 20}, {10, 15}, "<   +0,   -5>", "Dist:5.0pxl", "Angle:-90.0deg"},
        {{30, 30}, {30, 42}, "<   +0,  +12>", "Dist:12.0pxl", "Angle:+90.0deg"},
        {{50, 50}, {20, 10}, "<  -30,  -40>", "Dist:50.0pxl", "Angle:-126.9deg"},
    };
    for (const dragcase& c : cases) {
        SCOPED_TRACE(c.angle);
        // The first case starts from the idle state and the later ones from a measurement still on
        // show; a press leads to state 5 from either.
        press(at(c.a));
        EXPECT_EQ(vf->mosmd, 5);
        move(at(c.b));
        EXPECT_EQ(vf->mosmd, 6);
        release(at(c.b));
        EXPECT_EQ(vf->mosmd, 7);
        EXPECT_EQ(vf->clkpsd[0], c.a);
        EXPECT_EQ(vf->clkpsd[1], c.b);
        EXPECT_EQ(labels(),
                  joined({cformat(QStringLiteral("({0,5},{1,5})"), {roundi(c.b.x), roundi(c.b.y)}),
                          QString::fromUtf8(c.vec), QString::fromUtf8(c.dist),
                          QString::fromUtf8(c.angle)}));
        // The line stays drawn from end to end.
        EXPECT_TRUE(lineat(c.a));
        EXPECT_TRUE(lineat((c.a + c.b) / 2));
        EXPECT_TRUE(lineat(c.b));
    }
}

TEST_F(ViewformMeasure, ClickWithoutAMoveLeavesNoLineAndReadsThePixel) {
    toorigin();
    const posflt p{30, 40};
    press(at(p));
    release(at(p));
    // Without a move the press never becomes a drag, so the release goes back to idle instead of
    // on to state 7.
    EXPECT_EQ(vf->mosmd, 4);
    EXPECT_FALSE(lineat(p));
    // The rows have to exist before the next line indexes them.
    ASSERT_TRUE(vf->dspimg->hasrows());
    // Rows come first: image point (30, 40) is row 40, column 30.
    const hsvclr c = vf->dspimg->hsvptr[40][30];
    // The expected texts are rebuilt from the pixel's own values, with chroma as the length of the
    // vector (rc, gb), so the test does not depend on the colours of the picture.
    EXPECT_EQ(labels(), joined({QStringLiteral("(   30,   40)"),
                                cformat(QStringLiteral("Bright: {0:+##0;-##0}"), {c.v}),
                                cformat(QStringLiteral("Chroma:{0:F3}"),
                                        {std::sqrt(double(c.rc) * c.rc + double(c.gb) * c.gb)}),
                                c.clrstring()}));
    EXPECT_TRUE(vf->labelCodef->text().startsWith(QStringLiteral("Bright: ")));

    // Hovering reads the pixel under the pointer too, and nothing outside the picture.
    move(at({200, 100}), Qt::NoButton);
    EXPECT_EQ(vf->labelCoord->text(), QStringLiteral("(  200,  100)"));
    EXPECT_FALSE(vf->labelCodef->text().isEmpty());
    EXPECT_EQ(vf->mosmd, 4);
}

TEST_F(ViewformMeasure, PressAfterAMeasurementRemovesTheLineAndStartsAnew) {
    toorigin();
    drag({10, 10}, {60, 10});
    ASSERT_EQ(vf->mosmd, 7);
    ASSERT_TRUE(lineat({35, 10}));

    press(at({100, 100}));
    EXPECT_EQ(vf->mosmd, 5);
    EXPECT_FALSE(lineat({35, 10})); // gone at the press, before any move
    EXPECT_EQ(vf->clkpsd[0], (posflt{100, 100}));
    // Both ends start at the pressed point, so the new measurement has length zero until the
    // pointer moves.
    EXPECT_EQ(vf->clkpsd[1], (posflt{100, 100}));
    EXPECT_EQ(vf->labelCoord->text(), QStringLiteral("(  100,  100)"));
    EXPECT_TRUE(vf->labelCodef->text().startsWith(QStringLiteral("Bright: ")));

    move(at({110, 100}));
    EXPECT_EQ(vf->mosmd, 6);
    EXPECT_EQ(vf->labelCodef->text(), QStringLiteral("<  +10,   +0>"));
    release(at({110, 100}));
    EXPECT_EQ(vf->mosmd, 7);
    EXPECT_TRUE(lineat({105, 100}));

    // A right click drops the shown measurement.
    press(at({50, 50}), Qt::RightButton);
    EXPECT_EQ(vf->mosmd, 7);
    release(at({50, 50}), Qt::RightButton);
    // The measurement goes at the release and not at the press, which leaves room for a wheel zoom
    // in between that keeps it.
    EXPECT_EQ(vf->mosmd, 4);
    EXPECT_FALSE(lineat({105, 100}));
}

TEST_F(ViewformMeasure, PressesAboveOrLeftOfThePictureAreaOrOfOtherButtonsAreIgnored) {
    toorigin();
    // One column left of the picture area and one row above it, the nearest points that no longer
    // belong to it.
    for (const QPoint p : {QPoint(vf->wdpt.x - 1, 100), QPoint(100, vf->wdpt.y - 1)}) {
        const std::string before = labels();
        press(p);
        EXPECT_EQ(vf->mosmd, 4);
        EXPECT_EQ(labels(), before);
        // The release in idle mode shows where it happened: not on the picture.
        release(p);
        EXPECT_EQ(vf->labelCoord->text(), QStringLiteral("(-----,-----)"));
    }
    const std::string before = labels();
    press(at({50, 50}), Qt::RightButton);
    EXPECT_EQ(vf->mosmd, 4);
    EXPECT_EQ(labels(), before);
    release(at({50, 50}), Qt::RightButton);
    EXPECT_EQ(vf->labelCoord->text(), QStringLiteral("(   50,   50)"));
}

TEST_F(ViewformMeasure, LineBeyondThePictureIsMeasuredAndRemovedWhole) {
    // At 0.5 the whole picture and some background fit in the view.
    vf->numericUpDownMgnf->setValue(0.5);
    // At 0.5 the picture takes 320 x 240 of the 491 x 316 view, so the view cannot be scrolled and
    // starts at the image origin.
    ASSERT_EQ(vf->dppt, (posflt{0, 0}));
    press(at({600, 400}));
    // x = 760 lies beyond the 640 columns of the picture but still inside the view, at window x =
    // 760 / 2 + 15 = 395. The position turns to dashes while the vector is still measured.
    move(at({760, 400}));
    EXPECT_EQ(vf->mosmd, 6);
    EXPECT_EQ(vf->labelCoord->text(), QStringLiteral("(-----,-----)"));
    EXPECT_EQ(vf->labelCodef->text(), QStringLiteral("< +160,   +0>"));
    EXPECT_EQ(vf->labelCogrd->text(), QStringLiteral("Dist:160.0pxl"));
    release(at({760, 400}));
    ASSERT_EQ(vf->mosmd, 7);
    EXPECT_TRUE(lineat({700, 400})); // on the background beside the picture

    // The next press removes the part beside the picture as well.
    press(at({100, 100}));
    EXPECT_FALSE(lineat({700, 400}));
    // This point is on the picture and the one before is on the background. The two surfaces are
    // checked apart, because restoring the picture alone would leave the line beside it.
    EXPECT_FALSE(lineat({620, 400}));
    release(at({100, 100}));
    EXPECT_EQ(vf->mosmd, 4);
}

TEST_F(ViewformMeasure, DragPastTheEdgeScrollsTheView) {
    toorigin();
    press(at({10, 10}));
    // 39 pixels right of the picture area.
    const QPoint out(vf->wdpt.x + vf->wdsp.width() + 39, at({0, 10}).y());
    move(out);
    EXPECT_EQ(vf->mosmd, 6);
    // Each move event outside the area shifts the view by a twentieth of the overshoot: 39 / 20 =
    // 1.95 image pixels at magnification 1.
    EXPECT_FLOAT_EQ(vf->dppt.x, 39.0f / 20.0f);
    // The scroll bar holds whole numbers, so 1.95 shows as 1 while dppt keeps the fraction.
    EXPECT_EQ(vf->hScrollBar1->value(), 1);
    // The end point is taken in the moved view.
    EXPECT_FLOAT_EQ(vf->clkpsd[1].x, float(vf->wdsp.width() + 39 + vf->bfpt.x) + vf->cppt.x);
    EXPECT_EQ(vf->clkpsd[1].y, 10);
    // The same point again: the view goes on scrolling with each event, even though the pointer
    // has not moved.
    move(out);
    EXPECT_FLOAT_EQ(vf->dppt.x, 2 * 39.0f / 20.0f);
    release(out);
    EXPECT_EQ(vf->mosmd, 7);
}

TEST_F(ViewformMeasure, RightButtonWheelZoomKeepsTheShownMeasurement) {
    toorigin();
    drag({10, 10}, {13, 14});
    ASSERT_EQ(vf->mosmd, 7);
    const QString shown = readout();

    press(at({13, 14}), Qt::RightButton);
    EXPECT_EQ(vf->mosmd, 7);
    // One notch adds 0.005 to the magnification, so two of them lead from 1 to 1.01. State 8
    // records that the right button was used for zooming.
    wheel(at({13, 14}), 120, Qt::RightButton);
    EXPECT_EQ(vf->mosmd, 8);
    EXPECT_DOUBLE_EQ(vf->dcmmg, 1.005);
    EXPECT_FLOAT_EQ(vf->dspmg, 1.005f);
    EXPECT_DOUBLE_EQ(vf->numericUpDownMgnf->value(), 1.005);
    // The magnification is also stored under the indices of the shown picture, here the composite
    // [1][0].
    EXPECT_DOUBLE_EQ(vf->imgmg[1][0], 1.005);
    EXPECT_EQ(readout().toStdString(), shown.toStdString());
    // The middle of the line from (10, 10) to (13, 14).
    EXPECT_TRUE(lineat({11.5f, 12}));
    wheel(at({13, 14}), 120, Qt::RightButton);
    EXPECT_EQ(vf->mosmd, 8);
    EXPECT_DOUBLE_EQ(vf->dcmmg, 1.01);

    release(at({13, 14}), Qt::RightButton);
    // After a zoom the right release returns to the shown measurement, whereas a plain right click
    // would drop it and end in state 4.
    EXPECT_EQ(vf->mosmd, 7);
    EXPECT_EQ(readout().toStdString(), shown.toStdString());
    EXPECT_TRUE(lineat({11.5f, 12}));
}

TEST_F(ViewformMeasure, WheelScrollCarriesAPressIntoAMeasurement) {
    toorigin();
    const QPoint p = at({100, 100});
    press(p);
    ASSERT_EQ(vf->mosmd, 5);
    // A notch down scrolls a tenth of the view: round(316 / 1200 * 120) = 32 image pixels.
    wheel(p, -120, Qt::LeftButton);
    EXPECT_EQ(vf->dppt.y, 32);
    EXPECT_EQ(vf->mosmd, 6);
    // The pointer rests at the same window point while the picture moves up under it, so the end
    // point goes from y = 100 to 132 and the press becomes a drag.
    EXPECT_EQ(vf->clkpsd[1], (posflt{100, 132}));
    EXPECT_EQ(vf->labelCodef->text(), QStringLiteral("<   +0,  +32>"));
    EXPECT_EQ(vf->labelCoHue->text(), QStringLiteral("Angle:+90.0deg"));
    EXPECT_EQ(vf->labelCoord->text(), QStringLiteral("(  100,  132)"));
    release(p);
    EXPECT_EQ(vf->mosmd, 7);
    EXPECT_TRUE(lineat({100, 116}));

    // Scrolling keeps the shown measurement.
    wheel(p, 120, Qt::NoButton);
    EXPECT_EQ(vf->dppt.y, 0);
    EXPECT_EQ(vf->mosmd, 7);
    EXPECT_TRUE(lineat({100, 116}));
}

// ---- Line colour ----------------------------------------------------------------------------

TEST_F(ViewformTest, LineColourCyclesThroughEightAndRedrawsTheLine) {
    toorigin();
    drag({10, 10}, {60, 10});
    ASSERT_EQ(vf->mosmd, 7);
    // The cycle starts after the opening blue and ends on it, so eight clicks lead back to colour
    // number 1.
    const QColor cycle[] = {
        {0, 255, 0},   {0, 255, 255},   {255, 0, 0}, {255, 0, 255},
        {255, 255, 0}, {255, 255, 255}, {0, 0, 0},   {0, 0, 255},
    };
    for (const QColor& c : cycle) {
        SCOPED_TRACE(c.name().toStdString());
        const int64_t draws = vf->bufferdraws;
        vf->buttonMCL->click();
        EXPECT_EQ(vf->lnclr, c);
        EXPECT_GT(vf->bufferdraws, draws);
        // Compared with the table's colour and not with lnclr, so a line still drawn in the old
        // colour would be noticed.
        EXPECT_TRUE(colournear({35, 10}, c));
    }
    EXPECT_EQ(vf->lnclrnm, 1);
    EXPECT_EQ(vf->mosmd, 7);
}

// ---- Switching ------------------------------------------------------------------------------

TEST_F(ViewformTest, SwitchingEndsTheMeasurementAndEmptiesOnlyThePosition) {
    toorigin();
    drag({10, 10}, {13, 14});
    ASSERT_EQ(vf->mosmd, 7);
    QTest::mouseClick(vf->buttonSwitchImg, Qt::LeftButton);
    EXPECT_EQ(vf->mosmd, 4);
    EXPECT_EQ(vf->dtlst[0], (posint{0, 0}));
    EXPECT_EQ(vf->dspimg, mc->dt[0][0]->imd);
    EXPECT_TRUE(vf->labelCoord->text().isEmpty());
    // The vector text of the old measurement stays; just the position label is emptied by the
    // switch.
    EXPECT_EQ(vf->labelCodef->text(), QStringLiteral("<   +3,   +4>"));

    // "Comp" goes back to the composite, without the old line.
    QTest::mouseClick(vf->buttonSwitchDst, Qt::LeftButton);
    EXPECT_EQ(vf->dtlst[0], (posint{1, 0}));
    EXPECT_EQ(vf->dspimg, mc->dt[1][0]->imd);
    EXPECT_EQ(vf->mosmd, 4);
    EXPECT_FALSE(lineat({11.5f, 12}));
}

// ---- Announcements --------------------------------------------------------------------------

using ViewformAnnounce = ViewformTest;

TEST_F(ViewformAnnounce, DeletingTheShownPictureShowsTheNextOfTheList) {
    auto im = std::make_shared<imgd>(320, 240, QColor(255, 0, 0));
    im->img2hsv();
    mc->dt[0][1] = std::make_shared<dtm>(im, mc->gmshx, mc->gmshy, uint8_t(0));
    // The count goes up by hand together with the slot, and down again when the slot is emptied,
    // before the other windows are told.
    ++mc->imgprsnm;
    mc->changeimage(0, 1, -1, 2);
    ASSERT_GE(entry({0, 1}), 0);
    // One document in row 0 appears twice in the list, as {0, 1} and as {2, 1}, which is why the
    // list later shrinks by two.
    ASSERT_GE(entry({2, 1}), 0);
    EXPECT_EQ(vf->comboBoxImg->count(), vf->dtlstnm);
    // Moves the new picture to the front, which leaves the composite next in line when this one
    // goes.
    show({0, 1});
    EXPECT_EQ(vf->dspimg, mc->dt[0][1]->imd);
    EXPECT_EQ(vf->dspdt, mc->dt[0][1]);

    // The composite was shown before, so it is next.
    const int32_t n = vf->dtlstnm;
    mc->dt[0][1].reset();
    --mc->imgprsnm;
    mc->changeimage(0, 1, -1, 3);
    EXPECT_EQ(vf->dtlstnm, n - 2);
    EXPECT_EQ(entry({0, 1}), -1);
    EXPECT_EQ(entry({2, 1}), -1);
    EXPECT_EQ(vf->dtlst[0], (posint{1, 0}));
    EXPECT_EQ(vf->dq, 1);
    EXPECT_EQ(vf->dp, 0);
    EXPECT_EQ(vf->dspimg, mc->dt[1][0]->imd);
    EXPECT_EQ(vf->comboBoxImg->itemText(0), mc->dt[1][0]->imdname);
    EXPECT_EQ(vf->comboBoxImg->count(), n - 2);
}

TEST_F(ViewformAnnounce, RenderInAMeshWindowRedrawsTheComposite) {
    const int64_t draws = vf->bufferdraws;
    mc->mflst[0]->dspformimg(1, 1, 1);
    EXPECT_GT(vf->bufferdraws, draws);
}

TEST_F(ViewformAnnounce, OnlyTheShownDocumentOrTheCompositeConcernsTheWindow) {
    // A reference in slot [1, 1].
    auto r = uitest::addreference(*mc, 1);
    ASSERT_GE(entry({1, 1}), 0);

    enum kind { render, replace };
    struct concern {
        posint shown;
        // Selects the path under test: render goes through the main window's redrawothersm,
        // replace calls combonew on the window directly.
        kind k;
        int32_t q, p;
        bool redrawn;
    };
    const concern cases[] = {
        // Another row-1 document does not concern a window showing a reference.
        {{1, 1}, render, 1, 0, false},
        {{1, 1}, replace, 1, 0, false},
        {{1, 1}, render, 1, 1, true},
        {{1, 1}, replace, 1, 1, true},
        // The composite depends on every document.
        {{1, 0}, render, 0, 0, true},
        {{1, 0}, replace, 1, 1, true},
        // A source is concerned only by itself.
        {{0, 0}, render, 1, 0, false},
        {{0, 0}, render, 0, 0, true},
        {{0, 0}, replace, 1, 1, false},
        {{2, 0}, render, 0, 0, true},
    };
    for (const concern& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "shown " << c.shown.x << "," << c.shown.y
                     << (c.k == render ? " render " : " replace ") << c.q << "," << c.p);
        // show() refuses the entry that is already in front, hence the test before it.
        if (vf->dtlst[0] != c.shown) show(c.shown);
        // Read after the switch, so the drawing done by switching is not counted for the
        // announcement.
        const int64_t draws = vf->bufferdraws;
        if (c.k == render)
            mc->redrawothersm(0, c.q, c.p, 1);
        else
            vf->combonew(c.q, c.p, 1);
        EXPECT_EQ(vf->bufferdraws > draws, c.redrawn);
    }
}

TEST_F(ViewformAnnounce, ReplacedObjectsOfTheShownDocumentAreBoundAgain) {
    show({0, 0});
    // Smaller than the view both ways, so the disabled scroll bar shows that the new size was
    // taken over and not just the pixels.
    auto fresh = std::make_shared<imgd>(200, 100, QColor(10, 20, 30));
    fresh->img2hsv();
    mc->dt[0][0]->imd = fresh;
    mc->redrawothersm(0, 0, 0, 2);
    // Compares the shared pointers, so the window must hold the new object itself and not a
    // picture that looks the same.
    EXPECT_EQ(vf->dspimg, fresh);
    EXPECT_EQ(vf->hScrollBar1->isEnabled(), false); // 200 x 100 fits the view
    EXPECT_EQ(vf->bmpbf.pixel(5, 5), QColor(10, 20, 30).rgb());
}

} // namespace
} // namespace morvane
