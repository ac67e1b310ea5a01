// The warp pass: fills the destination's working composite triangle by triangle from the
// same-numbered triangle of every source, weighted by the mix rates and faded against the
// background along masked triangles and the mesh border.
#include "render/geom.h"
#include "render/maincore.h"
#include "render/rowspan.h"
#include "render/scratch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#define MORVANE_SSE2 1
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace morvane {

namespace {

// One present source as the pass reads it.
struct srcview {
    const mshcel* cel;
    const mshcen* cen;
    hsvclr* const* rows;
    int32_t w, h;
    float fw, fh;

    srcview() = default;
    srcview(const mshch& m, const imgd& im)
        : cel(m.mshset.data()), cen(m.mshseu.data()), rows(im.hsvptr.data()), w(im.x), h(im.y),
          fw(float(im.x)), fh(float(im.y)) {}
};

// An affine map with its coefficients widened once; at() gives exactly mtrxdt::multiply: the
// same double products and sums in the same order, the two coordinates side by side.
struct widemap {
    double ox, oy, xx, xy, yx, yy;
    widemap() = default;
    explicit widemap(const mtrxdt& m)
        : ox(m.org.x), oy(m.org.y), xx(m.vx.x), xy(m.vx.y), yx(m.vy.x), yy(m.vy.y) {}
    posflt at(posflt p) const {
#if defined(MORVANE_SSE2)
        const __m128d d =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p))));
        const __m128d r = _mm_add_pd(
            _mm_add_pd(_mm_set_pd(oy, ox), _mm_mul_pd(_mm_set_pd(xy, xx), _mm_unpacklo_pd(d, d))),
            _mm_mul_pd(_mm_set_pd(yy, yx), _mm_unpackhi_pd(d, d)));
        return topos(_mm_cvtpd_ps(r));
#else
        const double x = p.x, y = p.y;
        return {float(ox + xx * x + yx * y), float(oy + xy * x + yy * y)};
#endif
    }
#if defined(MORVANE_SSE2)
    static posflt topos(__m128 v) {
        posflt q;
        _mm_storel_pi(reinterpret_cast<__m64*>(&q), v);
        return q;
    }
#endif
};

// The local coordinates of the pixel centres of one row: exactly localuv(inv, x, y, 0.5f),
// the same double products and sums in the same order, with the row's term taken once.
struct centrerow {
    double ox, oy, xx, xy, ru, rv;
    centrerow(const widemap& m, int32_t y) : ox(m.ox), oy(m.oy), xx(m.xx), xy(m.xy) {
        const double cy = float(y) + 0.5f;
        ru = m.yx * cy;
        rv = m.yy * cy;
    }
    // cx: the centre's x, float(x) + 0.5f widened.
    posflt at(double cx) const {
#if defined(MORVANE_SSE2)
        const __m128d r = _mm_add_pd(
            _mm_add_pd(_mm_set_pd(oy, ox), _mm_mul_pd(_mm_set_pd(xy, xx), _mm_set1_pd(cx))),
            _mm_set_pd(rv, ru));
        return widemap::topos(_mm_cvtpd_ps(r));
#else
        return {float(ox + xx * cx + ru), float(oy + xy * cx + rv)};
#endif
    }
};

// A mix polynomial with no slope is that constant exactly: the slope terms add only zeros.
inline bool flatmix(const plycoef& p) {
    return p.c1 == 0 && p.c2 == 0 && p.c3 == 0 && p.c0 != 0;
}

inline float mixat(const plycoef& p, bool flat, posflt uv) {
    return flat ? p.c0 : p.fnc(uv);
}

// A source's data for the triangle being drawn.
struct srctri {
    widemap fwd;
    hsvclr* const* rows;
    float fw, fh;
    plycoef mix;
    bool flat; // mix is the non-zero constant mix.c0
    const srcview* s;

    srctri() = default;
    srctri(const srcview& v, const mshcen& c)
        : fwd(c.fwd), rows(v.rows), fw(v.fw), fh(v.fh), mix(c.mix), flat(flatmix(c.mix)), s(&v) {}
};

// What the soft edge of one triangle measures: rays (edge maps applied from a vertex, negated
// for an edge that ends at the vertex) and corner points.
struct fadeplan {
    struct ray {
        mtrxdt m;
        posflt from;
        bool neg;
        double tpx; // change of t per pixel along the edge: 1 / its length
    };
    ray rays[6];
    posflt pts[4];
    int nr = 0, np = 0;

    // The pixel centres x of the row at py that may lie within mw of a ray or corner, as one
    // range [lo, hi] taken generously: outside it every measure is at least mw and leaves the
    // fade alone. False when no centre of the row comes near.
    bool span(float py, float mw, double& lo, double& hi) const;
};

// The px with a <= f0 + fx * px <= b, intersected into [lo, hi].
inline void clipaffine(double f0, double fx, double a, double b, double& lo, double& hi) {
    if (std::fabs(fx) < 1e-12) {
        if (!(f0 >= a && f0 <= b)) hi = -HUGE_VAL;
        return;
    }
    double p = (a - f0) / fx, q = (b - f0) / fx;
    if (p > q) std::swap(p, q);
    if (p > lo) lo = p;
    if (q < hi) hi = q;
}

bool fadeplan::span(float py, float mw, double& lo, double& hi) const {
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    for (int i = 0; i < nr; ++i) {
        const ray& q = rays[i];
        // Room for the float rounding of the measure, which grows with the coordinates.
        const double slack =
            0.01 + 1e-6 * (std::fabs(q.from.x) + std::fabs(q.from.y) + std::fabs(py));
        const double r = double(mw) * 1.001 + slack;
        const double sg = q.neg ? -1 : 1;
        const double dy = float(py - q.from.y); // rounded as the measure rounds it
        // (t, e) as affine functions of the centre's x; t runs over the edge's length
        // 1 / |(vx.x, vy.x)|, and is let run r further at both ends.
        const double tx = sg * q.m.vx.x, ex = sg * q.m.vx.y;
        const double t0 = sg * (q.m.org.x + double(q.m.vy.x) * dy) - tx * q.from.x;
        const double e0 = sg * (q.m.org.y + double(q.m.vy.y) * dy) - ex * q.from.x;
        const double tr = r * q.tpx + 0.01;
        double a = -HUGE_VAL, b = HUGE_VAL;
        clipaffine(t0, tx, -tr, 1 + tr, a, b);
        clipaffine(e0, ex, -r, r, a, b);
        if (a <= b) {
            lo = std::min(lo, a - slack);
            hi = std::max(hi, b + slack);
        }
    }
    for (int i = 0; i < np; ++i) {
        const double slack =
            0.01 + 1e-6 * (std::fabs(pts[i].x) + std::fabs(pts[i].y) + std::fabs(py));
        const double r = double(mw) * 1.001 + slack;
        const double dy = double(py) - pts[i].y;
        if (!(std::fabs(dy) < r)) continue;
        const double h = std::sqrt(r * r - dy * dy);
        lo = std::min(lo, pts[i].x - h - slack);
        hi = std::max(hi, pts[i].x + h + slack);
    }
    // A pixel of room on either side.
    lo -= 1;
    hi += 1;
    return lo <= hi;
}

