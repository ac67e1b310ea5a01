// Colour space: exact round trip of every 8-bit colour, named colours, hue labels, clamps.
#include "core/hsvclr.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;

namespace {

// Checks the conversions between 8-bit colours and the float type hsvclr, both ways, and the hue
// label that clrstring derives from a colour. The pixel tests start from whole 32-bit words or
// from single channels and compare with words built by bgr. The label tests need colours at chosen
// angles, which no 8-bit colour hits exactly, so atangle makes them directly from a sine and a
// cosine.
uint32_t bgr(uint8_t b, uint8_t g, uint8_t r) {
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// A colour at hue angle th (degrees) with unit chroma.
hsvclr atangle(double th) {
    // The sine goes first and the cosine second, so 90 degrees gives (1, 0), the direction of pure
    // red, and 0 degrees gives (0, 1).
    const double a = th * double(rdpdg);
    return {float(std::sin(a)), float(std::cos(a)), 0, 0};
}

} // namespace

TEST(Hsvclr, EveryColourRoundTripsByteForByte) {
    uint32_t bad = 0;
    for (uint32_t p = 0; p < (1u << 24); ++p) {
        // The top byte is set to FF because hsv2pix returns it so; whole words can then be
        // compared.
        const uint32_t pix = 0xFF000000u | p;
        // Mismatches are counted and checked once after the loop, which spares 16,777,216 separate
        // expectations.
        if (hsv2pix(pix2hsv(pix)) != pix) ++bad;
    }
    EXPECT_EQ(bad, 0u);
}

TEST(Hsvclr, NamedColours) {
    struct {
        const char* name;
        uint8_t b, g, r;
        // The last column is the sum of the channels less 384: white 765 - 384 = 381, red 255 -
        // 384 = -129. These are whole numbers that a float holds exactly, hence the exact
        // comparison below.
        float rc, gb, v;
    } cases[] = {
        {"black", 0, 0, 0, 0, 0, -384},
        {"white", 255, 255, 255, 0, 0, 381},
        {"grey", 128, 128, 128, 0, 0, 0},
        {"red", 0, 0, 255, 1.41255f, 0, -129},
        {"blue", 255, 0, 0, -0.70628f, -1.22331f, -129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const hsvclr h = bgr2hsv(c.b, c.g, c.r);
        EXPECT_NEAR(h.rc, c.rc, 1e-5f);
        EXPECT_NEAR(h.gb, c.gb, 1e-5f);
        EXPECT_EQ(h.v, c.v);
        EXPECT_EQ(h.w, 0.0f);
    }
    // Equal channels must cancel to an exact zero, not a small remainder; a grey has no hue and
    // gets an empty label.
    for (int level : {0, 1, 77, 200, 255}) {
        const hsvclr h = bgr2hsv(uint8_t(level), uint8_t(level), uint8_t(level));
        EXPECT_EQ(h.rc, 0.0f);
        EXPECT_EQ(h.gb, 0.0f);
        EXPECT_EQ(h.clrstring(), QString());
    }
    // QColor takes red first and bgr2hsv takes blue first, so both sides are pure red.
    EXPECT_EQ(clr2hsv(QColor(255, 0, 0)), bgr2hsv(0, 0, 255));
}

TEST(Hsvclr, ConstantsFromFloatRoots) {
    EXPECT_FLOAT_EQ(hsvk.rbg2hsv1.rc, -0.70710677f);
    EXPECT_FLOAT_EQ(hsvk.rbg2hsv1.gb, -1.2247449f);
    EXPECT_FLOAT_EQ(hsvk.rbg2hsv2.gb, 1.2247449f);
    // EXPECT_FLOAT_EQ allows 4 units in the last place; this constant and the last one must match
    // to the bit.
    EXPECT_EQ(hsvk.rbg2hsv3.rc, 1.4142135f);
    EXPECT_FLOAT_EQ(hsvk.hsv2rbg1.rc, -0.23570226f);
    EXPECT_FLOAT_EQ(hsvk.hsv2rbg1.v, 0.47140452f);
    EXPECT_FLOAT_EQ(hsvk.hsv2rbg2.rc, -0.4082483f);
    EXPECT_EQ(hsvk.hsv2rbg0.rc, 128.3f);
}

TEST(Hsvclr, ClampsOnlyTheChannelOutOfRange) {
    hsvclr white = bgr2hsv(255, 255, 255);
    white.v += 200;
    EXPECT_EQ(hsv2pix(white), bgr(255, 255, 255));

    hsvclr black = bgr2hsv(0, 0, 0);
    black.v -= 50;
    EXPECT_EQ(hsv2pix(black), bgr(0, 0, 0));

    // Pure red pushed further along the red axis: red stays 255, the others hit 0.
    hsvclr red = bgr2hsv(40, 40, 250);
    red.rc *= 3;
    const uint32_t p = hsv2pix(red);
    EXPECT_EQ((p >> 16) & 0xFF, 255u);
    EXPECT_EQ(p & 0xFF, 0u);
}

TEST(Hsvclr, ArithmeticActsOnAllFourComponents) {
    // The values and results are small multiples of a quarter, which floats hold exactly, so
    // adding and then subtracting a gives back b without rounding.
    hsvclr a{1, 2, 3, 4}, b{0.5f, -1, 2, 1};
    EXPECT_EQ(a + b, (hsvclr{1.5f, 1, 5, 5}));
    EXPECT_EQ(a - b, (hsvclr{0.5f, 3, 1, 3}));
    EXPECT_EQ(a * 2, (hsvclr{2, 4, 6, 8}));
    EXPECT_EQ(a / 2, (hsvclr{0.5f, 1, 1.5f, 2}));
    EXPECT_EQ(b.square(), (hsvclr{0.25f, 1, 4, 1}));
    hsvclr c = a;
    c += b;
    c -= a;
    EXPECT_EQ(c, b);
}

TEST(Hsvclr, HueLabels) {
    // The number in a label is the centre of the band less the angle, rounded to the nearest
    // degree. Yellow is centred on 30, so 44 gives 30 - 44 = -14 and 30.6 gives -0.6, shown as
    // -01; Red is centred on 90, so 90.4 gives -0.4, shown as +00.
    struct {
        double th;
        const char* label;
    } cases[] = {
        {80, "H:Red+10deg"},    {-95.4, "H:Cyan+05deg"}, {44, "H:Yellow-14deg"},
        {90, "H:Red+00deg"},    {-150, "H:Blue+00deg"},  {150, "H:Magenta+00deg"},
        {-30, "H:Green+00deg"}, {-179, "H:Blue+29deg"},  {179, "H:Magenta-29deg"},
        {89.6, "H:Red+00deg"},  {90.4, "H:Red+00deg"},   {30.6, "H:Yellow-01deg"},
        {-61, "H:Cyan-29deg"},  {119, "H:Red-29deg"},    {1, "H:Yellow+29deg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(atangle(c.th).clrstring(), QString::fromLatin1(c.label)) << c.th;

    EXPECT_EQ(bgr2hsv(0, 0, 255).clrstring(), QStringLiteral("H:Red+00deg"));
    EXPECT_EQ(bgr2hsv(255, 0, 0).clrstring(), QStringLiteral("H:Blue+00deg"));
}

TEST(Hsvclr, BandBoundariesBelongToTheBandAbove) {
    // With one component zero, atan2 gives these angles without a rounding doubt. For (0, -1) it
    // gives plus 180, not minus 180, so the label is Magenta with 150 - 180 = -30.
    struct {
        float rc, gb;
        const char* label;
    } cases[] = {
        {0, 1, "H:Yellow+30deg"},   // exactly 0 degrees
        {1, 0, "H:Red+00deg"},      // exactly 90
        {0, -1, "H:Magenta-30deg"}, // exactly 180
    };
    for (const auto& c : cases)
        EXPECT_EQ((hsvclr{c.rc, c.gb, 0, 0}).clrstring(), QString::fromLatin1(c.label));

    // The other boundaries: find the float angle at the boundary through the same atan2.
    for (double b : {-120.0, -60.0, 60.0, 120.0}) {
        const hsvclr c = atangle(b);
        // The sine and cosine were rounded to floats, so the angle can land a hair to either side
        // of b; the side it really landed on decides which label is right.
        const float th = float(std::atan2(double(c.rc), double(c.gb)) / rdpdg);
        // Six characters are enough to tell neighbouring bands apart. For Red they take in the
        // sign as well, which agrees at the boundary and one degree inside it: +30 and +29 at 60
        // degrees.
        const QString above = atangle(b + 1).clrstring().left(6);
        const QString below = atangle(b - 1).clrstring().left(6);
        EXPECT_NE(above, below);
        EXPECT_EQ(c.clrstring().left(6), th >= float(b) ? above : below) << b;
    }
}
