// Picture formats of the image plugins: every readable format loads, the dialog's filters name
// them, and TIFF and WebP save and read back unchanged beside BMP, JPEG and PNG.
#include "core/imgd.h"
#include "core/imgformats.h"
#include "core/imgsave.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// 7 x 5 pixels, every one different, no alpha.
QImage pattern() {
    QImage im(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) im.setPixel(x, y, qRgb(30 * x, 50 * y, 200 - 20 * x));
    return im;
}

// A 2 x 1 uncompressed 24-bit Targa file (bottom-up rows, blue-green-red): red, then blue,
// with the footer of the format's second version.
QByteArray targa() {
    QByteArray b(18, '\0');
    b[2] = 2;  // uncompressed true colour
    b[12] = 2; // width
    b[14] = 1; // height
    b[16] = 24;
    b.append("\x00\x00\xff\xff\x00\x00", 6);
    b.append(QByteArray(8, '\0'));
    b.append("TRUEVISION-XFILE.", 18); // with its terminating zero
    return b;
}

// A 1 x 1 GIF of one green pixel.
QByteArray gif() {
    return QByteArray::fromHex(
        "4749463839610100010080000000ff00ffffff2c00000000010001000002024401003b");
}

TEST(Imgformats, TiffAndWebpAreAmongTheReadableFormats) {
    const QStringList s = readablesuffixes();
    for (const char* x : {"bmp", "jpg", "jpeg", "png", "tif", "tiff", "webp", "gif"})
        EXPECT_TRUE(s.contains(QLatin1String(x)))
            << x << " (is qt6-image-formats-plugins installed?)";
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
}

TEST(Imgformats, EveryReadableFormatLoads) {
    QTemporaryDir dir;
    // Every format the plugins also write, written by them; the read-only ones from a fixture.
    const QList<QByteArray> writers = QImageWriter::supportedImageFormats();
    int loaded = 0;
    for (const QString& sfx : readablesuffixes()) {
        const QString path = dir.filePath(QStringLiteral("p.") + sfx);
        QImage want;
        if (sfx == QLatin1String("tga")) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(targa());
            want = QImage(2, 1, QImage::Format_RGB32);
            want.setPixel(0, 0, qRgb(255, 0, 0));
            want.setPixel(1, 0, qRgb(0, 0, 255));
        } else if (sfx == QLatin1String("gif")) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(gif());
            want = QImage(1, 1, QImage::Format_RGB32);
            want.setPixel(0, 0, qRgb(0, 255, 0));
        } else if (writers.contains(sfx.toLatin1())) {
            ASSERT_TRUE(pattern().save(path, sfx.toLatin1().constData())) << sfx.toStdString();
        } else {
            continue; // read-only and no fixture (an animation format)
        }
        const auto bm = loadbitmap(path);
        ASSERT_TRUE(bm) << sfx.toStdString();
        EXPECT_EQ(bm->format(), QImage::Format_RGB32);
        // Icon formats store the standard icon sizes; the others keep the picture's.
        const bool icon = sfx == QLatin1String("icns");
        if (!want.isNull()) {
            EXPECT_EQ(*bm, want) << sfx.toStdString();
        } else if (!icon) {
            EXPECT_EQ(bm->size(), pattern().size()) << sfx.toStdString();
        }
        ++loaded;
    }
    EXPECT_GE(loaded, 12);
}

TEST(Imgformats, TheOpenFilterNamesEveryReadableFormat) {
    const QStringList filters = openimagefilter().split(QStringLiteral(";;"));
    ASSERT_GE(filters.size(), 3);
    // The first filter keeps the three classic formats in front and offers every other one.
    EXPECT_TRUE(filters.front().startsWith(QStringLiteral("Image file(*.bmp *.jpg *.jpeg *.png ")))
        << filters.front().toStdString();
    for (const QString& s : readablesuffixes()) {
        EXPECT_TRUE(filters.front().contains(QStringLiteral("*.") + s + QLatin1Char(' ')) ||
                    filters.front().endsWith(QStringLiteral("*.") + s + QLatin1Char(')')))
            << s.toStdString();
        // And each one under its family's name.
        int named = 0;
        for (qsizetype i = 1; i + 1 < filters.size(); ++i)
            if (filters[i].contains(QStringLiteral("*.") + s)) ++named;
        EXPECT_EQ(named, 1) << s.toStdString();
    }
    EXPECT_TRUE(filters.contains(QStringLiteral("TIFF (*.tif *.tiff)")));
    EXPECT_TRUE(filters.contains(QStringLiteral("WebP (*.webp)")));
    EXPECT_TRUE(filters.contains(QStringLiteral("JPEG (*.jpg *.jpeg)")));
    EXPECT_EQ(filters.back(), QStringLiteral("All files (*)"));
}