// Collects the rays and corners of triangle n; false when nothing softens it.
bool makefade(fadeplan& fp, const mshcem* msk, int32_t n, int32_t ntri) {
    fp.nr = fp.np = 0;
    const mshcem& me = msk[n];
    for (int k = 0; k < 3; ++k) {
        if (me.ngb[k].y < 0) continue;
        for (const posint r : {me.ngb[k], me.ngb[k + 3]}) {
            const int32_t m = n + r.x;
            if (m < 0 || m >= ntri) continue;
            const bool neg = r.y >= 6;
            const int32_t e = neg ? r.y - 6 : r.y;
            if (e < 0 || e > 2) continue;
            const mtrxdt& em = msk[m].edg[e];
            fp.rays[fp.nr++] = {em, me.vtx[k], neg, std::hypot(double(em.vx.x), double(em.vy.x))};
        }
        fp.pts[fp.np++] = me.vtx[k];
    }
    // The corner of the cell that this triangle does not contain.
    const mshcem& pe = msk[partner(n)];
    if (pe.ngb[0].y >= 0) fp.pts[fp.np++] = pe.vtx[0];
    return fp.nr + fp.np > 0;
}

// Smallest distance in pixels from p to the rays (where p projects onto them) and corners.
// Dividing the minimum by the mask width gives the same value as taking the minimum of the
// divided distances, since rounding keeps the order.
inline float fadedist(const fadeplan& fp, posflt p) {
    float dmin = std::numeric_limits<float>::infinity();
    for (int i = 0; i < fp.nr; ++i) {
        const fadeplan::ray& r = fp.rays[i];
        posflt te = r.m.multiply(p - r.from);
        if (r.neg) te = {-te.x, -te.y};
        if (te.x >= 0 && te.x <= 1) {
            const float e = std::fabs(te.y);
            if (e < dmin) dmin = e;
        }
    }
    for (int i = 0; i < fp.np; ++i) {
        const posflt d = p - fp.pts[i];
        const float e = std::sqrt(d.x * d.x + d.y * d.y);
        if (e < dmin) dmin = e;
    }
    return dmin;
}

// The fade f = m of a pixel centre p softened near the rays and corners: 0 on them, rising
// linearly to m at mw pixels.
float softedge(const fadeplan& fp, posflt p, float mw, float m) {
    const float d = fadedist(fp, p);
    return d < mw ? (d / mw) * m : m;
}

// Source sample where the source is enlarged: the pixel at (sx, sy), blended with its
// neighbours across a border within 0.2 pixel of the sample point.
inline hsvclr edgesample(hsvclr* const* rows, float fw, float fh, float sx, float sy) {
    const float flx = std::floor(sx), fly = std::floor(sy);
    const int32_t cx = int32_t(flx), cy = int32_t(fly);
    const float fx = sx - flx - 0.5f, fy = sy - fly - 0.5f;
    int32_t dx = 0, dy = 0;
    float ax = 0, ay = 0;
    if (fx > 0.3f && sx < fw - 0.5f) {
        dx = 1;
        ax = 5 * fx - 1.5f;
    } else if (fx < -0.3f && sx > 0.5f) {
        dx = -1;
        ax = 5 * fx + 1.5f;
    }
    if (fy > 0.3f && sy < fh - 0.5f) {
        dy = 1;
        ay = 5 * fy - 1.5f;
    } else if (fy < -0.3f && sy > 0.5f) {
        dy = -1;
        ay = 5 * fy + 1.5f;
    }
    const float wx = ax * ax, wy = ay * ay;
    const hsvclr* r0 = rows[cy];
    hsvclr sum = r0[cx];
    float tw = 1;
    if (dx != 0) {
        sum += r0[cx + dx] * wx;
        tw += wx;
    }
    if (dy != 0) {
        sum += rows[cy + dy][cx] * wy;
        tw += wy;
    }
    if (dx != 0 && dy != 0) {
        const float wd = wx + wy;
        sum += rows[cy + dy][cx + dx] * wd;
        tw += wd;
    }
    return sum / tw;
}

// The composite pixel: the sources' sum a faded by f against the background pixel.
inline void blendpx(hsvclr& out, float ar, float ag, float av, float f, const hsvclr& b) {
    if (f == 1.0f) {
        out = {ar, ag, av, 0};
    } else {
        const float g = 1 - f;
        out = {ar * f + b.rc * g, ag * f + b.gb * g, av * f + b.v * g, 0};
    }
}

// One destination triangle as the pixel loops see it.
struct tripixels {
    int32_t bx0, bx1, by0, by1; // clipped box, upper bounds exclusive
    ownermap::entry me;         // owner entry of the triangle in this pass
    const spanplan* sp;         // the rows' spans
    widemap inv;
    float thr;
    hsvclr* const* trows;
    hsvclr* const* brows;
    const ownermap* owners;
    plycoef dmix;
    bool dflat;
    const fadeplan* fp; // null: no soft edge
    float mw;
    int32_t iw; // width of the composite
};

// What the walks over a triangle's box row y read of it: the row's owner entries, composite and
// background rows, its centres' y and map terms, and the centres' range [nlo, nhi] that the
// soft edge can reach (empty without one).
struct warprow {
    const ownermap::entry* orow;
    hsvclr* trow;
    const hsvclr* brow;
    float py;
    centrerow cr;
    double nlo = 0, nhi = -1;
    warprow(const tripixels& tp, int32_t y)
        : orow(tp.owners->row(y)), trow(tp.trows[y]), brow(tp.brows[y]), py(float(y) + 0.5f),
          cr(tp.inv, y) {
        if (tp.fp) tp.fp->span(py, tp.mw, nlo, nhi);
    }
};

// Asks for the memory of box row y ahead of its use: the triangle's entries in the owner map,
// its composite pixels and, for each source, the source row where the row begins. A box row is
// short, too short for the processor to notice the pattern on its own.
// Columns [x0, x1) of row y are its span.
inline void prefetchrow(const tripixels& tp, const srctri* st, int cnt, int32_t y, int32_t x0,
                        int32_t x1) {
#if defined(__GNUC__)
    if (x0 >= x1) return;
    prefetchspan(tp.owners->row(y) + x0, tp.owners->row(y) + x1, 0);
    prefetchspan(tp.trows[y] + x0, tp.trows[y] + x1, 1);
    const posflt uv = centrerow(tp.inv, y).at(double(x0) + 0.5);
    for (int i = 0; i < cnt; ++i) {
        const srctri& s = st[i];
        const posflt sp = s.fwd.at(uv);
        if (!(sp.x >= 0 && sp.y >= 0 && sp.x < s.fw && sp.y < s.fh)) continue;
        const hsvclr* srow = s.rows[int32_t(sp.y)];
        const int32_t sx0 = int32_t(sp.x), sx1 = std::min(sx0 + (x1 - x0), int32_t(s.fw));
        for (int32_t x = sx0; x < sx1; x += 4) {
            __builtin_prefetch(srow + x);
            asm volatile(""); // kept: a loop of prefetches alone may be dropped, as in prefetchspan
        }
    }
#else
    (void)tp, (void)st, (void)cnt, (void)y, (void)x0, (void)x1;
#endif
}

