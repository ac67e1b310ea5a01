// Mesh window: the operation panel and the colour control pad driven through their widgets:
// type and variant changes, enabling, the pending mesh edit (preview, apply, cancel), the
// buttons, the pad's steps and reference placement.
#include "core/textfmt.h"
#include "operations/patterncopy.h"
#include "ui/maincontroll.h"
#include "ui/mainform.h"
#include "uitest.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace morvane {
namespace {

class PanelTest : public uitest::programtest {
  protected:
    void SetUp() override {
        programtest::SetUp();
        if (HasFatalFailure()) return;
        mf->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mf));
    }

    void choose(int32_t type, int32_t variant) {
        mf->comboBoxTransType->setCurrentIndex(type);
        mf->comboBoxVr->setCurrentIndex(variant);
    }
    // Clicks into box k and replaces its text by typing.
    void typein(int32_t k, const QString& text) {
        QLineEdit* b = mf->textBoxV[size_t(k)];
        QTest::mouseClick(b, Qt::LeftButton);
        b->selectAll();
        QTest::keyClicks(b, text);
    }
    // The press into the picture that moves the focus away, as the pointer handlers do.
    void leavebox() { mf->buttonMCL->setFocus(); }
    QString box(int32_t k) const { return mf->textBoxV[size_t(k)]->text(); }
    mshp& destination() const { return *mc->dt[1][0]->msh; }
};

// ---------------------------------------------------------------------------------------------
// Start-up, type changes and enabling

TEST_F(PanelTest, LoadShowsMoveSizeOfTransformWithEverythingDisabled) {
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(mf->trnsftype, 0);
    EXPECT_EQ(mf->comboBoxTransType->count(), 11);
    EXPECT_EQ(mf->comboBoxVr->count(), 15);
    EXPECT_EQ(mf->comboBoxVr->currentText(), QStringLiteral("Move-Size"));
    EXPECT_EQ(mf->labelV0->text(), QStringLiteral("moveX pix"));
    // Nothing is selected: every box is disabled and shows "--", but the angle box, which
    // the first choice of the type reset to "0".
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_FALSE(mf->textBoxV[size_t(k)]->isEnabled()) << k;
        EXPECT_EQ(box(k), k < 5 ? QStringLiteral("--") : QStringLiteral("0")) << k;
    }
    EXPECT_TRUE(mf->pictureBoxCNTL->isHidden());
    EXPECT_EQ(mf->numclr[3], 100.0f);
    EXPECT_FLOAT_EQ(mf->clrv[1][0], -0.5f);
    // The colour backup is of the displayed mesh's size, with its planes.
    EXPECT_EQ(mf->oldmsh.wd, mf->dspmsh->wd);
    EXPECT_EQ(mf->oldmsh.clr[0], mf->dspmsh->clr[0]);
}

TEST_F(PanelTest, PadPictureHasTwoTickedColumnsAndItsWords) {
    const QImage& b = mf->bmpcntl;
    ASSERT_EQ(b.size(), QSize(56, 180));
    const QRgb black = qRgb(0, 0, 0), back = mf->palette().color(QPalette::Window).rgb();
    struct probe {
        int x, y;
        QRgb c;
    };
    for (const probe& p :
         {probe{0, 0, black}, probe{25, 80, black}, probe{12, 10, black}, probe{42, 149, black},
          probe{55, 159, black}, probe{27, 40, back}, probe{12, 5, back}, probe{40, 170, back}})
        EXPECT_EQ(b.pixel(p.x, p.y), p.c) << p.x << "," << p.y;
    // Each word leaves blue pixels in the room cleared for it.
    for (const QRect& r : {QRect(5, 22, 16, 30), QRect(5, 93, 16, 50), QRect(35, 22, 16, 30),
                           QRect(35, 101, 16, 30)}) {
        int blue = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = b.pixelColor(x, y);
                if (c.blue() > 128 && c.red() < 100 && c.green() < 100) ++blue;
            }
        EXPECT_GT(blue, 10) << r.x() << "," << r.y();
    }
}

