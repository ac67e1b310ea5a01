// The colour pass: every pixel corner inside a triangle gets the triangle's colour adjustment,
// averaged over a weighted neighbourhood when the diffusion radius reaches a pixel, and the
// triangle's colour statistics of input and result are gathered on the way.
#include "render/geom.h"
#include "render/maincore.h"
#include "render/rowspan.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace morvane {

namespace {

// A polynomial with no slope terms, evaluated once: its slope terms add only zeros.
struct poly {
    plycoef p;
    bool flat;
    explicit poly(const plycoef& q) : p(q), flat(q.c1 == 0 && q.c2 == 0 && q.c3 == 0) {}
    float at(posflt z) const { return flat ? p.c0 : p.fnc(z); }
};

// A triangle's seven colour coefficients, prepared once per triangle.
struct clrpolys {
    poly voff, vgain, cgain, rcoff, gboff, vrc, vgb;
    explicit clrpolys(const clrcoef& c)
        : voff(c.voff), vgain(c.vgain), cgain(c.cgain), rcoff(c.rcoff), gboff(c.gboff), vrc(c.vrc),
          vgb(c.vgb) {}
    bool flat() const {
        return voff.flat && vgain.flat && cgain.flat && rcoff.flat && gboff.flat && vrc.flat &&
               vgb.flat;
    }
};

// True when none of a triangle's seven coefficients has a slope.
inline bool flatcoef(const clrcoef& c) {
    const plycoef* p[] = {&c.voff, &c.vgain, &c.cgain, &c.rcoff, &c.gboff, &c.vrc, &c.vgb};
#if defined(__SSE2__)
    // The slopes' bits without their signs, or-ed together: all zero where every slope is
    // (a negative zero is a zero, a number that is not is not).
    static_assert(sizeof(plycoef) == 16, "four floats");
    __m128i any = _mm_setzero_si128();
    for (const plycoef* q : p)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
    const __m128i slopes =
        _mm_and_si128(any, _mm_setr_epi32(0, 0x7fffffff, 0x7fffffff, 0x7fffffff));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(slopes, _mm_setzero_si128())) == 0xffff;
#else
    bool flat = true;
    for (const plycoef* q : p) flat &= q->c1 == 0 && q->c2 == 0 && q->c3 == 0;
    return flat;
#endif
}

// The seven coefficients evaluated at one local position, applied to any number of samples
// with the same arithmetic as clrcoef::clrcul.
struct clrat {
    float voff, vgain, cgain, rcoff, gboff, vrc, vgb;

    clrat() : voff(0), vgain(0), cgain(0), rcoff(0), gboff(0), vrc(0), vgb(0) {}
    // Constant coefficients (flatcoef): their values, as clrpolys gives them everywhere.
    explicit clrat(const clrcoef& c)
        : voff(c.voff.c0), vgain(c.vgain.c0), cgain(c.cgain.c0), rcoff(c.rcoff.c0),
          gboff(c.gboff.c0), vrc(c.vrc.c0), vgb(c.vgb.c0) {}
    clrat(const clrpolys& c, posflt z)
        : voff(c.voff.at(z)), vgain(c.vgain.at(z)), cgain(c.cgain.at(z)), rcoff(c.rcoff.at(z)),
          gboff(c.gboff.at(z)), vrc(c.vrc.at(z)), vgb(c.vgb.at(z)) {}

    hsvclr operator()(const hsvclr& s) const {
        hsvclr r = s;
        r.v = r.v * vgain + voff;
        r.rc = r.rc * cgain + rcoff;
        r.gb = r.gb * cgain + gboff;
        r.v = r.v + r.rc * vrc + r.gb * vgb;
        r.w = s.w;
        return r;
    }
};

// Running sums of colours and their squares, lane by lane as hsvclr adds them (the same
// float operations, so the same bits), kept in registers: as four floats each the compiler
// spills them to memory in the busy pixel loop.
#if defined(__SSE2__)
struct sums {
    __m128 s = _mm_setzero_ps(), q = _mm_setzero_ps();
    void add(__m128 v) {
        s = _mm_add_ps(s, v);
        q = _mm_add_ps(q, _mm_mul_ps(v, v));
    }
    void get(hsvclr& sum, hsvclr& sq) const {
        _mm_store_ps(&sum.rc, s);
        _mm_store_ps(&sq.rc, q);
    }
};
#else
struct sums {
    hsvclr s{0, 0, 0, 0}, q{0, 0, 0, 0};
    void add(const hsvclr& c) {
        s += c;
        q += c.square();
    }
    void get(hsvclr& sum, hsvclr& sq) const {
        sum = s;
        sq = q;
    }
};
#endif

