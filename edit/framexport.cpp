// Frame file names and the export pipeline: one thread renders, a pool encodes and writes.
#include "edit/framexport.h"

#include "core/imgsave.h"

#include <QImage>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace morvane {

namespace {

// One piece of a pattern: literal text, or the number field with its width and zero flag.
struct patternpart {
    QString text;
    bool field = false;
    int width = 0;
    bool zeros = false;
};

// Splits the pattern; false with why when a % is not a field or %%.
bool parsepattern(const QString& pat, std::vector<patternpart>& parts, QString* why) {
    parts.clear();
    QString lit;
    for (qsizetype i = 0; i < pat.size(); ++i) {
        if (pat[i] != QLatin1Char('%')) {
            lit += pat[i];
            continue;
        }
        qsizetype j = i + 1;
        if (j < pat.size() && pat[j] == QLatin1Char('%')) {
            lit += QLatin1Char('%');
            i = j;
            continue;
        }
        patternpart f;
        f.field = true;
        if (j < pat.size() && pat[j] == QLatin1Char('0')) {
            f.zeros = true;
            ++j;
        }
        if (j < pat.size() && pat[j] >= QLatin1Char('1') && pat[j] <= QLatin1Char('9')) {
            f.width = pat[j].unicode() - '0';
            ++j;
        }
        if (j >= pat.size() || pat[j] != QLatin1Char('d')) {
            if (why) *why = QStringLiteral("a % in the name pattern must be %d, %Nd, %0Nd or %%");
            return false;
        }
        if (!lit.isEmpty()) parts.push_back({lit});
        lit.clear();
        parts.push_back(f);
        i = j;
    }
    if (!lit.isEmpty()) parts.push_back({lit});
    return true;
}

QString format(const std::vector<patternpart>& parts, int32_t f) {
    QString s;
    for (const patternpart& p : parts) {
        if (!p.field) {
            s += p.text;
            continue;
        }
        s += QStringLiteral("%1").arg(f, p.width, 10, QLatin1Char(p.zeros ? '0' : ' '));
    }
    return s;
}

// The pipeline: every worker takes the next frame number, renders it on one of the engines
// (produce(f, engine)) and writes it; the calling thread reports progress. Each worker renders
// on its own thread alone, so renders and encodes share the cores without waiting for each
// other.
exportresult runexport(const std::function<QImage(int32_t, int32_t)>& produce, int32_t engines,
                       const QString& pattern, int32_t first, int32_t last,
                       const std::function<bool(int32_t, int32_t)>& progress, int32_t workers,
                       int quality) {
    exportresult r;
    r.first = first;
    r.last = last;
    r.upto = first - 1;
    const int32_t total = std::max(last - first + 1, 0);
    std::vector<patternpart> parts;
    if (total == 0 || !parsepattern(pattern, parts, nullptr)) return r;
    workers = std::min(std::max(workers, 1), total);
    engines = std::clamp(engines, 1, workers);

    std::mutex mx;
    std::condition_variable changed; // an engine came free, a file was finished, a worker ended
    std::vector<char> enginefree(size_t(engines), 1);
    int32_t next = first; // the next frame to take
    bool stop = false;    // cancelled or failed: no new frame is taken
    int32_t running = workers;
    std::vector<char> written(size_t(total), 0);
    int32_t nwritten = 0;
    int32_t failed = -1;
    QString error;

    auto work = [&] {
        omp_set_num_threads(1);
        for (;;) {
            int32_t f = 0, e = 0;
            {
                std::unique_lock lk(mx);
                if (stop || next > last) break;
                f = next++;
                changed.wait(lk, [&] {
                    return stop ||
                           std::find(enginefree.begin(), enginefree.end(), 1) != enginefree.end();
                });
                if (stop) break;
                e = int32_t(std::find(enginefree.begin(), enginefree.end(), 1) -
                            enginefree.begin());
                enginefree[size_t(e)] = 0;
            }
            QImage im = produce(f, e);
            {
                std::lock_guard lk(mx);
                enginefree[size_t(e)] = 1;
            }
            changed.notify_all();
            QString err;
            const bool ok = saveimagefile(im, format(parts, f), quality, &err);
            im = QImage();
            {
                std::lock_guard lk(mx);
                if (ok) {
                    written[size_t(f - first)] = 1;
                    ++nwritten;
                } else if (failed < 0 || f < failed) {
                    failed = f;
                    error = err;
                    stop = true;
                }
            }
            changed.notify_all();
        }
        {
            std::lock_guard lk(mx);
            --running;
        }
        changed.notify_all();
    };

    std::vector<std::thread> pool;
    pool.reserve(size_t(workers));
    for (int32_t i = 0; i < workers; ++i) pool.emplace_back(work);

    // Progress until every worker has ended; a cancel stops the taking of new frames, and the
    // frames being written are finished.
    using namespace std::chrono_literals;
    for (;;) {
        int32_t n;
        {
            std::unique_lock lk(mx);
            changed.wait_for(lk, 30ms);
            if (running == 0) break;
            n = nwritten;
        }
        if (progress && !progress(n, total)) {
            {
                std::lock_guard lk(mx);
                if (failed < 0 && !stop) r.cancelled = true;
                stop = true;
            }
            changed.notify_all();
        }
    }
    for (std::thread& t : pool) t.join();

    r.written = nwritten;
    r.failed = failed;
    r.error = error;
    if (failed >= 0) r.cancelled = false;
    while (r.upto < last && written[size_t(r.upto + 1 - first)]) ++r.upto;
    if (progress && !r.cancelled && failed < 0) progress(nwritten, total);
    return r;
}

} // namespace

