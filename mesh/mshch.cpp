// Per-triangle geometry, soft-mask neighbour rays and colour polynomials of one mesh.
#include "mesh/mshch.h"

#include "core/blocks.h"
#include "mesh/mshbs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
// Blocks of rows for a pass over ht rows: nblocks when given, else four for a large mesh (one
// block of at least 16 rows each), one for a small one.
int32_t rowblocks(int32_t nblocks, int32_t ht) {
    const int32_t n = nblocks > 0 ? nblocks : (ht >= 64 ? 4 : 1);
    return std::clamp(std::min(n, ht / 16), 1, std::max(ht, 1));
}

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

// Pixel box of the triangle q0, q1, q2.
inline void setbox(mshcel& el, posflt q0, posflt q1, posflt q2) {
    const float xmin = std::min(q0.x, std::min(q1.x, q2.x));
    const float xmax = std::max(q0.x, std::max(q1.x, q2.x));
    const float ymin = std::min(q0.y, std::min(q1.y, q2.y));
    const float ymax = std::max(q0.y, std::max(q1.y, q2.y));
    el.x0 = int32_t(xmin); // the conversion truncates toward zero
    el.y0 = int32_t(ymin);
    el.x1 = ceili(xmax);
    el.y1 = ceili(ymax);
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
    setbox(el, q0, q1, q2);
}

// Both triangles of cell i: maps, corners, boxes and the three edges each. The top edge is the
// bottom edge of the cell above reversed, the left edge the right edge of the cell to the left
// reversed (up leads from a triangle to its counterpart a row above).
inline void cellmtrx(const posflt* r0, const posflt* r1, int32_t i, int32_t j, ptrdiff_t up,
                     mshcen* en, mshcel* el, mshcem* em, bool above = true) {
    const posflt p00 = r0[i], p10 = r0[i + 1], p01 = r1[i], p11 = r1[i + 1];
    settri(en[0], el[0], em[0], p00, p10, p01);
    settri(en[1], el[1], em[1], p11, p01, p10);

    // Edges: triangle 0 runs P00-P10, P00-P01, P10-P01; triangle 1 runs P11-P01, P11-P10,
    // P01-P10.
    em[1].edg[0] = edgemap(p01 - p11);
    em[1].edg[1] = edgemap(p10 - p11);
    em[0].edg[2] = edgemap(p01 - p10);
    em[1].edg[2] = reversed(em[0].edg[2]);
    // Without the row above at hand its bottom edge is made again, from the same points.
    if (j == 0)
        em[0].edg[0] = edgemap(p10 - p00);
    else
        em[0].edg[0] = reversed(above ? em[up + 1].edg[0] : edgemap(p00 - p10));
    em[0].edg[1] = i > 0 ? reversed(em[-1].edg[1]) : edgemap(p01 - p00);
}

#if defined(__x86_64__) || defined(__i386__)

// Four cells at a time. Every step is the scalar one (float differences, products and sums in
// double, one rounding to float at the same places), so the results agree bit for bit. A
// quotient of two floats is divided in float directly: the double quotient rounded to float is
// the correctly rounded float quotient (53 >= 2 * 24 + 2 bits), so only the two origin terms,
// whose numerators are doubles, need double divisions. The records are written a whole map at
// a time from transposed lanes.

#define MORVANE_AVX2 __attribute__((target("avx2")))

// Four maps, one per lane.
struct mtrx4 {
    __m128 ox, oy, xx, xy, yx, yy, det;
};