TEST_F(PanelTest, MoveSizeWithASelectionWritesItsDefaultsAndSize) {
    uitest::selectpoints(mf, 2, 5, 3, 6);
    for (int32_t k = 0; k < 6; ++k) EXPECT_TRUE(mf->textBoxV[size_t(k)]->isEnabled()) << k;
    EXPECT_EQ(box(0), QStringLiteral("0"));
    EXPECT_EQ(box(4), QStringLiteral("0"));
    // The selection box as drawn, in image pixels: three cell steps wide and high.
    const float w = mf->dspsel->savgbox[1].x, h = mf->dspsel->savgbox[1].y;
    EXPECT_NEAR(tofloat(box(2)), w, 1.0f);
    EXPECT_NEAR(tofloat(box(3)), h, 1.0f);

    // Losing the selection disables every box again and shows "--" in each, the angle box too.
    uitest::selectpoints(mf, 0, -1, 0, -1);
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(box(k), QStringLiteral("--")) << k;
}

TEST_F(PanelTest, TypeChangesKeepOrRefillTheVariantAndTheBackup) {
    uitest::selectpoints(mf, 2, 5, 3, 6);
    struct step {
        int32_t type;        // chosen type
        int32_t variantset;  // variant chosen afterwards (-1: none)
        QString variantseen; // variant shown after choosing the type
        bool backedup;       // the choice took a new colour backup
    };
    const std::vector<step> steps = {
        {6, 4, QStringLiteral("Mesh-Linear"), true},   // Contrast
        {7, -1, QStringLiteral("Contrast 2"), false},  // Chroma: same list and backup group
        {5, -1, QStringLiteral("Mesh-Linear"), false}, // Brightness: another list, same group
        {4, -1, QStringLiteral("Mesh-Linear"), true},  // Diffusion: another group
        {5, -1, QStringLiteral("Mesh-Linear"), true},  // and back
    };
    for (const step& s : steps) {
        // A marker in the backup and the angle box shows whether a new backup was taken.
        mf->oldmsh.clr[0][0] = -7;
        mf->textBoxV5->setText(QStringLiteral("45"));
        mf->comboBoxTransType->setCurrentIndex(s.type);
        EXPECT_EQ(mf->trnsftype, s.type);
        EXPECT_EQ(mf->comboBoxVr->currentText(), s.variantseen) << s.type;
        EXPECT_EQ(mf->oldmsh.clr[0][0] != -7, s.backedup) << s.type;
        EXPECT_EQ(box(5), s.backedup ? QStringLiteral("0") : QStringLiteral("45")) << s.type;
        if (s.variantset >= 0) mf->comboBoxVr->setCurrentIndex(s.variantset);
    }
}

TEST_F(PanelTest, ColourVariantsShowThePadOnlyWithFullySelectedCells) {
    choose(3, 0); // "Mix rate", "Mesh-Linear"
    EXPECT_TRUE(mf->pictureBoxCNTL->isHidden());
    EXPECT_TRUE(mf->textBoxV5->isEnabled());
    EXPECT_EQ(mf->buttonV5->text(), QStringLiteral("+30deg"));
    EXPECT_FALSE(mf->buttonV3->isEnabled());
    uitest::selectpoints(mf, 2, 5, 3, 6);
    EXPECT_FALSE(mf->pictureBoxCNTL->isHidden());
    EXPECT_TRUE(mf->buttonV3->isEnabled());
    EXPECT_TRUE(mf->buttonV4->isEnabled());

    // "Assign Const" hides the pad and offers its four corner boxes.
    mf->comboBoxVr->setCurrentIndex(3);
    EXPECT_TRUE(mf->pictureBoxCNTL->isHidden());
    EXPECT_EQ(mf->labelV0->text(), QStringLiteral("Upper Left"));
    EXPECT_EQ(box(0), QStringLiteral("0"));
    EXPECT_EQ(mf->buttonV5->text(), QStringLiteral("Init."));
}

// ---------------------------------------------------------------------------------------------
// Pending mesh edit