// The smallest multiple of s (s > 0) that is not below lo.
inline int32_t firstmultiple(int32_t lo, int32_t s) {
    return lo >= 0 ? (lo + s - 1) / s * s : -((-lo) / s * s);
}

// One pixel in flight through the pass: four lanes rc, gb, v, w in a register where the
// processor has them. Lane-wise operations are the same float operations as hsvclr's.
#if defined(__SSE2__)
using px4 = __m128;
inline px4 load4(const hsvclr& c) {
    return _mm_load_ps(&c.rc);
}
// The result as the picture keeps it: weight 0.
inline void store4(hsvclr& o, px4 v) {
    _mm_store_ps(&o.rc, _mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))));
}
// The input sample as the statistics count it: weight 1.
inline px4 unitweight(px4 v) {
    return _mm_or_ps(_mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))),
                     _mm_setr_ps(0, 0, 0, 1));
}
// clrat applied to one sample, weight 1: the gains and offsets lane by lane, then
// v + rc * vrc + gb * vgb in that order.
struct adjvec {
    __m128 m, a, k;
    explicit adjvec(const clrat& c)
        : m(_mm_setr_ps(c.cgain, c.cgain, c.vgain, 1)), a(_mm_setr_ps(c.rcoff, c.gboff, c.voff, 0)),
          k(_mm_setr_ps(c.vrc, c.vgb, 0, 0)) {}
    px4 operator()(px4 s) const {
        const __m128 t = _mm_add_ps(_mm_mul_ps(s, m), a);
        const __m128 p = _mm_mul_ps(t, k);
        const __m128 v =
            _mm_add_ss(_mm_add_ss(_mm_shuffle_ps(t, t, 2), p), _mm_shuffle_ps(p, p, 1));
        return _mm_movelh_ps(t, _mm_unpacklo_ps(v, _mm_set_ss(1.0f)));
    }
};
#else
using px4 = hsvclr;
inline px4 load4(const hsvclr& c) {
    return c;
}
inline void store4(hsvclr& o, px4 v) {
    o = {v.rc, v.gb, v.v, 0};
}
inline px4 unitweight(px4 v) {
    return {v.rc, v.gb, v.v, 1};
}
struct adjvec {
    clrat c;
    explicit adjvec(const clrat& a) : c(a) {}
    px4 operator()(px4 s) const {
        hsvclr r = c(s);
        r.w = 1;
        return r;
    }
};
#endif

// The weighted mean of the adjusted samples around (x, y) for diffusion radius r, sampling
// step sf and reach reachf (> 0). Kept out of line: the common pixel without diffusion then
// keeps its values in registers.
[[gnu::noinline]] hsvclr diffused(const clrat& adj, hsvclr* const* irows, int32_t iw, int32_t ih,
                                  int32_t x, int32_t y, float r, float sf, float reachf,
                                  int32_t big) {
    const int32_t s = sf > float(big) ? big : int32_t(sf);
    const int32_t reach = reachf > float(2 * big) ? (big + s - 1) / s * s : int32_t(reachf);
    const int32_t dy0 = firstmultiple(std::max(-reach, -y), s);
    const int32_t dy1 = std::min(reach, ih - 1 - y);
    const int32_t dx0 = firstmultiple(std::max(-reach, -x), s);
    const int32_t dx1 = std::min(reach, iw - 1 - x);
    const float r2 = r * r;
    hsvclr tot{0, 0, 0, 0};
    for (int32_t dy = dy0; dy <= dy1; dy += s) {
        const hsvclr* srow = irows[y + dy] + x;
        for (int32_t dx = dx0; dx <= dx1; dx += s) {
            const int64_t q = int64_t(dx) * dx + int64_t(dy) * dy;
            const float g = q == 0 ? 1.0f : 1.0f - float(q) / r2;
            if (!(g > 0)) continue; // a weight of 0 adds nothing
            tot += adj(srow[dx]) * g;
            tot.w += g;
        }
    }
    return tot / tot.w;
}

