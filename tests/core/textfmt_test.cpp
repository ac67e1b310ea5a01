// Tests of composite formatting, number parsing and file-name splitting.
#include "core/textfmt.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace morvane {
namespace {

// One row: a fills item {0} and b fills item {1}. Rows that use a single item pass 0 for b, which
// then has no effect. The C++ type of the literal matters, since 0.1f and 0.1 are different values
// and are converted by different rules.
struct fmtcase {
    const char* fmt;
    fmtarg a;
    fmtarg b;
    const char* expected;
};

// Formats with "." as separator through both entry points that must agree on it.
void checktable(const fmtcase* cases, size_t n) {
    // EXPECT does not stop the loop, so one run reports each failing row, named by its format.
    for (size_t k = 0; k < n; ++k) {
        const fmtcase& c = cases[k];
        const QString f = QString::fromUtf8(c.fmt);
        EXPECT_EQ(cformatfile(f, {c.a, c.b}).toStdString(), c.expected) << "format " << c.fmt;
        EXPECT_EQ(cformat(QLocale::c(), f, {c.a, c.b}).toStdString(), c.expected)
            << "format " << c.fmt;
    }
}

TEST(textfmt, formatsofthewindowlabels) {
    // The width pads on the left after the number has been formatted and does not cut: 3 becomes
    // "+3" and then "   +3", while 123456 keeps its six digits in a width of 5. The section is
    // chosen by the rounded value. With "+###0;-###0;0", -0.4 rounds to 0 and takes the third
    // section, while -0.5 rounds away from zero to -1 and takes the second.
    const fmtcase cases[] = {
        {"({0,5},{1,5})", 12, -3, "(   12,   -3)"},
        {"({0,5},{1,5})", 123456, 0, "(123456,    0)"},
        {"[{0,5},{1,5}]", 0, 160, "[    0,  160]"},
        // Delta while dragging: zero and a negative that rounds to zero take the first section.
        {"<{0,5:+###0;-###0},{1,5:+###0;-###0}>", 3, -12, "<   +3,  -12>"},
        {"<{0,5:+###0;-###0},{1,5:+###0;-###0}>", 0, 0, "<   +0,   +0>"},
        {"<{0,5:+###0;-###0},{1,5:+###0;-###0}>", -0.4f, 0.4f, "<   +0,   +0>"},
        {"<{0,5:+###0;-###0},{1,5:+###0;-###0}>", -2.5f, 2.5f, "<   -3,   +3>"},
        {"<{0,5:+###0;-###0},{1,5:+###0;-###0}>", 12345, -98765, "<+12345,-98765>"},
        // Delta after the release: zero has its own section.
        {"<{0,5:+###0;-###0;0},{1,5:+###0;-###0;0}>", 0, -0.4f, "<    0,    0>"},
        {"<{0,5:+###0;-###0;0},{1,5:+###0;-###0;0}>", 7, -7, "<   +7,   -7>"},
        {"<{0,5:+###0;-###0;0},{1,5:+###0;-###0;0}>", 0.49f, -0.5f, "<    0,   -1>"},
        {"Angle:{0:+##0.0;-##0.0}deg", 90.0f, 0, "Angle:+90.0deg"},
        {"Angle:{0:+##0.0;-##0.0}deg", -45.25, 0, "Angle:-45.3deg"},
        {"Angle:{0:+##0.0;-##0.0}deg", -0.04f, 0, "Angle:+0.0deg"},
        {"Angle:{0:+##0.0;-##0.0}deg", 0.0f, 0, "Angle:+0.0deg"},
        {"Angle:{0:+##0.0;-##0.0}deg", 179.96f, 0, "Angle:+180.0deg"},
        {"Angle:{0:+##0.0;-##0.0}deg", 53.13f, 0, "Angle:+53.1deg"},
        {"Dist:{0:###0.0}pxl", 5, 0, "Dist:5.0pxl"},
        {"Dist:{0:###0.0}pxl", 0.04, 0, "Dist:0.0pxl"},
        {"Dist:{0:###0.0}pxl", 1234.56, 0, "Dist:1234.6pxl"},
        {"Dist:{0:###0.0}pxl", 12345.65, 0, "Dist:12345.6pxl"}, // 12345.64999...
        {"B:{0:+###0;-###0},sd:{1:###0}", -17, 3.6f, "B:-17,sd:4"},
        {"B:{0:+###0;-###0},sd:{1:###0}", 0, 0.4, "B:+0,sd:0"},
        {"B:{0:+###0;-###0},sd:{1:###0}", 250.5, 1234.5, "B:+251,sd:1235"},
        {"Bright: {0:+##0;-##0}", -384, 0, "Bright: -384"},
        {"Bright: {0:+##0;-##0}", 5, 0, "Bright: +5"},
        {"H:Red{0:+00;-00}deg", 5.0f, 0, "H:Red+05deg"},
        {"H:Red{0:+00;-00}deg", -5.0f, 0, "H:Red-05deg"},
        {"H:Red{0:+00;-00}deg", -0.4f, 0, "H:Red+00deg"},
        {"H:Red{0:+00;-00}deg", 29.5f, 0, "H:Red+30deg"},
        {"H:Red{0:+00;-00}deg", -29.5f, 0, "H:Red-30deg"},
        {"H:Red{0:+00;-00}deg", 123.0f, 0, "H:Red+123deg"},
        {"Chroma:{0:F3}", 0.0005f, 0, "Chroma:0.001"},
        {"Chroma:{0:F3}", 181.25f, 0, "Chroma:181.250"},
        {"C:{0:F2},sd:{1:F2}", 0.125, 2.675, "C:0.13,sd:2.67"},
        {"[src{0,1}/org]", 2, 0, "[src2/org]"},
        {"[src{0,1}/clr]", 10, 0, "[src10/clr]"},
        {"[ref{0,1}]", 3, 0, "[ref3]"},
        {"morvane / No.{0,1} with Mesh", 1, 0, "morvane / No.1 with Mesh"},
        {"Current Size{0}*{1}", 640, 480, "Current Size640*480"},
        {"(Mesh Envlope{0}*{1})", 20, 21, "(Mesh Envlope20*21)"},
    };
    checktable(cases, std::size(cases));
}

TEST(textfmt, fixeddecimalsroundhalfawayonexactvalue) {
    // Rounding looks at the exact binary value of the argument, not at the decimal text in the
    // source. 0.125 is exact, so two decimals meet a true half and give 0.13; 2.675 is stored
    // slightly below its text and gives 2.67. The nextafter rows move one representable step off
    // the half to show that such a step decides the result. Scaling by 100 and rounding would get
    // some of these rows wrong, because the product is itself rounded.
    const fmtcase cases[] = {
        {"{0:F0}", 2.5, 0, "3"},
        {"{0:F0}", -2.5, 0, "-3"},
        {"{0:F0}", 0.5f, 0, "1"},
        {"{0:F0}", 0.49999997f, 0, "0"},
        {"{0:F2}", 0.125, 0, "0.13"}, // exact in binary: a true half
        {"{0:F2}", -0.125f, 0, "-0.13"},
        {"{0:F2}", 0.375f, 0, "0.38"},
        {"{0:F2}", std::nextafter(0.125, 0.0), 0, "0.12"}, // a hair below the half
        {"{0:F2}", std::nextafter(0.125f, 1.0f), 0, "0.13"},
        {"{0:F2}", std::nextafter(-0.125f, 0.0f), 0, "-0.12"},
        {"{0:F2}", 1.005, 0, "1.00"},  // 1.00499999999999989...
        {"{0:F2}", 2.675, 0, "2.67"},  // 2.67499999999999982...
        {"{0:F2}", 1.015f, 0, "1.01"}, // the float is 1.01499998569...
        {"{0:F4}", 0.3f, 0, "0.3000"}, // the float is 0.30000001192...
        {"{0:F4}", 123.45678f, 0, "123.4568"},
        {"{0:F3}", 999.9995, 0, "1000.000"}, // 999.99950000000001...: the carry runs through
        {"{0:F2}", -0.001, 0, "0.00"},       // rounds to zero: no minus sign
        {"{0:F3}", -0.0, 0, "0.000"},
        {"{0:F2}", 5, 0, "5.00"},
        {"{0:F2}", -3, 0, "-3.00"},
        {"{0:F}", 1.5f, 0, "1.50"},
        {"{0:f1}", 0.25, 0, "0.3"},
        {"{0:F9}", 1e-9, 0, "0.000000001"},
        {"{0:F1}", 1180591620717411303424.0, 0, "1180591620717411303424.0"}, // 2^70
        {"{0:F2}", 16777217.0f, 0, "16777216.00"},
        {"{0:F3}", std::numeric_limits<double>::quiet_NaN(), 0, "NaN"},
        {"{0:F3}", -std::numeric_limits<float>::infinity(), 0, "-Infinity"},
    };
    checktable(cases, std::size(cases));
}

TEST(textfmt, meshfilelines) {
    // These lines take more than two arguments, so they do not go through the table. -0.0004 at
    // three decimals must lose its minus sign, and 639.99951 carries up to 640.000.
    EXPECT_EQ(cformatfile(" {0}  {1}  {2:F3}  {3:F3}  {4:F3}  {5:F3} ",
                          {20, 21, 0.0f, -0.0004f, 639.99951f, 480.0f}),
              " 20  21  0.000  0.000  640.000  480.000 ");
    // The float nearest to -12.34565 lies slightly closer to zero than the text, so the fourth
    // decimal stays 6 instead of going up to 7.
    EXPECT_EQ(cformatfile(" {0:F4}  {1:F4}  {2} ", {-12.34565f, 7.0f, 3}), " -12.3456  7.0000  3 ");
}

TEST(textfmt, customsectionsandplaceholders) {
    // Up to three sections serve positive, negative and zero values, and a fourth has no effect. A
    // negative value is first rounded to the precision of its own section: with "0.00;-0", -0.4
    // becomes 0 there and falls back to the first section as "0.00", while -0.6 becomes 1 and
    // prints "-1". The minus in that text is a literal of the section; with a single section the
    // sign is added in front of any literal, as in "-x9223372036854775808". That row also needs
    // the magnitude of LLONG_MIN, which does not fit a signed 64-bit integer.
    const fmtcase cases[] = {
        {"{0:0}", 1234, 0, "1234"}, // all integer digits, whatever the positions
        {"{0:###0}", 0.4, 0, "0"},
        {"{0:####}", 0, 0, ""}, // no digit is significant
        {"{0:0000}", 12, 0, "0012"},
        {"{0:#0#}", 5, 0, "05"}, // after the first "0" every position prints
        {"{0:0.##}", 5, 0, "5"}, // no point without digits after it
        {"{0:0.##}", 5.1, 0, "5.1"},
        {"{0:0.0#}", 2.999, 0, "3.0"},
        {"{0:.00}", 12.5, 0, "12.50"},
        {"{0:.00}", 0.5, 0, ".50"},
        {"{0:0.0}", -1.25, 0, "-1.3"}, // one section: a minus sign before it
        {"{0:00.00}", -0.004, 0, "00.00"},
        {"{0:0.0;;Z}", -1.25, 0, "-1.3"}, // empty negative section falls back to the first
        {"{0:0.0;;Z}", 0, 0, "Z"},
        {"{0:0.0;(0.0);zero}", -0.01, 0, "zero"},
        {"{0:0.0;(0.0);zero}", -2.25, 0, "(2.3)"},
        {"{0:0.00;-0}", -0.4, 0, "0.00"}, // zero at the precision of the negative section
        {"{0:0.00;-0}", -0.6, 0, "-1"},
        {"{0:0;-0;0;extra}", -0.2, 0, "0"},
        {"{0:'#'0}", 5, 0, "#5"},
        {"{0:\"0.\"0}", 5, 0, "0.5"},
        {"{0:\\#0}", 5, 0, "#5"},
        {"{0:'a;b'0;-0}", -5, 0, "-5"}, // ";" inside quotes does not split
        {"{0:#,##0}", 1234567, 0, "1234567"},
        {"{0:x0}", LLONG_MIN, 0, "-x9223372036854775808"},
        {"{0:0.0}", 1e20, 0, "100000000000000000000.0"},
        {"{0:0.0}", 2.5f, 0, "2.5"},
        {"{0:0}", -2.5f, 0, "-3"},
    };
    checktable(cases, std::size(cases));
}

TEST(textfmt, defaultconversionandtexts) {
    // Without a format a number gets the shortest digits that still identify it in its own type:
    // 1.0f / 3.0f needs eight, "0.33333334". Size alone does not bring in the exponent form: 1e15
    // prints as "1E+15", but 12345678901234568 stays in plain digits. Exponents have a sign and at
    // least two digits. An unsigned char counts as a number, not as a character. Doubled braces
    // give one brace, so "{{{0}}}" is a literal brace, the item and a literal brace.
    const fmtcase cases[] = {
        {"{0}", 0, 0, "0"},
        {"{0}", -42, 0, "-42"},
        {"{0}", LLONG_MIN, 0, "-9223372036854775808"},
        {"{0}", 4000000000u, 0, "4000000000"},
        {"{0}", static_cast<unsigned char>(200), 0, "200"},
        {"{0}", 0.1f, 0, "0.1"},
        {"{0}", 1.0f / 3.0f, 0, "0.33333334"},
        {"{0}", 0.1, 0, "0.1"},
        {"{0}", -2.5f, 0, "-2.5"},
        {"{0}", -0.0f, 0, "0"},
        {"{0}", 100.0f, 0, "100"},
        {"{0}", 16777216.0f, 0, "16777216"},
        {"{0}", 123456789012345.0, 0, "123456789012345"},
        {"{0}", 1e15, 0, "1E+15"},
        {"{0}", 12345678901234568.0, 0, "12345678901234568"},
        {"{0}", 0.0001, 0, "0.0001"},
        {"{0}", 0.00001, 0, "1E-05"},
        {"{0}", 1e-7f, 0, "1E-07"},
        {"{0}", -1.5e-300, 0, "-1.5E-300"},
        {"{0}", 3.4028235e38f, 0, "3.4028235E+38"},
        {"{0}", std::numeric_limits<float>::quiet_NaN(), 0, "NaN"},
        {"{0}", std::numeric_limits<double>::infinity(), 0, "Infinity"},
        {"{0}", "abc", 0, "abc"},
        {"{0:F3}", "abc", 0, "abc"}, // texts ignore the format
        {"{0,5}|", "ab", 0, "   ab|"},
        {"{0,-5}|", "ab", 0, "ab   |"},
        {"{0,-5}|", 12, 0, "12   |"},
        {"{0,2}", "long", 0, "long"}, // never cut
        {"{1}{0}{1}", "a", "b", "bab"},
        {"{{{0}}}", 7, 0, "{7}"},
        {"{{0}}", 7, 0, "{0}"},
        {"{0 , 3 }", 7, 0, "  7"},
    };
    checktable(cases, std::size(cases));
}

TEST(textfmt, malformeditemsstayintext) {
    // An item that cannot be read, or whose index has no argument, is copied as it stands, and
    // scanning goes on behind it. In "{0:F2{1}" the first item is broken by the second brace, so
    // "{0:F2" stays as text, then {1} is replaced by 2 and the result is "{0:F22".
    const fmtcase cases[] = {
        {"a{5}b", 1, 2, "a{5}b"},     {"{x}", 1, 2, "{x}"}, {"{ 0}", 1, 2, "{ 0}"},
        {"{0", 1, 2, "{0"},           {"x}y", 1, 2, "x}y"}, {"{0,}", 1, 2, "{0,}"},
        {"{0:F2{1}", 1, 2, "{0:F22"}, {"", 1, 2, ""},
    };
    checktable(cases, std::size(cases));
    // With an empty list even index 0 is out of range.
    EXPECT_EQ(cformatfile("{0}", {}), "{0}");
}

// Runs its tests with German as the default locale, so that a decimal comma appears wherever the
// default is consulted.
class textfmtlocale : public ::testing::Test {
  protected:
    void SetUp() override {
        // A default-constructed QLocale is the current default, so it has to be taken before
        // setDefault replaces it.
        saved = QLocale();
        // The default belongs to the whole process; TearDown puts the old one back, also after a
        // failed assertion, because later tests would otherwise see commas.
        QLocale::setDefault(de);
    }
    void TearDown() override { QLocale::setDefault(saved); }

