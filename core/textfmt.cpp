// Composite formatting, number parsing and file-name splitting shared by every layer.
#include "core/textfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace morvane {

namespace {

// A finite number as exact decimal digits: sign, integer digits without leading zeros ("" when
// the integer part is 0) and fraction digits.
struct decnum {
    bool neg = false;
    std::string ip;
    std::string fp;
};

decnum fromint(long long v) {
    decnum n;
    n.neg = v < 0;
    unsigned long long a =
        n.neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    if (a != 0) n.ip = std::to_string(a);
    return n;
}

// The exact decimal value of a finite double: every binary fraction 2^-k has exactly k decimal
// digits, so printing as many fraction digits as the value has fraction bits loses nothing.
decnum fromreal(double v) {
    decnum n;
    n.neg = std::signbit(v);
    const double a = std::fabs(v);
    if (a == 0) return n;
    int e = 0;
    std::frexp(a, &e);
    const int fracdigits = std::clamp(53 - e, 0, 1074);
    char buf[1200];
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, fracdigits);
    const std::string_view t(buf, static_cast<size_t>(r.ptr - buf));
    const size_t dot = t.find('.');
    std::string_view ip = t.substr(0, dot);
    while (!ip.empty() && ip.front() == '0') ip.remove_prefix(1);
    n.ip.assign(ip);
    if (dot != std::string_view::npos) {
        std::string_view fp = t.substr(dot + 1);
        while (!fp.empty() && fp.back() == '0') fp.remove_suffix(1);
        n.fp.assign(fp);
    }
    return n;
}

// Rounds to `decimals` fraction digits, halves away from zero; fp gets exactly that length.
void roundto(decnum& n, int decimals) {
    const size_t d = static_cast<size_t>(decimals);
    if (n.fp.size() > d) {
        // The magnitude rounds up exactly when the first dropped digit is 5 or more.
        const bool up = n.fp[d] >= '5';
        n.fp.resize(d);
        if (up) {
            bool carry = true;
            for (size_t k = d; carry && k-- > 0;) {
                if (n.fp[k] == '9')
                    n.fp[k] = '0';
                else {
                    ++n.fp[k];
                    carry = false;
                }
            }
            for (size_t k = n.ip.size(); carry && k-- > 0;) {
                if (n.ip[k] == '9')
                    n.ip[k] = '0';
                else {
                    ++n.ip[k];
                    carry = false;
                }
            }
            if (carry) n.ip.insert(n.ip.begin(), '1');
        }
    }
    n.fp.resize(d, '0');
}

bool iszero(const decnum& n) {
    return n.ip.empty() && std::all_of(n.fp.begin(), n.fp.end(), [](char c) { return c == '0'; });
}

void appendascii(QString& out, std::string_view s, QStringView sep) {
    for (char c : s) {
        if (c == '.')
            out.append(sep);
        else
            out.append(QLatin1Char(c));
    }
}

bool appendnonfinite(QString& out, double v) {
    if (std::isnan(v))
        out.append(QLatin1String("NaN"));
    else if (std::isinf(v))
        out.append(v < 0 ? QLatin1String("-Infinity") : QLatin1String("Infinity"));
    else
        return false;
    return true;
}

// "F<n>": n fixed decimals. A value that rounds to zero prints without a minus sign ("0.000",
// not "-0.000"), so mesh files never carry negative zeros.
void appendfixed(QString& out, decnum n, int decimals, QStringView sep) {
    roundto(n, decimals);
    if (n.neg && !iszero(n)) out.append(QLatin1Char('-'));
    if (n.ip.empty())
        out.append(QLatin1Char('0'));
    else
        appendascii(out, n.ip, {});
    if (decimals > 0) {
        out.append(sep);
        appendascii(out, n.fp, {});
    }
}

