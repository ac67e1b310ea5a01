// The windows follow the edit session's announcements: an edit made in one mesh window shows
// in every other open window that it concerns, and an undo and a redo give every window's
// picture back bit for bit; a closed window hears nothing more.
#include "uitest.h"

#include "operations/gridops.h"
#include "operations/maskops.h"
#include "ui/viewform.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

namespace QTestPrivate {
extern Q_TESTLIB_EXPORT Qt::MouseButtons qtestMouseButtons;
}

namespace morvane {
namespace {

class AnnounceTest : public uitest::programtest {
  protected:
    void SetUp() override {
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        programtest::SetUp();
        if (HasFatalFailure()) return;
        mc->addmain(1);
        mc->addmain(2);
        mc->addview(0);
        QApplication::processEvents();
        other = mc->mflst[1];
        source = mc->mflst[2];
        view = mc->vflst[0];
        ASSERT_TRUE(other && source && view);
        // The third window shows the first source; the others the composite.
        show(source, {kindsrcclr, 0});
        mf->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mf));
    }
    void TearDown() override {
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        for (viewform* w : mc->vflst)
            if (w) w->hide();
        programtest::TearDown();
    }

  public:
    maincontroll& control() { return *mc; }
    static void show(imageview* w, posint e) {
        for (int32_t k = 1; k < w->dtlstnm; ++k)
            if (w->dtlst[size_t(k)] == e) {
                w->switchimg(k);
                return;
            }
    }
    std::vector<imageview*> windows() const { return {mf, other, source, view}; }
    // Every window's buffer, drawn afresh from the model.
    std::vector<QImage> buffers() const {
        std::vector<QImage> b;
        for (imageview* w : windows()) {
            w->redraweach(w->dq, w->dp, rerendered);
            b.push_back(w->bmpbf.copy());
        }
        return b;
    }
    QPoint at(int32_t i, int32_t j) const {
        const posint b = mf->mshbuf[size_t(mf->dspmsh->ptidx(i, j))].pos;
        return {b.x + mf->wdpt.x - mf->bfpt.x, b.y + mf->wdpt.y - mf->bfpt.y};
    }
    void drag(QPoint p, QPoint d, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(mf, b, Qt::NoModifier, p);
        QTest::mouseMove(mf, p + d / 2);
        QTest::mouseMove(mf, p + d);
        QTest::mouseRelease(mf, b, Qt::NoModifier, p + d);
    }
    mainform* other = nullptr;
    mainform* source = nullptr;
    viewform* view = nullptr;
    QTemporaryDir dir;
};

struct edit {
    const char* name;
    std::function<void(AnnounceTest&, mainform*)> run;
    // Which of the four windows (the editing one, the other composite window, the window on
    // the first source, the image-only window on the composite) show a change.
    std::array<bool, 4> changes;
    // What the edit needs first, as no step (a selection, the operation type).
    std::function<void(AnnounceTest&, mainform*)> prepare = {};
};

class AnnouncedEdits : public AnnounceTest, public ::testing::WithParamInterface<edit> {};

TEST_P(AnnouncedEdits, ShowInEveryConcernedWindowAndUndoGivesEveryPictureBack) {
    const edit& e = GetParam();
    if (e.prepare) e.prepare(*this, mf);
    if (HasFatalFailure()) return;
    const std::vector<QImage> before = buffers();
    const std::vector<int64_t> draws{mf->bufferdraws, other->bufferdraws, source->bufferdraws,
                                     view->bufferdraws};
    e.run(*this, mf);
    if (HasFatalFailure()) return;
    // The other windows drew as the edit announced it, before anything asked them.
    const std::vector<imageview*> w = windows();
    for (size_t k = 1; k < w.size(); ++k)
        EXPECT_EQ(w[k]->bufferdraws > draws[k], e.changes[k]) << "window " << k;
    const std::vector<QImage> after = buffers();
    for (size_t k = 0; k < w.size(); ++k)
        EXPECT_EQ(after[k] != before[k], e.changes[k]) << "window " << k;

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(mc->canundo());
        mc->undoedit();
        const std::vector<QImage> undone = buffers();
        for (size_t k = 0; k < w.size(); ++k)
            EXPECT_TRUE(undone[k] == before[k]) << "undo, window " << k << ", round " << round;
        mc->redoedit();
        const std::vector<QImage> redone = buffers();
        for (size_t k = 0; k < w.size(); ++k)
            EXPECT_TRUE(redone[k] == after[k]) << "redo, window " << k << ", round " << round;
    }
}

