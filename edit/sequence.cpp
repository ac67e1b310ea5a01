// Keys, frame blending, the morph preset, and putting a state into an engine.
#include "edit/sequence.h"

#include "mesh/dtm.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// How a document is named in messages: "source 1", "the destination", "reference 2".
QString docname(int32_t q, int32_t p) {
    // q 0 holds the sources and q 1 the destination side, where slot 0 is the destination itself
    // and higher slots are references.
    if (q == 0) return QStringLiteral("source %1").arg(p);
    if (p == 0) return QStringLiteral("the destination");
    return QStringLiteral("reference %1").arg(p);
}

QString capital(QString s) {
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

// A mesh copy that carries the nine colour planes, neutral where the mesh had none.
std::shared_ptr<const mshbs> keymesh(const mshbs& m) {
    // Works on a copy, so filling in planes leaves the engine's mesh as it was and later edits
    // there do not reach the key.
    auto c = std::make_shared<mshbs>(m);
    if (!c->hasplanes() && c->hascells()) c->clrini();
    return c;
}

// (1 - t)·a + t·b; a value the two keys share stays exactly as it is.
float mix(float a, float b, float t) {
    // With equal inputs the weighted sum could still round to a neighbouring float, and setmesh,
    // which compares exactly, would then report a change and cause needless rendering.
    return a == b ? a : (1.0f - t) * a + t * b;
}

// The blend of two meshes of one size: points and planes blended, the rest from a.
std::shared_ptr<const mshbs> blendmesh(const mshbs& a, const mshbs& b, float t) {
    // Starts as a copy of a, so the mask comes from a. The loop below indexes b by a's point
    // count; blendkeys checks that the counts agree before calling.
    auto m = std::make_shared<mshbs>(a);
    for (size_t i = 0; i < m->mps.size(); ++i) {
        m->mps[i].x = mix(a.mps[i].x, b.mps[i].x, t);
        m->mps[i].y = mix(a.mps[i].y, b.mps[i].y, t);
    }
    for (size_t k = 0; k < m->clr.size(); ++k) {
        std::vector<float>& pl = m->clr[k];
        // A plane whose size differs in b keeps a's values.
        if (pl.size() != b.clr[k].size()) continue;
        for (size_t i = 0; i < pl.size(); ++i) pl[i] = mix(a.clr[k][i], b.clr[k][i], t);
    }
    // The averages derive from the points, so they are recomputed once all the points are blended.
    m->average();
    m->averagebox();
    return m;
}

// Recomputes what derives from a bundle's mesh for rendering.
void derive(mshp& b, bool destination) {
    b.mch.culmtrx(b.msh);
    if (destination) b.mch.culmask(b.msh);
    b.mch.culclrca(b.msh);
}

} // namespace

// Tells applykey whether k can be written into the existing documents. Both must occupy the same
// slots with equal types and pictures, and meshes must agree in cell and point counts; points,
// colours and masks may differ.
bool holdsdocs(const maincore& mc, const seqkey& k) {
    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < imgmax; ++p) {
            const dtm* d = mc.dt[size_t(q)][size_t(p)].get();
            const keydoc* kd = k.doc(q, p);
            if (!d && !kd) continue;
            if (!d || !kd || d->type != kd->type || d->img != kd->img) return false;
            if (kd->type == 2) {
                // The in-place path of applykey skips references, so a changed placement has to
                // count as a mismatch and force a rebuild.
                if (d->mgn != kd->mgn) return false;
                continue;
            }
            if (!d->msh || !kd->msh || !d->imd) return false;
            const mshbs& m = d->msh->msh;
            if (m.wd != kd->msh->wd || m.ht != kd->msh->ht || m.mps.size() != kd->msh->mps.size())
                return false;
        }
    return true;
}

