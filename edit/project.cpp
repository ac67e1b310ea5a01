// Project files: writing the engine's work as JSON, reading and checking such a file, and
// building a slot table from it.
#include "edit/project.h"

#include "core/savefile.h"
#include "core/textfmt.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>

namespace morvane {

namespace {

// projectjson writes this text and parseproject compares it exactly, so changing it makes every
// project saved before unreadable.
const QString formatname = QStringLiteral("morvane-project");
constexpr int32_t picturemax = 65535; // largest side of a picture a project may describe
constexpr double maskwidthmax = 10000;
constexpr int64_t picturepixelmax = int64_t(1) << 28; // 4 GB of colour rows

// ---------------------------------------------------------------------------------------------
// Packed arrays: little-endian 32-bit floats and bytes in base64

template <typename T> QString packed(const std::vector<T>& v) {
    // The byte swap below knows only 4-byte elements, and single bytes need none, so other element
    // sizes are refused when compiling instead of being written in the machine's own byte order.
    static_assert(sizeof(T) == 4 || sizeof(T) == 1);
    QByteArray b(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * sizeof(T)));
    if constexpr (sizeof(T) == 4 && std::endian::native == std::endian::big) {
        // Turns each group of four bytes around in place. The float 1.0 lies in big-endian memory
        // as 3f 80 00 00 and is stored as 00 00 80 3f, which reader::floats turns back on such a
        // machine.
        for (qsizetype i = 0; i + 3 < b.size(); i += 4) {
            std::swap(b[i], b[i + 3]);
            std::swap(b[i + 1], b[i + 2]);
        }
    }
    return QString::fromLatin1(b.toBase64());
}

// Stores the points interleaved as x0, y0, x1, y1 and so on, so n points give 2n floats. readmesh
// takes them apart in the same order. Copying the members one by one keeps the file independent of
// how posflt is laid out in memory.
QString packedpoints(const std::vector<posflt>& v) {
    std::vector<float> f;
    f.reserve(v.size() * 2);
    for (const posflt& p : v) {
        f.push_back(p.x);
        f.push_back(p.y);
    }
    return packed(f);
}

// Interleaved like the points, but with one byte per value: n points give 2n bytes, the exact
// count readmesh asks bytevec for.
QString packedmask(const std::vector<posbyt>& v) {
    std::vector<uint8_t> b;
    b.reserve(v.size() * 2);
    for (const posbyt& p : v) {
        b.push_back(p.x);
        b.push_back(p.y);
    }
    return packed(b);
}

// HexRgb leaves out the alpha value and gives seven characters, the only form reader::colour
// accepts.
QString colourtext(const QColor& c) {
    return c.name(QColor::HexRgb);
}

QJsonArray planesjson(const std::array<std::vector<float>, 9>& planes) {
    QJsonArray a;
    for (const auto& pl : planes) a.append(packed(pl));
    return a;
}

// ---------------------------------------------------------------------------------------------
// Reading with the path of the value in every message

class reader {
  public:
    // Empty until something fails. Callers test the returned bool and then pass this text on, so
    // each failing path has to go through fail() or the user gets no reason.
    QString err;

    // Keeps only the first message, which comes from the innermost check and names the most exact
    // path. It always returns false, so a check can report and leave in one return statement.
    bool fail(const QString& at, const QString& why) {
        if (err.isEmpty()) err = at + QStringLiteral(": ") + why;
        return false;
    }