inline void prefetchrow(const tripixels& tp, const srctri* st, int cnt, int32_t y) {
    int32_t x0, x1;
    tp.sp->row(y, x0, x1);
    prefetchrow(tp, st, cnt, y, x0, x1);
}

// One composite pixel of the nearest-pixel warp: the sum of the sources' pixels at the pixel's
// mapped position times their mix rates, faded against the background.
template <int NS>
inline void nearestpx(const tripixels& tp, const srctri* st, int cnt, hsvclr* trow,
                      const hsvclr* brow, const centrerow& cr, int32_t x, double cx, float py,
                      double nlo, double nhi) {
    const posflt uv = cr.at(cx);
    if (!insidetri(uv, tp.thr)) return;
    float ar = 0, ag = 0, av = 0;
    for (int i = 0; i < (NS > 0 ? NS : cnt); ++i) {
        const srctri& s = st[i];
        const posflt sp = s.fwd.at(uv);
        if (sp.x >= 0 && sp.y >= 0 && sp.x < s.fw && sp.y < s.fh) {
            const hsvclr& px = s.rows[int32_t(sp.y)][int32_t(sp.x)];
            const float m = mixat(s.mix, s.flat, uv);
            ar += px.rc * m;
            ag += px.gb * m;
            av += px.v * m;
        }
    }
    float f = tp.dflat ? tp.dmix.c0 : tp.dmix.fnc(uv);
    if (cx >= nlo && cx <= nhi) f = softedge(*tp.fp, {float(x) + 0.5f, py}, tp.mw, f);
    blendpx(trow[x], ar, ag, av, f, brow[x]);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MORVANE_AVX2_WARP 1
// Local coordinates of the centres of four pixels of a row, from the one at cx on, with the
// very double and float operations of centrerow::at, and the lanes inside the triangle
// (insidetri's test).
struct centres4 {
    __m128 u, v;
    int in;
};
__attribute__((target("avx2"), always_inline)) inline centres4 centresat(double cx, __m256d ox,
                                                                         __m256d xx, __m256d oy,
                                                                         __m256d xy, __m256d ru,
                                                                         __m256d rv, __m128 th) {
    const __m128 zero = _mm_setzero_ps();
    const __m256d c = _mm256_add_pd(_mm256_set1_pd(cx), _mm256_setr_pd(0, 1, 2, 3));
    const __m128 u = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(ox, _mm256_mul_pd(xx, c)), ru));
    const __m128 v = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(oy, _mm256_mul_pd(xy, c)), rv));
    const __m128 in =
        _mm_and_ps(_mm_and_ps(_mm_cmp_ps(u, zero, _CMP_GE_OQ), _mm_cmp_ps(v, zero, _CMP_GE_OQ)),
                   _mm_cmp_ps(_mm_add_ps(u, v), th, _CMP_LT_OQ));
    return {u, v, _mm_movemask_ps(in)};
}

// The lanes of the four owner entries from p that are me.
__attribute__((target("avx2"), always_inline)) inline int ownedlanes(const ownermap::entry* p,
                                                                     __m128i me) {
    return _mm_movemask_ps(_mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), me)));
}

// Four pixels of a row from x, two to a register (o01, o23): over the background as o f + b g
// unless unit, then stored with the fourth lane of each pixel cleared.
__attribute__((target("avx2"), always_inline)) inline void
storefour(hsvclr* trow, const hsvclr* brow, int32_t x, __m256 o01, __m256 o23, bool unit, __m256 f8,
          __m256 g8, __m256 keep6) {
    if (!unit) {
        o01 =
            _mm256_add_ps(_mm256_mul_ps(o01, f8), _mm256_mul_ps(_mm256_loadu_ps(&brow[x].rc), g8));
        o23 = _mm256_add_ps(_mm256_mul_ps(o23, f8),
                            _mm256_mul_ps(_mm256_loadu_ps(&brow[x + 2].rc), g8));
    }
    _mm256_storeu_ps(&trow[x].rc, _mm256_and_ps(o01, keep6));
    _mm256_storeu_ps(&trow[x + 2].rc, _mm256_and_ps(o23, keep6));
}

// Columns [x0, x1) of one row of the common triangle: one source, constant mix rates. Groups of
// four pixels away from the soft edge take the coordinates four at a time, with the very float
// and double operations of centrerow::at, widemap::at and insidetri, so every pixel gets the
// same bits as from nearestpx, which takes the other pixels.
__attribute__((target("avx2"), always_inline)) inline void
nearestspan_avx2(const tripixels& tp, const srctri& s, const ownermap::entry* orow, hsvclr* trow,
                 const hsvclr* brow, const centrerow& cr, int32_t x0, int32_t x1, float py,
                 double nlo, double nhi, __m256d ox, __m256d xx, __m256d oy, __m256d xy, __m256d ru,
                 __m256d rv, hsvclr* const* rows) {
    const __m256d fox = _mm256_set1_pd(s.fwd.ox), fxx = _mm256_set1_pd(s.fwd.xx),
                  fyx = _mm256_set1_pd(s.fwd.yx);
    const __m256d foy = _mm256_set1_pd(s.fwd.oy), fxy = _mm256_set1_pd(s.fwd.xy),
                  fyy = _mm256_set1_pd(s.fwd.yy);
    const __m128 zero = _mm_setzero_ps(), th = _mm_set1_ps(tp.thr);
    const __m128 fw = _mm_set1_ps(s.fw), fh = _mm_set1_ps(s.fh);
    const __m128 mix = _mm_set1_ps(s.mix.c0);
    const float f = tp.dmix.c0, g = 1 - f;
    const bool unit = f == 1.0f;
    const __m128 fv = _mm_set1_ps(f), gv = _mm_set1_ps(g);
    const __m128 keep3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m256 z8 = _mm256_setzero_ps(), mix8 = _mm256_set1_ps(s.mix.c0);
    const __m256 fv8 = _mm256_set1_ps(f), gv8 = _mm256_set1_ps(g);
    const __m256 keep6 = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    const __m128i me = _mm_set1_epi32(int32_t(tp.me));
    for (int32_t x = x0; x < x1; x += 4) {
        const double cx = double(x) + 0.5;
        // The lanes beyond the span's end hold no pixel of the triangle, so none it owns: the
        // last group of the row goes whole as long as it lies in the row.
        if (x + 4 > tp.iw || !(cx + 3 < nlo || cx > nhi)) {
            // The row's end, or pixels near the soft edge: one at a time.
            for (int32_t k = x; k < std::min(x + 4, x1); ++k)
                if (orow[k] == tp.me)
                    nearestpx<1>(tp, &s, 1, trow, brow, cr, k, double(k) + 0.5, py, nlo, nhi);
            continue;
        }
        const int own = ownedlanes(orow + x, me);
        if (own == 0) continue;
        const centres4 q = centresat(cx, ox, xx, oy, xy, ru, rv, th);
        const __m128 u = q.u, v = q.v;
        const int take = own & q.in;
        if (take == 0) continue;
        const __m256d ud = _mm256_cvtps_pd(u), vd = _mm256_cvtps_pd(v);
        const __m128 sx = _mm256_cvtpd_ps(
            _mm256_add_pd(_mm256_add_pd(fox, _mm256_mul_pd(fxx, ud)), _mm256_mul_pd(fyx, vd)));
        const __m128 sy = _mm256_cvtpd_ps(
            _mm256_add_pd(_mm256_add_pd(foy, _mm256_mul_pd(fxy, ud)), _mm256_mul_pd(fyy, vd)));
        const int inb = _mm_movemask_ps(_mm_and_ps(
            _mm_and_ps(_mm_cmp_ps(sx, zero, _CMP_GE_OQ), _mm_cmp_ps(sy, zero, _CMP_GE_OQ)),
            _mm_and_ps(_mm_cmp_ps(sx, fw, _CMP_LT_OQ), _mm_cmp_ps(sy, fh, _CMP_LT_OQ))));
        alignas(16) int32_t ix[4], iy[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_cvttps_epi32(sx));
        _mm_store_si128(reinterpret_cast<__m128i*>(iy), _mm_cvttps_epi32(sy));
        if ((take & inb) == 15) {
            // The common group: four pixels of the triangle, each with its source pixel, taken
            // two to a register through the same operations as below.
            const __m256 p01 = _mm256_set_m128(_mm_load_ps(&rows[iy[1]][ix[1]].rc),
                                               _mm_load_ps(&rows[iy[0]][ix[0]].rc));
            const __m256 p23 = _mm256_set_m128(_mm_load_ps(&rows[iy[3]][ix[3]].rc),
                                               _mm_load_ps(&rows[iy[2]][ix[2]].rc));
            __m256 o01 = _mm256_add_ps(z8, _mm256_mul_ps(p01, mix8));
            __m256 o23 = _mm256_add_ps(z8, _mm256_mul_ps(p23, mix8));
            storefour(trow, brow, x, o01, o23, unit, fv8, gv8, keep6);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            if (!(take >> k & 1)) continue;
            // The sum starts from +0 as in nearestpx; a source position outside gives +0.
            __m128 a = zero;
            if (inb >> k & 1)
                a = _mm_add_ps(zero, _mm_mul_ps(_mm_load_ps(&rows[iy[k]][ix[k]].rc), mix));
            __m128 o;
            if (unit)
                o = a;
            else
                o = _mm_add_ps(_mm_mul_ps(a, fv), _mm_mul_ps(_mm_load_ps(&brow[x + k].rc), gv));
            _mm_store_ps(&trow[x + k].rc, _mm_and_ps(o, keep3));
        }
    }
}

