// The edit session's mesh and colour edits: the operations of the panel as they are applied,
// the colour buttons and the reference placement.
#include "edit/editor.h"

#include "operations/colourops.h"
#include "operations/maskops.h"
#include "operations/transform.h"

namespace morvane {

// Applies mesh, mask, colour and reference edits as steps of the undo history. An edit typically
// opens a step, changes the model, runs the renders that show it, commits, and only then announces
// the change. Dragging a reference spreads one step over several calls: previewreference opens it,
// and placereference or cancelreference closes it, with previewed holding the slot in progress (0
// for none) and previewstart the position to return to.
void editor::ringrender(dtm& d, int32_t q) {
    if (q == 0) run(render::sourcering, &d, q);
    run(render::ring, &d, q);
}

void editor::renderall() {
    for (const auto& s : dt[0])
        if (s) run(render::sourcefull, s.get(), 0);
    run(render::full);
}

void editor::edited(int32_t nm, int32_t q, int32_t p, change ch) {
    note n;
    n.nm = nm;
    n.q = q;
    n.p = p;
    n.ch = ch;
    announce(n);
}

// Without a mesh no step is opened. Otherwise the step is rendered, committed and announced
// whatever committransform answers; the answer only goes back to the caller.
bool editor::transform(const QString& name, dtm& d, int32_t q, int32_t p, mshbs& wrkmsh,
                       seld& wrksel, int32_t nm) {
    if (!d.msh) return false;
    beginon(name, {d.msh.get()});
    const bool done = committransform(*d.msh, wrkmsh, wrksel);
    ringrender(d, q);
    commit();
    edited(nm, q, p, change::meshes);
    return done;
}

void editor::gridedit(const QString& name, gridvariant v, dtm& d, int32_t q, int32_t p,
                      const mshbs& wrkmsh, const opparams& prm, int32_t nm, mshbs* backup) {
    // commitgrid is handed the whole slot table, so the step covers everything rather than one
    // bundle.
    begin(name, scope::all, q, p);
    commitgrid(v, dt, d, wrkmsh, prm);
    // Taken after commitgrid, so that the backup is built from the new mesh and holds its colours.
    if (backup && d.msh) {
        *backup = mshbs(d.msh->msh, 0);
        backupclr(d.msh->msh, *backup);
    }
    renderall();
    commit();
    edited(nm, q, p, change::allmeshes);
}

void editor::maskedit(const QString& name, dtm& d, int32_t q, int32_t p, mshbs& wrkmsh,
                      int32_t nm) {
    beginon(name, {d.msh.get(), dt[1][0] ? dt[1][0]->msh.get() : nullptr});
    // The mask goes into the bundle of row 1, slot 0, not into d's, which is why the step names
    // both bundles.
    if (dt[1][0] && dt[1][0]->msh) maskapply(*dt[1][0]->msh, wrkmsh);
    ringrender(d, q);
    commit();
    edited(nm, q, p, change::meshes);
}

void editor::colourset(const QString& name, dtm& d, int32_t q, int32_t p, int32_t t, int32_t vi,
                       const opparams& prm, int32_t nm) {
    if (!d.msh) return;
    beginon(name, {d.msh.get()});
    mshp& b = *d.msh;
    clrcontrol(t, vi, prm, b.msh, b.sel);
    const int32_t k = planegroup(t, vi);
    // A negative group leaves nothing to recompute. The call follows clrcontrol because it reads
    // the mesh just changed.
    if (k >= 0) b.mch.culclrc(b.msh, k);
    ringrender(d, q);
    commit();
    edited(nm, q, p);
}

void editor::colourjoin(const QString& name, dtm& d, int32_t q, int32_t p, int32_t t, int32_t vi,
                        int32_t nm) {
    if (!d.msh) return;
    beginon(name, {d.msh.get()});
    mshp& b = *d.msh;
    // conjnc runs first, as an argument, so culgroups gets the mesh as conjnc left it.
    culgroups(b.mch, b.msh, conjnc(t, vi, b.msh, b.sel));
    ringrender(d, q);
    commit();
    edited(nm, q, p);
}

void editor::colourreset(const QString& name, dtm& d, int32_t q, int32_t p, mshbs& backup,
                         bool init, int32_t nm) {
    if (!d.msh) return;
    beginon(name, {d.msh.get()});
    mshp& b = *d.msh;
    if (init) {
        // The colours must be saved before initclr replaces them.
        backupclr(b.msh, backup);
        initclr(b.msh, b.sel);
    } else {
        resetclr(b.msh, backup, b.sel);
    }
    b.refresh(mshp::rfcolour);
    if (q == 0) run(render::sourcefull, &d, q);
    run(render::full);
    commit();
    edited(nm, q, p);
}

void editor::colourbackup(dtm& d, mshbs& backup) {
    if (!d.msh) return;
    // No bundle is named, since only the backup is written; nothing is rendered or announced
    // either.
    beginon(QStringLiteral("Backup colour"), {nullptr});
    backupclr(d.msh->msh, backup);
    commit();
}

void editor::placereference(int32_t p, const magnfd& m, int32_t nm) {
    if (p <= 0 || p >= imgmax || !dt[1][size_t(p)]) {
        cancelreference();
        return;
    }
    dtm& r = *dt[1][size_t(p)];
    // With no preview of p running, a step is opened here unless the reference already has this
    // position. With one running, previewreference has opened the step, and a second beginon would
    // be wrong.
    if (previewed != p) {
        cancelreference();
        if (r.mgn && *r.mgn == m) return; // where it is already
        beginon(QStringLiteral("Place reference"), {nullptr});
    } else if (m == previewstart && r.mgn && *r.mgn == m) {
        // Back where it started: nothing to keep or to tell.
        previewed = 0;
        abandon();
        return;
    }
    // Cleared before the commit, so a later cancelreference does not undo the placement.
    previewed = 0;
    r.mgn = m;
    r.refmake();
    commit();
    edited(nm, 1, p);
}

void editor::previewreference(int32_t p, const magnfd& m) {
    if (p <= 0 || p >= imgmax || !dt[1][size_t(p)]) return;
    dtm& r = *dt[1][size_t(p)];
    // Only the first call for a slot opens a step and notes the start; a drag through ten
    // positions is still one step.
    if (previewed != p) {
        cancelreference();
        beginon(QStringLiteral("Place reference"), {nullptr});
        previewed = p;
        previewstart = r.mgn.value_or(magnfd{});
    }
    r.mgn = m;
    r.refmake();
}

void editor::cancelreference() {
    if (previewed == 0) return;
    const int32_t p = previewed;
    previewed = 0;
    if (const auto& r = dt[1][size_t(p)]) {
        r->mgn = previewstart;
        r->refmake();
    }
    // Reached even when the slot has been emptied meanwhile, so the open step is dropped in either
    // case.
    abandon();
}

void editor::placedbackground(int32_t nm) {
    beginon(QStringLiteral("Place reference"), {nullptr});
    run(render::full);
    commit();
    edited(nm, 1, core.dstimgnm);
}

// Marks the pictures as rendered without running a render, relying on makestartdocs to leave them
// drawn.
void editor::startdocs() {
    core.makestartdocs();
    if (dt[0][0]) markrendered(render::sourcefull, dt[0][0].get());
    markrendered(render::full, nullptr);
}

// Opens no step of its own; a null d skips the source render.
void editor::redraw(dtm* d, int32_t q) {
    if (q == 0 && d) run(render::sourcefull, d, q);
    run(render::full);
}

} // namespace morvane
