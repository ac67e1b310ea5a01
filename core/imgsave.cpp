// Picture saving by extension through the checked save routine.
#include "core/imgsave.h"

#include "core/savefile.h"
#include "core/textfmt.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>

namespace morvane {

savefmt savefmtof(const QString& path) {
    const QString ext = getextension(path).toLower();
    if (ext == QLatin1String(".bmp")) return savefmt::bmp;
    if (ext == QLatin1String(".jpg")) return savefmt::jpg;
    if (ext == QLatin1String(".png")) return savefmt::png;
    return savefmt::none;
}

bool saveimagefile(const QImage& im, const QString& path, int quality, QString* err) {
    const char* codec = nullptr;
    switch (savefmtof(path)) {
    case savefmt::bmp: codec = "BMP"; break;
    case savefmt::jpg: codec = "JPG"; break;
    case savefmt::png: codec = "PNG"; break;
    case savefmt::none:
        if (err) *err = QStringLiteral("the extension is not .bmp, .jpg or .png");
        return false;
    }
    if (im.isNull()) {
        if (err) *err = QStringLiteral("there is no picture to save");
        return false;
    }
    const bool jpg = savefmtof(path) == savefmt::jpg;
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
        if (!writer.write(rgb)) {
            if (err) *err = writer.errorString();
            return false;
        }
    }
    return savefile(
        path, [&](QIODevice& out, QString*) { return out.write(bytes) == bytes.size(); }, err);
}

} // namespace morvane