// prefetchrow for the rows of one triangle from one source, with what stays the same over the
// triangle set up once. The source row comes from the map of composite positions to source
// positions in one piece: it only picks the lines to fetch, so its rounding matters to no
// pixel. Source lines fetched for the row before are not asked for again, as where the source
// is magnified and rows of the composite read the same source row.
class nearfetch {
  public:
    nearfetch(const tripixels& tp, const srctri& s)
        : owners(tp.owners), trows(tp.trows), srows(s.rows), fw(s.fw), fh(s.fh) {
        const widemap& i = tp.inv;
        const widemap& f = s.fwd;
        ox = f.ox + f.xx * i.ox + f.yx * i.oy;
        xx = f.xx * i.xx + f.yx * i.xy;
        yx = f.xx * i.yx + f.yx * i.yy;
        oy = f.oy + f.xy * i.ox + f.yy * i.oy;
        xy = f.xy * i.xx + f.yy * i.xy;
        yy = f.xy * i.yx + f.yy * i.yy;
    }

    // Columns [x0, x1) of row y.
    void row(int32_t y, int32_t x0, int32_t x1) {
        if (x0 >= x1) return;
        const ownermap::entry* orow = owners->row(y);
        prefetchspan(orow + x0, orow + x1, 0);
        prefetchspan(trows[y] + x0, trows[y] + x1, 1);
        const double px = double(x0) + 0.5, py = double(y) + 0.5;
        const double sx = ox + xx * px + yx * py, sy = oy + xy * px + yy * py;
        if (!(sx >= 0 && sy >= 0 && sx < fw && sy < fh)) return;
        const int32_t sx0 = int32_t(sx), sx1 = std::min(sx0 + (x1 - x0), int32_t(fw));
        const hsvclr* b = srows[int32_t(sy)] + sx0;
        const hsvclr* e = srows[int32_t(sy)] + sx1;
        if (b >= lastb && e <= laste) return; // fetched for the row before
        prefetchspan(b, e, 0);
        lastb = b;
        laste = e;
    }

  private:
    const ownermap* owners;
    hsvclr* const* trows;
    hsvclr* const* srows;
    double ox, oy, xx, xy, yx, yy; // composite position to source position
    float fw, fh;
    const hsvclr* lastb = nullptr;
    const hsvclr* laste = nullptr;
};

// The rows of the triangle are all taken here, so that the values that stay the same over the
// triangle are set up once: the triangles of a fine mesh have rows of a few pixels.
__attribute__((target("avx2"))) void nearesttri_avx2(const tripixels& tpr, const srctri& sr) {
    // Copies the stores into the composite cannot touch, so the row loop need not reload them.
    const tripixels tp = tpr;
    const srctri s = sr;
    const __m256d ox = _mm256_set1_pd(tp.inv.ox), xx = _mm256_set1_pd(tp.inv.xx);
    const __m256d oy = _mm256_set1_pd(tp.inv.oy), xy = _mm256_set1_pd(tp.inv.xy);
    hsvclr* const* rows = s.rows;
    nearfetch fetch(tp, s);
    // The spans of the rows, a chunk at a time with two rows more, which are fetched ahead.
    int32_t xs0[spanplan::maxrows + 4], xs1[spanplan::maxrows + 4];
    for (int32_t c0 = tp.by0; c0 < tp.by1; c0 += spanplan::maxrows - 2) {
        tp.sp->rows(c0, std::min(spanplan::maxrows, tp.by1 - c0), xs0, xs1);
        const int32_t n = std::min(spanplan::maxrows - 2, tp.by1 - c0);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t y = c0 + i;
            const int32_t x0 = xs0[i], x1 = xs1[i];
            if (y + 2 < tp.by1) fetch.row(y + 2, xs0[i + 2], xs1[i + 2]);
            if (x0 >= x1) continue;
            const warprow row(tp, y);
            const auto& [orow, trow, brow, py, cr, nlo, nhi] = row;
            const __m256d ru = _mm256_set1_pd(cr.ru), rv = _mm256_set1_pd(cr.rv);
            nearestspan_avx2(tp, s, orow, trow, brow, cr, x0, x1, py, nlo, nhi, ox, xx, oy, xy, ru,
                             rv, rows);
        }
    }
}

bool hasavx2warp() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// The destination box of the anti-aliased warp as the splat sees it.
struct splatbox {
    float x0, y0, w, h;
    int32_t bw;
};

// Adds source pixel px, whose centre's local coordinates map to destination point q, into the
// splat buffer at the box pixel q falls in, if it falls in the box.
inline void splatpx(const splatbox& b, posflt q, const hsvclr& px, hsvclr* spl) {
    const float qx = q.x - b.x0, qy = q.y - b.y0;
    if (qx >= 0 && qy >= 0 && b.w - qx > 0 && b.h - qy > 0) {
        hsvclr& c = spl[size_t(int32_t(qy)) * size_t(b.bw) + size_t(int32_t(qx))];
        c.rc += px.rc;
        c.gb += px.gb;
        c.v += px.v;
        c.w += 1;
    }
}