    // A key that is absent from its object arrives here as an undefined value, which fails the
    // type test. That is why this message and those of the other readers say "missing or", and why
    // callers need no separate test for required keys.
    bool object(const QJsonValue& v, const QString& at, QJsonObject& o) {
        if (!v.isObject()) return fail(at, QStringLiteral("missing or not an object"));
        o = v.toObject();
        return true;
    }
    bool array(const QJsonValue& v, const QString& at, QJsonArray& a) {
        if (!v.isArray()) return fail(at, QStringLiteral("missing or not an array"));
        a = v.toArray();
        return true;
    }
    bool number(const QJsonValue& v, const QString& at, double& d) {
        if (!v.isDouble()) return fail(at, QStringLiteral("missing or not a number"));
        d = v.toDouble();
        if (!std::isfinite(d)) return fail(at, QStringLiteral("not a finite number"));
        return true;
    }
    // The limit is tested while the value is still a double. A float reaches about 3.4e38, so
    // anything within 1e30 stays finite after the conversion.
    bool floating(const QJsonValue& v, const QString& at, float& f) {
        double d;
        if (!number(v, at, d)) return false;
        if (std::fabs(d) > 1e30) return fail(at, QStringLiteral("out of range"));
        f = float(d);
        return true;
    }
    // Accepts 2 or 2.0 but not 2.5, and takes both limits as included. The comparison comes before
    // the cast, since casting a double outside the int32_t range is undefined; callers must
    // therefore pass an accepting range that fits int32_t. An upper limit below the lower one is
    // allowed and refuses every number.
    bool integer(const QJsonValue& v, const QString& at, int64_t lo, int64_t hi, int32_t& n) {
        double d;
        if (!number(v, at, d)) return false;
        if (d != std::floor(d)) return fail(at, QStringLiteral("not a whole number"));
        if (d < double(lo) || d > double(hi))
            return fail(at, QStringLiteral("%1 is outside %2 .. %3").arg(d).arg(lo).arg(hi));
        n = int32_t(d);
        return true;
    }
    bool boolean(const QJsonValue& v, const QString& at, bool& b) {
        if (!v.isBool()) return fail(at, QStringLiteral("missing or not true or false"));
        b = v.toBool();
        return true;
    }
    bool text(const QJsonValue& v, const QString& at, QString& s) {
        if (!v.isString()) return fail(at, QStringLiteral("missing or not a string"));
        s = v.toString();
        return true;
    }
    bool colour(const QJsonValue& v, const QString& at, QColor& c) {
        QString s;
        if (!text(v, at, s)) return false;
        // QColor also accepts names such as "red" and other hex lengths such as #rgb. The length
        // and the leading # rule those out, and isValidColorName then leaves only real hex digits.
        if (s.size() != 7 || !s.startsWith(QLatin1Char('#')) || !QColor::isValidColorName(s))
            return fail(at, QStringLiteral("not a colour of the form #rrggbb"));
        c = QColor(s);
        return true;
    }
    bool pair(const QJsonValue& v, const QString& at, double& a, double& b) {
        QJsonArray arr;
        if (!array(v, at, arr)) return false;
        if (arr.size() != 2)
            return fail(at, QStringLiteral("%1 values, 2 expected").arg(arr.size()));
        return number(arr[0], at + QStringLiteral("[0]"), a) &&
               number(arr[1], at + QStringLiteral("[1]"), b);
    }
    // Decodes strictly: the default decoding skips characters that are not base64, which would
    // turn a damaged array into a shorter or shifted one. The length is left to the callers, who
    // know how many values they expect.
    bool bytes(const QJsonValue& v, const QString& at, QByteArray& out) {
        QString s;
        if (!text(v, at, s)) return false;
        auto r =
            QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r) return fail(at, QStringLiteral("not base64"));
        out = std::move(*r);
        return true;
    }
    // n little-endian floats, every one finite.
    bool floats(const QJsonValue& v, const QString& at, size_t n, std::vector<float>& out) {
        QByteArray b;
        if (!bytes(v, at, b)) return false;
        // The count in the message is divided as a double so that a cut-off array shows as such:
        // 10 bytes are reported as 2.5 values.
        if (size_t(b.size()) != n * 4)
            return fail(at, QStringLiteral("%1 values, %2 expected").arg(b.size() / 4.0).arg(n));
        out.resize(n);
        if (n) std::memcpy(out.data(), b.constData(), n * 4);
        if constexpr (std::endian::native == std::endian::big)
            for (float& f : out) {
                // Reverses the four bytes on a big-endian machine: 0x11223344 becomes 0x44332211.
                // The value goes through an integer because shifts are not defined for floats.
                const uint32_t u = std::bit_cast<uint32_t>(f);
                f = std::bit_cast<float>((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) |
                                         (u << 24));
            }
        // Raw bits can spell an infinity or NaN, which the number check on plain JSON values would
        // not see here. Once this loop passes, the rest of the program gets only finite
        // coordinates and colour values from a project.
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(out[i]))
                return fail(at, QStringLiteral("value %1 is not a finite number").arg(i));
        return true;
    }
    bool bytevec(const QJsonValue& v, const QString& at, size_t n, std::vector<uint8_t>& out) {
        QByteArray b;
        if (!bytes(v, at, b)) return false;
        if (size_t(b.size()) != n)
            return fail(at, QStringLiteral("%1 values, %2 expected").arg(b.size()).arg(n));
        out.assign(b.begin(), b.end());
        return true;
    }
    // Wants exactly nine planes of n values each, and adds the plane's index to the path, so an
    // error reads like "documents[0].mesh.planes[4]".
    bool planes(const QJsonValue& v, const QString& at, size_t n,
                std::array<std::vector<float>, 9>& out) {
        QJsonArray a;
        if (!array(v, at, a)) return false;
        if (a.size() != 9) return fail(at, QStringLiteral("%1 planes, 9 expected").arg(a.size()));
        for (int k = 0; k < 9; ++k)
            if (!floats(a[k], at + QStringLiteral("[%1]").arg(k), n, out[size_t(k)])) return false;
        return true;
    }
};

QString idx(const QString& at, qsizetype i) {
    return at + QStringLiteral("[%1]").arg(i);
}

// Fills m from one JSON mesh. The grid and the type come from the caller and the file's own
// entries must agree with them, so a mesh cannot differ in size from the project's grid or in type
// from the slot it stands in. On failure m may be partly filled.
bool readmesh(reader& rd, const QJsonValue& v, const QString& at, posint grid, int32_t type,
              mshbs& m) {
    QJsonObject o;
    if (!rd.object(v, at, o)) return false;
    double wd, ht;
    if (!rd.pair(o[QStringLiteral("cells")], at + QStringLiteral(".cells"), wd, ht)) return false;
    if (wd != grid.x || ht != grid.y)
        return rd.fail(at + QStringLiteral(".cells"),
                       QStringLiteral("%1 x %2 cells, the grid has %3 x %4")
                           .arg(wd)
                           .arg(ht)
                           .arg(grid.x)
                           .arg(grid.y));
    // The same value is given as lower and upper limit, so the only type accepted is the one the
    // document entry has already stated.
    int32_t t;
    if (!rd.integer(o[QStringLiteral("type")], at + QStringLiteral(".type"), type, type, t))
        return false;
    // Builds the mesh at its final size before anything is stored in it. The name, comment, points
    // and mask below are written into this object, so the assignment cannot move further down
    // without wiping them.
    m = mshbs(grid.x, grid.y, t);
    if (!rd.text(o[QStringLiteral("name")], at + QStringLiteral(".name"), m.name) ||
        !rd.text(o[QStringLiteral("comment")], at + QStringLiteral(".comment"), m.comm))
        return false;
    const size_t np = size_t(m.npoints());
    std::vector<float> pts;
    if (!rd.floats(o[QStringLiteral("points")], at + QStringLiteral(".points"), 2 * np, pts))
        return false;
    for (size_t i = 0; i < np; ++i) m.mps[i] = {pts[2 * i], pts[2 * i + 1]};
    // Whether a mask is required depends on the mesh, not on the file: without hasmask() an entry
    // in the file is ignored, and with it a missing one is an error.
    if (m.hasmask()) {
        std::vector<uint8_t> mk;
        if (!rd.bytevec(o[QStringLiteral("mask")], at + QStringLiteral(".mask"), 2 * np, mk))
            return false;
        for (size_t i = 0; i < np; ++i) m.msk[i] = {mk[2 * i], mk[2 * i + 1]};
    }
    // Each plane holds four values per cell, so a grid of 3 x 2 cells needs 24 floats in each of
    // the nine planes.
    if (!rd.planes(o[QStringLiteral("planes")], at + QStringLiteral(".planes"),
                   size_t(4 * grid.x * grid.y), m.clr))
        return false;
    // These two calls work on the mesh itself, so they stay behind the reading of its points and
    // planes.
    m.average();
    m.averagebox();
    return true;
}

