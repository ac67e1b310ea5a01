// Mesh window: the list of pictures with switching and the coordinate modes that carry the
// view from one picture to the next, the announcements of the other windows, and the
// selection colour statistics under the operation panel.
#include "ui/mainform.h"

#include "core/textfmt.h"
#include "ui/maincontroll.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

int32_t floordiv2(int32_t v) { return int32_t(std::floor(v / 2.0)); }

} // namespace

QString mainform::entrylabel(int32_t k) const {
    const posint e = dtlst[size_t(k)];
    const dtm* d = dt[size_t(e.x % 2)][size_t(e.y)].get();
    if (!d) return {};
    return e.x >= 2 ? d->imgname : d->imdname;
}

void mainform::bindentry() {
    const posint e = dtlst[0];
    dq = e.x % 2;
    dp = e.y;
    dspdt = dt[size_t(dq)][size_t(dp)];
    if (!dspdt) {
        // The composite is always present; fall back to it.
        dtlst[0] = {1, 0};
        dq = 1;
        dp = 0;
        dspdt = dt[1][0];
    }
    if (!dspdt) return;
    dspimg = dtlst[0].x >= 2 ? dspdt->img : dspdt->imd;
    dspbundle = dspdt->msh;
    dspmsh = dspbundle ? &dspbundle->msh : nullptr;
    dspsel = dspbundle ? &dspbundle->sel : nullptr;
    dspmch = dspbundle ? &dspbundle->mch : nullptr;
}

void mainform::writecombo() {
    const QSignalBlocker block(comboBoxImg);
    comboBoxImg->clear();
    for (int32_t k = 0; k < dtlstnm; ++k) comboBoxImg->addItem(entrylabel(k));
    comboBoxImg->setCurrentIndex(0);
}

void mainform::comboBoxImg_SelectedIndexChanged(int index) {
    if (index > 0) switchimg(index);
}

void mainform::buttonSwitchImg_Click() { switchimg(1); }

void mainform::buttonSwitch3rd_Click() { switchimg(2); }

void mainform::buttonSwitchDst_Click() {
    if (dtlst[0] == posint{1, 0}) return;
    for (int32_t k = 1; k < dtlstnm; ++k)
        if (dtlst[size_t(k)] == posint{1, 0}) {
            switchimg(k);
            return;
        }
}

void mainform::switchimg(int32_t ch) {
    if (ch <= 0 || ch >= dtlstnm) return;

    // 1. Remember the view centre.
    imgps[size_t(dq)][size_t(dp)] = {std::floor(dppt.x + dporg.width() / 2.0f),
                                     std::floor(dppt.y + dporg.height() / 2.0f)};

    // 2. The entry moves to the front.
    const posint e = dtlst[size_t(ch)];
    for (int32_t k = ch; k > 0; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
    dtlst[0] = e;

    // 3, 4. Bind, list, carry the view.
    bindentry();
    writecombo();
    switchcoordinate();

    // 5. The slot's magnification.
    setmagnification(imgmg[size_t(dq)][size_t(dp)]);

    // 6. Redraw for the new picture.
    labelCoord->clear();
    labelCodef->clear();
    labelCogrd->clear();
    setimgsize(1);
    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, 0);
    ttypemenu(1);
    trnsfenable();
    backupclr();
    clrmaxcom(0);
}

void mainform::switchcoordinate() {
    const int32_t k = comboBoxCoordfix->currentIndex();
    const posint prev = dtlst[1];
    const int32_t qp = prev.x % 2, pp = prev.y;
    // 1. The same document under another kind: nothing changes.
    if (qp == dq && pp == dp) return;

    double m = imgmg[size_t(dq)][size_t(dp)];
    bool done = false;
    const dtm* pd = dt[size_t(qp)][size_t(pp)].get();
    if (k == 2 && pd && pd->msh && dspmsh) {
        // 2. Through the two meshes' fits: the previous picture's point to a grid index, and
        // the grid index to the new picture's point.
        const mtrxdt& ai = pd->msh->msh.avg[1];
        const mtrxdt& a = dspmsh->avg[0];
        if (ai.det != 0 && a.det != 0) {
            const posflt h{float(floordiv2(wdsp.width())), float(floordiv2(wdsp.height()))};
            const posflt p = h / dspmg + imgps[size_t(qp)][size_t(pp)];
            const posflt g = ai.multiply(p.x, p.y);
            const posflt t = a.multiply(g.x, g.y);
            m = std::sqrt(std::fabs(1.0 / double(ai.det) / double(a.det))) * dspmg;
            m = std::clamp(m, 0.1, 9.8);
            imgps[size_t(dq)][size_t(dp)] = {float(roundi(t.x - h.x / m)),
                                             float(roundi(t.y - h.y / m))};
            done = true;
        }
    } else if (k == 1) {
        // 3. The same pixel position and magnification.
        imgps[size_t(dq)][size_t(dp)] = imgps[size_t(qp)][size_t(pp)];
        m = imgmg[size_t(qp)][size_t(pp)];
        done = true;
    }
    // 4. Otherwise the slot's own remembered view.
    if (!done) m = imgmg[size_t(dq)][size_t(dp)];
    // 5.
    imgmg[size_t(dq)][size_t(dp)] = std::round(m * 1000.0) / 1000.0;
}

