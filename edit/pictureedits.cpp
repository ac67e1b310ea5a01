// The edit session's picture edits: adding, replacing and deleting pictures, and the renders
// after new meshes were loaded.
#include "edit/editor.h"

#include "core/textfmt.h"
#include "operations/colourops.h"

#include <utility>

namespace morvane {

namespace {

const QString newmeshname = QStringLiteral("mesh.msh");

QString srcorg(int32_t p) {
    return cformat(QStringLiteral("[src{0,1}/org]"), {p});
}
QString srcclr(int32_t p) {
    return cformat(QStringLiteral("[src{0,1}/clr]"), {p});
}
QString refname(int32_t p) {
    return cformat(QStringLiteral("[ref{0,1}]"), {p});
}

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

// The bundle's mesh laid anew over the picture, with neutral colour planes, no selection and
// everything derived from it, as a new source has it.
void laymesh(mshp& b, const imgd& im) {
    b.msh.mshini(im.dx, im.dy);
    b.msh.clrini();
    b.sel.resetsel();
    b.refresh(mshp::rffit | mshp::rftriangles | mshp::rfcolour);
}

} // namespace

void putpicture(dtm& d, std::shared_ptr<imgd> im) {
    if (!im) return;
    if (d.type == 2) d.mgn = magnfd(0, 0, im->dx, im->dy);
    d.img = std::move(im);
}

void putmeshload(slottable& dt, dtm& d, const meshload& m) {
    // Every bundle is resized once; the references and the document follow the replacement
    // of the bundle they shared.
    std::vector<std::pair<std::shared_ptr<mshp>, std::shared_ptr<mshp>>> done;
    const auto resized = [&](const std::shared_ptr<mshp>& old) {
        for (const auto& r : done)
            if (r.first == old || r.second == old) return r.second;
        auto n = std::make_shared<mshp>(*old, m.lf, m.rt, m.up, m.dw, 1);
        done.emplace_back(old, n);
        return n;
    };
    for (int32_t p = 0; p < imgmax; ++p)
        if (dt[0][size_t(p)] && dt[0][size_t(p)]->msh)
            dt[0][size_t(p)]->msh = resized(dt[0][size_t(p)]->msh);
    if (dt[1][0] && dt[1][0]->msh) {
        auto dst = resized(dt[1][0]->msh);
        if (dst->msh.msk.size() == m.mesh.msk.size()) dst->msh.msk = m.mesh.msk;
        dst->mch.culmask(dst->msh);
        dt[1][0]->msh = dst;
        for (int32_t p = 1; p < imgmax; ++p)
            if (dt[1][size_t(p)]) dt[1][size_t(p)]->msh = dst;
    }
    if (!d.msh) return;
    d.msh = resized(d.msh);
    mshp& b = *d.msh;
    if (b.msh.mps.size() == m.mesh.mps.size()) b.msh.mps = m.mesh.mps;
    b.msh.name = m.mesh.name;
    b.msh.comm = m.mesh.comm;
    b.refresh(mshp::rfpoints | mshp::rfcolour);
}

int32_t editor::addsource(std::shared_ptr<dtm> dm, int32_t nm, mshbs* backup) {
    const int32_t p = freeslot(dt, 0, 0);
    const dtm* dst = dt[1][0].get();
    if (p < 0 || !dm || !dm->img || !dst || !dst->msh) return -1;
    beginon(QStringLiteral("Add source"), {nullptr});

    // The working picture and a mesh of the destination's grid laid over the new picture.
    const imgd& im = *dm->img;
    dm->makeimd();
    dm->msh = std::make_shared<mshp>(dst->msh->msh.wd, dst->msh->msh.ht, 0);
    mshbs& m = dm->msh->msh;
    m.mshini(im.dx, im.dy);
    m.clrini();
    dm->msh->sel.resetsel();
    dm->msh->refresh(mshp::rffit | mshp::rftriangles | mshp::rfcolour);
    if (!im.name.isEmpty()) m.name = getfilenamewithoutextension(im.name) + QStringLiteral(".msh");
    m.comm += QStringLiteral("(") + im.safe + QStringLiteral(")");

    dm->imgname = srcorg(p) + im.safe;
    dm->imdname = srcclr(p) + (dm->imd ? dm->imd->safe : QString());
    dt[0][size_t(p)] = dm;
    ++core.imgprsnm;
    if (backup) backupclr(m, *backup);

    run(render::sourcefull, dm.get(), 0);
    run(render::full);
    commit();
    edited(nm, 0, p, change::added);
    return p;
}

int32_t editor::addreference(std::shared_ptr<dtm> dm, int32_t nm, mshbs* backup) {
    const int32_t p = freeslot(dt, 1, 1);
    const std::shared_ptr<dtm> dst = dt[1][0];
    if (p < 0 || !dm || !dm->img || !dst || !dst->imd) return -1;
    beginon(QStringLiteral("Add reference"), {nullptr});

    // A canvas of the composite's size with the picture drawn at its placement; the mesh is
    // the destination's own.
    dm->makeimd(*dst->imd);
    dm->refmake();
    dm->msh = dst->msh;
    dm->imdname = refname(p) + dm->imd->safe;
    dt[1][size_t(p)] = dm;
    ++core.dstprsnm;
    if (backup && dm->msh) backupclr(dm->msh->msh, *backup);

    run(render::full);
    commit();
    edited(nm, 1, p, change::added);
    return p;
}

void editor::replacepicture(dtm& d, int32_t q, int32_t p, std::shared_ptr<imgd> im, int32_t nm,
                            bool freshmesh) {
    if (!im) return;
    beginon(QStringLiteral("Replace picture"), {d.msh.get()});
    putpicture(d, std::move(im));
    if (freshmesh && d.msh && d.img) {
        // As a new source has it, named after the picture below.
        laymesh(*d.msh, *d.img);
        d.msh->msh.name = newmeshname;
        d.msh->msh.comm.clear();
    }
    replacedwork(d, q, p);
    commit();
    edited(nm, q, p, change::replaced);
}

void editor::replacedpicture(dtm& d, int32_t q, int32_t p, int32_t nm) {
    if (!d.img) return;
    beginon(QStringLiteral("Replace picture"), {d.msh.get()});
    replacedwork(d, q, p);
    commit();
    edited(nm, q, p, change::replaced);
}

void editor::replacedwork(dtm& d, int32_t q, int32_t p) {
    if (!d.img) return;
    const std::shared_ptr<dtm> dst = dt[1][0];
    if (d.type == 2) {
        if (dst && dst->imd) {
            d.makeimd(*dst->imd);
            d.refmake();
        }
        if (d.imd) d.imdname = refname(p) + d.imd->safe;
    } else {
        d.makeimd();
        // The mesh stays where it was over the new picture; only its name and comment follow.
        if (d.msh) {
            meshnamefrom(d.msh->msh, *d.img);
            if (d.type == 0)
                d.msh->msh.comm += QStringLiteral("(") + d.img->safe + QStringLiteral(")");
        }
        const QString imdsafe = d.imd ? d.imd->safe : QString();
        if (d.type == 1) {
            d.imgname = QStringLiteral("[Backgrnd]") + d.img->safe;
            d.imdname = QStringLiteral("[Compsite]") + imdsafe;
            // The references follow the composite's new size.
            if (d.imd)
                for (int32_t r = 1; r < imgmax; ++r)
                    if (const std::shared_ptr<dtm>& f = dt[1][size_t(r)]; f && f->img) {
                        f->makeimd(*d.imd);
                        f->refmake();
                    }
        } else {
            d.imgname = srcorg(p) + d.img->safe;
            d.imdname = srcclr(p) + imdsafe;
        }
    }
    if (q == 0) run(render::sourcefull, &d, q);
    run(render::full);
}

bool editor::deletepicture(int32_t q, int32_t p, int32_t nm, mshbs* backup, const dtm* next) {
    if (q < 0 || q > 1 || p <= 0 || p >= imgmax || !dt[size_t(q)][size_t(p)]) return false;
    beginon(QStringLiteral("Delete picture"), {nullptr});
    // Out of its slot. The document, its working pictures and for a reference its placement
    // go with the last holder (the history while it keeps the step); a picture another slot
    // shares, and a reference's mesh (the destination's), stay alive with their other holders.
    dt[size_t(q)][size_t(p)].reset();
    if (q == 0) {
        --core.imgprsnm;
    } else {
        --core.dstprsnm;
        if (core.dstimgnm == p) core.dstimgnm = 0;
    }
    if (backup && next && next->msh) backupclr(next->msh->msh, *backup);
    run(render::full);
    commit();
    edited(nm, q, p, change::deleted);
    return true;
}

void editor::loadmesh(dtm& d, const meshload& m, int32_t nm) {
    begin(QStringLiteral("Load mesh"));
    putmeshload(dt, d, m);
    // Each window's colour backup starts again from the mesh it shows now.
    for (const auto& [id, shows] : backupshows) {
        const std::shared_ptr<dtm> s = shows();
        if (!s || !s->msh) continue;
        for (const auto& [bid, b] : backups)
            if (bid == id) {
                const mshbs& sm = s->msh->msh;
                *b = mshbs(sm.wd, sm.ht, 0);
                backupclr(sm, *b);
            }
    }
    renderall();
    commit();
    edited(nm, 1, 0, change::allmeshes);
}

void editor::meshesloaded(int32_t nm) {
    begin(QStringLiteral("Load mesh"));
    renderall();
    commit();
    edited(nm, 1, 0, change::allmeshes);
}

} // namespace morvane