// The adjustment of the sample at uv: the same for every position when the coefficients are
// constant.
inline px4 adjustat(const adjvec& a, posflt, px4 s) {
    return a(s);
}
inline px4 adjustat(const clrpolys& c, posflt uv, px4 s) {
    return adjvec(clrat(c, uv))(s);
}

// Asks for columns [x0, x1) of row y of the input, the output and the owners ahead of use. Rows
// of a triangle lie a picture row apart, too far for the hardware to guess; fetching two rows
// ahead hides most of the memory latency.
inline void prefetchrow(int32_t y, int32_t x0, int32_t x1, hsvclr* const* irows,
                        hsvclr* const* orows, const ownermap& owners) {
    if (x0 >= x1) return;
    prefetchspan(irows[y] + x0, irows[y] + x1, 0);
    prefetchspan(orows[y] + x0, orows[y] + x1, 1);
    prefetchspan(owners.row(y) + x0, owners.row(y) + x1, 0);
}

// Columns [x0, x1) of row y that the triangle can reach.
inline void beginrow(const spanplan& sp, int32_t y, int32_t by1, hsvclr* const* irows,
                     hsvclr* const* orows, const ownermap& owners, int32_t& x0, int32_t& x1) {
    sp.row(y, x0, x1);
    // The row two ahead, from this row's span: a triangle's rows shift little.
    if (y + 2 < by1) prefetchrow(y + 2, x0, x1, irows, orows, owners);
}

// Rows by0 .. by1 - 1 of a triangle whose pixels take no diffusion: each inside pixel is its own
// sample adjusted by adj, written where the triangle owns it (tag me) and counted in the
// statistics in row order, left to right.
// Kept out of line so that its few values stay in registers.
template <typename Adj>
[[gnu::noinline]] void plainrows(const Adj& adj, float thr, const mtrxdt& inv, const spanplan& sp,
                                 int32_t by0, int32_t by1, hsvclr* const* irows,
                                 hsvclr* const* orows, const ownermap& owners, ownermap::entry me,
                                 sums& in0, sums& out1) {
    sums si = in0, so = out1;
    for (int32_t y = by0; y < by1; ++y) {
        const ownermap::entry* own = owners.row(y);
        const hsvclr* irow = irows[y];
        hsvclr* orow = orows[y];
        int32_t x0, x1;
        beginrow(sp, y, by1, irows, orows, owners, x0, x1);
        const uvrow ur(inv, y, 0.0f);
        for (int32_t x = x0; x < x1; ++x) {
            const posflt uv = ur.at(x);
            if (!insidetri(uv, thr)) continue;
            const px4 in = load4(irow[x]);
            const px4 res = adjustat(adj, uv, in);
            if (own[x] == me) store4(orow[x], res);
            si.add(unitweight(in));
            so.add(res);
        }
    }
    in0 = si;
    out1 = so;
}

#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define MORVANE_AVX2_COLOUR 1

// True when adj gives back its sample plus +0 in every lane but the weight: gains exactly 1,
// offsets +0 (a -0 would keep a -0 sample's sign) and colour-to-brightness terms zero. Then
// v + rc * vrc + gb * vgb adds two zeros to v, which changes nothing wherever rc and gb are
// finite.
inline bool neutraladj(const adjvec& adj) {
    const __m128i one = _mm_castps_si128(_mm_setr_ps(1, 1, 1, 1));
    const __m128i m = _mm_cmpeq_epi32(_mm_castps_si128(adj.m), one);
    const __m128i a = _mm_cmpeq_epi32(_mm_castps_si128(adj.a), _mm_setzero_si128());
    const __m128 k = _mm_cmpeq_ps(adj.k, _mm_setzero_ps());
    return _mm_movemask_epi8(_mm_and_si128(m, a)) == 0xffff && (_mm_movemask_ps(k) & 3) == 3;
}

