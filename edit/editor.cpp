// The edit path below the windows: edits as one call, their steps, undo and redo.
#include "edit/editor.h"

#include "operations/colourops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace morvane {

namespace {

bool samemesh(const mshp& b, const meshstate& s) {
    if (!s.whole) return false;
    const mshbs& m = b.msh;
    const mshbs& o = s.whole->msh;
    return m.wd == o.wd && m.ht == o.ht && m.type == o.type && m.name == o.name &&
           m.comm == o.comm && m.mps.size() == o.mps.size() &&
           std::equal(m.mps.begin(), m.mps.end(), o.mps.begin(),
                      [](posflt a, posflt c) { return a.x == c.x && a.y == c.y; }) &&
           m.msk.size() == o.msk.size() &&
           std::equal(m.msk.begin(), m.msk.end(), o.msk.begin(),
                      [](posbyt a, posbyt c) { return a.x == c.x && a.y == c.y; }) &&
           m.clr == o.clr && b.sel.pt == s.whole->sel.pt;
}

meshstate meshof(const mshp& b) {
    auto w = std::make_unique<bundlecopy>();
    w->msh = b.msh;
    w->sel = seld(b.sel);
    w->mch = b.mch;
    meshstate s;
    s.whole = std::move(w);
    return s;
}

// Puts a bundle back as it was (a part over the bundle as the other side of its step left
// it); only the selection's summaries, which a copy leaves out, are computed again from the
// mesh.
void putmesh(mshp& b, const meshstate& s) {
    if (!s.part) {
        if (!s.whole) return;
        b.msh = s.whole->msh;
        b.sel = s.whole->sel;
        b.mch = s.whole->mch;
        b.refresh(mshp::rfsummary);
        return;
    }
    if (s.points) {
        for (const auto& [i, p] : s.moved)
            if (size_t(i) < b.msh.mps.size()) b.msh.mps[size_t(i)] = p;
        std::copy(std::begin(s.avg), std::end(s.avg), std::begin(b.msh.avg));
        std::copy(std::begin(s.avgbox), std::end(s.avgbox), std::begin(b.msh.avgbox));
        if (s.psel) b.sel = *s.psel;
    }
    mshch& c = b.mch;
    for (const trianglestate& t : s.cels)
        if (size_t(t.n) < c.mshset.size()) c.mshset[size_t(t.n)] = t.cel();
    for (const triangleshape& t : s.shapes)
        if (size_t(t.n) < c.mshmsk.size() && size_t(t.n) < c.mshseu.size()) {
            c.mshmsk[size_t(t.n)] = t.msk;
            c.mshseu[size_t(t.n)] = t.seu;
        }
    if (s.points) b.refresh(mshp::rfsummary);
}

// The statistics of a bundle as they were, over those that the renders of an undo or a redo
// wrote since the bundle was put back (a picture drawn whole again counts its pixels anew,
// where the statistics it had came from the renders that made it).
void putstats(mshp& b, const meshstate& s) {
    mshch& c = b.mch;
    const auto put = [](mshcel& to, const mshcel& from) {
        to.npx = from.npx;
        std::memcpy(static_cast<void*>(&to.sum0), &from.sum0,
                    size_t(reinterpret_cast<const char*>(&from + 1) -
                           reinterpret_cast<const char*>(&from.sum0)));
    };
    if (!s.part) {
        if (s.whole && s.whole->mch.mshset.size() == c.mshset.size())
            for (size_t n = 0; n < c.mshset.size(); ++n) put(c.mshset[n], s.whole->mch.mshset[n]);
        return;
    }
    for (const trianglestate& t : s.cels)
        if (size_t(t.n) < c.mshset.size()) put(c.mshset[size_t(t.n)], t.cel());
}

// Two selections with the same flags (then everything that follows from them is the same).
bool sameflags(const seld& a, const seld& e) {
    return a.pt == e.pt && a.tr == e.tr && a.sq == e.sq && a.rd == e.rd && a.ptnmtr == e.ptnmtr &&
           a.ptnmsq == e.ptnmsq;
}

// Whether w refers to what p holds (both to nothing: true), told by their owners without
// taking a reference: after a pause, each reference taken waits for memory on its own. A weak
// pointer keeps its owner's record, which no other object can then reuse.
template <typename T, typename U>
bool refersto(const std::weak_ptr<T>& w, const std::shared_ptr<U>& p) {
    if (!p) return w.expired();
    return !w.owner_before(p) && !p.owner_before(w);
}

// Asks for the n bytes at p ahead of their use.
inline void fetchahead(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    for (size_t k = 0; k < n; k += 64) __builtin_prefetch(c + k);
    __builtin_prefetch(c + n - 1);
}

// The same part of a bundle as it is now, entry by entry with was. The triangles whose first
// record is as was holds it leave both sides: neither an undo nor a redo has to put them back
// (most of those a drag's renders draw come out as they were).
meshstate partnow(const mshp& b, meshstate& was) {
    meshstate s;
    s.part = true;
    s.points = was.points;
    if (s.points) {
        s.moved.reserve(was.moved.size());
        for (const auto& [i, p] : was.moved)
            s.moved.emplace_back(i, size_t(i) < b.msh.mps.size() ? b.msh.mps[size_t(i)] : p);
        std::copy(std::begin(b.msh.avg), std::end(b.msh.avg), std::begin(s.avg));
        std::copy(std::begin(b.msh.avgbox), std::end(b.msh.avgbox), std::begin(s.avgbox));
        // A move leaves the selection's flags as they are: then both sides share them.
        s.psel = sameflags(b.sel, *was.psel) ? was.psel : std::make_shared<const seld>(b.sel);
    }
    const mshch& c = b.mch;
    s.cels.reserve(was.cels.size());
    size_t kept = 0;
    for (size_t k = 0; k < was.cels.size(); ++k) {
        const trianglestate& t = was.cels[k];
        // Where the bundle no longer has the entry, both sides would hold was's.
        if (size_t(t.n) >= c.mshset.size() ||
            std::memcmp(t.bytes, &c.mshset[size_t(t.n)], sizeof(t.bytes)) == 0)
            continue;
        s.cels.emplace_back(t.n, c.mshset[size_t(t.n)]);
        if (kept != k) was.cels[kept] = t;
        ++kept;
    }
    was.cels.erase(was.cels.begin() + std::ptrdiff_t(kept), was.cels.end());
    s.shapes.reserve(was.shapes.size());
    for (const triangleshape& t : was.shapes)
        s.shapes.push_back(size_t(t.n) < c.mshmsk.size() && size_t(t.n) < c.mshseu.size()
                               ? triangleshape{t.n, c.mshmsk[size_t(t.n)], c.mshseu[size_t(t.n)]}
                               : t);
    return s;
}

// The statistics of a triangle alike.
bool samestats(const mshcel& p, const mshcel& q) {
    return p.npx == q.npx && std::memcmp(&p.sum0, &q.sum0,
                                         size_t(reinterpret_cast<const char*>(&p + 1) -
                                                reinterpret_cast<const char*>(&p.sum0))) == 0;
}

// Two sides of a part with the same points and selection (then every record that follows
// from them is the same).
bool samepoints(const meshstate& a, const meshstate& b) {
    return !a.points || ((a.psel == b.psel || a.psel->pt == b.psel->pt) &&
                         std::equal(a.moved.begin(), a.moved.end(), b.moved.begin(),
                                    [](const auto& p, const auto& q) {
                                        return p.second.x == q.second.x && p.second.y == q.second.y;
                                    }));
}

bool samestats(const mshch& a, const mshch& b) {
    if (a.mshset.size() != b.mshset.size()) return false;
    for (size_t n = 0; n < a.mshset.size(); ++n)
        if (!samestats(a.mshset[n], b.mshset[n])) return false;
    return true;
}

// A running sum of bytes, word by word, for the prints of the model. Long runs go four words
// at a time into four sums of their own, folded in at the end of the run, so that the
// multiplications do not wait on each other.
struct hasher {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    static uint64_t step(uint64_t s, uint64_t w) {
        s ^= w;
        s *= 0x100000001b3ull;
        return s ^ (s >> 29);
    }
    void mix(uint64_t w) { h = step(h, w); }
    void bytes(const void* p, size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        size_t i = 0;
        if (n >= 64) {
            uint64_t l[4] = {h, h ^ 0x243f6a8885a308d3ull, h ^ 0x13198a2e03707344ull,
                             h ^ 0xa4093822299f31d0ull};
            for (; i + 32 <= n; i += 32)
                for (int k = 0; k < 4; ++k) {
                    uint64_t w;
                    std::memcpy(&w, c + i + 8 * size_t(k), 8);
                    l[k] = step(l[k], w);
                }
            for (const uint64_t v : l) mix(v);
        }
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, c + i, 8);
            mix(w);
        }
        uint64_t w = 0;
        if (n > i) std::memcpy(&w, c + i, n - i);
        mix(w ^ (uint64_t(n) << 56));
    }
    template <typename T> void val(const T& v) { bytes(&v, sizeof(T)); }
    // A bundle's mesh goes in as a sum of its own, taken once from sums where given: the
    // prints looked at together read each mesh once (a source's own print and the composite's;
    // the references share the destination's bundle).
    void mesh(const mshp* b, std::vector<std::pair<const mshp*, uint64_t>>* sums = nullptr) {
        val(b);
        if (!b) return;
        if (sums)
            for (const auto& [m, v] : *sums)
                if (m == b) {
                    mix(v);
                    return;
                }
        hasher o;
        const mshbs& m = b->msh;
        o.val(m.wd);
        o.val(m.ht);
        o.bytes(m.mps.data(), m.mps.size() * sizeof(posflt));
        o.bytes(m.msk.data(), m.msk.size() * sizeof(posbyt));
        for (const auto& c : m.clr) o.bytes(c.data(), c.size() * sizeof(float));
        if (sums) sums->emplace_back(b, o.h);
        mix(o.h);
    }
};