// Forward splat of the source rows [sy0, sy1) of one triangle: every source pixel whose centre
// lies inside, mapped through the destination triangle into the box, in row order.
void splat(const widemap& sinv, const spanplan& sp, const widemap& dfwd, const splatbox& b,
           hsvclr* const* rows, int32_t sy0, int32_t sy1, float thr, hsvclr* spl) {
    for (int32_t j = sy0; j < sy1; ++j) {
        const hsvclr* srow = rows[j];
        int32_t x0, x1;
        sp.row(j, x0, x1);
        const centrerow cr(sinv, j);
        double cx = double(x0) + 0.5;
        for (int32_t i = x0; i < x1; ++i, cx += 1) {
            const posflt lu = cr.at(cx);
            if (!insidetri(lu, thr)) continue;
            splatpx(b, dfwd.at(lu), srow[i], spl);
        }
    }
}

#if defined(MORVANE_AVX2_WARP)
// splat with the coordinates of four source pixels at a time, by the very double and float
// operations of centrerow::at, insidetri and widemap::at; the pixels are then added one by one
// in row order, so the sums are those of splat.
__attribute__((target("avx2"))) void splat_avx2(const widemap& sinv, const spanplan& sp,
                                                const widemap& dfwd, const splatbox& b,
                                                hsvclr* const* rows, int32_t sy0, int32_t sy1,
                                                float thr, hsvclr* spl) {
    const __m256d ox = _mm256_set1_pd(sinv.ox), xx = _mm256_set1_pd(sinv.xx);
    const __m256d oy = _mm256_set1_pd(sinv.oy), xy = _mm256_set1_pd(sinv.xy);
    const __m256d fox = _mm256_set1_pd(dfwd.ox), fxx = _mm256_set1_pd(dfwd.xx),
                  fyx = _mm256_set1_pd(dfwd.yx);
    const __m256d foy = _mm256_set1_pd(dfwd.oy), fxy = _mm256_set1_pd(dfwd.xy),
                  fyy = _mm256_set1_pd(dfwd.yy);
    const __m128 zero = _mm_setzero_ps(), th = _mm_set1_ps(thr);
    const __m128 bx = _mm_set1_ps(b.x0), by = _mm_set1_ps(b.y0);
    const __m128 bwv = _mm_set1_ps(b.w), bhv = _mm_set1_ps(b.h);
    const __m128i bwi = _mm_set1_epi32(b.bw);
    const __m128 one = _mm_setr_ps(0, 0, 0, 1);
    const __m128 keep3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    // The spans of the rows, a chunk at a time with two rows more, whose source pixels are
    // fetched ahead: the rows lie a picture row apart, and a row of a triangle is a few cache
    // lines.
    int32_t xs0[spanplan::maxrows + 4], xs1[spanplan::maxrows + 4];
    for (int32_t j = sy0; j < sy1; ++j) {
        const int32_t r = (j - sy0) % (spanplan::maxrows - 2);
        if (r == 0) sp.rows(j, std::min(spanplan::maxrows, sy1 - j), xs0, xs1);
        if (j + 2 < sy1) prefetchspan(rows[j + 2] + xs0[r + 2], rows[j + 2] + xs1[r + 2], 0);
        const int32_t x0 = xs0[r], x1 = xs1[r];
        if (x0 >= x1) continue;
        const hsvclr* srow = rows[j];
        const centrerow cr(sinv, j);
        const __m256d ru = _mm256_set1_pd(cr.ru), rv = _mm256_set1_pd(cr.rv);
        int32_t i = x0;
        for (; i + 4 <= x1; i += 4) {
            const centres4 q = centresat(double(i) + 0.5, ox, xx, oy, xy, ru, rv, th);
            if (q.in == 0) continue;
            const __m128 u = q.u, v = q.v;
            const __m256d ud = _mm256_cvtps_pd(u), vd = _mm256_cvtps_pd(v);
            const __m128 qx =
                _mm_sub_ps(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(fox, _mm256_mul_pd(fxx, ud)),
                                                         _mm256_mul_pd(fyx, vd))),
                           bx);
            const __m128 qy =
                _mm_sub_ps(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(foy, _mm256_mul_pd(fxy, ud)),
                                                         _mm256_mul_pd(fyy, vd))),
                           by);
            const __m128 inb = _mm_and_ps(
                _mm_and_ps(_mm_cmp_ps(qx, zero, _CMP_GE_OQ), _mm_cmp_ps(qy, zero, _CMP_GE_OQ)),
                _mm_and_ps(_mm_cmp_ps(_mm_sub_ps(bwv, qx), zero, _CMP_GT_OQ),
                           _mm_cmp_ps(_mm_sub_ps(bhv, qy), zero, _CMP_GT_OQ)));
            const int take = q.in & _mm_movemask_ps(inb);
            if (take == 0) continue;
            alignas(16) int32_t at[4];
            _mm_store_si128(
                reinterpret_cast<__m128i*>(at),
                _mm_add_epi32(_mm_mullo_epi32(_mm_cvttps_epi32(qy), bwi), _mm_cvttps_epi32(qx)));
            for (int k = 0; k < 4; ++k) {
                if (!(take >> k & 1)) continue;
                float* c = &spl[size_t(uint32_t(at[k]))].rc;
                // rc, gb and v of the source pixel, and 1 for the count.
                const __m128 px = _mm_or_ps(_mm_and_ps(_mm_load_ps(&srow[i + k].rc), keep3), one);
                _mm_store_ps(c, _mm_add_ps(_mm_load_ps(c), px));
            }
        }
        double cx = double(i) + 0.5;
        for (; i < x1; ++i, cx += 1) {
            const posflt lu = cr.at(cx);
            if (!insidetri(lu, thr)) continue;
            splatpx(b, dfwd.at(lu), srow[i], spl);
        }
    }
}

// One source's part of the anti-aliased warp of one triangle, as the gather reads it: the
// source's views, its mix rate and the box of its triangle.
struct aasource {
    const srctri* s;
    const srcview* v;
    float sx0, sx1, sy0, sy1;
};

