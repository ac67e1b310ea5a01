// Undo and redo through the mesh windows' own controls: a point drag, an operation applied by
// a click into the picture, a pad step and a new source, taken back with the keys and the
// "Edit" menu, with every open window following.
#include "uitest.h"

#include "ui/settingsfile.h"
#include "ui/undobounds.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace QTestPrivate {
// Qt Test keeps in this variable the buttons that simulated presses hold down. It outlives a
// single test, so the fixture clears it at both ends.
extern Q_TESTLIB_EXPORT Qt::MouseButtons qtestMouseButtons;
}

namespace morvane {
namespace {

// The pictures of the table and the destination mesh, as an undo must give them back.
struct snapshot {
    std::vector<QImage> bitmaps;
    // One entry per slot that has a mesh, in table order.
    std::vector<std::vector<posflt>> points;
    // The planes of all meshes stand in one flat list, with no mark of the mesh they belong to.
    std::vector<std::vector<float>> planes;
    bool operator==(const snapshot& o) const {
        // The floats are compared exactly, with no tolerance. An undo that recalculates a value
        // and lands one rounding step away therefore counts as a difference.
        return bitmaps == o.bitmaps && points == o.points && planes == o.planes;
    }
};

// Walks the table row by row and records the imd picture, the point positions and the clr planes
// of each filled slot. The loaded picture img and the picture imt are not recorded, so a change in
// them goes unnoticed here. Empty slots leave no trace in the lists.
snapshot take(const maincontroll& mc) {
    snapshot s;
    for (const auto& row : mc.dt)
        for (const auto& d : row) {
            if (!d) continue;
            // copy() takes the pixels at once. A plain QImage assignment would share them, and a
            // write through a raw pixel pointer obtained earlier would then change the snapshot
            // too.
            if (d->imd && d->imd->img) s.bitmaps.push_back(d->imd->img->copy());
            if (!d->msh) continue;
            s.points.push_back(d->msh->msh.mps);
            for (const auto& c : d->msh->msh.clr) s.planes.push_back(c);
        }
    return s;
}

// Opens a second mesh window beside mf, so that each test can also see what an undo does to a
// window that did not ask for it. The helpers turn mesh points into window coordinates and send
// real mouse and key events, so the form's own handlers do the work.
class HistoryTest : public uitest::programtest {
  protected:
    void SetUp() override {
        // A test that stopped between press and release would leave a button marked as held, and
        // the next simulated move would then count as a drag.
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        programtest::SetUp();
        // A failed ASSERT in the base SetUp leaves that function alone. Without this line the code
        // below would go on with a program that did not start.
        if (HasFatalFailure()) return;
        mc->addmain(1);
        QApplication::processEvents();
        other = mc->mflst[1];
        ASSERT_NE(other, nullptr);
        // Opening the second window can take the activation away, while the tests send their keys
        // to mf.
        mf->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mf));
    }
    void TearDown() override {
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        programtest::TearDown();
    }
    // Turns a buffer position into a window position: the view's offset in the buffer goes off,
    // the corner of the picture area comes on. With wdpt (128, 85) and bfpt (200, 100), buffer
    // position (300, 150) becomes (228, 135).
    QPoint win(posint b) const {
        return {b.x + mf->wdpt.x - mf->bfpt.x, b.y + mf->wdpt.y - mf->bfpt.y};
    }
    // Reads the mesh buffer anew at each call, so the result follows a drag or an undo. A test
    // that needs the old place must keep the returned value.
    QPoint at(int32_t i, int32_t j) const {
        return win(mf->mshbuf[size_t(mf->dspmsh->ptidx(i, j))].pos);
    }
    // Sends one move halfway and one at the end before the release. No events are processed
    // afterwards, so a snapshot taken next relies on the release handler having finished the step.
    void drag(QPoint p, QPoint d) {
        QTest::mousePress(mf, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseMove(mf, p + d / 2);
        QTest::mouseMove(mf, p + d);
        QTest::mouseRelease(mf, Qt::LeftButton, Qt::NoModifier, p + d);
    }
    void key(int k, Qt::KeyboardModifiers m) {
        QTest::keyClick(mf, Qt::Key(k), m);
        QApplication::processEvents();
    }
    QString undotext() const { return mf->undoToolStripMenuItem->text(); }
    QString redotext() const { return mf->redoToolStripMenuItem->text(); }
    // Mesh window 2, borrowed from the table of windows in mc.
    mainform* other = nullptr;
};

TEST_F(HistoryTest, EditMenuSitsAfterFileAndStartsWithNothingToUndo) {
    const QList<QAction*> menus = mf->menuStrip1->actions();
    ASSERT_GE(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Edit"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("Select-Grid"));
    // Qt menus show what follows the tab in their shortcut column, but text() returns both parts,
    // so the tests compare the whole string.
    EXPECT_EQ(undotext(), QStringLiteral("Undo\tCtrl+Z"));
    EXPECT_EQ(redotext(), QStringLiteral("Redo\tCtrl+Y"));
    EXPECT_FALSE(mf->undoToolStripMenuItem->isEnabled());
    EXPECT_FALSE(mf->redoToolStripMenuItem->isEnabled());
    // Every mesh window has the menu.
    ASSERT_NE(other->undoToolStripMenuItem, nullptr);
    EXPECT_FALSE(other->undoToolStripMenuItem->isEnabled());
}

TEST_F(HistoryTest, DragUndoneWithTheKeysInEveryWindow) {
    const snapshot before = take(*mc);
    const QPoint p = at(7, 6);
    drag(p, QPoint(12, -9));
    const snapshot after = take(*mc);
    ASSERT_FALSE(after == before);
    EXPECT_EQ(undotext(), QStringLiteral("Undo Move point\tCtrl+Z"));
    EXPECT_TRUE(mf->undoToolStripMenuItem->isEnabled());
    // The other window's menu follows the program-wide history.
    EXPECT_EQ(other->undoToolStripMenuItem->text(), QStringLiteral("Undo Move point\tCtrl+Z"));

    // Read after the drag, so that the increase checked below can come from the undo alone.
    const int64_t draws = other->bufferdraws;
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(take(*mc) == before);
    // The window shows the point where it was, and the other window drew again.
    EXPECT_EQ(at(7, 6), p);
    EXPECT_GT(other->bufferdraws, draws);
    // The drag was the single step in the history, so one undo uses it up.
    EXPECT_FALSE(mf->undoToolStripMenuItem->isEnabled());
    EXPECT_EQ(redotext(), QStringLiteral("Redo Move point\tCtrl+Y"));

    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(take(*mc) == after);
    EXPECT_EQ(at(7, 6), p + QPoint(12, -9));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(take(*mc) == before);
    // Ctrl+Shift+Z is a second key for redo beside Ctrl+Y.
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(take(*mc) == after);
}

TEST_F(HistoryTest, DragsAfterAPauseKeepNoCompositePixelsAndUndoWithTheKeys) {
    // Between the drags the program copies the composite while it waits for input; the drags
    // after it keep none of its pixels, and the keys still give every picture back.
    const snapshot start = take(*mc);
    drag(at(7, 6), QPoint(12, -9));
    const snapshot first = take(*mc);
    // The timer stops when the idle work is done. Drags made before that would not find the
    // finished copy that the checks below count on.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mc->idletimer->isActive(); }, 10000));
    drag(at(12, 11), QPoint(-8, 6));
    const snapshot second = take(*mc);
    drag(at(4, 14), QPoint(5, 7));
    const snapshot third = take(*mc);
    const dtm& ds = *mc->dt[1][0];
    // Step 0 is the drag made before the wait, so the check starts at step 1.
    for (size_t k = 1; k < 3; ++k)
        for (const renderrec& r : mc->hist.stepat(k)->renders)
            for (const picturechange& c : r.pictures)
                if (c.im == ds.imd || c.im == ds.imt) {
                    EXPECT_TRUE(c.before.hsv.empty()) << k;
                    // Must be an ASSERT, as the next line follows the pointer.
                    ASSERT_TRUE(c.chain) << k;
                    EXPECT_TRUE(c.chain->pixels) << k;
                }
    // The second round shows that undoing and redoing leaves the steps usable: three undos go from
    // third over second and first to start, and three redos lead back.
    for (int round = 0; round < 2; ++round) {
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(take(*mc) == second) << round;
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(take(*mc) == first) << round;
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(take(*mc) == start) << round;
        for (int k = 0; k < 3; ++k) key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(take(*mc) == third) << round;
    }
}

TEST_F(HistoryTest, OperationAppliedByAClickUndoneFromTheMenu) {
    uitest::selectpoints(mf, 4, 9, 4, 9);
    const snapshot before = take(*mc);
    // "Move-Size": a value in the first box previews, a click into the picture applies.
    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton);
    // Selects the old value so that the typed digits replace it instead of joining it.
    mf->textBoxV0->selectAll();
    QTest::keyClicks(mf->textBoxV0, QStringLiteral("25"));
    ASSERT_EQ(mf->mosmd, mdpending);
    // While the operation waits, the items are off.
    EXPECT_FALSE(mf->undoToolStripMenuItem->isEnabled());
    const QPoint inpic = at(12, 12);
    // Press and release at one spot, with no move between, so this is a click and not a drag.
    QTest::mousePress(mf, Qt::LeftButton, Qt::NoModifier, inpic);
    QTest::mouseRelease(mf, Qt::LeftButton, Qt::NoModifier, inpic);
    ASSERT_EQ(mf->mosmd, mdidle);
    const snapshot after = take(*mc);
    ASSERT_FALSE(after == before);
    EXPECT_EQ(undotext(), QStringLiteral("Undo Move-Size\tCtrl+Z"));

    mf->undoToolStripMenuItem->trigger();
    // The two typed digits changed the box twice, yet a single undo must reach the state before
    // them: previews make no steps of their own.
    EXPECT_TRUE(take(*mc) == before);
    mf->redoToolStripMenuItem->trigger();
    EXPECT_TRUE(take(*mc) == after);
}

TEST_F(HistoryTest, UndoKeyFirstDropsAPendingPreview) {
    uitest::selectpoints(mf, 4, 9, 4, 9);
    // Gives the history a finished step, which the first undo key below must leave alone.
    drag(at(2, 2), QPoint(5, 5));
    const snapshot dragged = take(*mc);
    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton);
    mf->textBoxV0->selectAll();
    QTest::keyClicks(mf->textBoxV0, QStringLiteral("3"));
    ASSERT_EQ(mf->mosmd, mdpending);
    // A line edit takes Ctrl+Z as the undo of its own text, so the focus has to leave the box
    // first.
    mf->buttonMCL->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    // The preview went as a right click would take it; the drag is still done.
    EXPECT_EQ(mf->mosmd, mdidle);
    EXPECT_FALSE(mf->wrkmsh);
    EXPECT_TRUE(take(*mc) == dragged);
    EXPECT_TRUE(mf->undoToolStripMenuItem->isEnabled());
    key(Qt::Key_Z, Qt::ControlModifier);
    // No snapshot was taken before the drag, so this checks just that the second key changed
    // something.
    EXPECT_FALSE(take(*mc) == dragged);
}

