// Files named on the command line and the recent files: the mesh on the destination, the first
// picture in place of the start-up picture, further pictures as new sources, the reasons given
// for files that do not open; the stored list of recent files and its submenu.
#include "core/textfmt.h"
#include "mesh/mshbs.h"
#include "ui/filedlgs.h"
#include "ui/openfiles.h"
#include "ui/recentfiles.h"
#include "uitest.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

class OpenfilesTest : public uitest::programtest {
  protected:
    void SetUp() override {
        recentfiles::clear();
        programtest::SetUp();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString image(const QString& name, int w, int h, const QColor& c, const char* fmt = nullptr) {
        QImage im(w, h, QImage::Format_RGB32);
        im.fill(c);
        EXPECT_TRUE(im.save(path(name), fmt));
        return path(name);
    }
    QString mesh(const QString& name, int wd, int ht, float dx, float dy) {
        mshbs m(wd, ht, 3);
        m.mshini(dx, dy);
        m.comm = QStringLiteral("from a file");
        m.name = path(name);
        EXPECT_TRUE(m.savemsh());
        return m.name;
    }
    QString junk(const QString& name) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("nothing that can be read");
        return path(name);
    }
    // Every mesh of the table has the destination's cells.
    void expectonegrid(int wd, int ht) const {
        for (const auto& row : mc->dt)
            for (const auto& d : row)
                if (d && d->msh) {
                    EXPECT_EQ(d->msh->msh.wd, wd);
                    EXPECT_EQ(d->msh->msh.ht, ht);
                }
    }
    QTemporaryDir dir;
};

TEST_F(OpenfilesTest, MeshOnTheDestinationThenPicturesAsTheSources) {
    const QString a = image(QStringLiteral("a.png"), 300, 200, Qt::red);
    const QString b = image(QStringLiteral("b.jpg"), 90, 70, Qt::blue);
    const QString m = mesh(QStringLiteral("face.msh"), 8, 6, 640, 480);
    const int64_t renders = mc->core.rendercount;

    // The mesh comes last on the line and is still opened first.
    EXPECT_EQ(openfiles(*mc, {a, b, m}), QStringList());

    // The destination carries the file's mesh, and every mesh its grid.
    const mshbs& dm = mc->dt[1][0]->msh->msh;
    EXPECT_EQ(dm.name, m);
    EXPECT_EQ(dm.comm, QStringLiteral("from a file"));
    expectonegrid(8, 6);

    // Source 0 is the first picture with a fresh mesh over all of it, named after it.
    const dtm& s0 = *mc->dt[0][0];
    EXPECT_EQ(s0.img->name, a);
    EXPECT_EQ(s0.img->x, 300);
    EXPECT_EQ(s0.imgname, QStringLiteral("[src0/org]a.png"));
    EXPECT_EQ(s0.imdname, QStringLiteral("[src0/clr]a.png"));
    EXPECT_EQ(s0.msh->msh.name, QStringLiteral("a.msh"));
    EXPECT_EQ(s0.msh->msh.comm, QStringLiteral("(a.png)"));
    const mshbs& sm = s0.msh->msh;
    float maxx = 0, maxy = 0;
    for (const posflt& p : sm.mps) {
        maxx = std::max(maxx, p.x);
        maxy = std::max(maxy, p.y);
    }
    EXPECT_GT(maxx, 250.0f); // over the whole 300 x 200 picture, not the 640 x 480 start-up one
    EXPECT_LT(maxx, 300.5f);
    EXPECT_LT(maxy, 200.5f);
    // Its working picture is the recoloured new picture.
    EXPECT_EQ(s0.imd->img->pixelColor(150, 100), QColor(Qt::red));

    // The second picture is source 1; the composite is on display again and was rendered.
    ASSERT_TRUE(mc->dt[0][1]);
    EXPECT_EQ(mc->dt[0][1]->imgname, QStringLiteral("[src1/org]b.jpg"));
    EXPECT_EQ(mc->core.imgprsnm, 2);
    EXPECT_EQ(mf->dtlst[0], (posint{1, 0}));
    EXPECT_EQ(mf->dspdt, mc->dt[1][0]);
    EXPECT_EQ(mf->dtlstnm, 2 * mc->core.imgprsnm + mc->core.dstprsnm + 1);
    EXPECT_GT(mc->core.rendercount, renders);

    // What was opened is on the recent list, newest first.
    const QList<recentfile> recent = recentfiles::load();
    ASSERT_EQ(recent.size(), 3);
    EXPECT_EQ(recent[0], (recentfile{b, recentkind::picture}));
    EXPECT_EQ(recent[1], (recentfile{a, recentkind::picture}));
    EXPECT_EQ(recent[2], (recentfile{m, recentkind::mesh}));
}