// Samples e0 .. e3 added to the running sums s of colours and q of their squares, one after
// the other. The sums are then held in registers: the pixel loop has more values than there are
// registers, and the compiler would otherwise keep the sums in memory, each pixel's add then
// waiting for the store of the one before.
template <typename V>
__attribute__((target("avx2"), always_inline)) inline void addinorder(V& s, V& q, V e0, V e1, V e2,
                                                                      V e3) {
    for (const V x : {e0, e1, e2, e3}) {
        s = s + x;
        q = q + x * x;
    }
    asm("" : "+x"(s), "+x"(q));
}

// Rows are fetched this many ahead of use (two hide most of the wait; more do not help).
constexpr int32_t ahead = 2;

// plainrows for coefficients that are the same everywhere, four pixels at a time: the inside
// test with the very double and float operations of uvrow::at and insidetri, the adjustment
// with adjvec's float operations two pixels to a register, the owner test and the stores. The
// statistics take the pixels one after the other in row order, as plainrows does; a pixel
// outside the triangle adds +0, which leaves a sum as it is, since a sum that starts at +0
// never becomes -0 (x + y is -0 only where both are).
// neutral (for a neutraladj adjustment, and sums that start equal): each result is its
// sample plus +0, and the results' sums are not kept, since they are those of the inputs: a
// lane that differs from its sample only by the sign of a zero adds the same to every sum.
// That holds while rc and gb are finite; false is returned where a pixel's were not (the
// inputs' sums of rc or gb are then not finite either: an infinity or a NaN never leaves a sum
// again), and the rows have to be done again without it.
template <bool neutral>
__attribute__((target("avx2"))) inline bool
colourrows_avx2(const adjvec& adj, float thr, const mtrxdt& inv, const spanplan& sp, int32_t by0,
                int32_t by1, hsvclr* const* irows, hsvclr* const* orows, const ownermap& owners,
                ownermap::entry me, sums& in0, sums& out1) {
    // The two statistics side by side: the inputs' in the low half, the results' in the high.
    __m256 s2 = _mm256_setr_m128(in0.s, out1.s), q2 = _mm256_setr_m128(in0.q, out1.q);
    __m128 s1 = in0.s, q1 = in0.q;
    const __m128 zero = _mm_setzero_ps(), th = _mm_set1_ps(thr);
    const __m256 z8 = _mm256_setzero_ps(), one8 = _mm256_set1_ps(1.0f);
    const __m256 m8 = _mm256_setr_m128(adj.m, adj.m), a8 = _mm256_setr_m128(adj.a, adj.a);
    const __m256 k8 = _mm256_setr_m128(adj.k, adj.k);
    const __m256i lo2 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    const __m256i hi2 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    const __m128i lanes4 = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i mine = _mm_set1_epi32(int32_t(me));
    // uvrow's terms, the row's as the map's y column times the row's sample y (float(y)).
    const __m256d ox = _mm256_set1_pd(inv.org.x), xx = _mm256_set1_pd(inv.vx.x);
    const __m256d oy = _mm256_set1_pd(inv.org.y), xy = _mm256_set1_pd(inv.vx.y);
    const __m256d yx = _mm256_set1_pd(inv.vy.x), yy = _mm256_set1_pd(inv.vy.y);
    // The spans of the rows, a chunk at a time with two rows more, which are fetched ahead.
    int32_t xs0[spanplan::maxrows + 4], xs1[spanplan::maxrows + 4];
    for (int32_t c0 = by0; c0 < by1; c0 += spanplan::maxrows - ahead) {
        sp.rows(c0, std::min(spanplan::maxrows, by1 - c0), xs0, xs1);
        if (c0 == by0)
            for (int32_t i = 1; i < std::min(ahead, by1 - c0); ++i)
                prefetchrow(c0 + i, xs0[i], xs1[i], irows, orows, owners);
        for (int32_t i = 0; i < std::min(spanplan::maxrows - ahead, by1 - c0); ++i) {
            const int32_t y = c0 + i;
            const int32_t x0 = xs0[i], x1 = xs1[i];
            if (y + ahead < by1)
                prefetchrow(y + ahead, xs0[i + ahead], xs1[i + ahead], irows, orows, owners);
            if (x0 >= x1) continue;
            const ownermap::entry* own = owners.row(y);
            const hsvclr* irow = irows[y];
            hsvclr* orow = orows[y];
            const __m256d cy = _mm256_set1_pd(double(float(y)));
            const __m256d ru = _mm256_mul_pd(yx, cy), rv = _mm256_mul_pd(yy, cy);
            for (int32_t x = x0; x < x1; x += 4) {
                const __m256d cx =
                    _mm256_cvtps_pd(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), lanes4)));
                const __m128 u =
                    _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(ox, _mm256_mul_pd(xx, cx)), ru));
                const __m128 v =
                    _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(oy, _mm256_mul_pd(xy, cx)), rv));
                // Only the lanes below the span's end: the last group of a row may reach past
                // the picture's.
                const __m128i valid = _mm_cmpgt_epi32(_mm_set1_epi32(x1 - x), lanes4);
                const __m128 ins =
                    _mm_and_ps(_mm_and_ps(_mm_and_ps(_mm_cmp_ps(u, zero, _CMP_GE_OQ),
                                                     _mm_cmp_ps(v, zero, _CMP_GE_OQ)),
                                          _mm_cmp_ps(_mm_add_ps(u, v), th, _CMP_LT_OQ)),
                               _mm_castsi128_ps(valid));
                if (_mm_testz_ps(ins, ins)) continue;
                __m256 p01, p23;
                __m128i ow;
                if (x1 - x >= 4) {
                    p01 = _mm256_loadu_ps(&irow[x].rc);
                    p23 = _mm256_loadu_ps(&irow[x + 2].rc);
                    ow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(own + x));
                } else {
                    const __m256i v8 = _mm256_castsi128_si256(valid);
                    p01 = _mm256_maskload_ps(&irow[x].rc, _mm256_permutevar8x32_epi32(v8, lo2));
                    p23 = _mm256_maskload_ps(&irow[x + 2].rc, _mm256_permutevar8x32_epi32(v8, hi2));
                    ow = _mm_maskload_epi32(reinterpret_cast<const int*>(own + x), valid);
                }
                // Each pixel's inside lane over its four entries.
                const __m256 i8 = _mm256_castps128_ps256(ins);
                const __m256 i01 = _mm256_permutevar8x32_ps(i8, lo2);
                const __m256 i23 = _mm256_permutevar8x32_ps(i8, hi2);
                // The samples as the statistics count them: weight 1.
                const __m256 w01 = _mm256_and_ps(_mm256_blend_ps(p01, one8, 0x88), i01);
                const __m256 w23 = _mm256_and_ps(_mm256_blend_ps(p23, one8, 0x88), i23);
                __m256 r01, r23; // the results, weight 0 as the picture keeps them
                if (neutral) {
                    r01 = _mm256_blend_ps(_mm256_add_ps(p01, z8), z8, 0x88);
                    r23 = _mm256_blend_ps(_mm256_add_ps(p23, z8), z8, 0x88);
                    const __m128 w0 = _mm256_castps256_ps128(w01);
                    const __m128 w1 = _mm256_extractf128_ps(w01, 1);
                    const __m128 w2 = _mm256_castps256_ps128(w23);
                    const __m128 w3 = _mm256_extractf128_ps(w23, 1);
                    addinorder(s1, q1, w0, w1, w2, w3);
                } else {
                    // t = s * m + a, then v + rc * vrc + gb * vgb in lane 2, in that order.
                    const __m256 t01 = _mm256_add_ps(_mm256_mul_ps(p01, m8), a8);
                    const __m256 t23 = _mm256_add_ps(_mm256_mul_ps(p23, m8), a8);
                    const __m256 k01 = _mm256_mul_ps(t01, k8), k23 = _mm256_mul_ps(t23, k8);
                    const __m256 v01 = _mm256_add_ps(
                        _mm256_add_ps(t01, _mm256_permute_ps(k01, _MM_SHUFFLE(3, 0, 1, 0))),
                        _mm256_permute_ps(k01, _MM_SHUFFLE(3, 1, 1, 0)));
                    const __m256 v23 = _mm256_add_ps(
                        _mm256_add_ps(t23, _mm256_permute_ps(k23, _MM_SHUFFLE(3, 0, 1, 0))),
                        _mm256_permute_ps(k23, _MM_SHUFFLE(3, 1, 1, 0)));
                    const __m256 c01 = _mm256_blend_ps(t01, v01, 0x44);
                    const __m256 c23 = _mm256_blend_ps(t23, v23, 0x44);
                    r01 = _mm256_blend_ps(c01, z8, 0x88);
                    r23 = _mm256_blend_ps(c23, z8, 0x88);
                    // The results as the statistics count them: weight 1.
                    const __m256 o01 = _mm256_and_ps(_mm256_blend_ps(c01, one8, 0x88), i01);
                    const __m256 o23 = _mm256_and_ps(_mm256_blend_ps(c23, one8, 0x88), i23);
                    // Input and result of each pixel, one after the other.
                    const __m256 e0 = _mm256_permute2f128_ps(w01, o01, 0x20);
                    const __m256 e1 = _mm256_permute2f128_ps(w01, o01, 0x31);
                    const __m256 e2 = _mm256_permute2f128_ps(w23, o23, 0x20);
                    const __m256 e3 = _mm256_permute2f128_ps(w23, o23, 0x31);
                    addinorder(s2, q2, e0, e1, e2, e3);
                }
                // Written where the triangle owns the pixel.
                const int mask =
                    _mm_movemask_ps(_mm_and_ps(ins, _mm_castsi128_ps(_mm_cmpeq_epi32(ow, mine))));
                if (mask == 15) {
                    _mm256_storeu_ps(&orow[x].rc, r01);
                    _mm256_storeu_ps(&orow[x + 2].rc, r23);
                } else if (mask) {
                    if (mask & 1) _mm_store_ps(&orow[x].rc, _mm256_castps256_ps128(r01));
                    if (mask & 2) _mm_store_ps(&orow[x + 1].rc, _mm256_extractf128_ps(r01, 1));
                    if (mask & 4) _mm_store_ps(&orow[x + 2].rc, _mm256_castps256_ps128(r23));
                    if (mask & 8) _mm_store_ps(&orow[x + 3].rc, _mm256_extractf128_ps(r23, 1));
                }
            }
        }
    }
    if (neutral) {
        // rc and gb of every input finite, else not done.
        const __m128 inf = _mm_set1_ps(__builtin_inff());
        const __m128 fin = _mm_cmp_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), s1), inf, _CMP_LT_OQ);
        if ((_mm_movemask_ps(fin) & 3) != 3) return false;
        in0.s = out1.s = s1;
        in0.q = out1.q = q1;
    } else {
        in0.s = _mm256_castps256_ps128(s2);
        in0.q = _mm256_castps256_ps128(q2);
        out1.s = _mm256_extractf128_ps(s2, 1);
        out1.q = _mm256_extractf128_ps(q2, 1);
    }
    return true;
}

