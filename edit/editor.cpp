// The edit path below the windows: edits as one call, their steps, undo and redo.
#include "edit/editor.h"

#include "operations/colourops.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {

namespace {

bool samemesh(const mshp& b, const meshstate& s) {
    const mshbs& m = b.msh;
    const mshbs& o = s.msh;
    return m.wd == o.wd && m.ht == o.ht && m.type == o.type && m.name == o.name &&
           m.comm == o.comm && m.mps.size() == o.mps.size() &&
           std::equal(m.mps.begin(), m.mps.end(), o.mps.begin(),
                      [](posflt a, posflt c) { return a.x == c.x && a.y == c.y; }) &&
           m.msk.size() == o.msk.size() &&
           std::equal(m.msk.begin(), m.msk.end(), o.msk.begin(),
                      [](posbyt a, posbyt c) { return a.x == c.x && a.y == c.y; }) &&
           m.clr == o.clr && b.sel.pt == s.sel.pt;
}

meshstate meshof(const mshp& b) {
    return {mshbs(b.msh), seld(b.sel), b.mch};
}

// Puts a bundle back as it was; only the selection's summaries, which a copy leaves out, are
// computed again from the mesh.
void putmesh(mshp& b, const meshstate& s) {
    b.msh = s.msh;
    b.sel = s.sel;
    b.mch = s.mch;
    b.refresh(mshp::rfsummary);
}

pixelbox crop(const pixelbox& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    pixelbox c;
    c.x0 = x0;
    c.y0 = y0;
    c.x1 = x1;
    c.y1 = y1;
    const size_t w = size_t(x1 - x0), bw = size_t(b.x1 - b.x0);
    c.hsv.resize(w * size_t(y1 - y0));
    if (!b.bits.empty()) c.bits.resize(c.hsv.size());
    for (int32_t y = y0; y < y1; ++y) {
        const size_t from = size_t(y - b.y0) * bw + size_t(x0 - b.x0);
        std::copy_n(b.hsv.begin() + ptrdiff_t(from), w,
                    c.hsv.begin() + ptrdiff_t(size_t(y - y0) * w));
        if (!b.bits.empty())
            std::copy_n(b.bits.begin() + ptrdiff_t(from), w,
                        c.bits.begin() + ptrdiff_t(size_t(y - y0) * w));
    }
    return c;
}

// The pixels the triangles of the cells around grid point ips can cover, with the points
// flagged in which moved by delta: the block a drag render rewrites, and a margin for the
// soft edges.
// The pixels the triangles of the block a drag render of grid point ips rewrites can cover:
// the cells from ips - back, n of them each way (as the render picks them), with the points
// flagged in which moved by delta, and a margin for the soft edges.
editor::box blockbox(const mshbs& m, posint ips, int32_t back, int32_t n,
                     const std::vector<uint8_t>* which, posflt delta, float margin) {
    const auto block = [back, n](int32_t p, int32_t cells, int32_t& a, int32_t& b) {
        const int32_t k = std::min(n, cells);
        a = std::max(0, std::min(p - back, cells - n));
        b = std::min(cells, a + k);
    };
    int32_t i0, i1, j0, j1;
    block(ips.x, m.wd, i0, i1);
    block(ips.y, m.ht, j0, j1);
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) {
            const size_t k = size_t(m.ptidx(i, j));
            if (k >= m.mps.size()) continue;
            posflt a = m.mps[k];
            const bool moves = which && k < which->size() && (*which)[k];
            for (int t = 0; t < (moves ? 2 : 1); ++t) {
                if (t == 1) a += delta;
                x0 = std::min(x0, a.x);
                y0 = std::min(y0, a.y);
                x1 = std::max(x1, a.x);
                y1 = std::max(y1, a.y);
            }
        }
    if (x0 > x1) return {};
    const auto lo = [margin](float v) { return int32_t(std::max(-1e9f, std::floor(v - margin))); };
    const auto hi = [margin](float v) {
        return int32_t(std::min(1e9f, std::ceil(v + margin))) + 1;
    };
    return {lo(x0), lo(y0), hi(x1), hi(y1)};
}

} // namespace

editor::editor() : dt(core.dt) {}

editor::~editor() = default;

int32_t editor::watch(observer f) {
    observers.emplace_back(nextid, std::move(f));
    return nextid++;
}

void editor::unwatch(int32_t id) {
    std::erase_if(observers, [id](const auto& o) { return o.first == id; });
}

