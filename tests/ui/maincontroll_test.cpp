// The main control window: layout, start-up, thumbnail strip, window buttons and closing.
#include "ui/maincontroll.h"

#include "core/textfmt.h"
#include "ui/mainform.h"
#include "ui/viewform.h"
#include "uitest.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace morvane {
namespace {

// The colours of the two start-up pictures: the source is lawn green, the background aquamarine.
// Aquamarine is also the expected colour of an open window's button.
const QColor lawngreen(124, 252, 0);
const QColor aquamarine(127, 255, 212);

// Counts the close events its watched windows receive.
class closecounter : public QObject {
  public:
    // One total over all the objects this filter is installed on.
    int closes = 0;

  protected:
    // Passes the base class's answer on, so the event still reaches the window. Returning true
    // would swallow the close event and the window would stay open.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Close) ++closes;
        return QObject::eventFilter(o, e);
    }
};

// Builds and shows a fresh control window for each test. The helpers press its buttons and read
// the thumbnail strip straight from the buffer image bmpbf, so most picture checks do not depend
// on how the screen draws it.
class Maincontroll : public ::testing::Test {
  protected:
    void SetUp() override {
        mc = std::make_unique<maincontroll>();
        mc->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mc.get()));
        // The tests use the documents and the first mesh window at once, so the start-up work must
        // be over by now.
        ASSERT_TRUE(mc->loaded);
    }
    void TearDown() override {
        mc.reset();
        // Runs the deletions still waiting in the event queue. A window left over from one test
        // would otherwise be counted among the top-level windows of the next.
        uitest::flushdeletes();
    }

    // Buttons 0 to 2 belong to the mesh windows, 3 to 5 to the image-only windows.
    void click(int b) {
        QTest::mouseClick(mc->buttonWin[size_t(b)], Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Reads the palette, not the screen. One test below checks the painted face itself.
    QColor buttoncolour(int b) const {
        return mc->buttonWin[size_t(b)]->palette().color(QPalette::Button);
    }
    // Coordinates count from the strip's own corner, not from the window's.
    QRgb strip(int x, int y) const { return mc->bmpbf.pixel(x, y); }
    // Whether every strip pixel of the rectangle has the colour c.
    bool allof(const QRect& r, const QColor& c) const {
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // <= in both loops. An RGB32 image gives its pixels full alpha, as QColor::rgb() does, so
        // the values can be compared whole.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (strip(x, y) != c.rgb()) return false;
        return true;
    }
    // Whether the rectangle of the strip holds a dark (caption) pixel.
    bool hasdark(const QRect& r) const {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb c = strip(x, y);
                // All three channels must be low. Smoothed letters have pixels of many shades, so
                // a limit is used rather than pure black; both picture colours stay far above it
                // in green.
                if (qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90) return true;
            }
        return false;
    }
    // Row q is the document kind and column p the slot. With cells of 80 x 96, cell(1, 2) starts
    // at (160, 96).
    QRect cell(int q, int p) const { return QRect(mc->wnwd * p, mc->wnht * q, mc->wnwd, mc->wnht); }

    std::unique_ptr<maincontroll> mc;
};

// --- Window ----------------------------------------------------------------------------------

TEST_F(Maincontroll, WindowIsFixedWithoutMaximiseBox) {
    EXPECT_EQ(mc->windowTitle(), QStringLiteral("morvane/Main Control"));
    EXPECT_EQ(mc->objectName(), QStringLiteral("maincontroll"));
    EXPECT_EQ(mc->size(), QSize(324, 261));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(mc->minimumSize(), QSize(324, 261));
    EXPECT_EQ(mc->maximumSize(), QSize(324, 261));
    const Qt::WindowFlags f = mc->windowFlags();
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(mc->windowIcon().isNull());
}

