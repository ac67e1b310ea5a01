// Safe picture saving by extension.
#include "core/imgsave.h"

#include "core/textfmt.h"

#include <QImageWriter>
#include <QSaveFile>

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
    case savefmt::bmp: codec = "BMP"; break;
    case savefmt::jpg: codec = "JPG"; break;
    case savefmt::png: codec = "PNG"; break;
    case savefmt::tif: codec = "TIFF"; break;
    case savefmt::webp: codec = "WEBP"; break;
    case savefmt::none:
        if (err) *err = QStringLiteral("the extension is not one of ") + savableextensions();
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
    // Quality 100 is the WebP writer's lossless mode: the saved picture reads back unchanged.
    if (savefmtof(path) == savefmt::webp) writer.setQuality(100);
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