// The rows of a triangle with constant coefficients: the neutral form where the adjustment
// and the sums allow it (the inputs are not the results' picture, as it may read them again),
// else the full one.
__attribute__((target("avx2"), noinline)) void
plainrows_avx2(const adjvec& adj, float thr, const mtrxdt& inv, const spanplan& sp, int32_t by0,
               int32_t by1, hsvclr* const* irows, hsvclr* const* orows, const ownermap& owners,
               ownermap::entry me, sums& in0, sums& out1) {
    if (by0 >= by1) return; // no row of the picture
    const bool same =
        _mm_movemask_epi8(_mm_and_si128(
            _mm_cmpeq_epi32(_mm_castps_si128(in0.s), _mm_castps_si128(out1.s)),
            _mm_cmpeq_epi32(_mm_castps_si128(in0.q), _mm_castps_si128(out1.q)))) == 0xffff;
    if (same && irows != orows && irows[by0] != orows[by0] && neutraladj(adj)) {
        sums si = in0, so = out1;
        if (colourrows_avx2<true>(adj, thr, inv, sp, by0, by1, irows, orows, owners, me, si, so)) {
            in0 = si;
            out1 = so;
            return;
        }
    }
    colourrows_avx2<false>(adj, thr, inv, sp, by0, by1, irows, orows, owners, me, in0, out1);
}

