// Mesh window: the "File" commands driven through the menu and the file dialog: adding sources
// and references, replacing and deleting pictures, the slot table, the counters and the picture
// lists of every window, the background fall-back, shared pictures, saving and loading meshes
// with the re-binding of every window, failures, and image files dropped on the window.
#include "core/textfmt.h"
#include "ui/filedlgs.h"
#include "ui/maincontroll.h"
#include "ui/mainform.h"
#include "uitest.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>

namespace morvane {
namespace {

using dialogact = std::function<void(filedlgs&)>;

// Answers the file dialogs that open while it lives, one act each, in turn. A dialog without
// an act left, or one that an act leaves open (a refused OK), is cancelled. Message boxes of
// the dialogs are recorded instead of shown.
class dialogdriver {
  public:
    explicit dialogdriver(std::vector<dialogact> a) : acts(a.begin(), a.end()) {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    int32_t seen = 0;
    QStringList told;

  private:
    void poll() {
        auto* d = qobject_cast<filedlgs*>(QApplication::activeModalWidget());
        if (!d || d == last.data()) return;
        last = d;
        ++seen;
        d->tell = [this](QMessageBox::Icon, const QString&, const QString& text) { told << text; };
        d->ask = [this](const QString&, const QString& text, const QString&) {
            told << text;
            return true;
        };
        if (!acts.empty()) {
            const dialogact a = acts.front();
            acts.pop_front();
            a(*d);
        }
        if (last && last->isVisible()) last->buttonCncl_Click();
    }
    std::deque<dialogact> acts;
    QTimer timer;
    QPointer<filedlgs> last;
};

// Chooses a file through the dialog's file hook and confirms.
dialogact choose(const QString& path) {
    return [path](filedlgs& d) {
        d.choosefile = [path](const QString&, const QString&) { return path; };
        d.buttonRffl_Click();
        d.buttonOk_Click();
    };
}

// Confirms what the dialog opened with (mode 1: a temporary picture).
dialogact confirm() {
    return [](filedlgs& d) { d.buttonOk_Click(); };
}

// Chooses the line of another loaded picture by its label and confirms.
dialogact another(const QString& label) {
    return [label](filedlgs& d) {
        const int i = d.comboBoxAnother->findText(label);
        ASSERT_GE(i, 1) << label.toStdString();
        d.comboBoxAnother->setCurrentIndex(i);
        d.buttonOk_Click();
    };
}

QStringList listlabels(const mainform* w) {
    QStringList l;
    for (int i = 0; i < w->comboBoxImg->count(); ++i) l << w->comboBoxImg->itemText(i);
    return l;
}

QByteArray filebytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool samecolour(QRgb a, QRgb b, int tol = 2) {
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol;
}

class FilecmdTest : public uitest::programtest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        programtest::SetUp();
        if (HasFatalFailure()) return;
    }

