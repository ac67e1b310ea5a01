// The columns of one pixel row that can hold pixels of a triangle, from its inverse map, so
// that the claim step and the passes walk only those instead of the whole box. The span is
// generous (a tolerance in local coordinates far above any rounding); the exact inside test of
// geom.h still decides every pixel in it. Also a prefetch of such a span: rows of a triangle
// lie a picture row apart, too far apart for the hardware to foresee.
#pragma once

#include "core/types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace morvane {

// The spans of every row of one triangle, for sample points (x + off, y + off) and the inside
// test with threshold thr, within the box columns [bx0, bx1). Each bound of a row is a linear
// function of the row, so the divisions are done once per triangle. The bounds are widened by a
// tolerance in local coordinates, far more than any rounding of the exact test, so the span
// holds every pixel that passes it; the small triangles of a fine mesh have rows of a few
// pixels, so the span takes no pixel more than the widened bounds give.
class spanplan {
  public:
    spanplan(const mtrxdt& inv, float off, float thr, int32_t bx0, int32_t bx1)
        : off(off), bx0(bx0), bx1(bx1) {
        const double ox = inv.org.x, oy = inv.org.y, du = inv.vx.x, dv = inv.vx.y;
        const double eu = inv.vy.x, ev = inv.vy.y;
        if (!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(du) || !std::isfinite(dv) ||
            !std::isfinite(eu) || !std::isfinite(ev)) {
            whole = true; // let the exact test decide
            return;
        }
        // The three conditions as a0 + a1 yy + b X >= -tol for sample row yy and column X.
        add(ox, eu, du);                                    // u >= 0
        add(oy, ev, dv);                                    // v >= 0
        add(double(thr) - ox - oy, -(eu + ev), -(du + dv)); // u + v < thr
    }

    // Columns [x0, x1) of row y.
    void row(int32_t y, int32_t& x0, int32_t& x1) const {
        if (whole) {
            x0 = bx0;
            x1 = bx1;
            return;
        }
        const double yy = double(y) + double(off);
        // Three bounds on each side, the unused ones infinite, so the loops have no branch. A
        // bound that is not a number (coefficients at the end of the range) is passed over.
        double lo = -std::numeric_limits<double>::infinity();
        double hi = std::numeric_limits<double>::infinity();
        for (int i = 0; i < 3; ++i) {
            lo = std::max(lo, los[i].c + los[i].d * yy);
            hi = std::min(hi, his[i].c + his[i].d * yy);
        }
        for (int i = 0; i < nflat; ++i)
            if (flats[i].c + flats[i].d * yy < -tol) hi = -std::numeric_limits<double>::infinity();
        // The bounds already hold the tolerance, so the columns are those within them: a
        // column below lo or above hi fails the exact test by more than any rounding.
        const double a = std::max(double(bx0), std::ceil(lo - double(off)));
        const double b = std::min(double(bx1), std::floor(hi - double(off)) + 1);
        if (!(lo <= hi) || !(a < b)) {
            x0 = x1 = bx0;
            return;
        }
        x0 = int32_t(a);
        x1 = int32_t(b);
    }

    // Most rows a call of rows() gives.
    static constexpr int32_t maxrows = 64;

    // The spans of rows y .. y + n - 1 (n <= maxrows) into x0[i], x1[i], as row() gives them;
    // the arrays hold maxrows + 4 entries. Four rows at a time where the processor can: the
    // rows of a fine mesh's triangles are a few pixels each, so the span is much of a row's
    // cost.
    void rows(int32_t y, int32_t n, int32_t* x0, int32_t* x1) const {
#if defined(__x86_64__) && defined(__GNUC__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && !whole && nflat == 0 && nlo <= 2 && nhi <= 2) return rows_avx2(y, n, x0, x1);
#endif
        for (int32_t i = 0; i < n; ++i) row(y + i, x0[i], x1[i]);
    }