TEST_F(Maincontroll, ButtonsFollowTheLayoutTable) {
    struct row {
        QRect geometry;
        const char* text;
        const char* name;
    };
    const row rows[] = {
        {{4, 2, 100, 28}, "No.1 with Mesh", "buttonWin0"},
        {{110, 2, 100, 28}, "No.2 with Mesh", "buttonWin1"},
        {{216, 2, 100, 28}, "No.3 with Mesh", "buttonWin2"},
        {{4, 34, 100, 28}, "No.4 Image Only", "buttonWin3"},
        {{110, 34, 100, 28}, "No.5 Image Only", "buttonWin4"},
        {{216, 36, 100, 28}, "No.6 Image Only", "buttonWin5"},
    };
    // The buttons can be reached by name and by index, and both ways must lead to the same
    // widgets.
    const QPushButton* named[] = {mc->buttonWin0, mc->buttonWin1, mc->buttonWin2,
                                  mc->buttonWin3, mc->buttonWin4, mc->buttonWin5};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QPushButton* b = mc->buttonWin[size_t(i)];
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b, named[i]);
        EXPECT_EQ(b->geometry(), rows[i].geometry);
        EXPECT_EQ(b->text(), QString::fromUtf8(rows[i].text));
        EXPECT_EQ(b->objectName(), QString::fromUtf8(rows[i].name));
        EXPECT_EQ(b->parentWidget(), mc.get());
        // Tab order is the table's order.
        if (i < 5) {
            EXPECT_EQ(b->nextInFocusChain(), mc->buttonWin[size_t(i + 1)]);
        }
    }
}

// --- Start-up --------------------------------------------------------------------------------

TEST_F(Maincontroll, StartsWithTwoDocumentsAndMeshWindowOne) {
    EXPECT_EQ(mc->core.imgprsnm, 1);
    EXPECT_EQ(mc->core.dstprsnm, 1);
    EXPECT_EQ(mc->core.dstimgnm, 0);
    // Slot 0 of both rows must be filled and all other slots empty.
    for (int q = 0; q < 2; ++q)
        for (int p = 0; p < imgmax; ++p)
            EXPECT_EQ(mc->dt[size_t(q)][size_t(p)] != nullptr, p == 0) << q << "," << p;

    const dtm& src = *mc->dt[0][0];
    const dtm& dst = *mc->dt[1][0];
    EXPECT_EQ(src.imgname, QStringLiteral("[src0/org]initial.png"));
    EXPECT_EQ(src.imdname, QStringLiteral("[src0/clr]initial.png"));
    EXPECT_EQ(dst.imgname, QStringLiteral("[Backgrnd](temporary)"));
    EXPECT_EQ(dst.imdname, QStringLiteral("[Compsite]Composite.png"));
    EXPECT_EQ(src.msh->msh.name, QStringLiteral("mesh.msh"));
    EXPECT_EQ(src.msh->msh.comm, QStringLiteral("(Initial image)"));
    EXPECT_EQ(dst.msh->msh.comm, QStringLiteral("(Destination)"));

    ASSERT_NE(mc->mflst[0], nullptr);
    EXPECT_TRUE(mc->mflst[0]->isVisible());
    EXPECT_EQ(mc->mflst[0]->frmnm, 0);
    EXPECT_EQ(mc->mflst[1], nullptr);
    EXPECT_EQ(mc->mflst[2], nullptr);
    for (viewform* v : mc->vflst) EXPECT_EQ(v, nullptr);
}

