// Per-pixel geometry shared by the claim step and the passes, so both decide "inside" with
// exactly the same arithmetic.
#pragma once

#include "core/types.h"

namespace morvane {

// Local (u, v) of the sample point (x + off, y + off): off = 0.5 for pixel centres (warp),
// 0 for pixel corners (colour pass).
inline posflt localuv(const mtrxdt& inv, int32_t x, int32_t y, float off) {
    return inv.multiply(float(x) + off, float(y) + off);
}

// localuv of the samples of one row, with the row's term taken once: the same double products
// and sums in the same order as mtrxdt::multiply, so the results are the same bits.
struct uvrow {
    double ox, oy, xx, xy, ru, rv;
    float off;
    uvrow(const mtrxdt& m, int32_t y, float o)
        : ox(m.org.x), oy(m.org.y), xx(m.vx.x), xy(m.vx.y), off(o) {
        const double cy = float(y) + o;
        ru = double(m.vy.x) * cy;
        rv = double(m.vy.y) * cy;
    }
    posflt at(int32_t x) const {
        const double cx = float(x) + off;
        return {float(ox + xx * cx + ru), float(oy + xy * cx + rv)};
    }
};

// Inside test of the renderers; a NaN coordinate counts as outside.
inline bool insidetri(posflt uv, float thrshd) {
    return uv.x >= 0 && uv.y >= 0 && uv.x + uv.y < thrshd;
}

// The other triangle of the same cell.
inline int32_t partner(int32_t n) {
    return (n & 1) ? n - 1 : n + 1;
}

} // namespace morvane
