// Text helpers used by every layer: composite formatting ("{0,5:F3}"), culture-aware and
// invariant number parsing, the shortest float text, and file-name splitting.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace morvane {

// One argument of a composite format: an integer, a floating value or a text.
class fmtarg {
  public:
    enum class kind { integer, real32, real64, text };

    fmtarg(int v) : k(kind::integer), i(v) {}
    fmtarg(long v) : k(kind::integer), i(v) {}
    fmtarg(long long v) : k(kind::integer), i(v) {}
    fmtarg(unsigned v) : k(kind::integer), i(v) {}
    fmtarg(unsigned char v) : k(kind::integer), i(v) {}
    fmtarg(float v) : k(kind::real32), d(v) {}
    fmtarg(double v) : k(kind::real64), d(v) {}
    fmtarg(const char* v) : k(kind::text), s(QString::fromUtf8(v)) {}
    fmtarg(const std::string& v) : k(kind::text), s(QString::fromStdString(v)) {}
    fmtarg(const QString& v) : k(kind::text), s(v) {}

    kind k;
    long long i = 0;
    double d = 0;
    QString s;
};

// Formats fmt with the rules of the program's composite format strings:
// items {index[,width][:format]}, "{{" and "}}" for literal braces, standard formats
// "F0".."F9" (also "D"/"N" are not used), and custom numeric formats with up to three
// sections of "0", "#", "." and literal characters. loc gives the decimal separator.
QString cformat(const QLocale& loc, const QString& fmt, std::initializer_list<fmtarg> args);

// Screen texts: the user's locale (QLocale(), the application default).
QString cformat(const QString& fmt, std::initializer_list<fmtarg> args);

// File texts: "." as decimal separator whatever the user's locale.
QString cformatfile(const QString& fmt, std::initializer_list<fmtarg> args);

// Default conversion of a number to text: the shortest text that reads back to the same
// float (or double); "." or the locale's separator as decimal point.
QString floattext(float v, const QLocale& loc = QLocale());
QString floattext(double v, const QLocale& loc = QLocale());

// Culture-aware text to float as the panels read their boxes: leading and trailing blanks
// are allowed, anything unreadable gives 0.
float tofloat(const QString& s, const QLocale& loc = QLocale());

// Invariant parsing used by file readers: the whole token must be a number.
bool parseinvfloat(std::string_view tok, float& out); // decimal with optional sign, ".", exponent
bool parseinvint(std::string_view tok, int64_t& out); // decimal integer with optional sign

// File-name splitting on "/" (the program's path separator).
QString getfilename(const QString& path);                 // "dir/photo.jpg" -> "photo.jpg"
QString getfilenamewithoutextension(const QString& path); // -> "photo"
QString getextension(const QString& path);                // -> ".jpg", "" when none
QString getdirectoryname(const QString& path);            // -> "dir", "" when none

} // namespace morvane
