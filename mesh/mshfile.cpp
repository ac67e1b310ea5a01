// The .msh text file of a mesh: the reading constructor and savemsh.
#include "core/membudget.h"
#include "core/savefile.h"
#include "core/textfmt.h"
#include "mesh/mshbs.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace morvane {

namespace {

// Walks the lines of a text held in memory; a line ends at CR LF, LF or CR. A text that
// ends with a line end has no further (empty) line after it.
class linereader {
  public:
    explicit linereader(std::string_view text) : t(text) {}

    bool next(std::string_view& line) {
        if (pos >= t.size()) return false;
        const size_t start = pos;
        while (pos < t.size() && t[pos] != '\n' && t[pos] != '\r') ++pos;
        line = t.substr(start, pos - start);
        if (pos < t.size()) {
            if (t[pos] == '\r' && pos + 1 < t.size() && t[pos + 1] == '\n') ++pos;
            ++pos;
        }
        return true;
    }

    // Bytes not read yet: an upper bound for the number of lines still to come.
    size_t remaining() const { return t.size() - pos; }

  private:
    std::string_view t;
    size_t pos = 0;
};

bool isblank(char c) {
    return c == '\t' || c == '\v' || c == '\f';
}

// Splits a line at spaces and commas, dropping empty tokens; stops after `max` tokens.
// Other blanks at the ends of a token are not part of it.
int splittokens(std::string_view line, std::string_view* out, int max) {
    int n = 0;
    size_t k = 0;
    while (n < max && k < line.size()) {
        while (k < line.size() && (line[k] == ' ' || line[k] == ',')) ++k;
        const size_t start = k;
        while (k < line.size() && line[k] != ' ' && line[k] != ',') ++k;
        std::string_view tok = line.substr(start, k - start);
        while (!tok.empty() && isblank(tok.front())) tok.remove_prefix(1);
        while (!tok.empty() && isblank(tok.back())) tok.remove_suffix(1);
        if (!tok.empty()) out[n++] = tok;
    }
    return n;
}

bool parsecount(std::string_view tok, int32_t& out) {
    int64_t v = 0;
    if (!parseinvint(tok, v)) return false;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    out = int32_t(v);
    return true;
}

float parsecoord(const std::string_view* tok, int ntok, int k) {
    float v = 0;
    if (k >= ntok || !parseinvfloat(tok[k], v) || !std::isfinite(v)) return 0;
    return v;
}

// Mask code m read back as the flags m mod 16 (upper-left) and m div 16 (lower-right).
posbyt parsemask(const std::string_view* tok, int ntok) {
    float v = 0;
    if (ntok < 3 || !parseinvfloat(tok[2], v) || std::isnan(v)) return {0, 0};
    int32_t m = 0;
    if (v > 255)
        m = 255;
    else if (v < float(std::numeric_limits<int32_t>::min()))
        m = std::numeric_limits<int32_t>::min();
    else
        m = int32_t(v);
    return {uint8_t(m % 16), uint8_t(m / 16)};
}

// Largest s with s*s <= n.
int64_t isqrt(int64_t n) {
    int64_t s = int64_t(std::sqrt(double(n)));
    while (s > 0 && s * s > n) --s;
    while ((s + 1) * (s + 1) <= n) ++s;
    return s;
}

QString oneline(const QString& s) {
    QString r = s;
    r.replace(QLatin1String("\r\n"), QLatin1String(" "));
    r.replace(u'\r', u' ');
    r.replace(u'\n', u' ');
    return r;
}

} // namespace

bool meshfilefits(const QString& path, QString* why) {
    const int64_t size = QFileInfo(path).size();
    const int64_t perbyte = 1 + int64_t(sizeof(posflt) + sizeof(posbyt));
    if (memoryfits(memoryneed(size, perbyte), why)) return true;
    if (why) *why = QStringLiteral("reading the file ") + *why;
    return false;
}

mshbs::mshbs(const QString& st, mshread* found) : wd(0), ht(0), type(3), name(st) {
    const QFileInfo info(st);
    QByteArray bytes;
    bool readable = false;
    if (info.exists() && info.isFile()) {
        QFile f(st);
        if (f.open(QIODevice::ReadOnly)) {
            bytes = f.readAll();
            readable = f.error() == QFileDevice::NoError;
        }
    }

    std::string_view text(bytes.constData(), size_t(bytes.size()));
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    linereader lines(text);

    // Comment and header.
    std::string_view line1, line2;
    std::string_view tok[3];
    int32_t w = 0, h = 0;
    bool header = readable && lines.next(line1) && lines.next(line2);
    if (header) {
        const int ntok = splittokens(line2, tok, 2);
        header = ntok == 2 && parsecount(tok[0], w) && parsecount(tok[1], h);
    }
    if (header) comm = QString::fromUtf8(line1.data(), qsizetype(line1.size()));
    if (!header || w <= 0 || h <= 0) {
        average();
        averagebox();
        return;
    }
    const int64_t announced = (int64_t(w) + 1) * (int64_t(h) + 1);
    if (announced > std::numeric_limits<int32_t>::max()) {
        comm.clear();
        average();
        averagebox();
        return;
    }

    // Point lines. The arrays grow with the lines actually present, so a header that
    // announces more points than the file holds costs no memory.
    const size_t reserve = std::min<size_t>(size_t(announced), lines.remaining() / 2 + 1);
    mps.reserve(reserve);
    msk.reserve(reserve);
    std::string_view line;
    while (int64_t(mps.size()) < announced && lines.next(line)) {
        const int ntok = splittokens(line, tok, 3);
        mps.push_back({parsecoord(tok, ntok, 0), parsecoord(tok, ntok, 1)});
        msk.push_back(parsemask(tok, ntok));
    }

    if (found) *found = {announced, int64_t(mps.size())};
    if (int64_t(mps.size()) == announced) {
        wd = w;
        ht = h;
    } else if (mps.size() < 4) {
        // Too few points for one cell.
        mps = {};
        msk = {};
    } else {
        // The file ended early: keep the largest square grid of the points read.
        const int64_t side = isqrt(int64_t(mps.size()));
        wd = ht = int32_t(side - 1);
        mps.resize(size_t(side * side));
        msk.resize(size_t(side * side));
        mps.shrink_to_fit();
        msk.shrink_to_fit();
    }
    average();
    averagebox();
}

bool mshbs::savemsh(QString* reason) const {
    QByteArray out;
    out.reserve(qsizetype(64 + mps.size() * 32));
    const QByteArray eol("\r\n");
    out += oneline(comm).toUtf8();
    out += eol;
    out += cformatfile(QStringLiteral(" {0}  {1}  {2:F3}  {3:F3}  {4:F3}  {5:F3} "),
                       {wd, ht, avgbox[2].x, avgbox[2].y, avgbox[3].x, avgbox[3].y})
               .toUtf8();
    out += eol;
    const bool masked = msk.size() == mps.size();
    const QString pointfmt = QStringLiteral(" {0:F4}  {1:F4}  {2} ");
    for (size_t k = 0; k < mps.size(); ++k) {
        const int code = masked ? int(msk[k].y) * 16 + int(msk[k].x) : 0;
        out += cformatfile(pointfmt, {mps[k].x, mps[k].y, code}).toUtf8();
        out += eol;
    }

    return savefile(
        name, [&](QIODevice& o, QString*) { return o.write(out) == out.size(); }, reason);
}

} // namespace morvane