// Reads one picture entry without opening the picture: the embedded bytes are kept undecoded for
// makepicture, and the file on disk is first looked at by checkpicture. An entry may have a file,
// an embedded picture or both; dir is the folder that relative file paths start from.
bool readpicture(reader& rd, const QJsonValue& v, const QString& at, const QString& dir,
                 projectpicture& pc) {
    QJsonObject o;
    if (!rd.object(v, at, o)) return false;
    int32_t kind;
    if (!rd.integer(o[QStringLiteral("width")], at + QStringLiteral(".width"), 1, picturemax,
                    pc.x) ||
        !rd.integer(o[QStringLiteral("height")], at + QStringLiteral(".height"), 1, picturemax,
                    pc.y) ||
        !rd.colour(o[QStringLiteral("colour")], at + QStringLiteral(".colour"), pc.clr) ||
        !rd.text(o[QStringLiteral("name")], at + QStringLiteral(".name"), pc.name) ||
        !rd.text(o[QStringLiteral("display")], at + QStringLiteral(".display"), pc.safe) ||
        !rd.integer(o[QStringLiteral("kind")], at + QStringLiteral(".kind"), 0, 1, kind))
        return false;
    pc.tmp = uint8_t(kind);
    // The side limits alone would still admit 65535 x 65535, about 4.29 billion pixels, which also
    // overflows 32 bits; hence the 64-bit product. A picture of 16384 x 16384 meets the limit
    // exactly and passes.
    if (int64_t(pc.x) * pc.y > picturepixelmax)
        return rd.fail(
            at, QStringLiteral("%1 x %2 is larger than a picture may be").arg(pc.x).arg(pc.y));
    if (o.contains(QStringLiteral("png")) &&
        !rd.bytes(o[QStringLiteral("png")], at + QStringLiteral(".png"), pc.png))
        return false;
    if (o.contains(QStringLiteral("file"))) {
        const QString fa = at + QStringLiteral(".file");
        QJsonObject f;
        if (!rd.object(o[QStringLiteral("file")], fa, f)) return false;
        imgorigin org;
        QString sha;
        double size;
        if (!rd.text(f[QStringLiteral("path")], fa + QStringLiteral(".path"), pc.stored) ||
            !rd.number(f[QStringLiteral("size")], fa + QStringLiteral(".size"), size) ||
            !rd.text(f[QStringLiteral("sha256")], fa + QStringLiteral(".sha256"), sha))
            return false;
        if (pc.stored.isEmpty())
            return rd.fail(fa + QStringLiteral(".path"), QStringLiteral("empty"));
        // The size is read as a double because it may exceed what integer() can return. It must be
        // whole and not negative before it becomes a qint64 that checkpicture compares with the
        // file on disk.
        if (size < 0 || size != std::floor(size))
            return rd.fail(fa + QStringLiteral(".size"), QStringLiteral("not a file size"));
        org.size = qint64(size);
        org.sha256 = QByteArray::fromHex(sha.toLatin1());
        // fromHex skips characters that are not hex digits, so the lengths prove too little: 64
        // characters with one wrong letter leave 63 digits, which still decode to 32 bytes.
        // Encoding the result again and comparing it with the text catches this, while capital
        // letters remain allowed.
        if (sha.size() != 64 || org.sha256.size() != 32 ||
            org.sha256.toHex() != sha.toLower().toLatin1())
            return rd.fail(fa + QStringLiteral(".sha256"), QStringLiteral("not 64 hex digits"));
        QJsonArray mg;
        if (!rd.array(f[QStringLiteral("margins")], fa + QStringLiteral(".margins"), mg))
            return false;
        if (mg.size() != 4)
            return rd.fail(fa + QStringLiteral(".margins"),
                           QStringLiteral("%1 values, 4 expected").arg(mg.size()));
        // The order is that of the array picturejson writes: w0, w1, h0, h1. With picturemax as
        // the limit of each, the sums below reach at most 131070 and cannot overflow.
        int32_t* m4[4] = {&org.w0, &org.w1, &org.h0, &org.h1};
        for (int k = 0; k < 4; ++k)
            if (!rd.integer(mg[k], idx(fa + QStringLiteral(".margins"), k), 0, picturemax, *m4[k]))
                return false;
        if (!rd.integer(f[QStringLiteral("orientation")], fa + QStringLiteral(".orientation"), 0, 7,
                        org.rt) ||
            !rd.colour(f[QStringLiteral("marginColour")], fa + QStringLiteral(".marginColour"),
                       org.cl))
            return false;
        // The margins lie inside the picture they were added to.
        if (org.w0 + org.w1 >= pc.x || org.h0 + org.h1 >= pc.y)
            return rd.fail(fa + QStringLiteral(".margins"),
                           QStringLiteral("wider or higher than the picture"));
        // The path is kept twice: stored has the text as the file gives it, org.path the absolute
        // form used for opening. With the project in /work/job, "pics/a.png" becomes
        // /work/job/pics/a.png, whatever the current directory is.
        const QString p = QDir::fromNativeSeparators(pc.stored);
        org.path = QDir::cleanPath(QDir::isAbsolutePath(p) ? p : QDir(dir).absoluteFilePath(p));
        pc.file = org;
    }
    // autouse relies on this: when it finds no embedded bytes it reads pc.file without testing it
    // first.
    if (!pc.file && pc.png.isEmpty())
        return rd.fail(at, QStringLiteral("neither a file nor an embedded picture"));
    return true;
}