TEST_F(OpenfilesTest, FilesThatDoNotOpenAreNamedAndTheOthersOpen) {
    // A PNG under a name that says nothing still opens: pictures are known by their content.
    const QString noname = image(QStringLiteral("picture.data"), 40, 30, Qt::green, "PNG");
    QStringList pics;
    for (int k = 0; k < 4; ++k)
        pics << image(cformat(QStringLiteral("p{0}.png"), {k}), 40, 30, Qt::yellow);
    const QString m1 = mesh(QStringLiteral("one.msh"), 5, 5, 640, 480);
    const QString m2 = mesh(QStringLiteral("two.msh"), 7, 7, 640, 480);
    const QStringList problems = openfiles(
        *mc, {path(QStringLiteral("gone.png")), junk(QStringLiteral("notes.txt")),
              junk(QStringLiteral("bad.png")), noname, pics[0], pics[1], pics[2], pics[3], m1, m2});
    const QStringList want{
        path(QStringLiteral("gone.png")) + QStringLiteral(": no such file"),
        path(QStringLiteral("notes.txt")) +
            QStringLiteral(": neither a picture, a mesh nor a project file"),
        path(QStringLiteral("bad.png")) +
            QStringLiteral(": neither a picture, a mesh nor a project file"),
        m2 + QStringLiteral(": only one mesh file can be loaded on the destination"),
        pics[3] + QStringLiteral(": no free source slot (at most 4 sources)"),
    };
    EXPECT_EQ(problems, want);
    EXPECT_EQ(mc->dt[0][0]->img->name, noname);
    EXPECT_EQ(mc->dt[0][3]->img->name, pics[2]);
    EXPECT_EQ(mc->core.imgprsnm, imgmax);
    expectonegrid(5, 5);
}

TEST_F(OpenfilesTest, AMeshThatCannotBeReadChangesNothing) {
    const QString bad = junk(QStringLiteral("bad.msh"));
    const auto before = mc->dt[1][0]->msh;
    EXPECT_EQ(openfiles(*mc, {bad}),
              QStringList{bad + QStringLiteral(": not a mesh file that can be read")});
    EXPECT_EQ(mc->dt[1][0]->msh, before);
    expectonegrid(mc->core.gmshx, mc->core.gmshy);
    EXPECT_EQ(mc->dt[0][0]->img->safe, QStringLiteral("initial.png"));
    EXPECT_TRUE(recentfiles::load().isEmpty());
}

TEST_F(OpenfilesTest, AProjectOpensFirstAndThePicturesJoinItsSources) {
    QStringList asked;
    mc->ask = [&](const QString&, const QString& text, const QStringList&) {
        asked << text;
        return 0;
    };
    // A project of the start-up work with a second source, saved and then changed.
    const QString one = image(QStringLiteral("one.png"), 60, 40, Qt::red);
    ASSERT_EQ(mf->addsourcefiles({one}), 1);
    const QString proj = path(QStringLiteral("work.mvproj"));
    ASSERT_TRUE(mc->saveprojectfile(proj, mc.get()));
    recentfiles::clear();
    const QString two = image(QStringLiteral("two.png"), 50, 30, Qt::blue);

    EXPECT_EQ(openfiles(*mc, {two, proj}), QStringList());
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(mc->windowTitle().contains(QStringLiteral("work.mvproj")));
    // The project's sources stay; the picture is a new one beside them.
    EXPECT_EQ(mc->dt[0][0]->img->safe, QStringLiteral("initial.png"));
    ASSERT_TRUE(mc->dt[0][1]);
    EXPECT_EQ(mc->dt[0][1]->img->safe, QStringLiteral("one.png"));
    ASSERT_TRUE(mc->dt[0][2]);
    EXPECT_EQ(mc->dt[0][2]->img->name, two);
    EXPECT_EQ(recentfiles::load().back(), (recentfile{proj, recentkind::project}));

    // Over restored work a project is not opened, and no picture takes source 0's place.
    const QString three = image(QStringLiteral("three.png"), 20, 20, Qt::green);
    EXPECT_EQ(openfiles(*mc, {proj, three}, true),
              QStringList{proj + QStringLiteral(": not opened over the recovered work")});
    EXPECT_EQ(mc->dt[0][0]->img->safe, QStringLiteral("initial.png"));
    ASSERT_TRUE(mc->dt[0][3]);
    EXPECT_EQ(mc->dt[0][3]->img->name, three);
}

// ---------------------------------------------------------------------------------------------
// Recent files

