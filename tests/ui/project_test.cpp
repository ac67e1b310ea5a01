// The project commands of the program: saving and opening through the File menu, the title's
// mark and the question on closing with unsaved changes, damaged projects and changed pictures,
// the composite against the command line's, and the recovery project.
#include "uitest.h"

#include "../edit/projectdocs.h"
#include "edit/project.h"
#include "ui/filedlgs.h"
#include "ui/viewform.h"

#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace morvane {
namespace {

class Projectui : public uitest::programtest {
  protected:
    QTemporaryDir tmp;
    QString chosen;             // what choosefile answers
    QStringList titles;         // the titles choosefile was asked with
    int answer = -1;            // what ask answers; -1 closes the box
    QStringList asked, buttons; // the texts and buttons ask was shown
    void SetUp() override {
        programtest::SetUp();
        hook(*mc);
    }
    void hook(maincontroll& m) {
        m.choosefile = [this](const QString& title, const QString&, bool) {
            titles << title;
            return chosen;
        };
        m.ask = [this](const QString&, const QString& text, const QStringList& b) {
            asked << text;
            buttons = b;
            return answer;
        };
    }
    QString path(const QString& name) const { return tmp.filePath(name); }

    // The rich work saved as a project by a plain engine, with mesh window No.2 on source 1 at
    // magnification 2.5 and image-only window No.4 on the background.
    QString richproject() {
        maincore core;
        projectdocs::build(core, tmp.path());
        projectwindow w;
        w.nm = 1;
        w.shows = {0, 1};
        w.views = {{0, 1, {100, 80}, 2.5}};
        w.backup = core.dt[0][1]->msh->msh.clr;
        projectwindow v;
        v.mesh = false;
        v.nm = 0;
        v.shows = {3, 0};
        QString err;
        EXPECT_TRUE(saveproject(core, {w, v}, path(QStringLiteral("rich.mvproj")), err));
        return path(QStringLiteral("rich.mvproj"));
    }
};

QByteArray rgbbytes(const QImage& im) {
    const QImage q = im.convertToFormat(QImage::Format_RGB888);
    QByteArray b;
    for (int y = 0; y < q.height(); ++y)
        b.append(reinterpret_cast<const char*>(q.constScanLine(y)), q.width() * 3);
    return b;
}

TEST_F(Projectui, TheFileDialogRecordsHowAPictureWasLoaded) {
    const QString file = projectdocs::writepicture(path(QStringLiteral("in.png")), 40, 30);
    dtm dm;
    dm.type = 0;
    const mshclr mclr(0);
    filedlgs dlg(dm, 1, mclr, mc->dt, mf->dtlst, mf->dtlstnm, mc.get(), nullptr);
    dlg.choosefile = [&](const QString&, const QString&) { return file; };
    dlg.choosecolour = [](const QColor&) { return QColor(1, 2, 3); };
    dlg.tell = [](QMessageBox::Icon, const QString&, const QString&) {};
    dlg.buttonRffl_Click();
    dlg.buttonBGC_Click();
    dlg.textBoxMX1->setText(QStringLiteral("3"));
    dlg.textBoxMX2->setText(QStringLiteral("1"));
    dlg.textBoxMY1->setText(QStringLiteral("2"));
    dlg.buttonRot_Click();
    dlg.buttonMir_Click();
    dlg.buttonOk_Click();
    ASSERT_EQ(dlg.cncl, 0);
    ASSERT_TRUE(dm.img && dm.img->origin);
    const imgorigin& o = *dm.img->origin;
    EXPECT_EQ(o.path, QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(o.size, QFileInfo(file).size());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.sha256, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    EXPECT_EQ(std::vector<int>({o.w0, o.w1, o.h0, o.h1, o.rt}), std::vector<int>({3, 1, 2, 0, 5}));
    EXPECT_EQ(o.cl, QColor(1, 2, 3));
    // A temporary picture has no file behind it.
    dtm tm;
    tm.type = 0;
    filedlgs t(tm, 1, mclr, mc->dt, mf->dtlst, mf->dtlstnm, mc.get(), nullptr);
    t.buttonOk_Click();
    ASSERT_EQ(t.cncl, 0);
    EXPECT_FALSE(tm.img->origin);
}

TEST_F(Projectui, SaveAsThenEditsMarkTheTitleAndSaveClearsIt) {
    EXPECT_EQ(mc->windowTitle(), QStringLiteral("morvane/Main Control"));
    chosen = path(QStringLiteral("first")); // the extension is added
    mf->saveProjectAsToolStripMenuItem->trigger();
    const QString saved = path(QStringLiteral("first.mvproj"));
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_EQ(mc->projectpath, saved);
    EXPECT_EQ(mc->windowTitle(), QStringLiteral("morvane/Main Control - first.mvproj"));

    mc->antialset(1, -1);
    EXPECT_EQ(mc->windowTitle(), QStringLiteral("morvane/Main Control - first.mvproj *"));
    titles.clear();
    mf->saveProjectToolStripMenuItem->trigger();
    EXPECT_TRUE(titles.isEmpty()); // saved to the same file without asking
    EXPECT_EQ(mc->windowTitle(), QStringLiteral("morvane/Main Control - first.mvproj"));
    project pr;
    QString err;
    ASSERT_TRUE(readproject(saved, pr, err));
    EXPECT_EQ(pr.antialiasch, 1);
    ASSERT_EQ(pr.windows.size(), 1u);
    EXPECT_TRUE(pr.windows[0].mesh);
}

TEST_F(Projectui, ClosingWithUnsavedChangesAsksSaveDiscardOrCancel) {
    mc->maskwidth(4, -1);
    answer = 2; // Cancel
    EXPECT_FALSE(mc->close());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("unsaved changes")));
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Save"), QStringLiteral("Discard"),
                                    QStringLiteral("Cancel")}));
    EXPECT_TRUE(mc->isVisible());
    EXPECT_NE(mc->mflst[0], nullptr);

    // Save with a file chooser that is cancelled: still open.
    answer = 0;
    chosen.clear();
    EXPECT_FALSE(mc->close());
    EXPECT_TRUE(mc->isVisible());

    // Save to a file: saved, then closed.
    chosen = path(QStringLiteral("closing.mvproj"));
    EXPECT_TRUE(mc->close());
    EXPECT_TRUE(QFile::exists(chosen));
    EXPECT_EQ(mc->mflst[0], nullptr);
}