    QLocale saved;
    const QLocale de{QLocale::German, QLocale::Germany};
};

TEST_F(textfmtlocale, screentextsusethelocaleseparatorfilesthepoint) {
    // Each row has one text for the screen and one for files. -12.25 is exact in binary, so both
    // round the half away from zero and differ just in the separator.
    const struct {
        const char* fmt;
        fmtarg a;
        const char* screen;
        const char* file;
    } cases[] = {
        {"Chroma:{0:F3}", 1.5f, "Chroma:1,500", "Chroma:1.500"},
        {"Dist:{0:###0.0}pxl", 5, "Dist:5,0pxl", "Dist:5.0pxl"},
        {"Angle:{0:+##0.0;-##0.0}deg", -12.25f, "Angle:-12,3deg", "Angle:-12.3deg"},
        {"{0}", 0.5f, "0,5", "0.5"},
        {"{0}", 2.5e-7, "2,5E-07", "2.5E-07"},
        {"{0}", 1234567.0, "1234567", "1234567"}, // no grouping
        {"{0:0.##}", 5, "5", "5"},
    };
    for (const auto& c : cases) {
        const QString f = QString::fromUtf8(c.fmt);
        // The form without a locale has to agree with the one that is given the same locale
        // explicitly.
        EXPECT_EQ(cformat(f, {c.a}).toStdString(), c.screen) << c.fmt;
        EXPECT_EQ(cformat(de, f, {c.a}).toStdString(), c.screen) << c.fmt;
        // Files must read the same on every machine, so the point has to stay even while the
        // default locale uses a comma.
        EXPECT_EQ(cformatfile(f, {c.a}).toStdString(), c.file) << c.fmt;
    }
    // The same split holds here: no locale means the default one, and an explicit C locale
    // overrides it.
    EXPECT_EQ(floattext(0.25f), "0,25");
    EXPECT_EQ(floattext(0.25f, QLocale::c()), "0.25");
}

// The default text of a float reads back to the same bits in the locale it was written for.
TEST(textfmt, floattextroundtrips) {
    std::mt19937 rng(12345);
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)};
    for (const QLocale& loc : locales) {
        int tried = 0;
        while (tried < 20000) {
            // Random bit patterns, unlike random values from a range, reach every exponent,
            // subnormals included.
            const float v = std::bit_cast<float>(static_cast<uint32_t>(rng()));
            // One pattern in 256 is an infinity or a NaN. These are drawn again without being
            // counted, so 20000 finite values are tested for each locale.
            if (!std::isfinite(v)) continue;
            ++tried;
            const QString t = floattext(v, loc);
            bool ok = false;
            const float back = loc.toFloat(t, &ok);
            ASSERT_TRUE(ok) << t.toStdString();
            // Minus zero prints as "0" and loses its sign, so zeros are compared by value and
            // everything else by its bits.
            if (v == 0)
                ASSERT_EQ(back, 0.0f) << t.toStdString(); // both zeros print "0"
            else
                ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(v))
                    << t.toStdString();
        }
        for (int k = 0; k < 20000; ++k) {
            // A fraction between -1 and 1 scaled by a power of two from -60 to 60 spreads the
            // doubles over many magnitudes, large and small.
            const double v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                                        std::uniform_int_distribution<int>(-60, 60)(rng));
            const QString t = floattext(v, loc);
            bool ok = false;
            // Exact equality is meant: a text cut to float precision would read back as a
            // neighbouring double.
            ASSERT_EQ(loc.toDouble(t, &ok), v) << t.toStdString();
            ASSERT_TRUE(ok);
        }
    }
}