TEST_F(Maincontroll, OnlyTheOpenWindowsButtonIsColoured) {
    EXPECT_EQ(mc->clron, aquamarine);
    // The closed colour is the buttons' own default.
    QPushButton probe;
    EXPECT_EQ(mc->clroff, probe.palette().color(QPalette::Button));
    // With equal colours the checks below could not tell an open window from a closed one.
    ASSERT_NE(mc->clroff, mc->clron);
    EXPECT_EQ(buttoncolour(0), mc->clron);
    for (int b = 1; b < 6; ++b) EXPECT_EQ(buttoncolour(b), mc->clroff) << b;

    // The colour reaches the screen as one solid face, whatever the style shades: every pixel
    // inside the border and off the text's line is exactly the open colour.
    click(1);
    for (const int b : {0, 1}) {
        QPushButton* bt = mc->buttonWin[size_t(b)];
        const QImage shot = bt->grab().toImage();
        const int texth = QFontMetrics(bt->font()).height();
        // The rows of the caption are left out with a small margin. For a button 28 high and text
        // 15 high, top is 6 - 1 = 5 and bottom 5 + 15 + 2 = 22, so rows 3, 4, 23 and 24 are
        // compared.
        const int top = (shot.height() - texth) / 2 - 1, bottom = top + texth + 2;
        // Counts the wrong pixels, so that a bad face gives one message instead of hundreds.
        int wrong = 0;
        for (int y = 3; y < shot.height() - 3; ++y) {
            if (y >= top && y <= bottom) continue;
            for (int x = 3; x < shot.width() - 3; ++x)
                if (shot.pixelColor(x, y) != mc->clron) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << b;
    }
}

// The numbers hang together: 324 less 2 on both sides leaves 320, which is four cells of 80, and
// two rows of 96 make 192. The caption takes 20 of the 96, and the remaining 76 over 80 gives the
// ratio 0.95.
TEST_F(Maincontroll, StripGeometryComesFromTheClientSize) {
    EXPECT_EQ(mc->wnpx, 2);
    EXPECT_EQ(mc->wnpy, 66);
    EXPECT_EQ(mc->chy, 20);
    EXPECT_EQ(mc->wnwd, 80);
    EXPECT_EQ(mc->wnht, 96);
    EXPECT_FLOAT_EQ(mc->wnrt, 0.95f);
    EXPECT_EQ(mc->bmpbf.size(), QSize(320, 192));
    EXPECT_EQ(mc->bmpbf.format(), QImage::Format_RGB32);
    EXPECT_EQ(mc->wnrc, QRect(2, 66, 320, 192));
}

// --- Thumbnails ------------------------------------------------------------------------------

TEST_F(Maincontroll, StartupThumbnailsShowTheTwoPictures) {
    const QColor off = mc->clroff;
    // The blank colour has to differ from both pictures, or the checks could not tell a drawn cell
    // from an empty one.
    ASSERT_NE(off, lawngreen);
    ASSERT_NE(off, aquamarine);

    // Source 0: 640 x 480 drawn 80 x 60 below the caption band; corners are free of text.
    for (const QPoint pt : {QPoint(1, 21), QPoint(78, 21), QPoint(1, 78), QPoint(78, 78)})
        EXPECT_EQ(strip(pt.x(), pt.y()), lawngreen.rgb()) << pt.x() << "," << pt.y();
    // The caption's 20 rows and the picture's 60 end at row 80, so the last 16 of the cell's 96
    // rows stay blank.
    EXPECT_TRUE(allof(QRect(0, 80, 80, 16), off));
    EXPECT_TRUE(hasdark(QRect(0, 0, 80, 20)));
    EXPECT_FALSE(hasdark(QRect(0, 20, 80, 76)));

    // Background: the plain picture, exactly 80 x 60.
    EXPECT_TRUE(allof(QRect(0, 96 + 20, 80, 60), aquamarine));
    EXPECT_TRUE(allof(QRect(0, 96 + 80, 80, 16), off));
    EXPECT_TRUE(hasdark(QRect(0, 96, 80, 20)));

    for (int q = 0; q < 2; ++q)
        for (int p = 1; p < imgmax; ++p) EXPECT_TRUE(allof(cell(q, p), off)) << q << "," << p;
}

TEST_F(Maincontroll, WindowPaintsTheStripOneToOne) {
    // QImage counts images of different formats as unequal, so the shot is brought to the strip's
    // format first.
    const QImage shot = mc->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Also makes sure that the shot has one pixel per window unit, which the copy by wnrc below
    // relies on.
    ASSERT_EQ(shot.size(), QSize(324, 261));
    EXPECT_EQ(shot.copy(mc->wnrc), mc->bmpbf);
}

TEST_F(Maincontroll, PictureIsScaledToFitTheCell) {
    struct fit {
        int ix, iy; // picture size
        int w, h;   // drawn size
    };
    // A picture whose height over width is below 0.95 gets the full width of 80, any other the
    // full height of 76. The other side is cut to a whole number: 100 x 300 gives 76 / 3 = 25.3,
    // drawn 25 wide, and 800 x 608 gives 60.8, drawn 60 high.
    const fit cases[] = {
        {640, 480, 80, 60}, // wider than the cell: full width
        {480, 640, 57, 76}, // taller: full height, 76 / 1.3333 = 57
        {100, 300, 25, 76}, {1000, 100, 80, 8}, {800, 608, 80, 60}, // 80 * 0.76 = 60.8
    };
    const QColor red(255, 0, 0);
    const QRect c = cell(0, 1);
    for (const fit& f : cases) {
        SCOPED_TRACE(testing::Message() << f.ix << " x " << f.iy);
        auto im = std::make_shared<imgd>(f.ix, f.iy, red);
        im->img2hsv();
        // The document goes straight into the table and the count of sources stays as it is.
        // Drawing a cell needs just the slot.
        mc->dt[0][1] = std::make_shared<dtm>(im, mc->core.gmshx, mc->core.gmshy, uint8_t(0));
        mc->dspimage(0, 1, 0);
        const QRect pic(c.x(), c.y() + mc->chy, f.w, f.h);
        EXPECT_TRUE(allof(pic, red));
        // Everything of the picture area outside that box is cleared.
        int outside = 0;
        // All cases share one cell, so remains of the picture before would show here, for example
        // when 25 columns follow 57.
        for (int y = c.top() + mc->chy; y <= c.bottom(); ++y)
            for (int x = c.left(); x <= c.right(); ++x)
                if (!pic.contains(x, y) && strip(x, y) != mc->clroff.rgb()) ++outside;
        EXPECT_EQ(outside, 0);
        EXPECT_TRUE(hasdark(QRect(c.x(), c.y(), c.width(), mc->chy)));
    }
    // Its neighbours are untouched.
    EXPECT_TRUE(allof(cell(0, 2), mc->clroff));
    EXPECT_EQ(strip(1, 78), lawngreen.rgb());

    // An emptied slot leaves a blank cell, caption included.
    mc->dt[0][1].reset();
    mc->dspimage(0, 1, 0);
    EXPECT_TRUE(allof(c, mc->clroff));
}

// --- Window buttons --------------------------------------------------------------------------

TEST_F(Maincontroll, SecondClickOnlyBringsTheWindowForward) {
    click(1);
    mainform* w = mc->mflst[1];
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->frmnm, 1);
    EXPECT_EQ(buttoncolour(1), mc->clron);

    // Brings another window forward first; otherwise the second click would have nothing to do and
    // the check for the active window would prove little.
    mc->mflst[0]->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mc->mflst[0]));
    click(1);
    EXPECT_EQ(mc->mflst[1], w);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    // Looks through all windows of the application, so it would also find a second copy that mflst
    // does not know of. The two expected are the start-up window and the one opened here.
    const auto forms = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(forms.begin(), forms.end(),
                            [](QWidget* t) { return qobject_cast<mainform*>(t) != nullptr; }),
              2);
}

