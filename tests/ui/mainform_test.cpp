// Mesh window: start-up display, view model, scrolling, magnification, resizing, the "Wait"
// sign, the picture list with its coordinate modes, and the announcements between windows.
#include "core/textfmt.h"
#include "ui/maincontroll.h"
#include "ui/mainform.h"
#include "uitest.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace morvane {
namespace {

QRgb rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

class MainformTest : public uitest::programtest {
  protected:
    void SetUp() override {
        programtest::SetUp();
        if (HasFatalFailure()) return;
    }
    // Buffer pixel of an image point.
    QRgb bufpixel(posflt p) const {
        const posint b = mf->tobuf(p);
        return mf->bmpbf.pixel(b.x, b.y);
    }
    QStringList listlabels() const {
        QStringList l;
        for (int i = 0; i < mf->comboBoxImg->count(); ++i) l << mf->comboBoxImg->itemText(i);
        return l;
    }
};

TEST_F(MainformTest, OpensAtDesignSizeWithTheCompositeCentred) {
    EXPECT_EQ(mf->windowTitle(), QStringLiteral("morvane / No.1 with Mesh"));
    EXPECT_EQ(mf->size(), QSize(620, 401));
    EXPECT_EQ(mf->wdpt, (posint{128, 85}));
    EXPECT_EQ(mf->wdsp, QSize(492, 316));
    EXPECT_EQ(mf->bfsz, QSize(992, 641));
    EXPECT_EQ(mf->dq, 1);
    EXPECT_EQ(mf->dp, 0);
    EXPECT_EQ(mf->dspimg, mc->dt[1][0]->imd);
    EXPECT_EQ(mf->dppt, (posflt{74, 82}));

    // Scroll ranges of a 640 x 480 picture in a 492 x 316 picture area.
    EXPECT_TRUE(mf->hScrollBar1->isEnabled());
    EXPECT_EQ(mf->hScrollBar1->minimum(), 0);
    EXPECT_EQ(mf->hScrollBar1->maximum(), 148);
    EXPECT_EQ(mf->hScrollBar1->pageStep(), 98);
    EXPECT_EQ(mf->hScrollBar1->value(), 74);
    EXPECT_EQ(mf->vScrollBar1->maximum(), 164);
    EXPECT_EQ(mf->vScrollBar1->pageStep(), 63);
    EXPECT_EQ(mf->vScrollBar1->value(), 82);

    // The labels of the first display.
    EXPECT_EQ(mf->labelCoord->text(), QStringLiteral("(    0,    0)"));
    EXPECT_TRUE(mf->labelCodef->text().isEmpty());
    EXPECT_TRUE(mf->labelVCOM0->text().isEmpty());
    EXPECT_EQ(mf->comboBoxCoordfix->count(), 3);
    EXPECT_EQ(mf->comboBoxCoordfix->currentText(), QStringLiteral("Prev.Coord."));
    EXPECT_EQ(mf->grdsz1, 4); // round((0.1 + 0.6) * 5) = round(3.5)
}

TEST_F(MainformTest, BufferShowsPictureBackgroundAndMeshLines) {
    const imgd& src = *mc->dt[0][0]->img;
    // Cell interiors inside the mesh show the source picture; outside, the plain background.
    for (const posflt p : {posflt{291, 211}, posflt{139, 59}, posflt{500, 420}, posflt{215, 98}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(bufpixel(p) & 0xFFFFFF, src.img->pixel(int(p.x), int(p.y)) & 0xFFFFFF);
    }
    for (const posflt p : {posflt{20, 20}, posflt{600, 460}, posflt{60, 300}})
        EXPECT_EQ(bufpixel(p), rgb(127, 255, 212));

    // Mesh lines between neighbouring points, every fifth in the second colour.
    const mshbs& m = *mf->dspmsh;
    const auto mid = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
        const posint a = mf->mshbuf[size_t(m.ptidx(i0, j0))].pos;
        const posint b = mf->mshbuf[size_t(m.ptidx(i1, j1))].pos;
        return mf->bmpbf.pixel((a.x + b.x) / 2, (a.y + b.y) / 2);
    };
    EXPECT_EQ(mid(7, 3, 8, 3), mf->mclr.mn1.rgb());   // row 3
    EXPECT_EQ(mid(7, 5, 8, 5), mf->mclr.mn2.rgb());   // row 5
    EXPECT_EQ(mid(3, 7, 3, 8), mf->mclr.mn1.rgb());   // column 3
    EXPECT_EQ(mid(10, 7, 10, 8), mf->mclr.mn2.rgb()); // column 10

    // The window shows the buffer's view part at the picture area.
    const QImage win = mf->grab().toImage();
    const posint b = mf->tobuf({291, 211});
    EXPECT_EQ(win.pixel(b.x - mf->bfpt.x + mf->wdpt.x, b.y - mf->bfpt.y + mf->wdpt.y) & 0xFFFFFF,
              src.img->pixel(291, 211) & 0xFFFFFF);
}

TEST_F(MainformTest, SmallPictureDisablesScrolling) {
    mf->numericUpDownMgnf->setValue(0.5); // 320 x 240 on screen, smaller than the picture area
    EXPECT_FLOAT_EQ(mf->dspmg, 0.5f);
    EXPECT_FALSE(mf->hScrollBar1->isEnabled());
    EXPECT_FALSE(mf->vScrollBar1->isEnabled());
    EXPECT_EQ(mf->dppt, (posflt{0, 0}));
    EXPECT_EQ(mf->dporg, QSize(640, 480));
}

TEST_F(MainformTest, AWiderWindowStretchesTheMenuStripAndDrawsNoSliderItCannotUse) {
    ASSERT_TRUE(mf->hScrollBar1->isEnabled());
    EXPECT_TRUE(uitest::drawsslider(mf->hScrollBar1));
    EXPECT_TRUE(uitest::drawsslider(mf->vScrollBar1));
    mf->resize(900, 600);
    mf->imgform_ResizeEnd();
    EXPECT_EQ(mf->menuStrip1->geometry(), QRect(0, 0, 900, 22));
    // The whole picture is in view at magnification 1: nothing to scroll.
    ASSERT_FALSE(mf->hScrollBar1->isEnabled());
    ASSERT_FALSE(mf->vScrollBar1->isEnabled());
    EXPECT_FALSE(uitest::drawsslider(mf->hScrollBar1));
    EXPECT_FALSE(uitest::drawsslider(mf->vScrollBar1));

    mf->resize(620, 401);
    mf->imgform_ResizeEnd();
    EXPECT_EQ(mf->menuStrip1->width(), 620);
    ASSERT_TRUE(mf->hScrollBar1->isEnabled());
    EXPECT_TRUE(uitest::drawsslider(mf->hScrollBar1));
}

TEST_F(MainformTest, MagnificationSetsIncrementsMarkersAndZoomsAboutTheCentre) {
    struct row {
        double value;
        double increment;
        int32_t grdsz1;
    };
    for (const row r : {row{0.3, 0.02, 3}, row{0.5, 0.05, 3}, row{0.95, 0.05, 3}, row{1.5, 0.1, 4},
                        row{2.5, 0.2, 4}, row{4.0, 0.4, 5}, row{9.8, 0.4, 8}}) {
        SCOPED_TRACE(r.value);
        mf->numericUpDownMgnf->setValue(r.value);
        EXPECT_DOUBLE_EQ(mf->dcmmg, r.value);
        EXPECT_DOUBLE_EQ(mf->imgmg[1][0], r.value);
        EXPECT_DOUBLE_EQ(mf->numericUpDownMgnf->singleStep(), r.increment);
        EXPECT_EQ(mf->grdsz1, r.grdsz1);
        EXPECT_EQ(mf->grdsz2, 2 * r.grdsz1);
    }
    // At 2 the view keeps its centre: 246 x 158 image pixels around (320, 240).
    mf->numericUpDownMgnf->setValue(2.0);
    EXPECT_EQ(mf->dporg, QSize(246, 158));
    EXPECT_EQ(mf->dppt, (posflt{320 - 123, 240 - 79}));
    EXPECT_EQ(mf->hScrollBar1->maximum(), 640 - 246);
    EXPECT_EQ(mf->hScrollBar1->pageStep(), 49);
}

TEST_F(MainformTest, ScrollingInsideTheBufferOnlyCopies) {
    mf->numericUpDownMgnf->setValue(4.0); // the buffer no longer holds the whole picture
    const int64_t draws = mf->bufferdraws;
    const posflt c0 = mf->cppt;
    mf->hScrollBar1->setValue(mf->hScrollBar1->value() + 10);
    EXPECT_EQ(mf->bufferdraws, draws);
    EXPECT_EQ(mf->cppt, c0);
    EXPECT_EQ(mf->bfpt.x, roundi((mf->dppt.x - mf->cppt.x) * 4));
    EXPECT_EQ(mf->imgps[1][0].x, mf->dppt.x + float(mf->dporg.width() / 2));

    // Leaving the buffer moves it and redraws.
    mf->hScrollBar1->setValue(mf->hScrollBar1->maximum());
    mf->vScrollBar1->setValue(0);
    EXPECT_GT(mf->bufferdraws, draws);
    EXPECT_LE(mf->cppt.x, mf->dppt.x);
    EXPECT_LE(mf->dppt.x + mf->dporg.width(), mf->cppt.x + mf->cporg.width());
    EXPECT_EQ(mf->cppt.x + mf->cporg.width(), 640.0f); // kept inside the picture
    EXPECT_EQ(mf->cppt.y, 0.0f);
}

TEST_F(MainformTest, SetbufposDecidesWhenToRecentre) {
    mf->numericUpDownMgnf->setValue(4.0);
    const posflt c0 = mf->cppt;
    EXPECT_EQ(mf->setbufpos(0), 0); // the view is inside the buffer
    EXPECT_EQ(mf->setbufpos(2), 0); // and the buffer centred on it
    mf->dppt.x += 3;
    EXPECT_EQ(mf->setbufpos(0), 0);
    EXPECT_EQ(mf->cppt, c0);
    EXPECT_EQ(mf->setbufpos(2), 1);
    EXPECT_EQ(mf->cppt.x, c0.x + 3);
    EXPECT_EQ(mf->setbufpos(5), 0);
    EXPECT_EQ(mf->setbufpos(1), 1);

    // limitbufpos keeps the view inside the present buffer.
    mf->dppt.x = mf->cppt.x + float(mf->cporg.width());
    mf->limitbufpos();
    EXPECT_EQ(mf->dppt.x, mf->cppt.x + float(mf->cporg.width() - mf->dporg.width()));
    EXPECT_EQ(mf->hScrollBar1->value(), int(mf->dppt.x));
}

TEST_F(MainformTest, ResizeDragFollowsOnlyLargeChanges) {
    const QSize buf0 = mf->bfsz;
    const int64_t draws = mf->bufferdraws;
    mf->resize(640, 401); // 20 pixels: not followed during the drag
    EXPECT_EQ(mf->wdszch, 5);
    EXPECT_EQ(mf->wdsz, QSize(620, 401));
    EXPECT_EQ(mf->hScrollBar1->width(), 640 - 132); // anchored controls follow at once

    mf->resize(660, 401); // 40 pixels from the last layout: followed, same buffer
    EXPECT_EQ(mf->wdsz, QSize(660, 401));
    EXPECT_EQ(mf->wdsp, QSize(532, 316));
    EXPECT_EQ(mf->bfsz, buf0);

    mf->resize(1000, 401); // beyond 1.5 times the allocation: a new, larger buffer
    EXPECT_EQ(mf->twdsz.width(), 1000);
    EXPECT_EQ(mf->bfsz, QSize(1600, 641));
    EXPECT_GT(mf->bufferdraws, draws);

    // The end of the drag lays everything out anew for the final size.
    mf->resize(900, 500);
    mf->mainform_ResizeEnd();
    EXPECT_EQ(mf->wdszch, 0);
    EXPECT_EQ(mf->bfsz, QSize(1440, 800));
    EXPECT_EQ(mf->wdch, QSize(1350, 750));
    EXPECT_EQ(mf->wdsp, QSize(772, 415));
    EXPECT_EQ(mf->vScrollBar1->height(), 500 - 87);
}

TEST_F(MainformTest, WaitSignIsDrawnIntoTheViewBeforeARender) {
    mf->dspwait();
    int found = 0;
    for (int y = 20; y < 20 + 72; ++y)
        for (int x = 20; x < 20 + 192; ++x)
            if (mf->bmpbf.pixel(mf->bfpt.x + x, mf->bfpt.y + y) == mf->mclr.rct.rgb()) ++found;
    EXPECT_GT(found, 200);
    // Outside the sign the buffer is untouched.
    EXPECT_NE(mf->bmpbf.pixel(mf->bfpt.x + 10, mf->bfpt.y + 10), mf->mclr.rct.rgb());
    // The next redraw removes it.
    mf->dspformimg(1, 1, 0);
    found = 0;
    for (int y = 20; y < 92; ++y)
        for (int x = 20; x < 212; ++x)
            if (mf->bmpbf.pixel(mf->bfpt.x + x, mf->bfpt.y + y) == mf->mclr.rct.rgb()) ++found;
    EXPECT_LT(found, 50);
}

TEST_F(MainformTest, PictureListAfterStartAndSwitching) {
    const QStringList start{"[Compsite]Composite.png", "[src0/clr]initial.png",
                            "[Backgrnd](temporary)", "[src0/org]initial.png"};
    EXPECT_EQ(listlabels(), start);
    EXPECT_EQ(mf->dtlstnm, 4);

    // "to 2nd" twice returns to the first picture.
    QTest::mouseClick(mf->buttonSwitchImg, Qt::LeftButton);
    EXPECT_EQ(mf->dq, 0);
    EXPECT_EQ(mf->dp, 0);
    EXPECT_EQ(mf->dspimg, mc->dt[0][0]->imd);
    EXPECT_EQ(listlabels().first(), QStringLiteral("[src0/clr]initial.png"));
    QTest::mouseClick(mf->buttonSwitchImg, Qt::LeftButton);
    EXPECT_EQ(listlabels(), start);

    // "to 3rd" brings the background forward and shows the loaded picture of row 1.
    QTest::mouseClick(mf->buttonSwitch3rd, Qt::LeftButton);
    EXPECT_EQ(mf->dspimg, mc->dt[1][0]->img);
    EXPECT_EQ(listlabels(), (QStringList{start[2], start[0], start[1], start[3]}));

    // Choosing from the list; "Compo" returns to the composite.
    mf->comboBoxImg->setCurrentIndex(3);
    EXPECT_EQ(mf->dspimg, mc->dt[0][0]->img);
    EXPECT_EQ(mf->comboBoxImg->currentIndex(), 0);
    QTest::mouseClick(mf->buttonSwitchDst, Qt::LeftButton);
    EXPECT_EQ(mf->dspimg, mc->dt[1][0]->imd);
    EXPECT_EQ(listlabels().first(), start[0]);
    const int64_t draws = mf->bufferdraws;
    QTest::mouseClick(mf->buttonSwitchDst, Qt::LeftButton); // already first: nothing happens
    EXPECT_EQ(mf->bufferdraws, draws);
}

TEST_F(MainformTest, PrevCoordKeepsEachSlotsOwnView) {
    mf->numericUpDownMgnf->setValue(2.0);
    mf->hScrollBar1->setValue(10);
    const posflt composite = mf->imgps[1][0];
    mf->switchimg(1); // to the source: its own view, centred, magnification 1
    EXPECT_DOUBLE_EQ(mf->dcmmg, 1.0);
    EXPECT_EQ(mf->imgps[0][0], (posflt{320, 240}));
    mf->switchimg(1); // back: magnification and position of the composite are remembered
    EXPECT_DOUBLE_EQ(mf->dcmmg, 2.0);
    EXPECT_DOUBLE_EQ(mf->numericUpDownMgnf->value(), 2.0);
    EXPECT_EQ(mf->imgps[1][0], composite);
}

TEST_F(MainformTest, PixelCoordKeepsPositionAndMagnification) {
    mf->comboBoxCoordfix->setCurrentIndex(1);
    mf->numericUpDownMgnf->setValue(2.0);
    mf->hScrollBar1->setValue(50);
    mf->vScrollBar1->setValue(40);
    const posflt centre = mf->imgps[1][0];
    const posflt dppt = mf->dppt;
    mf->switchimg(1); // composite -> source
    EXPECT_EQ(mf->dq, 0);
    EXPECT_DOUBLE_EQ(mf->dcmmg, 2.0);
    EXPECT_EQ(mf->imgps[0][0], centre);
    EXPECT_EQ(mf->dppt, dppt);
    // The same document under its other kind: the view stays as it is.
    mf->switchimg(3); // the loaded source picture
    EXPECT_EQ(mf->dspimg, mc->dt[0][0]->img);
    EXPECT_DOUBLE_EQ(mf->dcmmg, 2.0);
    EXPECT_EQ(mf->dppt, dppt);
}

TEST_F(MainformTest, MeshCoordCarriesTheViewThroughBothFits) {
    // The source mesh moved by (50, 30) and the destination mesh halved in size about (0, 0):
    // a point of the composite shows at twice its grid offset plus the shift in the source.
    mshbs& sm = mc->dt[0][0]->msh->msh;
    for (posflt& p : sm.mps) p += posflt{50, 30};
    sm.average();
    mshbs& dm = mc->dt[1][0]->msh->msh;
    for (posflt& p : dm.mps) p = p * 0.5f;
    dm.average();

    mf->comboBoxCoordfix->setCurrentIndex(2);
    mf->numericUpDownMgnf->setValue(2.0);
    mf->hScrollBar1->setValue(20); // view centre x = 20 + 123
    mf->vScrollBar1->setValue(40); // y = 40 + 79
    const posflt c = mf->imgps[1][0];
    ASSERT_EQ(c, (posflt{143, 119}));
    mf->switchimg(1);
    // Magnification: sqrt(det(destination) / det(source)) * 2 = 0.5 * 2.
    EXPECT_DOUBLE_EQ(mf->dcmmg, 1.0);
    // P = h / 2 + c maps to 2 P + (50, 30); minus h at the new magnification.
    const posflt h{246, 158};
    const posflt p = h / 2.0f + c;
    const posflt t = p * 2.0f + posflt{50, 30};
    EXPECT_EQ(mf->imgps[0][0], (posflt{float(roundi(t.x - h.x)), float(roundi(t.y - h.y))}));
    EXPECT_EQ(mf->imgps[0][0], (posflt{336, 268})); // the view centre, carried over
}

TEST_F(MainformTest, MeshCoordWithoutAFitKeepsTheSlotsView) {
    mshbs& sm = mc->dt[0][0]->msh->msh;
    for (posflt& p : sm.mps) p = {5, 5}; // every point on one spot: no fit
    sm.average();
    ASSERT_EQ(sm.avg[0].det, 0.0f);
    mf->comboBoxCoordfix->setCurrentIndex(2);
    mf->numericUpDownMgnf->setValue(3.0);
    mf->switchimg(1);
    EXPECT_DOUBLE_EQ(mf->dcmmg, 1.0);
    EXPECT_EQ(mf->imgps[0][0], (posflt{320, 240}));
}

TEST_F(MainformTest, SecondAndThirdWindowsHearEachOther) {
    QTest::mouseClick(mc->buttonWin1, Qt::LeftButton);
    QTest::mouseClick(mc->buttonWin2, Qt::LeftButton);
    QApplication::processEvents();
    mainform* w1 = mc->mflst[1];
    mainform* w2 = mc->mflst[2];
    ASSERT_NE(w1, nullptr);
    ASSERT_NE(w2, nullptr);
    EXPECT_EQ(w2->windowTitle(), QStringLiteral("morvane / No.3 with Mesh"));
    w2->switchimg(1); // window 3 shows the source

    // A redraw of the composite in window 1 reaches window 2 (showing the composite) but not
    // window 3 (showing a source).
    const int64_t d0 = mf->bufferdraws, d1 = w1->bufferdraws, d2 = w2->bufferdraws;
    mf->dspformimg(1, 1, 1);
    EXPECT_EQ(mf->bufferdraws, d0 + 1);
    EXPECT_EQ(w1->bufferdraws, d1 + 1);
    EXPECT_EQ(w2->bufferdraws, d2);
    // A redraw of the source reaches both: window 2 shows the composite, window 3 the source.
    w2->dspformimg(1, 1, 1);
    EXPECT_EQ(mf->bufferdraws, d0 + 2);
    EXPECT_EQ(w1->bufferdraws, d1 + 2);

    // An added source document is announced to every other window's list.
    auto doc = std::make_shared<dtm>(maincore::makeinitialimage(QColor(10, 20, 30), 1), 20, 20,
                                     uint8_t(0));
    doc->imgname = QStringLiteral("[src1/org]x.png");
    doc->imdname = QStringLiteral("[src1/clr]x.png");
    mc->dt[0][1] = doc;
    ++mc->core.imgprsnm;
    mc->changeimage(0, 1, 0, 2);
    for (mainform* w : {w1, w2}) {
        ASSERT_EQ(w->dtlstnm, 6);
        // At 2 imgprsnm + dstprsnm - 1 and 2 imgprsnm + dstprsnm.
        EXPECT_EQ(w->dtlst[4], (posint{0, 1}));
        EXPECT_EQ(w->dtlst[5], (posint{2, 1}));
        EXPECT_EQ(w->imgps[0][1], (posflt{320, 240}));
    }
    EXPECT_EQ(mf->dtlstnm, 4); // the announcing window updates itself

    // Deleting the source shown in window 3 falls back to the next entry of its list.
    w2->switchimg(4);
    ASSERT_EQ(w2->dspdt, doc);
    mc->dt[0][1].reset();
    --mc->core.imgprsnm;
    mc->changeimage(0, 1, 0, 3);
    EXPECT_EQ(w2->dtlstnm, 4);
    for (int32_t k = 0; k < w2->dtlstnm; ++k) EXPECT_NE(w2->dtlst[size_t(k)].y, 1);
    EXPECT_NE(w2->dspdt, doc);
    EXPECT_EQ(w2->dspdt, mc->dt[size_t(w2->dq)][size_t(w2->dp)]);
    EXPECT_EQ(w2->comboBoxImg->count(), 4);
}

TEST_F(MainformTest, ReplacedMeshObjectsAreBoundAgain) {
    // An operation that replaces the destination's bundle tells the windows to bind again.
    mc->addmain(1);
    QApplication::processEvents();
    mainform* w1 = mc->mflst[1];
    auto nb = std::make_shared<mshp>(*mc->dt[1][0]->msh);
    nb->mch.culmtrx(nb->msh);
    mc->dt[1][0]->msh = nb;
    mc->redrawothersm(0, 1, 0, 2);
    EXPECT_EQ(w1->dspmsh, &nb->msh);
    EXPECT_EQ(w1->dspsel, &nb->sel);
}

} // namespace
} // namespace morvane