    // An image file of one colour in the test folder (or in its sub-folder sub).
    QString image(const QString& name, int w, int h, const QColor& c, const QString& sub = {}) {
        QString folder = dir.path();
        if (!sub.isEmpty()) {
            QDir(folder).mkpath(sub);
            folder += QLatin1Char('/') + sub;
        }
        QImage im(w, h, QImage::Format_RGB32);
        im.fill(c);
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(im.save(path)) << path.toStdString();
        return path;
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Runs a command of window w while the driver answers its dialogs.
    int32_t run(mainform* w, void (mainform::*cmd)(), std::vector<dialogact> acts,
                QStringList* told = nullptr) {
        dialogdriver drv(std::move(acts));
        (w->*cmd)();
        QApplication::processEvents();
        if (told) *told = drv.told;
        return drv.seen;
    }
    void addsource(const QString& file) {
        run(mf, &mainform::forSourceToolStripMenuItem_Click, {choose(file)});
    }
    void addreference(const QString& file) {
        run(mf, &mainform::forReferenceToolStripMenuItem_Click, {choose(file)});
    }
    // Brings list entry e of window w on display.
    static void show(mainform* w, posint e) {
        for (int32_t k = 1; k < w->dtlstnm; ++k)
            if (w->dtlst[size_t(k)] == e) {
                w->switchimg(k);
                return;
            }
    }
    // Deletes what window w displays, answering the question with b.
    uitest::boxseen remove(mainform* w, QMessageBox::StandardButton b = QMessageBox::Yes) {
        uitest::boxseen seen;
        uitest::answernextbox(b, &seen);
        w->deleteImageToolStripMenuItem_Click();
        QApplication::processEvents();
        return seen;
    }
    // The list of window w is as long as the counters say and every window agrees with dt.
    void expectconsistent(const mainform* w) const {
        EXPECT_EQ(w->dtlstnm, 2 * mc->core.imgprsnm + mc->core.dstprsnm + 1);
        int32_t src = 0, row1 = 0;
        for (int32_t p = 0; p < imgmax; ++p) {
            src += mc->dt[0][size_t(p)] ? 1 : 0;
            row1 += mc->dt[1][size_t(p)] ? 1 : 0;
        }
        EXPECT_EQ(mc->core.imgprsnm, src);
        EXPECT_EQ(mc->core.dstprsnm, row1);
        for (int32_t k = 0; k < w->dtlstnm; ++k) {
            const posint e = w->dtlst[size_t(k)];
            EXPECT_TRUE(mc->dt[size_t(e.x % 2)][size_t(e.y)]) << "entry " << k;
        }
        EXPECT_EQ(w->dspdt, mc->dt[size_t(w->dq)][size_t(w->dp)]);
        EXPECT_EQ(w->dspbundle, w->dspdt->msh);
    }

    QTemporaryDir dir;
};

// ---------------------------------------------------------------------------------------------
// Adding

TEST_F(FilecmdTest, SourceFromFileTakesTheFreeSlotItsLabelsAndMeshName) {
    mc->addmain(1);
    QApplication::processEvents();
    mainform* other = mc->mflst[1];
    ASSERT_NE(other, nullptr);
    const QStringList otherbefore = listlabels(other);
    const int64_t renders = mc->core.rendercount;
    mf->numericUpDownMgnf->setValue(2.0);

    addsource(image(QStringLiteral("photo.jpg"), 320, 200, Qt::red, QStringLiteral("deep/er")));

    const std::shared_ptr<dtm> d = mc->dt[0][1];
    ASSERT_TRUE(d);
    EXPECT_EQ(mc->core.imgprsnm, 2);
    EXPECT_EQ(d->msh->msh.name, QStringLiteral("photo.msh"));
    EXPECT_TRUE(d->msh->msh.comm.endsWith(QStringLiteral("(photo.jpg)")));
    EXPECT_EQ(d->imgname, QStringLiteral("[src1/org]photo.jpg"));
    EXPECT_EQ(d->imdname, QStringLiteral("[src1/clr]photo.jpg"));
    // The new mesh has the destination's grid, laid over the new picture.
    EXPECT_EQ(d->msh->msh.wd, mc->dt[1][0]->msh->msh.wd);
    EXPECT_EQ(d->msh->msh.ht, mc->dt[1][0]->msh->msh.ht);
    EXPECT_LT(d->msh->msh.avgbox[3].x, 320.0f);
    EXPECT_NE(d->msh, mc->dt[0][0]->msh);

    // Displayed: the new working picture at magnification 1; its loaded picture ends the list.
    EXPECT_EQ(mf->dtlst[0], (posint{0, 1}));
    EXPECT_EQ(mf->dspimg, d->imd);
    EXPECT_EQ(mf->dspbundle, d->msh);
    EXPECT_DOUBLE_EQ(mf->numericUpDownMgnf->value(), 1.0);
    const QStringList mine = listlabels(mf);
    ASSERT_FALSE(mine.isEmpty());
    EXPECT_EQ(mine.front(), QStringLiteral("[src1/clr]photo.jpg"));
    EXPECT_EQ(mine.back(), QStringLiteral("[src1/org]photo.jpg"));
    expectconsistent(mf);

    // Every other window gets the two entries at the end of its list.
    const QStringList added{QStringLiteral("[src1/clr]photo.jpg"),
                            QStringLiteral("[src1/org]photo.jpg")};
    EXPECT_EQ(listlabels(other), otherbefore + added);
    expectconsistent(other);
    // The new source went into the composite.
    EXPECT_GT(mc->core.rendercount, renders);
}

TEST_F(FilecmdTest, TemporarySourceKeepsTheNewMeshName) {
    run(mf, &mainform::forSourceToolStripMenuItem_Click, {confirm()});
    const std::shared_ptr<dtm> d = mc->dt[0][1];
    ASSERT_TRUE(d);
    EXPECT_EQ(d->msh->msh.name, QStringLiteral("mesh.msh"));
    EXPECT_EQ(d->img->x, 480);
    EXPECT_EQ(d->img->y, 360);
    EXPECT_EQ(d->imgname, QStringLiteral("[src1/org]") + d->img->safe);
}

TEST_F(FilecmdTest, FullRowsAddNothingAndOpenNoDialog) {
    for (int k = 1; k < imgmax; ++k) {
        addsource(image(cformat(QStringLiteral("s{0}.png"), {k}), 64, 48, Qt::blue));
        addreference(image(cformat(QStringLiteral("r{0}.png"), {k}), 64, 48, Qt::green));
    }
    ASSERT_EQ(mc->core.imgprsnm, imgmax);
    ASSERT_EQ(mc->core.dstprsnm, imgmax);
    EXPECT_EQ(run(mf, &mainform::forSourceToolStripMenuItem_Click, {}), 0);
    EXPECT_EQ(run(mf, &mainform::forReferenceToolStripMenuItem_Click, {}), 0);
    expectconsistent(mf);
    EXPECT_EQ(mf->dtlstnm, imageview::dtlstmax);
}

TEST_F(FilecmdTest, ReferenceGetsACanvasOfTheCompositeAndSharesTheDestinationMesh) {
    addreference(image(QStringLiteral("tracing.png"), 100, 80, Qt::red));
    const std::shared_ptr<dtm> r = mc->dt[1][1];
    ASSERT_TRUE(r);
    EXPECT_EQ(mc->core.dstprsnm, 2);
    EXPECT_EQ(r->msh, mc->dt[1][0]->msh);
    EXPECT_EQ(r->imd->x, mc->dt[1][0]->imd->x);
    EXPECT_EQ(r->imd->y, mc->dt[1][0]->imd->y);
    EXPECT_EQ(r->imdname, QStringLiteral("[ref1]") + r->imd->safe);
    // The picture at (0, 0) with its own size, the canvas colour beyond it.
    EXPECT_TRUE(samecolour(r->imd->img->pixel(50, 40), qRgb(255, 0, 0)));
    EXPECT_FALSE(samecolour(r->imd->img->pixel(150, 40), qRgb(255, 0, 0)));
    EXPECT_EQ(mf->dtlst[0], (posint{1, 1}));
    EXPECT_EQ(listlabels(mf).front(), r->imdname);
    EXPECT_TRUE(mf->ref1ToolStripMenuItem->isEnabled());
    expectconsistent(mf);
}

// Every command changes nothing when its dialog is cancelled.
TEST_F(FilecmdTest, CancelledDialogsChangeNothing) {
    using cmd = void (mainform::*)();
    const cmd cmds[] = {
        &mainform::forSourceToolStripMenuItem_Click, &mainform::forReferenceToolStripMenuItem_Click,
        &mainform::loadImageToolStripMenuItem_Click, &mainform::saveImageToolStripMenuItem_Click,
        &mainform::loadMeshToolStripMenuItem_Click,  &mainform::saveMeshToolStripMenuItem_Click,
    };
    const slottable before = mc->dt;
    std::vector<std::shared_ptr<mshp>> bundles;
    std::vector<std::shared_ptr<imgd>> pictures;
    for (const auto& row : mc->dt)
        for (const auto& d : row)
            if (d) {
                bundles.push_back(d->msh);
                pictures.push_back(d->img);
                pictures.push_back(d->imd);
            }
    const QStringList labels = listlabels(mf);
    for (const cmd c : cmds) {
        EXPECT_EQ(run(mf, c, {}), 1);
        EXPECT_TRUE(mc->dt == before);
        size_t b = 0, i = 0;
        for (const auto& row : mc->dt)
            for (const auto& d : row)
                if (d) {
                    EXPECT_EQ(d->msh, bundles[b++]);
                    EXPECT_EQ(d->img, pictures[i++]);
                    EXPECT_EQ(d->imd, pictures[i++]);
                }
        EXPECT_EQ(listlabels(mf), labels);
        EXPECT_EQ(mc->core.imgprsnm, 1);
        EXPECT_EQ(mc->core.dstprsnm, 1);
    }
}

TEST_F(FilecmdTest, MenuItemsOpenOneDialogEach) {
    // The items are connected once, however often the window is loaded.
    mf->fileconnect();
    dialogdriver drv({confirm()});
    mf->forSourceToolStripMenuItem->trigger();
    QApplication::processEvents();
    EXPECT_EQ(drv.seen, 1);
    EXPECT_EQ(mc->core.imgprsnm, 2);
}

// ---------------------------------------------------------------------------------------------
// Replacing

TEST_F(FilecmdTest, LoadImageIntoSourceKeepsTheMeshAndANameOfItsOwn) {
    show(mf, {2, 0});
    ASSERT_EQ(mf->dq, 0);
    const std::vector<posflt> points = mc->dt[0][0]->msh->msh.mps;
    const std::shared_ptr<mshp> bundle = mc->dt[0][0]->msh;
    mc->addmain(1);
    QApplication::processEvents();

    run(mf, &mainform::loadImageToolStripMenuItem_Click,
        {choose(image(QStringLiteral("photo.jpg"), 400, 300, Qt::yellow))});
    const std::shared_ptr<dtm> d = mc->dt[0][0];
    EXPECT_EQ(d->img->x, 400);
    EXPECT_EQ(d->imd->x, 400);
    EXPECT_EQ(d->msh, bundle);
    EXPECT_EQ(d->msh->msh.mps, points);
    EXPECT_EQ(d->msh->msh.name, QStringLiteral("photo.msh"));
    EXPECT_TRUE(d->msh->msh.comm.endsWith(QStringLiteral("(photo.jpg)")));
    EXPECT_EQ(d->imgname, QStringLiteral("[src0/org]photo.jpg"));
    EXPECT_EQ(d->imdname, QStringLiteral("[src0/clr]photo.jpg"));
    // Kind 2 on display: the loaded picture.
    EXPECT_EQ(mf->dspimg, d->img);
    EXPECT_TRUE(listlabels(mc->mflst[1]).contains(QStringLiteral("[src0/org]photo.jpg")));

    // A mesh that has a name of its own keeps it.
    run(mf, &mainform::loadImageToolStripMenuItem_Click,
        {choose(image(QStringLiteral("second.png"), 400, 300, Qt::cyan))});
    EXPECT_EQ(d->msh->msh.name, QStringLiteral("photo.msh"));
    EXPECT_EQ(d->imgname, QStringLiteral("[src0/org]second.png"));
    expectconsistent(mf);
}

TEST_F(FilecmdTest, LoadImageIntoDestinationResizesTheComposite) {
    addreference(image(QStringLiteral("ref.png"), 100, 80, Qt::red));
    show(mf, {1, 0});
    ASSERT_EQ(mf->dq, 1);
    ASSERT_EQ(mf->dp, 0);

    run(mf, &mainform::loadImageToolStripMenuItem_Click,
        {choose(image(QStringLiteral("back.png"), 320, 240, Qt::white))});
    const std::shared_ptr<dtm> d = mc->dt[1][0];
    EXPECT_EQ(d->img->x, 320);
    EXPECT_EQ(d->imd->x, 320);
    EXPECT_EQ(d->imd->y, 240);
    EXPECT_EQ(d->imt->x, 320);
    EXPECT_EQ(d->imgname, QStringLiteral("[Backgrnd]back.png"));
    EXPECT_EQ(d->imdname, QStringLiteral("[Compsite]") + d->imd->safe);
    EXPECT_EQ(d->msh->msh.name, QStringLiteral("back.msh"));
    // The reference's canvas follows the composite's new size.
    EXPECT_EQ(mc->dt[1][1]->imd->x, 320);
    EXPECT_EQ(mc->dt[1][1]->imd->y, 240);
    EXPECT_EQ(mf->dspimg, d->imd);
    expectconsistent(mf);
}

// ---------------------------------------------------------------------------------------------
// Deleting

TEST_F(FilecmdTest, DeletingASourceFreesItsSlotForTheNextAdd) {
    mc->addmain(1);
    QApplication::processEvents();
    mainform* other = mc->mflst[1];
    addsource(image(QStringLiteral("a.png"), 64, 48, Qt::red));
    addsource(image(QStringLiteral("b.png"), 64, 48, Qt::blue));
    ASSERT_TRUE(mc->dt[0][2]);
    ASSERT_EQ(mf->dtlst[0], (posint{0, 2}));
    mf->numericUpDownMgnf->setValue(2.5);
    show(mf, {0, 1});
    ASSERT_EQ(mf->dp, 1);
    const std::weak_ptr<dtm> gone = mc->dt[0][1];
    // An undo history would keep the deleted document for its step; this one keeps none.
    mc->hist.setlimits(0, 0);

    // "No" changes nothing.
    EXPECT_TRUE(remove(mf, QMessageBox::No).seen);
    EXPECT_TRUE(mc->dt[0][1]);
    EXPECT_EQ(mc->core.imgprsnm, 3);

    const uitest::boxseen seen = remove(mf);
    EXPECT_EQ(seen.text, QStringLiteral("Are you sure that you would dispose of [src1]a.png?"));
    EXPECT_EQ(seen.title, QStringLiteral("Deleting"));
    EXPECT_EQ(seen.parent, mf);
    EXPECT_FALSE(mc->dt[0][1]);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(mc->core.imgprsnm, 2);
    // The one displayed before comes back with its own magnification.
    EXPECT_EQ(mf->dtlst[0], (posint{0, 2}));
    EXPECT_DOUBLE_EQ(mf->numericUpDownMgnf->value(), 2.5);
    for (const mainform* w : {mf, other}) {
        for (const QString& l : listlabels(w)) EXPECT_FALSE(l.contains(QStringLiteral("a.png")));
        expectconsistent(w);
    }

    // Slot numbers are not compacted: the next source takes slot 1 again.
    addsource(image(QStringLiteral("c.png"), 64, 48, Qt::green));
    ASSERT_TRUE(mc->dt[0][1]);
    EXPECT_EQ(mc->dt[0][1]->imdname, QStringLiteral("[src1/clr]c.png"));
    EXPECT_EQ(mc->core.imgprsnm, 3);
    expectconsistent(mf);
    expectconsistent(other);
}

TEST_F(FilecmdTest, TheFirstSourceAndTheDestinationStay) {
    for (const posint e : {posint{0, 0}, posint{1, 0}}) {
        show(mf, e);
        ASSERT_EQ(mf->dp, 0);
        EXPECT_FALSE(remove(mf).seen);
        EXPECT_TRUE(mc->dt[size_t(e.x)][0]);
    }
    EXPECT_EQ(mc->core.imgprsnm, 1);
    EXPECT_EQ(mc->core.dstprsnm, 1);
}

TEST_F(FilecmdTest, DeletingTheBackgroundReferenceFallsBackToTheDestination) {
    addreference(image(QStringLiteral("one.png"), 640, 480, Qt::red));
    addreference(image(QStringLiteral("two.png"), 640, 480, Qt::blue));
    mf->ref2ToolStripMenuItem->trigger();
    ASSERT_EQ(mc->core.dstimgnm, 2);
    const imgd& comp = *mc->dt[1][0]->imd;
    // Outside the mesh the composite shows the background.
    ASSERT_TRUE(samecolour(comp.img->pixel(2, 2), qRgb(0, 0, 255)));
    ASSERT_EQ(mf->dtlst[0], (posint{1, 2}));

    const uitest::boxseen seen = remove(mf);
    EXPECT_EQ(seen.text, QStringLiteral("Are you sure that you would dispose of [ref2]two.png?"));
    EXPECT_FALSE(mc->dt[1][2]);
    EXPECT_EQ(mc->core.dstprsnm, 2);
    EXPECT_EQ(mc->core.dstimgnm, 0);
    EXPECT_TRUE(mf->backToolStripMenuItem->isChecked());
    EXPECT_FALSE(mf->ref2ToolStripMenuItem->isEnabled());
    EXPECT_TRUE(mf->ref1ToolStripMenuItem->isEnabled());
    EXPECT_TRUE(
        samecolour(mc->dt[1][0]->imd->img->pixel(2, 2), mc->dt[1][0]->img->img->pixel(2, 2)));
    EXPECT_EQ(mf->dtlst[0], (posint{1, 1}));
    expectconsistent(mf);
}

// A picture loaded into one slot from another without margins is the same object in both;
// deleting either slot leaves the other's picture whole.
class FilecmdSharedTest : public FilecmdTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FilecmdSharedTest, SharedPictureSurvivesTheDeletionOfEitherSlot) {
    addsource(image(QStringLiteral("a.png"), 64, 48, Qt::red));
    addsource(image(QStringLiteral("b.png"), 64, 48, Qt::blue));
    show(mf, {2, 2});
    run(mf, &mainform::loadImageToolStripMenuItem_Click, {another(mc->dt[0][1]->imgname)});
    ASSERT_EQ(mc->dt[0][2]->img, mc->dt[0][1]->img);
    const std::shared_ptr<imgd> shared = mc->dt[0][1]->img;