// The gather and blend of aaone_avx2 over the rows' spans, for a source mix rate (SF) and a
// fade (DF) that are constant or not.
template <bool SF, bool DF>
__attribute__((target("avx2"))) void aablend_avx2(const tripixels& tpr, const srctri& sr,
                                                  const aasource& as, const hsvclr* spl,
                                                  const int32_t* xs0, const int32_t* xs1) {
    // Copies the stores into the composite cannot touch.
    const tripixels tp = tpr;
    const srctri s = sr;
    const srcview sv = *as.v;
    const int32_t bw = tp.bx1 - tp.bx0, bh = tp.by1 - tp.by0;
    const __m256d ox = _mm256_set1_pd(tp.inv.ox), xx = _mm256_set1_pd(tp.inv.xx);
    const __m256d oy = _mm256_set1_pd(tp.inv.oy), xy = _mm256_set1_pd(tp.inv.xy);
    const __m128 zero = _mm_setzero_ps(), th = _mm_set1_ps(tp.thr);
    const __m128 keep3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128i me = _mm_set1_epi32(int32_t(tp.me));
    const float fsx0 = as.sx0, fsx1 = as.sx1, fsy0 = as.sy0, fsy1 = as.sy1;
    // Constant mix rates: the fade away from the soft edge and the source's rate, for groups
    // of four taken two to a register.
    const float fc = tp.dmix.c0;
    const bool unit = fc == 1.0f;
    const __m256 z8 = _mm256_setzero_ps(), m8 = _mm256_set1_ps(s.mix.c0);
    const __m256 f8 = _mm256_set1_ps(fc), g8 = _mm256_set1_ps(1 - fc);
    const __m256 keep6 = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    for (int32_t r = 0; r < bh; ++r) {
        const int32_t x0 = xs0[r], x1 = xs1[r];
        const int32_t y = tp.by0 + r;
        if (r + 2 < bh && xs0[r + 2] < xs1[r + 2]) {
            prefetchspan(tp.owners->row(y + 2) + xs0[r + 2], tp.owners->row(y + 2) + xs1[r + 2], 0);
            prefetchspan(tp.trows[y + 2] + xs0[r + 2], tp.trows[y + 2] + xs1[r + 2], 1);
        }
        if (x0 >= x1) continue;
        const warprow row(tp, y);
        const auto& [orow, trow, brow, py, cr, nlo, nhi] = row;
        const hsvclr* const crow = spl + size_t(r) * size_t(bw) - size_t(tp.bx0);
        const bool fades = nlo <= nhi; // else no centre of the row lies in [nlo, nhi]
        const __m256d ru = _mm256_set1_pd(cr.ru), rv = _mm256_set1_pd(cr.rv);
        for (int32_t x = x0; x < x1; x += 4) {
            int take;
            alignas(16) float uu[4], vv[4];
            const double cx = double(x) + 0.5;
            if (x + 4 <= tp.iw) {
                take = ownedlanes(orow + x, me);
                if (take == 0) continue;
            } else {
                take = 0;
                for (int k = 0; k < 4 && x + k < x1; ++k)
                    if (orow[x + k] == tp.me) take |= 1 << k;
                if (take == 0) continue;
            }
            const centres4 q = centresat(cx, ox, xx, oy, xy, ru, rv, th);
            take &= q.in;
            if (take == 0) continue;
            if (SF && DF && take == 15 && !(fades && cx + 3 >= nlo && cx <= nhi)) {
                // Four pixels away from the soft edge: where each has pixels splatted into it,
                // their mean, by the same operations as below.
                const __m256 c01 = _mm256_loadu_ps(&crow[x].rc);
                const __m256 c23 = _mm256_loadu_ps(&crow[x + 2].rc);
                const __m256 w01 = _mm256_permute_ps(c01, _MM_SHUFFLE(3, 3, 3, 3));
                const __m256 w23 = _mm256_permute_ps(c23, _MM_SHUFFLE(3, 3, 3, 3));
                // cw != 0 in every lane, a NaN included.
                if ((_mm256_movemask_ps(_mm256_cmp_ps(w01, z8, _CMP_NEQ_UQ)) &
                     _mm256_movemask_ps(_mm256_cmp_ps(w23, z8, _CMP_NEQ_UQ))) == 0xff) {
                    __m256 o01 = _mm256_add_ps(z8, _mm256_mul_ps(_mm256_div_ps(c01, w01), m8));
                    __m256 o23 = _mm256_add_ps(z8, _mm256_mul_ps(_mm256_div_ps(c23, w23), m8));
                    storefour(trow, brow, x, o01, o23, unit, f8, g8, keep6);
                    continue;
                }
            }
            const __m128 u = q.u, v = q.v;
            _mm_store_ps(uu, u);
            _mm_store_ps(vv, v);
            for (; take != 0; take &= take - 1) {
                const int k = __builtin_ctz(unsigned(take));
                const int32_t xk = x + k;
                const posflt uv{uu[k], vv[k]};
                const __m128 cl = _mm_load_ps(&crow[xk].rc);
                const float cw = _mm_cvtss_f32(_mm_shuffle_ps(cl, cl, 3));
                __m128 a = zero;
                if (cw != 0) {
                    const float m = SF ? s.mix.c0 : s.mix.fnc(uv);
                    a = _mm_add_ps(zero,
                                   _mm_mul_ps(_mm_div_ps(cl, _mm_set1_ps(cw)), _mm_set1_ps(m)));
                } else {
                    const posflt sp = s.fwd.at(uv);
                    if (sp.x >= fsx0 && sp.x < fsx1 && sp.y >= fsy0 && sp.y < fsy1) {
                        const hsvclr e = edgesample(sv.rows, sv.fw, sv.fh, sp.x, sp.y);
                        const float m = SF ? s.mix.c0 : s.mix.fnc(uv);
                        a = _mm_add_ps(zero, _mm_mul_ps(_mm_load_ps(&e.rc), _mm_set1_ps(m)));
                    }
                }
                float f = DF ? tp.dmix.c0 : tp.dmix.fnc(uv);
                const double cxk = double(xk) + 0.5;
                if (fades && cxk >= nlo && cxk <= nhi)
                    f = softedge(*tp.fp, {float(xk) + 0.5f, py}, tp.mw, f);
                __m128 o;
                if (f == 1.0f)
                    o = a;
                else
                    o = _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(f)),
                                   _mm_mul_ps(_mm_load_ps(&brow[xk].rc), _mm_set1_ps(1 - f)));
                _mm_store_ps(&trow[xk].rc, _mm_and_ps(o, keep3));
            }
        }
    }
}

// The anti-aliased warp of one triangle from a single source, with the gather and the blend in
// one walk over the rows' spans: each pixel the triangle owns takes the mean of the source
// pixels splatted into it (or the edge-band sample where none landed), times the mix rate, from
// +0, and is faded against the background at once, by the very operations of the general path
// (accumulation from zero, then the blend), so it gets the same bits. The owner and inside
// tests take four pixels at a time; only the splat entries of the spans are cleared, as only
// those of pixels the triangle writes are read.
__attribute__((target("avx2"))) void aaone_avx2(const tripixels& tpr, const aasource& as,
                                                const widemap& sinv, const spanplan& sspan,
                                                int32_t ssy0, int32_t ssy1, const widemap& dfwd,
                                                std::vector<hsvclr>& splv,
                                                std::vector<int32_t>& spanv) {
    const tripixels tp = tpr;
    const srctri s = *as.s;
    const srcview& sv = *as.v;
    const int32_t bw = tp.bx1 - tp.bx0, bh = tp.by1 - tp.by0;
    const size_t npx = size_t(bw) * size_t(bh);
    if (splv.size() < npx) splv.resize(npx);
    const size_t nsp = 2 * (size_t(bh) + 4);
    if (spanv.size() < nsp) spanv.resize(nsp);
    hsvclr* const spl = splv.data();
    int32_t* const xs0 = spanv.data();
    int32_t* const xs1 = xs0 + bh + 4;
    const __m256 z8 = _mm256_setzero_ps();
    for (int32_t r = 0; r < bh; r += spanplan::maxrows)
        tp.sp->rows(tp.by0 + r, std::min(spanplan::maxrows, bh - r), xs0 + r, xs1 + r);
    for (int32_t r = 0; r < bh; ++r) {
        hsvclr* const e = spl + size_t(r) * size_t(bw) - size_t(tp.bx0);
        int32_t x = xs0[r];
        const int32_t x1 = xs1[r];
        for (; x + 2 <= x1; x += 2) _mm256_storeu_ps(&e[x].rc, z8);
        if (x < x1) _mm_store_ps(&e[x].rc, _mm256_castps256_ps128(z8));
    }

    const splatbox sbox{float(tp.bx0), float(tp.by0), float(bw), float(bh), bw};
    splat_avx2(sinv, sspan, dfwd, sbox, sv.rows, ssy0, ssy1, tp.thr, spl);

    if (s.flat) {
        if (tp.dflat)
            aablend_avx2<true, true>(tp, s, as, spl, xs0, xs1);
        else
            aablend_avx2<true, false>(tp, s, as, spl, xs0, xs1);
    } else if (tp.dflat)
        aablend_avx2<false, true>(tp, s, as, spl, xs0, xs1);
    else
        aablend_avx2<false, false>(tp, s, as, spl, xs0, xs1);
}
#endif