TEST_F(PanelTest, ScaleRotatePreviewsEveryKeystrokeAndApplies) {
    uitest::selectpoints(mf, 4, 8, 4, 8);
    choose(0, 1); // "Scale-Rotate"
    const std::vector<posflt> before = destination().msh.mps;
    const seld& docsel = destination().sel;
    const size_t inside = size_t(docsel.ptidx(4, 4)), outside = size_t(docsel.ptidx(12, 12));

    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton);
    EXPECT_EQ(mf->mosmd, 19);
    EXPECT_EQ(mf->dspmsh, mf->wrkmsh.get());
    EXPECT_EQ(mf->dspsel, mf->wrksel.get());
    // The type and variant cannot change meanwhile.
    EXPECT_FALSE(mf->comboBoxTransType->isEnabled());
    EXPECT_FALSE(mf->comboBoxVr->isEnabled());
    EXPECT_FALSE(mf->FileToolStripMenuItem->menuAction()->isEnabled());

    mf->textBoxV0->selectAll();
    QTest::keyClicks(mf->textBoxV0, QStringLiteral("2"));
    const posflt at2 = mf->wrkmsh->mps[inside];
    EXPECT_NE(at2, before[inside]);
    QTest::keyClicks(mf->textBoxV0, QStringLiteral(".5"));
    const posflt at25 = mf->wrkmsh->mps[inside];
    // "2." reads as 2, "2.5" scales farther from the centre.
    EXPECT_NE(at25, at2);
    // Each preview starts again from the document: back to "2." gives the first one again.
    QTest::keyClick(mf->textBoxV0, Qt::Key_Backspace);
    EXPECT_EQ(mf->wrkmsh->mps[inside], at2);
    QTest::keyClicks(mf->textBoxV0, QStringLiteral("5"));
    EXPECT_EQ(mf->wrkmsh->mps[outside], before[outside]);
    EXPECT_EQ(destination().msh.mps, before); // the document is untouched

    leavebox();
    const int64_t renders = mc->core.rendercount;
    mf->applyedit();
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(mf->dspmsh, &destination().msh);
    EXPECT_FALSE(mf->wrkmsh);
    EXPECT_EQ(destination().msh.mps[inside], at25);
    EXPECT_EQ(destination().msh.mps[outside], before[outside]);
    EXPECT_GT(mc->core.rendercount, renders);
    EXPECT_TRUE(mf->comboBoxTransType->isEnabled());
    // The panel is enabled again with the variant's defaults.
    EXPECT_EQ(box(0), QStringLiteral("1.0"));
}

TEST_F(PanelTest, AClickIntoABoxOpensTheEditEvenWhenItActivatesTheWindow) {
    // Without a selection the boxes are disabled, and a click into one opens nothing.
    ASSERT_FALSE(mf->textBoxV0->isEnabled());
    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton);
    EXPECT_EQ(mf->mosmd, 4);
    uitest::selectpoints(mf, 4, 8, 4, 8);
    choose(0, 1); // "Scale-Rotate"
    const std::vector<posflt> before = destination().msh.mps;
    const size_t inside = size_t(destination().sel.ptidx(4, 4));
    // Another window is in front, as after a file dialog.
    mc->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mc.get()));
    // The click gives the box the focus while the window is inactive; the window's activation
    // follows it.
    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton);
    mf->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mf));
    ASSERT_EQ(mf->focusWidget(), mf->textBoxV0);
    EXPECT_EQ(mf->mosmd, 19);
    EXPECT_FALSE(mf->FileToolStripMenuItem->menuAction()->isEnabled());
    mf->textBoxV0->selectAll();
    QTest::keyClicks(mf->textBoxV0, QStringLiteral("2"));
    ASSERT_TRUE(mf->wrkmsh);
    EXPECT_NE(mf->wrkmsh->mps[inside], before[inside]);
    mf->canceledit();
    ASSERT_EQ(mf->mosmd, 4);

    // The focus coming back to the box with the window alone opens nothing.
    mc->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mc.get()));
    mf->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mf));
    ASSERT_EQ(mf->focusWidget(), mf->textBoxV0);
    EXPECT_EQ(mf->mosmd, 4);
    // A click into the box that has the focus already opens the edit again.
    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton);
    EXPECT_EQ(mf->mosmd, 19);
}