bool hasavx2colour() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// Asks for the records triangle n of mch reads and writes: its first record line, its colour
// coefficients and the two lines of its statistics.
inline void prefetchtri(const mshch& mch, int32_t n, int32_t ntri) {
    if (n < 0 || n >= ntri) return;
    const char* c = reinterpret_cast<const char*>(&mch.mshset[size_t(n)]);
    __builtin_prefetch(c);
    __builtin_prefetch(c + 64, 1);
    __builtin_prefetch(c + 128, 1);
    const char* k = reinterpret_cast<const char*>(&mch.clrc[size_t(n)]);
    __builtin_prefetch(k);
    __builtin_prefetch(k + sizeof(clrcoef) - 1);
}

// The triangle's statistics from the sums of its inputs and results: counts, means and
// variances, lane by lane as hsvclr's operators take them.
inline void finish(mshcel& cel, const sums& in0, const sums& out1) {
    in0.get(cel.sum0, cel.sq0);
    out1.get(cel.sum1, cel.sq1);
    cel.npx = int32_t(cel.sum0.w);
    if (cel.npx <= 0) return;
#if defined(__SSE2__)
    const __m128 cnt = _mm_set1_ps(cel.sum0.w);
    const __m128 a0 = _mm_div_ps(in0.s, cnt), a1 = _mm_div_ps(out1.s, cnt);
    _mm_store_ps(&cel.avg0.rc, a0);
    _mm_store_ps(&cel.var0.rc, _mm_sub_ps(_mm_div_ps(in0.q, cnt), _mm_mul_ps(a0, a0)));
    _mm_store_ps(&cel.avg1.rc, a1);
    _mm_store_ps(&cel.var1.rc, _mm_sub_ps(_mm_div_ps(out1.q, cnt), _mm_mul_ps(a1, a1)));
#else
    const float cnt = cel.sum0.w;
    cel.avg0 = cel.sum0 / cnt;
    cel.var0 = cel.sq0 / cnt - cel.avg0.square();
    cel.avg1 = cel.sum1 / cnt;
    cel.var1 = cel.sq1 / cnt - cel.avg1.square();
#endif
}

} // namespace