// True when the picture of c holds the pixels c kept from before its render.
bool unchanged(const picturechange& c) {
    const imgd& im = *c.im;
    const auto samerows = [](const hsvclr* a, const hsvclr* b, size_t n) {
        return std::memcmp(a, b, n * sizeof(hsvclr)) == 0;
    };
    if (c.redraw || c.from) return false;
    if (c.whole) {
        const imgd& w = *c.whole;
        if (w.x != im.x || w.y != im.y || w.hsvptr.size() != im.hsvptr.size()) return false;
        for (size_t y = 0; y < im.hsvptr.size(); ++y)
            if (!samerows(im.hsvptr[y], w.hsvptr[y], size_t(im.x))) return false;
        return !c.bitmap || !im.img || !w.img || *im.img == *w.img;
    }
    const pixelbox& b = c.before;
    if (b.hsv.empty()) return true;
    const pixelbox now = grabbox(im, b.x0, b.y0, b.x1, b.y1, !b.bits.empty());
    return now.x0 == b.x0 && now.y0 == b.y0 && now.x1 == b.x1 && now.y1 == b.y1 &&
           samerows(now.hsv.data(), b.hsv.data(), b.hsv.size()) && now.bits == b.bits;
}

// The other triangle of a triangle's cell.
int32_t partnerof(int32_t n) {
    return (n & 1) ? n - 1 : n + 1;
}

// The cells a drag render of grid point p takes along one side: n cells from p - back, kept
// inside a grid of `cells` (the whole grid when it is smaller).
void dragcells(int32_t p, int32_t back, int32_t n, int32_t cells, int32_t& c0, int32_t& cn) {
    cn = std::min(n, cells);
    c0 = std::max(0, std::min(p - back, cells - n));
}

// Widens b by the pixel box of the triangle record c (inclusive bounds).
void addcell(editor::box& b, const mshcel& c) {
    if (c.x1 < c.x0 || c.y1 < c.y0) return;
    if (b.x0 >= b.x1) {
        b = {c.x0, c.y0, c.x1 + 1, c.y1 + 1};
        return;
    }
    b.x0 = std::min(b.x0, c.x0);
    b.y0 = std::min(b.y0, c.y0);
    b.x1 = std::max(b.x1, c.x1 + 1);
    b.y1 = std::max(b.y1, c.y1 + 1);
}

// Widens b by the corners mn, mx of a box of points, to whole pixels and one more each way.
void addcorners(editor::box& b, posflt mn, posflt mx) {
    if (!(mn.x <= mx.x) || !(mn.y <= mx.y)) return;
    const auto lo = [](float v) { return int32_t(std::clamp(std::floor(v) - 1.0f, -1e9f, 1e9f)); };
    const auto hi = [](float v) { return int32_t(std::clamp(std::ceil(v) + 2.0f, -1e9f, 1e9f)); };
    const editor::box c{lo(mn.x), lo(mn.y), hi(mx.x), hi(mx.y)};
    if (b.x0 >= b.x1) {
        b = c;
        return;
    }
    b.x0 = std::min(b.x0, c.x0);
    b.y0 = std::min(b.y0, c.y0);
    b.x1 = std::max(b.x1, c.x1);
    b.y1 = std::max(b.y1, c.y1);
}

// The box of the points of columns c0 .. c1 and rows r0 .. r1 of m (inclusive).
void addpoints(editor::box& b, const mshbs& m, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
    posflt mn{1e30f, 1e30f}, mx{-1e30f, -1e30f};
    for (int32_t j = r0; j <= r1; ++j)
        for (int32_t i = c0; i <= c1; ++i) {
            const size_t k = size_t(m.ptidx(i, j));
            if (k >= m.mps.size()) continue;
            const posflt a = m.mps[k];
            mn = {std::min(mn.x, a.x), std::min(mn.y, a.y)};
            mx = {std::max(mx.x, a.x), std::max(mx.y, a.y)};
        }
    addcorners(b, mn, mx);
}

// A selection box ([2] minimum, [3] maximum) unless it is the mark of an empty set.
void addselbox(editor::box& b, const posflt box[4]) {
    if (box[1].x == -100000.0f && box[1].y == -100000.0f) return;
    addcorners(b, box[2], box[3]);
}

// The pixels the passes over the triangles of mch that ring flags (a triangle or its partner)
// can write: the passes never leave a triangle's own box.
editor::box ringbox(const mshch& mch, const std::vector<uint8_t>& ring) {
    editor::box b;
    const int32_t n = mch.ntri();
    if (ring.size() < size_t(n) || mch.mshset.size() < size_t(n)) return b;
    for (int32_t t = 0; t < n; ++t)
        if (ring[size_t(t)] || ring[size_t(partnerof(t))]) addcell(b, mch.mshset[size_t(t)]);
    return b;
}

// The same for the triangles of the cells [c0, c0 + cw) x [r0, r0 + rh).
editor::box cellsbox(const mshch& mch, int32_t c0, int32_t cw, int32_t r0, int32_t rh) {
    editor::box b;
    for (int32_t j = r0; j < r0 + rh; ++j)
        for (int32_t i = c0; i < c0 + cw; ++i)
            for (int32_t k = 0; k < 2; ++k) {
                const size_t t = size_t(2 * (j * mch.wd + i) + k);
                if (t < mch.mshset.size()) addcell(b, mch.mshset[t]);
            }
    return b;
}

// Chains longer than this make an undo slower than keeping the pixels would make the edit.
constexpr size_t chainmost = 8;

// Pixels of each picture copied per call of idle: a few milliseconds of work.
constexpr size_t slicepixels = size_t(1) << 18;

// The sources last edited whose working pictures are copied between edits.
constexpr size_t recentmost = 2;

