// Mesh window: the "File" commands (adding, replacing, saving and deleting images, loading and
// saving meshes) with the slot table, the counters, the picture lists of every window and the
// renders that follow them, image files dropped on the window as new sources, files named on
// the command line, and the recent files.
#include "ui/mainform.h"

#include "core/imgformats.h"
#include "core/textfmt.h"
#include "ui/filedlgs.h"
#include "ui/maincontroll.h"
#include "ui/recentfiles.h"
#include "ui/viewform.h"

#include <QAction>
#include <QDir>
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

QString refname(int32_t p) {
    return cformat(QStringLiteral("[ref{0,1}]"), {p});
}

// The first empty slot of row q from slot `from` upward, or -1.
int32_t freeslot(const slottable& dt, int32_t q, int32_t from) {
    for (int32_t p = from; p < imgmax; ++p)
        if (!dt[size_t(q)][size_t(p)]) return p;
    return -1;
}

const QString newmeshname = QStringLiteral("mesh.msh");

// The bundle's mesh laid anew over the picture, with neutral colour planes, no selection and
// everything derived from it, as a new source has it.
void laymesh(mshp& b, const imgd& im) {
    b.msh.mshini(im.dx, im.dy);
    b.msh.clrini();
    b.sel.resetsel();
    b.refresh(mshp::rffit | mshp::rftriangles | mshp::rfcolour);
}