TEST_F(Maincontroll, ClosedWindowGivesBackItsButton) {
    click(1);
    // A QPointer turns null when its object is destroyed, so it can be asked about the window
    // after the deletion, where a plain pointer would dangle.
    QPointer<mainform> w = mc->mflst[1];
    ASSERT_FALSE(w.isNull());
    w->close();
    // Closing leaves the deletion to the event queue, so the queue has to run before the pointer
    // can be expected to be null.
    uitest::flushdeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(mc->mflst[1], nullptr);
    EXPECT_EQ(buttoncolour(1), mc->clroff);
    EXPECT_EQ(buttoncolour(0), mc->clron);

    click(1);
    ASSERT_NE(mc->mflst[1], nullptr);
    EXPECT_TRUE(mc->mflst[1]->isVisible());
    EXPECT_EQ(buttoncolour(1), mc->clron);
}

// A minimised window still holds its slot, so the click must restore that same window and not open
// a new one.
TEST_F(Maincontroll, ButtonRestoresMinimisedWindow) {
    mainform* w = mc->mflst[0];
    w->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->isMinimized());
    click(0);
    EXPECT_EQ(mc->mflst[0], w);
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(Maincontroll, ImageOnlyButtonsOpenTheirWindowsAndClosingGivesTheButtonBack) {
    for (int b = 3; b < 6; ++b) {
        SCOPED_TRACE(b);
        click(b);
        // Button b belongs to slot b - 3 of vflst, while the title counts all six windows: b = 3
        // is slot 0 and reads "No.4".
        viewform* w = mc->vflst[size_t(b - 3)];
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->frmnm, b - 3);
        EXPECT_EQ(w->windowTitle(),
                  cformat(QStringLiteral("morvane / No.{0,1} Image Only"), {b + 1}));
        EXPECT_EQ(buttoncolour(b), mc->clron);
        // A second click brings the same window forward.
        mc->mflst[0]->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mc->mflst[0]));
        click(b);
        EXPECT_EQ(mc->vflst[size_t(b - 3)], w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    }
    // No mesh window was opened by them.
    EXPECT_EQ(mc->mflst[1], nullptr);
    EXPECT_EQ(mc->mflst[2], nullptr);

    // Closes the middle one of the three, so that the checks below can see both neighbours keep
    // their colour.
    QPointer<viewform> w = mc->vflst[1];
    w->close();
    uitest::flushdeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(mc->vflst[1], nullptr);
    EXPECT_EQ(buttoncolour(4), mc->clroff);
    EXPECT_EQ(buttoncolour(3), mc->clron);
    EXPECT_EQ(buttoncolour(5), mc->clron);
    // Announcements pass the closed window by.
    mc->changeimage(0, 0, -1, 1);
    mc->redrawothersm(0, 0, 0, 1);

    click(4);
    ASSERT_NE(mc->vflst[1], nullptr);
    EXPECT_EQ(buttoncolour(4), mc->clron);
}

