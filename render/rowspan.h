// The columns of one pixel row that can hold pixels of a triangle, from its inverse map, so
// that the claim step and the passes walk only those instead of the whole box. The span is
// generous (a tolerance in local coordinates and a pixel on each side); the exact inside test
// of geom.h still decides every pixel in it. Also a prefetch of such a span: rows of a triangle
// lie a picture row apart, too far apart for the hardware to foresee.
#pragma once

#include "core/types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace morvane {

// Columns [x0, x1) of row y, within the box columns [bx0, bx1), whose sample point
// (x + off, y + off) can pass the inside test with threshold thr.
inline void rowspan(const mtrxdt& inv, int32_t y, float off, float thr, int32_t bx0, int32_t bx1,
                    int32_t& x0, int32_t& x1) {
    const double yy = double(y) + double(off);
    const double pu = double(inv.org.x) + double(inv.vy.x) * yy, du = inv.vx.x;
    const double pv = double(inv.org.y) + double(inv.vy.y) * yy, dv = inv.vx.y;
    if (!std::isfinite(pu) || !std::isfinite(pv) || !std::isfinite(du) || !std::isfinite(dv)) {
        x0 = bx0; // let the exact test decide
        x1 = bx1;
        return;
    }
    constexpr double tol = 1e-4;
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    // Keeps the sample positions X where a + b X >= -tol.
    const auto keep = [&](double a, double b) {
        if (b > 0)
            lo = std::max(lo, (-tol - a) / b);
        else if (b < 0)
            hi = std::min(hi, (-tol - a) / b);
        else if (a < -tol)
            hi = -std::numeric_limits<double>::infinity();
    };
    keep(pu, du);                            // u >= 0
    keep(pv, dv);                            // v >= 0
    keep(double(thr) - pu - pv, -(du + dv)); // u + v < thr
    if (!(lo <= hi)) {
        x0 = x1 = bx0;
        return;
    }
    const double a = std::max(double(bx0), std::floor(lo - double(off)) - 1);
    const double b = std::min(double(bx1), std::ceil(hi - double(off)) + 2);
    if (!(a < b)) {
        x0 = x1 = bx0;
        return;
    }
    x0 = int32_t(a);
    x1 = int32_t(b);
}

// Asks for the cache lines of [b, e) ahead of use; rw = 1 when they will be written.
template <typename T> inline void prefetchspan(const T* b, const T* e, int rw) {
    const uintptr_t q = reinterpret_cast<uintptr_t>(e) + 64;
    for (uintptr_t p = reinterpret_cast<uintptr_t>(b); p < q; p += 64) {
        const void* a = reinterpret_cast<const void*>(p);
        rw ? __builtin_prefetch(a, 1) : __builtin_prefetch(a, 0);
    }
}

} // namespace morvane
