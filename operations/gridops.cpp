// Grid-structure operations: the plan of one reshaping (sub-mode, counts and refusals, new
// dimensions), the reshaping of points, selection flags, mask and colour planes for each
// variant, the preview and commit of one document, and the commit over the slot table.
#include "operations/gridops.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvane {

std::optional<gridvariant> gridvariantof(const QString& s) {
    if (s == QLatin1String("Jam Grid")) return gridvariant::jam;
    if (s == QLatin1String("Plow Grid")) return gridvariant::plow;
    if (s == QLatin1String("Add-Del Mesh")) return gridvariant::adddel;
    if (s == QLatin1String("Insert Mesh")) return gridvariant::insert;
    if (s == QLatin1String("Delete Mesh")) return gridvariant::del;
    return std::nullopt;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Plan: everything that depends only on the structural selection, the counts and the old
// dimensions, so that every document of one commit, and the preview, reshape alike.

struct gridplan {
    bool change = false;    // false: the mesh, its flags and its mask stay as they are
    int32_t wd = 0, ht = 0; // new dimensions
    int32_t mode = 0;       // walk of Jam and Plow Grid: 0 Left, 1 Right, 2 Upside, 3 Downside
    int32_t n0 = 0, n1 = 0, n2 = 0, n3 = 0; // counts after the refusals
    std::vector<uint8_t> markx, marky;      // Insert Mesh: marked cell columns and cell rows
    std::vector<int32_t> colmap, rowmap;    // Delete Mesh: old point column / row of each new one
};

bool rowwalk(int32_t mode) {
    return mode < 2;
}
bool reversewalk(int32_t mode) {
    return mode == 0 || mode == 2;
}

// One axis of Add-Del Mesh: the new size, or the old one with both counts cleared.
int32_t adddelaxis(int32_t n, int32_t& lo, int32_t& hi) {
    const int64_t w = int64_t(n) + lo + hi;
    if (w < mshmin || w > mshmax || int64_t(n) + lo <= 0 || int64_t(n) + hi <= 0) {
        lo = hi = 0;
        return n;
    }
    return int32_t(w);
}

// One axis of Insert Mesh: marks the cell lines with a selected square; returns the new size,
// or the old one with the count cleared when it would shrink or exceed mshmax.
int32_t insertaxis(int32_t n, int32_t& cnt, const std::vector<int32_t>& sqsm,
                   std::vector<uint8_t>& mark) {
    mark.assign(size_t(n), 0);
    int64_t marked = 0;
    for (int32_t c = 0; c < n && size_t(c) < sqsm.size(); ++c)
        if (sqsm[size_t(c)] > 0) {
            mark[size_t(c)] = 1;
            ++marked;
        }
    const int64_t w = int64_t(n) + int64_t(cnt) * marked;
    if (w < n || w > mshmax) {
        cnt = 0;
        return n;
    }
    return int32_t(w);
}

// One axis of Delete Mesh: the old indices of the point lines that stay. Full lines (more
// selected points than cells across) are left out only when del is set and at least mshmin
// cells remain.
std::vector<int32_t> deleteaxis(int32_t n, int32_t across, bool del,
                                const std::vector<int32_t>& ptsm) {
    std::vector<int32_t> keep;
    keep.reserve(size_t(n) + 1);
    for (int32_t c = 0; c <= n; ++c)
        if (!del || size_t(c) >= ptsm.size() || ptsm[size_t(c)] <= across) keep.push_back(c);
    if (int32_t(keep.size()) - 1 < mshmin || int32_t(keep.size()) - 1 == n) {
        keep.resize(size_t(n) + 1);
        for (int32_t c = 0; c <= n; ++c) keep[size_t(c)] = c;
    }
    return keep;
}

gridplan makeplan(gridvariant v, const mshbs& m, const seld& b, const opparams& prm) {
    gridplan pl;
    pl.wd = m.wd;
    pl.ht = m.ht;
    pl.mode = prm.vclck;
    pl.n0 = prm.n(0);
    pl.n1 = prm.n(1);
    pl.n2 = prm.n(2);
    pl.n3 = prm.n(3);
    const size_t np = size_t(m.npoints());
    if (!m.hascells() || m.mps.size() != np || b.wd != m.wd || b.ht != m.ht || b.pt.size() != np)
        return pl;

    switch (v) {
    case gridvariant::jam:
        pl.change = pl.mode >= 0 && pl.mode <= 3;
        break;
    case gridvariant::plow:
        pl.change =
            pl.mode >= 0 && pl.mode <= 3 && (rowwalk(pl.mode) ? b.ptsmyovr == 0 : b.ptsmxovr == 0);
        break;
    case gridvariant::adddel:
        pl.wd = adddelaxis(m.wd, pl.n0, pl.n1);
        pl.ht = adddelaxis(m.ht, pl.n2, pl.n3);
        pl.change = pl.wd != m.wd || pl.ht != m.ht || pl.n0 != 0 || pl.n2 != 0;
        break;
    case gridvariant::insert:
        pl.wd = insertaxis(m.wd, pl.n1, b.sqsmx, pl.markx);
        pl.ht = insertaxis(m.ht, pl.n0, b.sqsmy, pl.marky);
        pl.change = pl.wd != m.wd || pl.ht != m.ht;
        break;
    case gridvariant::del: {
        const bool cols = pl.mode == 1 || pl.mode == 2, rows = pl.mode == 0 || pl.mode == 2;
        pl.colmap = deleteaxis(m.wd, m.ht, cols, b.ptsmx);
        pl.rowmap = deleteaxis(m.ht, m.wd, rows, b.ptsmy);
        pl.wd = int32_t(pl.colmap.size()) - 1;
        pl.ht = int32_t(pl.rowmap.size()) - 1;
        pl.change = pl.wd != m.wd || pl.ht != m.ht;
        break;
    }
    }
    return pl;
}

// ---------------------------------------------------------------------------------------------
// Source and result of one reshaping

struct gridsrc {
    const mshbs& m;
    const uint8_t* own; // m's own selection flags, one per point
    const posbyt* msk;  // mask indexed like m's points, or none: no mask is reshaped
    const uint8_t* b;   // flags of the structural selection
    bool planes;        // reshape the nine colour planes
};

struct gridres {
    int32_t wd = 0, ht = 0;
    std::vector<posflt> mps;
    std::vector<uint8_t> pt;
    std::vector<posbyt> msk;
    std::array<std::vector<float>, 9> clr;

    void size(int32_t w, int32_t h, bool withmask, bool withplanes) {
        wd = w;
        ht = h;
        const size_t np = (size_t(w) + 1) * (size_t(h) + 1);
        mps.resize(np);
        pt.resize(np);
        if (withmask) msk.resize(np);
        if (withplanes)
            for (auto& c : clr) c.resize(4 * size_t(w) * size_t(h));
    }
};

void unchanged(const gridsrc& s, gridres& r) {
    r.wd = s.m.wd;
    r.ht = s.m.ht;
    const size_t np = s.m.mps.size();
    r.mps = s.m.mps;
    r.pt.assign(s.own, s.own + np);
    if (s.msk) r.msk.assign(s.msk, s.msk + np);
    if (s.planes) r.clr = s.m.clr;
}

// ---------------------------------------------------------------------------------------------
// Jam Grid and Plow Grid walk every line of points; a line has l + 1 points at stride st, and
// walk step k is point rev ? l - k : k of the line.

// Jam Grid on one line of points: a midpoint before every selected point but the first of the
// walk, the output filled from the walk's start and cut at the line's length. The split cell's
// x flag goes to the half nearer the lower index, its y flag to the other half.
void jamline(const posflt* q, const uint8_t* own, const posbyt* dm, const uint8_t* b, size_t st,
             int32_t l, bool rev, posflt* oq, uint8_t* of, posbyt* om) {
    auto at = [&](int32_t k) { return size_t(rev ? l - k : k) * st; };
    int32_t o = 0;
    for (int32_t k = 0; k <= l; ++k) {
        const size_t ik = at(k);
        bool split = false;
        uint8_t sx = 0;
        if (k > 0 && b[ik]) {
            const size_t ip = at(k - 1), io = at(o);
            oq[io] = (q[ip] + q[ik]) / 2.0f;
            of[io] = own[ik];
            if (om) {
                // The cell between the two points belongs to the entry of the lower index.
                const posbyt c = dm[rev ? ik : ip];
                if (rev) {
                    split = true;
                    sx = c.x;
                } else {
                    om[at(o - 1)] = {c.x, c.x};
                }
                om[io] = {c.y, c.y};
            }
            if (++o > l) break;
        }
        const size_t io = at(o);
        oq[io] = q[ik];
        of[io] = own[ik];
        if (om) om[io] = split ? posbyt{sx, sx} : dm[ik];
        if (++o > l) break;
    }
}

// Plow Grid on one line of points: selected points are skipped, the rest move toward the walk's
// start, and the end of the line is continued from the walk's last point by steps of -e.
void plowline(const posflt* q, const uint8_t* own, const posbyt* dm, const uint8_t* b, size_t st,
              int32_t l, bool rev, posflt e, posflt* oq, uint8_t* of, posbyt* om) {
    auto at = [&](int32_t k) { return size_t(rev ? l - k : k) * st; };
    int32_t o = 0;
    for (int32_t k = 0; k <= l; ++k) {
        const size_t ik = at(k);
        if (b[ik]) continue;
        const size_t io = at(o++);
        oq[io] = q[ik];
        of[io] = own[ik];
        if (om) om[io] = dm[ik];
    }
    const posflt last = q[at(l)];
    for (int32_t t = 1; o <= l; ++o, ++t) {
        const size_t io = at(o);
        oq[io] = last - float(t) * e;
        of[io] = 0;
        if (om) om[io] = {0, 0};
    }
}

// One line of plane values along a walk: nc cells, value v of the line at v * st; walk cell c
// has its near value (walk order) at near(c) and its far value at far(c).
struct planewalk {
    int32_t nc;
    bool rev;
    size_t st;
    size_t near(int32_t c) const { return size_t(rev ? 2 * (nc - 1 - c) + 1 : 2 * c) * st; }
    size_t far(int32_t c) const { return size_t(rev ? 2 * (nc - 1 - c) : 2 * c + 1) * st; }
    // Point of the structural selection at walk step k, as an offset at stride bs.
    size_t point(int32_t k, size_t bs) const { return size_t(rev ? nc - k : k) * bs; }
};

// Jam Grid on one plane line: a cell whose far point is selected is split at its mean value.
void jamplane(const planewalk& w, const float* in, const uint8_t* b, size_t bs, float* out) {
    int32_t o = 0;
    for (int32_t c = 0; c < w.nc; ++c) {
        const float a = in[w.near(c)], z = in[w.far(c)];
        if (b[w.point(c + 1, bs)]) {
            const float mid = (a + z) / 2.0f;
            out[w.near(o)] = a;
            out[w.far(o)] = mid;
            if (++o == w.nc) break;
            out[w.near(o)] = mid;
            out[w.far(o)] = z;
        } else {
            out[w.near(o)] = a;
            out[w.far(o)] = z;
        }
        if (++o == w.nc) break;
    }
}

// Plow Grid on one plane line: the values at selected points are dropped, so the cells on both
// sides of a removed point merge into one with the outer values, and a removed end point takes
// its cell with it; the rest of the line repeats the line's last value.
void plowplane(const planewalk& w, const float* in, const uint8_t* b, size_t bs, float* out) {
    int32_t o = 0, prev = -1;
    for (int32_t k = 0; k <= w.nc; ++k) {
        if (b[w.point(k, bs)]) continue;
        if (prev >= 0) {
            out[w.near(o)] = in[w.near(prev)];
            out[w.far(o)] = in[w.far(k - 1)];
            ++o;
        }
        prev = k;
    }
    const float last = in[w.far(w.nc - 1)];
    if (prev >= 0 && prev < w.nc && o < w.nc) {
        out[w.near(o)] = in[w.near(prev)];
        out[w.far(o)] = last;
        ++o;
    }
    for (; o < w.nc; ++o) out[w.near(o)] = out[w.far(o)] = last;
}

void walkgrid(gridvariant v, const gridplan& pl, const gridsrc& s, gridres& r) {
    const mshbs& m = s.m;
    r.size(m.wd, m.ht, s.msk != nullptr, s.planes);
    const bool rows = rowwalk(pl.mode), rev = reversewalk(pl.mode);
    const size_t pw = size_t(m.wd) + 1;
    const int32_t nlines = rows ? m.ht + 1 : m.wd + 1, l = rows ? m.wd : m.ht;
    const size_t st = rows ? 1 : pw;
    posflt e{0, 0};
    if (v == gridvariant::plow) {
        const mtrxdt& a = m.avg[0];
        e = pl.mode == 0   ? a.vx
            : pl.mode == 1 ? posflt{0, 0} - a.vx
            : pl.mode == 2 ? a.vy
                           : posflt{0, 0} - a.vy;
    }
    for (int32_t n = 0; n < nlines; ++n) {
        const size_t base = rows ? size_t(n) * pw : size_t(n);
        posbyt* om = s.msk ? r.msk.data() + base : nullptr;
        const posbyt* dm = s.msk ? s.msk + base : nullptr;
        if (v == gridvariant::jam)
            jamline(m.mps.data() + base, s.own + base, dm, s.b + base, st, l, rev,
                    r.mps.data() + base, r.pt.data() + base, om);
        else
            plowline(m.mps.data() + base, s.own + base, dm, s.b + base, st, l, rev, e,
                     r.mps.data() + base, r.pt.data() + base, om);
    }
    if (!s.planes) return;

    // Plane rows for a walk along point rows, plane columns for one along point columns. Each
    // plane line takes its selection test from the point line of its corners: upper (left)
    // corners of cell line j from point line j, lower (right) corners from point line j + 1.
    const size_t pw2 = 2 * size_t(m.wd);
    const planewalk w{rows ? m.wd : m.ht, rev, rows ? 1 : pw2};
    const int32_t nplanelines = rows ? 2 * m.ht : 2 * m.wd;
    for (int k = 0; k < 9; ++k) {
        const float* in = m.clr[size_t(k)].data();
        float* out = r.clr[size_t(k)].data();
        for (int32_t q = 0; q < nplanelines; ++q) {
            const size_t vbase = rows ? size_t(q) * pw2 : size_t(q);
            const int32_t pline = (q + 1) / 2;
            const uint8_t* b = s.b + (rows ? size_t(pline) * pw : size_t(pline));
            const size_t bs = rows ? 1 : pw;
            if (v == gridvariant::jam)
                jamplane(w, in + vbase, b, bs, out + vbase);
            else
                plowplane(w, in + vbase, b, bs, out + vbase);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Add-Del Mesh: new point (i', j') stands for old (i' - n0, j' - n2); points beyond the old grid
// continue it from the nearest edge point by the fitted average steps.

void adddel(const gridplan& pl, const gridsrc& s, gridres& r) {
    const mshbs& m = s.m;
    r.size(pl.wd, pl.ht, s.msk != nullptr, s.planes);
    const posflt vx = m.avg[0].vx, vy = m.avg[0].vy;
    const size_t pw = size_t(m.wd) + 1, npw = size_t(pl.wd) + 1;
    for (int32_t j = 0; j <= pl.ht; ++j) {
        const int32_t oj = j - pl.n2, jc = std::clamp(oj, 0, m.ht), ej = oj - jc;
        const size_t srow = size_t(jc) * pw, drow = size_t(j) * npw;
        for (int32_t i = 0; i <= pl.wd; ++i) {
            const int32_t oi = i - pl.n0, ic = std::clamp(oi, 0, m.wd), ei = oi - ic;
            const size_t si = srow + size_t(ic), di = drow + size_t(i);
            posflt p = m.mps[si];
            if (ei != 0) p += float(ei) * vx;
            if (ej != 0) p += float(ej) * vy;
            r.mps[di] = p;
            const bool kept = ei == 0 && ej == 0;
            r.pt[di] = kept ? s.own[si] : 0;
            if (s.msk) r.msk[di] = kept ? s.msk[si] : posbyt{0, 0};
        }
    }
    if (!s.planes) return;
    const int32_t pw2 = 2 * m.wd, ph2 = 2 * m.ht, npw2 = 2 * pl.wd, nph2 = 2 * pl.ht;
    for (int k = 0; k < 9; ++k) {
        const float* in = m.clr[size_t(k)].data();
        float* out = r.clr[size_t(k)].data();
        const float neutral = mshbs::neutral[k];
        for (int32_t q = 0; q < nph2; ++q) {
            const int32_t oq = q - 2 * pl.n2;
            float* orow = out + size_t(q) * size_t(npw2);
            if (oq < 0 || oq >= ph2) {
                std::fill(orow, orow + npw2, neutral);
                continue;
            }
            const float* irow = in + size_t(oq) * size_t(pw2);
            for (int32_t p = 0; p < npw2; ++p) {
                const int32_t op = p - 2 * pl.n0;
                orow[p] = op >= 0 && op < pw2 ? irow[op] : neutral;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Insert Mesh: n points evenly into every marked cell of a line, first along the point rows
// (new cell columns), then along the point columns of that result (new cell rows).

struct pointgrid {
    posflt* q;
    uint8_t* f;
    posbyt* m; // or none
};

// One line of l + 1 points at stride is, written at stride os. Inserted points step on from
// the previous output point, take its flag and its lower-right mask flag for both triangles.
void insertline(const posflt* q, const uint8_t* f, const posbyt* m, size_t is, int32_t l,
                const uint8_t* mark, int32_t n, pointgrid o, size_t os) {
    size_t j = 0;
    for (int32_t c = 0; c <= l; ++c) {
        const size_t ic = size_t(c) * is;
        o.q[j] = q[ic];
        o.f[j] = f[ic];
        if (o.m) o.m[j] = m[ic];
        j += os;
        if (c == l || !mark[c]) continue;
        const posflt step = (q[ic + is] - q[ic]) / float(n + 1);
        for (int32_t t = 0; t < n; ++t, j += os) {
            o.q[j] = o.q[j - os] + step;
            o.f[j] = o.f[j - os];
            if (o.m) {
                const uint8_t y = o.m[j - os].y;
                o.m[j] = {y, y};
            }
        }
    }
}

// One plane line of nc cells at stride is, written at stride os: the pair (a, b) of a marked
// cell becomes n + 1 pairs that interpolate linearly from a to b.
void insertplane(const float* in, size_t is, int32_t nc, const uint8_t* mark, int32_t n, float* out,
                 size_t os) {
    size_t j = 0;
    for (int32_t c = 0; c < nc; ++c) {
        const float a = in[size_t(2 * c) * is], b = in[size_t(2 * c + 1) * is];
        if (!mark[c]) {
            out[j] = a;
            out[j + os] = b;
            j += 2 * os;
            continue;
        }
        const float s = (b - a) / float(n + 1);
        for (int32_t t = 0; t < n; ++t, j += 2 * os) {
            out[j] = a + float(t) * s;
            out[j + os] = a + float(t + 1) * s;
        }
        out[j] = a + float(n) * s;
        out[j + os] = b;
        j += 2 * os;
    }
}

void insert(const gridplan& pl, const gridsrc& s, gridres& r) {
    const mshbs& m = s.m;
    const bool mk = s.msk != nullptr;

    // Columns: W' x ht.
    gridres c;
    c.size(pl.wd, m.ht, mk, s.planes);
    const size_t pw = size_t(m.wd) + 1, cpw = size_t(pl.wd) + 1;
    for (int32_t j = 0; j <= m.ht; ++j) {
        const size_t ib = size_t(j) * pw, ob = size_t(j) * cpw;
        insertline(m.mps.data() + ib, s.own + ib, mk ? s.msk + ib : nullptr, 1, m.wd,
                   pl.markx.data(), pl.n1,
                   {c.mps.data() + ob, c.pt.data() + ob, mk ? c.msk.data() + ob : nullptr}, 1);
    }
    if (s.planes) {
        const size_t pw2 = 2 * size_t(m.wd), cpw2 = 2 * size_t(pl.wd);
        for (int k = 0; k < 9; ++k)
            for (int32_t q = 0; q < 2 * m.ht; ++q)
                insertplane(m.clr[size_t(k)].data() + size_t(q) * pw2, 1, m.wd, pl.markx.data(),
                            pl.n1, c.clr[size_t(k)].data() + size_t(q) * cpw2, 1);
    }
    if (pl.ht <= m.ht) {
        r = std::move(c);
        return;
    }

    // Rows: W' x H', column by column from the first result.
    r.size(pl.wd, pl.ht, mk, s.planes);
    for (int32_t i = 0; i <= pl.wd; ++i) {
        const size_t b = size_t(i);
        insertline(c.mps.data() + b, c.pt.data() + b, mk ? c.msk.data() + b : nullptr, cpw, m.ht,
                   pl.marky.data(), pl.n0,
                   {r.mps.data() + b, r.pt.data() + b, mk ? r.msk.data() + b : nullptr}, cpw);
    }
    if (s.planes) {
        const size_t cpw2 = 2 * size_t(pl.wd);
        for (int k = 0; k < 9; ++k)
            for (size_t p = 0; p < cpw2; ++p)
                insertplane(c.clr[size_t(k)].data() + p, cpw2, m.ht, pl.marky.data(), pl.n0,
                            r.clr[size_t(k)].data() + p, cpw2);
    }
}

// ---------------------------------------------------------------------------------------------
// Delete Mesh: the new grid picks the kept point columns and rows. A new cell spans two kept
// lines: it takes the near values of the old cell after the first and the far values of the
// old cell before the second, so the cells beside a deleted interior line merge, and a deleted
// first or last line removes the cell next to it.

// Old plane index of each new plane index along one axis.
std::vector<int32_t> planemap(const std::vector<int32_t>& keep) {
    std::vector<int32_t> pm(2 * (keep.size() - 1));
    for (size_t c = 0; c + 1 < keep.size(); ++c) {
        pm[2 * c] = 2 * keep[c];
        pm[2 * c + 1] = 2 * (keep[c + 1] - 1) + 1;
    }
    return pm;
}

void del(const gridplan& pl, const gridsrc& s, gridres& r) {
    const mshbs& m = s.m;
    r.size(pl.wd, pl.ht, s.msk != nullptr, s.planes);
    const size_t pw = size_t(m.wd) + 1, npw = size_t(pl.wd) + 1;
    for (int32_t j = 0; j <= pl.ht; ++j) {
        const size_t srow = size_t(pl.rowmap[size_t(j)]) * pw, drow = size_t(j) * npw;
        for (int32_t i = 0; i <= pl.wd; ++i) {
            const size_t si = srow + size_t(pl.colmap[size_t(i)]), di = drow + size_t(i);
            r.mps[di] = m.mps[si];
            r.pt[di] = s.own[si];
            if (s.msk) r.msk[di] = s.msk[si];
        }
    }
    if (!s.planes) return;
    const std::vector<int32_t> px = planemap(pl.colmap), py = planemap(pl.rowmap);
    const size_t pw2 = 2 * size_t(m.wd);
    for (int k = 0; k < 9; ++k) {
        const float* in = m.clr[size_t(k)].data();
        float* out = r.clr[size_t(k)].data();
        for (size_t q = 0; q < py.size(); ++q) {
            const float* irow = in + size_t(py[q]) * pw2;
            float* orow = out + q * px.size();
            for (size_t p = 0; p < px.size(); ++p) orow[p] = irow[px[p]];
        }
    }
}

// ---------------------------------------------------------------------------------------------

void reshape(gridvariant v, const gridplan& pl, const gridsrc& s, gridres& r) {
    if (!pl.change) {
        unchanged(s, r);
        return;
    }
    switch (v) {
    case gridvariant::jam:
    case gridvariant::plow:
        walkgrid(v, pl, s, r);
        break;
    case gridvariant::adddel:
        adddel(pl, s, r);
        break;
    case gridvariant::insert:
        insert(pl, s, r);
        break;
    case gridvariant::del:
        del(pl, s, r);
        break;
    }
}

// The result as a mesh of type t with m's name and comment, and its new selection.
void assemble(gridres& r, const mshbs& m, int32_t t, mshbs& msh, seld& sel) {
    mshbs out;
    out.wd = r.wd;
    out.ht = r.ht;
    out.type = t;
    out.name = m.name;
    out.comm = m.comm;
    out.mps = std::move(r.mps);
    if (t & 1) {
        if (r.msk.size() == out.mps.size())
            out.msk = std::move(r.msk);
        else
            out.msk.assign(out.mps.size(), posbyt{0, 0});
    }
    if (t < 2) out.clr = std::move(r.clr);
    out.average();
    out.averagebox();

    seld ns(r.wd, r.ht);
    if (ns.pt.size() == r.pt.size()) ns.pt = std::move(r.pt);
    ns.checksel();

    msh = std::move(out);
    sel = std::move(ns);
}

// The flags of a document's own selection, or all clear when it has none of m's size.
const uint8_t* ownflags(const dtm& d, const mshbs& m, std::vector<uint8_t>& zero) {
    const size_t np = m.mps.size();
    if (d.msh && d.msh->sel.pt.size() == np) return d.msh->sel.pt.data();
    zero.assign(np, 0);
    return zero.data();
}

// A mesh whose planes are missing or of the wrong size gets neutral ones first.
const mshbs& withplanes(const mshbs& m, mshbs& fixed) {
    const size_t np = 4 * size_t(std::max(m.wd, 0)) * size_t(std::max(m.ht, 0));
    bool ok = true;
    for (const auto& c : m.clr) ok = ok && c.size() == np;
    if (ok) return m;
    fixed = mshbs(m, 0);
    return fixed;
}

} // namespace

void transfmsheachmk(gridvariant v, mshbs& msh, seld& sel, const dtm& d, const posbyt* dmsk,
                     const seld& bsel, const opparams& prm) {
    if (!d.msh) return;
    const mshbs& m = d.msh->msh;
    std::vector<uint8_t> zero;
    std::vector<posbyt> openmask;
    const uint8_t* own = ownflags(d, m, zero);
    if (!dmsk) {
        openmask.assign(m.mps.size(), posbyt{0, 0});
        dmsk = openmask.data();
    }
    const gridplan pl = makeplan(v, m, bsel, prm);
    const uint8_t* b = bsel.pt.size() == m.mps.size() ? bsel.pt.data() : own;
    gridres r;
    reshape(v, pl, {m, own, dmsk, b, false}, r);
    assemble(r, m, 3, msh, sel);
}

void transfmsheachcl(gridvariant v, mshbs& msh, seld& sel, const dtm& d, const seld& bsel,
                     const opparams& prm) {
    mshbs fixed;
    const mshbs& m = withplanes(msh, fixed);
    std::vector<uint8_t> zero;
    const uint8_t* own = ownflags(d, m, zero);
    const gridplan pl = makeplan(v, m, bsel, prm);
    const uint8_t* b = bsel.pt.size() == m.mps.size() ? bsel.pt.data() : own;
    gridres r;
    reshape(v, pl, {m, own, nullptr, b, true}, r);
    mshbs out;
    assemble(r, m, 0, out, sel);
    msh = std::move(out);
}

namespace {

// A bundle takes over a reshaped mesh and its selection, in place (references share the
// destination's bundle object), and everything derived from them is recomputed; the soft-mask
// rays only for the destination's mesh (culmask does nothing for other types).
void takeover(mshp& b, mshbs m, seld s) {
    b.msh = std::move(m);
    b.sel = std::move(s);
    b.mch = mshch(b.msh);
    b.refresh();
}

} // namespace

void commitgrid(gridvariant v, slottable& dt, const dtm& displayed, const mshbs& workmsh,
                const opparams& prm) {
    if (!displayed.msh) return;
    // Taken before any bundle changes: the displayed document may be the destination itself.
    const seld b(displayed.msh->sel);

    // Destination: reshaped, with the preview's mask, type 1; its bundle is replaced in place.
    if (const auto& dst = dt[1][0]; dst && dst->msh) {
        mshp& bd = *dst->msh;
        mshbs m(bd.msh, 0);
        seld s;
        transfmsheachcl(v, m, s, *dst, b, prm);
        if (workmsh.msk.size() == m.mps.size() && workmsh.wd == m.wd && workmsh.ht == m.ht) {
            m.msk = workmsh.msk;
        } else {
            // The working copy is not of this commit: reshape the destination's own mask.
            mshbs wm;
            seld ws;
            transfmsheachmk(v, wm, ws, *dst, bd.msh.hasmask() ? bd.msh.msk.data() : nullptr, b,
                            prm);
            m.msk = std::move(wm.msk);
            if (m.msk.size() != m.mps.size()) m.msk.assign(m.mps.size(), posbyt{0, 0});
        }
        m.type = 1;
        takeover(bd, std::move(m), std::move(s));
    }

    // Sources: the same without a mask.
    for (const auto& src : dt[0]) {
        if (!src || !src->msh) continue;
        mshp& bs = *src->msh;
        mshbs m(bs.msh, 0);
        seld s;
        transfmsheachcl(v, m, s, *src, b, prm);
        takeover(bs, std::move(m), std::move(s));
    }
}

} // namespace morvane