// Nearest-pixel warp of one triangle: every pixel it owns gets the sum of the sources' pixels
// at the pixel's mapped position times their mix rates, faded against the background. NS fixes
// the number of sources at compile time (1, the common case), 0 takes ns. Everything the loop
// reads is copied into locals first, so that the stores into the composite (floats) cannot
// make the compiler reload it.
template <int NS> void nearest(const tripixels& tpr, const srctri* str, int ns) {
#if defined(MORVANE_AVX2_WARP)
    if (NS == 1 && str[0].flat && tpr.dflat && hasavx2warp()) return nearesttri_avx2(tpr, str[0]);
#endif
    const tripixels tp = tpr;
    srctri st[imgmax];
    const int cnt = NS > 0 ? NS : ns;
    for (int i = 0; i < cnt; ++i) st[i] = str[i];
    for (int32_t y = tp.by0; y < tp.by1; ++y) {
        const warprow row(tp, y);
        const auto& [orow, trow, brow, py, cr, nlo, nhi] = row;
        if (y + 2 < tp.by1) prefetchrow(tp, st, cnt, y + 2);
        // Only the row's span can hold pixels of the triangle, and so pixels it owns: the
        // claims walk the same span.
        int32_t x0, x1;
        tp.sp->row(y, x0, x1);
        double cx = double(x0) + 0.5;
        for (int32_t x = x0; x < x1; ++x, cx += 1)
            if (orow[x] == tp.me) nearestpx<NS>(tp, st, cnt, trow, brow, cr, x, cx, py, nlo, nhi);
    }
}

// Asks for the records of triangle n that the warp reads before its rows: its box and inverse
// map, the mask entries that say whether it is masked or softened (its own and its partner's),
// its mix rates and, for every source, its forward map (and, anti-aliased, its source box). The
// triangles of a fine mesh have a few tens of pixels, too few to hide the wait for them.
inline void prefetchwarptri(const mshcel* cel, const mshcem* msk, const mshcen* cen,
                            const srcview* src, int ns, bool aa, int32_t n) {
    __builtin_prefetch(&cel[n]);
    __builtin_prefetch(&msk[n].ngb[0]);
    __builtin_prefetch(&msk[n].ngb[2].y);
    __builtin_prefetch(&msk[partner(n)].ngb[0]);
    __builtin_prefetch(&cen[n]);
    __builtin_prefetch(&cen[n].mix.c3);
    for (int i = 0; i < ns; ++i) {
        __builtin_prefetch(&src[i].cen[n]);
        __builtin_prefetch(&src[i].cen[n].mix.c3);
        if (aa) __builtin_prefetch(&src[i].cel[n]);
    }
}

} // namespace

