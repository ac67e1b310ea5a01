// Mesh window: keeping the operation panel in line with the displayed document (type list,
// enabling and default texts, colour backup) and the menus' check marks.
#include "ui/mainform.h"

#include "operations/catalogue.h"
#include "operations/colourops.h"
#include "ui/maincontroll.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace morvane {

void mainform::ttypemenu(int32_t ch) {
    const bool isref = dspdt && dspdt->type == 2;
    const QSignalBlocker block(comboBoxTransType);
    if (ch == 0) {
        comboBoxTransType->clear();
        comboBoxTransType->addItems(ttypeitems(isref));
        return;
    }
    switch (ttypeadjust(comboBoxTransType->count(), isref, mosmd)) {
    case ttypeedit::removeref: comboBoxTransType->removeItem(comboBoxTransType->count() - 1); break;
    case ttypeedit::appendref: comboBoxTransType->addItem(trnsftypetexts().at(refttype)); break;
    case ttypeedit::none: break;
    }
}

void mainform::trnsfenable() {
    if (!textBoxV0) return;
    enablein in;
    in.mosmd = mosmd;
    in.meshon = meshon;
    in.viewkind = dtlst[0].x;
    in.doctype = dspdt ? dspdt->type : 0;
    if (dspsel) {
        in.ptsm = dspsel->ptsm;
        in.sqsm = dspsel->sqsm;
        in.trsm = dspsel->trsm;
        in.lnsm = dspsel->lnsm;
        in.clsm = dspsel->clsm;
    }
    if (dspmg > 0) {
        in.movew = float(boxps[4].x - boxps[3].x) / dspmg;
        in.moveh = float(boxps[4].y - boxps[3].y) / dspmg;
    }
    for (size_t k = 0; k < 6; ++k) in.text[k] = textBoxV[k]->text();
    in.dq = dq;
    in.dp = dp;
    const panelstate st = morvane::trnsfenable(trnsftype, comboBoxVr->currentIndex(), in);
    for (size_t k = 0; k < 6; ++k) {
        if (st.text[k]) {
            const QSignalBlocker block(textBoxV[k]);
            textBoxV[k]->setText(*st.text[k]);
        }
        textBoxV[k]->setEnabled(st.boxenabled[k]);
        buttonV[k]->setEnabled(st.buttonenabled[k]);
    }
    pictureBoxCNTL->setVisible(st.padshown);
}

void mainform::backupclr() {
    if (dspmsh) morvane::backupclr(*dspmsh, oldmsh);
}

void mainform::menuchecks() {
    const auto check = [](QAction* a, bool on) {
        if (a) a->setChecked(on);
    };
    check(meshOnToolStripMenuItem, meshon == 10);
    check(meshon5ToolStripMenuItem, meshon == 5);
    check(meshon4ToolStripMenuItem, meshon == 4);
    check(meshon3ToolStripMenuItem, meshon == 3);
    check(meshon2ToolStripMenuItem, meshon == 2);
    check(meshon1ToolStripMenuItem, meshon == 1);
    check(point01ToolStripMenuItem, grdszfct == 3);
    check(point02ToolStripMenuItem, grdszfct == 5);
    check(point03ToolStripMenuItem, grdszfct == 7);
    if (!pfrm) return;
    const int32_t w = pfrm->mskwdch();
    check(edge0ToolStripMenuItem, w == 0);
    check(edge1ToolStripMenuItem, w == 1);
    check(edge2ToolStripMenuItem, w == 2);
    check(edge4ToolStripMenuItem, w == 4);
    check(edge6ToolStripMenuItem, w == 6);
    check(antialiasToolStripMenuItem, pfrm->antialch() == 1);
    check(thinDifToolStripMenuItem, pfrm->thindifch() == 1);
    const std::array<QAction*, 4> back{backToolStripMenuItem, ref1ToolStripMenuItem,
                                       ref2ToolStripMenuItem, ref3ToolStripMenuItem};
    for (int32_t k = 0; k < 4; ++k) {
        check(back[size_t(k)], pfrm->dstimgnm == k);
        if (k > 0 && back[size_t(k)]) back[size_t(k)]->setEnabled(bool(dt[1][size_t(k)]));
    }
}

} // namespace morvane