    const int32_t gone = GetParam(), kept = 3 - gone;
    show(mf, {0, gone});
    ASSERT_EQ(mf->dp, gone);
    remove(mf);
    ASSERT_FALSE(mc->dt[0][size_t(gone)]);
    const std::shared_ptr<dtm>& k = mc->dt[0][size_t(kept)];
    ASSERT_TRUE(k);
    EXPECT_EQ(k->img, shared);
    ASSERT_TRUE(k->img->img);
    EXPECT_TRUE(k->img->hasrows());
    EXPECT_TRUE(samecolour(k->img->img->pixel(10, 10), qRgb(255, 0, 0)));
    // It still renders.
    mc->core.transfrmca(*k);
    EXPECT_TRUE(samecolour(k->imd->img->pixel(32, 24), qRgb(255, 0, 0)));
    expectconsistent(mf);
}

INSTANTIATE_TEST_SUITE_P(Filecmd, FilecmdSharedTest, ::testing::Values(1, 2));

// ---------------------------------------------------------------------------------------------
// Meshes

TEST_F(FilecmdTest, SavedMeshLoadsBackInAnotherWindow) {
    // Source 0's mesh, moved a little, with a mask in the destination.
    show(mf, {2, 0});
    mshbs& src = mc->dt[0][0]->msh->msh;
    src.pt(3, 4) += posflt{7.5f, -2.25f};
    src.average();
    src.averagebox();
    mshbs& dstm = mc->dt[1][0]->msh->msh;
    dstm.msk[size_t(dstm.ptidx(5, 6))] = {1, 1};
    const std::vector<posflt> points = src.mps;
    const std::vector<posbyt> mask = dstm.msk;

    const QString file = path(QStringLiteral("saved.msh"));
    run(mf, &mainform::saveMeshToolStripMenuItem_Click, {choose(file)});
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(src.name, file);

    // The destination's mesh, elsewhere and without the mask, takes the file in window 2.
    dstm.msk.assign(dstm.msk.size(), posbyt{0, 0});
    mc->addmain(1);
    QApplication::processEvents();
    mainform* w2 = mc->mflst[1];
    ASSERT_EQ(w2->dq, 1);
    const std::shared_ptr<mshp> oldsrc = mc->dt[0][0]->msh;
    run(w2, &mainform::loadMeshToolStripMenuItem_Click, {choose(file)});

    const mshbs& loaded = mc->dt[1][0]->msh->msh;
    ASSERT_EQ(loaded.mps.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(loaded.mps[i].x, points[i].x, 1e-3f) << i;
        EXPECT_NEAR(loaded.mps[i].y, points[i].y, 1e-3f) << i;
    }
    EXPECT_EQ(loaded.msk, mask);
    // Both windows dropped the replaced bundles.
    EXPECT_NE(mc->dt[0][0]->msh, oldsrc);
    expectconsistent(w2);
    expectconsistent(mf);
}

TEST_F(FilecmdTest, LoadingAMeshOfAnotherSizeRebindsEveryWindow) {
    // A 10 x 10 mesh file; every mesh of the slot table goes from 20 x 20 to 10 x 10.
    mshbs small(10, 10, 3);
    small.mshini(640, 480);
    small.name = path(QStringLiteral("small.msh"));
    small.comm = QStringLiteral("small");
    ASSERT_TRUE(small.savemsh());
    addsource(image(QStringLiteral("a.png"), 64, 48, Qt::red));
    addreference(image(QStringLiteral("r.png"), 64, 48, Qt::red));
    mc->addmain(1);
    mc->addmain(2);
    QApplication::processEvents();
    mainform* w2 = mc->mflst[1];
    mainform* w3 = mc->mflst[2];
    show(w2, {0, 0}); // another source
    show(w3, {1, 1}); // a reference
    show(mf, {0, 1});

    run(mf, &mainform::loadMeshToolStripMenuItem_Click, {choose(small.name)});
    for (const auto& row : mc->dt)
        for (const auto& d : row)
            if (d) {
                EXPECT_EQ(d->msh->msh.wd, 10);
                EXPECT_EQ(d->msh->msh.ht, 10);
            }
    EXPECT_EQ(mc->dt[1][1]->msh, mc->dt[1][0]->msh);
    for (mainform* w : {mf, w2, w3}) {
        expectconsistent(w);
        ASSERT_NE(w->dspmsh, nullptr);
        EXPECT_EQ(w->dspmsh, &w->dspdt->msh->msh);
        EXPECT_EQ(w->dspmsh->wd, 10);
        EXPECT_EQ(w->mshbuf.size(), w->dspmsh->mps.size());
        EXPECT_EQ(w->oldmsh.wd, 10);
        // Drawing again uses only the new bundles.
        w->dspformimg(1, 1, 0);
    }
    for (size_t i = 0; i < small.mps.size(); ++i) {
        EXPECT_NEAR(mc->dt[0][1]->msh->msh.mps[i].x, small.mps[i].x, 1e-3f);
        EXPECT_NEAR(mc->dt[0][1]->msh->msh.mps[i].y, small.mps[i].y, 1e-3f);
    }
}

// Files that are no mesh: the dialog refuses them and nothing changes.
TEST_F(FilecmdTest, DamagedMeshFileIsRefused) {
    const char* const damaged[] = {
        "",
        "comment only\n",
        "comment\n twenty  20 \n 1 2 0 \n",
        "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR",
    };
    const std::shared_ptr<mshp> bundle = mc->dt[1][0]->msh;
    const std::vector<posflt> points = bundle->msh.mps;
    int n = 0;
    for (const char* text : damaged) {
        const QString file = path(cformat(QStringLiteral("bad{0}.msh"), {n++}));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        QStringList told;
        run(mf, &mainform::loadMeshToolStripMenuItem_Click, {choose(file)}, &told);
        EXPECT_EQ(told, QStringList{QStringLiteral("Invalid Nmae.")}) << text;
        EXPECT_EQ(mc->dt[1][0]->msh, bundle);
        EXPECT_EQ(bundle->msh.mps, points);
        EXPECT_EQ(bundle->msh.wd, 20);
    }
    expectconsistent(mf);
}

TEST_F(FilecmdTest, FailedMeshSaveKeepsTheOldFileAndTheProgramWorks) {
    const QString good = path(QStringLiteral("good.msh"));
    run(mf, &mainform::saveMeshToolStripMenuItem_Click, {choose(good)});
    const QByteArray before = filebytes(good);
    ASSERT_FALSE(before.isEmpty());
    const mshbs& m = mc->dt[1][0]->msh->msh;
    ASSERT_EQ(m.name, good);

    // A folder that cannot be written: below a plain file.
    {
        QFile blocker(path(QStringLiteral("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("x");
    }
    const QString bad = path(QStringLiteral("blocker/mesh.msh"));
    mc->dt[1][0]->msh->msh.pt(1, 1) += posflt{1, 1};
    QStringList told;
    run(mf, &mainform::saveMeshToolStripMenuItem_Click, {choose(bad)}, &told);
    EXPECT_FALSE(told.isEmpty());
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_EQ(filebytes(good), before);
    EXPECT_EQ(m.name, good);

    // The program goes on: a source can be added and the mesh saved where it can be.
    addsource(image(QStringLiteral("a.png"), 64, 48, Qt::red));
    EXPECT_EQ(mc->core.imgprsnm, 2);
    show(mf, {1, 0});
    run(mf, &mainform::saveMeshToolStripMenuItem_Click, {choose(good)});
    EXPECT_NE(filebytes(good), before);
}

// ---------------------------------------------------------------------------------------------
// Dropping files

class FilecmdDropTest : public FilecmdTest {
  protected:
    // Drags the files onto the window; true when the window accepted the drag. Drops them
    // when it did.
    bool drop(const QStringList& files) {
        QMimeData md;
        QList<QUrl> urls;
        for (const QString& f : files) urls << QUrl::fromLocalFile(f);
        md.setUrls(urls);
        const QPoint at = mf->wdrc.center();
        QDragEnterEvent enter(at, Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mf, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mf, &dropped);
        QApplication::processEvents();
        return true;
    }
};

TEST_F(FilecmdDropTest, TwoDroppedImagesBecomeTwoSources) {
    mc->addmain(1);
    QApplication::processEvents();
    const QString text = path(QStringLiteral("notes.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    dialogdriver none({}); // no dialog may open
    EXPECT_TRUE(drop({image(QStringLiteral("one.png"), 80, 60, Qt::red), text,
                      image(QStringLiteral("two.jpg"), 90, 70, Qt::blue)}));
    EXPECT_EQ(none.seen, 0);
    EXPECT_EQ(mc->core.imgprsnm, 3);
    ASSERT_TRUE(mc->dt[0][1]);
    ASSERT_TRUE(mc->dt[0][2]);
    EXPECT_EQ(mc->dt[0][1]->imgname, QStringLiteral("[src1/org]one.png"));
    EXPECT_EQ(mc->dt[0][2]->imgname, QStringLiteral("[src2/org]two.jpg"));
    EXPECT_EQ(mc->dt[0][1]->msh->msh.name, QStringLiteral("one.msh"));
    // As a file chosen without margins: the picture's own size.
    EXPECT_EQ(mc->dt[0][2]->img->x, 90);
    EXPECT_EQ(mc->dt[0][2]->img->y, 70);
    EXPECT_TRUE(mc->dt[0][2]->img->hasrows());
    EXPECT_EQ(mf->dtlst[0], (posint{0, 2}));
    expectconsistent(mf);
    expectconsistent(mc->mflst[1]);
}

TEST_F(FilecmdDropTest, DropsFillOnlyTheFreeSlots) {
    // Files that are no pictures are not taken.
    const QString text = path(QStringLiteral("notes.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    EXPECT_FALSE(drop({text, path(QStringLiteral("missing.png"))}));
    EXPECT_EQ(mc->core.imgprsnm, 1);

    QStringList files;
    for (int k = 0; k < 5; ++k)
        files << image(cformat(QStringLiteral("f{0}.png"), {k}), 40, 30, Qt::green);
    EXPECT_TRUE(drop(files));
    EXPECT_EQ(mc->core.imgprsnm, imgmax);
    ASSERT_TRUE(mc->dt[0][3]);
    EXPECT_EQ(mc->dt[0][3]->imgname, QStringLiteral("[src3/org]f2.png"));
    expectconsistent(mf);
    // Full: the window no longer takes a drag.
    EXPECT_FALSE(drop({files.back()}));
    EXPECT_EQ(mc->core.imgprsnm, imgmax);
}

} // namespace
} // namespace morvane