TEST_F(PanelTest, CancelRestoresMeshAndSelectionExactly) {
    uitest::selectpoints(mf, 4, 8, 4, 8);
    choose(0, 12); // "Copy in Mesh" moves the selection as well
    const std::vector<posflt> mps = destination().msh.mps;
    const std::vector<uint8_t> pt = destination().sel.pt;
    const std::vector<posbyt> msk = destination().msh.msk;
    typein(0, QStringLiteral("3"));
    ASSERT_EQ(mf->mosmd, 19);
    EXPECT_NE(mf->wrksel->pt, pt); // the preview moved the pattern

    const int64_t renders = mc->core.rendercount;
    leavebox();
    mf->canceledit();
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(mf->dspmsh, &destination().msh);
    EXPECT_EQ(mf->dspsel, &destination().sel);
    EXPECT_EQ(destination().msh.mps, mps);
    EXPECT_EQ(destination().sel.pt, pt);
    EXPECT_EQ(destination().msh.msk, msk);
    EXPECT_EQ(mc->core.rendercount, renders);
    EXPECT_TRUE(mf->comboBoxVr->isEnabled());
}

TEST_F(PanelTest, ABoxHiddenWhileFocusedOpensNoEdit) {
    uitest::selectpoints(mf, 4, 8, 4, 8);
    choose(0, 1);
    QTest::mouseClick(mf->textBoxV1, Qt::LeftButton);
    ASSERT_EQ(mf->mosmd, 19);
    mf->canceledit(); // the focus stays in the box
    ASSERT_EQ(mf->focusWidget(), mf->textBoxV1);
    // "Mix rate" hides the box; the focus must not slip into another box and open an edit.
    mf->comboBoxTransType->setCurrentIndex(3);
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_FALSE(mf->wrkmsh);
    EXPECT_TRUE(mf->comboBoxVr->isEnabled());
}

TEST_F(PanelTest, UnreadableTextPreviewsAMoveOfZero) {
    uitest::selectpoints(mf, 4, 8, 4, 8);
    const std::vector<posflt> before = destination().msh.mps;
    typein(0, QStringLiteral("7"));
    ASSERT_EQ(mf->mosmd, 19);
    EXPECT_NE(mf->wrkmsh->mps, before);
    mf->textBoxV0->selectAll();
    QTest::keyClicks(mf->textBoxV0, QStringLiteral("abc"));
    EXPECT_EQ(mf->wrkmsh->mps, before);
}

TEST_F(PanelTest, EnteringTheUpDownBoxOfReflectionPreviewsIt) {
    // A pattern that is not symmetric: the selected points of rows 4 and 5 pulled apart.
    mshbs& m = destination().msh;
    for (int32_t i = 4; i <= 8; ++i) m.pt(i, 4).y -= 6;
    uitest::selectpoints(mf, 4, 8, 4, 6);
    choose(0, 14); // "Reflection"
    const auto expected = [&](int32_t mode) {
        mshbs w(m, 3);
        seld s(destination().sel);
        reflection(mode, m, destination().sel, w, s);
        return w.mps;
    };
    QTest::mouseClick(mf->textBoxV1, Qt::LeftButton); // "Up-Down"
    ASSERT_EQ(mf->mosmd, 19);
    EXPECT_EQ(mf->vclck, 1);
    const std::vector<posflt> ud = expected(reflectud);
    EXPECT_EQ(mf->wrkmsh->mps, ud);
    EXPECT_NE(ud, expected(reflectlr));
    EXPECT_NE(ud, m.mps);
    leavebox();
    mf->applyedit();
    EXPECT_EQ(destination().msh.mps, ud);
}

TEST_F(PanelTest, CopyFrom2ndTakesThePositionsOfTheSecondDocumentInTheList) {
    // The window lists the composite first and source 0 second.
    ASSERT_EQ(mf->dtlst[1], (posint{0, 0}));
    mshbs& src = mc->dt[0][0]->msh->msh;
    for (posflt& p : src.mps) p += posflt{5, -3};
    uitest::selectpoints(mf, 4, 6, 4, 6);
    choose(0, 13);                                    // "Copy from 2nd"
    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton); // "Simple"
    ASSERT_EQ(mf->mosmd, 19);
    const seld& s = destination().sel;
    EXPECT_EQ(mf->wrkmsh->mps[size_t(s.ptidx(5, 5))], src.mps[size_t(s.ptidx(5, 5))]);
    EXPECT_EQ(mf->wrkmsh->mps[size_t(s.ptidx(8, 8))], destination().msh.mps[size_t(s.ptidx(8, 8))]);
}