void editor::announce(const note& n) {
    // A copy, so an observer may watch or unwatch while it is told.
    const auto list = observers;
    for (const auto& o : list) o.second(n);
}

int32_t editor::keepbackup(mshbs* m, std::function<std::shared_ptr<dtm>()> shows) {
    backups.emplace_back(nextid, m);
    if (shows) backupshows.emplace_back(nextid, std::move(shows));
    return nextid++;
}

void editor::dropbackup(int32_t id) {
    std::erase_if(backups, [id](const auto& b) { return b.first == id; });
    std::erase_if(backupshows, [id](const auto& b) { return b.first == id; });
}

// ---------------------------------------------------------------------------------------------
// Recording

tablestate editor::tablenow() const {
    tablestate t;
    for (size_t q = 0; q < 2; ++q)
        for (size_t p = 0; p < size_t(imgmax); ++p) {
            docstate& s = t.docs[q][p];
            if (const auto& d = dt[q][p]) {
                s = {d, d->img, d->imd, d->imt, d->msh, d->imgname, d->imdname, d->mgn};
            }
        }
    t.imgprsnm = core.imgprsnm;
    t.dstprsnm = core.dstprsnm;
    t.dstimgnm = core.dstimgnm;
    t.mskwd = core.mskwd;
    t.antialiasch = core.antialiasch;
    t.thindiffusionch = core.thindiffusionch;
    return t;
}

void editor::grabpictures(scope sc, int32_t q, int32_t p, const std::optional<box>& only,
                          const std::optional<box>& onlydst) {
    const auto grab = [this](const std::shared_ptr<imgd>& im, bool bitmap,
                             const std::optional<box>& b) {
        if (!im || !im->hasrows()) return;
        for (const capture& c : rec.pictures)
            if (c.im == im) return;
        const box a = b ? *b : box{0, 0, im->x, im->y};
        rec.pictures.push_back(
            {im, bitmap, b.has_value(), grabbox(*im, a.x0, a.y0, a.x1, a.y1, bitmap)});
    };
    if (const auto& d = dt[1][0]) {
        grab(d->imt, false, onlydst);
        grab(d->imd, true, onlydst);
    }
    for (size_t r = 0; r < 2; ++r)
        for (size_t k = 0; k < size_t(imgmax); ++k) {
            if (r == 1 && k == 0) continue;
            const bool mine = int32_t(r) == q && int32_t(k) == p;
            if (sc == scope::all || (sc == scope::document && mine))
                if (const auto& d = dt[r][k]) grab(d->imd, true, mine ? only : std::nullopt);
        }
}

void editor::begin(const QString& name, scope sc, int32_t q, int32_t p) {
    if (depth++ > 0) {
        // A nested edit widens what the step keeps.
        grabpictures(sc, q, p, std::nullopt, std::nullopt);
        return;
    }
    rec = {};
    rec.name = name;
    rec.table = tablenow();
    for (const auto& row : dt)
        for (const auto& d : row) {
            if (!d || !d->msh) continue;
            const bool seen = std::any_of(rec.meshes.begin(), rec.meshes.end(),
                                          [&](const auto& m) { return m.first == d->msh; });
            if (!seen) rec.meshes.emplace_back(d->msh, meshof(*d->msh));
        }
    for (const auto& [id, m] : backups) rec.backups.emplace_back(id, mshbs(*m));
    grabpictures(sc, q, p, std::nullopt, std::nullopt);
}

void editor::begindrag(const QString& name, dtm& d, int32_t q, int32_t p, posint ips, posflt delta,
                       const std::vector<uint8_t>& which) {
    ++depth;
    rec = {};
    rec.name = name;
    rec.table = tablenow();
    if (d.msh) rec.meshes.emplace_back(d.msh, meshof(*d.msh));
    const float margin = core.mskwd + 3;
    std::optional<box> mine, dst;
    if (d.msh) mine = blockbox(d.msh->msh, ips, 1, 2, &which, delta, margin);
    if (const auto& ds = dt[1][0]; ds && ds->msh) {
        const bool moved = ds->msh == d.msh;
        dst = blockbox(ds->msh->msh, ips, 2, 4, moved ? &which : nullptr, delta, margin);
    }
    grabpictures(q == 0 ? scope::document : scope::composite, q, p, mine, dst);
    if (q >= 0 && q < 2 && p >= 0 && p < imgmax && dt[size_t(q)][size_t(p)].get() == &d)
        rec.drag = dragrender{dt[size_t(q)][size_t(p)], q, ips};
}