TEST_F(Projectui, DiscardClosesWithoutSaving) {
    mc->maskwidth(4, -1);
    answer = 1;
    EXPECT_TRUE(mc->close());
    EXPECT_TRUE(titles.isEmpty());
}

TEST_F(Projectui, ADamagedProjectIsRefusedAndTheWorkStays) {
    const QString bad = path(QStringLiteral("bad.mvproj"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"format\": \"morvane-project\", \"version\": 1, \"grid\": [20, \"x\"]}");
    f.close();
    const auto before = mc->dt;
    mainform* win = mc->mflst[0];
    chosen = bad;
    answer = 0;
    mf->openProjectToolStripMenuItem->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(
        asked[0].contains(QStringLiteral("cannot be opened: grid[1]: missing or not a number")))
        << asked[0].toStdString();
    EXPECT_EQ(mc->dt, before);
    EXPECT_EQ(mc->mflst[0], win);
    EXPECT_TRUE(mc->projectpath.isEmpty());
}

TEST_F(Projectui, TheWindowsCompositeEqualsTheCommandLinesAndTheWindowsComeBack) {
    const QString proj = richproject();
    ASSERT_TRUE(mc->openprojectfile(proj, mc.get()));
    uitest::flushdeletes();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(mc->windowTitle(), QStringLiteral("morvane/Main Control - rich.mvproj"));
    EXPECT_EQ(mc->imgprsnm, 2);
    EXPECT_EQ(mc->dstprsnm, 3);

    // The project's windows: mesh window No.2 on source 1 with its view and backup, No.4.
    EXPECT_EQ(mc->mflst[0], nullptr);
    mainform* w = mc->mflst[1];
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->dq, 0);
    EXPECT_EQ(w->dp, 1);
    EXPECT_DOUBLE_EQ(w->dcmmg, 2.5);
    EXPECT_EQ(w->imgps[0][1].y, 80.0f); // x is pinned: the picture is narrower than the view
    EXPECT_EQ(w->oldmsh.clr, mc->dt[0][1]->msh->msh.clr);
    ASSERT_NE(mc->vflst[0], nullptr);
    EXPECT_EQ(mc->vflst[0]->dtlst[0], (posint{3, 0}));

    const QString out = path(QStringLiteral("cli.png"));
    QProcess p;
    p.start(QStringLiteral(MORVANE_RENDER_EXE),
            {QStringLiteral("--project"), proj, QStringLiteral("--threads"), QStringLiteral("3"),
             QStringLiteral("-o"), out});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QImage cli(out);
    ASSERT_FALSE(cli.isNull());
    EXPECT_EQ(rgbbytes(cli), rgbbytes(*mc->dt[1][0]->imd->img));
}