// x and y of four consecutive points.
MORVANE_AVX2 inline void load4(const posflt* p, __m128& x, __m128& y) {
    const __m256 v =
        _mm256_permutevar8x32_ps(_mm256_loadu_ps(&p->x), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    x = _mm256_castps256_ps128(v);
    y = _mm256_extractf128_ps(v, 1);
}

MORVANE_AVX2 inline __m256d wide(__m128 v) {
    return _mm256_cvtps_pd(v);
}
MORVANE_AVX2 inline __m128 narrow(__m256d v) {
    return _mm256_cvtpd_ps(v);
}
MORVANE_AVX2 inline __m128 neg(__m128 v) {
    return _mm_xor_ps(v, _mm_set1_ps(-0.0f));
}

// The quotients of mtrxdt::inverse for four maps of determinant det (ox, oy the origin
// numerators in double, the four columns and 1 in float); a lane whose det is 0 gets the
// constant map to (-100, -100).
MORVANE_AVX2 inline mtrx4 divide4(__m128 det, __m256d ox, __m256d oy, __m128 xx, __m128 xy,
                                  __m128 yx, __m128 yy) {
    const __m256d d = wide(det);
    const __m128 z = _mm_cmpeq_ps(det, _mm_setzero_ps());
    const __m128 far = _mm_and_ps(z, _mm_set1_ps(-100.0f));
    mtrx4 r;
    r.ox = _mm_or_ps(_mm_andnot_ps(z, narrow(_mm256_div_pd(ox, d))), far);
    r.oy = _mm_or_ps(_mm_andnot_ps(z, narrow(_mm256_div_pd(oy, d))), far);
    // Two quotients of four to an instruction.
    const __m256 dd = _mm256_set_m128(det, det);
    const __m256 qx = _mm256_div_ps(_mm256_set_m128(xy, xx), dd);
    const __m256 qy = _mm256_div_ps(_mm256_set_m128(yy, yx), dd);
    r.xx = _mm_andnot_ps(z, _mm256_castps256_ps128(qx));
    r.xy = _mm_andnot_ps(z, _mm256_extractf128_ps(qx, 1));
    r.yx = _mm_andnot_ps(z, _mm256_castps256_ps128(qy));
    r.yy = _mm_andnot_ps(z, _mm256_extractf128_ps(qy, 1));
    r.det = _mm_andnot_ps(z, _mm_div_ps(_mm_set1_ps(1.0f), det));
    return r;
}

// determinant() and inverse() of the maps with origin o and columns a, b; det gets the
// determinants.
MORVANE_AVX2 inline mtrx4 inverse4(__m128& det, __m128 ox, __m128 oy, __m128 ax, __m128 ay,
                                   __m128 bx, __m128 by) {
    const __m256d dox = wide(ox), doy = wide(oy), dax = wide(ax), day = wide(ay), dbx = wide(bx),
                  dby = wide(by);
    det = narrow(_mm256_sub_pd(_mm256_mul_pd(dby, dax), _mm256_mul_pd(dbx, day)));
    return divide4(det, _mm256_sub_pd(_mm256_mul_pd(doy, dbx), _mm256_mul_pd(dox, dby)),
                   _mm256_sub_pd(_mm256_mul_pd(dox, day), _mm256_mul_pd(doy, dax)), by, neg(ay),
                   neg(bx), ax);
}

// edgemap of four edges.
MORVANE_AVX2 inline mtrx4 edgemap4(__m128 x, __m128 y) {
    const __m256d dx = wide(x), dy = wide(y);
    const __m128 len =
        narrow(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy))));
    const __m256 n = _mm256_div_ps(_mm256_set_m128(x, neg(y)), _mm256_set_m128(len, len));
    const __m128 nx = _mm256_castps256_ps128(n);
    const __m128 ny = _mm256_extractf128_ps(n, 1);
    const __m128 det =
        narrow(_mm256_sub_pd(_mm256_mul_pd(wide(ny), dx), _mm256_mul_pd(wide(nx), dy)));
    mtrx4 r = divide4(det, _mm256_setzero_pd(), _mm256_setzero_pd(), ny, neg(y), neg(nx), x);
    // The origin is (0, 0) itself, not 0 / det.
    r.ox = r.oy = _mm_and_ps(_mm_cmpeq_ps(det, _mm_setzero_ps()), _mm_set1_ps(-100.0f));
    return r;
}

// reversed() of four maps.
MORVANE_AVX2 inline mtrx4 reversed4(mtrx4 m) {
    m.xx = neg(m.xx);
    m.xy = neg(m.xy);
    m.yx = neg(m.yx);
    m.yy = neg(m.yy);
    return m;
}