TEST_F(OpenfilesTest, TheListKeepsTheNewestTenOnceEachWithAbsolutePaths) {
    for (int k = 0; k < 12; ++k)
        recentfiles::add(path(cformat(QStringLiteral("f{0}.png"), {k})), recentkind::picture);
    recentfiles::add(path(QStringLiteral("f5.png")), recentkind::picture); // again: to the front
    recentfiles::add(QString(), recentkind::mesh);                         // ignored
    QList<recentfile> l = recentfiles::load();
    ASSERT_EQ(l.size(), recentfiles::maxfiles);
    EXPECT_EQ(l[0].path, path(QStringLiteral("f5.png")));
    EXPECT_EQ(l[1].path, path(QStringLiteral("f11.png")));
    EXPECT_EQ(l.count(recentfile{path(QStringLiteral("f5.png")), recentkind::picture}), 1);
    EXPECT_EQ(l.back().path, path(QStringLiteral("f2.png"))); // f0 and f1 fell off

    // A relative name is stored as the absolute path it means.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    recentfiles::add(QStringLiteral("sub/../rel.msh"), recentkind::mesh);
    QDir::setCurrent(cwd);
    EXPECT_EQ(recentfiles::load().front(),
              (recentfile{path(QStringLiteral("rel.msh")), recentkind::mesh}));

    recentfiles::remove(path(QStringLiteral("rel.msh")));
    EXPECT_EQ(recentfiles::load().front().path, path(QStringLiteral("f5.png")));
    recentfiles::clear();
    EXPECT_TRUE(recentfiles::load().isEmpty());
}

TEST_F(OpenfilesTest, EntriesThatMakeNoSenseAreLeftOutWhenRead) {
    {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("morvane"),
                    QStringLiteral("morvane"));
        s.beginWriteArray(QStringLiteral("recentfiles"), 4);
        const char* rows[4][2] = {{"/a.png", "picture"},
                                  {"/b.xyz", "spreadsheet"},
                                  {"", "mesh"},
                                  {"/c.mvproj", "project"}};
        for (int i = 0; i < 4; ++i) {
            s.setArrayIndex(i);
            s.setValue(QStringLiteral("path"), QLatin1String(rows[i][0]));
            s.setValue(QStringLiteral("kind"), QLatin1String(rows[i][1]));
        }
        s.endArray();
    }
    const QList<recentfile> want{{QStringLiteral("/a.png"), recentkind::picture},
                                 {QStringLiteral("/c.mvproj"), recentkind::project}};
    EXPECT_EQ(recentfiles::load(), want);
}

TEST_F(OpenfilesTest, SavesAndLoadsThroughTheDialogGoOnTheListRefusalsDoNot) {
    dtm& d = *mc->dt[1][0];
    auto ok = [&](int32_t mode, const QString& name) {
        filedlgs dlg(d, mode, mf->mclr, mc->dt, mf->dtlst, mf->dtlstnm, mc.get(), mf);
        dlg.tell = [](QMessageBox::Icon, const QString&, const QString&) {};
        if (mode == 11 || mode == 31) {
            dlg.textBoxName->setText(name);
        } else {
            dlg.choose(name);
        }
        dlg.buttonOk_Click();
        return dlg.cncl == 0;
    };
    const QString tif = path(QStringLiteral("out.tif")), msh = path(QStringLiteral("out.msh"));
    EXPECT_TRUE(ok(11, tif));
    EXPECT_TRUE(QFile::exists(tif));
    EXPECT_TRUE(ok(31, msh));
    EXPECT_FALSE(ok(11, path(QStringLiteral("out.gif")))); // refused: "Invalid Nmae."
    EXPECT_FALSE(ok(2, path(QStringLiteral("missing.png"))));
    EXPECT_TRUE(ok(2, tif)); // the saved TIFF loads back as the background
    const QList<recentfile> want{{tif, recentkind::picture}, {msh, recentkind::mesh}};
    EXPECT_EQ(recentfiles::load(), want);
}

QMenu* recentmenu(mainform* w) {
    auto* m = w->findChild<QMenu*>(QStringLiteral("recentFilesToolStripMenuItem"));
    if (m) emit m->aboutToShow();
    return m;
}

QStringList texts(const QMenu* m) {
    QStringList t;
    for (const QAction* a : m->actions())
        if (!a->isSeparator())
            t << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return t;
}