TEST_F(Projectui, AChangedPictureIsNamedOnceAndAPlaceholderKeepsMeshesAndPlanes) {
    const QString proj = richproject();
    project pr;
    QString err;
    ASSERT_TRUE(readproject(proj, pr, err));
    const std::vector<float> planes = pr.docs[1].mesh->clr[3];
    projectdocs::writepicture(path(QStringLiteral("pics/photo.png")), 200, 150, 7);

    answer = 1; // Use Placeholders (no embedded copy: no such button)
    ASSERT_TRUE(mc->openprojectfile(proj, mc.get()));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(
        asked[0].contains(QStringLiteral("photo.png (changed since the project was saved)")));
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Locate..."), QStringLiteral("Use Placeholders"),
                                    QStringLiteral("Cancel")}));
    const dtm& s = *mc->dt[0][1];
    // Transposed: 150 wide and 200 high, plus the margins.
    EXPECT_EQ(s.img->x, 150 + 4 + 6);
    EXPECT_EQ(s.img->y, 200 + 2 + 8);
    EXPECT_EQ(s.msh->msh.clr[3], planes);
    EXPECT_EQ(mc->dt[1][3]->img, s.img);
}

TEST_F(Projectui, AMissingPictureCanBeLocated) {
    const QString proj = richproject();
    QFile::rename(path(QStringLiteral("pics/photo.png")), path(QStringLiteral("moved.png")));
    answer = 0; // Locate...
    chosen = path(QStringLiteral("moved.png"));
    ASSERT_TRUE(mc->openprojectfile(proj, mc.get()));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("photo.png (missing)")));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Locate photo.png")});
    EXPECT_EQ(mc->dt[0][1]->img->name, chosen);
    ASSERT_TRUE(mc->dt[0][1]->img->origin);
}

TEST_F(Projectui, CancelOnAChangedPictureKeepsTheWork) {
    const QString proj = richproject();
    QFile::remove(path(QStringLiteral("pics/photo.png")));
    const auto before = mc->dt;
    answer = 2;
    EXPECT_FALSE(mc->openprojectfile(proj, mc.get()));
    EXPECT_EQ(mc->dt, before);
}

TEST_F(Projectui, RecoveryIsWrittenOfferedAfterACrashAndRemovedByANormalClose) {
    const QString rdir = path(QStringLiteral("config"));
    mc->recoveryms = 20;
    mc->enablerecovery(rdir);
    const QString rfile = mc->recoveryfile();
    ASSERT_FALSE(rfile.isEmpty());
    // Nothing changed: nothing to keep.
    QTest::qWait(80);
    EXPECT_FALSE(QFile::exists(rfile));
    mc->maskwidth(6, -1);
    for (int i = 0; i < 50 && !QFile::exists(rfile); ++i) QTest::qWait(20);
    ASSERT_TRUE(QFile::exists(rfile));

    // A second program leaves the recovery of the first alone.
    {
        maincontroll other;
        other.enablerecovery(rdir);
        EXPECT_TRUE(other.recoveryfile().isEmpty());
    }

    // The program goes away without closing: the next start offers the work back.
    for (mainform* w : mc->mflst)
        if (w) w->hide();
    mc.reset();
    uitest::flushdeletes();
    ASSERT_TRUE(QFile::exists(rfile));
    mc = std::make_unique<maincontroll>();
    hook(*mc);
    mc->show();
    QApplication::processEvents();
    mc->enablerecovery(rdir);
    answer = 0; // Restore
    EXPECT_TRUE(mc->offerrecovery());
    EXPECT_EQ(mc->mskwd, 6.0f);
    EXPECT_GT(mc->changes, 0);
    EXPECT_TRUE(mc->windowTitle().endsWith(QStringLiteral(" *")));

    answer = 1; // Discard the unsaved work on closing
    EXPECT_TRUE(mc->close());
    EXPECT_FALSE(QFile::exists(rfile));
}

TEST_F(Projectui, UnsavedWorkIsKeptForRecoveryBeforeAProjectReplacesIt) {
    mc->enablerecovery(path(QStringLiteral("config")));
    const QString rfile = mc->recoveryfile();
    mc->maskwidth(1, -1);
    EXPECT_FALSE(QFile::exists(rfile)); // the timer has not run yet
    answer = 1;                         // Discard the unsaved work
    chosen.clear();                     // and then cancel the file choice
    mf->openProjectToolStripMenuItem->trigger();
    ASSERT_TRUE(QFile::exists(rfile));
    project pr;
    QString err;
    ASSERT_TRUE(readproject(rfile, pr, err)) << err.toStdString();
    EXPECT_EQ(pr.mskwd, 1.0f);
    ASSERT_TRUE(pr.recoveryof);
    EXPECT_TRUE(pr.recoveryof->isEmpty());
}

} // namespace
} // namespace morvane