// Writes lane l of m to the map at p + l * stride (stride in bytes): its first four floats and
// its last four (the two stores overlap in vx.y).
MORVANE_AVX2 inline void put4(mtrx4 m, mtrxdt* p, ptrdiff_t stride) {
    __m128 a0 = m.ox, a1 = m.oy, a2 = m.xx, a3 = m.xy;
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    __m128 b0 = m.xy, b1 = m.yx, b2 = m.yy, b3 = m.det;
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    char* c = reinterpret_cast<char*>(p);
    _mm_storeu_ps(reinterpret_cast<float*>(c), a0);
    _mm_storeu_ps(reinterpret_cast<float*>(c + 12), b0);
    _mm_storeu_ps(reinterpret_cast<float*>(c + stride), a1);
    _mm_storeu_ps(reinterpret_cast<float*>(c + stride + 12), b1);
    _mm_storeu_ps(reinterpret_cast<float*>(c + 2 * stride), a2);
    _mm_storeu_ps(reinterpret_cast<float*>(c + 2 * stride + 12), b2);
    _mm_storeu_ps(reinterpret_cast<float*>(c + 3 * stride), a3);
    _mm_storeu_ps(reinterpret_cast<float*>(c + 3 * stride + 12), b3);
}

// d = reversed(s), a whole map at a time.
MORVANE_AVX2 inline void revcopy(const mtrxdt& s, mtrxdt& d) {
    const float* f = &s.org.x;
    const __m128 a = _mm_xor_ps(_mm_loadu_ps(f), _mm_setr_ps(0, 0, -0.0f, -0.0f));
    const __m128 b = _mm_xor_ps(_mm_loadu_ps(f + 3), _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0));
    _mm_storeu_ps(&d.org.x, a);
    _mm_storeu_ps(&d.org.x + 3, b);
}

// ceili of four values.
MORVANE_AVX2 inline __m128i ceil4(__m128 x) {
    const __m128i c = _mm_cvttps_epi32(x);
    return _mm_sub_epi32(c, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(c), x)));
}

// setbox of four triangles, lane l written to the box of el[2 * l].
MORVANE_AVX2 inline void box4(mshcel* el, __m128 x0, __m128 y0, __m128 x1, __m128 y1, __m128 x2,
                              __m128 y2) {
    // std::min(a, b) is _mm_min_ps(b, a) and std::max(a, b) is _mm_max_ps(b, a), NaN included.
    __m128 a = _mm_castsi128_ps(_mm_cvttps_epi32(_mm_min_ps(_mm_min_ps(x2, x1), x0)));
    __m128 b = _mm_castsi128_ps(_mm_cvttps_epi32(_mm_min_ps(_mm_min_ps(y2, y1), y0)));
    __m128 c = _mm_castsi128_ps(ceil4(_mm_max_ps(_mm_max_ps(x2, x1), x0)));
    __m128 d = _mm_castsi128_ps(ceil4(_mm_max_ps(_mm_max_ps(y2, y1), y0)));
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(reinterpret_cast<float*>(&el[0].x0), a);
    _mm_storeu_ps(reinterpret_cast<float*>(&el[2].x0), b);
    _mm_storeu_ps(reinterpret_cast<float*>(&el[4].x0), c);
    _mm_storeu_ps(reinterpret_cast<float*>(&el[6].x0), d);
}