TEST_F(PanelTest, AddDelMeshChangesEveryMeshOfTheSlotTable) {
    choose(1, 2); // "Add-Del Mesh": 1, 1, 0, 0
    const int32_t wd = destination().msh.wd, ht = destination().msh.ht;
    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton);
    ASSERT_EQ(mf->mosmd, 19);
    EXPECT_EQ(mf->wrkmsh->wd, wd + 2);
    EXPECT_EQ(mf->mshbufwd, wd + 2); // the preview is drawn with its new grid
    EXPECT_EQ(destination().msh.wd, wd);
    leavebox();
    const int64_t renders = mc->core.rendercount;
    mf->applyedit();
    for (const auto& row : mc->dt)
        for (const auto& d : row)
            if (d && d->msh) {
                EXPECT_EQ(d->msh->msh.wd, wd + 2);
                EXPECT_EQ(d->msh->msh.ht, ht);
                EXPECT_EQ(d->msh->sel.wd, wd + 2);
            }
    EXPECT_EQ(mf->mshbufwd, wd + 2);
    EXPECT_EQ(mf->mshbufht, ht);
    EXPECT_EQ(mf->mshbuf.size(), size_t((wd + 3) * (ht + 1)));
    EXPECT_EQ(mf->oldmsh.wd, wd + 2);
    EXPECT_EQ(destination().msh.msk.size(), destination().msh.mps.size());
    EXPECT_GT(mc->core.rendercount, renders);
}

TEST_F(PanelTest, MaskOnAppliesToTheDestination) {
    uitest::selectpoints(mf, 4, 5, 4, 5);
    choose(2, 0);
    QTest::mouseClick(mf->textBoxV0, Qt::LeftButton); // "Mask-on"
    ASSERT_EQ(mf->mosmd, 19);
    const size_t p = size_t(destination().sel.ptidx(4, 4));
    EXPECT_EQ(mf->wrkmsh->msk[p], (posbyt{15, 15}));
    EXPECT_EQ(destination().msh.msk[p], (posbyt{0, 0}));
    leavebox();
    mf->applyedit();
    EXPECT_EQ(destination().msh.msk[p], (posbyt{15, 15}));
}

// ---------------------------------------------------------------------------------------------
// Buttons

TEST_F(PanelTest, AngleButtonsTurnTheAngleBox) {
    uitest::selectpoints(mf, 4, 8, 4, 8);
    choose(0, 1);
    struct turn {
        QString from, to;
    };
    for (const turn& c : {turn{"300", "30"}, turn{"--", "0"}, turn{"-100", "350"}}) {
        mf->textBoxV5->setText(c.from);
        QTest::mouseClick(mf->buttonV5, Qt::LeftButton);
        EXPECT_EQ(box(5), c.to) << c.from.toStdString();
        EXPECT_EQ(mf->mosmd, 19);
        EXPECT_EQ(mf->vclck, 5);
        EXPECT_EQ(mf->focusWidget(), mf->textBoxV5);
        mf->canceledit();
    }
    // "eq.to X" copies the X factor and previews it.
    mf->textBoxV0->setText(QStringLiteral("1.5"));
    QTest::mouseClick(mf->buttonV1, Qt::LeftButton);
    EXPECT_EQ(box(1), QStringLiteral("1.5"));
    EXPECT_EQ(mf->vclck, 1);
    EXPECT_EQ(mf->mosmd, 19);

    // On a colour type the same button adds 30 degrees while the pad is shown.
    mf->canceledit();
    choose(3, 0);
    mf->textBoxV5->setText(QStringLiteral("345"));
    QTest::mouseClick(mf->buttonV5, Qt::LeftButton);
    EXPECT_EQ(box(5), QStringLiteral("15"));
    EXPECT_EQ(mf->mosmd, 4);
}

