// Colour-space constants and the hue label.
#include "core/hsvclr.h"

#include "core/textfmt.h"

#include <cmath>

namespace morvane {

namespace {
hsvconst makeconst() {
    // Local copies: the constants of types.cpp may not be initialised yet at this point.
    const float s2 = std::sqrt(2.0f);
    const float s3 = std::sqrt(3.0f);
    hsvconst k;
    // Rows 1 to 3 weigh blue, green and red, so v = b + g + r - 384, from -384 for black to 381
    // for white.
    k.rbg2hsv0 = {0, 0, -384, 0};
    k.rbg2hsv1 = {-1.0f / s2, -s3 / s2, 1, 0};
    k.rbg2hsv2 = {-1.0f / s2, s3 / s2, 1, 0};
    k.rbg2hsv3 = {s2, 0, 1, 0};
    // 128 undoes a third of the 384; the extra 0.3 stays below the rounding half: grey 100 has v =
    // -84 and comes back as 100.3, hence 100.
    k.hsv2rbg0 = {128.3f, 128.3f, 128.3f, 0};
    k.hsv2rbg1 = {-1.0f / (3.0f * s2), -1.0f / (3.0f * s2), s2 / 3.0f, 0};
    k.hsv2rbg2 = {-1.0f / (s2 * s3), 1.0f / (s2 * s3), 0, 0};
    k.hsv2rbg3 = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, 0};
    return k;
}
} // namespace

const hsvconst hsvk = makeconst();

QString hsvclr::clrstring() const {
    // Without this, atan2(0, 0) = 0 would label a grey as Yellow+30.
    if (rc == 0 && gb == 0) return QString();
    const float th = float(std::atan2(double(rc), double(gb)) / rdpdg);
    const char* f;
    float centre;
    if (th < -120) {
        f = "H:Blue{0:+00;-00}deg";
        centre = -150;
    } else if (th < -60) {
        f = "H:Cyan{0:+00;-00}deg";
        centre = -90;
    } else if (th < 0) {
        f = "H:Green{0:+00;-00}deg";
        centre = -30;
    } else if (th < 60) {
        f = "H:Yellow{0:+00;-00}deg";
        centre = 30;
    } else if (th < 120) {
        f = "H:Red{0:+00;-00}deg";
        centre = 90;
    } else {
        f = "H:Magenta{0:+00;-00}deg";
        centre = 150;
    }
    // Each sector spans 30 degrees either side of its centre, so two digits suffice: th = 60 falls
    // to Red and gives 90 - 60 = +30.
    return cformat(QString::fromLatin1(f), {centre - th});
}

} // namespace morvane