size_t areaof(const editor::box& b) {
    return b.x0 < b.x1 && b.y0 < b.y1 ? size_t(b.x1 - b.x0) * size_t(b.y1 - b.y0) : 0;
}

// The box a render of a part can write, inside its picture of w x h.
void setarea(renderrec& r, editor::box b, int32_t w, int32_t h) {
    r.x0 = std::max(b.x0, 0);
    r.y0 = std::max(b.y0, 0);
    r.x1 = std::min(b.x1, w);
    r.y1 = std::min(b.y1, h);
    if (r.x0 >= r.x1 || r.y0 >= r.y1) r.x0 = r.y0 = r.x1 = r.y1 = 0;
}

editor::box areaof(const renderrec& r) {
    return {r.x0, r.y0, r.x1, r.y1};
}

// The boxes a chain from pixels puts back: those its links' renders and the renders own can
// write; one box around them all where it is not much larger than they are together.
std::vector<editor::box> chainareas(const replaychain& ch, const std::vector<renderrec>& own) {
    std::vector<editor::box> areas;
    const auto add = [&areas](const renderrec& r) {
        if (areaof(areaof(r)) > 0) areas.push_back(areaof(r));
    };
    for (const replaychain::link& l : ch.links)
        for (const renderrec& r : l.renders) add(r);
    for (const renderrec& r : own) add(r);
    if (areas.empty()) return areas;
    editor::box around = areas.front();
    size_t sum = 0;
    for (const editor::box& a : areas) {
        sum += areaof(a);
        around = {std::min(around.x0, a.x0), std::min(around.y0, a.y0), std::max(around.x1, a.x1),
                  std::max(around.y1, a.y1)};
    }
    if (areaof(around) <= 2 * sum) return {around};
    return areas;
}

// Puts a source's copy back over box b of its picture (or, once cut down, every box it kept,
// which outside b hold what the picture holds already).
void putcopy(imgd& im, const pixelanchor& a, const editor::box& b) {
    if (a.whole()) {
        copybox(im, *a.rows, b.x0, b.y0, b.x1, b.y1, true);
        return;
    }
    for (const pixelanchor::part& p : a.parts)
        if (!p.imd.hsv.empty()) putbox(im, p.imd);
}

} // namespace

editor::editor() : dt(core.dt) {
    core.beforestats = [this](const mshch& mch, const std::vector<int32_t>& tris) {
        notestats(mch, tris);
    };
}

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

bool editor::tableis(const tablestate& t) const {
    for (size_t q = 0; q < 2; ++q)
        for (size_t p = 0; p < size_t(imgmax); ++p) {
            const docstate& s = t.docs[q][p];
            const auto& d = dt[q][p];
            if (s.d != d) return false;
            if (!d) continue;
            if (s.img != d->img || s.imd != d->imd || s.imt != d->imt || s.msh != d->msh ||
                s.imgname != d->imgname || s.imdname != d->imdname ||
                s.mgn.has_value() != bool(d->mgn))
                return false;
            if (s.mgn && (s.mgn->x != d->mgn->x || s.mgn->y != d->mgn->y || s.mgn->w != d->mgn->w ||
                          s.mgn->h != d->mgn->h))
                return false;
        }
    return t.imgprsnm == core.imgprsnm && t.dstprsnm == core.dstprsnm &&
           t.dstimgnm == core.dstimgnm && t.mskwd == core.mskwd &&
           t.antialiasch == core.antialiasch && t.thindiffusionch == core.thindiffusionch;
}

std::shared_ptr<const tablestate>
editor::sharedtable(const std::shared_ptr<const tablestate>& like) const {
    if (like && tableis(*like)) return like;
    return std::make_shared<const tablestate>(tablenow());
}

void editor::keepmesh(const std::shared_ptr<mshp>& b) {
    if (!b) return;
    for (const auto& m : rec.meshes)
        if (m.b == b) return;
    rec.meshes.push_back({b, meshof(*b), {}});
}

void editor::notestats(const mshch& mch, const std::vector<int32_t>& tris) {
    if (depth == 0 || rec.off) return;
    keptmesh* k = nullptr;
    for (auto& m : rec.meshes)
        if (&m.b->mch == &mch) k = &m;
    if (!k) {
        // A bundle the move did not keep: its statistics alone.
        for (const auto& row : dt)
            for (const auto& d : row)
                if (!k && d && d->msh && &d->msh->mch == &mch) {
                    meshstate st;
                    st.part = true;
                    rec.meshes.push_back({d->msh, std::move(st), {}});
                    k = &rec.meshes.back();
                }
        if (!k) return;
    }
    if (!k->st.part) return; // kept whole already
    const size_t ntri = mch.mshset.size();
    if (k->noted.size() != ntri) k->noted.assign(ntri, 0);
    // The records are asked for ahead, a few triangles before they are copied.
    constexpr size_t ahead = 8;
    for (size_t j = 0; j < std::min(ahead, tris.size()); ++j)
        if (size_t(tris[j]) < ntri) fetchahead(&mch.mshset[size_t(tris[j])], sizeof(mshcel));
    k->st.cels.reserve(k->st.cels.size() + tris.size());
    for (size_t j = 0; j < tris.size(); ++j) {
        if (j + ahead < tris.size() && size_t(tris[j + ahead]) < ntri)
            fetchahead(&mch.mshset[size_t(tris[j + ahead])], sizeof(mshcel));
        const int32_t n = tris[j];
        if (n >= 0 && size_t(n) < ntri && !k->noted[size_t(n)]) {
            k->noted[size_t(n)] = 1;
            k->st.cels.emplace_back(n, mch.mshset[size_t(n)]);
        }
    }
}

void editor::begin(const QString& name, scope, int32_t, int32_t) {
    // The caller may change any bundle of the table.
    beginon(name, {});
}

void editor::beginon(const QString& name, std::initializer_list<mshp*> only) {
    const auto keep = [&] {
        for (const auto& row : dt)
            for (const auto& d : row)
                if (d && d->msh &&
                    (only.size() == 0 ||
                     std::find(only.begin(), only.end(), d->msh.get()) != only.end()))
                    keepmesh(d->msh);
    };
    if (depth > 0) {
        ++depth;
        // Inside a caller's bracket: the bundles it did not keep yet.
        if (!rec.off) keep();
        return;
    }
    if (!startstep(name)) return;
    keep();
    for (const auto& [id, m] : backups) rec.backups.emplace_back(id, mshbs(*m));
}