TEST(Imgformats, TheSaveFilterOffersWhatCanBeSaved) {
    const QStringList filters = saveimagefilter().split(QStringLiteral(";;"));
    EXPECT_EQ(filters.front(), QStringLiteral("Image file(*.bmp *.jpg *.png *.tif *.tiff *.webp)"));
    EXPECT_TRUE(filters.contains(QStringLiteral("JPEG (*.jpg)")));
    EXPECT_FALSE(saveimagefilter().contains(QStringLiteral("*.gif")));
    EXPECT_FALSE(saveimagefilter().contains(QStringLiteral("*.jpeg")));
}

TEST(Imgformats, SavingByExtension) {
    QTemporaryDir dir;
    const QImage im = pattern();
    struct {
        const char* name;
        savefmt fmt;
        bool exact; // reads back pixel for pixel
    } const cases[] = {
        {"a.bmp", savefmt::bmp, true},   {"a.png", savefmt::png, true},
        {"a.jpg", savefmt::jpg, false},  {"a.JPG", savefmt::jpg, false},
        {"a.tif", savefmt::tif, true},   {"a.TIFF", savefmt::tif, true},
        {"a.webp", savefmt::webp, true}, {"a.jpeg", savefmt::none, false},
        {"a.gif", savefmt::none, false}, {"a", savefmt::none, false},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        EXPECT_EQ(savefmtof(path), c.fmt) << c.name;
        QString err;
        const bool ok = saveimagefile(im, path, 80, &err);
        EXPECT_EQ(ok, c.fmt != savefmt::none) << c.name << ": " << err.toStdString();
        if (!ok) {
            EXPECT_FALSE(QFile::exists(path)) << c.name;
            EXPECT_TRUE(err.contains(QStringLiteral(".tif, .tiff, .webp"))) << err.toStdString();
            continue;
        }
        const auto back = loadbitmap(path);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->size(), im.size()) << c.name;
        if (c.exact) {
            EXPECT_EQ(*back, im) << c.name;
        }
    }
}

// The file is the 24-bit encoding of the picture, byte for byte, whether the picture is written
// as it is or converted first, and whether it goes to the file as it is encoded or in one go.
TEST(Imgformats, SavedFilesAreTheEncodingOfTheColours) {
    QTemporaryDir dir;
    QImage im(640, 300, QImage::Format_RGB32);
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            // The fourth byte varies too; files carry no alpha.
            im.setPixel(x, y, uint32_t(x * 2654435761u ^ y * 40503u));
    const struct {
        const char* name;
        const char* codec;
        int quality;
    } cases[] = {{"s.bmp", "BMP", -1},
                 {"s.jpg", "JPG", 80},
                 {"s.png", "PNG", -1},
                 {"s.tif", "TIFF", -1},
                 {"s.webp", "WEBP", 100}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        if (savefmtof(path) == savefmt::none) continue;
        for (const QImage& from : {im, im.convertToFormat(QImage::Format_ARGB32)}) {
            QString err;
            ASSERT_TRUE(saveimagefile(from, path, 80, &err)) << c.name << ": " << err.toStdString();
            QByteArray want;
            {
                QBuffer buf(&want);
                buf.open(QIODevice::WriteOnly);
                QImageWriter w(&buf, c.codec);
                if (c.quality >= 0) w.setQuality(c.quality);
                ASSERT_TRUE(w.write(im.convertToFormat(QImage::Format_RGB888)));
            }
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == want) << c.name << " from format " << from.format();
        }
    }
}

} // namespace
} // namespace morvane