// Reads one window entry and appends its views to w.views, so w should be a fresh object. All
// limits are tested on the doubles before they are narrowed to integers or floats.
bool readwindow(reader& rd, const QJsonValue& v, const QString& at, posint grid, projectwindow& w) {
    QJsonObject o;
    if (!rd.object(v, at, o)) return false;
    QString kind;
    if (!rd.text(o[QStringLiteral("kind")], at + QStringLiteral(".kind"), kind)) return false;
    if (kind != QLatin1String("mesh") && kind != QLatin1String("image"))
        return rd.fail(at + QStringLiteral(".kind"),
                       QStringLiteral("neither \"mesh\" nor \"image\""));
    w.mesh = kind == QLatin1String("mesh");
    double k, s;
    if (!rd.integer(o[QStringLiteral("number")], at + QStringLiteral(".number"), 0, winmax - 1,
                    w.nm) ||
        !rd.pair(o[QStringLiteral("shows")], at + QStringLiteral(".shows"), k, s))
        return false;
    // The pair is read as two doubles, so whole numbers and ranges are checked by hand here: the
    // first must be 0 to 3, the second a slot index below imgmax.
    if (k != std::floor(k) || k < 0 || k > 3 || s != std::floor(s) || s < 0 || s >= imgmax)
        return rd.fail(at + QStringLiteral(".shows"), QStringLiteral("not a picture list entry"));
    w.shows = {int32_t(k), int32_t(s)};
    QJsonArray views;
    if (!rd.array(o[QStringLiteral("views")], at + QStringLiteral(".views"), views)) return false;
    for (qsizetype i = 0; i < views.size(); ++i) {
        const QString va = idx(at + QStringLiteral(".views"), i);
        QJsonObject vo;
        projectview pv;
        double cx, cy;
        if (!rd.object(views[i], va, vo) ||
            !rd.integer(vo[QStringLiteral("row")], va + QStringLiteral(".row"), 0, 1, pv.q) ||
            !rd.integer(vo[QStringLiteral("slot")], va + QStringLiteral(".slot"), 0, imgmax - 1,
                        pv.p) ||
            !rd.pair(vo[QStringLiteral("centre")], va + QStringLiteral(".centre"), cx, cy) ||
            !rd.number(vo[QStringLiteral("magnification")], va + QStringLiteral(".magnification"),
                       pv.mgnf))
            return false;
        if (std::fabs(cx) > 1e7 || std::fabs(cy) > 1e7)
            return rd.fail(va + QStringLiteral(".centre"), QStringLiteral("out of range"));
        // Zero is refused and 100 is still accepted.
        if (pv.mgnf <= 0 || pv.mgnf > 100)
            return rd.fail(va + QStringLiteral(".magnification"), QStringLiteral("out of range"));
        pv.centre = {float(cx), float(cy)};
        w.views.push_back(pv);
    }
    // The backup is optional and only read for mesh windows. When it is absent w.backup keeps its
    // initial state, and for an image window the key is ignored without an error.
    if (w.mesh && o.contains(QStringLiteral("colourBackup")) &&
        !rd.planes(o[QStringLiteral("colourBackup")], at + QStringLiteral(".colourBackup"),
                   size_t(4 * grid.x * grid.y), w.backup))
        return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

bool parseproject(const QByteArray& bytes, const QString& dir, project& pr, QString& err) {
    // Starts from an empty project so nothing of an earlier one survives. On failure pr holds
    // whatever was read up to that point and must not be used.
    pr = project();
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError) {
        err = QStringLiteral("not a project file (no JSON: %1 at byte %2)")
                  .arg(pe.errorString())
                  .arg(pe.offset);
        return false;
    }
    if (!doc.isObject()) {
        err = QStringLiteral("not a project file (no JSON object)");
        return false;
    }
    const QJsonObject top = doc.object();
    if (top[QStringLiteral("format")].toString() != formatname) {
        err = QStringLiteral("not a project file (format is not \"%1\")").arg(formatname);
        return false;
    }
    reader rd;
    int32_t version;
    // The upper limit is far above projectversion on purpose: a project from a newer program has
    // to get through this check to reach the clearer message below.
    if (!rd.integer(top[QStringLiteral("version")], QStringLiteral("version"), 1, 1000000,
                    version)) {
        err = rd.err;
        return false;
    }
    if (version > projectversion) {
        err = QStringLiteral("version: the project has version %1, this program reads version %2")
                  .arg(version)
                  .arg(projectversion);
        return false;
    }

    // For failures that went through rd: hands its message to the caller. Where a check is made
    // outside the reader, rd.fail has to be called first or err would stay empty.
    const auto fail = [&] {
        err = rd.err;
        return false;
    };
    double gw, gh;
    if (!rd.pair(top[QStringLiteral("grid")], QStringLiteral("grid"), gw, gh)) return fail();
    // Checked before the casts, and before any mesh is read, because the grid decides how much
    // memory readmesh and readwindow set aside and how many values they expect.
    if (gw != std::floor(gw) || gh != std::floor(gh) || gw < 1 || gh < 1 || gw > mshmax ||
        gh > mshmax) {
        rd.fail(QStringLiteral("grid"), QStringLiteral("wants 1 to %1 cells each way").arg(mshmax));
        return fail();
    }
    pr.grid = {int32_t(gw), int32_t(gh)};

    QJsonObject st;
    bool aa, td;
    double mw;
    if (!rd.object(top[QStringLiteral("settings")], QStringLiteral("settings"), st) ||
        !rd.number(st[QStringLiteral("maskWidth")], QStringLiteral("settings.maskWidth"), mw) ||
        !rd.boolean(st[QStringLiteral("antialias")], QStringLiteral("settings.antialias"), aa) ||
        !rd.boolean(st[QStringLiteral("thinDiffusion")], QStringLiteral("settings.thinDiffusion"),
                    td))
        return fail();
    if (mw < 0 || mw > maskwidthmax) {
        rd.fail(QStringLiteral("settings.maskWidth"), QStringLiteral("out of range"));
        return fail();
    }
    pr.mskwd = float(mw);
    pr.antialiasch = aa ? 1 : 0;
    pr.thindiffusionch = td ? 1 : 0;
    if (!rd.integer(top[QStringLiteral("background")], QStringLiteral("background"), 0, imgmax - 1,
                    pr.dstimgnm))
        return fail();
    // Unlike the required entries this one is not type checked: if the key exists, a value that is
    // not a string reads as empty text instead of failing the project.
    if (top.contains(QStringLiteral("recoveryOf")))
        pr.recoveryof = top[QStringLiteral("recoveryOf")].toString(QString());

    QJsonArray pics;
    if (!rd.array(top[QStringLiteral("pictures")], QStringLiteral("pictures"), pics)) return fail();
    // The pictures come before the documents because the length of this list is the limit for each
    // document's picture index. With an empty list that limit is -1, so every index is refused.
    pr.pictures.resize(size_t(pics.size()));
    for (qsizetype i = 0; i < pics.size(); ++i)
        if (!readpicture(rd, pics[i], idx(QStringLiteral("pictures"), i), dir,
                         pr.pictures[size_t(i)]))
            return fail();

    QJsonArray docs;
    if (!rd.array(top[QStringLiteral("documents")], QStringLiteral("documents"), docs))
        return fail();
    // One flag per slot. It catches a second document for the same slot, and after the loop it
    // answers whether the required documents and the chosen background are there.
    std::array<std::array<bool, imgmax>, 2> seen{};
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const QString at = idx(QStringLiteral("documents"), i);
        QJsonObject o;
        projectdoc d;
        int32_t type;
        if (!rd.object(docs[i], at, o) ||
            !rd.integer(o[QStringLiteral("row")], at + QStringLiteral(".row"), 0, 1, d.q) ||
            !rd.integer(o[QStringLiteral("slot")], at + QStringLiteral(".slot"), 0, imgmax - 1,
                        d.p) ||
            !rd.integer(o[QStringLiteral("type")], at + QStringLiteral(".type"), 0, 2, type) ||
            !rd.integer(o[QStringLiteral("picture")], at + QStringLiteral(".picture"), 0,
                        int64_t(pr.pictures.size()) - 1, d.picture))
            return fail();
        d.type = uint8_t(type);
        // Row and slot fix the type: row 0 holds type 0, slot 0 of row 1 holds type 1 and its
        // other slots type 2. Slot [1, 3] with type 1 is therefore refused. buildproject goes by
        // the type alone and depends on this match.
        const int32_t want = d.q == 0 ? 0 : (d.p == 0 ? 1 : 2);
        if (type != want) {
            rd.fail(at + QStringLiteral(".type"),
                    QStringLiteral("slot [%1, %2] holds type %3, not %4")
                        .arg(d.q)
                        .arg(d.p)
                        .arg(want)
                        .arg(type));
            return fail();
        }
        if (seen[size_t(d.q)][size_t(d.p)]) {
            rd.fail(at, QStringLiteral("a second document for slot [%1, %2]").arg(d.q).arg(d.p));
            return fail();
        }
        seen[size_t(d.q)][size_t(d.p)] = true;
        // Types 0 and 1 bring a mesh and a selection of one byte per mesh point, so the selection
        // can only be checked after the mesh is read. Type 2 has neither, since it shares the
        // destination's mesh, and brings a placement instead.
        if (type < 2) {
            mshbs m;
            if (!readmesh(rd, o[QStringLiteral("mesh")], at + QStringLiteral(".mesh"), pr.grid,
                          type, m) ||
                !rd.bytevec(o[QStringLiteral("selection")], at + QStringLiteral(".selection"),
                            size_t(m.npoints()), d.sel))
                return fail();
            d.mesh = std::move(m);
        } else {
            QJsonArray a;
            if (!rd.array(o[QStringLiteral("placement")], at + QStringLiteral(".placement"), a))
                return fail();
            if (a.size() != 4) {
                rd.fail(at + QStringLiteral(".placement"),
                        QStringLiteral("%1 values, 4 expected").arg(a.size()));
                return fail();
            }
            float v[4];
            for (int k = 0; k < 4; ++k)
                if (!rd.floating(a[k], idx(at + QStringLiteral(".placement"), k), v[k]))
                    return fail();
            d.mgn = magnfd(v[0], v[1], v[2], v[3]);
        }
        pr.docs.push_back(std::move(d));
    }
    // buildproject reads the destination's composite and mesh for every reference without testing
    // that the slot is filled, so a project lacking it has to stop here.
    if (!seen[0][0] || !seen[1][0]) {
        rd.fail(QStringLiteral("documents"),
                QStringLiteral("the first source and the destination must both be present"));
        return fail();
    }
    // Zero needs no reference. Any other value is a slot in row 1: a background of 3 demands a
    // document in slot [1, 3].
    if (pr.dstimgnm > 0 && !seen[1][size_t(pr.dstimgnm)]) {
        rd.fail(
            QStringLiteral("background"),
            QStringLiteral("names reference %1, which the project does not hold").arg(pr.dstimgnm));
        return fail();
    }

    // A project without this key is valid and simply has no windows; a key that is present must
    // hold a correct array.
    if (top.contains(QStringLiteral("windows"))) {
        QJsonArray wins;
        if (!rd.array(top[QStringLiteral("windows")], QStringLiteral("windows"), wins))
            return fail();
        for (qsizetype i = 0; i < wins.size(); ++i) {
            projectwindow w;
            if (!readwindow(rd, wins[i], idx(QStringLiteral("windows"), i), pr.grid, w))
                return fail();
            pr.windows.push_back(std::move(w));
        }
    }
    return true;
}