namespace {

// Sets the mesh of a bundle to m in place; says which parts changed.
struct meshchange {
    bool points = false, colour = false, mix = false, mask = false;
    bool any() const { return points || colour || mix || mask; }
};

// Copies only the parts that differ and returns flags from which applykey picks the cheapest
// recomputation. The bundle's render data is not touched here; that is left to the caller.
meshchange setmesh(mshp& b, const mshbs& m) {
    meshchange c;
    mshbs& d = b.msh;
    c.points = d.mps != m.mps;
    if (c.points) d.mps = m.mps;
    for (size_t k = 0; k < d.clr.size(); ++k) {
        if (d.clr[k] == m.clr[k]) continue;
        d.clr[k] = m.clr[k];
        (k == 0 ? c.mix : c.colour) = true;
    }
    // The mask is replaced only when both meshes have one of equal size; otherwise the bundle
    // keeps its own and no change is reported.
    if (d.hasmask() && m.hasmask() && d.msk.size() == m.msk.size()) {
        if (d.msk != m.msk) {
            d.msk = m.msk;
            c.mask = true;
        }
    }
    if (c.points) {
        d.average();
        d.averagebox();
        // The selection keeps averages of its own that follow the mesh points, so they are
        // refreshed after the mesh's.
        b.sel.selaveragebox(d);
        b.sel.selaverage(d);
    }
    return c;
}

// A document of the engine made from a key document; references are placed on the
// destination's canvas and share its bundle.
std::shared_ptr<dtm> makedoc(const keydoc& k, const dtm* dest) {
    auto d = std::make_shared<dtm>();
    d->type = k.type;
    d->img = k.img;
    d->imgname = k.imgname;
    d->imdname = k.imdname;
    if (k.type == 2) {
        // A reference cannot be made without the destination's canvas; the null result leaves its
        // slot empty.
        if (!dest || !dest->imd) return nullptr;
        d->makeimd(*dest->imd);
        // Shares the pointer, not a copy, so a later change to the destination's mesh shows in the
        // reference too.
        d->msh = dest->msh;
        d->mgn = k.mgn;
        d->refmake();
        return d;
    }
    d->makeimd();
    // Copies the key's mesh, so that edits in the engine never write into the key. A document that
    // is not a reference must carry a mesh here.
    d->msh = std::make_shared<mshp>(mshbs(*k.msh));
    derive(*d->msh, k.type == 1);
    d->msh->sel.resetsel();
    return d;
}

} // namespace

const keydoc* seqkey::doc(int32_t q, int32_t p) const {
    for (const keydoc& d : docs)
        if (d.q == q && d.p == p) return &d;
    return nullptr;
}

keydoc* seqkey::doc(int32_t q, int32_t p) {
    // The cast only removes the const added for the shared lookup; the key itself is not const
    // here.
    return const_cast<keydoc*>(static_cast<const seqkey*>(this)->doc(q, p));
}

seqkey takekey(const maincore& mc, const QString& name) {
    seqkey k;
    k.name = name;
    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < imgmax; ++p) {
            const dtm* d = mc.dt[size_t(q)][size_t(p)].get();
            if (!d) continue;
            keydoc kd;
            kd.q = q;
            kd.p = p;
            kd.type = d->type;
            kd.img = d->img;
            // References get no mesh in the key, since they use the destination's bundle and
            // makedoc links them to it again.
            if (d->type != 2 && d->msh) kd.msh = keymesh(d->msh->msh);
            kd.mgn = d->mgn;
            kd.imgname = d->imgname;
            kd.imdname = d->imdname;
            k.docs.push_back(std::move(kd));
        }
    k.dstimgnm = mc.dstimgnm;
    k.mskwd = mc.mskwd;
    k.antialiasch = mc.antialiasch;
    k.thindiffusionch = mc.thindiffusionch;
    return k;
}

// Returns an empty string when a and b can be blended, else a message for the first mismatch. na
// and nb are the key numbers used in that message.
QString keymismatch(const seqkey& a, const seqkey& b, int32_t na, int32_t nb) {
    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < imgmax; ++p) {
            const keydoc* da = a.doc(q, p);
            const keydoc* db = b.doc(q, p);
            if (!da && !db) continue;
            const QString what = docname(q, p);
            if (!da || !db)
                return QStringLiteral("Key %1 has %2 but key %3 has not.")
                    .arg(da ? na : nb)
                    .arg(what)
                    .arg(da ? nb : na);
            // For a reference it is enough that both keys have it, as it has no mesh to compare.
            if (da->type == 2) continue;
            if (!da->msh || !db->msh || !da->msh->hascells() || !db->msh->hascells())
                return QStringLiteral("%1 has no mesh in key %2.")
                    .arg(capital(what))
                    .arg(!da->msh || !da->msh->hascells() ? na : nb);
            if (da->msh->wd != db->msh->wd || da->msh->ht != db->msh->ht)
                return QStringLiteral("%1 has %2 x %3 cells in key %4 but %5 x %6 in key %7.")
                    .arg(capital(what))
                    .arg(da->msh->wd)
                    .arg(da->msh->ht)
                    .arg(na)
                    .arg(db->msh->wd)
                    .arg(db->msh->ht)
                    .arg(nb);
        }
    // The loop has shown that both keys fill the same slots, so looking in a alone covers b as
    // well.
    if (!a.doc(1, 0)) return QStringLiteral("Key %1 has no destination.").arg(na);
    return {};
}