const edit edits[] = {
    {"DragOfACompositePoint",
     [](AnnounceTest& t, mainform*) { t.drag(t.at(7, 6), QPoint(14, -10)); },
     {true, true, false, true}},
    {"PadStepOnTheComposite",
     [](AnnounceTest&, mainform* w) {
         QTest::mouseClick(w->pictureBoxCNTL, Qt::LeftButton, {}, QPoint(10, 40));
     },
     {true, true, false, true},
     [](AnnounceTest&, mainform* w) {
         uitest::selectpoints(w, 3, 8, 3, 8);
         w->comboBoxTransType->setCurrentIndex(3);
         w->comboBoxVr->setCurrentIndex(0);
         ASSERT_FALSE(w->pictureBoxCNTL->isHidden());
     }},
    {"GridEditOverEveryMesh",
     [](AnnounceTest&, mainform* w) {
         // "Add-Del Mesh" of two columns on one side and three rows off another, as the
         // panel applies it.
         dtm& d = *w->dspdt;
         mshbs wm(maskworkcopy(d.msh->msh, d.msh->msh));
         seld ws(d.msh->sel);
         opparams prm;
         prm.p[1] = 2;
         prm.p[3] = -3;
         transfmsheachmk(gridvariant::adddel, wm, ws, d, nullptr, d.msh->sel, prm);
         w->pfrm->gridedit(QStringLiteral("Add-Del Mesh"), gridvariant::adddel, d, 1, 0, wm, prm,
                           w->frmnm, &w->oldmsh);
         w->mshbufcul(1);
     },
     {true, true, true, true}},
    {"BackgroundFromAReference",
     [](AnnounceTest& t, mainform* w) {
         w->backgroundset(1);
         ASSERT_EQ(t.control().core.dstimgnm, 1);
     },
     {true, true, false, true},
     [](AnnounceTest& t, mainform*) { uitest::addreference(t.control(), 1); }},
};

