// Mesh window: the operation panel. Type and variant lists, labels, enabling and default texts,
// the window locks, the pending mesh edit (open, preview on working copies, apply, cancel), the
// colour edits of the boxes and buttons, the colour backup, reference placement, and the
// menus' check marks. The arithmetic lives in operations/; this file reads the boxes, calls it
// and applies the results to the widgets.
#include "ui/mainform.h"

#include "operations/catalogue.h"
#include "operations/colourops.h"
#include "operations/gridops.h"
#include "operations/maskops.h"
#include "operations/patterncopy.h"
#include "operations/transform.h"
#include "ui/maincontroll.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <functional>
#include <memory>
#include <utility>

namespace morvane {

namespace {

// Calls a function for every event of the watched objects; the event goes on unless it returns
// true.
class eventhook : public QObject {
  public:
    // Being a child of parent, the hook is deleted with it. It watches nothing until
    // installEventFilter is called for an object, which panelconnect does for the six boxes.
    eventhook(QObject* parent, std::function<bool(QObject*, QEvent*)> f)
        : QObject(parent), fn(std::move(f)) {}
    // The function is asked first, and a true result ends the event there; the base class filter
    // runs only after a false one.
    bool eventFilter(QObject* o, QEvent* e) override {
        return fn(o, e) || QObject::eventFilter(o, e);
    }