// --- Announcements ---------------------------------------------------------------------------

TEST_F(Maincontroll, ChangedSlotReachesThumbnailAndTheOtherWindows) {
    click(1);
    mainform* caller = mc->mflst[0];
    mainform* other = mc->mflst[1];
    ASSERT_NE(other, nullptr);
    const int32_t before = caller->dtlstnm;
    ASSERT_EQ(other->dtlstnm, before);

    auto im = std::make_shared<imgd>(320, 240, QColor(255, 0, 0));
    im->img2hsv();
    mc->dt[0][1] = std::make_shared<dtm>(im, mc->core.gmshx, mc->core.gmshy, uint8_t(0));
    // The test does by hand what an adding window does: it fills the slot and raises the count
    // before the announcement, because the listeners rebuild their lists from these.
    ++mc->core.imgprsnm;
    // Row 0, slot 1, reported by window 0; the last argument 2 announces an added document.
    mc->changeimage(0, 1, 0, 2);

    EXPECT_TRUE(allof(QRect(80, 20, 80, 60), QColor(255, 0, 0)));
    EXPECT_EQ(caller->dtlstnm, before); // the window that reported already knows
    // A source has two entries in a window's list, the loaded picture and the coloured one.
    EXPECT_EQ(other->dtlstnm, before + 2);
}

TEST_F(Maincontroll, RedrawReachesOnlyTheOtherWindows) {
    click(1);
    mainform* caller = mc->mflst[0];
    mainform* other = mc->mflst[1];
    ASSERT_NE(other, nullptr);
    // Both counters are read right before the call, so that draws made while the window opened do
    // not count.
    const int64_t callerdraws = caller->bufferdraws;
    const int64_t otherdraws = other->bufferdraws;
    // Both show the composite, which depends on every document.
    mc->redrawothersm(0, 0, 0, 1);
    EXPECT_EQ(caller->bufferdraws, callerdraws);
    EXPECT_GT(other->bufferdraws, otherdraws);
}

// --- Closing ---------------------------------------------------------------------------------