  private:
#if defined(__x86_64__) && defined(__GNUC__)
    // rows() four at a time: the double operations of row() lane by lane. Two bounds on each
    // side (there are never more without a level edge), the unused ones infinite, which
    // change nothing.
    __attribute__((target("avx2"))) void rows_avx2(int32_t y, int32_t n, int32_t* x0,
                                                   int32_t* x1) const {
        const __m256d offd = _mm256_set1_pd(double(off));
        const __m256d b0 = _mm256_set1_pd(double(bx0)), b1 = _mm256_set1_pd(double(bx1));
        const __m256d one = _mm256_set1_pd(1.0);
        const __m128i bx0v = _mm_set1_epi32(bx0);
        const __m256d lc0 = _mm256_set1_pd(los[0].c), ld0 = _mm256_set1_pd(los[0].d);
        const __m256d lc1 = _mm256_set1_pd(los[1].c), ld1 = _mm256_set1_pd(los[1].d);
        const __m256d hc0 = _mm256_set1_pd(his[0].c), hd0 = _mm256_set1_pd(his[0].d);
        const __m256d hc1 = _mm256_set1_pd(his[1].c), hd1 = _mm256_set1_pd(his[1].d);
        for (int32_t i = 0; i < n; i += 4) {
            const __m256d yy =
                _mm256_add_pd(_mm256_cvtepi32_pd(
                                  _mm_add_epi32(_mm_set1_epi32(y + i), _mm_setr_epi32(0, 1, 2, 3))),
                              offd);
            // std::max(lo, x) is x where lo < x and lo where x is not a number, as max_pd(x, lo)
            // gives it; the same for min.
            __m256d lo = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
            __m256d hi = _mm256_set1_pd(std::numeric_limits<double>::infinity());
            lo = _mm256_max_pd(_mm256_add_pd(lc0, _mm256_mul_pd(ld0, yy)), lo);
            lo = _mm256_max_pd(_mm256_add_pd(lc1, _mm256_mul_pd(ld1, yy)), lo);
            hi = _mm256_min_pd(_mm256_add_pd(hc0, _mm256_mul_pd(hd0, yy)), hi);
            hi = _mm256_min_pd(_mm256_add_pd(hc1, _mm256_mul_pd(hd1, yy)), hi);
            const __m256d a = _mm256_max_pd(
                _mm256_round_pd(_mm256_sub_pd(lo, offd), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC),
                b0);
            const __m256d b = _mm256_min_pd(
                _mm256_add_pd(_mm256_round_pd(_mm256_sub_pd(hi, offd),
                                              _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
                              one),
                b1);
            const __m256d ok =
                _mm256_and_pd(_mm256_cmp_pd(lo, hi, _CMP_LE_OQ), _mm256_cmp_pd(a, b, _CMP_LT_OQ));
            const __m128i okm = _mm256_cvtpd_epi32(_mm256_and_pd(ok, one)); // 1 where ok
            const __m128i keep = _mm_cmpeq_epi32(okm, _mm_set1_epi32(1));
            // Where ok, a and b lie in [bx0, bx1] and convert exactly; elsewhere bx0.
            const __m128i ai =
                _mm_blendv_epi8(bx0v, _mm256_cvttpd_epi32(_mm256_blendv_pd(b0, a, ok)), keep);
            const __m128i bi =
                _mm_blendv_epi8(bx0v, _mm256_cvttpd_epi32(_mm256_blendv_pd(b0, b, ok)), keep);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(x0 + i), ai);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(x1 + i), bi);
        }
    }
#endif

    static constexpr double tol = 1e-4;
    struct line {
        double c, d;
    };
    static constexpr double inf = std::numeric_limits<double>::infinity();
    line los[3] = {{-inf, 0}, {-inf, 0}, {-inf, 0}};
    line his[3] = {{inf, 0}, {inf, 0}, {inf, 0}};
    line flats[3];
    int nlo = 0, nhi = 0, nflat = 0;
    bool whole = false;
    float off;
    int32_t bx0, bx1;

    // Keeps the X where a0 + a1 yy + b X >= -tol.
    void add(double a0, double a1, double b) {
        if (b > 0)
            los[nlo++] = {(-tol - a0) / b, -a1 / b};
        else if (b < 0)
            his[nhi++] = {(-tol - a0) / b, -a1 / b};
        else
            flats[nflat++] = {a0, a1};
    }
};

// Asks for the cache lines of [b, e) ahead of use; rw = 1 when they will be written.
template <typename T> inline void prefetchspan(const T* b, const T* e, int rw) {
    const uintptr_t q = reinterpret_cast<uintptr_t>(e) + 64;
    for (uintptr_t p = reinterpret_cast<uintptr_t>(b); p < q; p += 64) {
        const void* a = reinterpret_cast<const void*>(p);
        rw ? __builtin_prefetch(a, 1) : __builtin_prefetch(a, 0);
        // A loop of prefetches alone has no effect the compiler counts, and as C++ lets it
        // take such a loop to end, it drops the loop; this empty statement it must keep.
        asm volatile("");
    }
}

} // namespace morvane