TEST(textfmt, tofloatreadsthelocaleandgiveszerootherwise) {
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale cl = QLocale::c();
    const struct {
        // A reference to one of the three locales above, which live until the end of the test.
        const QLocale& loc;
        const char* text;
        float expected;
    } cases[] = {
        {de, "1,5", 1.5f},        {de, " -2,25 ", -2.25f},  {de, "+3", 3.0f},
        {de, "1.000,5", 1000.5f}, {de, "1,5E3", 1500.0f},   {de, "abc", 0.0f},
        {de, "", 0.0f},           {de, "1,5x", 0.0f},       {en, " 2.25 ", 2.25f},
        {en, "\t7.5\n", 7.5f},    {en, "1,000.5", 1000.5f}, {en, ".5", 0.5f},
        {en, "1e50", 0.0f},       {en, "inf", 0.0f},        {en, "nan", 0.0f},
        {en, "--1", 0.0f},        {cl, " 2.25 ", 2.25f},
    };
    // Bad text gives 0 and no error, so a caller cannot tell "abc" from "0". The whole text has to
    // be a number: outer blanks and group separators are accepted, but "1,5x" gives 0 and not 1.5.
    // A value beyond the float range, such as 1e50, also gives 0 instead of infinity, as do "inf"
    // and "nan".
    for (const auto& c : cases)
        EXPECT_EQ(tofloat(QString::fromUtf8(c.text), c.loc), c.expected) << c.text;
}