TEST_F(HistoryTest, PadStepUndoneAndRedoneBitForBit) {
    uitest::selectpoints(mf, 2, 5, 2, 5);
    mf->comboBoxTransType->setCurrentIndex(3);
    mf->comboBoxVr->setCurrentIndex(0);
    ASSERT_FALSE(mf->pictureBoxCNTL->isHidden());
    const snapshot before = take(*mc);
    // Two clicks on the same spot must make two separate steps, not one merged step.
    QTest::mouseClick(mf->pictureBoxCNTL, Qt::LeftButton, {}, QPoint(10, 40));
    QTest::mouseClick(mf->pictureBoxCNTL, Qt::LeftButton, {}, QPoint(10, 40));
    const snapshot twice = take(*mc);
    ASSERT_FALSE(twice == before);
    EXPECT_EQ(undotext(), QStringLiteral("Undo Colour step\tCtrl+Z"));
    key(Qt::Key_Z, Qt::ControlModifier);
    // The middle state is first seen here, on the way back. Comparing it with both ends proves
    // that it is a state of its own, and the redo below must meet it again exactly.
    const snapshot once = take(*mc);
    EXPECT_FALSE(once == before);
    EXPECT_FALSE(once == twice);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(take(*mc) == before);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(take(*mc) == once);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(take(*mc) == twice);
}

