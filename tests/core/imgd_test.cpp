// Tests of the image buffer: constructors, orientation and margins, the row conversions, file
// loading and the empty placeholder.
#include "core/imgd.h"

#include "core/blocks.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace morvane {
namespace {

// Checks imgd, a picture that holds a shared QImage bitmap and, when built, rows of hsvclr entries
// reached through hsvptr. A typical test makes seeded random pixels with randombitmap, wraps them
// with picture, derives a copy, a turned picture or a converted one, and compares bitmap and rows
// with the source or with the per-pixel functions pix2hsv and hsv2pix. A picture without usable
// pixels is the placeholder: tmp is 100 and there is neither bitmap nor rows. The thread tests
// swap in another block runner and repeat the same work, which must give the same bits.
const QColor margincl(12, 200, 77);

// Counts c in whole 32-bit pixels, so it fits 32-bit formats alone. The row is found through the
// scan line, which takes in the padding of the stride.
uint32_t pixelat(const QImage& im, int c, int r) {
    return reinterpret_cast<const uint32_t*>(im.constScanLine(r))[c];
}

// scanLine detaches a QImage that shares its data with another QImage object. Pictures that hold
// the same QImage object through the shared pointer still see the write.
void setpixelat(QImage& im, int c, int r, uint32_t p) {
    reinterpret_cast<uint32_t*>(im.scanLine(r))[c] = p;
}

// The top byte is forced to FF, whatever alpha the colour carries.
uint32_t rgbword(const QColor& c) {
    return 0xFF000000u | (c.rgb() & 0xFFFFFFu);
}

// Compares bits, not values: all four components count, and -0 and +0 are different.
bool sameclr(const hsvclr& a, const hsvclr& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A picture of ix x iy random colours; the fourth byte is random too, the conversions must
// ignore it.
std::shared_ptr<QImage> randombitmap(int ix, int iy, uint32_t seed) {
    auto bm = std::make_shared<QImage>(ix, iy, QImage::Format_RGB32);
    // The output of mt19937 is fixed by the C++ standard, so the same size and seed give the same
    // picture again; tests rely on this when they build one picture twice.
    std::mt19937 gen(seed);
    for (int r = 0; r < iy; ++r)
        for (int c = 0; c < ix; ++c) setpixelat(*bm, c, r, uint32_t(gen()));
    return bm;
}

// A file picture of the given bitmap, with rows when wanted.
std::unique_ptr<imgd> picture(std::shared_ptr<QImage> bm, bool rows) {
    // The shell starts at 0 x 0 and takes its real size from the bitmap in attach, which therefore
    // has to come before img2hsv.
    auto p = std::make_unique<imgd>(0, 0, QStringLiteral("/pictures/src.png"), margincl);
    p->attach(std::move(bm));
    if (rows) p->img2hsv();
    return p;
}

// Every bitmap pixel and every row entry of a and b are the same (the fourth byte aside).
void expectsamepicture(const imgd& a, const imgd& b) {
    // A failed ASSERT leaves this helper, so the loops below never index a picture of another size
    // or one without rows.
    ASSERT_EQ(a.x, b.x);
    ASSERT_EQ(a.y, b.y);
    ASSERT_TRUE(a.img && b.img);
    ASSERT_TRUE(a.hasrows() && b.hasrows());
    for (int r = 0; r < a.y; ++r)
        for (int c = 0; c < a.x; ++c) {
            EXPECT_EQ(pixelat(*a.img, c, r) & 0xFFFFFFu, pixelat(*b.img, c, r) & 0xFFFFFFu)
                << "pixel " << c << "," << r;
            EXPECT_TRUE(sameclr(a.hsvptr[r][c], b.hsvptr[r][c])) << "row entry " << c << "," << r;
        }
}

// ---------------------------------------------------------------------------------------
// Constructors

TEST(imgdctor, BlankOfZeroSizeIsTheEmptyPlaceholder) {
    imgd p(0, 480, QColor(Qt::white));
    EXPECT_EQ(p.tmp, 100);
    EXPECT_FALSE(p.img);
    EXPECT_FALSE(p.hasrows());
    EXPECT_EQ(p.safe, QStringLiteral("(temporary)"));
    EXPECT_TRUE(p.name.isEmpty());
    // The height that was asked for stays, unlike in the placeholder left by a failed load or
    // allocation, which is 0 x 0.
    EXPECT_EQ(p.y, 480);
}

TEST(imgdctor, BlankIsATemporaryBitmapClearedToItsColour) {
    imgd p(3, 2, margincl);
    EXPECT_EQ(p.tmp, 1);
    // 3 pixels of 4 bytes make 12 bytes in a row.
    EXPECT_EQ(p.w, 12);
    EXPECT_EQ(p.dx, 3.0f);
    EXPECT_EQ(p.dy, 2.0f);
    EXPECT_FALSE(p.hasrows());
    ASSERT_TRUE(p.img);
    EXPECT_EQ(p.img->format(), QImage::Format_RGB32);
    ASSERT_EQ(p.img->size(), QSize(3, 2));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pixelat(*p.img, c, r), rgbword(margincl));
}

TEST(imgdctor, NamedShellTakesKindAndDisplayNameFromThePath) {
    const struct {
        // The path alone decides the kind: an empty one makes a temporary picture (1), any of the
        // others a file picture (0) that shows the part after the last slash, spaces included.
        const char* st;
        uint8_t tmp;
        const char* safe;
    } cases[] = {
        {"", 1, "(temporary)"},
        {"/home/ann/photos/beach day.jpg", 0, "beach day.jpg"},
        {"plain.png", 0, "plain.png"},
    };
    for (const auto& k : cases) {
        imgd p(640, 480, QString::fromUtf8(k.st), margincl);
        EXPECT_EQ(p.tmp, k.tmp) << k.st;
        EXPECT_EQ(p.name, QString::fromUtf8(k.st));
        EXPECT_EQ(p.safe, QString::fromUtf8(k.safe));
        EXPECT_EQ(p.x, 640);
        // 640 x 4 bytes, already set although the shell has no bitmap yet.
        EXPECT_EQ(p.w, 2560);
        EXPECT_FALSE(p.img);
        EXPECT_FALSE(p.hasrows());
    }
}

TEST(imgdcopy, SharingCopyHoldsTheSameBitmapObject) {
    auto d = picture(randombitmap(4, 3, 1), false);
    // The first flag asks for a bitmap of its own, the second for the rows. With both 0 the copy
    // shares the bitmap and has no rows.
    imgd s(*d, 0, 0);
    ASSERT_EQ(s.img.get(), d->img.get());
    setpixelat(*s.img, 2, 1, 0xFF123456u);
    EXPECT_EQ(pixelat(*d->img, 2, 1), 0xFF123456u);
    // Releasing the sharing picture leaves the owner's bitmap alive.
    s.Dispose();
    ASSERT_TRUE(d->img);
    EXPECT_EQ(pixelat(*d->img, 2, 1), 0xFF123456u);
}

TEST(imgdcopy, DrawnCopyHasItsOwnBitmapWithTheSamePixels) {
    auto d = picture(randombitmap(5, 3, 2), true);
    imgd s(*d, 1, 0);
    ASSERT_TRUE(s.img);
    ASSERT_NE(s.img.get(), d->img.get());
    EXPECT_EQ(s.name, d->name);
    EXPECT_EQ(s.safe, d->safe);
    EXPECT_EQ(s.tmp, d->tmp);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(pixelat(*s.img, c, r) & 0xFFFFFFu, pixelat(*d->img, c, r) & 0xFFFFFFu);
    const uint32_t before = pixelat(*d->img, 0, 0);
    // Inverting the word changes each of its bits, so a shared bitmap could not go unnoticed in
    // the next line.
    setpixelat(*s.img, 0, 0, ~before);
    EXPECT_EQ(pixelat(*d->img, 0, 0), before);
    // The source does have rows; they are left out because the second flag was 0.
    EXPECT_FALSE(s.hasrows());
}

TEST(imgdcopy, RowsAreCopiedDeeplyOnlyWhenAskedAndPresent) {
    // The same seed gives both pictures the same pixels, so they differ in their rows alone.
    auto withrows = picture(randombitmap(5, 3, 3), true);
    auto without = picture(randombitmap(5, 3, 3), false);

    // Asking for rows copies existing ones; it does not build them for a source that has none.
    imgd none(*without, 0, 1);
    EXPECT_FALSE(none.hasrows());

    imgd deep(*withrows, 0, 1);
    ASSERT_TRUE(deep.hasrows());
    ASSERT_EQ(deep.hsvptr.size(), 3u);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NE(deep.hsvptr[r], withrows->hsvptr[r]);
        for (int c = 0; c < 5; ++c) EXPECT_TRUE(sameclr(deep.hsvptr[r][c], withrows->hsvptr[r][c]));
    }
    // The value is taken before the source row changes. If the copy pointed into the same memory,
    // the addition below would show in it.
    const hsvclr keep = deep.hsvptr[1][1];
    withrows->hsvptr[1][1].v += 10;
    EXPECT_TRUE(sameclr(deep.hsvptr[1][1], keep));
}

