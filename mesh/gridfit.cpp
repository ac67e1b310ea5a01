// Solving the normal equations of the grid fit.
#include "mesh/gridfit.h"

namespace morvane {

namespace {
double det3(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}
} // namespace

// Solves A·N = S for the affine map A, whose third row is (0, 0, 1), as A = S·inv(N). Since det S
// = det A · det N, a zero det S with a regular N means the two fitted steps are parallel or zero.
bool gridfit::solve(mtrxdt out[2]) const {
    out[0] = out[1] = mtrxdt{};
    const double nm[3][3] = {{sii, sij, si}, {sij, sjj, sj}, {si, sj, n}};
    const double sm[3][3] = {{sxi, sxj, sx}, {syi, syj, sy}, {si, sj, n}};
    const double dn = det3(nm);
    // Points from a single row j make the second row of N j times the third, so det N is 0 and
    // there is nothing to divide by.
    if (dn == 0 || det3(sm) == 0) return false;

    // Inverse of N as its adjugate over its determinant.
    double inv[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Cofactor of N[c][r] (transposed for the adjugate).
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            // Taking the indices cyclically already gives each cofactor its sign, so no
            // alternating factor appears.
            inv[r][c] = (nm[r0][c0] * nm[r1][c1] - nm[r0][c1] * nm[r1][c0]) / dn;
        }
    }
    double vx[2] = {0, 0}, vy[2] = {0, 0}, org[2] = {0, 0};
    for (int k = 0; k < 3; ++k) {
        for (int e = 0; e < 2; ++e) {
            vx[e] += inv[k][0] * sm[e][k];
            vy[e] += inv[k][1] * sm[e][k];
            org[e] += inv[k][2] * sm[e][k];
        }
    }
    out[0].vx = {float(vx[0]), float(vx[1])};
    out[0].vy = {float(vy[0]), float(vy[1])};
    out[0].org = {float(org[0]), float(org[1])};
    out[0].determinant();
    out[1] = out[0].inverse();
    return true;
}

} // namespace morvane