bool readproject(const QString& path, project& pr, QString& err) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        err = f.errorString();
        return false;
    }
    // The project's own folder is passed on as the start of relative picture paths, so a project
    // moved together with its pictures still finds them.
    return parseproject(f.readAll(), QFileInfo(path).absolutePath(), pr, err);
}

// Goes from cheap to costly: existence, then size, and only for an equal size the checksum over
// the file. A picture without a file counts as ok, so callers who want to know whether a file can
// be used must test pc.file as well.
picturestate checkpicture(const projectpicture& pc) {
    if (!pc.file) return picturestate::ok;
    const QFileInfo fi(pc.file->path);
    if (!fi.isFile()) return picturestate::missing;
    if (fi.size() != pc.file->size) return picturestate::changed;
    const std::optional<imgorigin> now = fileorigin(pc.file->path);
    if (!now) return picturestate::missing;
    return now->sha256 == pc.file->sha256 ? picturestate::ok : picturestate::changed;
}

// ---------------------------------------------------------------------------------------------
// Building

namespace {

QString picturewhat(const projectpicture& pc) {
    return pc.file ? pc.file->path : (pc.name.isEmpty() ? pc.safe : pc.name);
}

// Makes the picture in the way the caller chose, or returns null with a reason in err. A choice
// the entry cannot serve, such as file for an entry with no file, leaves the switch with im still
// null and is reported after it.
std::shared_ptr<imgd> makepicture(const projectpicture& pc, pictureuse use, QString& err) {
    std::shared_ptr<imgd> im;
    switch (use) {
    case pictureuse::file: {
        if (!pc.file) break;
        const imgorigin& o = *pc.file;
        QString why;
        std::shared_ptr<QImage> bm = loadbitmap(o.path, &why);
        if (!bm) {
            err = o.path + QStringLiteral(": ") + why;
            return nullptr;
        }
        // The same steps as the file dialog: the file's picture turned and surrounded by the
        // margins in the margin colour.
        imgd shell(bm->width(), bm->height(), o.path, o.cl);
        // The size was taken from bm in the line above; from here on the bitmap belongs to shell
        // and bm is empty.
        shell.attach(std::move(bm));
        im = std::make_shared<imgd>(shell, o.w0, o.w1, o.h0, o.h1, o.rt, o.cl);
        if (im->tmp < 100) {
            // The origin is taken afresh from the file, but a path alone says nothing of margins,
            // orientation and margin colour. They are copied over so that the next save through
            // picturejson can again refer to the file and describe how it was loaded.
            im->origin = fileorigin(o.path);
            if (im->origin) {
                im->origin->w0 = o.w0, im->origin->w1 = o.w1, im->origin->h0 = o.h0;
                im->origin->h1 = o.h1, im->origin->rt = o.rt, im->origin->cl = o.cl;
            }
        }
        break;
    }
    case pictureuse::embedded: {
        if (pc.png.isEmpty()) break;
        QByteArray data = pc.png;
        QBuffer buf(&data);
        QImageReader rd(&buf, "PNG");
        // The reader can tell a PNG's size from its header, so a mismatch is found before the
        // whole picture is decoded. The mesh and the working pictures depend on the size the
        // project states.
        if (rd.size() != QSize(pc.x, pc.y)) {
            err = picturewhat(pc) +
                  QStringLiteral(": the embedded picture is not %1 x %2").arg(pc.x).arg(pc.y);
            return nullptr;
        }
        QImage q;
        if (!rd.read(&q) || q.isNull()) {
            err = picturewhat(pc) + QStringLiteral(": the embedded picture cannot be read");
            return nullptr;
        }
        // attach comes before img2hsv, which needs the pixels in place. The stored kind and
        // display text replace those the constructor set.
        im = std::make_shared<imgd>(pc.x, pc.y, pc.name, pc.clr);
        im->attach(std::make_shared<QImage>(q.convertToFormat(QImage::Format_RGB32)));
        im->tmp = pc.tmp;
        im->safe = pc.safe;
        im->img2hsv();
        break;
    }
    // Stands in for a picture that cannot be had: one plain colour at the stored width and height,
    // so the meshes and placements that belong to it still fit.
    case pictureuse::placeholder:
        im = std::make_shared<imgd>(pc.x, pc.y, pc.clr);
        if (im->tmp < 100) im->img2hsv();
        break;
    }
    if (!im) {
        err = picturewhat(pc) + QStringLiteral(": no picture to use");
        return nullptr;
    }
    // A tmp of 100 or more, or missing rows, marks a picture whose memory could not be had. All
    // three ways of making one end at this check, so callers never receive such an object.
    if (im->tmp >= 100 || !im->hasrows()) {
        err = picturewhat(pc) + QStringLiteral(": not enough memory for the picture");
        return nullptr;
    }
    return im;
}

// Copies the mesh out of the document and works out the data that goes with it. d.mesh must be
// set, which holds for types 0 and 1 only. The mask step is for the destination alone, and the
// selection is checked after its bytes have been put in.
std::shared_ptr<mshp> makebundle(const projectdoc& d) {
    auto b = std::make_shared<mshp>(mshbs(*d.mesh));
    b->mch.culmtrx(b->msh);
    if (d.type == 1) b->mch.culmask(b->msh);
    b->mch.culclrca(b->msh);
    b->sel.pt = d.sel;
    b->sel.checksel();
    return b;
}

} // namespace