TEST_F(OpenfilesTest, TheSubmenuShowsTheListAndTakesOffFilesThatHaveGone) {
    QMenu* m = recentmenu(mf);
    ASSERT_NE(m, nullptr);
    // The last item of the File menu.
    EXPECT_EQ(mf->FileToolStripMenuItem->actions().back(), m->menuAction());
    EXPECT_EQ(m->title(), QStringLiteral("Recent files"));
    EXPECT_EQ(texts(m), QStringList{QStringLiteral("No Recent Files (off)")});

    const QString pic = image(QStringLiteral("pic.png"), 20, 10, Qt::red);
    const QString gone = path(QStringLiteral("gone.msh"));
    recentfiles::add(gone, recentkind::mesh);
    recentfiles::add(pic, recentkind::picture);
    recentfiles::add(path(QStringLiteral("p.mvproj")), recentkind::project);
    recentmenu(mf);
    EXPECT_EQ(texts(m),
              (QStringList{QStringLiteral("&1 p.mvproj"), QStringLiteral("&2 pic.png"),
                           QStringLiteral("&3 gone.msh"), QStringLiteral("Clear Recent Files")}));
    EXPECT_EQ(m->actions()[1]->toolTip(), pic);

    // Choosing a file that is no longer there says so and takes it off the list.
    uitest::boxseen seen;
    uitest::answernextbox(QMessageBox::Ok, &seen);
    m->actions()[2]->trigger();
    EXPECT_TRUE(seen.seen);
    EXPECT_TRUE(seen.text.contains(gone)) << seen.text.toStdString();
    EXPECT_EQ(recentfiles::load().size(), 2);

    // Every mesh window's submenu shows the same list.
    mc->addmain(1);
    QApplication::processEvents();
    QMenu* other = recentmenu(mc->mflst[1]);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(texts(other), texts(recentmenu(mf)));

    // With four sources, pictures cannot be added: their items are off.
    for (int k = 1; k < imgmax; ++k) mf->addsourcefiles({pic});
    EXPECT_EQ(texts(recentmenu(mf))[0], QStringLiteral("&1 pic.png (off)"));

    recentmenu(mf);
    m->actions().back()->trigger(); // "Clear Recent Files"
    EXPECT_TRUE(recentfiles::load().isEmpty());
}

TEST_F(OpenfilesTest, ARecentPictureOrMeshOpensItsDialogWithTheFileChosen) {
    const QString pic = image(QStringLiteral("photo.png"), 64, 48, Qt::blue);
    const QString msh = mesh(QStringLiteral("grid.msh"), 4, 3, 640, 480);
    recentfiles::add(msh, recentkind::mesh);
    recentfiles::add(pic, recentkind::picture);

    // The dialog that opens shows the chosen file; OK adds the picture as a new source.
    QString title, chosen;
    int32_t state = -1;
    auto confirm = [&] {
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<filedlgs*>(QApplication::activeModalWidget());
            if (!d) return;
            title = d->windowTitle();
            chosen = d->textBoxName->text();
            state = d->cdtn;
            d->buttonOk_Click();
        });
    };
    confirm();
    recentmenu(mf)->actions()[0]->trigger();
    EXPECT_EQ(title, QStringLiteral("Add New Image for Source"));
    EXPECT_EQ(chosen, pic);
    EXPECT_EQ(state, 0);
    ASSERT_TRUE(mc->dt[0][1]);
    EXPECT_EQ(mc->dt[0][1]->img->name, pic);

    // The mesh item: the "Load Mesh" dialog with the file, and every mesh takes its grid.
    confirm();
    recentmenu(mf)->actions()[1]->trigger();
    EXPECT_EQ(title, QStringLiteral("Load Mesh"));
    EXPECT_EQ(chosen, msh);
    expectonegrid(4, 3);
    EXPECT_EQ(mf->dspbundle, mf->dspdt->msh);

    // A project on the list opens as "Open Project..." opens it.
    const QString proj = path(QStringLiteral("saved.mvproj"));
    ASSERT_TRUE(mc->saveprojectfile(proj, mc.get()));
    EXPECT_EQ(recentfiles::load().front(), (recentfile{proj, recentkind::project}));
    mc->dt[0][1].reset(); // a change the project undoes
    --mc->core.imgprsnm;
    QStringList asked;
    mc->ask = [&](const QString&, const QString& text, const QStringList&) {
        asked << text;
        return 1; // Discard the unsaved change
    };
    mc->markchanged();
    recentmenu(mc->mflst[0])->actions()[0]->trigger();
    EXPECT_EQ(asked.size(), 1); // the question about the unsaved change
    ASSERT_TRUE(mc->dt[0][1]);
    EXPECT_EQ(mc->dt[0][1]->img->name, pic);
    mf = mc->mflst[0];
    ASSERT_NE(mf, nullptr);

    // Cancelled, nothing changes.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<filedlgs*>(QApplication::activeModalWidget()))
            d->buttonCncl_Click();
    });
    recentmenu(mf)->actions()[1]->trigger();
    EXPECT_EQ(mc->core.imgprsnm, 2);
}

} // namespace
} // namespace morvane