TEST_F(PanelTest, InitResetAndFixWorkOnTheSelectedCells) {
    uitest::selectpoints(mf, 2, 4, 2, 4);
    choose(3, 3); // "Mix rate", "Assign Const": "Init." is offered
    mshbs& m = destination().msh;
    for (float& v : m.clr[0]) v = 0.25f;
    mf->backupclr();
    const int64_t renders = mc->core.rendercount;
    QTest::mouseClick(mf->buttonV5, Qt::LeftButton); // "Init."
    EXPECT_EQ(m.plane(0, 4, 4), 1.0f);               // inside: neutral
    EXPECT_EQ(m.plane(0, 0, 0), 0.25f);              // outside: untouched
    EXPECT_GT(mc->core.rendercount, renders);
    QTest::mouseClick(mf->buttonV3, Qt::LeftButton); // "Reset" to the backup taken by "Init."
    EXPECT_EQ(m.plane(0, 4, 4), 0.25f);

    m.plane(0, 4, 4) = 0.5f;
    QTest::mouseClick(mf->buttonV4, Qt::LeftButton); // "Fix"
    m.plane(0, 4, 4) = 0.75f;
    QTest::mouseClick(mf->buttonV3, Qt::LeftButton);
    EXPECT_EQ(m.plane(0, 4, 4), 0.5f);
}

TEST_F(PanelTest, AssignConstIsAppliedByTheClickIntoThePicture) {
    uitest::selectpoints(mf, 2, 4, 2, 4);
    choose(3, 3);
    for (int32_t k = 0; k < 4; ++k) typein(k, QStringLiteral("50"));
    EXPECT_EQ(mf->mosmd, 19);
    EXPECT_FALSE(mf->wrkmsh); // colour edits work on the document directly
    leavebox();
    mf->applyedit();
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_FLOAT_EQ(destination().msh.plane(0, 4, 4), 0.5f);
    EXPECT_FLOAT_EQ(destination().msh.plane(0, 0, 0), 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Colour control pad

TEST_F(PanelTest, PadClickAddsAStepToTheSelectedCells) {
    uitest::selectpoints(mf, 2, 4, 2, 4);
    choose(3, 0); // "Mix rate", "Mesh-Linear"
    ASSERT_FALSE(mf->pictureBoxCNTL->isHidden());
    mshbs& m = destination().msh;
    const std::vector<float> before = m.clr[0];
    const QImage composite = mc->dt[1][0]->imd->img->copy();
    const int64_t renders = mc->core.rendercount;

    QTest::mouseClick(mf->pictureBoxCNTL, Qt::LeftButton, {}, QPoint(10, 40));
    EXPECT_GT(mc->core.rendercount, renders);
    for (int32_t q = 0; q < 2 * m.ht; ++q)
        for (int32_t p = 0; p < 2 * m.wd; ++p) {
            const bool in = p / 2 >= 2 && p / 2 < 4 && q / 2 >= 2 && q / 2 < 4;
            const float was = before[size_t(q) * size_t(2 * m.wd) + size_t(p)];
            EXPECT_NEAR(m.plane(0, p, q), in ? was + 0.075f : was, 1e-6) << p << "," << q;
        }
    EXPECT_NE(*mc->dt[1][0]->imd->img, composite);

    // Below the middle line the step is negative; on the line it is 0 and only re-renders.
    QTest::mouseClick(mf->pictureBoxCNTL, Qt::LeftButton, {}, QPoint(10, 120));
    EXPECT_NEAR(m.plane(0, 4, 4), before[size_t(4 * 2 * m.wd + 4)], 1e-6);
    const std::vector<float> back = m.clr[0];
    const QImage again = mc->dt[1][0]->imd->img->copy();
    const int64_t renders2 = mc->core.rendercount;
    QTest::mouseClick(mf->pictureBoxCNTL, Qt::LeftButton, {}, QPoint(10, 80));
    EXPECT_GT(mc->core.rendercount, renders2);
    EXPECT_EQ(m.clr[0], back);
    EXPECT_EQ(*mc->dt[1][0]->imd->img, again);
}

TEST_F(PanelTest, PadStepsOfTheBrightByColourFamilyAreScaled) {
    uitest::selectpoints(mf, 2, 4, 2, 4);
    choose(8, 5); // "Red-Cyan", "B-by-C Pixel"
    ASSERT_FALSE(mf->pictureBoxCNTL->isHidden());
    mshbs& m = destination().msh;
    const float p7 = m.plane(7, 4, 4), p8 = m.plane(8, 4, 4), out = m.plane(7, 0, 0);
    QTest::mouseClick(mf->pictureBoxCNTL, Qt::LeftButton, {}, QPoint(10, 0));
    EXPECT_NEAR(m.plane(7, 4, 4), p7 + 30.0f, 1e-4);
    EXPECT_NEAR(m.plane(8, 4, 4), p8, 1e-4);
    EXPECT_EQ(m.plane(7, 0, 0), out);
}

TEST_F(PanelTest, PadClickWithoutSelectionDoesNothing) {
    uitest::selectpoints(mf, 2, 4, 2, 4);
    choose(3, 2); // "Point-wise": the pad needs selected points
    ASSERT_FALSE(mf->pictureBoxCNTL->isHidden());
    uitest::selectpoints(mf, 0, -1, 0, -1);
    const std::vector<float> before = destination().msh.clr[0];
    const int64_t renders = mc->core.rendercount;
    mf->pictureBoxCNTL_MouseClick(10, 40);
    EXPECT_EQ(mc->core.rendercount, renders);
    EXPECT_EQ(destination().msh.clr[0], before);
}

// ---------------------------------------------------------------------------------------------
// Reference placement

class PanelRefTest : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        if (HasFatalFailure()) return;
        // A reference picture of 100 x 50 placed at (10, 20) at its own size.
        uitest::addreference(*mc, 1);
        for (int32_t k = 0; k < mf->dtlstnm; ++k)
            if (mf->dtlst[size_t(k)] == posint{1, 1}) mf->switchimg(k);
        ASSERT_EQ(mf->dp, 1);
    }
    dtm& ref() const { return *mc->dt[1][1]; }
};

