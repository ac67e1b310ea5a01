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

// Hands an encoder's bytes on to the file as they come and never reports a failure, so that an
// encoder never meets a failing write (libpng would leave its row buffer behind); the file's
// device remembers the first failure, which the checked save then reports.
class passon : public QIODevice {
  public:
    explicit passon(QIODevice& o) : out(o) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        if (!failed) failed = out.write(data, len) != len;
        return len;
    }

  private:
    QIODevice& out;
    bool failed = false;
};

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
    // Files carry no alpha: the picture is written as 24-bit colour. Every writer takes a
    // 32-bit bitmap as that, byte for byte as its 24-bit copy, so only other formats are
    // converted first.
    QImage rgb;
    if (im.format() != QImage::Format_RGB32) {
        rgb = im.convertToFormat(QImage::Format_RGB888);
        if (rgb.isNull()) {
            if (err) *err = QStringLiteral("not enough memory to convert the picture");
            return false;
        }
    }
    const QImage& pic = rgb.isNull() ? im : rgb;
    const auto encode = [&](QIODevice& to, QString* why) {
        QImageWriter writer(&to, codec);
        if (jpg) writer.setQuality(std::clamp(quality, 0, 100));
        // Quality 100 is the WebP writer's lossless mode: the picture reads back unchanged.
        if (webp) writer.setQuality(100);
        if (writer.write(pic)) return true;
        if (why) *why = writer.errorString();
        return false;
    };
    // BMP, JPEG and PNG are encoded straight into the file, without a copy of the encoded
    // bytes; the TIFF writer goes back to fill in its directory and the WebP one makes its
    // bytes whole first, so those are encoded in memory.
    const savefmt f = savefmtof(path);
    if (f == savefmt::bmp || f == savefmt::jpg || f == savefmt::png)
        return savefile(
            path,
            [&](QIODevice& out, QString* why) {
                passon to(out);
                return encode(to, why);
            },
            err);
    QByteArray bytes;
    {
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        if (!encode(buf, err)) return false;
    }
    return savefile(
        path, [&](QIODevice& out, QString*) { return out.write(bytes) == bytes.size(); }, err);
}

} // namespace morvane