// Makes the pictures first, then the documents. A picture that fails leaves dt as it was; a
// failure while building the documents leaves it cleared and partly filled, so the caller should
// pass a table it can throw away, as openproject does.
bool buildproject(const project& pr, const std::vector<pictureuse>& use, slottable& dt,
                  QString& err) {
    if (use.size() != pr.pictures.size()) {
        err = QStringLiteral("one choice per picture is needed");
        return false;
    }
    std::vector<std::shared_ptr<imgd>> pics(pr.pictures.size());
    for (const projectdoc& d : pr.docs) {
        const size_t i = size_t(d.picture);
        // Each picture is made once, when the first document asks for it. Documents with the same
        // index then share one object, as they did when saved, and a picture no document names is
        // never loaded.
        if (!pics[i] && !(pics[i] = makepicture(pr.pictures[i], use[i], err))) return false;
    }
    for (auto& row : dt)
        for (auto& s : row) s.reset();

    // The destination first: the references' canvases take its composite's size.
    std::vector<const projectdoc*> order;
    // Two passes instead of a sort put the destination in front and leave the other documents in
    // file order.
    for (const projectdoc& d : pr.docs)
        if (d.type == 1) order.push_back(&d);
    for (const projectdoc& d : pr.docs)
        if (d.type != 1) order.push_back(&d);
    for (const projectdoc* pd : order) {
        const projectdoc& d = *pd;
        auto doc = std::make_shared<dtm>();
        doc->type = d.type;
        doc->img = pics[size_t(d.picture)];
        if (d.type == 2) {
            // Already filled at this point, because the destination comes first in order and the
            // check at the end of its own turn has made sure it has a composite.
            const std::shared_ptr<dtm>& dst = dt[1][0];
            doc->mgn = d.mgn;
            doc->makeimd(*dst->imd);
            doc->refmake();
            // The bundle is shared, not copied, so a reference follows each change to the
            // destination's mesh, just as after editor::addreference.
            doc->msh = dst->msh;
            doc->imdname = cformat(QStringLiteral("[ref{0,1}]"), {d.p}) + doc->imd->safe;
        } else {
            doc->makeimd();
            if (d.type == 1 && doc->imd->name.isEmpty()) {
                doc->imd->name = QStringLiteral("Composite.png");
                doc->imd->safe = doc->imd->name;
            }
            doc->msh = makebundle(d);
            if (d.type == 0) {
                doc->imgname = cformat(QStringLiteral("[src{0,1}/org]"), {d.p}) + doc->img->safe;
                doc->imdname = cformat(QStringLiteral("[src{0,1}/clr]"), {d.p}) + doc->imd->safe;
            } else {
                doc->imgname = QStringLiteral("[Backgrnd]") + doc->img->safe;
                doc->imdname = QStringLiteral("[Compsite]") + doc->imd->safe;
            }
        }
        // The destination needs one more working picture, imt, than the other types, so it is
        // tested for type 1 only.
        if (!doc->imd || doc->imd->tmp >= 100 || !doc->imd->hasrows() ||
            (d.type == 1 && (!doc->imt || !doc->imt->hasrows()))) {
            err = QStringLiteral("not enough memory for the working pictures");
            return false;
        }
        dt[size_t(d.q)][size_t(d.p)] = std::move(doc);
    }
    return true;
}