INSTANTIATE_TEST_SUITE_P(kinds, AnnouncedEdits, ::testing::ValuesIn(edits),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(AnnounceTest, AGridEditReachesAWindowOnAnotherSourceAndDropsItsPendingEdit) {
    source->openedit();
    ASSERT_EQ(source->mosmd, mdpending);
    dtm& d = *mf->dspdt;
    mshbs wm(maskworkcopy(d.msh->msh, d.msh->msh));
    seld ws(d.msh->sel);
    opparams prm;
    prm.p[0] = 1;
    prm.p[1] = 2;
    transfmsheachmk(gridvariant::insert, wm, ws, d, nullptr, d.msh->sel, prm);
    mc->gridedit(QStringLiteral("Insert Mesh"), gridvariant::insert, d, 1, 0, wm, prm, mf->frmnm);
    // The window on the source shows its reshaped mesh, not a working copy of the old one.
    EXPECT_EQ(source->mosmd, mdidle);
    EXPECT_FALSE(source->wrkmsh);
    ASSERT_EQ(source->dspmsh, &mc->dt[0][0]->msh->msh);
    EXPECT_EQ(source->mshbuf.size(), source->dspmsh->mps.size());
    EXPECT_EQ(source->dspmsh->wd, mc->dt[1][0]->msh->msh.wd);
}

TEST_F(AnnounceTest, ANewSourceJoinsEveryListAndLeavesThemOnUndo) {
    const int32_t n = view->dtlstnm;
    auto dm = std::make_shared<dtm>();
    dm->type = 0;
    dm->img = std::make_shared<imgd>(120, 90, QColor(30, 160, 90));
    dm->img->img2hsv();
    mf->addsource(dm);
    ASSERT_EQ(mc->dt[0][1], dm);
    for (imageview* w : windows()) {
        EXPECT_EQ(w->dtlstnm, n + 2);
        EXPECT_EQ(w->comboBoxImg->count(), n + 2);
    }
    // The editing window shows the new source and its colour backup is the new mesh's.
    EXPECT_EQ(mf->dspdt, dm);
    EXPECT_EQ(mf->oldmsh.clr, dm->msh->msh.clr);
    mc->undoedit();
    for (imageview* w : windows()) EXPECT_EQ(w->comboBoxImg->count(), n);
    mc->redoedit();
    for (imageview* w : windows()) EXPECT_EQ(w->comboBoxImg->count(), n + 2);
}

TEST_F(AnnounceTest, AReferencePlacedWithThePointerIsOneStepThatTheOtherWindowsShow) {
    auto r = uitest::addreference(*mc, 1);
    mc->hist.clear();
    show(mf, {kindworking, 1});
    show(other, {kindworking, 1});
    mf->comboBoxTransType->setCurrentIndex(mf->comboBoxTransType->count() - 1);
    ASSERT_EQ(mf->mosmd, mdref);
    const magnfd start = *r->mgn;
    const std::vector<QImage> before = buffers();

    // A drag previews; the other window waits for the release.
    const QPoint p(mf->wdpt.x + 60, mf->wdpt.y + 60);
    const int64_t draws = other->bufferdraws;
    QTest::mousePress(mf, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseMove(mf, p + QPoint(10, 6));
    QTest::mouseMove(mf, p + QPoint(20, 12));
    EXPECT_FALSE(mc->canundo());
    EXPECT_EQ(other->bufferdraws, draws);
    QTest::mouseRelease(mf, Qt::LeftButton, Qt::NoModifier, p + QPoint(20, 12));
    EXPECT_EQ(mc->hist.size(), 1u);
    EXPECT_EQ(mc->undoname(), QStringLiteral("Place reference"));
    EXPECT_NE(*r->mgn, start);
    EXPECT_GT(other->bufferdraws, draws);
    const std::vector<QImage> after = buffers();
    EXPECT_NE(after[1], before[1]);

    mc->undoedit();
    EXPECT_EQ(*r->mgn, start);
    EXPECT_TRUE(buffers() == before);

    // A second button drops the placement: the reference is where it was, and no step.
    mc->hist.clear();
    QTest::mousePress(mf, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseMove(mf, p + QPoint(15, 15));
    QTestPrivate::qtestMouseButtons = Qt::LeftButton;
    QTest::mousePress(mf, Qt::RightButton, Qt::NoModifier, p + QPoint(15, 15));
    QTest::mouseRelease(mf, Qt::RightButton, Qt::NoModifier, p + QPoint(15, 15));
    QTest::mouseRelease(mf, Qt::LeftButton, Qt::NoModifier, p + QPoint(15, 15));
    EXPECT_EQ(*r->mgn, start);
    EXPECT_FALSE(mc->canundo());
    EXPECT_TRUE(buffers() == before);

    // A window closed in the middle of a drag leaves the reference where it was and the
    // history free for the next edit.
    QTest::mousePress(mf, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseMove(mf, p + QPoint(25, 5));
    ASSERT_TRUE(mc->recording());
    mf->close();
    EXPECT_EQ(*r->mgn, start);
    EXPECT_FALSE(mc->recording());
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
}

TEST_F(AnnounceTest, AClosedWindowHearsNothingMore) {
    QPointer<mainform> gone = other;
    QPointer<viewform> goneview = view;
    other->close();
    view->close();
    const int64_t draws = gone->bufferdraws, viewdraws = goneview->bufferdraws;
    drag(at(5, 5), QPoint(9, 7));
    mf->sftn(2, 1);
    EXPECT_EQ(gone->bufferdraws, draws);
    EXPECT_EQ(goneview->bufferdraws, viewdraws);
    EXPECT_EQ(gone->undoToolStripMenuItem->text(), QStringLiteral("Undo\tCtrl+Z"));

    // Once they are gone, edits, settings and undo reach only the open windows.
    uitest::flushdeletes();
    ASSERT_TRUE(gone.isNull());
    ASSERT_TRUE(goneview.isNull());
    const int64_t sourcedraws = source->bufferdraws;
    drag(at(6, 6), QPoint(-8, 5));
    mf->sftn(4, 1);
    mc->undoedit();
    mc->undoedit();
    EXPECT_GT(source->bufferdraws, sourcedraws);
}

} // namespace
} // namespace morvane