TEST_F(HistoryTest, UndoOfANewSourceTakesItOutOfEveryList) {
    const int before = mf->comboBoxImg->count();
    auto dm = std::make_shared<dtm>();
    dm->type = 0;
    dm->img = std::make_shared<imgd>(120, 90, QColor(30, 160, 90));
    dm->img->img2hsv();
    mf->addsource(dm);
    ASSERT_TRUE(mc->dt[0][1]);
    // A source adds two entries to the list, its loaded picture and its coloured one.
    EXPECT_EQ(mf->comboBoxImg->count(), before + 2);
    EXPECT_EQ(other->comboBoxImg->count(), before + 2);
    EXPECT_EQ(undotext(), QStringLiteral("Undo Add source\tCtrl+Z"));

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(mc->dt[0][1]);
    EXPECT_EQ(mc->core.imgprsnm, 1);
    EXPECT_EQ(mf->comboBoxImg->count(), before);
    EXPECT_EQ(other->comboBoxImg->count(), before);
    // The window that showed the new source shows a picture of the table again.
    EXPECT_TRUE(mf->dspdt == mc->dt[size_t(mf->dq)][size_t(mf->dp)]);

    key(Qt::Key_Y, Qt::ControlModifier);
    // Compares pointers: redo puts the same document object back, not a copy of it.
    EXPECT_EQ(mc->dt[0][1], dm);
    EXPECT_EQ(other->comboBoxImg->count(), before + 2);
}

