// Free functions on the value records and the square-root constants.
#include "core/types.h"

#include <cmath>

namespace morvane {

// Square-root constants, the inverse of a frame laid along a vector, and sign and floor helpers
// for sizes.
const float sqrt2f = std::sqrt(2.0f);
const float sqrt3f = std::sqrt(3.0f);
const float sn60 = sqrt3f / 2.0f;

// vt must not be zero, since its length divides the normal.
mtrxdt distmtrx(posflt vt, posflt ps) {
    const float len = float(std::sqrt(double(vt.x) * vt.x + double(vt.y) * vt.y));
    const posflt n = {-vt.y / len, vt.x / len};
    mtrxdt m;
    m.org = ps;
    m.vx = vt;
    m.vy = n;
    // Equals len: vt (3, 4) gives n (-0.8, 0.6) and 1.8 + 3.2 = 5.
    m.det = float(double(n.y) * vt.x - double(n.x) * vt.y);
    return m.inverse();
}

// Zero passes; NaN fails.
bool orthantcl1(const QSizeF& s) {
    return s.width() >= 0 && s.height() >= 0;
}

// Rounds downward, so -0.5 becomes -1.
QSizeF floorSF(const QSizeF& s) {
    return QSizeF(std::floor(s.width()), std::floor(s.height()));
}

} // namespace morvane
