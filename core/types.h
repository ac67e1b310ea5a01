// Plain value records shared by every layer: points, integer and byte pairs, the placement
// rectangle, the bilinear polynomial, the 2-D affine map, and the program constants.
#pragma once

#include <QSizeF>

#include <cmath>
#include <cstdint>

namespace morvane {

// Point or vector in pixel coordinates (x right, y down), or in a triangle's local frame.
struct posflt {
    float x, y;

    friend posflt operator+(posflt a, posflt b) { return {a.x + b.x, a.y + b.y}; }
    friend posflt operator-(posflt a, posflt b) { return {a.x - b.x, a.y - b.y}; }
    friend posflt operator*(posflt a, float k) { return {a.x * k, a.y * k}; }
    friend posflt operator*(float k, posflt a) { return {a.x * k, a.y * k}; }
    friend posflt operator/(posflt a, float k) { return {a.x / k, a.y / k}; }
    posflt& operator+=(posflt b) {
        x += b.x;
        y += b.y;
        return *this;
    }
    posflt& operator-=(posflt b) {
        x -= b.x;
        y -= b.y;
        return *this;
    }
    friend bool operator==(posflt a, posflt b) = default;
};

// Integer pair: grid indices (column x, row y), screen positions, neighbour rays.
struct posint {
    int32_t x, y;
    friend bool operator==(posint a, posint b) = default;
};

// The two mask flags of one mesh cell: x for its upper-left triangle, y for its lower-right.
struct posbyt {
    uint8_t x, y;
    friend bool operator==(posbyt a, posbyt b) = default;
};

// Placement rectangle of a reference picture on its canvas.
struct magnfd {
    float x, y, w, h;

    magnfd() = default;
    magnfd(float ix, float iy, float iw, float ih) : x(ix), y(iy), w(iw), h(ih) {}

    magnfd operator+(posflt d) const { return {x + d.x, y + d.y, w, h}; }
    friend bool operator==(const magnfd& a, const magnfd& b) = default;
};

// Bilinear polynomial c0 + c1*u + c2*v + c3*u*v in a cell's or triangle's local frame.
struct plycoef {
    float c0, c1, c2, c3;

    // Polynomial through the corner values q00 (0,0), q10 (1,0), q01 (0,1) and q11 (1,1).
    static plycoef corners(float q00, float q10, float q01, float q11) {
        return {q00, q10 - q00, q01 - q00, q11 - q01 - q10 + q00};
    }

    float fnc(posflt p) const {
        const double u = p.x, v = p.y;
        return float(c1 * u + c0 + c2 * v + c3 * u * v);
    }

    // The same surface seen from the opposite corner, in (1 - u, 1 - v).
    plycoef reflect() const {
        const double q00 = c0, q10 = double(c0) + c1, q01 = double(c0) + c2,
                     q11 = double(c0) + c1 + c2 + c3;
        return {float(q11), float(q01 - q11), float(q10 - q11), float(q00 - q10 - q01 + q11)};
    }

    friend bool operator==(const plycoef& a, const plycoef& b) = default;
};

// 2-D affine map p -> org + p.x*vx + p.y*vy, with the determinant of its linear part.
struct mtrxdt {
    posflt org, vx, vy;
    float det;

    void determinant() { det = float(double(vy.y) * vx.x - double(vy.x) * vx.y); }

    // Inverse map, using the stored det; a zero det gives the constant map to (-100, -100).
    mtrxdt inverse() const {
        if (det == 0) return {{-100.0f, -100.0f}, {0, 0}, {0, 0}, 0};
        const double d = det;
        mtrxdt r;
        r.vx = {float(vy.y / d), float(-vx.y / d)};
        r.vy = {float(-vy.x / d), float(vx.x / d)};
        r.org = {float((double(org.y) * vy.x - double(org.x) * vy.y) / d),
                 float((double(org.x) * vx.y - double(org.y) * vx.x) / d)};
        r.det = float(1.0 / d);
        return r;
    }

    posflt multiply(float x, float y) const {
        const double px = double(org.x) + double(vx.x) * x + double(vy.x) * y;
        const double py = double(org.y) + double(vx.y) * x + double(vy.y) * y;
        return {float(px), float(py)};
    }
    posflt multiply(posflt s) const { return multiply(s.x, s.y); }

    friend bool operator==(const mtrxdt& a, const mtrxdt& b) = default;
};

// Map of a point to (position along the edge vt starting at ps, signed distance from its line).
mtrxdt distmtrx(posflt vt, posflt ps);

// Float size pair helpers used by the zoom and scroll arithmetic of the windows.
inline QSizeF operator*(const QSizeF& s, float d) {
    return QSizeF(s.width() * d, s.height() * d);
}
inline QSizeF operator/(const QSizeF& s, float d) {
    return QSizeF(s.width() / d, s.height() / d);
}
bool orthantcl1(const QSizeF& s);
QSizeF floorSF(const QSizeF& s);

// Program constants.
inline constexpr int32_t winmax = 3;
inline constexpr int32_t imgmax = 4;
inline constexpr int32_t mshmax = 160;
inline constexpr int32_t mshmin = 6;
inline constexpr float rdpdg = 0.017453333f;
inline constexpr float chrsft = 384.3f;

// float32 square roots, computed once before any window exists.
extern const float sqrt2f;
extern const float sqrt3f;
extern const float sn60;

// Rounding to nearest with halves away from zero, as everywhere in the program.
inline int32_t roundi(double v) {
    return int32_t(std::lround(v));
}

} // namespace morvane