void editor::beginpoints(const QString& name, dtm& d, const std::vector<uint8_t>& which,
                         bool drag) {
    const std::shared_ptr<mshp>& b = d.msh;
    const mshbs& m = b->msh;
    const mshch& c = b->mch;
    const size_t ntri = size_t(2) * size_t(std::max(m.wd, 0)) * size_t(std::max(m.ht, 0));
    if (depth > 0 || m.wd <= 0 || m.ht <= 0 || m.mps.size() != size_t(m.npoints()) ||
        which.size() != m.mps.size() || c.wd != m.wd || c.ht != m.ht || c.mshset.size() != ntri ||
        c.mshmsk.size() != ntri || c.mshseu.size() != ntri) {
        beginon(name, {b.get()});
        return;
    }
    // The moved points and the triangles with a moved corner (both of each cell around a
    // moved point), found first: their records lie far apart and are seldom in the caches after
    // a pause, so they are asked for before the rest of the step begins, which then runs while
    // they come.
    std::vector<std::pair<int32_t, posflt>> moved;
    std::vector<uint8_t> noted;
    std::vector<int32_t> tris;
    if (depth == 0 && hist.maxsteps() > 0) {
        for (size_t i = 0; i < which.size(); ++i)
            if (which[i]) moved.emplace_back(int32_t(i), m.mps[i]);
        noted.assign(ntri, 0);
        tris.reserve(8 * moved.size());
        // Both selections that the step compares, asked for with the records.
        const auto* newest = newestselection(b);
        for (const seld* e : {static_cast<const seld*>(&b->sel), newest ? newest->get() : nullptr})
            if (e)
                for (const auto* v : {&e->pt, &e->tr, &e->sq, &e->rd, &e->ptnmtr, &e->ptnmsq})
                    if (!v->empty()) fetchahead(v->data(), v->size());
        const int32_t pw = m.wd + 1;
        for (const auto& [i, p] : moved) {
            const int32_t pi = i % pw, pj = i / pw;
            for (int32_t cj = std::max(pj - 1, 0); cj <= std::min(pj, m.ht - 1); ++cj)
                for (int32_t ci = std::max(pi - 1, 0); ci <= std::min(pi, m.wd - 1); ++ci)
                    for (int32_t n = 2 * (cj * m.wd + ci), e = n + 2; n < e; ++n) {
                        if (noted[size_t(n)]) continue;
                        noted[size_t(n)] = 1;
                        tris.push_back(n);
                        fetchahead(&c.mshset[size_t(n)], sizeof(mshcel));
                        fetchahead(&c.mshmsk[size_t(n)], sizeof(mshcem));
                        fetchahead(&c.mshseu[size_t(n)], sizeof(mshcen));
                    }
        }
    }
    // A drag's renders never ask whether a source's picture is what a full render gives, and
    // every later step looks at them again before it asks: only the composite is looked at.
    // A move leaves the table as it is: its step keeps none (after a pause, taking each shared
    // entry of the table waits for memory on its own).
    if (!startstep(name, !drag, true)) return;
    keptmesh k{b, {}, std::move(noted)};
    meshstate& st = k.st;
    st.part = true;
    st.points = true;
    st.moved = std::move(moved);
    std::copy(std::begin(m.avg), std::end(m.avg), std::begin(st.avg));
    std::copy(std::begin(m.avgbox), std::end(m.avgbox), std::begin(st.avgbox));
    st.psel = selectionof(b);
    st.cels.reserve(tris.size());
    st.shapes.reserve(tris.size());
    for (const int32_t n : tris) {
        st.cels.emplace_back(n, c.mshset[size_t(n)]);
        st.shapes.push_back({n, c.mshmsk[size_t(n)], c.mshseu[size_t(n)]});
    }
    rec.meshes.push_back(std::move(k));
}

const std::shared_ptr<const seld>* editor::newestselection(const std::shared_ptr<mshp>& b) const {
    if (const step* s = hist.undostep())
        for (const meshchange& c : s->meshes)
            if (c.b == b && c.after && c.after->psel) return &c.after->psel;
    return nullptr;
}

std::shared_ptr<const seld> editor::selectionof(const std::shared_ptr<mshp>& b) const {
    // Between two moves the selection mostly stays as it was: the newest step's is shared.
    const auto* last = newestselection(b);
    if (last && sameflags(b->sel, **last)) return *last;
    return std::make_shared<const seld>(b->sel);
}

std::shared_ptr<const tablestate> editor::tablethen() {
    if (!rec.table) {
        const step* s = hist.undostep();
        const std::shared_ptr<const tablestate> last = s ? s->after : nullptr;
        rec.table = sharedtable(last);
        rec.newtable = rec.table != last;
    }
    return rec.table;
}

bool editor::startstep(const QString& name, bool sources, bool latetable) {
    if (depth++ > 0) return false;
    rec = {};
    // A history that keeps no steps records none.
    rec.off = hist.maxsteps() == 0;
    if (rec.off) return false;
    rec.state = compositestate();
    rec.name = name;
    rec.latetable = latetable;
    if (!latetable) tablethen();
    std::erase_if(exact, [](const exactpicture& e) { return e.im.expired(); });
    rec.exact = stillexact(exact, sources);
    return true;
}

std::vector<exactpicture> editor::stillexact(const std::vector<exactpicture>& ex,
                                             bool sources) const {
    // The pictures that are still what a full render of the model gives.
    std::vector<exactpicture> r;
    std::optional<uint64_t> composite;
    meshsums sums;
    for (const exactpicture& e : ex) {
        if (e.im.expired()) continue;
        const dtm* ds = dt[1][0].get();
        if (ds && ((ds->imd && refersto(e.im, ds->imd)) || (ds->imt && refersto(e.im, ds->imt)))) {
            if (!composite) composite = print(nullptr, &sums);
            if (*composite == e.print) r.push_back(e);
            continue;
        }
        if (!sources) {
            r.push_back(e);
            continue;
        }
        for (const auto& d : dt[0])
            if (d && d->imd && refersto(e.im, d->imd) && print(d.get(), &sums) == e.print)
                r.push_back(e);
    }
    return r;
}

uint64_t editor::print(const dtm* source, meshsums* sums) const {
    hasher h;
    h.val(core.thrshd);
    h.val(core.thindifst);
    h.val(core.thindiffusionch);
    if (source) {
        h.val(source);
        h.val(source->img.get());
        h.val(source->imd.get());
        h.mesh(source->msh.get(), sums);
        return h.h;
    }
    h.val(core.mskwd);
    h.val(core.antialiasch);
    h.val(core.dstimgnm);
    for (size_t q = 0; q < 2; ++q)
        for (const auto& d : dt[q]) {
            h.val(d.get());
            if (!d) continue;
            h.val(d->img.get());
            h.val(d->imd.get());
            h.val(d->imt.get());
            h.mesh(d->msh.get(), sums);
            if (d->mgn) h.bytes(&*d->mgn, sizeof(magnfd));
        }
    return h.h;
}

void editor::markexact(const std::shared_ptr<imgd>& im, uint64_t p) {
    if (!im) return;
    std::erase_if(exact, [&im](const exactpicture& e) { return refersto(e.im, im); });
    exact.push_back({im, p});
}

void editor::markrendered(render k, dtm* d) {
    const auto unmark = [this](const std::shared_ptr<imgd>& im) {
        if (im) std::erase_if(exact, [&im](const exactpicture& e) { return refersto(e.im, im); });
    };
    const dtm* ds = dt[1][0].get();
    const auto composite = [&] {
        if (ds) {
            unmark(ds->imd);
            unmark(ds->imt);
        }
    };
    switch (k) {
    case render::full:
        composite();
        // Only over a background is the warped picture written, and only then is the
        // working picture made of the model alone.
        if (ds && ds->msh && core.backgroundrows()) {
            const uint64_t p = print(nullptr);
            markexact(ds->imd, p);
            markexact(ds->imt, p);
        }
        return;
    case render::sourcefull:
        composite();
        if (d && d->msh) markexact(d->imd, print(d));
        return;
    case render::sourcering:
    case render::sourcedrag:
        if (d) unmark(d->imd);
        composite();
        return;
    case render::ring:
    case render::drag:
        composite();
        return;
    }
}

bool editor::exactatstart(const std::shared_ptr<imgd>& im) const {
    return im && std::any_of(rec.exact.begin(), rec.exact.end(),
                             [&im](const exactpicture& e) { return refersto(e.im, im); });
}

void editor::abandon() {
    if (depth == 0) return;
    if (--depth == 0) rec = {};
}

