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

// Inside test of the renderers; a NaN coordinate counts as outside.
inline bool insidetri(posflt uv, float thrshd) {
    return uv.x >= 0 && uv.y >= 0 && uv.x + uv.y < thrshd;
}

// The other triangle of the same cell.
inline int32_t partner(int32_t n) { return (n & 1) ? n - 1 : n + 1; }

} // namespace morvane
