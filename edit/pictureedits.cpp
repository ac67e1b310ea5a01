// The edit session's picture edits: adding, replacing and deleting pictures, and the renders
// after new meshes were loaded.
#include "edit/editor.h"

#include "core/textfmt.h"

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

} // namespace

int32_t editor::addsource(std::shared_ptr<dtm> dm, int32_t nm) {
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

    run(render::sourcefull, dm.get(), 0);
    run(render::full);
    commit();
    edited(nm, 0, p);
    return p;
}

int32_t editor::addreference(std::shared_ptr<dtm> dm, int32_t nm) {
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

    run(render::full);
    commit();
    edited(nm, 1, p);
    return p;
}

void editor::replacedpicture(dtm& d, int32_t q, int32_t p, int32_t nm) {
    if (!d.img) return;
    beginon(QStringLiteral("Replace picture"), {d.msh.get()});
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
    commit();
    edited(nm, q, p);
}

bool editor::deletepicture(int32_t q, int32_t p, int32_t nm) {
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
    run(render::full);
    commit();
    edited(nm, q, p);
    return true;
}

void editor::meshesloaded(int32_t nm) {
    begin(QStringLiteral("Load mesh"));
    renderall();
    commit();
    edited(nm, 1, 0);
}

} // namespace morvane