void editor::abandon() {
    if (depth == 0) return;
    if (--depth == 0) rec = {};
}

void editor::commit() {
    if (depth == 0 || --depth > 0) return;
    step s;
    s.name = rec.name;
    s.before = std::move(rec.table);
    s.after = tablenow();
    s.bytes = sizeof(step);
    for (auto& [b, st] : rec.meshes) {
        if (samemesh(*b, st)) continue;
        meshchange c{b, std::move(st), meshof(*b)};
        s.bytes += c.before.bytes() + c.after.bytes();
        s.meshes.push_back(std::move(c));
    }
    for (capture& c : rec.pictures) {
        if (c.tight && rec.drag) {
            // A drag's block: a redo renders it again.
            if (c.b.hsv.empty()) continue;
            picturechange pc{c.im, c.bitmap, std::move(c.b), {}};
            s.bytes += pc.before.bytes();
            s.pictures.push_back(std::move(pc));
            continue;
        }
        if (c.tight) {
            if (c.b.hsv.empty()) continue;
            pixelbox after = grabbox(*c.im, c.b.x0, c.b.y0, c.b.x1, c.b.y1, c.bitmap);
            picturechange pc{c.im, c.bitmap, std::move(c.b), std::move(after)};
            s.bytes += pc.before.bytes() + pc.after.bytes();
            s.pictures.push_back(std::move(pc));
            continue;
        }
        int32_t x0, y0, x1, y1;
        changedbox(*c.im, c.b, c.bitmap, x0, y0, x1, y1);
        if (x0 >= x1) continue;
        // A change over most of the box keeps the box whole rather than copy it once more.
        const int64_t area = int64_t(x1 - x0) * (y1 - y0);
        const int64_t whole = int64_t(c.b.x1 - c.b.x0) * (c.b.y1 - c.b.y0);
        if (4 * area >= 3 * whole) {
            x0 = c.b.x0, y0 = c.b.y0, x1 = c.b.x1, y1 = c.b.y1;
        }
        pixelbox was = 4 * area >= 3 * whole ? std::move(c.b) : crop(c.b, x0, y0, x1, y1);
        picturechange pc{c.im, c.bitmap, std::move(was), grabbox(*c.im, x0, y0, x1, y1, c.bitmap)};
        s.bytes += pc.before.bytes() + pc.after.bytes();
        s.pictures.push_back(std::move(pc));
    }
    for (auto& kept : rec.backups) {
        const int32_t id = kept.first;
        mshbs& m = kept.second;
        const auto b = std::find_if(backups.begin(), backups.end(),
                                    [id](const auto& e) { return e.first == id; });
        if (b == backups.end()) continue;
        const mshbs& now = *b->second;
        if (now.wd == m.wd && now.ht == m.ht && now.type == m.type && now.clr == m.clr) continue;
        backupchange c{id, std::move(m), mshbs(now)};
        s.bytes += 2 * sizeof(mshbs);
        for (const auto& k : c.before.clr) s.bytes += k.size() * sizeof(float);
        for (const auto& k : c.after.clr) s.bytes += k.size() * sizeof(float);
        s.backups.push_back(std::move(c));
    }
    s.drag = std::move(rec.drag);
    rec = {};
    if (s.meshes.empty() && s.pictures.empty() && s.backups.empty() && s.before == s.after) return;
    hist.push(std::move(s));
    historymoved();
}

// ---------------------------------------------------------------------------------------------
// Edits

void editor::movepoints(dtm& d, int32_t q, int32_t p, posflt delta,
                        const std::vector<uint8_t>& which, std::optional<posint> drag, int32_t nm) {
    if (!d.msh || which.size() != d.msh->msh.mps.size()) return;
    if (drag && !recording())
        begindrag(QStringLiteral("Move point"), d, q, p, *drag, delta, which);
    else
        begin(drag ? QStringLiteral("Move point") : QStringLiteral("Move points"),
              q == 0 ? scope::document : scope::composite, q, p);
    mshbs& m = d.msh->msh;
    for (size_t i = 0; i < which.size(); ++i)
        if (which[i]) m.mps[i] += delta;
    d.msh->refresh(mshp::rfpoints);
    if (drag) {
        if (q == 0) core.transfrmcp(d, *drag);
        core.transfrmp(*drag);
    } else {
        if (q == 0) core.transfrmc(d);
        core.transfrm(d, q);
    }
    commit();
    edited(nm, q, p);
}

