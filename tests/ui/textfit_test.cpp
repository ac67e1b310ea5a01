// Texts that fit their controls in every window: the room measured under the widget style
// agrees with Qt's own sizing, every text of the mesh window (each operation of its panel), the
// image-only window, the main control window and the file dialog fits at the chosen font
// sizes, and the readouts are in a fixed-pitch font.
#include "ui/textfit.h"

#include "operations/catalogue.h"
#include "ui/filedlgs.h"
#include "ui/maincontroll.h"
#include "ui/mainform.h"
#include "ui/viewform.h"
#include "uitest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace morvane {
namespace {

// The texts of the form's direct child controls that do not fit, one "name: text" a line.
std::string misfits(QWidget* form, bool shownonly = true) {
    QStringList bad;
    for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (shownonly && w->isHidden()) continue;
        // Line edits scroll the text they are given.
        if (qobject_cast<QLineEdit*>(w)) continue;
        const int room = textroom(w);
        for (const QString& s : showntexts(w))
            if (textwidth(w->font(), w, s) > room)
                bad << QStringLiteral("%1: \"%2\" %3 > %4")
                           .arg(w->objectName(), s)
                           .arg(textwidth(w->font(), w, s))
                           .arg(room);
    }
    return bad.join(QLatin1Char('\n')).toStdString();
}

TEST(Textroom, AControlOfQtsOwnSizeHasRoomForItsText) {
    QWidget form;
    auto* b = new QPushButton(QStringLiteral("No.4 Image Only, and more"), &form);
    auto* c = new QComboBox(&form);
    c->addItems({QStringLiteral("Prev.Coord."), QStringLiteral("Angle for Quadrilateral")});
    auto* s = new QDoubleSpinBox(&form);
    s->setDecimals(3);
    s->setRange(0.1, 9.8);
    auto* x = new QCheckBox(QStringLiteral("Load Mask with a long text"), &form);
    auto* l = new QLabel(QStringLiteral("[ref1]originX"), &form);
    for (QWidget* w : std::initializer_list<QWidget*>{b, c, s, x, l}) {
        SCOPED_TRACE(w->metaObject()->className());
        w->resize(w->sizeHint());
        int widest = 0;
        for (const QString& t : showntexts(w))
            widest = std::max(widest, textwidth(w->font(), w, t));
        EXPECT_GE(textroom(w), widest);
        // A narrower control has less room.
        const int room = textroom(w);
        w->resize(w->width() - 10, w->height());
        EXPECT_EQ(textroom(w), room - 10);
    }
}

TEST(Textroom, FitFontShrinksOnlyWhatDoesNotFit) {
    QWidget form;
    auto* wide = new QPushButton(QStringLiteral("OK"), &form);
    wide->setGeometry(0, 0, 200, 25);
    const QFont design = uifont("MS UI Gothic", 9);
    EXPECT_EQ(fitfont(design, {{wide}}), 9);
    auto* narrow = new QPushButton(QStringLiteral("OK"), &form);
    narrow->setGeometry(0, 30, 90, 25);
    // A text given besides the shown one counts as well.
    const qreal pt = fitfont(design, {{wide}, {narrow, {QStringLiteral("Angle for Quadri")}}});
    EXPECT_LT(pt, 9);
    EXPECT_GT(pt, 5);
    EXPECT_EQ(wide->font().pointSizeF(), pt);
    EXPECT_LE(textwidth(narrow->font(), narrow, QStringLiteral("Angle for Quadri")),
              textroom(narrow));
}

class Fit : public uitest::programtest {};

TEST_F(Fit, MeshWindowAndEveryOperationOfItsPanel) {
    EXPECT_EQ(misfits(mf), "");
    // The magnification shows all three decimals.
    mf->numericUpDownMgnf->setValue(1.005);
    EXPECT_LE(textwidth(mf->numericUpDownMgnf->font(), mf, QStringLiteral("1.005")),
              textroom(mf->numericUpDownMgnf));
    for (int32_t t = 0; t < refttype; ++t) {
        mf->comboBoxTransType->setCurrentIndex(t);
        for (int32_t v = 0; v < mf->comboBoxVr->count(); ++v) {
            mf->comboBoxVr->setCurrentIndex(v);
            SCOPED_TRACE((mf->comboBoxTransType->currentText() + QStringLiteral(" / ") +
                          mf->comboBoxVr->currentText())
                             .toStdString());
            EXPECT_EQ(misfits(mf), "");
        }
    }
}

TEST_F(Fit, ReferencePlacement) {
    uitest::addreference(*mc, 1);
    for (int32_t k = 1; k < mf->dtlstnm; ++k)
        if (mf->dtlst[size_t(k)] == posint{1, 1}) mf->switchimg(k);
    ASSERT_EQ(mf->dp, 1);
    mf->comboBoxTransType->setCurrentIndex(refttype);
    ASSERT_EQ(mf->labelV1->text(), QStringLiteral("[ref1]originX"));
    EXPECT_EQ(misfits(mf), "");
}

TEST_F(Fit, ImageOnlyAndMainControlWindows) {
    EXPECT_EQ(misfits(mc.get()), "");
    QTest::mouseClick(mc->buttonWin3, Qt::LeftButton);
    viewform* v = mc->vflst[0];
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(misfits(v), "");
    // The open window's button, in its colour, too.
    EXPECT_EQ(misfits(mc.get()), "");
    v->close();
}

TEST_F(Fit, FileDialogInEveryMode) {
    for (const int32_t mode : {1, 2, 11, 21, 31}) {
        SCOPED_TRACE(mode);
        dtm& doc = *mc->dt[0][0];
        dtm fresh;
        filedlgs d(mode == 1 ? fresh : doc, mode, mf->mclr, mc->dt, mf->dtlst, mf->dtlstnm,
                   mc.get(), mf);
        EXPECT_EQ(misfits(&d), "");
    }
}

TEST_F(Fit, ReadoutsAreFixedPitch) {
    QTest::mouseClick(mc->buttonWin3, Qt::LeftButton);
    viewform* v = mc->vflst[0];
    ASSERT_NE(v, nullptr);
    for (imageview* w : std::initializer_list<imageview*>{mf, v})
        for (QLabel* l : {w->labelCoord, w->labelCodef, w->labelCogrd, w->labelCoHue}) {
            SCOPED_TRACE(l->objectName().toStdString());
            EXPECT_TRUE(QFontInfo(l->font()).fixedPitch());
            // Columns of digits line up.
            EXPECT_EQ(textwidth(l->font(), l, QStringLiteral("(    0,    0)")),
                      textwidth(l->font(), l, QStringLiteral("<  +30,  +40>")));
        }
    for (QLabel* l : {mf->labelVCOM0, mf->labelVCOM1, mf->labelVCOM2})
        EXPECT_TRUE(QFontInfo(l->font()).fixedPitch()) << l->objectName().toStdString();
    v->close();
}

} // namespace
} // namespace morvane