// Takes over the finished table with the settings of the same project. The counters are counted
// again from the filled slots, and the renders come last, when table and settings are in place:
// first each source by itself, then the whole.
void installproject(maincore& core, slottable dt, const project& pr) {
    core.dt = std::move(dt);
    core.imgprsnm = 0;
    core.dstprsnm = 0;
    for (const auto& s : core.dt[0])
        if (s) ++core.imgprsnm;
    for (const auto& s : core.dt[1])
        if (s) ++core.dstprsnm;
    core.dstimgnm = pr.dstimgnm;
    core.mskwd = pr.mskwd;
    core.antialiasch = pr.antialiasch;
    core.thindiffusionch = pr.thindiffusionch;
    for (const auto& s : core.dt[0])
        if (s) core.transfrmca(*s);
    core.transfrma();
}

// Chooses for each picture in turn: its file if that is unchanged, else the embedded copy, else
// failure. On success use has one entry per picture in the same order, which is what buildproject
// demands; on failure it is incomplete.
bool autouse(const project& pr, std::vector<pictureuse>& use, QString& err) {
    use.clear();
    for (const projectpicture& pc : pr.pictures) {
        const picturestate s = checkpicture(pc);
        if (pc.file && s == picturestate::ok) {
            use.push_back(pictureuse::file);
        } else if (!pc.png.isEmpty()) {
            use.push_back(pictureuse::embedded);
        } else {
            err = pc.file->path + (s == picturestate::missing
                                       ? QStringLiteral(": the picture's file is missing")
                                       : QStringLiteral(": the picture's file has changed since "
                                                        "the project was saved"));
            return false;
        }
    }
    return true;
}

// Reading, choosing and building all work on local data or pr, and core is touched only by the
// last step. A project that fails to open therefore leaves the current work as it was.
bool openproject(maincore& core, const QString& path, project& pr, QString& err) {
    std::vector<pictureuse> use;
    if (!readproject(path, pr, err) || !autouse(pr, use, err)) return false;
    slottable dt;
    if (!buildproject(pr, use, dt, err)) return false;
    installproject(core, std::move(dt), pr);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

QJsonObject meshjson(const mshbs& m) {
    QJsonObject o;
    o[QStringLiteral("cells")] = QJsonArray{m.wd, m.ht};
    o[QStringLiteral("type")] = m.type;
    o[QStringLiteral("name")] = m.name;
    o[QStringLiteral("comment")] = m.comm;
    o[QStringLiteral("points")] = packedpoints(m.mps);
    if (m.hasmask()) o[QStringLiteral("mask")] = packedmask(m.msk);
    // Works on a copy because planes that are not at full size are filled up with their neutral
    // value. The reader insists on nine full planes: a mesh of 10 x 8 cells must write 320 values
    // in each.
    std::array<std::vector<float>, 9> planes = m.clr;
    for (int k = 0; k < 9; ++k)
        if (planes[size_t(k)].size() != size_t(4 * m.wd * m.ht))
            planes[size_t(k)].assign(size_t(4 * m.wd * m.ht), mshbs::neutral[k]);
    o[QStringLiteral("planes")] = planesjson(planes);
    return o;
}

QJsonObject picturejson(const imgd& im, const QString& dir) {
    QJsonObject o;
    o[QStringLiteral("width")] = im.x;
    o[QStringLiteral("height")] = im.y;
    o[QStringLiteral("colour")] = colourtext(im.clr);
    o[QStringLiteral("name")] = im.name;
    o[QStringLiteral("display")] = im.safe;
    // The reader accepts only 0 and 1 here, so every other value of tmp is written as 1.
    o[QStringLiteral("kind")] = im.tmp == 0 ? 0 : 1;
    // Backed by the unchanged file it was read from: the file and how it was loaded.
    if (im.origin && fileunchanged(*im.origin)) {
        const imgorigin& org = *im.origin;
        // Only files in or below the project's folder get a relative path. For a project in
        // /work/job, /work/job/pics/a.png is stored as pics/a.png, while /work/b.png would give
        // ../b.png and is stored in full. The last test covers Windows, where a file on another
        // drive has no relative path.
        const QString rel = QDir(dir).relativeFilePath(org.path);
        const bool inside = !rel.startsWith(QLatin1String("../")) && rel != QLatin1String("..") &&
                            !QDir::isAbsolutePath(rel);
        QJsonObject f;
        f[QStringLiteral("path")] = inside ? rel : org.path;
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far beyond the
        // size of a picture file.
        f[QStringLiteral("size")] = double(org.size);
        f[QStringLiteral("sha256")] = QString::fromLatin1(org.sha256.toHex());
        f[QStringLiteral("margins")] = QJsonArray{org.w0, org.w1, org.h0, org.h1};
        f[QStringLiteral("orientation")] = org.rt;
        f[QStringLiteral("marginColour")] = colourtext(org.cl);
        o[QStringLiteral("file")] = f;
        return o;
    }
    // Anything else goes into the project itself.
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "PNG");
    // A low level saves time at the cost of a larger project. PNG loses nothing at any level, so
    // the pixels are the same.
    w.setCompression(1);
    if (im.img) w.write(im.img->convertToFormat(QImage::Format_RGB888));
    o[QStringLiteral("png")] = QString::fromLatin1(png.toBase64());
    return o;
}

} // namespace

