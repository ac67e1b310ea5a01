// Picture saving by extension through the checked save routine.
#include "core/imgsave.h"

#include "core/savefile.h"
#include "core/textfmt.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>

namespace morvane {

namespace {

bool canwrite(const char* format) {
    static const QList<QByteArray> writers = QImageWriter::supportedImageFormats();
    return writers.contains(QByteArray(format));
}

} // namespace

savefmt savefmtof(const QString& path) {
    const QString ext = getextension(path).toLower();
    if (ext == QLatin1String(".bmp")) return savefmt::bmp;
    if (ext == QLatin1String(".jpg")) return savefmt::jpg;
    if (ext == QLatin1String(".png")) return savefmt::png;
    if ((ext == QLatin1String(".tif") || ext == QLatin1String(".tiff")) && canwrite("tiff"))
        return savefmt::tif;
    if (ext == QLatin1String(".webp") && canwrite("webp")) return savefmt::webp;
    return savefmt::none;
}

QString savableextensions() {
    QStringList e;
    for (const char* x : {".bmp", ".jpg", ".png", ".tif", ".tiff", ".webp"})
        if (savefmtof(QStringLiteral("a") + QLatin1String(x)) != savefmt::none)
            e << QLatin1String(x);
    return e.join(QStringLiteral(", "));
}

bool saveimagefile(const QImage& im, const QString& path, int quality, QString* err) {
    const char* codec = nullptr;
    switch (savefmtof(path)) {
    case savefmt::bmp:
        codec = "BMP";
        break;
    case savefmt::jpg:
        codec = "JPG";
        break;
    case savefmt::png:
        codec = "PNG";
        break;
    case savefmt::tif:
        codec = "TIFF";
        break;
    case savefmt::webp:
        codec = "WEBP";
        break;
    case savefmt::none:
        if (err) *err = QStringLiteral("the extension is not one of ") + savableextensions();
        return false;
    }
    if (im.isNull()) {
        if (err) *err = QStringLiteral("there is no picture to save");
        return false;
    }
    const bool jpg = savefmtof(path) == savefmt::jpg;
    const bool webp = savefmtof(path) == savefmt::webp;
    // Files carry no alpha: write the picture as 24-bit colour.
    const QImage rgb = im.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) {
        if (err) *err = QStringLiteral("not enough memory to convert the picture");
        return false;
    }
    // Encoded in memory first: the encoders then never meet a failing write (libpng would
    // leave its row buffer behind), and the file gets the finished bytes in one go.
    QByteArray bytes;
    {
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        QImageWriter writer(&buf, codec);
        if (jpg) writer.setQuality(std::clamp(quality, 0, 100));
        // Quality 100 is the WebP writer's lossless mode: the picture reads back unchanged.
        if (webp) writer.setQuality(100);
        if (!writer.write(rgb)) {
            if (err) *err = writer.errorString();
            return false;
        }
    }
    return savefile(
        path, [&](QIODevice& out, QString*) { return out.write(bytes) == bytes.size(); }, err);
}

} // namespace morvane