TEST_F(Maincontroll, AnsweringNoKeepsEverythingOpen) {
    click(2);
    // A copy of the window table, to compare with after the refused close.
    const auto forms = mc->mflst;
    uitest::boxseen box;
    // Has to be set up before close(), which does not return until its question is answered.
    uitest::answernextbox(QMessageBox::No, &box);
    EXPECT_FALSE(mc->close());
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.text, QStringLiteral("Are you sure that you would dispose of all images?"));
    EXPECT_EQ(box.title, QStringLiteral("Closing"));
    EXPECT_EQ(box.parent, mc.get());

    // Runs pending deletions, so that a window wrongly marked for deletion would be gone before
    // the checks.
    uitest::flushdeletes();
    EXPECT_TRUE(mc->isVisible());
    EXPECT_EQ(mc->mflst, forms);
    EXPECT_TRUE(forms[0]->isVisible());
    EXPECT_TRUE(forms[2]->isVisible());
    EXPECT_NE(mc->dt[0][0], nullptr);
    EXPECT_NE(mc->dt[1][0], nullptr);
    EXPECT_FALSE(mc->bmpbf.isNull());
    EXPECT_EQ(buttoncolour(2), mc->clron);
}

TEST_F(Maincontroll, AnsweringYesClosesEveryWindow) {
    click(1);
    click(2);
    click(3);
    click(5);
    QPointer<mainform> forms[3] = {mc->mflst[0], mc->mflst[1], mc->mflst[2]};
    // Clicks 3 and 5 fill the slots 0 and 2 of vflst, and slot 1 stays empty. Closing must
    // therefore cope with a gap in the table.
    QPointer<viewform> views[2] = {mc->vflst[0], mc->vflst[2]};
    closecounter watch;
    for (const auto& f : forms) f->installEventFilter(&watch);
    for (const auto& v : views) v->installEventFilter(&watch);
    uitest::boxseen box;
    uitest::answernextbox(QMessageBox::Yes, &box);
    EXPECT_TRUE(mc->close());
    EXPECT_TRUE(box.seen);
    // Three mesh windows, one of them open since the start, and two image-only windows make five
    // close events.
    EXPECT_EQ(watch.closes, 5); // every window closed itself and reported back
    EXPECT_FALSE(mc->isVisible());
    for (int i = 0; i < winmax; ++i) {
        EXPECT_EQ(mc->mflst[size_t(i)], nullptr) << i;
        EXPECT_EQ(mc->vflst[size_t(i)], nullptr) << i;
        EXPECT_EQ(buttoncolour(i), mc->clroff) << i;
        EXPECT_EQ(buttoncolour(3 + i), mc->clroff) << i;
    }
    uitest::flushdeletes();
    for (const auto& f : forms) EXPECT_TRUE(f.isNull());
    for (const auto& v : views) EXPECT_TRUE(v.isNull());
    // Saying Yes also lets go of the documents and the strip image, though the control window
    // object itself lives on until the fixture ends.
    for (const auto& row : mc->dt)
        for (const auto& d : row) EXPECT_EQ(d, nullptr);
    EXPECT_TRUE(mc->bmpbf.isNull());

    // A second close neither asks again nor fails; the buttons open nothing any more.
    mc->show();
    uitest::boxseen again;
    // No question is expected. The answer is prepared all the same, so that a box appearing by
    // mistake makes the test fail instead of leaving it waiting.
    uitest::answernextbox(QMessageBox::No, &again);
    EXPECT_TRUE(mc->close());
    QCoreApplication::processEvents();
    EXPECT_FALSE(again.seen);
    mc->addmain(0);
    EXPECT_EQ(mc->mflst[0], nullptr);
    mc->addview(0);
    EXPECT_EQ(mc->vflst[0], nullptr);
    // The strip image is null by now, and drawing all thumbnails must cope with that.
    mc->dspimageall(1);
}

TEST_F(Maincontroll, DestroyingTheWindowTakesTheOthersAlong) {
    click(1);
    click(3);
    QPointer<mainform> a = mc->mflst[0];
    QPointer<mainform> b = mc->mflst[1];
    QPointer<viewform> v = mc->vflst[0];
    // One closed but not yet deleted, one still open.
    a->close();
    ASSERT_EQ(mc->mflst[0], nullptr);
    // No event processing follows, so all three windows must be gone when the destructor returns,
    // not at some later turn of the event loop.
    mc.reset();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(v.isNull());
}

} // namespace
} // namespace morvane