TEST(textfmt, parseinvfloatwholetokenonly) {
    // Too small and too large are treated differently: 1e-50 is accepted as 0, while 1e50 is
    // refused. The rows with eleven-digit exponents need the same answers although such an
    // exponent does not fit in 32 bits. Blanks, a decimal comma, hex and the words for infinity
    // and NaN are refused, so the caller has to cut the token out cleanly first.
    const struct {
        const char* text;
        bool ok;
        float expected;
    } cases[] = {
        {"12.5", true, 12.5f},
        {"-3.25", true, -3.25f},
        {"+0.5", true, 0.5f},
        {"1e3", true, 1000.0f},
        {"-1.5E-2", true, -0.015f},
        {".5", true, 0.5f},
        {"5.", true, 5.0f},
        {"0", true, 0.0f},
        {"1e-50", true, 0.0f},
        {"1e-99999999999", true, 0.0f},
        {"123.0000", true, 123.0f},
        {"1e50", false, 0},
        {"1e99999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"--1", false, 0},
        {"1,5", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1e", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x10", false, 0},
        {"1.5.2", false, 0},
        {".", false, 0},
    };
    for (const auto& c : cases) {
        // A marker that no accepted row produces. If it survives a refused parse, the output was
        // not touched, and a caller can keep a default in the variable.
        float v = -777.0f;
        EXPECT_EQ(parseinvfloat(c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(v, c.expected) << c.text;
        else
            EXPECT_EQ(v, -777.0f) << c.text; // untouched on failure
    }
    float v = 0;
    ASSERT_TRUE(parseinvfloat("0.1", v));
    EXPECT_EQ(v, 0.1f); // correctly rounded
    // Minus zero compares equal to zero, so the sign bit is checked instead. v still holds 0.1
    // from the parse before, which rules out a leftover result.
    ASSERT_TRUE(parseinvfloat("-0", v));
    EXPECT_TRUE(std::signbit(v));
}

TEST(textfmt, parseinvintwholetokenonly) {
    // The limits are uneven: -9223372036854775808 fits, but the same digits without the sign are
    // one too many. Building the positive magnitude in an int64_t and negating it afterwards would
    // overflow on that row. Leading zeros do not mean octal, so "007" is 7.
    const struct {
        const char* text;
        bool ok;
        int64_t expected;
    } cases[] = {
        {"0", true, 0},
        {"+3", true, 3},
        {"-2", true, -2},
        {"007", true, 7},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"+-3", false, 0},
        {"-+3", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"12a", false, 0},
        {" 1", false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = -777;
        EXPECT_EQ(parseinvint(c.text, v), c.ok) << c.text;
        // On failure the marker is expected, not the 0 in the table, which is just a filler there.
        EXPECT_EQ(v, c.ok ? c.expected : -777) << c.text;
    }
}

TEST(textfmt, filenamesplitting) {
    // The extension starts at the last dot of the last path component: "a.tar.gz" gives ".gz", and
    // the dot in "dir.d/readme" does not count. A name that is nothing but an extension has an
    // empty stem, and a trailing dot is dropped from both parts, so stem plus extension does not
    // always rebuild the name. For the folder, "/photo.png" keeps the root "/", while "/" by
    // itself gives an empty text, and the double slash in "a//b.bmp" is removed as a whole.
    const struct {
        const char* path;
        const char* name;
        const char* stem;
        const char* ext;
        const char* dir;
    } cases[] = {
        {"dir/photo.jpg", "photo.jpg", "photo", ".jpg", "dir"},
        {"/home/u/pics/a.tar.gz", "a.tar.gz", "a.tar", ".gz", "/home/u/pics"},
        {"photo.jpg", "photo.jpg", "photo", ".jpg", ""},
        {"dir/.msh", ".msh", "", ".msh", "dir"},
        {"dir.d/readme", "readme", "readme", "", "dir.d"},
        {"dir/file.", "file.", "file", "", "dir"},
        {"dir/", "", "", "", "dir"},
        {"/photo.png", "photo.png", "photo", ".png", "/"},
        {"a//b.bmp", "b.bmp", "b", ".bmp", "a"},
        {"/", "", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // One path goes through the four functions, so each row also pins how their answers fit
        // together.
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(getfilename(p).toStdString(), c.name) << c.path;
        EXPECT_EQ(getfilenamewithoutextension(p).toStdString(), c.stem) << c.path;
        EXPECT_EQ(getextension(p).toStdString(), c.ext) << c.path;
        EXPECT_EQ(getdirectoryname(p).toStdString(), c.dir) << c.path;
    }
}

} // namespace
} // namespace morvane
