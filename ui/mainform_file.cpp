// Mesh window: the "File" commands (adding, replacing, saving and deleting images, loading and
// saving meshes) with the slot table, the counters, the picture lists of every window and the
// renders that follow them, and image files dropped on the window as new sources.
#include "ui/mainform.h"

#include "core/textfmt.h"
#include "ui/filedlgs.h"
#include "ui/maincontroll.h"
#include "ui/viewform.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <cmath>

namespace morvane {

namespace {

const QString newmeshname = QStringLiteral("mesh.msh");

QString srcorg(int32_t p) { return cformat(QStringLiteral("[src{0,1}/org]"), {p}); }
QString srcclr(int32_t p) { return cformat(QStringLiteral("[src{0,1}/clr]"), {p}); }
QString refname(int32_t p) { return cformat(QStringLiteral("[ref{0,1}]"), {p}); }

// The first empty slot of row q from slot `from` upward, or -1.
int32_t freeslot(const slottable& dt, int32_t q, int32_t from) {
    for (int32_t p = from; p < imgmax; ++p)
        if (!dt[size_t(q)][size_t(p)]) return p;
    return -1;
}

// A mesh takes the file name of its new picture, unless it already has a name of its own.
void meshnamefrom(mshbs& m, const imgd& im) {
    if (!im.name.isEmpty() && (m.name.isEmpty() || m.name == newmeshname))
        m.name = getfilenamewithoutextension(im.name) + QStringLiteral(".msh");
}

// The picture files a drop may add: those the file dialog offers.
bool isimagefile(const QString& path) {
    const QString e = getextension(path).toLower();
    return e == QLatin1String(".bmp") || e == QLatin1String(".jpg") ||
           e == QLatin1String(".jpeg") || e == QLatin1String(".png");
}

QStringList droppedimages(const QMimeData* md) {
    QStringList files;
    if (!md || !md->hasUrls()) return files;
    for (const QUrl& u : md->urls()) {
        if (!u.isLocalFile()) continue;
        const QString f = u.toLocalFile();
        if (isimagefile(f) && QFileInfo(f).isFile()) files << f;
    }
    return files;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Connections

void mainform::fileconnect() {
    if (fileconnected) return;
    fileconnected = true;
    const auto bind = [this](QAction* a, void (mainform::*h)()) {
        if (a) connect(a, &QAction::triggered, this, [this, h] { (this->*h)(); });
    };
    bind(loadImageToolStripMenuItem, &mainform::loadImageToolStripMenuItem_Click);
    bind(forSourceToolStripMenuItem, &mainform::forSourceToolStripMenuItem_Click);
    bind(forReferenceToolStripMenuItem, &mainform::forReferenceToolStripMenuItem_Click);
    bind(saveImageToolStripMenuItem, &mainform::saveImageToolStripMenuItem_Click);
    bind(deleteImageToolStripMenuItem, &mainform::deleteImageToolStripMenuItem_Click);
    bind(loadMeshToolStripMenuItem, &mainform::loadMeshToolStripMenuItem_Click);
    bind(saveMeshToolStripMenuItem, &mainform::saveMeshToolStripMenuItem_Click);
    bind(openProjectToolStripMenuItem, &mainform::openProjectToolStripMenuItem_Click);
    bind(saveProjectToolStripMenuItem, &mainform::saveProjectToolStripMenuItem_Click);
    bind(saveProjectAsToolStripMenuItem, &mainform::saveProjectAsToolStripMenuItem_Click);
    if (sequenceToolStripMenuItem)
        connect(sequenceToolStripMenuItem, &QAction::triggered, this, [this] {
            if (pfrm) pfrm->opensequence();
        });
    setAcceptDrops(true);
}

void mainform::filerefresh(int32_t c) {
    setimgsize(1);
    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, c);
    trnsfenable();
}

// ---------------------------------------------------------------------------------------------
// Adding

std::shared_ptr<dtm> mainform::asknewimage(uint8_t type) {
    auto dm = std::make_shared<dtm>();
    dm->type = type;
    filedlgs dlg(*dm, 1, mclr, dt, dtlst, dtlstnm, pfrm, this);
    dlg.exec();
    return dlg.cncl == 0 ? dm : nullptr;
}

void mainform::forSourceToolStripMenuItem_Click() {
    if (!pfrm || pfrm->imgprsnm >= imgmax || freeslot(dt, 0, 0) < 0) return;
    if (auto dm = asknewimage(0)) addsource(std::move(dm));
}

void mainform::addsource(std::shared_ptr<dtm> dm) {
    const int32_t p = freeslot(dt, 0, 0);
    const dtm* dst = dt[1][0].get();
    if (!pfrm || p < 0 || !dm || !dm->img || !dst || !dst->msh) return;
    dspwait();

    // The working picture and a mesh of the destination's grid laid over the new picture.
    const imgd& im = *dm->img;
    dm->makeimd();
    dm->msh = std::make_shared<mshp>(dst->msh->msh.wd, dst->msh->msh.ht, 0);
    mshbs& m = dm->msh->msh;
    m.mshini(im.dx, im.dy);
    m.clrini();
    m.average();
    m.averagebox();
    dm->msh->sel.resetsel();
    dm->msh->mch.culmtrx(m);
    dm->msh->mch.culclrca(m);
    if (!im.name.isEmpty()) m.name = getfilenamewithoutextension(im.name) + QStringLiteral(".msh");
    m.comm += QStringLiteral("(") + im.safe + QStringLiteral(")");

    // Into the slot, with its labels and a view centred at magnification 1.
    dm->imgname = srcorg(p) + im.safe;
    dm->imdname = srcclr(p) + (dm->imd ? dm->imd->safe : QString());
    dt[0][size_t(p)] = dm;
    imgps[0][size_t(p)] = {std::floor(im.dx / 2), std::floor(im.dy / 2)};
    imgmg[0][size_t(p)] = 1;
    dspmg = 1;
    ++pfrm->imgprsnm;

    // The working picture goes on display, the loaded one to the end of the list.
    if (dtlstnm + 2 <= dtlstmax) {
        for (int32_t k = dtlstnm; k > 0; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
        dtlst[0] = {0, p};
        ++dtlstnm;
        dtlst[size_t(dtlstnm++)] = {2, p};
    }

    bindentry();
    pfrm->transfrmca(*dm);
    pfrm->transfrma();

    writecombo();
    pfrm->changeimage(0, p, frmnm, 2);
    switchcoordinate();
    setmagnification(imgmg[0][size_t(p)]);
    filerefresh(1);
    ttypemenu(1);
    clrmaxcom(2);
    backupclr();
}

void mainform::forReferenceToolStripMenuItem_Click() {
    if (!pfrm || pfrm->dstprsnm >= imgmax || freeslot(dt, 1, 1) < 0) return;
    const std::shared_ptr<dtm> dm = asknewimage(2);
    if (!dm) return;
    const int32_t p = freeslot(dt, 1, 1);
    const std::shared_ptr<dtm> dst = dt[1][0];
    if (p < 0 || !dm->img || !dst || !dst->imd) return;
    dspwait();

    // A canvas of the composite's size with the picture drawn at its placement; the mesh is
    // the destination's own.
    dm->makeimd(*dst->imd);
    dm->refmake();
    dm->msh = dst->msh;

    dm->imdname = refname(p) + dm->imd->safe;
    dt[1][size_t(p)] = dm;
    imgps[1][size_t(p)] = {std::floor(dm->imd->dx / 2), std::floor(dm->imd->dy / 2)};
    imgmg[1][size_t(p)] = 1;
    dspmg = 1;
    ++pfrm->dstprsnm;

    if (dtlstnm < dtlstmax) {
        for (int32_t k = dtlstnm; k > 0; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
        dtlst[0] = {1, p};
        ++dtlstnm;
    }

    bindentry();
    pfrm->transfrma();
    writecombo();
    backgroundmenusetting(1);
    pfrm->changeimage(1, p, frmnm, 2);
    switchcoordinate();
    setmagnification(imgmg[1][size_t(p)]);
    filerefresh(0);
    ttypemenu(1);
    clrmaxcom(0);
    backupclr();
}

// ---------------------------------------------------------------------------------------------
// Replacing and saving the displayed picture

void mainform::loadImageToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    pfrm->writerecovery();
    const std::shared_ptr<dtm> d = dspdt;
    {
        filedlgs dlg(*d, 2, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.exec();
        if (dlg.cncl != 0) return;
    }
    if (!d->img) return;
    dspwait();
    const std::shared_ptr<dtm> dst = dt[1][0];

    if (d->type == 2) {
        if (dst && dst->imd) {
            d->makeimd(*dst->imd);
            d->refmake();
        }
        if (d->imd) d->imdname = refname(dp) + d->imd->safe;
    } else {
        d->makeimd();
        // The mesh stays where it was over the new picture; only its name and comment follow.
        if (d->msh) {
            meshnamefrom(d->msh->msh, *d->img);
            if (d->type == 0)
                d->msh->msh.comm += QStringLiteral("(") + d->img->safe + QStringLiteral(")");
        }
        const QString imdsafe = d->imd ? d->imd->safe : QString();
        if (d->type == 1) {
            d->imgname = QStringLiteral("[Backgrnd]") + d->img->safe;
            d->imdname = QStringLiteral("[Compsite]") + imdsafe;
            // The references follow the composite's new size.
            if (d->imd)
                for (int32_t p = 1; p < imgmax; ++p)
                    if (const std::shared_ptr<dtm>& r = dt[1][size_t(p)]; r && r->img) {
                        r->makeimd(*d->imd);
                        r->refmake();
                    }
        } else {
            d->imgname = srcorg(dp) + d->img->safe;
            d->imdname = srcclr(dp) + imdsafe;
        }
    }
    // The loaded picture or the working one, as the list's first entry says.
    bindentry();

    if (dq == 0) pfrm->transfrmca(*d);
    pfrm->transfrma();

    writecombo();
    pfrm->changeimage(dq, dp, frmnm, 1);
    filerefresh(1);
    clrmaxcom(2);
}

void mainform::saveImageToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    {
        filedlgs dlg(*dspdt, 11, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.exec();
        if (dlg.cncl != 0) return;
    }
    dspwait();
    writecombo();
    pfrm->changeimage(dq, dp, frmnm, 1);
    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, 0);
    trnsfenable();
}

// ---------------------------------------------------------------------------------------------
// Deleting

void mainform::deleteImageToolStripMenuItem_Click() {
    // The first source and the destination stay.
    if (!pfrm || !dspdt || dp <= 0 || dp >= imgmax) return;
    const int32_t q = dq, p = dp;
    const std::shared_ptr<dtm> d = dt[size_t(q)][size_t(p)];
    if (!d) return;

    const QString safe = d->img ? d->img->safe : QString();
    const QString label =
        (q == 0 ? cformat(QStringLiteral("[src{0,1}]"), {p}) : refname(p)) + safe;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Deleting"),
                    QStringLiteral("Are you sure that you would dispose of ") + label +
                        QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes) return;
    pfrm->writerecovery();
    dspwait();

    // Out of its slot. The document, its working pictures and for a reference its placement
    // go with the last holder; a picture another slot shares, and a reference's mesh (the
    // destination's), stay alive with their other holders.
    dt[size_t(q)][size_t(p)].reset();
    if (q == 0) {
        --pfrm->imgprsnm;
    } else {
        --pfrm->dstprsnm;
        if (pfrm->dstimgnm == p) pfrm->dstimgnm = 0;
    }

    // Its entries leave the list; the one displayed before it comes back.
    const auto remove = [this](posint e) {
        for (int32_t k = 0; k < dtlstnm; ++k) {
            if (dtlst[size_t(k)] != e) continue;
            for (int32_t j = k; j + 1 < dtlstnm; ++j) dtlst[size_t(j)] = dtlst[size_t(j + 1)];
            dtlst[size_t(--dtlstnm)] = {0, 0};
            return;
        }
    };
    if (q == 0) remove({2, p});
    remove({q, p});
    if (dtlstnm == 0) dtlst[size_t(dtlstnm++)] = {1, 0};
    bindentry();

    pfrm->transfrma();
    writecombo();
    backgroundmenusetting(1);
    pfrm->changeimage(q, p, frmnm, 3);
    setmagnification(imgmg[size_t(dq)][size_t(dp)]);
    filerefresh(2);
    ttypemenu(1);
    clrmaxcom(2);
    backupclr();
}

// ---------------------------------------------------------------------------------------------
// Meshes

void mainform::loadMeshToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    pfrm->writerecovery();
    {
        filedlgs dlg(*dspdt, 21, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.exec();
        if (dlg.cncl != 0) return;
    }
    dspwait();

    // Every slot has a new mesh bundle: this window lets go of the old ones first.
    bindentry();
    if (dspmsh) {
        oldmsh = mshbs(dspmsh->wd, dspmsh->ht, 0);
        backupclr();
    }

    for (const std::shared_ptr<dtm>& s : dt[0])
        if (s) pfrm->transfrmca(*s);
    pfrm->transfrma();

    // So do all other windows, whatever they show, before they draw again. A pending edit
    // there was made on a replaced mesh and is dropped.
    for (mainform* w : pfrm->mflst) {
        if (!w || w == this) continue;
        if (w->mosmd == 18 || w->mosmd == 19) w->canceledit();
        w->redraweach(w->dq, w->dp, 2);
        if (w->dspmsh) {
            w->oldmsh = mshbs(w->dspmsh->wd, w->dspmsh->ht, 0);
            w->backupclr();
        }
    }
    for (auto* v : pfrm->vflst)
        if (auto* w = dynamic_cast<imageview*>(static_cast<QWidget*>(v)))
            w->redraweach(w->dq, w->dp, 2);

    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, 0);
    trnsfenable();
    clrmaxcom(2);
}

void mainform::saveMeshToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    filedlgs dlg(*dspdt, 31, mclr, dt, dtlst, dtlstnm, pfrm, this);
    dlg.exec();
}

