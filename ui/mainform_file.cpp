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
    // The colour backup follows the new source, which this window shows next.
    const int32_t p = pfrm->addsource(dm, frmnm, &oldmsh);
    if (p < 0) return;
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
    switchcoordinate();
    setmagnification(imgmg[0][size_t(p)]);
    filerefresh(1);
    ttypemenu(1);
    clrmaxcom(2);
}

void mainform::forReferenceToolStripMenuItem_Click() {
    if (!pfrm || pfrm->core.dstprsnm >= imgmax || freeslot(dt, 1, 1) < 0) return;
    const std::shared_ptr<dtm> dm = asknewimage(2);
    const dtm* dst = dt[1][0].get();
    if (!dm || !dm->img || !dst || !dst->imd || freeslot(dt, 1, 1) < 0) return;
    dspwait();
    const int32_t p = pfrm->addreference(dm, frmnm, &oldmsh);
    if (p < 0) return;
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
    switchcoordinate();
    setmagnification(imgmg[1][size_t(p)]);
    filerefresh(0);
    ttypemenu(1);
    clrmaxcom(0);
}

// ---------------------------------------------------------------------------------------------
// Replacing and saving the displayed picture

void mainform::loadImageToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    pfrm->writerecovery();
    const std::shared_ptr<dtm> d = dspdt;
    const int32_t q = dq, p = dp;
    std::shared_ptr<imgd> im;
    {
        // The dialog hands the new picture back; the edit puts it in.
        filedlgs dlg(*d, dlgreplace, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.putsresult = false;
        dlg.exec();
        if (dlg.cncl != 0) return;
        im = dlg.newimg;
    }
    imageloaded(d, q, p, std::move(im), false);
    filerefresh(1);
    clrmaxcom(2);
}

void mainform::imageloaded(const std::shared_ptr<dtm>& d, int32_t q, int32_t p,
                           std::shared_ptr<imgd> im, bool freshmesh) {
    if (!pfrm || !d || !im) return;
    dspwait();
    pfrm->replacepicture(*d, q, p, std::move(im), frmnm, freshmesh);
    // The loaded picture or the working one, as the list's first entry says.
    bindentry();
    writecombo();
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

    // Its entries leave the list; the one displayed before it comes back, and the colour
    // backup follows that one.
    auto lst = dtlst;
    int32_t n = dtlstnm;
    const auto remove = [&lst, &n](posint e) {
        for (int32_t k = 0; k < n; ++k) {
            if (lst[size_t(k)] != e) continue;
            for (int32_t j = k; j + 1 < n; ++j) lst[size_t(j)] = lst[size_t(j + 1)];
            lst[size_t(--n)] = {0, 0};
            return;
        }
    };
    if (q == 0) remove({kindsrcorg, p});
    remove({q, p});
    if (n == 0) lst[size_t(n++)] = {kindworking, 0};
    const std::shared_ptr<dtm> next = dt[size_t(lst[0].x % 2)][size_t(lst[0].y)];
    if (!pfrm->deletepicture(q, p, frmnm, &oldmsh, next.get())) return;
    dtlst = lst;
    dtlstnm = n;
    bindentry();
    writecombo();
    backgroundmenusetting(1);
    setmagnification(imgmg[size_t(dq)][size_t(dp)]);
    filerefresh(2);
    ttypemenu(1);
    clrmaxcom(2);
}

// ---------------------------------------------------------------------------------------------
// Meshes

void mainform::loadMeshToolStripMenuItem_Click() {
    if (!pfrm || !dspdt) return;
    pfrm->writerecovery();
    const std::shared_ptr<dtm> d = dspdt;
    meshload m;
    {
        // The dialog hands the mesh load back; the edit puts it into the table.
        filedlgs dlg(*d, dlgloadmesh, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.putsresult = false;
        dlg.exec();
        if (dlg.cncl != 0) return;
        m = std::move(dlg.loaded);
    }
    meshloaded(*d, m);
}

void mainform::meshloaded(dtm& d, const meshload& m) {
    if (!pfrm) return;
    dspwait();
    // Every window lets go of the old bundles and draws the new ones; the colour backups
    // start again from them.
    pfrm->loadmesh(d, m, frmnm);
    bindentry();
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
    std::shared_ptr<imgd> im;
    {
        filedlgs dlg(*d, dlgreplace, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.putsresult = false;
        dlg.tell = [](QMessageBox::Icon, const QString&, const QString&) {};
        dlg.choose(path);
        if (dlg.cdtn < cdtnunusable) dlg.buttonOk_Click();
        if (dlg.cdtn >= cdtnunusable || dlg.cncl != 0 || !dlg.newimg) return false;
        im = dlg.newimg;
    }
    // A fresh mesh over the whole picture, named after it as a new source's is.
    imageloaded(d, 0, 0, std::move(im), true);
    return true;
}

bool mainform::loaddestmesh(const QString& path) {
    const std::shared_ptr<dtm> d = dt[1][0];
    if (!pfrm || !d) return false;
    meshload m;
    {
        filedlgs dlg(*d, dlgloadmesh, mclr, dt, dtlst, dtlstnm, pfrm, this);
        dlg.putsresult = false;
        dlg.tell = [](QMessageBox::Icon, const QString&, const QString&) {};
        dlg.choose(path);
        if (dlg.cdtn < cdtnunusable) dlg.buttonOk_Click();
        if (dlg.cdtn >= cdtnunusable || dlg.cncl != 0) return false;
        m = std::move(dlg.loaded);
    }
    meshloaded(*d, m);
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
        const std::shared_ptr<dtm> d = dspdt;
        meshload m;
        {
            filedlgs dlg(*d, dlgloadmesh, mclr, dt, dtlst, dtlstnm, pfrm, this);
            dlg.putsresult = false;
            dlg.choose(f.path);
            dlg.exec();
            if (dlg.cncl != 0) return;
            m = std::move(dlg.loaded);
        }
        meshloaded(*d, m);
    }
}

} // namespace morvane