// The history's bounds come from the settings file; what cannot be read keeps the default.
TEST(UndoBoundsTest, SettingsFileGivesTheHistoryItsBounds) {
    struct row {
        const char *steps, *memory;
        size_t wantsteps, wantbytes;
    };
    // A plain number means bytes, and M and G stand for 2^20 and 2^30, so "1.5G" is 1.5 * 2^30 = 3
    // * 2^29. Blanks around a number are ignored. Zero steps is a valid setting, while negative
    // values and words fall back to the defaults.
    const row rows[] = {
        {"25", "256M", 25, size_t(256) << 20},
        {"0", "1.5G", 0, size_t(3) << 29},
        {" 7 ", "1048576", 7, size_t(1) << 20},
        {"many", "lots", history::defaultsteps, history::defaultbytes},
        {"-3", "-1G", history::defaultsteps, history::defaultbytes},
        {nullptr, nullptr, history::defaultsteps, history::defaultbytes},
    };
    for (const row& r : rows) {
        {
            settingsfile s;
            // Clears what the row before wrote. The last row needs this, as it sets neither key
            // and expects both defaults.
            s.remove(QStringLiteral("undo"));
            if (r.steps) s.setValue(QStringLiteral("undo/steps"), QString::fromLatin1(r.steps));
            if (r.memory) s.setValue(QStringLiteral("undo/memory"), QString::fromLatin1(r.memory));
        }
        const undobounds b = readundobounds();
        EXPECT_EQ(b.steps, r.wantsteps) << (r.steps ? r.steps : "(none)");
        EXPECT_EQ(b.bytes, r.wantbytes) << (r.memory ? r.memory : "(none)");
    }
    // The program's history takes them when it starts.
    {
        settingsfile s;
        s.setValue(QStringLiteral("undo/steps"), QStringLiteral("12"));
        s.setValue(QStringLiteral("undo/memory"), QStringLiteral("64M"));
    }
    {
        // The window is never shown: the bounds must be in place once the constructor is done.
        maincontroll mc;
        EXPECT_EQ(mc.hist.maxsteps(), size_t(12));
        EXPECT_EQ(mc.hist.maxbytes(), size_t(64) << 20);
    }
    // Keeps these bounds from reaching later tests that start the program with the same settings.
    settingsfile().remove(QStringLiteral("undo"));
}

} // namespace
} // namespace morvane