// ---------------------------------------------------------------------------------------------
// Projects

void mainform::openProjectToolStripMenuItem_Click() {
    if (pfrm) pfrm->openprojectcmd(this);
}

void mainform::saveProjectToolStripMenuItem_Click() {
    if (pfrm) pfrm->saveprojectcmd(this);
}

void mainform::saveProjectAsToolStripMenuItem_Click() {
    if (pfrm) pfrm->saveprojectascmd(this);
}

// ---------------------------------------------------------------------------------------------
// Dropped files

int32_t mainform::addsourcefiles(const QStringList& paths) {
    int32_t added = 0;
    for (const QString& f : paths) {
        if (!pfrm || pfrm->imgprsnm >= imgmax || freeslot(dt, 0, 0) < 0) break;
        auto dm = std::make_shared<dtm>();
        dm->type = 0;
        {
            // The dialog's own way from a chosen file to the new picture, without showing it.
            filedlgs dlg(*dm, 1, mclr, dt, dtlst, dtlstnm, pfrm, this);
            dlg.choosefile = [f](const QString&, const QString&) { return f; };
            dlg.tell = [](QMessageBox::Icon, const QString&, const QString&) {};
            dlg.buttonRffl_Click();
            if (dlg.cdtn >= 80) continue;
            dlg.buttonOk_Click();
            if (dlg.cncl != 0 || !dm->img) continue;
        }
        addsource(std::move(dm));
        ++added;
    }
    return added;
}

void mainform::dragEnterEvent(QDragEnterEvent* e) {
    // Only while the File commands are available and a source slot is free.
    const bool open = !FileToolStripMenuItem || FileToolStripMenuItem->menuAction()->isEnabled();
    if (open && pfrm && pfrm->imgprsnm < imgmax && !droppedimages(e->mimeData()).isEmpty()) {
        e->acceptProposedAction();
        return;
    }
    e->ignore();
}

void mainform::dropEvent(QDropEvent* e) {
    const QStringList files = droppedimages(e->mimeData());
    if (files.isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    addsourcefiles(files);
}

} // namespace morvane
