// Least-squares affine fit of grid indices to point positions, shared by the mesh's own fit
// and the fit of a selection. Sums are accumulated in 32-bit floats.
#pragma once

#include "core/types.h"

namespace morvane {

struct gridfit {
    float sii = 0, sij = 0, si = 0, sjj = 0, sj = 0, n = 0;
    float sxi = 0, sxj = 0, sx = 0, syi = 0, syj = 0, sy = 0;

    // Adds point (i, j) at position p.
    void add(float fi, float fj, posflt p) {
        sii += fi * fi;
        sij += fi * fj;
        si += fi;
        sjj += fj * fj;
        sj += fj;
        n += 1.0f;
        sxi += p.x * fi;
        sxj += p.x * fj;
        sx += p.x;
        syi += p.y * fi;
        syj += p.y * fj;
        sy += p.y;
    }

    // Writes the fit (grid index -> position) to out[0] and its inverse to out[1]. When the
    // indices lie on one line (det N = 0) or the fitted linear part is singular (det S = 0),
    // out stays all zero and false is returned.
    bool solve(mtrxdt out[2]) const;
};

} // namespace morvane
