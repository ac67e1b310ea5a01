// Mesh window: what the picture list, switching and the announcements of other windows
// refresh beyond the view (the mesh parts shown, the operation panel, the statistics, the
// program-wide settings' check marks), and the selection colour statistics under the
// operation panel.
#include "ui/mainform.h"

#include "core/textfmt.h"
#include "ui/maincontroll.h"
#include "ui/modes.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace morvane {

void mainform::bindparts() {
    dspbundle = dspdt ? dspdt->msh : nullptr;
    dspmsh = dspbundle ? &dspbundle->msh : nullptr;
    dspsel = dspbundle ? &dspbundle->sel : nullptr;
    dspmch = dspbundle ? &dspbundle->mch : nullptr;
}

void mainform::clearswitchlabels() {
    labelCoord->clear();
    labelCodef->clear();
    labelCogrd->clear();
}

void mainform::afterswitch() {
    ttypemenu(1);
    trnsfenable();
    backupclr();
    clrmaxcom(0);
}

void mainform::afterrefresh() {
    trnsfenable();
    clrmaxcom(0);
}

void mainform::noted(const editor::note& n) {
    if (!loaded || closed) return;
    using kind = editor::notekind;
    using change = editor::change;
    // What this window did itself it has shown already.
    if (n.kind != kind::restored && n.nm == frmnm) return;
    if (n.kind == kind::setting) {
        switch (n.s) {
        case editor::setting::maskwidth:
            sftn(n.c, 0);
            break;
        case editor::setting::antialias:
            antialset(n.c, 0);
            break;
        case editor::setting::thindiffusion:
            thindifset(n.c, 0);
            break;
        }
        return;
    }
    // A pending edit was made on meshes that have been reshaped or replaced since.
    if (n.kind == kind::edited && n.ch == change::allmeshes && pendingedit()) canceledit();
    imageview::noted(n);
    // The background choice and the references present are the program's.
    backgroundmenusetting(1);
}

void mainform::clrmaxcom(int32_t ch) {
    if (!dspsel || !dspmch) return;
    // Sums of the selected squares.
    if (ch > 0) {
        dspsel->selclrmax(*dspmch);
        if (ch == 2 && dq == 0 && dt[1][0] && dt[1][0]->msh) {
            mshp& d = *dt[1][0]->msh;
            d.sel.selclrmax(d.mch);
        }
    }
    // Nothing for a reference, the background, or no selected square.
    const int32_t kind = dtlst[0].x;
    if (!dspdt || dspdt->type == 2 || kind == kindbackground || dspsel->sqsm == 0) {
        labelVCOM0->clear();
        labelVCOM1->clear();
        labelVCOM2->clear();
        return;
    }
    // Input statistics for a loaded source picture, else the result's.
    const hsvclr mean = kind == kindsrcorg ? dspsel->sclravg[0] : dspsel->sclravg[2];
    const hsvclr var = kind == kindsrcorg ? dspsel->sclravg[1] : dspsel->sclravg[3];
    labelVCOM0->setText(cformat(QStringLiteral("B:{0:+###0;-###0},sd:{1:###0}"),
                                {roundi(mean.v), std::sqrt(std::max(0.0f, var.v))}));
    labelVCOM1->setText(cformat(QStringLiteral("C:{0:F2},sd:{1:F2}"),
                                {std::sqrt(mean.rc * mean.rc + mean.gb * mean.gb),
                                 std::sqrt(std::max(0.0f, var.rc + var.gb))}));
    labelVCOM2->setText(mean.clrstring());
}

} // namespace morvane