TEST_F(PanelRefTest, ReplaceRefMovesAndResizesTheReference) {
    ASSERT_EQ(mf->comboBoxTransType->count(), 12);
    mf->comboBoxTransType->setCurrentIndex(11);
    EXPECT_EQ(mf->mosmd, 2);
    EXPECT_EQ(mf->dr, 1);
    EXPECT_EQ(mf->labelV1->text(), QStringLiteral("[ref1]originX"));
    EXPECT_EQ(mf->labelV3->text(), QStringLiteral("Width(  100)"));
    EXPECT_EQ(box(1), QStringLiteral("10"));
    EXPECT_EQ(box(4), QStringLiteral("50"));
    EXPECT_EQ(box(5), QStringLiteral("1.000"));
    EXPECT_FALSE(mf->comboBoxVr->isEnabled());

    typein(1, QStringLiteral("30"));
    EXPECT_EQ(ref().mgn->x, 30.0f);
    EXPECT_EQ(ref().imd->img->pixel(30, 20), QColor(200, 40, 10).rgb());
    EXPECT_NE(ref().imd->img->pixel(10, 20), QColor(200, 40, 10).rgb());
    typein(3, QStringLiteral("200"));
    EXPECT_EQ(ref().mgn->w, 200.0f);
    EXPECT_EQ(box(5), QStringLiteral("0.500"));

    // "cul H" keeps the ratio 1 for the width 200; "Set 1" first resets the ratio box.
    QTest::mouseClick(mf->buttonV5, Qt::LeftButton);
    EXPECT_EQ(box(5), QStringLiteral("1.000"));
    QTest::mouseClick(mf->buttonV4, Qt::LeftButton);
    EXPECT_EQ(ref().mgn->h, 100.0f);
    EXPECT_EQ(box(4), QStringLiteral("100"));

    // Leaving placement keeps the entry for a displayed reference.
    mf->comboBoxTransType->setCurrentIndex(0);
    EXPECT_EQ(mf->mosmd, 4);
    EXPECT_EQ(mf->comboBoxTransType->count(), 12);
    EXPECT_TRUE(mf->comboBoxVr->isEnabled());
}

TEST_F(PanelRefTest, ZeroWidthShowsStarsForTheRatio) {
    mf->comboBoxTransType->setCurrentIndex(11);
    typein(3, QStringLiteral("0"));
    EXPECT_EQ(box(5), QStringLiteral("*****"));
}

} // namespace
} // namespace morvane