// Default text of a real: the shortest digits that read back to the same value, laid out as the
// general format does: plain notation while 1E-04 <= |v| and the integer part has no more digits
// than max(15, digit count), otherwise d.dddE+xx. Zero of either sign prints "0".
template <typename T> void appendshortest(QString& out, T v, QStringView sep) {
    if (appendnonfinite(out, double(v))) return;
    if (v == 0) {
        out.append(QLatin1Char('0'));
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view t(buf, static_cast<size_t>(r.ptr - buf));
    const bool neg = t.front() == '-';
    if (neg) t.remove_prefix(1);
    const size_t epos = t.find('e');
    std::string digits;
    for (char c : t.substr(0, epos))
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exp10 = 0;
    std::string_view es = t.substr(epos + 1);
    if (!es.empty() && es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp10);
    const int nd = static_cast<int>(digits.size());
    const int scale = exp10 + 1; // digits before the decimal point
    if (neg) out.append(QLatin1Char('-'));
    if (scale < -3 || scale > std::max(nd, 15)) {
        out.append(QLatin1Char(digits[0]));
        if (nd > 1) {
            out.append(sep);
            appendascii(out, std::string_view(digits).substr(1), {});
        }
        out.append(QLatin1Char('E'));
        out.append(QLatin1Char(exp10 < 0 ? '-' : '+'));
        const int ae = exp10 < 0 ? -exp10 : exp10;
        if (ae < 10) out.append(QLatin1Char('0'));
        out.append(QString::number(ae));
    } else if (scale <= 0) {
        out.append(QLatin1Char('0'));
        out.append(sep);
        for (int k = 0; k < -scale; ++k) out.append(QLatin1Char('0'));
        appendascii(out, digits, {});
    } else if (scale >= nd) {
        appendascii(out, digits, {});
        for (int k = nd; k < scale; ++k) out.append(QLatin1Char('0'));
    } else {
        appendascii(out, std::string_view(digits).substr(0, static_cast<size_t>(scale)), {});
        out.append(sep);
        appendascii(out, std::string_view(digits).substr(static_cast<size_t>(scale)), {});
    }
}

// Custom numeric formats: up to three sections "positive;negative;zero".
struct section {
    QStringView text;
    int intcount = 0;   // "0"/"#" before the decimal point
    int firstzero = -1; // index of the first integer "0", -1 when none
    int fraccount = 0;  // "0"/"#" after the decimal point
    int lastzero = -1;  // index of the last fraction "0", -1 when none
    bool hasdot = false;
};

// Splits at ";" outside quotes and escapes. A third ";" ends the zero section.
int splitsections(QStringView f, QStringView out[3]) {
    int count = 0;
    qsizetype start = 0;
    for (qsizetype k = 0; k < f.size(); ++k) {
        const QChar c = f[k];
        if (c == u'\'' || c == u'"') {
            ++k;
            while (k < f.size() && f[k] != c) ++k;
        } else if (c == u'\\') {
            ++k;
        } else if (c == u';') {
            out[count++] = f.mid(start, k - start);
            start = k + 1;
            if (count == 3) return count;
        }
    }
    out[count++] = f.mid(start);
    return count;
}

section analyse(QStringView t) {
    section s;
    s.text = t;
    for (qsizetype k = 0; k < t.size(); ++k) {
        const QChar c = t[k];
        if (c == u'\'' || c == u'"') {
            ++k;
            while (k < t.size() && t[k] != c) ++k;
        } else if (c == u'\\') {
            ++k;
        } else if (c == u'0' || c == u'#') {
            if (!s.hasdot) {
                if (c == u'0' && s.firstzero < 0) s.firstzero = s.intcount;
                ++s.intcount;
            } else {
                if (c == u'0') s.lastzero = s.fraccount;
                ++s.fraccount;
            }
        } else if (c == u'.') {
            s.hasdot = true;
        }
    }
    return s;
}

// The section that serves `which` (0 positive, 1 negative, 2 zero): a missing or empty section
// falls back to the first.
int findsection(const QStringView secs[3], int count, int which) {
    if (which < count && !secs[which].isEmpty()) return which;
    return 0;
}

void appendcustom(QString& out, const decnum& value, QStringView fmt, QStringView sep) {
    QStringView secs[3];
    const int count = splitsections(fmt, secs);
    decnum n = value;
    const bool zero0 = iszero(n);
    int which = zero0 ? findsection(secs, count, 2) : n.neg ? findsection(secs, count, 1) : 0;
    section s = analyse(secs[which]);
    roundto(n, s.fraccount);
    if (iszero(n)) {
        // Zero after rounding: the zero section when there is one, else the first, no sign.
        n.neg = false;
        const int z = findsection(secs, count, 2);
        if (z != which) {
            which = z;
            s = analyse(secs[which]);
            n.fp.assign(static_cast<size_t>(s.fraccount), '0');
        }
    }
    // Only the first section prints the sign itself; the others carry it as a literal.
    if (n.neg && which == 0) out.append(QLatin1Char('-'));

    int sig = -1; // last non-zero fraction digit
    for (int k = 0; k < s.fraccount; ++k)
        if (n.fp[static_cast<size_t>(k)] != '0') sig = k;
    const int fracshown = std::max(s.lastzero, sig) + 1;
    const int nint = static_cast<int>(n.ip.size());

    const QStringView t = s.text;
    int intidx = 0;
    int fracidx = 0;
    bool afterdot = false;
    for (qsizetype k = 0; k < t.size(); ++k) {
        const QChar c = t[k];
        if (c == u'\'' || c == u'"') {
            ++k;
            while (k < t.size() && t[k] != c) out.append(t[k++]);
        } else if (c == u'\\') {
            if (++k < t.size()) out.append(t[k]);
        } else if ((c == u'0' || c == u'#') && !afterdot) {
            if (intidx == 0 && nint > s.intcount)
                appendascii(out, std::string_view(n.ip).substr(0, size_t(nint - s.intcount)), {});
            const int p = s.intcount - 1 - intidx; // power of ten of this position
            if (p < nint)
                out.append(QLatin1Char(n.ip[size_t(nint - 1 - p)]));
            else if (s.firstzero >= 0 && intidx >= s.firstzero)
                out.append(QLatin1Char('0'));
            ++intidx;
        } else if (c == u'0' || c == u'#') {
            if (fracidx < fracshown) out.append(QLatin1Char(n.fp[size_t(fracidx)]));
            ++fracidx;
        } else if (c == u'.') {
            if (afterdot) continue; // only the first point counts
            afterdot = true;
            if (s.intcount == 0) appendascii(out, n.ip, {});
            if (fracshown > 0) out.append(sep);
        } else if (c == u',') {
            // Digit grouping and scaling are not used by the program's texts.
        } else {
            out.append(c);
        }
    }
}

void appendarg(QString& out, const fmtarg& a, QStringView f, QStringView sep) {
    if (a.k == fmtarg::kind::text) {
        out.append(a.s);
        return;
    }
    const bool isint = a.k == fmtarg::kind::integer;
    if (!isint && !std::isfinite(a.d)) {
        appendnonfinite(out, a.d);
        return;
    }
    // Standard "F"/"f" with an optional count of decimals ("F" alone: two).
    if (!f.isEmpty() && (f[0] == u'F' || f[0] == u'f') && f.size() <= 3) {
        int decimals = 0;
        bool ok = true;
        for (qsizetype k = 1; k < f.size(); ++k) {
            if (!f[k].isDigit() || f[k].unicode() > 127)
                ok = false;
            else
                decimals = decimals * 10 + (f[k].unicode() - '0');
        }
        if (ok) {
            if (f.size() == 1) decimals = 2;
            appendfixed(out, isint ? fromint(a.i) : fromreal(a.d), decimals, sep);
            return;
        }
    }
    if (f.isEmpty() || f == u"G" || f == u"g" || f == u"R" || f == u"r") {
        if (isint)
            out.append(QString::number(a.i));
        else if (a.k == fmtarg::kind::real32)
            appendshortest(out, float(a.d), sep);
        else
            appendshortest(out, a.d, sep);
        return;
    }
    appendcustom(out, isint ? fromint(a.i) : fromreal(a.d), f, sep);
}

bool readuint(QStringView s, qsizetype& k, long long& v) {
    const qsizetype start = k;
    v = 0;
    while (k < s.size() && s[k] >= u'0' && s[k] <= u'9') {
        v = v * 10 + (s[k].unicode() - '0');
        if (v > 1000000) return false;
        ++k;
    }
    return k > start;
}

void skipblanks(QStringView s, qsizetype& k) {
    while (k < s.size() && s[k] == u' ') ++k;
}

// Parses the item starting at fmt[k] == '{'. Returns false when it is malformed.
bool appenditem(QString& out, QStringView fmt, qsizetype& k, std::initializer_list<fmtarg> args,
                QStringView sep) {
    qsizetype p = k + 1;
    long long index = 0;
    if (!readuint(fmt, p, index)) return false;
    skipblanks(fmt, p);
    long long width = 0;
    bool left = false;
    if (p < fmt.size() && fmt[p] == u',') {
        ++p;
        skipblanks(fmt, p);
        if (p < fmt.size() && fmt[p] == u'-') {
            left = true;
            ++p;
        }
        if (!readuint(fmt, p, width)) return false;
        skipblanks(fmt, p);
    }
    QStringView f;
    if (p < fmt.size() && fmt[p] == u':') {
        const qsizetype fs = ++p;
        while (p < fmt.size() && fmt[p] != u'}' && fmt[p] != u'{') ++p;
        f = fmt.mid(fs, p - fs);
    }
    if (p >= fmt.size() || fmt[p] != u'}') return false;
    if (index >= static_cast<long long>(args.size())) return false;

    QString text;
    appendarg(text, *(args.begin() + index), f, sep);
    const qsizetype pad = std::max<qsizetype>(0, static_cast<qsizetype>(width) - text.size());
    if (!left) out.append(QString(pad, u' '));
    out.append(text);
    if (left) out.append(QString(pad, u' '));
    k = p + 1;
    return true;
}

// A malformed item ("{x}", "{0", an index without an argument) and a lone "}" are copied as
// they stand, so a broken format shows itself in the text instead of failing.
QString compose(QStringView sep, QStringView fmt, std::initializer_list<fmtarg> args) {
    QString out;
    out.reserve(fmt.size() + 16);
    qsizetype k = 0;
    while (k < fmt.size()) {
        const QChar c = fmt[k];
        if (c == u'{') {
            if (k + 1 < fmt.size() && fmt[k + 1] == u'{') {
                out.append(u'{');
                k += 2;
            } else if (!appenditem(out, fmt, k, args, sep)) {
                out.append(c);
                ++k;
            }
        } else if (c == u'}') {
            out.append(c);
            k += (k + 1 < fmt.size() && fmt[k + 1] == u'}') ? 2 : 1;
        } else {
            out.append(c);
            ++k;
        }
    }
    return out;
}

} // namespace