seqkey blendkeys(const seqkey& a, const seqkey& b, float t) {
    if (t <= 0) return a;
    if (t >= 1) {
        // b's meshes with a's masks, pictures and settings.
        seqkey k = a;
        for (keydoc& d : k.docs) {
            const keydoc* e = b.doc(d.q, d.p);
            if (!d.msh || !e || !e->msh) continue;
            // k shares its meshes with a, so a changed mesh has to be a new object put in place of
            // the shared one.
            auto m = std::make_shared<mshbs>(*d.msh);
            m->mps = e->msh->mps;
            m->clr = e->msh->clr;
            // The averages belong to b's points, so they are copied along with them instead of
            // being recomputed.
            m->avg[0] = e->msh->avg[0];
            m->avg[1] = e->msh->avg[1];
            std::copy(std::begin(e->msh->avgbox), std::end(e->msh->avgbox), m->avgbox);
            d.msh = std::move(m);
        }
        return k;
    }
    seqkey k = a;
    for (keydoc& d : k.docs) {
        const keydoc* e = b.doc(d.q, d.p);
        if (!d.msh || !e || !e->msh || e->msh->mps.size() != d.msh->mps.size()) continue;
        d.msh = blendmesh(*d.msh, *e->msh, t);
    }
    return k;
}

float ease(easing e, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // Flattens both ends of the span: t 0.25 gives 0.0625 * 2.5 = 0.15625, while 0, 0.5 and 1 stay
    // as they are.
    if (e == easing::smooth) return t * t * (3.0f - 2.0f * t);
    return t;
}

QString sequence::check() const {
    if (keys.size() < 2) return QStringLiteral("A sequence needs two keys at least.");
    if (frames < 2) return QStringLiteral("A sequence needs two frames at least.");
    for (size_t i = 1; i < keys.size(); ++i) {
        // Messages count keys from 1, so i = 1 compares keys[0] and keys[1] as keys 1 and 2.
        const QString m = keymismatch(keys[i - 1], keys[i], int32_t(i), int32_t(i + 1));
        if (!m.isEmpty()) return m;
    }
    return {};
}

// Spreads the frames evenly over the spans between keys, in whole numbers until the last division.
// With 3 keys and 5 frames, spans is 2 and den 4: frame 1 gives num 2, so pair 0 at 0.5 before
// easing; frame 2 gives num 4, so pair 1 at 0.
void sequence::framepos(int32_t f, int32_t& pair, float& t) const {
    const int64_t spans = int64_t(keys.size()) - 1;
    // At least 1, so a sequence of a single frame does not divide by zero.
    const int64_t den = std::max<int64_t>(frames - 1, 1);
    const int64_t num = int64_t(std::clamp(f, 0, std::max(frames - 1, 0))) * spans;
    int64_t i = num / den;
    int64_t rem = num % den;
    // The last frame lands on the final key, which starts no span, so it becomes the end of the
    // last span. In the example above, frame 4 gives i = 2, turned into pair 1 at t = 1.
    if (i >= spans) {
        i = spans - 1;
        rem = den;
    }
    pair = int32_t(std::max<int64_t>(i, 0));
    // The member ease hides the function of that name, hence the qualified call.
    t = morvane::ease(this->ease, rem == den ? 1.0f : float(double(rem) / double(den)));
}

seqkey sequence::frame(int32_t f) const {
    int32_t i = 0;
    float t = 0;
    framepos(f, i, t);
    // Reads the key after i as well, so the sequence must hold two keys at least, as check()
    // demands.
    seqkey k = blendkeys(keys[size_t(i)], keys[size_t(i) + 1], t);
    k.name = QStringLiteral("frame %1").arg(f);
    return k;
}

bool morphkeys(const maincore& mc, seqkey& a, seqkey& b, QString* why) {
    auto fail = [why](const QString& s) {
        if (why) *why = s;
        return false;
    };
    const dtm* s0 = mc.dt[0][0].get();
    const dtm* s1 = mc.dt[0][1].get();
    const dtm* ds = mc.dt[1][0].get();
    if (!s0 || !s1) return fail(QStringLiteral("The morph needs source 0 and source 1."));
    if (!ds || !ds->msh || !s0->msh || !s1->msh)
        return fail(QStringLiteral(
            "The morph needs the meshes of source 0, source 1 and the destination."));
    const mshbs& dm = ds->msh->msh;
    for (const dtm* s : {s0, s1})
        if (s->msh->msh.wd != dm.wd || s->msh->msh.ht != dm.ht || !dm.hascells())
            return fail(
                QStringLiteral("The meshes of the sources and the destination differ in size."));

    const seqkey work = takekey(mc, {});
    // Makes one end of the morph from the current work: the destination takes the points of one
    // source, and that source gets mix 1 while the other gets 0. Blending the two keys at t = 0.5
    // then puts the destination's points midway, with both mixes at 0.5.
    auto make = [&](const dtm& from, int32_t on) {
        seqkey k = work;
        keydoc* d = k.doc(1, 0);
        auto m = std::make_shared<mshbs>(*d->msh);
        m->mps = from.msh->msh.mps;
        m->average();
        m->averagebox();
        d->msh = std::move(m);
        // Sources in slots 2 and up keep the mix they had.
        for (int32_t p = 0; p < 2; ++p) {
            keydoc* s = k.doc(0, p);
            auto sm = std::make_shared<mshbs>(*s->msh);
            std::fill(sm->clr[0].begin(), sm->clr[0].end(), p == on ? 1.0f : 0.0f);
            s->msh = std::move(sm);
        }
        return k;
    };
    // Both keys are assigned only after every check has passed, so a refusal leaves a and b
    // untouched.
    a = make(*s0, 0);
    a.name = QStringLiteral("Morph A (src0)");
    b = make(*s1, 1);
    b.name = QStringLiteral("Morph B (src1)");
    return true;
}