void maincore::transfclr(const thdd& t, const int32_t* tris, int32_t count) {
    const float thr = thrshd;
    const float dfac = thindiffusionch == 1 ? thindifst : 0.0f;

    dtm* ds = t.ds;
    if (!ds || !ds->msh || !ds->imd) return;
    const imgd* in = ds->type == 1 ? ds->imt.get() : ds->img.get();
    imgd& out = *ds->imd;
    if (!in || !in->hasrows() || !out.hasrows()) return;
    const int32_t iw = out.x, ih = out.y;
    if (iw <= 0 || ih <= 0 || in->x < iw || in->y < ih) return;
    mshch& mch = ds->msh->mch;
    const int32_t ntri = mch.ntri();
    if (ntri <= 0 || mch.mshset.size() < size_t(ntri) || mch.clrc.size() < size_t(ntri)) return;

    hsvclr* const* irows = in->hsvptr.data();
    hsvclr* const* orows = out.hsvptr.data();
    const ownermap& om = t.own ? *t.own : owners;
    const ownermap::entry tag = t.own ? t.tag : passtag;
    const int32_t big = std::max(iw, ih) + 1; // beyond every offset inside the picture

    // The triangles of a call that follow each other (those of a full render) write the
    // bitmap together at the end, in runs across their triangles: the rows of small triangles
    // are a few pixels each.
    const bool runofall = t.wb && count > 1 && tris[0] >= 0 && tris[count - 1] < ntri &&
                          tris[count - 1] - tris[0] == count - 1;
    int32_t ux0 = iw, ux1 = 0, uy0 = ih, uy1 = 0; // box of the call's triangles

    for (int32_t k = 0; k < count; ++k) {
        const int32_t n = tris[k];
        if (n < 0 || n >= ntri) continue;
        // The records of the triangle two ahead, fetched while this one runs: a fine mesh's
        // triangles have a few tens of pixels, too few to hide the wait for them.
        if (k + 2 < count) prefetchtri(mch, tris[k + 2], ntri);

        mshcel& cel = mch.mshset[size_t(n)];
        const clrcoef& cc = mch.clrc[size_t(n)];
        const mtrxdt& inv = cel.inv;
        const poly dif(cel.dif);
        // Constant coefficients (the common case) need only their values, taken once.
        const bool cflat = flatcoef(cc);
        const clrat adjflat = cflat ? clrat(cc) : clrat(); // the coefficients everywhere
        const adjvec vflat(adjflat);
        float lastr = -1, sf = 1, reachf = 0; // sampling of the last radius seen
        const ownermap::entry me = tag | ownermap::entry(n);
        const int32_t bx0 = std::max(cel.x0, 0), bx1 = std::min(cel.x1 + 1, iw);
        int32_t by0 = std::max(cel.y0, 0);
        const int32_t by1 = std::min(cel.y1 + 1, ih);
        const spanplan sp(inv, 0.0f, thr, bx0, bx1);

        sums in0, out1; // statistics of input and result

        // A diffusion radius that is the same everywhere and reaches no other pixel: every pixel
        // is its own adjusted colour, so the rows run without the radius and sampling checks.
        // The reach floor(r / s) * s of radius r and step s >= 1 is 0 exactly where r < s: a
        // quotient of floats below 1 never rounds up to 1.
        float rflat = dif.p.c0;
        if (!(rflat > 0)) rflat = 0;
        if (rflat > 1e30f) rflat = 1e30f;
        if (dif.flat && rflat < std::floor(rflat * dfac + 1.0f)) {
            if (cflat) {
#if defined(MORVANE_AVX2_COLOUR)
                if (hasavx2colour())
                    plainrows_avx2(vflat, thr, inv, sp, by0, by1, irows, orows, om, me, in0, out1);
                else
#endif
                    plainrows(vflat, thr, inv, sp, by0, by1, irows, orows, om, me, in0, out1);
            } else {
                plainrows(clrpolys(cc), thr, inv, sp, by0, by1, irows, orows, om, me, in0, out1);
            }
            by0 = by1; // no rows left for the general loop below
        }
        if (by0 < by1) {
            const clrpolys cf(cc); // the coefficients of the general loop, where it runs
            for (int32_t y = by0; y < by1; ++y) {
                const ownermap::entry* own = om.row(y);
                const hsvclr* irow = irows[y];
                hsvclr* orow = orows[y];
                int32_t x0, x1;
                beginrow(sp, y, by1, irows, orows, om, x0, x1);
                const uvrow ur(inv, y, 0.0f);
                for (int32_t x = x0; x < x1; ++x) {
                    const posflt uv = ur.at(x);
                    if (!insidetri(uv, thr)) continue;

                    float r = dif.at(uv);
                    if (!(r > 0)) r = 0;      // negative, or not a number
                    if (r > 1e30f) r = 1e30f; // every weight is 1 from far below this on

                    // Sampling step s and reach R, a multiple of s. Only samples inside the picture
                    // count, so the loops run over the multiples of s that land inside it; a step
                    // or reach beyond the picture is cut to one that picks the same samples.
                    if (r != lastr) {
                        lastr = r;
                        sf = std::floor(r * dfac + 1.0f);
                        reachf = std::floor(r / sf) * sf;
                    }

                    const px4 in = load4(irow[x]);
                    px4 res;
                    if (reachf == 0)
                        res = cflat ? vflat(in) : adjvec(clrat(cf, uv))(in);
                    else
                        res = load4(diffused(cflat ? adjflat : clrat(cf, uv), irows, iw, ih, x, y,
                                             r, sf, reachf, big));

                    if (own[x] == me) store4(orow[x], res);
                    in0.add(unitweight(in));
                    out1.add(res);
                }
            }
        }

        // The pixels this triangle owns are final: into the bitmap while they are at hand, or
        // with those of the whole call when its triangles follow each other.
        if (t.wb && !runofall)
            bitmapruns(*t.wb, om, bx0, bx1, std::max(cel.y0, 0), by1,
                       [me](ownermap::entry e) { return e == me; });
        if (runofall) {
            ux0 = std::min(ux0, bx0);
            ux1 = std::max(ux1, bx1);
            uy0 = std::min(uy0, std::max(cel.y0, 0));
            uy1 = std::max(uy1, by1);
        }

        finish(cel, in0, out1);
    }
    if (runofall && ux0 < ux1 && uy0 < uy1) {
        const ownermap::entry first = tag | ownermap::entry(tris[0]);
        const ownermap::entry span = ownermap::entry(count);
        // Entries of the call's triangles; older entries wrap far above span.
        bitmapruns(*t.wb, om, ux0, ux1, uy0, uy1,
                   [first, span](ownermap::entry e) { return e - first < span; });
    }
}

} // namespace morvane
