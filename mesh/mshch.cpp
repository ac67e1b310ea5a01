// Per-triangle geometry, soft-mask neighbour rays and colour polynomials of one mesh.
#include "mesh/mshch.h"

#include "mesh/mshbs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

namespace morvane {

mshch::mshch(const mshbs& ms) : wd(ms.wd), ht(ms.ht), type(ms.type) {
    const size_t n = size_t(ntri());
    mshset.resize(n);
    mshmsk.resize(n);
    mshseu.resize(n);
    clrc.resize(n);
}

namespace {

// True when the mesh has cells and a full point array.
bool haspoints(const mshbs& ms) {
    return ms.wd > 0 && ms.ht > 0 && ms.mps.size() == size_t(ms.npoints());
}

// Keeps the arrays in step with the mesh; only a mesh of another size makes them change.
void fit(mshch& c, const mshbs& ms) {
    const size_t n = size_t(2) * size_t(ms.wd) * size_t(ms.ht);
    if (ms.wd == c.wd && ms.ht == c.ht && c.mshset.size() == n && c.mshmsk.size() == n &&
        c.mshseu.size() == n && c.clrc.size() == n)
        return;
    c.wd = ms.wd;
    c.ht = ms.ht;
    c.type = ms.type;
    c.mshset.resize(n);
    c.mshmsk.resize(n);
    c.mshseu.resize(n);
    c.clrc.resize(n);
}

// distmtrx(vt, (0, 0)) with the same arithmetic, less the divisions of a zero origin.
inline mtrxdt edgemap(posflt vt) {
    const float len = float(std::sqrt(double(vt.x) * vt.x + double(vt.y) * vt.y));
    const posflt n = {-vt.y / len, vt.x / len};
    const float det = float(double(n.y) * vt.x - double(n.x) * vt.y);
    if (det == 0) return {{-100.0f, -100.0f}, {0, 0}, {0, 0}, 0};
    const double d = det;
    mtrxdt m;
    m.org = {0, 0};
    m.vx = {float(n.y / d), float(-vt.y / d)};
    m.vy = {float(-n.x / d), float(vt.x / d)};
    m.det = float(1.0 / d);
    return m;
}

// The map of the reversed edge: distmtrx(-vt) is distmtrx(vt) with both columns negated,
// exactly, so an edge shared by two triangles is measured once.
inline mtrxdt reversed(const mtrxdt& m) {
    return {m.org, {-m.vx.x, -m.vx.y}, {-m.vy.x, -m.vy.y}, m.det};
}

// Smallest integer not below x (x within the int32 range).
inline int32_t ceili(float x) {
    const int32_t c = int32_t(x);
    return c + int32_t(float(c) < x);
}

// Forward and inverse map, corners and pixel box of one triangle.
inline void settri(mshcen& en, mshcel& el, mshcem& em, posflt q0, posflt q1, posflt q2) {
    mtrxdt& f = en.fwd;
    f.org = q0;
    f.vx = q1 - q0;
    f.vy = q2 - q0;
    f.determinant();
    el.inv = f.inverse();

    em.vtx[0] = q0;
    em.vtx[1] = q1;
    em.vtx[2] = q2;

    const float xmin = std::min(q0.x, std::min(q1.x, q2.x));
    const float xmax = std::max(q0.x, std::max(q1.x, q2.x));
    const float ymin = std::min(q0.y, std::min(q1.y, q2.y));
    const float ymax = std::max(q0.y, std::max(q1.y, q2.y));
    el.x0 = int32_t(xmin); // the conversion truncates toward zero
    el.y0 = int32_t(ymin);
    el.x1 = ceili(xmax);
    el.y1 = ceili(ymax);
}

} // namespace

void mshch::culmtrx(const mshbs& ms) {
    if (!haspoints(ms)) return;
    fit(*this, ms);
    const int32_t pw = wd + 1;
    const ptrdiff_t up = -2 * ptrdiff_t(wd); // from a triangle to its counterpart a row above
    for (int32_t j = 0; j < ht; ++j) {
        const posflt* r0 = ms.mps.data() + size_t(j) * size_t(pw);
        const posflt* r1 = r0 + pw;
        const size_t t0 = size_t(2) * size_t(j) * size_t(wd);
        mshcen* en = mshseu.data() + t0;
        mshcel* el = mshset.data() + t0;
        mshcem* em = mshmsk.data() + t0;
        for (int32_t i = 0; i < wd; ++i, en += 2, el += 2, em += 2) {
            const posflt p00 = r0[i], p10 = r0[i + 1], p01 = r1[i], p11 = r1[i + 1];
            settri(en[0], el[0], em[0], p00, p10, p01);
            settri(en[1], el[1], em[1], p11, p01, p10);

            // Edges: triangle 0 runs P00-P10, P00-P01, P10-P01; triangle 1 runs P11-P01,
            // P11-P10, P01-P10. The top edge is the bottom edge of the cell above reversed, the
            // left edge the right edge of the cell to the left reversed.
            em[1].edg[0] = edgemap(p01 - p11);
            em[1].edg[1] = edgemap(p10 - p11);
            em[0].edg[2] = edgemap(p01 - p10);
            em[1].edg[2] = reversed(em[0].edg[2]);
            em[0].edg[0] = j > 0 ? reversed(em[up + 1].edg[0]) : edgemap(p10 - p00);
            em[0].edg[1] = i > 0 ? reversed(em[-1].edg[1]) : edgemap(p01 - p00);
        }
    }
}

namespace {

// Neighbour words of cell (i, j), one bit per neighbouring triangle around the vertices of
// triangle 0 (r0) and triangle 1 (r1); a cell beyond the border counts as masked. Border
// cells check every neighbour, inner cells read them directly.
template <bool border>
inline void cellwords(const posbyt* mk, int32_t pw, int32_t wd, int32_t ht, int32_t i, int32_t j,
                      uint32_t& r0, uint32_t& r1) {
    auto at = [&](int32_t di, int32_t dj) -> posbyt {
        const int32_t ci = i + di, cj = j + dj;
        if (border && (ci < 0 || cj < 0 || ci >= wd || cj >= ht)) return {1, 1};
        return mk[ptrdiff_t(cj) * pw + ci];
    };
    auto t0 = [](posbyt b) -> uint32_t { return b.x != 0; };
    auto t1 = [](posbyt b) -> uint32_t { return b.y != 0; };
    const posbyt nw = at(-1, -1), n = at(0, -1), ne = at(1, -1);
    const posbyt w = at(-1, 0), c = at(0, 0), e = at(1, 0);
    const posbyt sw = at(-1, 1), s = at(0, 1), se = at(1, 1);
    r0 = t1(w) * 4097u | t0(w) << 1 | t1(nw) << 2 | t0(n) << 3 | t1(n) << 4 | t0(ne) << 5 |
         t1(ne) << 6 | t0(e) << 7 | t1(c) << 8 | t0(s) << 9 | t1(sw) << 10 | t0(sw) << 11 |
         t0(c) << 14;
    r1 = t0(e) * 4097u | t1(e) << 1 | t0(se) << 2 | t1(s) << 3 | t0(s) << 4 | t1(sw) << 5 |
         t0(sw) << 6 | t1(w) << 7 | t0(c) << 8 | t1(n) << 9 | t0(ne) << 10 | t1(ne) << 11 |
         t1(c) << 14;
}

} // namespace

void mshch::culmask(const mshbs& ms) {
    if (ms.type != 1 || !haspoints(ms) || ms.msk.size() != size_t(ms.npoints())) return;
    fit(*this, ms);
    const int32_t pw = wd + 1;
    const posbyt* mk = ms.msk.data();

    // Rays around vertex k of triangle 0: relative index of the triangle owning the edge and
    // the edge code (0..2 starts at the vertex, 6..8 ends there).
    const int32_t w2 = 2 * wd;
    const int32_t rayx[3][6] = {
        {0, 0, -2, -2, -w2, -w2}, {2, 1, 0, 0, 1 - w2, 2 - w2}, {-1, 0, 1, 1, w2, w2 - 1}};
    static constexpr int32_t rayy[3][6] = {
        {0, 1, 2, 6, 7, 8}, {0, 7, 2, 6, 1, 8}, {0, 7, 2, 6, 1, 8}};
    static constexpr int32_t start[3] = {1, 3, 2};

    // Both entries of vertex k for each five-bit window of the neighbour word, for triangle 0
    // and (relative indices negated, as it is triangle 0 turned half round) triangle 1.
    posint ent[2][3][32][2];
    for (int k = 0; k < 3; ++k) {
        ent[0][k][0][0] = ent[0][k][0][1] = ent[1][k][0][0] = ent[1][k][0][1] = {0, -1};
        for (uint32_t win = 1; win < 32; ++win) {
            const int32_t lo = std::countr_zero(win);
            const int32_t hi = std::bit_width(win) - 1;
            const int32_t n1 = (lo + start[k]) % 6;
            const int32_t n2 = (hi + start[k] + 1) % 6;
            ent[0][k][win][0] = {rayx[k][n1], rayy[k][n1]};
            ent[0][k][win][1] = {rayx[k][n2], rayy[k][n2]};
            ent[1][k][win][0] = {-rayx[k][n1], rayy[k][n1]};
            ent[1][k][win][1] = {-rayx[k][n2], rayy[k][n2]};
        }
    }

    auto rays = [&](posint* ngb, uint32_t r, int t) {
        if (r & (1u << 14)) {
            for (int e = 0; e < 6; ++e) ngb[e] = {0, -2};
            return;
        }
        for (int k = 0; k < 3; ++k) {
            const posint* p = ent[t][k][(r >> (4 * k)) & 31u];
            ngb[k] = p[0];
            ngb[k + 3] = p[1];
        }
    };

    for (int32_t j = 0; j < ht; ++j) {
        mshcem* em = mshmsk.data() + size_t(2) * size_t(j) * size_t(wd);
        const bool edgerow = j == 0 || j == ht - 1;
        for (int32_t i = 0; i < wd; ++i, em += 2) {
            uint32_t r0, r1;
            if (edgerow || i == 0 || i == wd - 1)
                cellwords<true>(mk, pw, wd, ht, i, j, r0, r1);
            else
                cellwords<false>(mk, pw, wd, ht, i, j, r0, r1);
            rays(em[0].ngb, r0, 0);
            rays(em[1].ngb, r1, 1);
        }
    }
}

namespace {

// The polynomials of one plane in both triangles of a cell from the cell's corner values in
// the plane rows a (top) and b (bottom): triangle 0 gets the bilinear surface through them,
// triangle 1 the same surface in its own frame, whose origin is the bottom-right corner (the
// reflected polynomial, taken straight from the corner values).
inline void cellpolys(const float* a, const float* b, plycoef& p0, plycoef& p1) {
    const float q00 = a[0], q10 = a[1], q01 = b[0], q11 = b[1];
    p0 = {q00, q10 - q00, q01 - q00, q11 - q01 - q10 + q00};
    p1 = {q11, q01 - q11, q10 - q11, q00 - q10 - q01 + q11};
}

// Fills the polynomial that poly(t) names in every triangle t from one plane.
template <class Poly> void eachcell(const mshbs& ms, const float* pl, Poly poly) {
    const size_t pw = size_t(2) * size_t(ms.wd);
    for (int32_t j = 0; j < ms.ht; ++j) {
        const float* a = pl + size_t(2 * j) * pw;
        const float* b = a + pw;
        size_t t = size_t(2) * size_t(j) * size_t(ms.wd);
        for (int32_t i = 0; i < ms.wd; ++i, t += 2, a += 2, b += 2)
            cellpolys(a, b, poly(t), poly(t + 1));
    }
}

// Whether colour plane k of the mesh is present and complete.
bool hasplane(const mshbs& ms, int k) {
    return ms.wd > 0 && ms.ht > 0 &&
           ms.clr[size_t(k)].size() == size_t(4) * size_t(ms.wd) * size_t(ms.ht);
}

} // namespace

void mshch::culclrc(const mshbs& ms, int32_t k) {
    if (k < 0 || k > 6) return;
    // Planes read by group k: plane k, and for the two chroma groups planes 5, 6 and 7, 8.
    const int pa = k <= 5 ? k : 7;
    const int pb = k == 5 ? 6 : (k == 6 ? 8 : pa);
    if (!hasplane(ms, pa) || !hasplane(ms, pb)) return;
    fit(*this, ms);
    const float* fa = ms.clr[size_t(pa)].data();
    const float* fb = ms.clr[size_t(pb)].data();
    switch (k) {
    case 0:
        eachcell(ms, fa, [this](size_t t) -> plycoef& { return mshseu[t].mix; });
        break;
    case 1:
        eachcell(ms, fa, [this](size_t t) -> plycoef& { return mshset[t].dif; });
        break;
    case 2:
        eachcell(ms, fa, [this](size_t t) -> plycoef& { return clrc[t].voff; });
        break;
    case 3:
        eachcell(ms, fa, [this](size_t t) -> plycoef& { return clrc[t].vgain; });
        break;
    case 4:
        eachcell(ms, fa, [this](size_t t) -> plycoef& { return clrc[t].cgain; });
        break;
    case 5:
        eachcell(ms, fa, [this](size_t t) -> plycoef& { return clrc[t].rcoff; });
        eachcell(ms, fb, [this](size_t t) -> plycoef& { return clrc[t].gboff; });
        break;
    case 6:
        eachcell(ms, fa, [this](size_t t) -> plycoef& { return clrc[t].vrc; });
        eachcell(ms, fb, [this](size_t t) -> plycoef& { return clrc[t].vgb; });
        break;
    }
}

void mshch::culclrca(const mshbs& ms) {
    for (int k = 0; k < 9; ++k)
        if (!hasplane(ms, k)) return;
    fit(*this, ms);
    // One pass over the cells for all nine planes, so every triangle record is visited once.
    const size_t pw = size_t(2) * size_t(wd);
    const float* pl[9];
    for (int k = 0; k < 9; ++k) pl[k] = ms.clr[size_t(k)].data();
    for (int32_t j = 0; j < ht; ++j) {
        size_t o = size_t(2 * j) * pw;
        size_t t = size_t(2) * size_t(j) * size_t(wd);
        for (int32_t i = 0; i < wd; ++i, t += 2, o += 2) {
            clrcoef& c0 = clrc[t];
            clrcoef& c1 = clrc[t + 1];
            cellpolys(pl[0] + o, pl[0] + o + pw, mshseu[t].mix, mshseu[t + 1].mix);
            cellpolys(pl[1] + o, pl[1] + o + pw, mshset[t].dif, mshset[t + 1].dif);
            cellpolys(pl[2] + o, pl[2] + o + pw, c0.voff, c1.voff);
            cellpolys(pl[3] + o, pl[3] + o + pw, c0.vgain, c1.vgain);
            cellpolys(pl[4] + o, pl[4] + o + pw, c0.cgain, c1.cgain);
            cellpolys(pl[5] + o, pl[5] + o + pw, c0.rcoff, c1.rcoff);
            cellpolys(pl[6] + o, pl[6] + o + pw, c0.gboff, c1.gboff);
            cellpolys(pl[7] + o, pl[7] + o + pw, c0.vrc, c1.vrc);
            cellpolys(pl[8] + o, pl[8] + o + pw, c0.vgb, c1.vgb);
        }
    }
}

} // namespace morvane
