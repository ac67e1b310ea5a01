// Frame file names and the export pipeline: one thread renders, a pool encodes and writes.
#include "edit/framexport.h"

#include "core/imgsave.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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

// The pipeline: produce(f) renders frame f on the calling thread; a pool writes.
exportresult runexport(const std::function<QImage(int32_t)>& produce, const QString& pattern,
                       int32_t first, int32_t last,
                       const std::function<bool(int32_t, int32_t)>& progress, int32_t encoders,
                       int quality) {
    exportresult r;
    r.first = first;
    r.last = last;
    r.upto = first - 1;
    const int32_t total = std::max(last - first + 1, 0);
    std::vector<patternpart> parts;
    if (total == 0 || !parsepattern(pattern, parts, nullptr)) return r;
    if (encoders <= 0) encoders = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    encoders = std::min(encoders, total);

    std::mutex mx;
    std::condition_variable ready; // a frame was queued, or the end is near
    std::condition_variable space; // a frame was taken or written
    std::deque<std::pair<int32_t, QImage>> queue;
    bool done = false; // no more frames will be queued
    bool stop = false; // cancelled or failed: no new writes begin
    std::vector<char> written(size_t(total), 0);
    int32_t nwritten = 0;
    int32_t failed = -1;
    QString error;
    // Rendered frames wait here; a few per encoder keeps every encoder busy without holding
    // many pictures at once.
    const size_t capacity = size_t(encoders) + 2;

    auto encode = [&] {
        for (;;) {
            std::pair<int32_t, QImage> job;
            {
                std::unique_lock lk(mx);
                ready.wait(lk, [&] { return !queue.empty() || done || stop; });
                if (stop || queue.empty()) return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            space.notify_one();
            QString err;
            const bool ok = saveimagefile(job.second, format(parts, job.first), quality, &err);
            job.second = QImage();
            {
                std::lock_guard lk(mx);
                if (ok) {
                    written[size_t(job.first - first)] = 1;
                    ++nwritten;
                } else if (failed < 0 || job.first < failed) {
                    failed = job.first;
                    error = err;
                    stop = true;
                }
            }
            space.notify_all();
            if (!ok) ready.notify_all();
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(size_t(encoders));
    for (int32_t i = 0; i < encoders; ++i) pool.emplace_back(encode);

    // Reports progress; false once the export is to stop.
    auto report = [&]() -> bool {
        int32_t n;
        {
            std::lock_guard lk(mx);
            if (stop) return false;
            n = nwritten;
        }
        if (progress && !progress(n, total)) {
            {
                std::lock_guard lk(mx);
                stop = true;
                r.cancelled = failed < 0;
                queue.clear();
            }
            ready.notify_all();
            return false;
        }
        return true;
    };

    using namespace std::chrono_literals;
    for (int32_t f = first; f <= last; ++f) {
        if (!report()) break;
        QImage im = produce(f);
        std::unique_lock lk(mx);
        while (queue.size() >= capacity && !stop) {
            space.wait_for(lk, 30ms);
            if (queue.size() >= capacity && !stop) {
                lk.unlock();
                const bool go = report();
                lk.lock();
                if (!go) break;
            }
        }
        if (stop) break;
        queue.emplace_back(f, std::move(im));
        lk.unlock();
        ready.notify_one();
    }
    {
        std::lock_guard lk(mx);
        done = true;
    }
    ready.notify_all();
    // The last files are written; progress is still reported and may still cancel.
    for (;;) {
        std::unique_lock lk(mx);
        if (queue.empty() && nwritten + (failed >= 0 ? 1 : 0) >= total) break;
        if (stop) break;
        space.wait_for(lk, 30ms);
        lk.unlock();
        if (!report()) break;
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

exportresult exportframes(const sequence& s, const QString& pattern, int32_t first, int32_t last,
                          const std::function<bool(int32_t, int32_t)>& progress, int32_t encoders,
                          int quality) {
    framerender fr(s);
    return runexport([&](int32_t f) { return fr.render(f); }, pattern, first, last, progress,
                     encoders, quality);
}

exportresult writeframes(const std::vector<QImage>& frames, const QString& pattern, int32_t first,
                         int32_t encoders, int quality) {
    return runexport([&](int32_t f) { return frames[size_t(f - first)]; }, pattern, first,
                     first + int32_t(frames.size()) - 1, nullptr, encoders, quality);
}

} // namespace morvane
