// The memory budget and what it refuses before a picture is decoded, and pictures whose data
// end early.
#include "core/imgd.h"
#include "core/membudget.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;

namespace {

// True only when every byte was accepted. The QFile closes on return, so the data is flushed
// before a test reopens the path.
bool writefile(const QString& path, const QByteArray& b) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

QByteArray encoded(const QImage& im, const char* fmt) {
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    im.save(&buf, fmt, 90);
    return b;
}

// Red and green stay below 255: with w = 320, the last column gives 319 * 255 / 320 = 254.
QImage gradient(int w, int h) {
    QImage im(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 255));
    return im;
}

// A JPEG whose frame header claims w x h while its data are those of a small picture.
QByteArray lyingjpeg(int w, int h) {
    QByteArray b = encoded(gradient(16, 16), "JPG");
    // FF C0 marks a baseline frame header. After the marker come a two-byte length and one
    // precision byte, so the height starts at offset 5 and the width at 7.
    const qsizetype sof = b.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0) return {};
    // Both sizes are stored high byte first: 30000 is 0x7530, written as 0x75 then 0x30.
    b[sof + 5] = char(h >> 8);
    b[sof + 6] = char(h & 0xFF);
    b[sof + 7] = char(w >> 8);
    b[sof + 8] = char(w & 0xFF);
    return b;
}

// Restores the budget a test changed.
class Budget : public ::testing::Test {
  protected:
    void SetUp() override { old = memorylimit(); }
    // Runs even when an ASSERT leaves the test body early, so a lowered limit does not reach later
    // tests.
    void TearDown() override { setmemorylimit(old); }
    int64_t old = 0;
    QTemporaryDir dir;
};

} // namespace

TEST(Membudget, SizesAreReadWithTheirUnits) {
    const struct {
        const char* text;
        int64_t bytes; // 0: refused
    } cases[] = {
        {"1048576", 1048576},
        {"500M", 500LL << 20},
        {"2G", 2LL << 30},
        {"2g", 2LL << 30},
        {"1.5G", 3LL << 29},
        {"64K", 65536},
        {"1T", 1LL << 40},
        {"512MB", 512LL << 20},
        {"4GiB", 4LL << 30},
        {" 8M ", 8LL << 20},
        {"", 0},
        {"G", 0},
        {"-5M", 0},
        {"0", 0},
        {"1.5", 0},
        {"12X", 0},
        {"1e9", 0},
        {"99999999999T", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t b = -1;
        const bool ok = parsememsize(QString::fromLatin1(c.text), b);
        // Zero doubles as the mark for refusal, so the text "0" must be refused too.
        // "99999999999T" is refused because the product, about 1.1e23, exceeds int64_t.
        EXPECT_EQ(ok, c.bytes != 0);
        if (ok) {
            EXPECT_EQ(b, c.bytes);
        }
    }
}

TEST(Membudget, BytesAreShownInBinaryUnits) {
    EXPECT_EQ(bytestext(17), QStringLiteral("17 bytes"));
    EXPECT_EQ(bytestext(640 << 10), QStringLiteral("640 KB"));
    EXPECT_EQ(bytestext(int64_t(21.7 * 1024 * 1024 * 1024)), QStringLiteral("21.7 GB"));
    // Doubling the largest value must stay at the maximum, since a wrapped result would look like
    // a small need.
    EXPECT_EQ(memoryneed(std::numeric_limits<int64_t>::max(), 2),
              std::numeric_limits<int64_t>::max());
    // The first three arguments are multiplied and the last is added: 3000 * 3000 * 40 + 5.
    EXPECT_EQ(memoryneed(3000, 3000, 40, 5), 360000005);
}

TEST_F(Budget, NeedAboveTheLimitIsRefusedWithBothFigures) {
    setmemorylimit(int64_t(64) << 30);
    EXPECT_TRUE(memoryfits(int64_t(1) << 20));
    QString why;
    // 100 GB exceeds the whole 64 GB limit, so the refusal does not depend on how much is in use.
    EXPECT_FALSE(memoryfits(int64_t(100) << 30, &why));
    EXPECT_EQ(why,
              QStringLiteral("needs 100 GB, more than the %1 left of the memory limit of 64.0 GB")
                  .arg(bytestext(memoryfree())));
    EXPECT_FALSE(memoryfits(-1));
    // One pixel past the longest side; the text checked next shows that the side was refused, not
    // the byte count.
    EXPECT_FALSE(picturefits(imgsidemax + 1, 1, 4, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("too large")));
}

TEST_F(Budget, PictureIsRefusedFromItsHeaderBeforeDecoding) {
    const QString path = dir.filePath("huge.jpg");
    const QByteArray b = lyingjpeg(30000, 30000);
    ASSERT_FALSE(b.isEmpty());
    ASSERT_TRUE(writefile(path, b));
    setmemorylimit(int64_t(2) << 30);
    QString why;
    // 30000 * 30000 pixels at 40 bytes each is 3.6e10 bytes, or 33.5 GB, which is the figure
    // expected in the message.
    EXPECT_FALSE(loadbitmap(path, &why, sourcepixelbytes));
    EXPECT_TRUE(why.startsWith(QStringLiteral("needs 33.5 GB, more than the ")))
        << why.toStdString();

    // A picture that fits loads; the same one is refused when its documents would not fit.
    const QString small = dir.filePath("small.png");
    ASSERT_TRUE(gradient(1000, 1000).save(small));
    EXPECT_TRUE(loadbitmap(small, &why, sourcepixelbytes));
    // At four bytes a pixel the picture takes only 3.8 MB and would fit in 16 MB; at 40 bytes it
    // needs 38.1 MB and does not.
    setmemorylimit(int64_t(16) << 20);
    EXPECT_FALSE(loadbitmap(small, &why, sourcepixelbytes));
    EXPECT_TRUE(why.startsWith(QStringLiteral("needs 38.1 MB"))) << why.toStdString();
}

TEST_F(Budget, PicturesThatEndEarlyAreCutOff) {
    const QImage im = gradient(320, 240);
    const QByteArray jpg = encoded(im, "JPG"), bmp = encoded(im, "BMP"), png = encoded(im, "PNG");
    // The cuts fall at different places. Sixty bytes of BMP hold the 54 header bytes and six of
    // pixels, and lastrow.bmp lacks a single byte. The final 12 bytes of a PNG are its IEND chunk,
    // so noend.png has all its pixel data but no end mark.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"half.jpg", jpg.left(jpg.size() / 2)}, {"half.bmp", bmp.left(bmp.size() / 2)},
        {"header.bmp", bmp.left(60)},           {"lastrow.bmp", bmp.left(bmp.size() - 1)},
        {"half.png", png.left(png.size() / 2)}, {"noend.png", png.left(png.size() - 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writefile(path, c.bytes));
        // Fresh for each case, so a message from the previous one cannot satisfy the check.
        QString why;
        EXPECT_FALSE(loadbitmap(path, &why));
        EXPECT_EQ(why, QStringLiteral("the file is cut off"));
    }
    // Whole files of each kind load.
    for (const auto& [name, bytes] :
         {std::pair{"whole.jpg", jpg}, {"whole.bmp", bmp}, {"whole.png", png}}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(writefile(path, bytes));
        QString why;
        const auto bm = loadbitmap(path, &why);
        // Must be an ASSERT, because the next line dereferences bm.
        ASSERT_TRUE(bm) << why.toStdString();
        EXPECT_EQ(bm->size(), QSize(320, 240));
    }
}