void editor::commit() {
    if (depth == 0 || --depth > 0) return;
    if (rec.off) {
        rec = {};
        return;
    }
    step s;
    s.name = rec.name;
    s.bytes = sizeof(step);
    // An edit that leaves the table as it is keeps none: by the time an undo or a redo takes
    // its step, the steps after it have put the table back as the edit left it.
    if (!rec.latetable || rec.table) {
        s.before = tablethen();
        s.after = sharedtable(s.before);
        s.bytes += (rec.newtable ? sizeof(tablestate) : 0) +
                   (s.after != s.before ? sizeof(tablestate) : 0);
    }
    // Whether a bundle changed beside the statistics the renders wrote.
    bool meshes = false;
    for (keptmesh& k : rec.meshes) {
        std::optional<meshstate> now;
        if (k.st.part) {
            now = partnow(*k.b, k.st);
            const bool same = samepoints(k.st, *now);
            if (same && now->cels.empty()) continue;
            meshes = meshes || !same;
        } else {
            const bool same = samemesh(*k.b, k.st);
            if (same && samestats(k.b->mch, k.st.whole->mch)) continue;
            meshes = meshes || !same;
            now = meshof(*k.b);
        }
        meshchange c{k.b, std::make_shared<const meshstate>(std::move(k.st)),
                     std::make_shared<const meshstate>(std::move(*now))};
        s.bytes += c.before->bytes() + c.after->bytes();
        s.meshes.push_back(std::move(c));
    }
    for (renderrec& r : rec.renders) {
        for (picturechange& c : r.pictures) {
            // Where the render cannot run again, the box as it came out of it.
            if (!r.again && !c.whole && !c.before.hsv.empty())
                c.after =
                    grabbox(*c.im, c.before.x0, c.before.y0, c.before.x1, c.before.y1, c.bitmap);
            s.bytes += c.bytes();
        }
        s.bytes += sizeof(renderrec);
    }
    s.renders = std::move(rec.renders);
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
    s.exactbefore = std::move(rec.exact);
    s.exactafter = exact;
    s.statebefore = rec.state;
    s.stateafter = compositestate();
    for (const renderrec& r : s.renders)
        for (const picturechange& c : r.pictures)
            for (const auto& a : {c.chain ? c.chain->pixels : nullptr, c.from})
                if (a && std::find(s.anchors.begin(), s.anchors.end(), a) == s.anchors.end())
                    s.anchors.push_back(a);
    rec = {};
    // With the model and the table as they were, the step is there only when the renders
    // changed a pixel (a model changed before without a render); only then are pixels compared.
    if (!meshes && s.backups.empty() && s.before == s.after &&
        std::all_of(s.renders.begin(), s.renders.end(), [](const renderrec& r) {
            return std::all_of(r.pictures.begin(), r.pictures.end(), unchanged);
        }))
        return;
    hist.push(std::move(s));
    historymoved();
}

// ---------------------------------------------------------------------------------------------
// Renders of an edit and what they rewrite

void editor::runcore(const renderrec& r) {
    dtm* d = r.d.get();
    switch (r.k) {
    case render::full:
        core.transfrma();
        break;
    case render::ring:
        if (d) core.transfrm(*d, r.q);
        break;
    case render::drag:
        core.transfrmp(r.ips);
        break;
    case render::sourcefull:
        if (d) core.transfrmca(*d);
        break;
    case render::sourcering:
        if (d) core.transfrmc(*d);
        break;
    case render::sourcedrag:
        if (d) core.transfrmcp(*d, r.ips);
        break;
    }
}

void editor::run(render k, dtm* d, int32_t q, posint ips) {
    if (!recording() || rec.off) {
        renderrec r;
        r.k = k;
        r.q = q;
        r.ips = ips;
        r.d = std::shared_ptr<dtm>(std::shared_ptr<dtm>(), d); // not owned, for this call only
        runcore(r);
        markrendered(k, d);
        if (k == render::full || k == render::ring || k == render::drag) setstate(++states);
        if (k == render::sourcering || k == render::sourcedrag) editedsource(d);
        return;
    }
    renderrec r;
    r.k = k;
    r.q = q;
    r.ips = ips;
    if (d) {
        for (const auto& row : dt)
            for (const auto& e : row)
                if (e.get() == d) r.d = e;
        // A document outside the table cannot be rendered again by a redo: its boxes are kept
        // as they come out.
        if (!r.d) {
            r.d = std::shared_ptr<dtm>(std::shared_ptr<dtm>(), d);
            r.again = false;
        }
    }
    keepfor(r);
    runcore(r);
    markrendered(k, d);
    if (k == render::full || k == render::ring || k == render::drag) setstate(++states);
    if (k == render::sourcering || k == render::sourcedrag) editedsource(d);
    if (!r.again) r.d.reset();
    rec.renders.push_back(std::move(r));
}

void editor::keepwhole(renderrec& r, const std::shared_ptr<imgd>& im, bool bitmap) {
    if (!im || !im->hasrows()) return;
    // A picture that came with this edit has nothing to give back, and one rewritten whole
    // before in this edit has its pixels from before the edit kept already.
    const auto known = [&im](const docstate& st) {
        return st.img == im || st.imd == im || st.imt == im;
    };
    bool was = false;
    for (const auto& row : tablethen()->docs)
        for (const docstate& st : row) was = was || known(st);
    if (!was) return;
    for (const renderrec& o : rec.renders)
        for (const picturechange& c : o.pictures)
            if (c.im == im && c.whole) return;
    picturechange c;
    c.im = im;
    c.bitmap = bitmap;
    const QImage* bm = im->img.get();
    const bool exchange = !bitmap || (bm && bm->width() == im->x && bm->height() == im->y &&
                                      (bm->format() == QImage::Format_RGB32 ||
                                       bm->format() == QImage::Format_ARGB32 ||
                                       bm->format() == QImage::Format_ARGB32_Premultiplied));
    std::shared_ptr<imgd> sp = exchange ? spares->take(*im, bitmap) : nullptr;
    if (sp && im->swappixels(*sp, bitmap)) {
        c.whole = std::move(sp);
    } else {
        c.before = grabbox(*im, 0, 0, im->x, im->y, bitmap);
        r.again = false;
    }
    r.pictures.push_back(std::move(c));
}

void editor::keeppart(renderrec& r, const std::shared_ptr<imgd>& im, box b, bool bitmap) {
    if (!im || !im->hasrows() || b.x0 >= b.x1 || b.y0 >= b.y1) return;
    picturechange c;
    c.im = im;
    c.bitmap = bitmap;
    c.before = grabbox(*im, b.x0, b.y0, b.x1, b.y1, bitmap);
    if (c.before.hsv.empty()) return;
    r.pictures.push_back(std::move(c));
}