QString cformat(const QLocale& loc, const QString& fmt, std::initializer_list<fmtarg> args) {
    const QString sep = loc.decimalPoint();
    return compose(sep, fmt, args);
}

QString cformat(const QString& fmt, std::initializer_list<fmtarg> args) {
    return cformat(QLocale(), fmt, args);
}

QString cformatfile(const QString& fmt, std::initializer_list<fmtarg> args) {
    return compose(u".", fmt, args);
}

QString floattext(float v, const QLocale& loc) {
    QString out;
    appendshortest(out, v, loc.decimalPoint());
    return out;
}

QString floattext(double v, const QLocale& loc) {
    QString out;
    appendshortest(out, v, loc.decimalPoint());
    return out;
}

// Blanks around the number, a sign, group separators at their places, the locale's decimal
// separator and an exponent are accepted; anything else, a value out of the float range and
// the words for infinity and not-a-number give 0.
float tofloat(const QString& s, const QLocale& loc) {
    bool ok = false;
    const float v = loc.toFloat(s.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

namespace {
// Takes off one leading "+" or "-"; what follows must begin with a digit (or a point when
// allowed), which keeps out "inf", "nan", blanks and a second sign.
bool takesign(std::string_view& t, bool& neg, bool allowpoint) {
    neg = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return false;
    const char c = t.front();
    return (c >= '0' && c <= '9') || (allowpoint && c == '.');
}

// Whether a well-formed decimal text ("123.45e-6") is below 1 in magnitude, from its digits and
// exponent alone, so that even texts beyond the range of a double are judged.
bool belowone(std::string_view t) {
    long long mag = 0; // the value lies in [10^(mag-1), 10^mag)
    bool seen = false;
    size_t k = 0;
    for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k) {
        if (t[k] != '0') seen = true;
        if (seen) ++mag;
    }
    if (k < t.size() && t[k] == '.') {
        for (++k; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k) {
            if (!seen && t[k] != '0')
                seen = true;
            else if (!seen)
                --mag;
        }
    }
    long long e = 0;
    bool eneg = false;
    if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
        ++k;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) eneg = t[k++] == '-';
        for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k)
            e = std::min<long long>(e * 10 + (t[k] - '0'), 1000000000);
    }
    return mag + (eneg ? -e : e) <= 0;
}
} // namespace