applied applykey(maincore& mc, const seqkey& k) {
    applied r;
    // Copies the slot pointers, not the documents. After a rebuild this still holds the old
    // documents, but the in-place path changes the very documents it points to.
    r.before = mc.dt;
    // Compared before the assignments below, which would make the two sides equal.
    const bool settings = mc.mskwd != k.mskwd || mc.antialiasch != k.antialiasch ||
                          mc.thindiffusionch != k.thindiffusionch || mc.dstimgnm != k.dstimgnm;
    mc.mskwd = k.mskwd;
    mc.antialiasch = k.antialiasch;
    mc.thindiffusionch = k.thindiffusionch;
    mc.dstimgnm = k.dstimgnm;

    if (holdsdocs(mc, k)) {
        bool any = settings;
        for (const keydoc& kd : k.docs) {
            if (kd.type == 2) continue;
            dtm& d = *mc.dt[size_t(kd.q)][size_t(kd.p)];
            const meshchange c = setmesh(*d.msh, *kd.msh);
            if (!c.any()) continue;
            any = true;
            // Moved points affect all the derived render data, so the matrices and both colour
            // planes and mix are recomputed, and the mask too for the destination.
            if (c.points) {
                d.msh->mch.culmtrx(d.msh->msh);
                if (kd.type == 1) d.msh->mch.culmask(d.msh->msh);
                d.msh->mch.culclrca(d.msh->msh);
            } else {
                if (c.mask && kd.type == 1) d.msh->mch.culmask(d.msh->msh);
                if (c.mix) d.msh->mch.culclrc(d.msh->msh, 0);
                if (c.colour) d.msh->mch.culclrca(d.msh->msh);
            }
            // A source's colour-adjusted picture depends on its points and its colour planes,
            // not on its mix rate, which only the composite reads.
            if (kd.type == 0 && (c.points || c.colour)) mc.transfrmca(d);
        }
        // A key equal to the engine's state costs no rendering; a change of settings alone redraws
        // just the composite.
        if (any) mc.transfrma();
        return r;
    }

    r.rebuilt = true;
    slottable t{};
    // The destination is made first, because each reference is built on its canvas and bundle.
    if (const keydoc* kd = k.doc(1, 0)) t[1][0] = makedoc(*kd, nullptr);
    for (const keydoc& kd : k.docs) {
        if (kd.q == 1 && kd.p == 0) continue;
        t[size_t(kd.q)][size_t(kd.p)] = makedoc(kd, t[1][0].get());
    }
    mc.dt = t;
    mc.imgprsnm = 0;
    mc.dstprsnm = 0;
    for (int32_t p = 0; p < imgmax; ++p) {
        if (mc.dt[0][size_t(p)]) ++mc.imgprsnm;
        if (mc.dt[1][size_t(p)]) ++mc.dstprsnm;
    }
    // Falls back to slot 0 when the chosen slot is empty after the rebuild; the min keeps the
    // index inside the table.
    if (mc.dstimgnm > 0 && !mc.dt[1][size_t(std::min(mc.dstimgnm, imgmax - 1))]) mc.dstimgnm = 0;
    // The colour-adjusted source pictures are made before the composite that is rendered from
    // them.
    for (auto& s : mc.dt[0])
        if (s) mc.transfrmca(*s);
    if (mc.dt[1][0]) mc.transfrma();
    return r;
}

QImage composite(const maincore& mc) {
    const dtm* d = mc.dt[1][0].get();
    // Without a destination or its picture the result is a null image.
    if (!d || !d->imd || !d->imd->img) return {};
    return *d->imd->img;
}

framerender::framerender(const sequence& s) : seq(s) {}

QImage framerender::render(int32_t f) {
    // The engine is kept from frame to frame, so a frame whose documents match the previous one is
    // updated in place, and only a mismatch, such as the first frame's, rebuilds the slots.
    applykey(core, seq.frame(f));
    return composite(core);
}

} // namespace morvane