// Cells 0 .. n - 1 of row j, n a multiple of four and at most wd (the loads read points up to
// n of each row).
MORVANE_AVX2 void rowmtrx_avx2(const posflt* r0, const posflt* r1, int32_t n, int32_t j,
                               ptrdiff_t up, mshcen* en, mshcel* el, mshcem* em) {
    constexpr ptrdiff_t sn = 2 * ptrdiff_t(sizeof(mshcen)), sl = 2 * ptrdiff_t(sizeof(mshcel)),
                        sm = 2 * ptrdiff_t(sizeof(mshcem));
    for (int32_t i = 0; i < n; i += 4, en += 8, el += 8, em += 8) {
        __m128 x00, y00, x10, y10, x01, y01, x11, y11;
        load4(r0 + i, x00, y00);
        load4(r0 + i + 1, x10, y10);
        load4(r1 + i, x01, y01);
        load4(r1 + i + 1, x11, y11);
        // Columns of both forward maps: triangle 0 P10 - P00, P01 - P00; triangle 1
        // P01 - P11, P10 - P11; and the diagonal P01 - P10.
        const __m128 ax0 = _mm_sub_ps(x10, x00), ay0 = _mm_sub_ps(y10, y00);
        const __m128 bx0 = _mm_sub_ps(x01, x00), by0 = _mm_sub_ps(y01, y00);
        const __m128 ax1 = _mm_sub_ps(x01, x11), ay1 = _mm_sub_ps(y01, y11);
        const __m128 bx1 = _mm_sub_ps(x10, x11), by1 = _mm_sub_ps(y10, y11);
        const __m128 dgx = _mm_sub_ps(x01, x10), dgy = _mm_sub_ps(y01, y10);
        __m128 det0, det1;
        const mtrx4 inv0 = inverse4(det0, x00, y00, ax0, ay0, bx0, by0);
        const mtrx4 inv1 = inverse4(det1, x11, y11, ax1, ay1, bx1, by1);
        const mtrx4 e2 = edgemap4(dgx, dgy); // triangle 0, edge 2 (reversed: triangle 1, edge 2)

        put4({x00, y00, ax0, ay0, bx0, by0, det0}, &en[0].fwd, sn);
        put4({x11, y11, ax1, ay1, bx1, by1, det1}, &en[1].fwd, sn);
        put4(inv0, &el[0].inv, sl);
        put4(inv1, &el[1].inv, sl);
        box4(el, x00, y00, x10, y10, x01, y01);
        box4(el + 1, x11, y11, x01, y01, x10, y10);
        put4(edgemap4(ax1, ay1), &em[1].edg[0], sm);
        put4(edgemap4(bx1, by1), &em[1].edg[1], sm);
        put4(reversed4(e2), &em[1].edg[2], sm);
        put4(e2, &em[0].edg[2], sm);
        for (int l = 0; l < 4; ++l) {
            const int32_t ci = i + l;
            const posflt p00 = r0[ci], p10 = r0[ci + 1], p01 = r1[ci], p11 = r1[ci + 1];
            mshcem* m2 = em + 2 * l;
            if (j > 0)
                revcopy(m2[up + 1].edg[0], m2[0].edg[0]);
            else
                m2[0].edg[0] = edgemap(p10 - p00);
            if (ci > 0)
                revcopy(m2[-1].edg[1], m2[0].edg[1]);
            else
                m2[0].edg[1] = edgemap(p01 - p00);
            m2[0].vtx[0] = p00;
            m2[0].vtx[1] = p10;
            m2[0].vtx[2] = p01;
            m2[1].vtx[0] = p11;
            m2[1].vtx[1] = p01;
            m2[1].vtx[2] = p10;
        }
    }
}

#undef MORVANE_AVX2

bool hasavx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#else

bool hasavx2() {
    return false;
}

void rowmtrx_avx2(const posflt*, const posflt*, int32_t, int32_t, ptrdiff_t, mshcen*, mshcel*,
                  mshcem*) {}

#endif

} // namespace

void mshch::culmtrx(const mshbs& ms, int32_t nblocks) {
    if (!haspoints(ms)) return;
    fit(*this, ms);
    static const bool avx2 = hasavx2();
    const int32_t pw = wd + 1;
    const ptrdiff_t up = -2 * ptrdiff_t(wd);  // from a triangle to its counterpart a row above
    const int32_t nv = avx2 ? wd / 4 * 4 : 0; // cells of a row done four at a time
    // Blocks of rows, which may run at the same time: the first row of a block makes the edges
    // it shares with the row above anew, which gives the same bits.
    const int32_t nb = rowblocks(nblocks, ht);
    runblocks(nb, [&](int32_t b) {
        const int32_t ja = int32_t(int64_t(ht) * b / nb), jb = int32_t(int64_t(ht) * (b + 1) / nb);
        for (int32_t j = ja; j < jb; ++j) {
            const posflt* r0 = ms.mps.data() + size_t(j) * size_t(pw);
            const posflt* r1 = r0 + pw;
            const size_t t0 = size_t(2) * size_t(j) * size_t(wd);
            mshcen* en = mshseu.data() + t0;
            mshcel* el = mshset.data() + t0;
            mshcem* em = mshmsk.data() + t0;
            const bool above = j == 0 || j > ja;
            const int32_t n4 = above ? nv : 0;
            if (n4 > 0) rowmtrx_avx2(r0, r1, n4, j, up, en, el, em);
            for (int32_t i = n4; i < wd; ++i)
                cellmtrx(r0, r1, i, j, up, en + 2 * i, el + 2 * i, em + 2 * i, above);
        }
    });
}

