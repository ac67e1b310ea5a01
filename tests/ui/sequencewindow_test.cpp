// The "Sequence" window: opened from the mesh window and the main control window, the morph
// keys, the slider showing frames in the work and the mesh windows, going back to the work,
// mismatched keys, and the export with its progress bar and cancelling.
#include "edit/projectkey.h"
#include "ui/sequencewindow.h"
#include "uitest.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using uitest::programtest;

bool samepixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) return false;
    return true;
}

class SequenceWindow : public programtest {
  protected:
    sequencewindow* win = nullptr;

    void SetUp() override {
        programtest::SetUp();
        // Source 1: the start-up picture turned upside down, with a bent mesh.
        QImage pic = mc->dt[0][0]->img->img->mirrored(false, true);
        auto im = std::make_shared<imgd>(pic.width(), pic.height(), QString(), QColor(0, 0, 0));
        im->attach(std::make_shared<QImage>(pic));
        im->img2hsv();
        auto d = std::make_shared<dtm>(im, 20, 20, uint8_t(0));
        mshbs& m = d->msh->msh;
        for (int32_t j = 0; j <= m.ht; ++j)
            for (int32_t i = 0; i <= m.wd; ++i)
                m.pt(i, j) = m.pt(i, j) + posflt{float(j % 3) * 4, float(i % 4) * 3};
        m.average();
        m.averagebox();
        d->msh->mch.culmtrx(m);
        d->msh->mch.culclrca(m);
        d->imgname = QStringLiteral("[src1/org]") + im->safe;
        d->imdname = QStringLiteral("[src1/clr]") + im->safe;
        mc->dt[0][1] = d;
        ++mc->imgprsnm;
        mc->transfrmca(*d);
        mc->transfrma();
        mc->changeimage(0, 1, -1, 2);

        mf->sequenceToolStripMenuItem->trigger();
        QApplication::processEvents();
        win = mc->seqwin;
        ASSERT_NE(win, nullptr);
    }
};

TEST_F(SequenceWindow, OpensFromTheMeshWindowAndTheMainControlWindow) {
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(win->windowTitle(), QStringLiteral("morvane / Sequence"));
    win->hide();
    auto* act = mc->findChild<QAction*>(QStringLiteral("sequenceAction"));
    ASSERT_NE(act, nullptr);
    EXPECT_EQ(act->text(), QStringLiteral("Sequence..."));
    act->trigger();
    EXPECT_EQ(mc->seqwin, win); // one window, brought forward
    EXPECT_TRUE(win->isVisible());
}

// The slider shows frames in the work: the composite the mesh window shows is the frame the
// export writes, and "Back to Work" gives the work back.
TEST_F(SequenceWindow, MorphKeysAndSliderShowFramesInTheWork) {
    const QImage before = composite(*mc);
    const std::vector<posflt> destpoints = mc->dt[1][0]->msh->msh.mps;
    QTest::mouseClick(win->buttonMorph, Qt::LeftButton);
    ASSERT_EQ(win->listKeys->count(), 2);
    EXPECT_EQ(win->listKeys->item(0)->text(), QStringLiteral("1. Morph A (src0)"));
    win->spinFrames->setValue(5);
    ASSERT_TRUE(win->sliderFrame->isEnabled());

    win->sliderFrame->setValue(2);
    QApplication::processEvents();
    framerender fr(win->seq);
    const QImage frame2 = fr.render(2);
    EXPECT_TRUE(samepixels(composite(*mc), frame2));
    EXPECT_FALSE(samepixels(frame2, before));
    EXPECT_EQ(mf->dspdt, mc->dt[1][0]);
    EXPECT_TRUE(samepixels(*mf->dspimg->img, frame2));
    // The destination's points lie halfway between the two sources' meshes.
    const auto& s0 = mc->dt[0][0]->msh->msh.mps;
    const auto& s1 = mc->dt[0][1]->msh->msh.mps;
    const auto& dp = mc->dt[1][0]->msh->msh.mps;
    EXPECT_FLOAT_EQ(dp[30].x, 0.5f * s0[30].x + 0.5f * s1[30].x);

    win->sliderFrame->setValue(4);
    QApplication::processEvents();
    EXPECT_TRUE(samepixels(composite(*mc), fr.render(4)));

    ASSERT_TRUE(win->buttonBack->isEnabled());
    QTest::mouseClick(win->buttonBack, Qt::LeftButton);
    EXPECT_TRUE(samepixels(composite(*mc), before));
    EXPECT_EQ(mc->dt[1][0]->msh->msh.mps, destpoints);
    EXPECT_FALSE(win->buttonBack->isEnabled());
}