void maincore::transfline(const thdd& t, const int32_t* tris, int32_t count) {
    const bool aa = antialiasch == 1;
    const float thr = thrshd;
    const float mw = mskwd;

    const dtm* dst = dt[1][0].get();
    if (!dst || !dst->imt || !dst->msh || !t.bckptr) return;
    const imgd& imt = *dst->imt;
    const mshch& dm = dst->msh->mch;
    const int32_t ntri = dm.ntri();
    if (!imt.hasrows() || ntri <= 0 || dm.mshset.size() < size_t(ntri) ||
        dm.mshseu.size() < size_t(ntri) || dm.mshmsk.size() < size_t(ntri))
        return;
    const int32_t iw = imt.x, ih = imt.y;
    hsvclr* const* trows = imt.hsvptr.data();
    hsvclr* const* brows = t.bckptr;
    const mshcel* dcel = dm.mshset.data();
    const mshcen* dcen = dm.mshseu.data();
    const mshcem* dmsk = dm.mshmsk.data();

    // Present sources whose meshes match the destination's.
    srcview src[imgmax];
    int ns = 0;
    for (int32_t p = 0; p < imgmax; ++p) {
        const dtm* s = dt[0][size_t(p)].get();
        if (!s || !s->imd || !s->imd->hasrows() || !s->msh) continue;
        const mshch& sm = s->msh->mch;
        if (sm.ntri() != ntri || sm.mshset.size() < size_t(ntri) || sm.mshseu.size() < size_t(ntri))
            continue;
        src[ns++] = srcview(sm, *s->imd);
    }

    const ownermap::entry tag = passtag;
    scratch* sb = aa ? &threadbuf() : nullptr;
    fadeplan fp;
    srctri st[imgmax];

    for (int32_t k = 0; k < count; ++k) {
        const int32_t n = tris[k];
        if (n < 0 || n >= ntri) continue;
        if (k + 2 < count && tris[k + 2] >= 0 && tris[k + 2] < ntri)
            prefetchwarptri(dcel, dmsk, dcen, src, ns, aa, tris[k + 2]);

        const mshcel& dc = dcel[n];
        const int32_t bx0 = std::max(dc.x0, 0), bx1 = std::min(dc.x1 + 1, iw);
        const int32_t by0 = std::max(dc.y0, 0), by1 = std::min(dc.y1 + 1, ih);
        if (bx1 <= bx0 || by1 <= by0) continue;
        const ownermap::entry me = tag | ownermap::entry(n);
        const widemap inv(dc.inv);

        // A masked triangle shows the background.
        if (dmsk[n].ngb[0].y == -2) {
            for (int32_t y = by0; y < by1; ++y) {
                const ownermap::entry* orow = owners.row(y);
                hsvclr* trow = trows[y];
                const hsvclr* brow = brows[y];
                const centrerow cr(inv, y);
                double cx = double(bx0) + 0.5;
                for (int32_t x = bx0; x < bx1; ++x, cx += 1) {
                    if (orow[x] != me) continue;
                    if (!insidetri(cr.at(cx), thr)) continue;
                    trow[x] = brow[x];
                }
            }
            continue;
        }

        const plycoef dmix = dcen[n].mix;
        const bool dflat = flatmix(dmix);
        const bool fading = mw > 0 && makefade(fp, dmsk, n, ntri);
        for (int i = 0; i < ns; ++i) {
            st[i] = srctri(src[i], src[i].cen[n]);
        }

        // The destination side of the triangle, for the nearest walk and the anti-aliased walk
        // from one source.
        const spanplan span(dc.inv, 0.5f, thr, bx0, bx1);
        const tripixels tp{.bx0 = bx0,
                           .bx1 = bx1,
                           .by0 = by0,
                           .by1 = by1,
                           .me = me,
                           .sp = &span,
                           .inv = inv,
                           .thr = thr,
                           .trows = trows,
                           .brows = brows,
                           .owners = &owners,
                           .dmix = dmix,
                           .dflat = dflat,
                           .fp = fading ? &fp : nullptr,
                           .mw = mw,
                           .iw = iw};
        if (!aa) {
            if (ns == 1)
                nearest<1>(tp, st, ns);
            else
                nearest<0>(tp, st, ns);
            continue;
        }

        // Anti-aliased: accumulation A (w marks the pixels this triangle writes), splat S and
        // the local coordinates of the box, in buffers kept by the thread. Only the columns of
        // each row's span can hold pixels of the triangle, so A and the coordinates are made,
        // read and blended there alone.
#if defined(MORVANE_AVX2_WARP)
        if (ns == 1 && hasavx2warp()) {
            const srcview& sv = src[0];
            const mshcel& sc = sv.cel[n];
            const int32_t sx0 = std::max(sc.x0, 0), sx1 = std::min(sc.x1 + 1, sv.w);
            const int32_t sy0 = std::max(sc.y0, 0), sy1 = std::min(sc.y1 + 1, sv.h);
            const spanplan sspan(sc.inv, 0.5f, thr, sx0, sx1);
            const aasource as{&st[0], &sv, float(sx0), float(sx1), float(sy0), float(sy1)};
            // An empty source box splats nothing, and no sample is taken from it.
            aaone_avx2(tp, as, widemap(sc.inv), sspan, sy0, sx1 <= sx0 ? sy0 : sy1,
                       widemap(dcen[n].fwd), sb->splat, sb->spans);
            continue;
        }
#endif
        const int32_t bw = bx1 - bx0, bh = by1 - by0;
        const size_t npx = size_t(bw) * size_t(bh);
        if (sb->acc.size() < npx) sb->acc.resize(npx);
        if (sb->splat.size() < npx) sb->splat.resize(npx);
        if (sb->uv.size() < npx) sb->uv.resize(npx);
        if (sb->spans.size() < 2 * size_t(bh)) sb->spans.resize(2 * size_t(bh));
        hsvclr* const acc = sb->acc.data();
        hsvclr* const spl = sb->splat.data();
        posflt* const uvb = sb->uv.data();
        int32_t* const spans = sb->spans.data();
        {
            for (int32_t y = by0; y < by1; ++y) {
                int32_t* r = spans + 2 * size_t(y - by0);
                span.row(y, r[0], r[1]);
                const ownermap::entry* orow = owners.row(y);
                const centrerow cr(inv, y);
                const size_t o = size_t(y - by0) * size_t(bw) - size_t(bx0);
                double cx = double(r[0]) + 0.5;
                for (int32_t x = r[0]; x < r[1]; ++x, cx += 1) {
                    hsvclr& a = acc[o + size_t(x)];
                    a = {0, 0, 0, 0};
                    if (orow[x] != me) continue;
                    posflt& u = uvb[o + size_t(x)];
                    u = cr.at(cx);
                    if (insidetri(u, thr)) a.w = 1;
                }
            }
            std::fill(spl, spl + npx, hsvclr{0, 0, 0, 0});
        }

        const widemap dfwd(dcen[n].fwd);
        const splatbox sbox{float(bx0), float(by0), float(bw), float(bh), bw};
        for (int i = 0; i < ns; ++i) {
            const srctri& s = st[i];
            const srcview& sv = *s.s;
            const mshcel& sc = sv.cel[n];
            const int32_t sx0 = std::max(sc.x0, 0), sx1 = std::min(sc.x1 + 1, sv.w);
            const int32_t sy0 = std::max(sc.y0, 0), sy1 = std::min(sc.y1 + 1, sv.h);
            if (sx1 <= sx0 || sy1 <= sy0) continue;

            // Forward splat of every source pixel of the triangle into the box, in row order.
            const widemap sinv(sc.inv);
            const spanplan sspan(sc.inv, 0.5f, thr, sx0, sx1);
#if defined(MORVANE_AVX2_WARP)
            if (hasavx2warp())
                splat_avx2(sinv, sspan, dfwd, sbox, sv.rows, sy0, sy1, thr, spl);
            else
#endif
                splat(sinv, sspan, dfwd, sbox, sv.rows, sy0, sy1, thr, spl);

            // Gather: the mean of the landed pixels, or the edge-band sample where none landed.
            // Only entries of pixels the triangle writes are read, and those are zeroed for the
            // next source; the others may keep what landed there.
            const float fsx0 = float(sx0), fsx1 = float(sx1), fsy0 = float(sy0), fsy1 = float(sy1);
            for (int32_t y = 0; y < bh; ++y) {
                const int32_t* r = spans + 2 * size_t(y);
                const size_t o = size_t(y) * size_t(bw) - size_t(bx0);
                for (size_t k = o + size_t(r[0]); k < o + size_t(r[1]); ++k) {
                    hsvclr& a = acc[k];
                    if (a.w == 0) continue;
                    const posflt uv = uvb[k];
                    hsvclr& c = spl[k];
                    if (c.w != 0) {
                        const hsvclr mean = c / c.w;
                        const float m = mixat(s.mix, s.flat, uv);
                        a.rc += mean.rc * m;
                        a.gb += mean.gb * m;
                        a.v += mean.v * m;
                        c = {0, 0, 0, 0};
                    } else {
                        const posflt sp = s.fwd.at(uv);
                        if (sp.x >= fsx0 && sp.x < fsx1 && sp.y >= fsy0 && sp.y < fsy1) {
                            const hsvclr e = edgesample(sv.rows, sv.fw, sv.fh, sp.x, sp.y);
                            const float m = mixat(s.mix, s.flat, uv);
                            a.rc += e.rc * m;
                            a.gb += e.gb * m;
                            a.v += e.v * m;
                        }
                    }
                }
            }
        }

        // Blend into the composite.
        for (int32_t y = by0; y < by1; ++y) {
            const int32_t* r = spans + 2 * size_t(y - by0);
            const size_t o = size_t(y - by0) * size_t(bw) - size_t(bx0);
            hsvclr* trow = trows[y];
            const hsvclr* brow = brows[y];
            const float py = float(y) + 0.5f;
            double nlo = 0, nhi = -1;
            if (fading) fp.span(py, mw, nlo, nhi);
            for (int32_t x = r[0]; x < r[1]; ++x) {
                const hsvclr& a = acc[o + size_t(x)];
                if (a.w == 0) continue;
                const posflt u = uvb[o + size_t(x)];
                float f = mixat(dmix, dflat, u);
                const double cx = double(x) + 0.5;
                if (cx >= nlo && cx <= nhi) f = softedge(fp, {float(x) + 0.5f, py}, mw, f);
                blendpx(trow[x], a.rc, a.gb, a.v, f, brow[x]);
            }
        }
    }
}

} // namespace morvane