void mainform::combonew(int32_t q, int32_t p, int32_t c) {
    if (q < 0 || q > 1 || p < 0 || p >= imgmax) return;
    const auto redraw = [this] {
        setimgsize(1);
        setbufpos(1);
        mshbufcul(1);
        dspformimg(1, 1, 0);
        trnsfenable();
        clrmaxcom(0);
    };
    if (c == 1) {
        if ((dq == q && dp == p) || (q == 1 && dq == 1) || (dq == 1 && dp == 0)) {
            bindentry();
            writecombo();
            redraw();
        } else {
            writecombo();
        }
    } else if (c == 2) {
        const int32_t n = pfrm ? 2 * pfrm->imgprsnm + pfrm->dstprsnm : dtlstnm;
        if (q == 1) {
            if (n < dtlstmax && n <= dtlstnm) {
                for (int32_t k = dtlstnm; k > n; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
                dtlst[size_t(n)] = {1, p};
                ++dtlstnm;
            }
        } else if (n >= 1 && n < dtlstmax && n - 1 <= dtlstnm) {
            for (int32_t k = dtlstnm; k > n - 1; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
            dtlst[size_t(n - 1)] = {0, p};
            ++dtlstnm;
            for (int32_t k = dtlstnm; k > n; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
            dtlst[size_t(n)] = {2, p};
            ++dtlstnm;
        }
        if (const dtm* d = dt[size_t(q)][size_t(p)].get()) {
            const imgd* im = d->img ? d->img.get() : d->imd.get();
            if (im) imgps[size_t(q)][size_t(p)] = {std::floor(im->dx / 2), std::floor(im->dy / 2)};
        }
        imgmg[size_t(q)][size_t(p)] = 1;
        writecombo();
    } else if (c == 3) {
        bool shown = false;
        int32_t w = 0;
        for (int32_t k = 0; k < dtlstnm; ++k) {
            const posint e = dtlst[size_t(k)];
            const bool gone = (e.x == q && e.y == p) || (q == 0 && e.x == 2 && e.y == p);
            if (gone) {
                if (k == 0) shown = true;
                continue;
            }
            dtlst[size_t(w++)] = e;
        }
        for (int32_t k = w; k < dtlstnm; ++k) dtlst[size_t(k)] = {0, 0};
        dtlstnm = w;
        if (dtlstnm == 0) dtlst[size_t(dtlstnm++)] = {1, 0};
        if (shown) {
            dq = dtlst[0].x % 2;
            dp = dtlst[0].y;
            setmagnification(imgmg[size_t(dq)][size_t(dp)]);
            const posflt c0 = imgps[size_t(dq)][size_t(dp)];
            dppt = {c0.x - std::floor(wdsp.width() / dspmg / 2), c0.y - std::floor(wdsp.height() / dspmg / 2)};
            bindentry();
            writecombo();
            redraw();
        } else {
            writecombo();
        }
    }
}

void mainform::redraweach(int32_t q, int32_t p, int32_t c) {
    const bool strong = (dq == q && dp == p) || (q == 1 && dq == 1);
    const bool weak = dq == 1 && dp == 0;
    if (!strong && !weak) return;
    if (strong && c == 2) bindentry();
    setimgsize(1);
    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, 0);
    trnsfenable();
    clrmaxcom(0);
}

void mainform::clrmaxcom(int32_t ch) {
    if (!dspsel || !dspmch) return;
    // 1. Sums of the selected squares.
    if (ch > 0) {
        dspsel->selclrmax(*dspmch);
        if (ch == 2 && dq == 0 && dt[1][0] && dt[1][0]->msh) {
            mshp& d = *dt[1][0]->msh;
            d.sel.selclrmax(d.mch);
        }
    }
    // 2. Nothing for a reference, the background, or no selected square.
    const int32_t kind = dtlst[0].x;
    if (!dspdt || dspdt->type == 2 || kind == 3 || dspsel->sqsm == 0) {
        labelVCOM0->clear();
        labelVCOM1->clear();
        labelVCOM2->clear();
        return;
    }
    // 3. Input statistics for a loaded source picture, else the result's.
    const hsvclr mean = kind == 2 ? dspsel->sclravg[0] : dspsel->sclravg[2];
    const hsvclr var = kind == 2 ? dspsel->sclravg[1] : dspsel->sclravg[3];
    labelVCOM0->setText(cformat(QStringLiteral("B:{0:+###0;-###0},sd:{1:###0}"),
                                {roundi(mean.v), std::sqrt(std::max(0.0f, var.v))}));
    labelVCOM1->setText(cformat(
        QStringLiteral("C:{0:F2},sd:{1:F2}"),
        {std::sqrt(mean.rc * mean.rc + mean.gb * mean.gb), std::sqrt(std::max(0.0f, var.rc + var.gb))}));
    labelVCOM2->setText(mean.clrstring());
}

} // namespace morvane