TEST(imgdrows, AddhsvBuildsRowsOnceAndImg2hsvReusesThem) {
    auto p = picture(randombitmap(7, 4, 4), false);
    p->addhsv();
    ASSERT_EQ(p->hsvptr.size(), 4u);
    // Rows lie at least a picture's width apart, so they cannot overlap; a larger gap is allowed.
    for (int r = 1; r < 4; ++r) EXPECT_GE(p->hsvptr[r] - p->hsvptr[r - 1], 7);
    // Equal pointers after the two calls below show that the rows were kept in place and not
    // allocated again.
    const std::vector<hsvclr*> before = p->hsvptr;
    p->addhsv();
    p->img2hsv();
    EXPECT_EQ(p->hsvptr, before);
    EXPECT_EQ(p->w, int32_t(p->img->bytesPerLine()));
    p->Dispose();
    EXPECT_FALSE(p->hasrows());
    EXPECT_FALSE(p->img);
}

// ---------------------------------------------------------------------------------------
// Row conversions

TEST(imgdconvert, TwoPixelPictureConvertsBothWays) {
    auto bm = std::make_shared<QImage>(2, 1, QImage::Format_RGB32);
    setpixelat(*bm, 0, 0, 0x000000FFu); // blue 255
    setpixelat(*bm, 1, 0, 0x00FF0000u); // red 255
    auto p = picture(bm, true);
    const hsvclr b = p->hsvptr[0][0], r = p->hsvptr[0][1];
    EXPECT_NEAR(b.rc, -0.70628f, 1e-5f);
    EXPECT_NEAR(b.gb, -1.22331f, 1e-5f);
    EXPECT_EQ(b.v, -129.0f);
    EXPECT_EQ(b.w, 0.0f);
    EXPECT_NEAR(r.rc, 1.41255f, 1e-5f);
    EXPECT_EQ(r.gb, 0.0f);
    EXPECT_EQ(r.v, -129.0f);
    EXPECT_EQ(r.w, 0.0f);

    // bm is the very bitmap the picture holds. Overwriting it first means that the colours read
    // back can have come from the rows alone. The top bytes were 0 at the start and come back as
    // FF.
    bm->fill(0x5A5A5A5Au);
    p->hsv2img();
    EXPECT_EQ(pixelat(*bm, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixelat(*bm, 1, 0), 0xFFFF0000u);
}

// Every implementation of the row conversions, on all 16,777,216 colours with a random fourth
// byte: forward gives exactly pix2hsv, backward exactly hsv2pix, and the round trip the bytes.
TEST(imgdconvert, EveryRowConversionMatchesThePixelFunctionsForAllColours) {
    // 16 slices of 2^20 pixels make up the 2^24 colours without holding them all at once. The
    // slice gives the top four colour bits: slice 3 with i = 5 is colour 0x300005.
    constexpr int n = 1 << 20;
    std::vector<uint32_t> px(n), back(n);
    std::vector<hsvclr> rows(n);
    for (const rowconv& k : rowconversions()) {
        SCOPED_TRACE(k.name);
        std::mt19937 gen(5);
        int64_t bad = 0;
        for (uint32_t slice = 0; slice < 16; ++slice) {
            for (uint32_t i = 0; i < uint32_t(n); ++i)
                px[i] = (slice << 20) | i | (uint32_t(gen()) & 0xFF000000u);
            k.fwd(px.data(), rows.data(), n);
            k.bwd(rows.data(), back.data(), n);
            for (int i = 0; i < n; ++i) {
                // One wrong pixel can add up to three here. Comparing back with hsv2pix of the
                // same rows tells a fault of the backward step from one of the forward step.
                bad += !sameclr(rows[i], pix2hsv(px[i]));
                bad += back[i] != hsv2pix(rows[i]);
                bad += back[i] != (px[i] | 0xFF000000u);
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

// Out-of-range entries, as renders produce them, are clamped per channel exactly as hsv2pix
// does; the lengths leave every possible remainder at the end of a row, and the rows start at
// every pixel within 32 bytes (the streaming stores begin on such a boundary).
TEST(imgdconvert, EveryRowConversionMatchesHsv2pixOnArbitraryEntries) {
    std::mt19937 gen(11);
    // Real pixels stay between -384 and 381 in brightness and within about 1.42 in chroma, so
    // these wider ranges yield plenty of entries that need clamping.
    std::uniform_real_distribution<float> chroma(-2.5f, 2.5f), bright(-700.0f, 700.0f);
    std::vector<hsvclr> rows(2048);
    for (hsvclr& h : rows) h = {chroma(gen), chroma(gen), bright(gen), 0};
    // White is pushed 200 above its own brightness and black 200 below, so all three channels must
    // stop at 255 and at 0.
    rows[0] = clr2hsv(QColor(255, 255, 255)) + hsvclr{0, 0, 200, 0};
    rows[1] = clr2hsv(QColor(0, 0, 0)) - hsvclr{0, 0, 200, 0};
    rows[2] = {0, 0, 0.6f, 0}; // every channel sums to exactly 128.5
    for (const rowconv& k : rowconversions()) {
        SCOPED_TRACE(k.name);
        for (const int n : {1, 2, 3, 5, 7, 9, 13, 15, 17, 2048})
            for (const int off : {0, 1, 3, 4, 7}) {
                // The 16 spare pixels cover a lead of up to 7, an offset of up to 7 and the guard
                // pixel after the end: the highest index used is n + 14. A correct pixel has FF in
                // its top byte, so one that was never written shows by its 5A.
                std::vector<uint32_t> buf(size_t(n) + 16, 0x5A5A5A5Au);
                // Whatever the vector's alignment, off pixels past a 32-byte boundary.
                const size_t lead = (32 - reinterpret_cast<uintptr_t>(buf.data()) % 32) % 32 / 4;
                // If the buffer starts 8 bytes past a boundary, lead is (32 - 8) / 4 = 6 pixels.
                // The second % 32 in lead turns a full 32 into 0 when the buffer already starts on
                // a boundary.
                uint32_t* px = buf.data() + lead + size_t(off);
                k.bwd(rows.data(), px, n);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(px[i], hsv2pix(rows[i]))
                        << "length " << n << " offset " << off << " at " << i;
                EXPECT_EQ(px[n], 0x5A5A5A5Au) << "written past the end, length " << n;
                // With neither lead nor offset px is the first element of the buffer and there is
                // no pixel before it to look at.
                if (lead + size_t(off) > 0) {
                    EXPECT_EQ(px[-1], 0x5A5A5A5Au) << "written before the start";
                }
            }
        std::vector<uint32_t> out(3);
        k.bwd(rows.data(), out.data(), 3);
        EXPECT_EQ(out[0], 0xFFFFFFFFu);
        EXPECT_EQ(out[1], 0xFF000000u);
        // 128.5 becomes 129, which is 0x81; rounding halves to even would give 0x80.
        EXPECT_EQ(out[2], 0xFF818181u); // halves round away from zero
    }
}

// A bitmap whose rows are longer than its pixels: the picture is addressed by the stride, the
// bytes past the pixels are left alone, and w reports the stride.
TEST(imgdconvert, RowsFollowTheBitmapStride) {
    // 13 pixels take 52 bytes, and 24 more make a stride of 76.
    constexpr int ix = 13, iy = 5, stride = 4 * ix + 24;
    // The QImage made over this memory does not own it, so buf has to outlive the picture; it
    // does, being declared first.
    std::vector<uchar> buf(size_t(stride) * iy, 0xA5);
    std::mt19937 gen(12);
    for (int r = 0; r < iy; ++r)
        for (int c = 0; c < ix; ++c) {
            const uint32_t p = uint32_t(gen());
            std::memcpy(&buf[size_t(r) * stride + 4 * c], &p, 4);
        }
    const std::vector<uchar> orig = buf;
    auto p =
        picture(std::make_shared<QImage>(buf.data(), ix, iy, stride, QImage::Format_RGB32), true);
    // The bitmap is RGB32 already and must be taken as it is. A converted copy would have memory
    // of its own, and the checks on buf below would say nothing.
    ASSERT_EQ(p->img->constBits(), buf.data());
    EXPECT_EQ(p->w, stride);
    for (int r = 0; r < iy; ++r)
        for (int c = 0; c < ix; ++c) {
            uint32_t s;
            std::memcpy(&s, &orig[size_t(r) * stride + 4 * c], 4);
            ASSERT_TRUE(sameclr(p->hsvptr[r][c], pix2hsv(s))) << c << "," << r;
        }
    // Clears the pixels so that they can come back from the rows alone; the loop after it puts the
    // A5 marks back behind each row.
    std::fill(buf.begin(), buf.end(), 0);
    for (int r = 0; r < iy; ++r)
        for (int c = 4 * ix; c < stride; ++c) buf[size_t(r) * stride + c] = 0xA5;
    p->hsv2img();
    for (int r = 0; r < iy; ++r) {
        for (int c = 0; c < ix; ++c) {
            uint32_t s, d;
            std::memcpy(&s, &orig[size_t(r) * stride + 4 * c], 4);
            std::memcpy(&d, &buf[size_t(r) * stride + 4 * c], 4);
            EXPECT_EQ(d, s | 0xFF000000u) << c << "," << r;
        }
        for (int c = 4 * ix; c < stride; ++c) EXPECT_EQ(buf[size_t(r) * stride + c], 0xA5);
    }
}

// ---------------------------------------------------------------------------------------
// Margins and orientation

// Source position (sc, sr) shown at content position (c, r) of a W x H source.
struct srcpos {
    int sc, sr;
};
// Values 0 to 3 are clockwise quarter turns, 4 to 7 are the mirrored forms, and odd values swap
// width and height. For rt 1 and a 3 x 2 source, content (0, 0) shows source (0, 1): the bottom
// left corner has moved to the top left.
srcpos orientedsource(int rt, int c, int r, int W, int H) {
    switch (rt) {
    case 0:
        return {c, r};
    case 1:
        return {r, H - 1 - c};
    case 2:
        return {W - 1 - c, H - 1 - r};
    case 3:
        return {W - 1 - r, c};
    case 4:
        return {W - 1 - c, r};
    case 5:
        return {r, c};
    case 6:
        return {c, H - 1 - r};
    default:
        return {W - 1 - r, H - 1 - c};
    }
}

TEST(imgdorient, QuarterTurnInsideMarginsOfThreeByTwo) {
    for (const bool rows : {true, false}) {
        SCOPED_TRACE(rows ? "with rows" : "without rows");
        auto d = picture(randombitmap(3, 2, 6), true);
        // The new picture is built from the old one before that is released, and its share of the
        // bitmap keeps the pixels alive. Without rows the constructor under test has to draw.
        if (!rows) d = std::make_unique<imgd>(*d, 0, 0);
        // The margins are 1 left, 2 right, 0 above and 1 below, followed by orientation 1. The 3 x
        // 2 source becomes 2 x 3, so the result is 1 + 2 + 2 = 5 wide and 0 + 3 + 1 = 4 high, with
        // 20 bytes in a row.
        imgd m(*d, 1, 2, 0, 1, 1, margincl);
        EXPECT_EQ(m.x, 5);
        EXPECT_EQ(m.y, 4);
        EXPECT_EQ(m.w, 20);
        EXPECT_EQ(m.tmp, d->tmp);
        EXPECT_EQ(m.safe, d->safe);
        ASSERT_TRUE(m.img && m.hasrows());
        const hsvclr mc = clr2hsv(margincl);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                const bool content = c >= 1 && c < 3 && r < 3;
                // Content starts at column 1, so c - 1 is the content column. This is orientation
                // 1 with a source height of 2: column r, row 1 - (c - 1).
                const uint32_t want =
                    content ? pixelat(*d->img, r, 1 - (c - 1)) : rgbword(margincl);
                EXPECT_EQ(pixelat(*m.img, c, r) & 0xFFFFFFu, want & 0xFFFFFFu) << c << "," << r;
                if (!content) {
                    EXPECT_TRUE(sameclr(m.hsvptr[r][c], mc));
                }
            }
    }
}

// Every orientation puts the source pixel of the orientation table at every content position,
// through rows and through drawing alike, and both give the same picture.
TEST(imgdorient, AllOrientationsAgreeWithTheTableOnBothPaths) {
    // Left differs from right and top from bottom, so swapped margins would show.
    constexpr int W = 5, H = 3, w0 = 2, w1 = 1, h0 = 1, h1 = 3;
    auto withrows = picture(randombitmap(W, H, 7), true);
    imgd without(*withrows, 0, 0);
    ASSERT_FALSE(without.hasrows());
    for (int rt = 0; rt < 8; ++rt) {
        SCOPED_TRACE(testing::Message() << "rt " << rt);
        imgd a(*withrows, w0, w1, h0, h1, rt, margincl);
        imgd b(without, w0, w1, h0, h1, rt, margincl);
        // Odd orientations swap the sides of the content; the margins belong to the result and do
        // not turn with it.
        const int cw = rt & 1 ? H : W, ch = rt & 1 ? W : H;
        ASSERT_EQ(a.x, w0 + cw + w1);
        ASSERT_EQ(a.y, h0 + ch + h1);
        // Once a and b agree, checking a against the table below covers both paths.
        expectsamepicture(a, b);
        for (int r = 0; r < a.y; ++r)
            for (int c = 0; c < a.x; ++c) {
                // Content coordinates are negative in the left and top margins; the table is asked
                // inside the content alone.
                const int cc = c - w0, cr = r - h0;
                hsvclr want = clr2hsv(margincl);
                if (cc >= 0 && cc < cw && cr >= 0 && cr < ch) {
                    const srcpos s = orientedsource(rt, cc, cr, W, H);
                    want = withrows->hsvptr[s.sr][s.sc];
                }
                EXPECT_TRUE(sameclr(a.hsvptr[r][c], want)) << c << "," << r;
            }
    }
}

TEST(imgdorient, InverseOrientationsGiveTheSourceBack) {
    const struct {
        // Turns 1 and 3 undo each other; the half turn and the four mirrored forms undo
        // themselves.
        int first, second;
    } pairs[] = {{5, 5}, {1, 3}, {3, 1}, {2, 2}, {4, 4}, {6, 6}, {7, 7}};
    for (const bool rows : {true, false}) {
        auto d = picture(randombitmap(6, 4, 8), true);
        imgd src(*d, 0, rows ? 1 : 0);
        for (const auto& k : pairs) {
            SCOPED_TRACE(testing::Message()
                         << k.first << " then " << k.second << (rows ? "" : " drawn"));
            imgd once(src, 0, 0, 0, 0, k.first, margincl);
            // The margin constructor gives its result rows even when it draws, so the drawn case
            // has to drop them again before the second turn.
            std::unique_ptr<imgd> mid =
                rows ? std::make_unique<imgd>(once, 0, 1) : std::make_unique<imgd>(once, 0, 0);
            imgd twice(*mid, 0, 0, 0, 0, k.second, margincl);
            expectsamepicture(twice, *d);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Loading

// A BMP written byte by byte: 24 or 32 bits per pixel, stored bottom-up or (negative height)
// top-down.
QByteArray handbmp(const std::vector<std::vector<QColor>>& px, int bits, bool topdown) {
    // Takes the width from the first row, so px needs at least one row and rows of equal length.
    const int iy = int(px.size()), ix = int(px[0].size());
    // BMP rows are padded to whole 4 bytes: 3 pixels of 24 bits take 9 bytes and become 12.
    const int bpl = ((ix * bits / 8) + 3) & ~3;
    QByteArray f;
    // Appends the low n bytes of v, lowest first, which is the byte order of BMP fields.
    auto put = [&f](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f.append(char((v >> (8 * i)) & 0xFF));
    };
    f.append("BM");
    // The pixels start after 54 bytes: a file header of 14 and an info header of 40.
    put(uint32_t(54 + bpl * iy), 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(uint32_t(ix), 4);
    // The cast keeps the two's complement bits, which a reader takes as a negative height.
    put(uint32_t(topdown ? -iy : iy), 4);
    put(1, 2);
    put(uint32_t(bits), 2);
    put(0, 4); // no compression
    put(uint32_t(bpl * iy), 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int k = 0; k < iy; ++k) {
        // A bottom-up file begins with the last row of the picture, so k = 0 writes row iy - 1.
        const auto& row = px[size_t(topdown ? k : iy - 1 - k)];
        int n = 0;
        for (const QColor& c : row) {
            put(uint32_t(c.blue()), 1);
            put(uint32_t(c.green()), 1);
            put(uint32_t(c.red()), 1);
            n += 3;
            if (bits == 32) put(0, 1), ++n;
        }
        for (; n < bpl; ++n) put(0, 1);
    }
    return f;
}

bool writefile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Loads path the way the file dialog does: a named shell, then the bitmap or the placeholder.
std::unique_ptr<imgd> loadpicture(const QString& path) {
    auto p = std::make_unique<imgd>(0, 0, path, QColor(Qt::white));
    p->attach(loadbitmap(path));
    // The placeholder has no bitmap to convert, so the rows are built for loaded pictures alone.
    if (p->tmp < 100) p->img2hsv();
    return p;
}

// Expects the rows of p to hold exactly the colours of want.
void expectrows(const imgd& p, const std::vector<std::vector<QColor>>& want) {
    ASSERT_EQ(p.y, int(want.size()));
    ASSERT_EQ(p.x, int(want[0].size()));
    ASSERT_TRUE(p.hasrows());
    for (int r = 0; r < p.y; ++r)
        for (int c = 0; c < p.x; ++c)
            EXPECT_TRUE(sameclr(p.hsvptr[r][c], clr2hsv(want[size_t(r)][size_t(c)])))
                << "at " << c << "," << r << ": got " << std::hex << hsv2pix(p.hsvptr[r][c]);
}

// GoogleTest makes a new fixture object for each test, so each gets an empty folder of its own and
// file names can be used again.
class imgdload : public testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// Six different colours in a 3 x 2 picture, so any flip or turn shows.
const std::vector<std::vector<QColor>> six = {
    {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)},
    {QColor(10, 20, 30), QColor(250, 240, 5), QColor(128, 64, 200)},
};

std::vector<std::vector<QColor>> grey(const std::vector<std::vector<int>>& v) {
    std::vector<std::vector<QColor>> o;
    for (const auto& row : v) {
        o.emplace_back();
        for (int g : row) o.back().push_back(QColor(g, g, g));
    }
    return o;
}

TEST_F(imgdload, LosslessFormatsDeliverTheirColours) {
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::vector<int>> levels = {{0, 77, 255}, {128, 3, 200}};

    QImage g8(3, 2, QImage::Format_Grayscale8);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) g8.scanLine(r)[c] = uchar(levels[r][c]);

    QImage pal(3, 2, QImage::Format_Indexed8);
    // One palette entry for each pixel, numbered r * 3 + c: the pixel in row 1, column 2 uses
    // entry 5.
    pal.setColorCount(6);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            pal.setColor(r * 3 + c, six[r][c].rgb());
            pal.setPixel(c, r, uint(r * 3 + c));
        }

    // 16-bit channels that are multiples of 257 reduce exactly to 8 bits.
    QImage c16(3, 2, QImage::Format_RGBA64);
    QImage g16(3, 2, QImage::Format_Grayscale16);
    // The alpha values below run from 0 to 255 in steps of 51, so one pixel is fully transparent
    // and must still keep its colour.
    QImage alpha(3, 2, QImage::Format_ARGB32);
    QImage rgb888(3, 2, QImage::Format_RGB888);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            const QColor& e = six[r][c];
            c16.setPixelColor(c, r,
                              QColor::fromRgba64(ushort(e.red() * 257), ushort(e.green() * 257),
                                                 ushort(e.blue() * 257), 65535));
            // Level 200 becomes 51400, which is 0xC8C8: both bytes are 200, so dropping to 8 bits
            // loses nothing.
            const ushort g = ushort(levels[r][c] * 257);
            g16.setPixelColor(c, r, QColor::fromRgba64(g, g, g, 65535));
            // The fourth byte carries nothing: colours come through whatever the alpha.
            alpha.setPixel(c, r, qRgba(e.red(), e.green(), e.blue(), (r * 3 + c) * 51));
            rgb888.setPixelColor(c, r, e);
        }

    ASSERT_TRUE(g8.save(path("grey.png")));
    ASSERT_TRUE(pal.save(path("palette.png")));
    ASSERT_TRUE(c16.save(path("deep.png")));
    ASSERT_TRUE(g16.save(path("greydeep.png")));
    ASSERT_TRUE(alpha.save(path("alpha.png")));
    ASSERT_TRUE(rgb888.save(path("rgb24.bmp")));
    ASSERT_TRUE(writefile(path("rgb32.bmp"), handbmp(six, 32, false)));
    ASSERT_TRUE(writefile(path("topdown.bmp"), handbmp(six, 24, true)));

    // The fixtures are in the forms they claim to be.
    EXPECT_EQ(QImage(path("grey.png")).format(), QImage::Format_Grayscale8);
    EXPECT_EQ(QImage(path("palette.png")).format(), QImage::Format_Indexed8);
    EXPECT_EQ(QImage(path("deep.png")).depth(), 64);
    EXPECT_EQ(QImage(path("greydeep.png")).format(), QImage::Format_Grayscale16);
    EXPECT_TRUE(QImage(path("alpha.png")).hasAlphaChannel());
    {
        QFile f(path("rgb24.bmp"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Byte 28 of a BMP holds the low byte of its bits per pixel, so the depth is read from the
        // file itself and not from a decoded image.
        EXPECT_EQ(uchar(f.readAll().at(28)), 24);
    }

    const struct {
        const char* file;
        const std::vector<std::vector<QColor>> want;
    } cases[] = {
        {"grey.png", grey(levels)}, {"palette.png", six},
        {"deep.png", six},          {"greydeep.png", grey(levels)},
        {"alpha.png", six},         {"rgb24.bmp", six},
        {"rgb32.bmp", six},         {"topdown.bmp", six},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        const auto bm = loadbitmap(path(k.file));
        ASSERT_TRUE(bm);
        EXPECT_EQ(bm->format(), QImage::Format_RGB32);
        auto p = loadpicture(path(k.file));
        EXPECT_EQ(p->tmp, 0);
        EXPECT_EQ(p->safe, QString::fromLatin1(k.file));
        ASSERT_TRUE(p->img);
        EXPECT_EQ(p->img->format(), QImage::Format_RGB32);
        expectrows(*p, k.want);
    }
}

TEST_F(imgdload, GreyJpegDeliversItsLevels) {
    // Flat 16 x 16 blocks so the compression keeps the levels.
    const std::vector<std::vector<int>> levels = {{20, 240}, {130, 70}};
    QImage g(32, 32, QImage::Format_Grayscale8);
    std::vector<std::vector<int>> full(32, std::vector<int>(32));
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            full[r][c] = levels[r / 16][c / 16];
            g.scanLine(r)[c] = uchar(full[r][c]);
        }
    ASSERT_TRUE(g.save(path("grey.jpg"), "JPG", 95));
    auto p = loadpicture(path("grey.jpg"));
    // Away from the block edges the levels survive within a few steps.
    ASSERT_EQ(p->x, 32);
    ASSERT_EQ(p->y, 32);
    // The sample points lie at least four pixels inside their 16 x 16 blocks.
    for (const int r : {4, 11, 20, 27})
        for (const int c : {4, 11, 20, 27}) {
            const uint32_t got = hsv2pix(p->hsvptr[r][c]);
            EXPECT_NEAR(int(got & 0xFF), full[r][c], 3) << c << "," << r;
            // The level may drift, but the three channels must stay equal to each other, or the
            // grey would have gained a tint.
            EXPECT_EQ(got & 0xFF, got >> 8 & 0xFF);
            EXPECT_EQ(got & 0xFF, got >> 16 & 0xFF);
        }
}

// The bytes of an APP1 segment that holds only an Exif orientation tag.
QByteArray exiforientation(uint16_t value) {
    // The length 34 counts its own 2 bytes but not the marker: 2 + 6 for the Exif header, 8 for
    // the TIFF header, 2 for the entry count, 12 for the entry and 4 for the next offset. The
    // value sits in the first two of its four bytes, high byte first.
    const unsigned char seg[] = {
        0xFF,
        0xE1,
        0x00,
        0x22, // APP1, length 34
        'E',
        'x',
        'i',
        'f',
        0x00,
        0x00, // Exif header
        'M',
        'M',
        0x00,
        0x2A,
        0x00,
        0x00,
        0x00,
        0x08, // big-endian TIFF, IFD at 8
        0x00,
        0x01, // one entry
        0x01,
        0x12,
        0x00,
        0x03,
        0x00,
        0x00,
        0x00,
        0x01, // Orientation, SHORT, count 1
        uchar(value >> 8),
        uchar(value),
        0x00,
        0x00, // value
        0x00,
        0x00,
        0x00,
        0x00, // no next IFD
    };
    // The length is given because the segment has zero bytes, at which a plain C string would end.
    return QByteArray(reinterpret_cast<const char*>(seg), sizeof seg);
}

TEST_F(imgdload, JpegOrientationTagTurnsThePicture) {
    // Quadrants of flat colour, 32 x 16 each.
    const QColor tl(230, 20, 20), tr(20, 20, 230), bl(20, 200, 20), br(240, 240, 30);
    QImage q(64, 32, QImage::Format_RGB32);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 64; ++c)
            q.setPixelColor(c, r, r < 16 ? (c < 32 ? tl : tr) : (c < 32 ? bl : br));
    ASSERT_TRUE(q.save(path("plain.jpg"), "JPG", 95));
    QFile f(path("plain.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("\xFF\xD8"));
    // The segment goes right behind the two-byte start marker, which the line above has made sure
    // of; the compressed picture itself stays unchanged.
    bytes.insert(2, exiforientation(6));
    ASSERT_TRUE(writefile(path("turned.jpg"), bytes));

    auto p = loadpicture(path("turned.jpg"));
    ASSERT_EQ(p->x, 32);
    ASSERT_EQ(p->y, 64);
    // Orientation 6 shows the stored picture turned a quarter clockwise.
    const struct {
        // These are the centres of the turned quadrants, far from the blurred edges. Content (24,
        // 16) shows stored pixel (16, 31 - 24 = 7), which lies in the top left quadrant, so that
        // colour is now at the top right.
        int c, r;
        QColor want;
    } spots[] = {{24, 16, tl}, {24, 48, tr}, {8, 16, bl}, {8, 48, br}};
    for (const auto& s : spots) {
        const uint32_t got = hsv2pix(p->hsvptr[s.r][s.c]);
        EXPECT_NEAR(int(got >> 16 & 0xFF), s.want.red(), 12) << s.c << "," << s.r;
        EXPECT_NEAR(int(got >> 8 & 0xFF), s.want.green(), 12) << s.c << "," << s.r;
        EXPECT_NEAR(int(got & 0xFF), s.want.blue(), 12) << s.c << "," << s.r;
    }
}

TEST_F(imgdload, MissingOrBrokenFilesGiveThePlaceholder) {
    ASSERT_TRUE(writefile(path("notes.png"), "these are not the pixels you are looking for\n"));
    ASSERT_TRUE(writefile(path("empty.jpg"), QByteArray()));
    // 20 bytes end inside the 54-byte header, so the file begins like a BMP but never gets to its
    // size fields in full.
    QByteArray cut = handbmp(six, 24, false);
    cut.truncate(20);
    ASSERT_TRUE(writefile(path("cut.bmp"), cut));
    for (const char* name : {"notes.png", "empty.jpg", "cut.bmp", "absent.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(loadbitmap(path(name)));
        auto p = loadpicture(path(name));
        EXPECT_EQ(p->tmp, 100);
        EXPECT_EQ(p->x, 0);
        EXPECT_EQ(p->y, 0);
        EXPECT_FALSE(p->img);
        EXPECT_FALSE(p->hasrows());
        // The placeholder keeps the display name of the file that could not be loaded.
        EXPECT_EQ(p->safe, QString::fromLatin1(name));
    }
}

// ---------------------------------------------------------------------------------------
// Work on all threads

// Runs the blocks of the picture layer on four threads of the test's own, taking them last
// first, while it lives; the layer's work must give the same bits as one block after another.
class threadedblocks {
  public:
    // The runner is set for the whole picture layer, not for one picture, so two of these objects
    // must not overlap: the first to go would take the runner from the other. Copying is deleted
    // for the same reason.
    threadedblocks() { setblockrunner(&run); }
    ~threadedblocks() { setblockrunner(nullptr); }
    threadedblocks(const threadedblocks&) = delete;
    threadedblocks& operator=(const threadedblocks&) = delete;
    static inline std::atomic<int> runs{0};

  private:
    // Has to call fn once for each block from n - 1 down to 0 and return when all are done. It is
    // static because it is passed as a plain function pointer, so the counter is static too.
    static void run(int32_t n, void (*fn)(void*, int32_t), void* ctx) {
        ++runs;
        std::atomic<int32_t> next{n - 1};
        std::vector<std::thread> ts;
        for (int k = 0; k < 4; ++k)
            ts.emplace_back([&] {
                // The atomic next-- hands each number to one thread: with n = 3 the threads get 2,
                // 1 and 0, and whoever draws a negative number stops. With n = 0 the counter
                // starts at -1 and no block runs.
                for (int32_t b = next--; b >= 0; b = next--) fn(ctx, b);
            });
        // The threads use next, fn and ctx by reference, so they must end before this function
        // returns.
        for (std::thread& t : ts) t.join();
    }
};

// The whole bitmap (every byte, the fourth included) and every row entry are the same.
void expectsamebits(const imgd& a, const imgd& b) {
    ASSERT_EQ(a.x, b.x);
    ASSERT_EQ(a.y, b.y);
    ASSERT_EQ(bool(a.img), bool(b.img));
    if (a.img) {
        ASSERT_EQ(a.img->format(), b.img->format());
        // Compares the pixels of each row and leaves out whatever padding the stride adds.
        for (int r = 0; r < a.y; ++r)
            ASSERT_EQ(
                std::memcmp(a.img->constScanLine(r), b.img->constScanLine(r), 4 * size_t(a.x)), 0)
                << "bitmap row " << r;
    }
    ASSERT_EQ(a.hasrows(), b.hasrows());
    for (int r = 0; a.hasrows() && r < a.y; ++r)
        ASSERT_EQ(std::memcmp(a.hsvptr[r], b.hsvptr[r], sizeof(hsvclr) * size_t(a.x)), 0)
            << "row " << r;
}

// Pictures of several blocks of rows: tall, wide, and one row.
struct threadcase {
    const char* name;
    // Builds the result from the source picture; it is called twice, so it must leave the source
    // as it was.
    std::function<std::unique_ptr<imgd>(const imgd&)> make;
};

TEST(imgdthreads, ConversionsAndWorkingCopiesGiveTheSameBitsOnManyThreads) {
    const QColor cl(200, 17, 90);
    const threadcase cases[] = {
        {"forward conversion",
         [](const imgd& d) { return picture(std::make_shared<QImage>(d.img->copy()), true); }},
        {"backward conversion",
         [](const imgd& d) {
             // Own bitmap and own rows, so that changing the brightness below does not touch the
             // source that the later cases use.
             auto p = std::make_unique<imgd>(d, 1, 1);
             for (int r = 0; r < p->y; ++r)
                 for (int c = 0; c < p->x; ++c) p->hsvptr[r][c].v *= 0.75f;
             p->hsv2img();
             return p;
         }},
        {"working copy", [](const imgd& d) { return std::make_unique<imgd>(d, 1, 1); }},
        {"blank", [cl](const imgd& d) { return std::make_unique<imgd>(d.x, d.y, cl); }},
        {"margins and a quarter turn",
         [cl](const imgd& d) { return std::make_unique<imgd>(d, 3, 40, 7, 2, 1, cl); }},
        {"mirrored, drawn",
         [cl](const imgd& d) {
             // Has the bitmap but no rows, which sends the margin constructor down its drawing
             // path.
             const imgd shell(d, 0, 0);
             return std::make_unique<imgd>(shell, 5, 0, 0, 9, 4, cl);
         }},
    };
    for (const QSize sz : {QSize(700, 300), QSize(90, 1500), QSize(70000, 1)}) {
        auto d = picture(randombitmap(sz.width(), sz.height(), 11), true);
        for (const threadcase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.name << " of " << sz.width() << " x " << sz.height());
            // Made before the test's runner is set, so it is the reference for the threaded
            // result.
            const auto one = c.make(*d);
            std::unique_ptr<imgd> many;
            const int before = threadedblocks::runs;
            {
                // The inner scope takes the runner away again before the comparison.
                const threadedblocks tb;
                many = c.make(*d);
            }
            // A picture of one row may stay in a single piece, so there the runner need not have
            // been called; the bits are compared all the same.
            if (sz.height() > 1) {
                EXPECT_GT(threadedblocks::runs, before);
            }
            expectsamebits(*one, *many);
        }
    }
}

// The working copy of a 32-bit bitmap is its bytes, as drawing it was; a bitmap of any other
// format is still drawn over the background colour.
TEST(imgdthreads, WorkingCopyOfABitmapIsWhatDrawingItGives) {
    for (const QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        SCOPED_TRACE(f);
        auto bm = randombitmap(300, 250, 12);
        *bm = bm->convertToFormat(f);
        // Alpha 0x40 in every seventh pixel of row 3: as ARGB32 these must blend with the
        // background colour, as RGB32 the top byte must not matter to the drawing.
        for (int c = 0; c < 300; c += 7) setpixelat(*bm, c, 3, 0x40123456u); // part transparent
        auto d = picture(bm, false);
        d->img = bm; // as it is: attaching converts
        // The reference is made by hand: fill with the background colour, then draw the bitmap
        // over it on one thread.
        QImage drawn(300, 250, QImage::Format_RGB32);
        drawn.fill(margincl);
        {
            QPainter pt(&drawn);
            pt.drawImage(QRect(0, 0, 300, 250), *bm);
        }
        const threadedblocks tb;
        const imgd copy(*d, 1, 0);
        ASSERT_TRUE(copy.img);
        for (int r = 0; r < 250; ++r)
            ASSERT_EQ(std::memcmp(copy.img->constScanLine(r), drawn.constScanLine(r), 4 * 300), 0)
                << "row " << r;
    }
}

TEST(imgdthreads, FillStoresWhatQImageFillStores) {
    for (const QColor& cl :
         {QColor(127, 255, 212), QColor::fromRgba(0x12345678u), QColor(Qt::black)}) {
        QImage want(333, 400, QImage::Format_RGB32);
        want.fill(cl);
        QImage got(333, 400, QImage::Format_RGB32);
        // Starts from zeros so that a pixel the fill leaves out differs from the expected one.
        got.fill(0u);
        {
            const threadedblocks tb;
            fillbitmap(got, cl);
        }
        // One comparison of the whole memory will do: 333 pixels of 4 bytes fill a row without
        // padding. The colour with alpha 0x12 checks that the top byte is stored as QImage stores
        // it.
        EXPECT_EQ(std::memcmp(got.constBits(), want.constBits(), size_t(want.sizeInBytes())), 0);
    }
}

// Sizes whose bitmap or rows exceed any address space: the picture becomes the placeholder.
TEST(imgdmemory, FailedAllocationGivesThePlaceholder) {
#if defined(__SANITIZE_ADDRESS__)
    // The skip returns from the test, so the allocations below are not tried.
    GTEST_SKIP() << "the address sanitizer aborts on impossible allocations";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer aborts on impossible allocations";
#endif
#endif
    // Each side and the row of 2^25 bytes still fit in 32 bits; the product does not fit in
    // memory, with 2^48 bytes for the bitmap and 2^50 for rows of four floats an entry.
    constexpr int32_t huge = 1 << 23;
    auto expectplaceholder = [](const imgd& p) {
        EXPECT_EQ(p.tmp, 100);
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
        EXPECT_FALSE(p.img);
        EXPECT_FALSE(p.hasrows());
    };
    EXPECT_FALSE(newbitmap(huge, huge, margincl));
    expectplaceholder(imgd(huge, huge, margincl));

    imgd shell(huge, huge, QStringLiteral("big.png"), margincl);
    // The shell has reserved nothing so far. Building the rows is what fails, and the existing
    // picture then turns into the placeholder.
    shell.addhsv();
    expectplaceholder(shell);

    auto d = picture(randombitmap(3, 2, 9), true);
    // The source is tiny; the margins alone make the result too large. This call has rows to copy,
    // while the last one below goes through drawing, with the margins on the other sides and a
    // turn.
    expectplaceholder(imgd(*d, huge, 0, huge, 0, 0, margincl));
    imgd without(*d, 0, 0);
    expectplaceholder(imgd(without, 0, huge, 0, huge, 3, margincl));
}

} // namespace
} // namespace morvane