namespace {

// Neighbour words of inner cell (i, j), one bit per neighbouring triangle around the vertices
// of triangle 0 (r0) and triangle 1 (r1).
inline void cellwords(const posbyt* mk, int32_t pw, int32_t i, int32_t j, uint32_t& r0,
                      uint32_t& r1) {
    auto at = [&](int32_t di, int32_t dj) -> posbyt { return mk[ptrdiff_t(j + dj) * pw + i + di]; };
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
    // and (relative indices negated, as it is triangle 0 turned half round) triangle 1; entry
    // 32 is that of a masked triangle.
    posint ent[2][3][33][2];
    for (int k = 0; k < 3; ++k) {
        ent[0][k][0][0] = ent[0][k][0][1] = ent[1][k][0][0] = ent[1][k][0][1] = {0, -1};
        ent[0][k][32][0] = ent[0][k][32][1] = ent[1][k][32][0] = ent[1][k][32][1] = {0, -2};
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

    // The neighbour words are an OR of one term per neighbouring cell, so they are put
    // together from three column codes (the two mask flags of the rows above, at and below
    // the cell in bits 0-1, 2-3 and 4-5): colw[d][code] holds the bits (r0 in the low half,
    // r1 in the high half) that the column left of, at or right of the cell (d = 0, 1, 2)
    // adds, taken from cellwords itself.
    uint32_t colw[3][64];
    for (int d = 0; d < 3; ++d)
        for (uint32_t code = 0; code < 64; ++code) {
            posbyt m[9] = {};
            for (int r = 0; r < 3; ++r)
                m[3 * r + d] = {uint8_t(code >> (2 * r) & 1u), uint8_t(code >> (2 * r + 1) & 1u)};
            uint32_t r0, r1;
            cellwords(m, 3, 1, 1, r0, r1);
            colw[d][code] = r0 | r1 << 16;
        }

    auto rays = [&](posint* ngb, uint32_t r, int t) {
        const bool masked = (r & (1u << 14)) != 0;
        for (int k = 0; k < 3; ++k) {
            const posint* p = ent[t][k][masked ? 32u : (r >> (4 * k)) & 31u];
            ngb[k] = p[0];
            ngb[k + 3] = p[1];
        }
    };
    auto flags = [](posbyt b) -> uint32_t { return uint32_t(b.x != 0) | uint32_t(b.y != 0) << 1; };

    for (int32_t j = 0; j < ht; ++j) {
        mshcem* em = mshmsk.data() + size_t(2) * size_t(j) * size_t(wd);
        const posbyt* row = mk + ptrdiff_t(j) * pw;
        // Code of column c of this row; beyond the border every triangle counts as masked.
        auto colcode = [&](int32_t c) -> uint32_t {
            if (c < 0 || c >= wd) return 63;
            const uint32_t above = j > 0 ? flags(row[c - pw]) : 3u;
            const uint32_t below = j < ht - 1 ? flags(row[c + pw]) : 3u;
            return above | flags(row[c]) << 2 | below << 4;
        };
        uint32_t cl = 63, cm = colcode(0);
        for (int32_t i = 0; i < wd; ++i, em += 2) {
            const uint32_t cr = colcode(i + 1);
            const uint32_t w = colw[0][cl] | colw[1][cm] | colw[2][cr];
            rays(em[0].ngb, w & 0xffffu, 0);
            rays(em[1].ngb, w >> 16, 1);
            cl = cm;
            cm = cr;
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

#if defined(__x86_64__) || defined(__i386__)

// cellpolys of four cells at once (a and b point to their eight corner values in each row),
// transposed so that p0[l] and p1[l] are the polynomials of the triangles of cell l.
inline void cellpolys4(const float* a, const float* b, __m128 p0[4], __m128 p1[4]) {
    const __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4);
    const __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4);
    const __m128 q00 = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 q10 = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 q01 = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 q11 = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
    p0[0] = q00;
    p0[1] = _mm_sub_ps(q10, q00);
    p0[2] = _mm_sub_ps(q01, q00);
    p0[3] = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(q11, q01), q10), q00);
    _MM_TRANSPOSE4_PS(p0[0], p0[1], p0[2], p0[3]);
    p1[0] = q11;
    p1[1] = _mm_sub_ps(q01, q11);
    p1[2] = _mm_sub_ps(q10, q11);
    p1[3] = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(q00, q10), q01), q11);
    _MM_TRANSPOSE4_PS(p1[0], p1[1], p1[2], p1[3]);
}