// While the slider is dragged, frames follow only as long as they keep up; the release always
// shows the frame.
TEST_F(SequenceWindow, DragShowsFramesWhenTheyKeepUp) {
    QTest::mouseClick(win->buttonMorph, Qt::LeftButton);
    win->spinFrames->setValue(5);
    framerender fr(win->seq);
    win->sliderFrame->setSliderDown(true);
    win->lastms = 10; // fast frames: shown while dragging
    win->sliderFrame->setValue(1);
    QApplication::processEvents();
    EXPECT_TRUE(samepixels(composite(*mc), fr.render(1)));
    win->lastms = 1000; // slow frames: only on release
    win->sliderFrame->setValue(3);
    QApplication::processEvents();
    EXPECT_TRUE(samepixels(composite(*mc), fr.render(1)));
    win->sliderFrame->setSliderDown(false);
    QApplication::processEvents();
    EXPECT_TRUE(samepixels(composite(*mc), fr.render(3)));
}

TEST_F(SequenceWindow, KeysFromTheWorkAndMismatches) {
    QTest::mouseClick(win->buttonAdd, Qt::LeftButton);
    EXPECT_FALSE(win->sliderFrame->isEnabled()); // one key
    // The second key has one source less.
    mc->dt[0][1].reset();
    --mc->imgprsnm;
    mc->changeimage(0, 1, -1, 3);
    QTest::mouseClick(win->buttonAdd, Qt::LeftButton);
    ASSERT_EQ(win->listKeys->count(), 2);
    EXPECT_FALSE(win->sliderFrame->isEnabled());
    EXPECT_EQ(win->labelStatus->text(), QStringLiteral("Key 1 has source 1 but key 2 has not."));
    // Removing it and adding the first again, then reordering.
    win->listKeys->setCurrentRow(1);
    QTest::mouseClick(win->buttonRemove, Qt::LeftButton);
    ASSERT_EQ(win->listKeys->count(), 1);
    win->seq.keys.push_back(win->seq.keys.front());
    win->seq.keys.back().name = QStringLiteral("Other");
    win->listKeys->setCurrentRow(0);
    QTest::mouseClick(win->buttonAdd, Qt::LeftButton); // list refreshed through the button
    win->listKeys->setCurrentRow(2);
    QTest::mouseClick(win->buttonUp, Qt::LeftButton);
    EXPECT_EQ(win->seq.keys[1].name, QStringLiteral("Key 3"));
    // The keys have source 1 but the work has not: the frames cannot be shown in it.
    win->seq.keys.erase(win->seq.keys.begin() + 1);
    QTest::mouseClick(win->buttonShow, Qt::LeftButton);
    EXPECT_TRUE(win->labelStatus->text().startsWith(
        QStringLiteral("The work and the sequence differ in source 1")));
}