void editor::keepfor(renderrec& r) {
    dtm* ds = dt[1][0].get();
    dtm* d = r.d.get();
    // The composite's warped picture is written only over a background.
    const bool warped = core.backgroundrows() != nullptr;
    // Pictures that were what a full render gives need nothing kept: an undo renders them
    // whole again.
    const auto redraw = [&](std::initializer_list<std::shared_ptr<imgd>> ims) {
        for (const auto& im : ims)
            if (!exactatstart(im)) return false;
        for (const auto& im : ims) {
            picturechange c;
            c.im = im;
            c.bitmap = true;
            c.redraw = true;
            r.pictures.push_back(std::move(c));
        }
        return true;
    };
    // A source's working picture put back from a copy of it: nothing kept.
    const auto fromcopy = [&](const dtm& o) {
        const auto a = sourcecopy(o);
        if (!a) return false;
        picturechange c;
        c.im = o.imd;
        c.bitmap = true;
        c.from = a;
        r.pictures.push_back(std::move(c));
        return true;
    };
    // The composite drawn again through a chain of steps: nothing kept.
    const auto chained = [&](const std::shared_ptr<const replaychain>& ch) {
        for (const auto& im : {ds->imt, ds->imd}) {
            picturechange c;
            c.im = im;
            c.bitmap = true;
            c.redraw = true;
            c.chain = ch;
            r.pictures.push_back(std::move(c));
        }
    };
    switch (r.k) {
    case render::full: {
        // The full render writes every pixel of both pictures when it runs at all.
        const auto rows = [](const std::shared_ptr<imgd>& im) {
            return im && im->hasrows() && im->x > 0 && im->y > 0;
        };
        if (!ds || !ds->msh || !rows(ds->imt) || !rows(ds->imd)) return;
        if (ds->imt->x != ds->imd->x || ds->imt->y != ds->imd->y) {
            keeppart(r, ds->imt, {0, 0, ds->imt->x, ds->imt->y}, false);
            keeppart(r, ds->imd, {0, 0, ds->imd->x, ds->imd->y});
            return;
        }
        if (warped && redraw({ds->imt, ds->imd})) return;
        if (warped) keepwhole(r, ds->imt, false);
        keepwhole(r, ds->imd, true);
        return;
    }
    case render::sourcefull:
        // The same for a source's working picture over its own picture.
        if (!d || !d->msh || !d->img || !d->img->hasrows() || !d->imd || !d->imd->hasrows()) return;
        if (d->img->x < d->imd->x || d->img->y < d->imd->y)
            keeppart(r, d->imd, {0, 0, d->imd->x, d->imd->y});
        else if (!redraw({d->imd}))
            keepwhole(r, d->imd, true);
        return;
    case render::ring: {
        if (!ds || !ds->msh || !d) return;
        seld* sp = r.q == 0 ? (d->msh ? &d->msh->sel : nullptr) : &ds->msh->sel;
        if (!sp) return;
        box b = ringbox(ds->msh->mch, sp->rd);
        if (r.q == 0) {
            // The box the render writes back, as it works it out.
            sp->xselaveragebox(ds->msh->msh, 1);
            addselbox(b, sp->xavgbox);
        } else {
            addselbox(b, sp->tavgbox);
        }
        if (ds->imd) setarea(r, b, ds->imd->x, ds->imd->y);
        // Keeping the box costs about what rendering it does; drawing the picture again costs
        // the undo one full render (and the chain's renders), well within a frame's time.
        if (ds->imd && warped) {
            if (redraw({ds->imt, ds->imd})) return;
            // Made by partial renders since a full one or since a copy of its pixels: drawn
            // again through them (for a source's selection, from a copy only).
            if (auto ch = chainfor(r.q != 1); ch) {
                chained(ch);
                return;
            }
        }
        if (warped) keeppart(r, ds->imt, b, false);
        keeppart(r, ds->imd, b);
        return;
    }
    case render::sourcering: {
        if (!d || !d->msh) return;
        box b = ringbox(d->msh->mch, d->msh->sel.rd);
        addselbox(b, d->msh->sel.tavgbox);
        if (d->imd) setarea(r, b, d->imd->x, d->imd->y);
        if (d->imd && redraw({d->imd})) return;
        if (fromcopy(*d)) return;
        keeppart(r, d->imd, b);
        return;
    }
    case render::drag:
    case render::sourcedrag: {
        const bool src = r.k == render::sourcedrag;
        dtm* o = src ? d : ds;
        if (!o || !o->msh) return;
        const mshch& mch = o->msh->mch;
        int32_t c0, cw, r0, rh;
        dragcells(r.ips.x, src ? 1 : 2, src ? 2 : 4, mch.wd, c0, cw);
        dragcells(r.ips.y, src ? 1 : 2, src ? 2 : 4, mch.ht, r0, rh);
        box b = cellsbox(mch, c0, cw, r0, rh);
        addpoints(b, o->msh->msh, c0, c0 + cw, r0, r0 + rh);
        if (src && o->imd) {
            setarea(r, b, o->imd->x, o->imd->y);
            if (fromcopy(*o)) return;
        }
        if (!src && o->imd) {
            setarea(r, b, o->imd->x, o->imd->y);
            // From a copy of the composite's pixels and the steps since, when there is one.
            if (warped && o->imt)
                if (auto ch = chainfor(true); ch) {
                    chained(ch);
                    return;
                }
        }
        if (!src && warped) keeppart(r, o->imt, b, false);
        keeppart(r, o->imd, b);
        return;
    }
    }
}

std::shared_ptr<const replaychain> editor::chainfor(bool pixels) {
    const dtm* ds = dt[1][0].get();
    if (!ds || !ds->msh || !ds->imd || !ds->imt) return nullptr;
    const auto composite = [ds](const std::vector<exactpicture>& ex) {
        int n = 0;
        for (const exactpicture& e : ex)
            n += !e.im.expired() && (refersto(e.im, ds->imd) || refersto(e.im, ds->imt));
        return n == 2;
    };
    // A step of renders of the composite alone, on the destination's bundle alone.
    const auto eligible = [&](const step& st) {
        if (st.before != st.after && (!st.before || !st.after || !(*st.before == *st.after)))
            return false;
        for (const meshchange& m : st.meshes)
            if (m.b != ds->msh) return false;
        for (const renderrec& r : st.renders) {
            if (!r.again || !(r.k == render::drag || (r.k == render::ring && r.q == 1 && r.d)))
                return false;
            for (const picturechange& c : r.pictures)
                if (c.whole || (c.im != ds->imd && c.im != ds->imt)) return false;
        }
        return true;
    };
    // A copy of the pictures as they are now and in the state st.
    const auto copyof = [&](uint64_t st) -> std::shared_ptr<const pixelanchor> {
        for (const auto& w : anchors) {
            auto a = w.lock();
            if (a && a->whole() && a->state == st && refersto(a->imd, ds->imd) &&
                refersto(a->imt, ds->imt) && a->rows->x == ds->imd->x && a->rows->y == ds->imd->y &&
                a->warped->x == ds->imt->x && a->warped->y == ds->imt->y)
                return a;
        }
        return nullptr;
    };
    // Walking back from now: a copy of pixels serves while each step began where the one
    // before it ended and the renders since have together written no more than one picture's
    // worth of pixels (an undo runs them again); the last full render serves at any cost.
    const size_t whole = size_t(std::max(ds->imd->x, 0)) * size_t(std::max(ds->imd->y, 0));
    uint64_t expect = compositestate();
    bool frompixels = true;
    size_t written = 0;
    std::shared_ptr<const pixelanchor> px;
    std::vector<const step*> chain; // newest first
    for (size_t k = hist.position();; --k) {
        if (frompixels && (px = copyof(expect))) break;
        if (k == 0 || chain.size() >= chainmost) return nullptr;
        const step* st = hist.stepat(k - 1);
        if (!pixels && composite(st->exactafter)) break;
        if (!eligible(*st)) return nullptr;
        if (st->stateafter != expect) frompixels = false;
        expect = st->statebefore;
        for (const renderrec& r : st->renders) written += areaof(areaof(r));
        if (written > whole) frompixels = false;
        if (pixels && !frompixels) return nullptr;
        chain.push_back(st);
        if (!pixels && composite(st->exactbefore)) {
            if (frompixels) px = copyof(expect);
            break;
        }
    }
    if (chain.empty() && !px) return nullptr;
    auto ch = std::make_shared<replaychain>();
    ch->pixels = px;
    for (auto st = chain.rbegin(); st != chain.rend(); ++st) {
        replaychain::link l;
        for (const meshchange& m : (*st)->meshes) {
            l.before = m.before;
            l.after = m.after;
        }
        for (const renderrec& r : (*st)->renders) l.renders.push_back(r.unpictured());
        ch->links.push_back(std::move(l));
    }
    return ch;
}