  private:
    std::function<bool(QObject*, QEvent*)> fn;
};

// The reference picture's size in pixels (0 x 0 when there is none).
QSize refimagesize(const dtm* d) {
    // A null document is accepted, so callers can hand over an empty slot of dt without testing it
    // first.
    if (!d || !d->img) return {0, 0};
    return {d->img->x, d->img->y};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Load and connections

void mainform::panelload() {
    // Mode, mesh switch and type are set before the lists are filled further down, because the
    // labels, the enabling and the locks are worked out from them.
    mosmd = mdidle;
    meshon = meshall;
    trnsftype = 0;
    for (size_t t = 0; t < numclr.size(); ++t) {
        // The members carry the same names as the namespace's tables and hide them, hence the
        // qualified right-hand sides here and for clrv below.
        numclr[t] = morvane::numclr[t];
        clkclr[t] = morvane::clkclr[t];
    }
    for (int32_t a = 0; a < 3; ++a) {
        const posflt v = morvane::clrv(a);
        clrv[size_t(a)] = {v.x, v.y};
    }
    // Gives the colour backup a first content, since the init and reset buttons hand oldmsh on
    // even when no backup has been taken yet. Without a displayed mesh oldmsh keeps what it had.
    if (dspmsh) oldmsh = mshbs(*dspmsh, 0);
    makecntl();
    // Connects the signals and installs the filter anew on each call, so a second call would make
    // one change of a box or list run its handler twice.
    panelconnect();
    ttypemenu(0);
    {
        // The signals are connected by now. With them blocked, the direct call below is the one
        // run of the handler, and it happens even when the index was 0 already and no signal would
        // have come.
        const QSignalBlocker block(comboBoxTransType);
        comboBoxTransType->setCurrentIndex(0);
    }
    comboBoxTransType_SelectedIndexChanged(0);
}

void mainform::panelconnect() {
    // A combo box reports index -1 when it is emptied; such a change selects nothing and is
    // dropped, here and for the variant list.
    connect(comboBoxTransType, &QComboBox::currentIndexChanged, this, [this](int n) {
        if (n >= 0) comboBoxTransType_SelectedIndexChanged(n);
    });
    connect(comboBoxVr, &QComboBox::currentIndexChanged, this, [this](int n) {
        if (n >= 0) comboBoxVr_SelectedIndexChanged(n);
    });
    // The box whose entry has been made and which has kept the focus since, or -1.
    auto entered = std::make_shared<int32_t>(-1);
    // One filter serves all six boxes and finds the box number by comparing pointers. The lambda
    // shares ownership of entered, which therefore outlives this function.
    auto* boxes = new eventhook(this, [this, entered](QObject* o, QEvent* e) {
        int32_t k = 0;
        while (k < 6 && o != textBoxV[size_t(k)]) ++k;
        if (k == 6) return false;
        // textBoxV_Enter raises boxentries unless panelquiet is set. Comparing the counter before
        // and after tells whether the entry was made, and a suppressed one leaves the box open to
        // a later click.
        const auto enter = [this, entered, k] {
            const int64_t before = boxentries;
            textBoxV_Enter(k);
            if (boxentries != before) *entered = k;
        };
        switch (e->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
            // The focus coming back with the window or after a popup is no new entry.
            if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason) enter();
            break;
        }
        // Forgetting the box here makes its next focus or click a new entry. The comparison keeps
        // a late FocusOut of one box from clearing the mark of another.
        case QEvent::FocusOut:
            if (*entered == k) *entered = -1;
            break;
        case QEvent::MouseButtonPress:
            // A click into a box enters it even when the same click activates the window:
            // the box then got its focus while the window was inactive, and only the
            // activation's focus event followed.
            // A disabled box still shows its presses to this filter.
            if (*entered != k && textBoxV[size_t(k)]->isEnabled()) enter();
            break;
        default:
            break;
        }
        // The filter only observes: the box still gets the event and handles focus, caret and
        // typing itself.
        return false;
    });
    for (int32_t k = 0; k < 6; ++k) {
        QLineEdit* t = textBoxV[size_t(k)];
        t->installEventFilter(boxes);
        // textChanged also comes when the program sets a text; textBoxV_TextChanged tells typing
        // apart by the focus, and other places block the signal.
        connect(t, &QLineEdit::textChanged, this, [this, k] { textBoxV_TextChanged(k); });
        connect(buttonV[size_t(k)], &QPushButton::clicked, this, [this, k] { buttonV_Click(k); });
    }
}

// ---------------------------------------------------------------------------------------------
// Type and variant lists, labels and enabling

void mainform::ttypemenu(int32_t ch) {
    // With ch 0 the whole list is filled again. With another value at most the last entry, the
    // reference type, is added or removed, and the entries before it stay in place. Signals are
    // blocked in both cases so that the type handler does not run.
    const bool isref = dspdt && dspdt->type == 2;
    const QSignalBlocker block(comboBoxTransType);
    if (ch == 0) {
        comboBoxTransType->clear();
        comboBoxTransType->addItems(ttypeitems(isref));
        return;
    }
    switch (ttypeadjust(comboBoxTransType->count(), isref, mosmd)) {
    case ttypeedit::removeref:
        comboBoxTransType->removeItem(comboBoxTransType->count() - 1);
        break;
    case ttypeedit::appendref:
        comboBoxTransType->addItem(trnsftypetexts().at(refttype));
        break;
    case ttypeedit::none:
        break;
    }
}

void mainform::comboBoxTransType_SelectedIndexChanged(int32_t n) {
    const typechange c = typechangeplan(trnsftype, n, mosmd);
    // dr and trnsftype have to be set before trnsfmenu, which ends in trnsflabel: with refttype
    // that function takes its labels from dr and the picture in dt[1][dr].
    if (c.enterref) {
        reftext();
        mosmd = mdref;
        dr = dp;
        trnsftype = refttype;
        trnsfmenu();
    }
    if (c.settype) {
        trnsftype = n;
        if (c.leaveref) {
            // The plan compares the slot remembered in dr at entry with the present dq and dp, and
            // says whether the background must be rendered again and whether the reference entry
            // goes from the list.
            const refexit x = leaverefplan(dr, pfrm ? pfrm->core.dstimgnm : 0, dq, dp);
            if (x.rerender && pfrm) {
                dspwait();
                pfrm->placedbackground(frmnm);
            }
            // The entry sits at index refttype, so it exists only when the count is larger than
            // that. Unblocked, removing it could change the current index and call this handler
            // again from inside itself.
            if (x.removeentry && comboBoxTransType->count() > refttype) {
                const QSignalBlocker block(comboBoxTransType);
                comboBoxTransType->removeItem(refttype);
            }
            mosmd = mdidle;
            setbufpos(1);
            mshbufcul(1);
            // A composite rendered again was announced by its edit.
            dspformimg(1, 1, x.rerender ? 0 : 1);
            clrmaxcom(2);
        }
        // Keeping the variant refreshes labels and enabling for the current choice, whereas
        // trnsfmenu fills the list again and goes back to variant 0.
        if (c.keepvariant) {
            trnsflabel();
            trnsfenable();
        } else if (c.refill) {
            trnsfmenu();
        }
        // The present colours become the state to which a reset returns, and box 5 starts at 0.
        // The blocked signal keeps this from being taken for typing.
        if (c.backup) {
            backupclr();
            const QSignalBlocker block(textBoxV5);
            textBoxV5->setText(QStringLiteral("0"));
        }
    }
    // Runs on all paths because the mode may have changed in either branch and the locks depend on
    // it.
    operationenable();
}

void mainform::trnsfmenu() {
    {
        // Clearing, filling and selecting would each be able to signal. They are silenced
        // together, and the handler is called once when the list is complete.
        const QSignalBlocker block(comboBoxVr);
        comboBoxVr->clear();
        comboBoxVr->addItems(trnsfvariants(trnsftype));
        comboBoxVr->setCurrentIndex(0);
    }
    comboBoxVr_SelectedIndexChanged(0);
}

// The index argument is ignored: both functions read the current index from the combo box
// themselves.
void mainform::comboBoxVr_SelectedIndexChanged(int32_t) {
    trnsflabel();
    trnsfenable();
}

void mainform::trnsflabel() {
    if (!textBoxV0) return;
    panellabels p;
    if (trnsftype == refttype) {
        const QSize s = refimagesize(dt[1][size_t(dr)].get());
        p = reflabels(dr, s.width(), s.height());
    } else {
        p = morvane::trnsflabel(trnsftype, comboBoxVr->currentIndex());
    }
    // A control hidden while it has the focus would hand the focus on to the next one.
    const bool quiet = panelquiet;
    // The earlier value is put back at the end instead of false, so a caller that had already
    // silenced entries stays silent.
    panelquiet = true;
    // All focus checks come before the first change of visibility, since hiding one control could
    // already move the focus to another that is about to be hidden.
    for (size_t k = 0; k < 6; ++k)
        if ((!p.boxvisible[k] && focusWidget() == textBoxV[k]) ||
            (!p.buttonvisible[k] && focusWidget() == buttonV[k]))
            buttonMCL->setFocus();
    for (size_t k = 0; k < 6; ++k) {
        labelV[k]->setText(p.label[k]);
        textBoxV[k]->setVisible(p.boxvisible[k]);
        buttonV[k]->setText(p.button[k]);
        buttonV[k]->setVisible(p.buttonvisible[k]);
    }
    panelquiet = quiet;
}

void mainform::trnsfenable() {
    if (!textBoxV0) return;
    // Collects everything the decision needs in one structure, so the rules themselves touch no
    // widget. Without a selection the counts keep the structure's initial values.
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
    // Turns the drawn box from picture pixels into mesh units: edges at 10 and 50 with dspmg 2
    // give a width of 20. The test also prevents a division by zero, and the size then keeps its
    // initial value.
    if (dspmg > 0) {
        in.movew = float(boxps.drawn1.x - boxps.drawn0.x) / dspmg;
        in.moveh = float(boxps.drawn1.y - boxps.drawn0.y) / dspmg;
    }
    for (size_t k = 0; k < 6; ++k) in.text[k] = textBoxV[k]->text();
    in.dq = dq;
    in.dp = dp;
    in.dr = dr;
    const panelstate st = morvane::trnsfenable(trnsftype, comboBoxVr->currentIndex(), in);

    // A box that loses its enabled state while it has the focus would hand the focus to the
    // next box; it goes to the colour button instead, and no entry is counted meanwhile.
    const bool quiet = panelquiet;
    panelquiet = true;
    for (size_t k = 0; k < 6; ++k)
        if ((!st.boxenabled[k] && focusWidget() == textBoxV[k]) ||
            (!st.buttonenabled[k] && focusWidget() == buttonV[k]))
            buttonMCL->setFocus();
    for (size_t k = 0; k < 6; ++k) {
        // Only boxes for which the rules supply a text are overwritten; the others keep what the
        // user typed. Blocking the signal stops a default text from starting a preview.
        if (st.text[k]) {
            const QSignalBlocker block(textBoxV[k]);
            textBoxV[k]->setText(*st.text[k]);
        }
        textBoxV[k]->setEnabled(st.boxenabled[k]);
        buttonV[k]->setEnabled(st.buttonenabled[k]);
    }
    // More than looks: textBoxV_Enter and buttonV_Click ask whether the pad is hidden to decide
    // what box 5 and the buttons do.
    pictureBoxCNTL->setVisible(st.padshown);
    panelquiet = quiet;
}

void mainform::reftext() {
    if (!dspdt || !dspdt->mgn) return;
    const QSize s = refimagesize(dspdt.get());
    const auto texts = morvane::reftext(*dspdt->mgn, s.width(), s.height());
    // Boxes without a supplied text are left as they are.
    for (size_t k = 0; k < 6; ++k)
        if (texts[k]) {
            const QSignalBlocker block(textBoxV[k]);
            textBoxV[k]->setText(*texts[k]);
        }
}

void mainform::operationenable() {
    // The locks follow from meshon and mosmd alone, so whoever changes one of them has to call
    // this function afterwards.
    const oplocks l = morvane::operationenable(meshon, mosmd);
    const bool quiet = panelquiet;
    panelquiet = true;
    // A list or button disabled while focused would pass the focus on, possibly to a parameter
    // box, where it would count as an entry and could open an edit.
    for (QWidget* w :
         std::initializer_list<QWidget*>{comboBoxVr, comboBoxTransType, comboBoxImg,
                                         buttonSwitchImg, buttonSwitch3rd, buttonSwitchDst})
        if (w && focusWidget() == w) buttonMCL->setFocus();
    if (FileToolStripMenuItem) FileToolStripMenuItem->menuAction()->setEnabled(l.filemenu);
    if (selectGridToolStripMenuItem)
        selectGridToolStripMenuItem->menuAction()->setEnabled(l.selectgridmenu);
    if (displayToolStripMenuItem) displayToolStripMenuItem->menuAction()->setEnabled(l.displaymenu);
    comboBoxVr->setEnabled(l.comboBoxVr);
    comboBoxTransType->setEnabled(l.comboBoxTransType);
    comboBoxImg->setEnabled(l.comboBoxImg);
    buttonSwitchImg->setEnabled(l.buttonSwitchImg);
    buttonSwitch3rd->setEnabled(l.buttonSwitch3rd);
    buttonSwitchDst->setEnabled(l.buttonSwitchDst);
    panelquiet = quiet;
}

// ---------------------------------------------------------------------------------------------
// Colour backup

void mainform::backupclr() {
    if (dspmsh) morvane::backupclr(*dspmsh, oldmsh);
}

// ---------------------------------------------------------------------------------------------
// Boxes

void mainform::textBoxV_Enter(int32_t k) {
    if (panelquiet) return;
    // Counted before any of the returns below, because the callers compare this number to learn
    // that an entry took place, even one that changes nothing else.
    ++boxentries;
    if (mosmd == mdref) {
        vclck = k;
        return;
    }
    // Types 0 to 2 change the mesh: the first entry opens the edit and then previews it. openedit
    // leaves the mode idle when the document has no mesh, and the entry ends there.
    if (trnsftype < 3) {
        if (mosmd == mdidle) {
            openedit();
            if (mosmd != mdpending) return;
        }
        if (mosmd == mdpending) previewedit(k);
        return;
    }
    if (trnsftype <= 10) {
        // Colour edits: the boxes and, while the pad is hidden, the angle box start an edit
        // that a click into the picture applies.
        vclck = k;
        if ((k < 5 || pictureBoxCNTL->isHidden()) && mosmd == mdidle) {
            mosmd = mdpending;
            operationenable();
        }
    }
}

void mainform::textBoxV_TextChanged(int32_t k) {
    // Text set by the program into a box without the focus is ignored, so only typing, or a button
    // acting on the focused box, gets further.
    if (focusWidget() != textBoxV[size_t(k)]) return;
    if (mosmd == mdref) {
        // Boxes 1 to 4 hold the placement, and they count only while the displayed document is the
        // destination slot for which reference mode was entered.
        if (k < 1 || k > 4 || !dspdt || !dspdt->mgn || dq != 1 || dp != dr) return;
        // The change is made on a copy and handed to placereference, which decides how it reaches
        // the document. Box 5 shows a ratio derived from the others and is refreshed when refstore
        // reports true.
        magnfd m = *dspdt->mgn;
        if (refstore(m, k, textBoxV[size_t(k)]->text())) {
            const QSize s = refimagesize(dspdt.get());
            const QSignalBlocker block(textBoxV5);
            textBoxV5->setText(refratio(m, s.width(), s.height()));
        }
        placereference(m);
        dspformimg(1, 0, 0);
        return;
    }
    if (mosmd == mdpending && trnsftype < 3) previewedit(k);
}

// ---------------------------------------------------------------------------------------------
// Pending mesh edit

void mainform::openedit() {
    // Leaving mosmd untouched is the failure signal: the callers test for mdpending after this
    // call.
    if (!dspdt || !dspdt->msh) return;
    mosmd = mdpending;
    operationenable();
    const mshp& doc = *dspdt->msh;
    // The edit works on copies of selection and mesh, so cancelling needs no undo: the copies are
    // dropped and the pointers return to the document. The mask of the mesh copy comes from the
    // destination if that has a mesh, otherwise from the document.
    wrksel = std::make_unique<seld>(doc.sel);
    const dtm* dst = dt[1][0].get();
    const mshbs& maskfrom = dst && dst->msh ? dst->msh->msh : doc.msh;
    wrkmsh = std::make_unique<mshbs>(maskworkcopy(doc.msh, maskfrom));
    // These are plain pointers into the two copies. Whoever resets the copies must point them back
    // at the document before they are used again; dspmch keeps its value meanwhile.
    dspmsh = wrkmsh.get();
    dspsel = wrksel.get();
}

void mainform::previewedit(int32_t k) {
    // Set before transfmsh, which reads it as the box that leads the calculation. The selection
    // box is then computed from the new points, the buffer rebuilt from them, and the picture
    // drawn last.
    vclck = k;
    transfmsh();
    if (!dspmsh || !dspsel) return;
    dspsel->selaveragebox(*dspmsh);
    mshbufcul(1);
    dspformimg(1, 0, 0);
}

void mainform::transfmsh() {
    if (!wrkmsh || !wrksel || !dspdt || !dspdt->msh) return;
    std::array<QString, 6> texts;
    for (size_t k = 0; k < 6; ++k) texts[k] = textBoxV[k]->text();
    const opparams prm = readparams(texts, vclck);
    const mshp& doc = *dspdt->msh;

    // The destination's mask, where the mask lives, indexed like the displayed mesh's points.
    const posbyt* dmsk = nullptr;
    // The mask is indexed by point number, so one whose size differs from the point count is not
    // used and dmsk stays null.
    if (const dtm* dst = dt[1][0].get(); dst && dst->msh && dst->msh->msh.hasmask() &&
                                         dst->msh->msh.msk.size() == doc.msh.mps.size())
        dmsk = dst->msh->msh.msk.data();

    const int32_t vi = comboBoxVr->currentIndex();
    switch (trnsftype) {
    case 0: {
        const opvar v = variantof(0, vi);
        if (v == opvar::copyinmesh) {
            copyinmesh(doc.msh, doc.sel, prm, *wrkmsh, *wrksel);
            submesh = 0;
        } else if (v == opvar::copyfrom2nd) {
            // The second list entry names the other document: x modulo 2 picks the side and y the
            // slot, so x = 3, y = 0 means dt[1][0]. With no second entry, or no mesh there, the
            // working copy is left as it is.
            const posint e = dtlst[1];
            const dtm* d2 = dtlstnm > 1 ? dt[size_t(e.x % 2)][size_t(e.y)].get() : nullptr;
            if (d2 && d2->msh) copyfrom2nd(vclck, doc.msh, doc.sel, d2->msh->msh, *wrkmsh, *wrksel);
            submesh = 0;
        } else if (v == opvar::reflection) {
            reflection(vclck, doc.msh, doc.sel, *wrkmsh, *wrksel);
            submesh = 0;
        } else if (vi >= 0 && vi <= int32_t(xformvariant::leanmesh)) {
            // The list index is used directly as the enum value, so the order of the variants in
            // the list must agree with xformvariant up to leanmesh. The range test also keeps out
            // -1, the index of an empty list.
            const overlayreq r = transformpoints(xformvariant(vi), doc.msh, doc.sel, *wrksel, prm,
                                                 float(grdsz2), *wrkmsh);
            // This branch asks for an overlay and arrows; the other variants set submesh to 0 so
            // that an overlay from an earlier preview does not stay on.
            submesh = r.submesh;
            for (size_t i = 0; i < arrow.size(); ++i) arrow[i] = r.arrow[i];
        }
        break;
    }
    case 1:
        // Grid variants are recognised by their text and not by their index; an unknown text
        // leaves the working copy unchanged.
        if (const auto g = gridvariantof(comboBoxVr->currentText()))
            transfmsheachmk(*g, *wrkmsh, *wrksel, *dspdt, dmsk, doc.sel, prm);
        submesh = 0;
        break;
    case 2:
        maskpreview(vclck, *wrksel, dmsk, *wrkmsh);
        submesh = 0;
        break;
    default:
        break;
    }
}

void mainform::transfmshall() {
    // Hands the finished working copies to pfrm under the variant's name. They must still exist
    // here, so applypending resets them only after this call.
    if (!wrkmsh || !wrksel || !dspdt || !dspdt->msh || !pfrm) return;
    const QString name = comboBoxVr->currentText();
    switch (trnsftype) {
    case 0:
        pfrm->transform(name, *dspdt, dq, dp, *wrkmsh, *wrksel, frmnm);
        break;
    case 1: {
        std::array<QString, 6> texts;
        for (size_t k = 0; k < 6; ++k) texts[k] = textBoxV[k]->text();
        // The colour backup starts again from the reshaped mesh.
        if (const auto g = gridvariantof(name))
            pfrm->gridedit(name, *g, *dspdt, dq, dp, *wrkmsh, readparams(texts, vclck), frmnm,
                           &oldmsh);
        break;
    }
    case 2:
        pfrm->maskedit(name, *dspdt, dq, dp, *wrkmsh, frmnm);
        break;
    default:
        break;
    }
}

void mainform::placereference(const magnfd& m) {
    if (!dspdt) return;
    // A destination's placement goes through pfrm. A source document, or a window without pfrm,
    // gets the placement written directly and its reference made again.
    if (pfrm && dq == 1) {
        pfrm->placereference(dp, m, frmnm);
        return;
    }
    dspdt->mgn = m;
    dspdt->refmake();
}

void mainform::applyedit() {
    if ((mosmd != mdarmed && mosmd != mdpending) || !dspdt || !dspdt->msh) return;
    applypending();
}

void mainform::applypending() {
    dspwait();
    submesh = 0;
    // Going idle first matters twice: operationenable releases its locks by this mode, and
    // mshbufcul goes back to the destination's mask, which it leaves aside during a pending mesh
    // edit.
    mosmd = mdidle;
    if (trnsftype < 3) {
        transfmshall();
        // The order is commit, drop the copies, then point the display at the document; the buffer
        // is rebuilt after that, since it reads through these pointers.
        wrkmsh.reset();
        wrksel.reset();
        dspmsh = &dspdt->msh->msh;
        dspsel = &dspdt->msh->sel;
        dspmch = &dspdt->msh->mch;
        mshbufcul(1);
        operationenable();
        trnsfenable();
        clrmaxcom(2);
        dspformimg(1, 1, pfrm ? 0 : 2);
        return;
    }
    // Colour types 3 to 10 have no working copies: the box texts are read at this moment and
    // applied to the document itself.
    if (trnsftype <= 10 && dspmsh && dspmch && pfrm) {
        std::array<QString, 6> texts;
        for (size_t k = 0; k < 6; ++k) texts[k] = textBoxV[k]->text();
        pfrm->colourset(comboBoxVr->currentText(), *dspdt, dq, dp, trnsftype,
                        comboBoxVr->currentIndex(), readparams(texts, vclck), frmnm);
    }
    operationenable();
    trnsfenable();
    clrmaxcom(2);
    dspformimg(1, 1, 0);
}

void mainform::canceledit() {
    if (mosmd != mdarmed && mosmd != mdpending) return;
    submesh = 0;
    // Nothing of the preview is written back. The display returns to the document's own mesh,
    // selection and matrices before mshbufcul rebuilds the buffer from them.
    wrkmsh.reset();
    wrksel.reset();
    if (dspdt && dspdt->msh) {
        dspmsh = &dspdt->msh->msh;
        dspsel = &dspdt->msh->sel;
        dspmch = &dspdt->msh->mch;
    }
    mosmd = mdidle;
    mshbufcul(1);
    operationenable();
    trnsfenable();
    dspformimg(1, 1, 0);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void mainform::buttonV_Click(int32_t k) {
    const buttonact a = buttonaction(k, trnsftype, mosmd, !pictureBoxCNTL->isHidden());
    // Focuses box b, which previews it; when the focus does not move (it is there already, or
    // the window is not active) the entry is made here.
    const auto enter = [this](int32_t b) {
        // When the focus does move, the event filter makes the entry and the counter rises, so the
        // direct call is skipped and the box is not previewed twice.
        const int64_t before = boxentries;
        textBoxV[size_t(b)]->setFocus(Qt::OtherFocusReason);
        if (boxentries == before) textBoxV_Enter(b);
    };
    const bool colourok =
        dspsel && dspmsh && dspmch && dspdt && dtlst[0].x <= kindworking && dspdt->type < 2;
    switch (a) {
    case buttonact::eqtox:
        // An idle panel opens the edit first, with a preview led by the box entered last. The new
        // text is then written before enter, because the preview made there reads the boxes.
        if (mosmd == mdidle) {
            openedit();
            if (mosmd == mdpending) previewedit(vclck);
        }
        textBoxV1->setText(textBoxV0->text());
        enter(1);
        break;
    case buttonact::add90:
        if (mosmd == mdidle) {
            openedit();
            if (mosmd == mdpending) previewedit(vclck);
        }
        textBoxV5->setText(addangle(textBoxV5->text(), 90));
        enter(5);
        break;
    case buttonact::add30:
        // Only the text changes and no entry is made; the pad reads this box at its next click.
        textBoxV5->setText(addangle(textBoxV5->text(), 30));
        break;
    case buttonact::setone:
        textBoxV5->setText(setonetext);
        break;
    case buttonact::init:
    case buttonact::reset:
        if (!colourok || !pfrm) break;
        dspwait();
        // Both buttons share this path and pass the same backup; the flag tells colourreset which
        // of the two was pressed.
        pfrm->colourreset(a == buttonact::init ? QStringLiteral("Init colour")
                                               : QStringLiteral("Reset colour"),
                          *dspdt, dq, dp, oldmsh, a == buttonact::init, frmnm);
        dspformimg(1, 1, 0);
        clrmaxcom(2);
        break;
    case buttonact::fix:
        // pfrm takes the backup while the display shows the document's own mesh. On a working
        // copy, or without pfrm, the displayed mesh is copied directly.
        if (pfrm && dspdt && dspmsh == &dspdt->msh->msh)
            pfrm->colourbackup(*dspdt, oldmsh);
        else
            backupclr();
        break;
    case buttonact::conjnc: {
        if (!colourok || dspsel->ptsm <= 0) break;
        dspwait();
        if (pfrm)
            pfrm->colourjoin(QStringLiteral("Join corners"), *dspdt, dq, dp, trnsftype,
                             comboBoxVr->currentIndex(), frmnm);
        dspformimg(1, 1, 0);
        clrmaxcom(2);
        break;
    }
    case buttonact::culw:
    case buttonact::culh: {
        if (!dspdt || !dspdt->mgn) break;
        const QSize s = refimagesize(dspdt.get());
        magnfd m = *dspdt->mgn;
        // One side is worked out from the other side's box, the ratio in box 5 and the picture
        // size, while the remaining placement values stay.
        if (a == buttonact::culw)
            m.w = culw(textBoxV4->text(), textBoxV5->text(), s.width(), s.height());
        else
            m.h = culh(textBoxV3->text(), textBoxV5->text(), s.width(), s.height());
        // The placement is stored before reftext, which fills the boxes from the document and
        // would otherwise show the old values.
        placereference(m);
        reftext();
        dspformimg(1, 0, 0);
        break;
    }
    case buttonact::none:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Menu check marks

void mainform::menuchecks() {
    meshoncheck(meshon);
    // The three entries stand for the grid factors 3, 5 and 7; with another value none of them is
    // checked.
    point01ToolStripMenuItem->setChecked(grdszfct == 3);
    point02ToolStripMenuItem->setChecked(grdszfct == 5);
    point03ToolStripMenuItem->setChecked(grdszfct == 7);
    sftn(0, 2);
    antialset(0, 2);
    thindifset(0, 2);
    backgroundmenusetting(1);
}

} // namespace morvane
