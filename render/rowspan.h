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
        double lo = -std::numeric_limits<double>::infinity();
        double hi = std::numeric_limits<double>::infinity();
        for (int i = 0; i < nlo; ++i) lo = std::max(lo, los[i].c + los[i].d * yy);
        for (int i = 0; i < nhi; ++i) hi = std::min(hi, his[i].c + his[i].d * yy);
        for (int i = 0; i < nflat; ++i)
            if (flats[i].c + flats[i].d * yy < -tol) hi = -std::numeric_limits<double>::infinity();
        const double a = std::max(double(bx0), std::floor(lo - double(off)));
        const double b = std::min(double(bx1), std::ceil(hi - double(off)) + 1);
        if (!(lo <= hi) || !(a < b)) {
            x0 = x1 = bx0;
            return;
        }
        x0 = int32_t(a);
        x1 = int32_t(b);
    }

  private:
    static constexpr double tol = 1e-4;
    struct line {
        double c, d;
    };
    line los[3], his[3], flats[3];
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
    }
}

} // namespace morvane
