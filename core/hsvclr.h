// The program's colour space: brightness-normalised chroma (rc, gb), brightness v and a
// weight w, with its arithmetic and the exact conversions from and to 8-bit blue-green-red.
#pragma once

#include "core/types.h"

#include <QColor>
#include <QString>

#include <cstdint>

namespace morvane {

struct alignas(16) hsvclr {
    float rc, gb, v, w;

    hsvclr& operator+=(const hsvclr& c) {
        rc += c.rc;
        gb += c.gb;
        v += c.v;
        w += c.w;
        return *this;
    }
    hsvclr& operator-=(const hsvclr& c) {
        rc -= c.rc;
        gb -= c.gb;
        v -= c.v;
        w -= c.w;
        return *this;
    }
    hsvclr& operator*=(float k) {
        rc *= k;
        gb *= k;
        v *= k;
        w *= k;
        return *this;
    }
    hsvclr& operator/=(float k) {
        rc /= k;
        gb /= k;
        v /= k;
        w /= k;
        return *this;
    }
    friend hsvclr operator+(hsvclr a, const hsvclr& b) { return a += b; }
    friend hsvclr operator-(hsvclr a, const hsvclr& b) { return a -= b; }
    friend hsvclr operator*(hsvclr a, float k) { return a *= k; }
    friend hsvclr operator/(hsvclr a, float k) { return a /= k; }
    hsvclr square() const { return {rc * rc, gb * gb, v * v, w * w}; }
    friend bool operator==(const hsvclr& a, const hsvclr& b) = default;

    // Hue label, e.g. "H:Red+10deg"; empty for a grey.
    QString clrstring() const;
};

// Conversion constants; the entries with square roots are computed once from float32 sqrt(2)
// and sqrt(3) when the program loads.
struct hsvconst {
    hsvclr rbg2hsv0, rbg2hsv1, rbg2hsv2, rbg2hsv3;
    hsvclr hsv2rbg0, hsv2rbg1, hsv2rbg2, hsv2rbg3;
};
extern const hsvconst hsvk;

// Forward conversion of one pixel's blue, green and red bytes.
inline hsvclr bgr2hsv(uint8_t b, uint8_t g, uint8_t r) {
    const hsvconst& k = hsvk;
    const float fb = b, fg = g, fr = r;
    hsvclr c = k.rbg2hsv0;
    c.rc += k.rbg2hsv1.rc * fb;
    c.gb += k.rbg2hsv1.gb * fb;
    c.v += k.rbg2hsv1.v * fb;
    c.rc += k.rbg2hsv2.rc * fg;
    c.gb += k.rbg2hsv2.gb * fg;
    c.v += k.rbg2hsv2.v * fg;
    c.rc += k.rbg2hsv3.rc * fr;
    c.gb += k.rbg2hsv3.gb * fr;
    c.v += k.rbg2hsv3.v * fr;
    const float s = c.v + chrsft;
    c.rc /= s;
    c.gb /= s;
    c.w = 0;
    return c;
}

// Forward conversion of a 32-bit pixel word (0xAARRGGBB, blue in the lowest byte).
inline hsvclr pix2hsv(uint32_t p) {
    return bgr2hsv(uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16));
}

// Forward conversion of a platform colour.
inline hsvclr clr2hsv(const QColor& c) {
    return bgr2hsv(uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red()));
}

// Clamps to 0..255 and rounds half away from zero.
inline uint32_t clampround8(float o) {
    o = o < 0.0f ? 0.0f : o;
    o = o > 255.0f ? 255.0f : o;
    const uint32_t i = uint32_t(o);
    return i + uint32_t(o - float(i) >= 0.5f);
}

// Backward conversion to a 32-bit pixel word. The fourth byte is 0xFF: Qt's RGB32 format
// carries nothing in it but expects it set.
inline uint32_t hsv2pix(const hsvclr& c) {
    const hsvconst& k = hsvk;
    const float s = chrsft + c.v;
    const float r = c.rc * s;
    const float g = c.gb * s;
    float ob = k.hsv2rbg0.rc, og = k.hsv2rbg0.gb, orr = k.hsv2rbg0.v;
    ob += k.hsv2rbg1.rc * r;
    og += k.hsv2rbg1.gb * r;
    orr += k.hsv2rbg1.v * r;
    ob += k.hsv2rbg2.rc * g;
    og += k.hsv2rbg2.gb * g;
    orr += k.hsv2rbg2.v * g;
    ob += k.hsv2rbg3.rc * c.v;
    og += k.hsv2rbg3.gb * c.v;
    orr += k.hsv2rbg3.v * c.v;
    return 0xFF000000u | (clampround8(orr) << 16) | (clampround8(og) << 8) | clampround8(ob);
}

} // namespace morvane
