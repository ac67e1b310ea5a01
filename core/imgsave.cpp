// Safe picture saving by extension.
#include "core/imgsave.h"

#include "core/textfmt.h"

#include <QImageWriter>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (err) *err = file.errorString();
        return false;
    }
    QImageWriter writer(&file, codec);
    if (savefmtof(path) == savefmt::jpg) writer.setQuality(std::clamp(quality, 0, 100));
    // Files carry no alpha: write the picture as 24-bit colour.
    if (!writer.write(im.convertToFormat(QImage::Format_RGB888))) {
        if (err) *err = writer.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (err) *err = file.errorString();
        return false;
    }
    return true;
}

} // namespace morvane