void editor::colourstep(const QString& name, dtm& d, int32_t q, int32_t p, int32_t t, int32_t vi,
                        const stepfield* f, int32_t nm) {
    if (!d.msh) return;
    begin(name, q == 0 ? scope::document : scope::composite, q, p);
    mshp& b = *d.msh;
    if (f) culgroups(b.mch, b.msh, applystep(t, vi, *f, b.msh, b.sel, b.mch));
    if (q == 0) core.transfrmc(d);
    core.transfrm(d, q);
    commit();
    edited(nm, q, p);
}

void editor::settingstep(const QString& name, setting st, int32_t c, int32_t nm,
                         void (maincore::*set)(int32_t, int32_t)) {
    begin(name, scope::composite);
    (core.*set)(c, nm);
    commit();
    note n;
    n.kind = notekind::setting;
    n.nm = nm;
    n.s = st;
    n.c = c;
    announce(n);
}

void editor::maskwidth(int32_t c, int32_t nm) {
    settingstep(QStringLiteral("Soften edge"), setting::maskwidth, c, nm, &maincore::maskwidth);
}

void editor::antialset(int32_t c, int32_t nm) {
    settingstep(QStringLiteral("Anti-alias"), setting::antialias, c, nm, &maincore::antialset);
}

void editor::thindifset(int32_t c, int32_t nm) {
    settingstep(QStringLiteral("Thin diffusion"), setting::thindiffusion, c, nm,
                &maincore::thindifset);
}

void editor::background(int32_t k, int32_t nm) {
    begin(QStringLiteral("Background"), scope::composite);
    core.dstimgnm = k;
    core.transfrma();
    commit();
    edited(nm, 1, 0);
}

// ---------------------------------------------------------------------------------------------
// Undo and redo

QString editor::undoname() const {
    const step* s = hist.undostep();
    return s ? s->name : QString();
}

QString editor::redoname() const {
    const step* s = hist.redostep();
    return s ? s->name : QString();
}

void editor::restore(const step& s, bool after) {
    const tablestate& t = after ? s.after : s.before;
    const tablestate& o = after ? s.before : s.after;
    for (size_t q = 0; q < 2; ++q)
        for (size_t p = 0; p < size_t(imgmax); ++p) {
            const docstate& st = t.docs[q][p];
            dt[q][p] = st.d;
            if (!st.d) continue;
            st.d->img = st.img;
            st.d->imd = st.imd;
            st.d->imt = st.imt;
            st.d->msh = st.msh;
            st.d->imgname = st.imgname;
            st.d->imdname = st.imdname;
            st.d->mgn = st.mgn;
        }
    core.imgprsnm = t.imgprsnm;
    core.dstprsnm = t.dstprsnm;
    core.dstimgnm = t.dstimgnm;
    core.mskwd = t.mskwd;
    core.antialiasch = t.antialiasch;
    core.thindiffusionch = t.thindiffusionch;
    for (const meshchange& m : s.meshes) putmesh(*m.b, after ? m.after : m.before);
    if (after && s.drag) {
        // The block comes again from the pictures the undo left, through the drag's renders.
        if (s.drag->q == 0) core.transfrmcp(*s.drag->d, s.drag->ips);
        core.transfrmp(s.drag->ips);
    }
    for (const picturechange& c : s.pictures)
        if (!after || !c.after.hsv.empty()) putbox(*c.im, after ? c.after : c.before);
    for (const backupchange& c : s.backups)
        for (const auto& [id, m] : backups)
            if (id == c.id) *m = after ? c.after : c.before;

    note n;
    n.kind = notekind::restored;
    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < imgmax; ++p) {
            const docstate& a = t.docs[size_t(q)][size_t(p)];
            const docstate& b = o.docs[size_t(q)][size_t(p)];
            if (a.d && !b.d)
                n.added.push_back({q, p});
            else if (!a.d && b.d)
                n.removed.push_back({q, p});
            else if (a.d && !(a == b))
                n.replaced.push_back({q, p});
        }
    announce(n);
}

bool editor::undo() {
    if (!canundo()) return false;
    const step& s = *hist.undostep();
    hist.undone();
    restore(s, false);
    historymoved();
    return true;
}

bool editor::redo() {
    if (!canredo()) return false;
    const step& s = *hist.redostep();
    hist.redone();
    restore(s, true);
    historymoved();
    return true;
}

} // namespace morvane