inline void put(plycoef& p, __m128 v) {
    _mm_storeu_ps(&p.c0, v);
}

// Cells done four at a time in a row of wd cells.
inline int32_t fourcells(int32_t wd) {
    return wd / 4 * 4;
}

#else

inline int32_t fourcells(int32_t) {
    return 0;
}

#endif

// Fills the polynomial that poly(t) names in every triangle t from one plane.
template <class Poly> void eachcell(const mshbs& ms, const float* pl, Poly poly) {
    const size_t pw = size_t(2) * size_t(ms.wd);
    const int32_t nv = fourcells(ms.wd);
    for (int32_t j = 0; j < ms.ht; ++j) {
        const float* a = pl + size_t(2 * j) * pw;
        const float* b = a + pw;
        size_t t = size_t(2) * size_t(j) * size_t(ms.wd);
        int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
        for (; i < nv; i += 4, t += 8, a += 8, b += 8) {
            __m128 p0[4], p1[4];
            cellpolys4(a, b, p0, p1);
            for (int l = 0; l < 4; ++l) {
                put(poly(t + 2 * size_t(l)), p0[l]);
                put(poly(t + 2 * size_t(l) + 1), p1[l]);
            }
        }
#endif
        for (; i < ms.wd; ++i, t += 2, a += 2, b += 2) cellpolys(a, b, poly(t), poly(t + 1));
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
    const int32_t nv = fourcells(wd);
#if defined(__x86_64__) || defined(__i386__)
    const bool stream = reinterpret_cast<uintptr_t>(clrc.data()) % 16 == 0;
#endif
    // Blocks of rows, which may run at the same time: every record depends on its own cell.
    const int32_t nb = rowblocks(0, ht);
    runblocks(nb, [&](int32_t blk) {
        const int32_t ja = int32_t(int64_t(ht) * blk / nb),
                      jb = int32_t(int64_t(ht) * (blk + 1) / nb);
        for (int32_t j = ja; j < jb; ++j) {
            size_t o = size_t(2 * j) * pw;
            size_t t = size_t(2) * size_t(j) * size_t(wd);
            int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
            for (; i < nv; i += 4, t += 8, o += 8) {
                __m128 p0[4], p1[4];
                cellpolys4(pl[0] + o, pl[0] + o + pw, p0, p1);
                for (int l = 0; l < 4; ++l) {
                    put(mshseu[t + 2 * size_t(l)].mix, p0[l]);
                    put(mshseu[t + 2 * size_t(l) + 1].mix, p1[l]);
                }
                cellpolys4(pl[1] + o, pl[1] + o + pw, p0, p1);
                for (int l = 0; l < 4; ++l) {
                    put(mshset[t + 2 * size_t(l)].dif, p0[l]);
                    put(mshset[t + 2 * size_t(l) + 1].dif, p1[l]);
                }
                // The seven coefficients of the eight records of the group, then the records
                // written whole and in order; their lines are filled completely, so they are
                // streamed past the cache instead of being read first.
                __m128 v[8][7];
                for (int k = 2; k < 9; ++k) {
                    cellpolys4(pl[k] + o, pl[k] + o + pw, p0, p1);
                    for (int l = 0; l < 4; ++l) {
                        v[2 * l][k - 2] = p0[l];
                        v[2 * l + 1][k - 2] = p1[l];
                    }
                }
                float* c = &clrc[t].voff.c0;
                if (stream)
                    for (int r = 0; r < 8; ++r)
                        for (int k = 0; k < 7; ++k, c += 4) _mm_stream_ps(c, v[r][k]);
                else
                    for (int r = 0; r < 8; ++r)
                        for (int k = 0; k < 7; ++k, c += 4) _mm_storeu_ps(c, v[r][k]);
            }
#endif
            for (; i < wd; ++i, t += 2, o += 2) {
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
#if defined(__x86_64__) || defined(__i386__)
        _mm_sfence(); // the streamed records are in memory before anyone reads them
#endif
    });
}

} // namespace morvane
