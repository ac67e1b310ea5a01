// Picture formats and file-dialog filters from the image plugins that are installed.
#include "core/imgformats.h"

#include "core/imgsave.h"
#include "core/textfmt.h"

#include <QImageReader>

#include <algorithm>
#include <array>

namespace morvane {

namespace {

struct family {
    const char* name;
    std::array<const char*, 3> suffixes;
};

// Display names of the formats Qt's plugins are known to bring; a suffix not listed here is
// offered under its own upper-cased name.
constexpr std::array<family, 13> families{{
    {"BMP", {"bmp", nullptr, nullptr}},
    {"JPEG", {"jpg", "jpeg", "jfif"}},
    {"PNG", {"png", nullptr, nullptr}},
    {"TIFF", {"tif", "tiff", nullptr}},
    {"WebP", {"webp", nullptr, nullptr}},
    {"GIF", {"gif", nullptr, nullptr}},
    {"Netpbm", {"pbm", "pgm", "ppm"}},
    {"Targa", {"tga", nullptr, nullptr}},
    {"Windows icon", {"ico", "cur", nullptr}},
    {"Apple icon", {"icns", nullptr, nullptr}},
    {"X bitmap", {"xbm", "xpm", nullptr}},
    {"WAP bitmap", {"wbmp", nullptr, nullptr}},
    {"MNG", {"mng", nullptr, nullptr}},
}};

QString patterns(const QStringList& suffixes) {
    QStringList p;
    for (const QString& s : suffixes) p << QStringLiteral("*.") + s;
    return p.join(QLatin1Char(' '));
}

// "Name (*.a *.b)" for every family with at least one suffix in the given set, in the order of
// the table, then the suffixes no family names.
QStringList familyfilters(const QStringList& have) {
    QStringList out, named;
    for (const family& f : families) {
        QStringList s;
        for (const char* x : f.suffixes)
            if (x && have.contains(QLatin1String(x))) s << QLatin1String(x);
        named << s;
        if (!s.isEmpty()) out << QStringLiteral("%1 (%2)").arg(QLatin1String(f.name), patterns(s));
    }
    for (const QString& s : have)
        if (!named.contains(s)) out << QStringLiteral("%1 (*.%2)").arg(s.toUpper(), s);
    return out;
}

// The suffixes of the set in the order of the table, then the others.
QStringList ordered(const QStringList& have) {
    QStringList out;
    for (const family& f : families)
        for (const char* x : f.suffixes)
            if (x && have.contains(QLatin1String(x))) out << QLatin1String(x);
    for (const QString& s : have)
        if (!out.contains(s)) out << s;
    return out;
}

QStringList savablesuffixes() {
    QStringList s;
    for (const char* x : {"bmp", "jpg", "png", "tif", "tiff", "webp"})
        if (savefmtof(QStringLiteral("a.") + QLatin1String(x)) != savefmt::none)
            s << QLatin1String(x);
    return s;
}

} // namespace

QStringList readablesuffixes() {
    QStringList s;
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        s << QString::fromLatin1(f).toLower();
    s.removeDuplicates();
    std::sort(s.begin(), s.end());
    return s;
}

bool isreadablepicture(const QString& path) {
    const QString e = getextension(path).toLower();
    return e.size() > 1 && readablesuffixes().contains(e.mid(1));
}

QStringList readablefamilies() {
    return familyfilters(readablesuffixes());
}

QString openimagefilter() {
    const QStringList s = readablesuffixes();
    QStringList f{QStringLiteral("Image file(%1)").arg(patterns(ordered(s)))};
    f << familyfilters(s) << QStringLiteral("All files (*)");
    return f.join(QStringLiteral(";;"));
}

QString saveimagefilter() {
    const QStringList s = savablesuffixes();
    QStringList f{QStringLiteral("Image file(%1)").arg(patterns(ordered(s)))};
    f << familyfilters(s);
    return f.join(QStringLiteral(";;"));
}

} // namespace morvane