QString patternfault(const QString& pattern) {
    std::vector<patternpart> parts;
    QString why;
    if (pattern.isEmpty()) return QStringLiteral("the name pattern is empty");
    if (!parsepattern(pattern, parts, &why)) return why;
    const auto n =
        std::count_if(parts.begin(), parts.end(), [](const patternpart& p) { return p.field; });
    if (n == 0) return QStringLiteral("the name pattern has no number field such as %04d");
    if (n > 1) return QStringLiteral("the name pattern has more than one number field");
    if (savefmtof(format(parts, 0)) == savefmt::none)
        return QStringLiteral("the name pattern must end in .png, .jpg or .bmp");
    return {};
}

QString framename(const QString& pattern, int32_t f) {
    std::vector<patternpart> parts;
    if (!parsepattern(pattern, parts, nullptr)) return {};
    return format(parts, f);
}

QString exportresult::summary() const {
    const int32_t total = std::max(last - first + 1, 0);
    QString got = QStringLiteral("%1 of %2 frames written").arg(written).arg(total);
    if (upto >= first) {
        got += QStringLiteral(" (frames %1 to %2").arg(first).arg(upto);
        if (written > upto - first + 1)
            got += QStringLiteral(" and %1 later ones").arg(written - (upto - first + 1));
        got += QLatin1Char(')');
    }
    if (failed >= 0)
        return QStringLiteral("Frame %1 could not be written (%2); %3.")
            .arg(failed)
            .arg(error, got);
    if (cancelled) return QStringLiteral("Export cancelled; %1.").arg(got);
    return got + QLatin1Char('.');
}

namespace {

// Engines for an export: one per worker, as far as their pictures fit in a working budget.
int32_t enginecount(const sequence& s, int32_t workers) {
    constexpr double budget = 1024.0 * 1024 * 1024;
    double px = 0;
    if (!s.keys.empty())
        for (const keydoc& d : s.keys.front().docs)
            if (d.img) px += double(d.img->x) * double(d.img->y) * (d.type == 1 ? 2 : 1);
    // Colour-space rows of the working pictures and the two owner maps.
    const double bytes = std::max(px * 16 + (px > 0 ? 16.0 * px : 0), 1.0);
    return std::clamp(int32_t(budget / bytes), 1, std::max(workers, 1));
}

int32_t workercount(int32_t workers) {
    return workers > 0 ? workers : int32_t(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

exportresult exportframes(const sequence& s, const QString& pattern, int32_t first, int32_t last,
                          const std::function<bool(int32_t, int32_t)>& progress, int32_t encoders,
                          int quality) {
    const int32_t workers = workercount(encoders);
    const int32_t n = enginecount(s, std::min(workers, std::max(last - first + 1, 1)));
    std::vector<std::unique_ptr<framerender>> engines;
    for (int32_t i = 0; i < n; ++i) engines.push_back(std::make_unique<framerender>(s));
    // Documents are made one engine at a time: they are copied from the keys' pictures.
    std::mutex making;
    auto produce = [&](int32_t f, int32_t e) {
        framerender& fr = *engines[size_t(e)];
        const seqkey k = s.frame(f);
        if (holdsdocs(fr.engine(), k)) {
            applykey(fr.engine(), k);
        } else {
            std::lock_guard lk(making);
            applykey(fr.engine(), k);
        }
        // A picture of its own: the engine renders the next frame while this one is written.
        return composite(fr.engine()).copy();
    };
    return runexport(produce, n, pattern, first, last, progress, workers, quality);
}

exportresult writeframes(const std::vector<QImage>& frames, const QString& pattern, int32_t first,
                         int32_t encoders, int quality) {
    const int32_t workers = workercount(encoders);
    return runexport([&](int32_t f, int32_t) { return frames[size_t(f - first)]; }, workers,
                     pattern, first, first + int32_t(frames.size()) - 1, nullptr, workers, quality);
}

} // namespace morvane