// The picture files a drop may add: those the file dialog offers.
QStringList droppedimages(const QMimeData* md) {
    QStringList files;
    if (!md || !md->hasUrls()) return files;
    for (const QUrl& u : md->urls()) {
        if (!u.isLocalFile()) continue;
        const QString f = u.toLocalFile();
        if (isreadablepicture(f) && QFileInfo(f).isFile()) files << f;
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
    if (FileToolStripMenuItem)
        recentFilesToolStripMenuItem = recentfiles::addmenu(
            FileToolStripMenuItem, [this](const recentfile& f) { openrecent(f); },
            [this](const recentfile& f) { return canopenrecent(f); },
            [this](const recentfile& f) {
                QMessageBox::information(this, QStringLiteral("Recent files"),
                                         QStringLiteral("\"%1\" is no longer there; it has "
                                                        "been taken off the list.")
                                             .arg(QDir::toNativeSeparators(f.path)));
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
    filedlgs dlg(*dm, dlgadd, mclr, dt, dtlst, dtlstnm, pfrm, this);
    dlg.exec();
    return dlg.cncl == 0 ? dm : nullptr;
}

void mainform::forSourceToolStripMenuItem_Click() {
    if (!pfrm || pfrm->core.imgprsnm >= imgmax || freeslot(dt, 0, 0) < 0) return;
    if (auto dm = asknewimage(0)) addsource(std::move(dm));
}

void mainform::addsource(std::shared_ptr<dtm> dm) {
    const dtm* dst = dt[1][0].get();
    if (!pfrm || freeslot(dt, 0, 0) < 0 || !dm || !dm->img || !dst || !dst->msh) return;
    dspwait();
    // The window's part (its list, view and colour backup) belongs to the step as well.
    pfrm->begin(QStringLiteral("Add source"), editor::scope::composite);
    const int32_t p = pfrm->addsource(dm, frmnm);
    if (p < 0) {
        pfrm->abandon();
        return;
    }
    const imgd& im = *dm->img;

    // A view centred at magnification 1.
    imgps[0][size_t(p)] = {std::floor(im.dx / 2), std::floor(im.dy / 2)};
    imgmg[0][size_t(p)] = 1;
    dspmg = 1;

    // The working picture goes on display, the loaded one to the end of the list.
    if (dtlstnm + 2 <= dtlstmax) {
        for (int32_t k = dtlstnm; k > 0; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
        dtlst[0] = {kindsrcclr, p};
        ++dtlstnm;
        dtlst[size_t(dtlstnm++)] = {kindsrcorg, p};
    }

    bindentry();
    writecombo();
    pfrm->changeimage(0, p, frmnm, docadded);
    switchcoordinate();
    setmagnification(imgmg[0][size_t(p)]);
    filerefresh(1);
    ttypemenu(1);
    clrmaxcom(2);
    backupclr();
    pfrm->commit();
}

void mainform::forReferenceToolStripMenuItem_Click() {
    if (!pfrm || pfrm->core.dstprsnm >= imgmax || freeslot(dt, 1, 1) < 0) return;
    const std::shared_ptr<dtm> dm = asknewimage(2);
    const dtm* dst = dt[1][0].get();
    if (!dm || !dm->img || !dst || !dst->imd || freeslot(dt, 1, 1) < 0) return;
    dspwait();
    pfrm->begin(QStringLiteral("Add reference"), editor::scope::composite);
    const int32_t p = pfrm->addreference(dm, frmnm);
    if (p < 0) {
        pfrm->abandon();
        return;
    }
    imgps[1][size_t(p)] = {std::floor(dm->imd->dx / 2), std::floor(dm->imd->dy / 2)};
    imgmg[1][size_t(p)] = 1;
    dspmg = 1;

    if (dtlstnm < dtlstmax) {
        for (int32_t k = dtlstnm; k > 0; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
        dtlst[0] = {kindworking, p};
        ++dtlstnm;
    }

    bindentry();
    writecombo();
    backgroundmenusetting(1);
    pfrm->changeimage(1, p, frmnm, docadded);
    switchcoordinate();
    setmagnification(imgmg[1][size_t(p)]);
    filerefresh(0);
    ttypemenu(1);
    clrmaxcom(0);
    backupclr();
    pfrm->commit();
}

// ---------------------------------------------------------------------------------------------
// Replacing and saving the displayed picture

void mainform::loadImageToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    pfrm->writerecovery();
    const std::shared_ptr<dtm> d = dspdt;
    // The dialog puts the new picture into the document itself.
    pfrm->begin(QStringLiteral("Replace picture"), editor::scope::all);
    {
        filedlgs dlg(*d, dlgreplace, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.exec();
        if (dlg.cncl != 0) {
            pfrm->abandon();
            return;
        }
    }
    imageloaded(d, dq, dp);
    pfrm->commit();
    filerefresh(1);
    clrmaxcom(2);
}

void mainform::imageloaded(const std::shared_ptr<dtm>& d, int32_t q, int32_t p) {
    if (!pfrm || !d || !d->img) return;
    dspwait();
    pfrm->replacedpicture(*d, q, p, frmnm);
    // The loaded picture or the working one, as the list's first entry says.
    bindentry();

    writecombo();
    pfrm->changeimage(q, p, frmnm, docreplaced);
}

void mainform::saveImageToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    {
        filedlgs dlg(*dspdt, dlgsaveimage, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.exec();
        if (dlg.cncl != 0) return;
    }
    dspwait();
    writecombo();
    pfrm->changeimage(dq, dp, frmnm, docreplaced);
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
    const QString label = (q == 0 ? cformat(QStringLiteral("[src{0,1}]"), {p}) : refname(p)) + safe;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Deleting"),
                    QStringLiteral("Are you sure that you would dispose of ") + label +
                        QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes) return;
    pfrm->writerecovery();
    dspwait();
    pfrm->begin(QStringLiteral("Delete picture"), editor::scope::composite);
    pfrm->deletepicture(q, p, frmnm);

    // Its entries leave the list; the one displayed before it comes back.
    const auto remove = [this](posint e) {
        for (int32_t k = 0; k < dtlstnm; ++k) {
            if (dtlst[size_t(k)] != e) continue;
            for (int32_t j = k; j + 1 < dtlstnm; ++j) dtlst[size_t(j)] = dtlst[size_t(j + 1)];
            dtlst[size_t(--dtlstnm)] = {0, 0};
            return;
        }
    };
    if (q == 0) remove({kindsrcorg, p});
    remove({q, p});
    if (dtlstnm == 0) dtlst[size_t(dtlstnm++)] = {kindworking, 0};
    bindentry();
    writecombo();
    backgroundmenusetting(1);
    pfrm->changeimage(q, p, frmnm, docdeleted);
    setmagnification(imgmg[size_t(dq)][size_t(dp)]);
    filerefresh(2);
    ttypemenu(1);
    clrmaxcom(2);
    backupclr();
    pfrm->commit();
}

// ---------------------------------------------------------------------------------------------
// Meshes

void mainform::loadMeshToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    pfrm->writerecovery();
    // The dialog puts the new mesh bundles into the table itself.
    pfrm->begin(QStringLiteral("Load mesh"), editor::scope::all);
    {
        filedlgs dlg(*dspdt, dlgloadmesh, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.exec();
        if (dlg.cncl != 0) {
            pfrm->abandon();
            return;
        }
    }
    meshloaded();
}

void mainform::meshloaded() {
    if (!pfrm) return;
    dspwait();

    // Every slot has a new mesh bundle: this window lets go of the old ones first.
    bindentry();
    if (dspmsh) {
        oldmsh = mshbs(dspmsh->wd, dspmsh->ht, 0);
        backupclr();
    }

    pfrm->meshesloaded(frmnm);

    // So do all other windows, whatever they show, before they draw again. A pending edit
    // there was made on a replaced mesh and is dropped.
    for (mainform* w : pfrm->mflst) {
        if (!w || w == this) continue;
        if (w->mosmd == mdarmed || w->mosmd == mdpending) w->canceledit();
        w->redraweach(w->dq, w->dp, meshreplaced);
        if (w->dspmsh) {
            w->oldmsh = mshbs(w->dspmsh->wd, w->dspmsh->ht, 0);
            w->backupclr();
        }
    }
    for (auto* v : pfrm->vflst)
        if (auto* w = dynamic_cast<imageview*>(static_cast<QWidget*>(v)))
            w->redraweach(w->dq, w->dp, meshreplaced);

    // The backups taken anew belong to the step as well.
    pfrm->commit();

    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, 0);
    trnsfenable();
    clrmaxcom(2);
}

void mainform::saveMeshToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    filedlgs dlg(*dspdt, dlgsavemesh, mclr, dt, dtlst, dtlstnm, pfrm, this);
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
// Dropped and named files

int32_t mainform::addsourcefiles(const QStringList& paths) {
    int32_t added = 0;
    for (const QString& f : paths) {
        if (!pfrm || pfrm->core.imgprsnm >= imgmax || freeslot(dt, 0, 0) < 0) break;
        auto dm = std::make_shared<dtm>();
        dm->type = 0;
        {
            // The dialog's own way from a chosen file to the new picture, without showing it.
            filedlgs dlg(*dm, dlgadd, mclr, dt, dtlst, dtlstnm, pfrm, this);
            dlg.tell = [](QMessageBox::Icon, const QString&, const QString&) {};
            dlg.choose(f);
            if (dlg.cdtn >= cdtnunusable) continue;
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
    if (open && pfrm && pfrm->core.imgprsnm < imgmax && !droppedimages(e->mimeData()).isEmpty()) {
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

bool mainform::replacestartpicture(const QString& path) {
    const std::shared_ptr<dtm> d = dt[0][0];
    if (!pfrm || !d || !d->msh) return false;
    // The dialog puts the new picture into the document itself.
    pfrm->begin(QStringLiteral("Replace picture"), editor::scope::all);
    {
        filedlgs dlg(*d, dlgreplace, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.tell = [](QMessageBox::Icon, const QString&, const QString&) {};
        dlg.choose(path);
        if (dlg.cdtn < cdtnunusable) dlg.buttonOk_Click();
        if (dlg.cdtn >= cdtnunusable || dlg.cncl != 0 || !d->img) {
            pfrm->abandon();
            return false;
        }
    }
    // A fresh mesh over the whole picture, named after it as a new source's is.
    laymesh(*d->msh, *d->img);
    d->msh->msh.name = newmeshname;
    d->msh->msh.comm.clear();
    imageloaded(d, 0, 0);
    pfrm->commit();
    return true;
}

bool mainform::loaddestmesh(const QString& path) {
    if (!pfrm || !dt[1][0]) return false;
    pfrm->begin(QStringLiteral("Load mesh"), editor::scope::all);
    {
        filedlgs dlg(*dt[1][0], dlgloadmesh, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.tell = [](QMessageBox::Icon, const QString&, const QString&) {};
        dlg.choose(path);
        if (dlg.cdtn < cdtnunusable) dlg.buttonOk_Click();
        if (dlg.cdtn >= cdtnunusable || dlg.cncl != 0) {
            pfrm->abandon();
            return false;
        }
    }
    meshloaded();
    return true;
}

void mainform::showcomposite() {
    for (int32_t k = 1; k < dtlstnm; ++k)
        if (dtlst[size_t(k)] == posint{kindworking, 0}) {
            switchimg(k);
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// Recent files

bool mainform::canopenrecent(const recentfile& f) const {
    const bool open = !FileToolStripMenuItem || FileToolStripMenuItem->menuAction()->isEnabled();
    switch (f.kind) {
    case recentkind::picture:
        return open && pfrm && pfrm->core.imgprsnm < imgmax;
    case recentkind::mesh:
        return open && dspdt;
    case recentkind::project:
        return open && pfrm;
    }
    return false;
}

void mainform::openrecent(const recentfile& f) {
    if (!pfrm || !canopenrecent(f)) return;
    // The dialog of the matching command opens with the file already chosen, so that its
    // preview and choices stay the user's before anything changes; a project opens as
    // "Open Project..." would open it, after the question about unsaved changes.
    if (f.kind == recentkind::project) {
        pfrm->writerecovery();
        if (pfrm->maydiscard(this)) pfrm->openprojectfile(f.path, this);
    } else if (f.kind == recentkind::picture) {
        auto dm = std::make_shared<dtm>();
        dm->type = 0;
        {
            filedlgs dlg(*dm, dlgadd, mclr, dt, dtlst, dtlstnm, pfrm, this);
            dlg.choose(f.path);
            dlg.exec();
            if (dlg.cncl != 0) return;
        }
        addsource(std::move(dm));
    } else if (f.kind == recentkind::mesh && dspdt) {
        pfrm->begin(QStringLiteral("Load mesh"), editor::scope::all);
        {
            filedlgs dlg(*dspdt, dlgloadmesh, mclr, dt, dtlst, dtlstnm, pfrm, this);
            dlg.choose(f.path);
            dlg.exec();
            if (dlg.cncl != 0) {
                pfrm->abandon();
                return;
            }
        }
        meshloaded();
    }
}

} // namespace morvane