// Builds the whole project as text in memory and writes no file. dir must be the folder the
// project will be stored in, since picture paths are made relative to it and resolved against that
// folder on reading.
QByteArray projectjson(const maincore& core, const std::vector<projectwindow>& windows,
                       const QString& dir, const std::optional<QString>& recoveryof) {
    QJsonObject top;
    top[QStringLiteral("format")] = formatname;
    top[QStringLiteral("version")] = projectversion;
    const dtm* dst = core.dt[1][0].get();
    const mshbs* dm = dst && dst->msh ? &dst->msh->msh : nullptr;
    top[QStringLiteral("grid")] = QJsonArray{dm ? dm->wd : 0, dm ? dm->ht : 0};
    QJsonObject st;
    st[QStringLiteral("maskWidth")] = double(core.mskwd);
    st[QStringLiteral("antialias")] = core.antialiasch != 0;
    st[QStringLiteral("thinDiffusion")] = core.thindiffusionch != 0;
    top[QStringLiteral("settings")] = st;
    top[QStringLiteral("background")] = core.dstimgnm;
    if (recoveryof) top[QStringLiteral("recoveryOf")] = *recoveryof;

    // One entry per picture object, so a picture two slots share stays shared.
    QJsonArray pics, docs;
    std::map<const imgd*, int32_t> picindex;
    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < imgmax; ++p) {
            const dtm* d = core.dt[size_t(q)][size_t(p)].get();
            if (!d || !d->img) continue;
            // The index offered is the current length of pics, which is the place the next append
            // fills. The first picture gets 0; a second slot holding the same object finds that
            // entry, so fresh is false, nothing is appended and both documents write index 0.
            auto [it, fresh] = picindex.try_emplace(d->img.get(), int32_t(pics.size()));
            if (fresh) pics.append(picturejson(*d->img, dir));
            QJsonObject o;
            o[QStringLiteral("row")] = q;
            o[QStringLiteral("slot")] = p;
            o[QStringLiteral("type")] = int(d->type);
            o[QStringLiteral("picture")] = it->second;
            if (d->type < 2 && d->msh) {
                o[QStringLiteral("mesh")] = meshjson(d->msh->msh);
                // The reader wants exactly one byte per mesh point, so a copy is brought to that
                // length, with points that have no entry written as not selected.
                std::vector<uint8_t> sel = d->msh->sel.pt;
                sel.resize(size_t(d->msh->msh.npoints()), 0);
                o[QStringLiteral("selection")] = packed(sel);
            } else if (d->type == 2) {
                // A reference without a placement of its own is written as lying at the origin in
                // its full size, the same placement putpicture gives a new picture.
                const magnfd m = d->mgn.value_or(magnfd(0, 0, d->img->dx, d->img->dy));
                o[QStringLiteral("placement")] =
                    QJsonArray{double(m.x), double(m.y), double(m.w), double(m.h)};
            }
            docs.append(o);
        }
    top[QStringLiteral("pictures")] = pics;
    top[QStringLiteral("documents")] = docs;

    QJsonArray wins;
    for (const projectwindow& w : windows) {
        QJsonObject o;
        o[QStringLiteral("kind")] = w.mesh ? QStringLiteral("mesh") : QStringLiteral("image");
        o[QStringLiteral("number")] = w.nm;
        o[QStringLiteral("shows")] = QJsonArray{w.shows.x, w.shows.y};
        QJsonArray views;
        for (const projectview& v : w.views) {
            QJsonObject vo;
            vo[QStringLiteral("row")] = v.q;
            vo[QStringLiteral("slot")] = v.p;
            vo[QStringLiteral("centre")] = QJsonArray{double(v.centre.x), double(v.centre.y)};
            vo[QStringLiteral("magnification")] = v.mgnf;
            views.append(vo);
        }
        o[QStringLiteral("views")] = views;
        // A backup is only written if it fits the grid being saved, because readwindow would
        // reject the whole project over a wrong length. Leaving the key out is allowed there.
        if (w.mesh && dm && w.backup[0].size() == size_t(4 * dm->wd * dm->ht))
            o[QStringLiteral("colourBackup")] = planesjson(w.backup);
        wins.append(o);
    }
    top[QStringLiteral("windows")] = wins;
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

bool saveproject(const maincore& core, const std::vector<projectwindow>& windows,
                 const QString& path, QString& err, const std::optional<QString>& recoveryof) {
    // The text is complete before savefile is called, so nothing in building it can interrupt a
    // write that has begun.
    const QByteArray bytes = projectjson(core, windows, QFileInfo(path).absolutePath(), recoveryof);
    // The checked save: a failed write keeps the old file and says why.
    return savefile(
        path, [&](QIODevice& out, QString*) { return out.write(bytes) == bytes.size(); }, &err);
}

} // namespace morvane