// Every frame written whole, the same as the frames rendered on their own; a cancelled export
// leaves only whole files and says how far it got.
TEST_F(SequenceWindow, ExportAndCancel) {
    QTest::mouseClick(win->buttonMorph, Qt::LeftButton);
    win->spinFrames->setValue(4);
    QTemporaryDir dir;
    sequencewindow::choosefolder = [](QWidget*) { return QString(); };
    win->textPattern->setText(QStringLiteral("m%02d.png"));
    const exportresult r = win->exportto(dir.path());
    EXPECT_TRUE(r.ok()) << r.summary().toStdString();
    EXPECT_EQ(win->labelStatus->text(), QStringLiteral("4 of 4 frames written (frames 0 to 3)."));
    framerender fr(win->seq);
    for (int f = 0; f < 4; ++f)
        EXPECT_TRUE(samepixels(
            QImage(dir.filePath(QStringLiteral("m%1.png").arg(f, 2, 10, QLatin1Char('0')))),
            fr.render(f)));

    QTemporaryDir cut;
    win->spinFrames->setValue(60);
    sequencewindow::exportprogress = [](int32_t done, int32_t) { return done < 2; };
    const exportresult c = win->exportto(cut.path());
    sequencewindow::exportprogress = nullptr;
    EXPECT_TRUE(c.cancelled);
    EXPECT_LT(c.written, 60);
    EXPECT_TRUE(win->labelStatus->text().startsWith(QStringLiteral("Export cancelled; ")));
    const QStringList files = QDir(cut.path()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), c.written);
    for (const QString& f : files) EXPECT_FALSE(QImageReader(cut.filePath(f)).read().isNull());

    win->textPattern->setText(QStringLiteral("sub/m%02d.png"));
    EXPECT_EQ(win->exportto(dir.path()).written, 0);
    EXPECT_EQ(win->labelStatus->text(),
              QStringLiteral("the name pattern is a file name; the folder is chosen apart"));
}

// Keys from the project files of the test data give the same frames in the window's export as
// on the command line.
TEST_F(SequenceWindow, KeysFromProjectsGiveTheFramesOfTheCommandLine) {
    if (!projectkeys()) GTEST_SKIP() << "this build reads no project files";
    const QString data = QStringLiteral(MORVANE_TEST_DATA);
    static QStringList picks;
    picks = {data + QStringLiteral("/morph_a.mvproj"), data + QStringLiteral("/morph_b.mvproj")};
    sequencewindow::chooseproject = [](QWidget*) { return picks.takeFirst(); };
    ASSERT_TRUE(win->buttonProject->isEnabled());
    QTest::mouseClick(win->buttonProject, Qt::LeftButton);
    QTest::mouseClick(win->buttonProject, Qt::LeftButton);
    sequencewindow::chooseproject = nullptr;
    ASSERT_EQ(win->listKeys->count(), 2);
    EXPECT_EQ(win->listKeys->item(1)->text(), QStringLiteral("2. morph_b"));
    win->spinFrames->setValue(5);
    win->comboEase->setCurrentIndex(1);

    QTemporaryDir dir;
    win->textPattern->setText(QStringLiteral("w%d.png"));
    ASSERT_TRUE(win->exportto(dir.path()).ok());
    QProcess p;
    p.start(QStringLiteral(MORVANE_RENDER_EXE),
            {QStringLiteral("--project"), data + QStringLiteral("/morph_a.mvproj"),
             QStringLiteral("--tween"), data + QStringLiteral("/morph_b.mvproj"),
             QStringLiteral("--frames"), QStringLiteral("5"), QStringLiteral("--ease"),
             QStringLiteral("smooth"), QStringLiteral("-o"),
             dir.filePath(QStringLiteral("c%d.png"))});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    for (int f = 0; f < 5; ++f) {
        const QImage w(dir.filePath(QStringLiteral("w%1.png").arg(f)));
        const QImage c(dir.filePath(QStringLiteral("c%1.png").arg(f)));
        EXPECT_TRUE(samepixels(w, c)) << f;
    }
    // The keys hold other pictures than the work: showing a frame replaces the work's documents
    // with the keys' and the mesh window follows.
    ASSERT_TRUE(win->showframe(2)) << win->labelStatus->text().toStdString();
    EXPECT_TRUE(samepixels(composite(*mc), QImage(dir.filePath(QStringLiteral("w2.png")))));
    EXPECT_EQ(mc->dt[0][0]->img->x, 240);
    EXPECT_EQ(mf->dspdt, mc->dt[1][0]);
    EXPECT_TRUE(samepixels(*mf->dspimg->img, composite(*mc)));
}

} // namespace
} // namespace morvane