bool parseinvfloat(std::string_view tok, float& out) {
    std::string_view t = tok;
    bool neg = false;
    if (!takesign(t, neg, true)) return false;
    const char* end = t.data() + t.size();
    float v = 0;
    const auto r = std::from_chars(t.data(), end, v, std::chars_format::general);
    if (r.ptr != end) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too small for a float reads as zero; too large is not a number of the file.
        if (!belowone(t)) return false;
        v = 0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = neg ? -v : v;
    return true;
}

bool parseinvint(std::string_view tok, int64_t& out) {
    std::string_view t = tok;
    bool neg = false;
    if (!takesign(t, neg, false)) return false;
    const char* end = t.data() + t.size();
    uint64_t a = 0;
    const auto r = std::from_chars(t.data(), end, a);
    if (r.ec != std::errc() || r.ptr != end) return false;
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (neg ? 1 : 0);
    if (a > limit) return false;
    out = neg ? int64_t(0 - a) : int64_t(a);
    return true;
}

QString getfilename(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString getfilenamewithoutextension(const QString& path) {
    const QString name = getfilename(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString getextension(const QString& path) {
    const QString name = getfilename(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1) return QString();
    return name.mid(dot);
}

// The part before the file name without its trailing separators; "/" for a file in the root,
// "" for a bare file name or the root itself.
QString getdirectoryname(const QString& path) {
    qsizetype end = path.lastIndexOf(u'/');
    if (end < 0) return QString();
    const bool isroot = end == path.size() - 1 && path.count(u'/') == path.size();
    if (isroot) return QString();
    while (end > 0 && path[end - 1] == u'/') --end;
    if (end == 0) return QStringLiteral("/");
    return path.left(end);
}

} // namespace morvane