void editor::replay(const replaychain& ch, const std::vector<renderrec>& rs) {
    dtm* ds = dt[1][0].get();
    const std::shared_ptr<mshp> b = ds ? ds->msh : nullptr;
    if (!b) return;
    const meshstate now = meshof(*b);
    // Back to the bundle as it was where the chain starts.
    for (auto l = ch.links.rbegin(); l != ch.links.rend(); ++l)
        if (l->before) putmesh(*b, *l->before);
    if (ch.pixels && ch.pixels->whole()) {
        // The copy over every box written since: the renders of the links, and those of the
        // step being undone that drew through the chain.
        std::vector<renderrec> own;
        for (const renderrec& r : rs)
            if (std::any_of(r.pictures.begin(), r.pictures.end(),
                            [&ch](const picturechange& c) { return c.chain.get() == &ch; }))
                own.push_back(r);
        for (const box& a : chainareas(ch, own)) {
            if (ds->imt) copybox(*ds->imt, *ch.pixels->warped, a.x0, a.y0, a.x1, a.y1, false);
            if (ds->imd) copybox(*ds->imd, *ch.pixels->rows, a.x0, a.y0, a.x1, a.y1, true);
        }
    } else if (ch.pixels) {
        // Cut down to the boxes of every step that holds it, these among them.
        for (const pixelanchor::part& p : ch.pixels->parts) {
            if (ds->imt && !p.imt.hsv.empty()) putbox(*ds->imt, p.imt);
            if (ds->imd && !p.imd.hsv.empty()) putbox(*ds->imd, p.imd);
        }
    } else {
        core.transfrma();
    }
    for (const replaychain::link& l : ch.links) {
        if (l.after) putmesh(*b, *l.after);
        for (const renderrec& r : l.renders) runcore(r);
    }
    putmesh(*b, now);
}

// ---------------------------------------------------------------------------------------------
// Copies of the composite made between edits

uint64_t editor::compositestate() {
    const dtm* ds = dt[1][0].get();
    static const std::shared_ptr<imgd> none;
    if (seen.renders != core.rendercount || !refersto(seen.imd, ds ? ds->imd : none) ||
        !refersto(seen.imt, ds ? ds->imt : none))
        setstate(++states);
    return seen.state;
}

void editor::setstate(uint64_t st) {
    const dtm* ds = dt[1][0].get();
    static const std::shared_ptr<imgd> none;
    const std::shared_ptr<imgd>& imd = ds ? ds->imd : none;
    const std::shared_ptr<imgd>& imt = ds ? ds->imt : none;
    if (!refersto(seen.imd, imd)) seen.imd = imd;
    if (!refersto(seen.imt, imt)) seen.imt = imt;
    seen.renders = core.rendercount;
    seen.state = st;
}

bool editor::anchorwanted() {
    if (recording() || hist.maxsteps() == 0) return false;
    const dtm* ds = dt[1][0].get();
    // Only the warped composite is drawn again through chains.
    if (!ds || !ds->msh || !ds->imd || !ds->imt || !core.backgroundrows()) return false;
    const imgd& imd = *ds->imd;
    const imgd& imt = *ds->imt;
    if (!imd.hasrows() || !imt.hasrows() || imd.x <= 0 || imd.y <= 0 || imt.x != imd.x ||
        imt.y != imd.y || !imd.img)
        return false;
    if (refused == compositestate()) return false;
    const auto ch = chainfor(true);
    return !ch || ch->links.size() >= chainmost;
}

uint64_t editor::sourcestate() {
    if (sourceseen != core.sourcerendercount) newsourcestate();
    return sourcenow;
}

void editor::newsourcestate() {
    sourceseen = core.sourcerendercount;
    sourcenow = ++states;
}

std::shared_ptr<const pixelanchor> editor::sourcecopy(const dtm& d) {
    if (!d.imd) return nullptr;
    const uint64_t now = sourcestate();
    for (const auto& a : sourcecopies)
        if (a->whole() && a->state == now && refersto(a->imd, d.imd) && a->rows->x == d.imd->x &&
            a->rows->y == d.imd->y)
            return a;
    return nullptr;
}

void editor::editedsource(dtm* d) {
    std::shared_ptr<dtm> e;
    for (const auto& s : dt[0])
        if (s.get() == d) e = s;
    if (!e) return;
    std::erase_if(recentsources, [&e](const std::weak_ptr<dtm>& w) {
        const auto l = w.lock();
        return !l || l == e;
    });
    recentsources.insert(recentsources.begin(), e);
    if (recentsources.size() > recentmost) recentsources.resize(recentmost);
}

std::shared_ptr<dtm> editor::sourcewanted() {
    if (recording() || hist.maxsteps() == 0 || refusedsource == sourcestate()) return nullptr;
    for (const auto& w : recentsources) {
        const auto d = w.lock();
        if (!d || !d->msh || !d->imd || !d->imd->hasrows() || !d->imd->img || d->imd->x <= 0 ||
            d->imd->y <= 0 || std::find(dt[0].begin(), dt[0].end(), d) == dt[0].end())
            continue;
        if (!sourcecopy(*d)) return d;
    }
    return nullptr;
}

bool editor::idle() {
    const bool comp = anchorwanted();
    const std::shared_ptr<dtm> src = comp ? nullptr : sourcewanted();
    if (!comp && !src) {
        making.reset();
        return false;
    }
    const std::shared_ptr<imgd> imd = comp ? dt[1][0]->imd : src->imd;
    const std::shared_ptr<imgd> imt = comp ? dt[1][0]->imt : nullptr;
    const uint64_t now = comp ? compositestate() : sourcestate();
    // Pictures written since the copy began: begun anew.
    if (making && (making->composite != comp || making->state != now || making->imd.lock() != imd ||
                   making->imt.lock() != imt))
        making.reset();
    if (!making) {
        // The newest copy of the pictures goes back to the spare pixels first, but for what
        // its steps need.
        if (comp) {
            retire(anchor);
        } else {
            for (auto& a : sourcecopies)
                if (a->imd.lock() == imd) retire(a);
            std::erase_if(sourcecopies, [](const auto& a) { return !a; });
        }
        auto a = std::make_shared<pixelanchor>();
        a->composite = comp;
        a->imd = imd;
        a->imt = imt;
        a->state = now;
        a->rows = spares->take(*imd, true);
        if (comp) a->warped = a->rows ? spares->take(*imt, false) : nullptr;
        if (!a->whole()) {
            (comp ? refused : refusedsource) = now;
            return false;
        }
        making = std::move(a);
        maderows = 0;
    }
    const int32_t w = imd->x, h = imd->y;
    const int32_t y1 = std::min(h, maderows + std::max(1, int32_t(slicepixels / size_t(w))));
    if (!copybox(*making->rows, *imd, 0, maderows, w, y1, true) ||
        (comp && !copybox(*making->warped, *imt, 0, maderows, w, y1, false))) {
        making.reset();
        (comp ? refused : refusedsource) = now;
        return false;
    }
    maderows = y1;
    if (maderows < h) return true;
    if (comp) {
        anchor = std::move(making);
        std::erase_if(anchors, [](const auto& a) { return a.expired(); });
        anchors.push_back(anchor);
    } else {
        sourcecopies.push_back(std::move(making));
        // Copies of sources no longer edited go.
        std::erase_if(sourcecopies, [this](std::shared_ptr<pixelanchor>& a) {
            const auto im = a->imd.lock();
            for (const auto& w : recentsources)
                if (const auto d = w.lock(); d && im && d->imd == im) return false;
            retire(a);
            return true;
        });
    }
    making.reset();
    return anchorwanted() || sourcewanted();
}

