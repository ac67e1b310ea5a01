// The memory budget: the limit, the program's growth since start from /proc, the need check
// and the size syntax.
#include "core/membudget.h"

#include <QFile>
#include <QLocale>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include <unistd.h>

namespace morvane {

namespace {

// Measures what new documents may take: a limit set at first use, less the growth of resident
// memory since then. The public functions that read or set the limit call initmemorybudget first,
// so whichever runs first takes the baseline. memoryfits tests a need against memoryfree and words
// the refusal.
std::once_flag fixed;
std::atomic<int64_t> limit{0};    // bytes; 0: none beyond the system's
std::atomic<int64_t> baseline{0}; // resident bytes when the budget was fixed
std::atomic<bool> given{false};

// A field of /proc/meminfo in bytes, or -1.
int64_t meminfo(const char* key) {
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // The colon ends the key, so a longer field name with the same beginning does not match.
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith(k)) continue;
        bool ok = false;
        const qint64 kb = line.mid(k.size()).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kb * 1024 : -1;
    }
    return -1;
}

int64_t resident() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // statm counts pages and its second field is the resident set: 2560 pages of 4096 bytes give
    // 10485760.
    const QList<QByteArray> v = f.readAll().split(' ');
    const long page = ::sysconf(_SC_PAGESIZE);
    return v.size() > 1 ? v[1].toLongLong() * (page > 0 ? page : 4096) : 0;
}

// Gives -1 when neither field can be read, so callers must handle a result that is not positive.
int64_t systemfree() {
    const int64_t a = meminfo("MemAvailable");
    return a > 0 ? a : meminfo("MemFree");
}

void fix(bool* envok) {
    baseline = resident();
    const QByteArray env = qgetenv(memorylimitenv);
    int64_t b = 0;
    if (!env.isEmpty() && parsememsize(QString::fromLocal8Bit(env), b)) {
        limit = b;
        given = true;
        return;
    }
    // An invalid setting is only reported; the limit still falls back to 80 % of the free memory.
    if (!env.isEmpty() && envok) *envok = false;
    const int64_t a = systemfree();
    limit = a > 0 ? int64_t(double(a) * 0.8) : 0;
}

} // namespace

bool initmemorybudget() {
    bool ok = true;
    // Only the call that runs fix can return false; later calls return true even after an invalid
    // setting.
    std::call_once(fixed, [&] { fix(&ok); });
    return ok;
}

void setmemorylimit(int64_t bytes) {
    // Fixing first takes the baseline and keeps a later first use from overwriting the limit
    // stored here.
    initmemorybudget();
    limit = bytes > 0 ? bytes : 0;
    given = bytes > 0;
}

int64_t memorylimit() {
    initmemorybudget();
    return limit;
}

bool memorylimitgiven() {
    initmemorybudget();
    return given;
}

int64_t memoryfree() {
    initmemorybudget();
    const int64_t l = limit;
    // Without a limit the system is asked afresh at each call.
    if (l <= 0) return std::max<int64_t>(systemfree(), 0);
    // Shrinking below the baseline counts as no growth, so the result stays within the limit:
    // limit 1000 MB, baseline 50 MB, resident 250 MB leaves 800 MB.
    const int64_t grown = std::max<int64_t>(resident() - baseline, 0);
    return std::max<int64_t>(l - grown, 0);
}

bool memoryfits(int64_t need, QString* reason) {
    const int64_t f = memoryfree();
    if (need >= 0 && need <= f) return true;
    if (reason) {
        const QString n = need < 0 ? QStringLiteral("more than 8 EB") : bytestext(need);
        *reason = memorylimitgiven()
                      ? QStringLiteral("needs %1, more than the %2 left of the memory limit of %3")
                            .arg(n, bytestext(f), bytestext(memorylimit()))
                      : QStringLiteral("needs %1, more than the %2 this machine has free")
                            .arg(n, bytestext(f));
    }
    return false;
}

int64_t memoryneed(int64_t a, int64_t b, int64_t c, int64_t need) {
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    a = std::max<int64_t>(a, 0);
    b = std::max<int64_t>(b, 0);
    c = std::max<int64_t>(c, 0);
    need = std::max<int64_t>(need, 0);
    int64_t p = 0;
    // Each step is checked before its result is used: 3, 4, 5 and a need of 40 give 100.
    if (__builtin_mul_overflow(a, b, &p) || __builtin_mul_overflow(p, c, &p) ||
        __builtin_add_overflow(p, need, &p))
        return top;
    return p;
}

bool parsememsize(QStringView s, int64_t& bytes) {
    QString t = s.trimmed().toString().toLower();
    if (t.endsWith(QLatin1String("ib")))
        t.chop(2);
    else if (t.endsWith(QLatin1Char('b')) && t.size() > 1 && !t.at(t.size() - 2).isDigit())
        t.chop(1);
    double unit = 1;
    if (!t.isEmpty()) {
        const QChar u = t.back();
        const double k = 1024;
        if (u == QLatin1Char('k'))
            unit = k;
        else if (u == QLatin1Char('m'))
            unit = k * k;
        else if (u == QLatin1Char('g'))
            unit = k * k * k;
        else if (u == QLatin1Char('t'))
            unit = k * k * k * k;
        if (unit > 1) t.chop(1);
    }
    t = t.trimmed();
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (!c.isDigit() && c != QLatin1Char('.')) return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v) || v <= 0) return false;
    const double b = v * unit;
    // The upper bound lies just under 2^63, so the cast to int64_t cannot overflow.
    if (b < 1 || b >= 9.2e18) return false;
    // A fraction needs a unit: "1.5" is refused, "1.5k" gives 1536.
    if (unit == 1 && t.contains(QLatin1Char('.'))) return false;
    bytes = int64_t(b);
    return true;
}

QString bytestext(int64_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double v = double(bytes);
    int u = -1;
    // At least 1024 bytes arrive here, so the loop runs once or more and u is a valid index:
    // 1572864 becomes 1.5 MB.
    while (v >= 1024 && u < 5) {
        v /= 1024;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(QLocale::c().toString(v, 'f', v < 100 ? 1 : 0),
                                       QString::fromLatin1(units[u]));
}

} // namespace morvane