void editor::retire(std::shared_ptr<pixelanchor>& held) {
    if (!held) return;
    std::shared_ptr<pixelanchor> a = std::move(held);
    // Every box the steps holding it put back on an undo.
    std::vector<box> need;
    for (size_t k = 0; k < hist.size(); ++k) {
        const step& s = *hist.stepat(k);
        std::vector<const replaychain*> seen;
        for (const renderrec& r : s.renders)
            for (const picturechange& c : r.pictures) {
                if (c.from == a && areaof(areaof(r)) > 0) need.push_back(areaof(r));
                if (c.chain && c.chain->pixels == a &&
                    std::find(seen.begin(), seen.end(), c.chain.get()) == seen.end()) {
                    seen.push_back(c.chain.get());
                    std::vector<renderrec> own;
                    for (const renderrec& o : s.renders)
                        if (std::any_of(
                                o.pictures.begin(), o.pictures.end(),
                                [&c](const picturechange& p) { return p.chain == c.chain; }))
                            own.push_back(o);
                    for (const box& b : chainareas(*c.chain, own)) need.push_back(b);
                }
            }
    }
    if (need.empty() || !a->whole()) return;
    // Boxes inside others go; the rest are kept as they are.
    const auto inside = [](const box& a, const box& b) {
        return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
    };
    std::vector<box> keep;
    for (size_t i = 0; i < need.size(); ++i) {
        bool covered = false;
        for (size_t j = 0; j < need.size() && !covered; ++j)
            covered = j != i && inside(need[i], need[j]) && (!inside(need[j], need[i]) || j < i);
        if (!covered) keep.push_back(need[i]);
    }
    const size_t was = a->bytes();
    for (const box& b : keep)
        a->parts.push_back(
            {grabbox(*a->rows, b.x0, b.y0, b.x1, b.y1, true),
             a->warped ? grabbox(*a->warped, b.x0, b.y0, b.x1, b.y1, false) : pixelbox{}});
    a->rows.reset();
    a->warped.reset();
    hist.resized(a.get(), was, a->bytes());
}

void editor::settle() {
    while (idle()) {
    }
}

// ---------------------------------------------------------------------------------------------
// Edits

void editor::movepoints(dtm& d, int32_t q, int32_t p, posflt delta,
                        const std::vector<uint8_t>& which, std::optional<posint> drag, int32_t nm) {
    if (!d.msh || which.size() != d.msh->msh.mps.size()) return;
    // Only the moved bundle changes, and the statistics the renders write.
    beginpoints(drag ? QStringLiteral("Move point") : QStringLiteral("Move points"), d, which,
                drag.has_value());
    mshbs& m = d.msh->msh;
    for (size_t i = 0; i < which.size(); ++i)
        if (which[i]) m.mps[i] += delta;
    d.msh->refresh(mshp::rfpoints);
    if (drag) {
        if (q == 0) run(render::sourcedrag, &d, q, *drag);
        run(render::drag, &d, q, *drag);
    } else {
        if (q == 0) run(render::sourcering, &d, q);
        run(render::ring, &d, q);
    }
    commit();
    edited(nm, q, p);
}

void editor::colourstep(const QString& name, dtm& d, int32_t q, int32_t p, int32_t t, int32_t vi,
                        const stepfield* f, int32_t nm) {
    if (!d.msh) return;
    beginon(name, {d.msh.get()});
    mshp& b = *d.msh;
    if (f) culgroups(b.mch, b.msh, applystep(t, vi, *f, b.msh, b.sel, b.mch));
    ringrender(d, q);
    commit();
    edited(nm, q, p);
}

void editor::settingstep(const QString& name, setting st, int32_t c, int32_t nm) {
    // The engine's setters render as well; here the value is set and the render recorded.
    beginon(name, {dt[1][0] ? dt[1][0]->msh.get() : nullptr});
    switch (st) {
    case setting::maskwidth:
        core.mskwd = float(c);
        break;
    case setting::antialias:
        core.antialiasch = uint8_t(c);
        break;
    case setting::thindiffusion:
        core.thindiffusionch = uint8_t(c);
        break;
    }
    run(render::full);
    commit();
    note n;
    n.kind = notekind::setting;
    n.nm = nm;
    n.s = st;
    n.c = c;
    announce(n);
}

void editor::maskwidth(int32_t c, int32_t nm) {
    settingstep(QStringLiteral("Soften edge"), setting::maskwidth, c, nm);
}

void editor::antialset(int32_t c, int32_t nm) {
    settingstep(QStringLiteral("Anti-alias"), setting::antialias, c, nm);
}

void editor::thindifset(int32_t c, int32_t nm) {
    settingstep(QStringLiteral("Thin diffusion"), setting::thindiffusion, c, nm);
}

void editor::background(int32_t k, int32_t nm) {
    beginon(QStringLiteral("Background"), {dt[1][0] ? dt[1][0]->msh.get() : nullptr});
    core.dstimgnm = k;
    run(render::full);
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
    const uint64_t was = compositestate();
    // A step without a table left it as it was.
    static const tablestate none;
    const bool table = s.before && s.after;
    const tablestate& t = !table ? none : after ? *s.after : *s.before;
    const tablestate& o = !table ? none : after ? *s.before : *s.after;
    for (size_t q = 0; q < 2 && table; ++q)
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
    if (table) {
        core.imgprsnm = t.imgprsnm;
        core.dstprsnm = t.dstprsnm;
        core.dstimgnm = t.dstimgnm;
        core.mskwd = t.mskwd;
        core.antialiasch = t.antialiasch;
        core.thindiffusionch = t.thindiffusionch;
    }
    for (const meshchange& m : s.meshes) putmesh(*m.b, after ? *m.after : *m.before);
    // A reference's canvas is its picture drawn at its placement: drawn again where the
    // placement or the picture differs on the two sides.
    for (size_t p = 1; p < size_t(imgmax); ++p) {
        const docstate& a = t.docs[1][p];
        const docstate& b = o.docs[1][p];
        if (a.d && a.d == b.d && a.imd == b.imd && a.imd && !(a == b)) a.d->refmake();
    }
    for (const backupchange& c : s.backups)
        for (const auto& [id, m] : backups)
            if (id == c.id) *m = after ? c.after : c.before;
    // The renders' pictures: backwards on undo, forwards on redo, where a render of a part
    // runs again on the pixels the undo gave back.
    const auto swap = [](const picturechange& c) {
        if (c.whole) c.im->swappixels(*c.whole, c.bitmap);
    };
    if (!after) {
        bool composite = false;
        for (auto r = s.renders.rbegin(); r != s.renders.rend(); ++r)
            for (auto c = r->pictures.rbegin(); c != r->pictures.rend(); ++c) {
                if (c->redraw)
                    composite = composite || r->k == render::full || r->k == render::ring ||
                                r->k == render::drag;
                else if (c->whole)
                    swap(*c);
                else if (c->from)
                    putcopy(*c->im, *c->from, areaof(*r));
                else
                    putbox(*c->im, c->before);
            }
        // Then the pictures drawn whole again, as they were drawn: the sources, then the
        // composite over them.
        for (const renderrec& r : s.renders)
            if (r.d && (r.k == render::sourcefull || r.k == render::sourcering) &&
                std::any_of(r.pictures.begin(), r.pictures.end(),
                            [](const picturechange& c) { return c.redraw; }))
                core.transfrmca(*r.d);
        if (composite) {
            std::shared_ptr<const replaychain> ch;
            for (const renderrec& r : s.renders)
                for (const picturechange& c : r.pictures)
                    if (c.chain) ch = c.chain;
            if (ch)
                replay(*ch, s.renders);
            else
                core.transfrma();
        }
    } else {
        for (const renderrec& r : s.renders) {
            bool part = false;
            for (const picturechange& c : r.pictures) {
                if (c.whole)
                    swap(c);
                else if (r.again)
                    part = true;
                else
                    putbox(*c.im, c.after);
            }
            if (part) runcore(r);
        }
    }
    for (const meshchange& m : s.meshes) putstats(*m.b, after ? *m.after : *m.before);
    exact = after ? s.exactafter : s.exactbefore;
    // A source's working picture written by the step holds pixels no copy knows.
    if (std::any_of(s.renders.begin(), s.renders.end(), [](const renderrec& r) {
            return r.k == render::sourcefull || r.k == render::sourcering ||
                   r.k == render::sourcedrag;
        }))
        newsourcestate();
    // The pixels of the other side, when the composite held this side's.
    if (was == (after ? s.statebefore : s.stateafter))
        setstate(after ? s.stateafter : s.statebefore);
    else
        setstate(++states);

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
