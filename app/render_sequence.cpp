// morvane-render's sequence mode: the frames between project files as numbered pictures.
//
//   morvane-render --project A.mvproj --tween B.mvproj [--tween C.mvproj ...] --frames N
//                  [--ease linear|smooth] [--frame-range FIRST-LAST] [--threads N] [--time]
//                  [--memory-limit SIZE] -o 'out/frame%04d.png'
#include "app/render_sequence.h"

#include "core/membudget.h"
#include "core/textfmt.h"
#include "edit/framexport.h"
#include "edit/projectkey.h"
#include "edit/sequence.h"

#include <QDir>
#include <QFileInfo>

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace morvane {

namespace {

constexpr int exitbad = 2;
constexpr int jpegquality = 80;

struct badinput {
    QString what;
    QString why;
};

// Every refusal in this mode goes through here. The exception must be caught inside
// rendersequence: main calls that function outside its own try block, and the badinput main
// handles is a different type.
[[noreturn]] void fail(const QString& what, const QString& why) {
    throw badinput{what, why};
}

struct seqoptions {
    QStringList keys; // --project, then every --tween in order
    // 0 stands for "not given"; parse refuses it after its loop, as --frames itself accepts
    // nothing below 2.
    int32_t frames = 0;
    easing ease = easing::linear;
    // First and last frame, both included and counted from 0; unset means the whole sequence.
    std::optional<std::pair<int32_t, int32_t>> range;
    int threads = 0;
    bool time = false;
    QString out;
};

// Both bounds are inclusive. The range is tested only once the text has parsed, and v may hold an
// out-of-range number when the result is false, so callers use v only on success.
bool number(const QString& s, int64_t lo, int64_t hi, int64_t& v) {
    const QByteArray b = s.trimmed().toUtf8();
    return parseinvint(std::string_view(b.constData(), size_t(b.size())), v) && v >= lo && v <= hi;
}

seqoptions parse(const QStringList& args) {
    seqoptions o;
    QString project;
    // Steps the loop's own index onto the value, so the loop does not then read that value as an
    // option.
    auto value = [&](qsizetype& i) -> QString {
        if (i + 1 >= args.size()) fail(args[i], QStringLiteral("needs a value"));
        return args[++i];
    };
    QString range;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        int64_t v = 0;
        if (a == QLatin1String("--project")) {
            if (!project.isEmpty())
                fail(a, QStringLiteral("give the first key once; later keys with --tween"));
            project = value(i);
        } else if (a == QLatin1String("--tween")) {
            o.keys.push_back(value(i));
        } else if (a == QLatin1String("--frames")) {
            const QString s = value(i);
            // The upper bound also keeps the cast to int32_t below exact.
            if (!number(s, 2, 1000000, v))
                fail(s, QStringLiteral("--frames wants a number of frames, 2 or more"));
            o.frames = int32_t(v);
        } else if (a == QLatin1String("--ease")) {
            const QString s = value(i);
            if (s == QLatin1String("linear"))
                o.ease = easing::linear;
            else if (s == QLatin1String("smooth"))
                o.ease = easing::smooth;
            else
                fail(s, QStringLiteral("--ease wants linear or smooth"));
        } else if (a == QLatin1String("--frame-range")) {
            range = value(i);
        } else if (a == QLatin1String("--threads")) {
            const QString s = value(i);
            if (!number(s, 1, 1024, v))
                fail(s, QStringLiteral("--threads wants a positive number"));
            o.threads = int(v);
        } else if (a == QLatin1String("--time")) {
            o.time = true;
        } else if (a == QLatin1String("--memory-limit")) {
            const QString s = value(i);
            int64_t b = 0;
            if (!parsememsize(s, b))
                fail(s, QStringLiteral("--memory-limit wants a size in bytes, or with K, M or G"));
            // Applied during parsing rather than kept in the options, so the limit is set before
            // run reads the first key.
            setmemorylimit(b);
        } else if (a == QLatin1String("-o")) {
            o.out = value(i);
        } else {
            fail(a, QStringLiteral(
                        "not an option of a sequence (--project, --tween, --frames, --ease, "
                        "--frame-range, --threads, --time, --memory-limit, -o)"));
        }
    }
    if (project.isEmpty())
        fail(QStringLiteral("--tween"), QStringLiteral("needs the first key with --project"));
    // Put in front only now because --project may stand anywhere: "--tween B --project A --tween
    // C" gives the keys A, B, C.
    o.keys.prepend(project);
    if (o.frames == 0)
        fail(QStringLiteral("--frames"), QStringLiteral("a sequence needs the number of frames"));
    if (o.out.isEmpty())
        fail(QStringLiteral("-o"),
             QStringLiteral("a name pattern such as 'out/frame%04d.png' is required"));
    const QString fault = patternfault(o.out);
    if (!fault.isEmpty()) fail(o.out, fault);
    if (!range.isEmpty()) {
        // The search starts at index 1, so a leading minus is not taken for the separator: "10-19"
        // splits into 10 and 19, while "-5-10" splits into -5 and 10 and is refused for its
        // negative start.
        const qsizetype dash = range.indexOf(QLatin1Char('-'), 1);
        int64_t f0 = -1, f1 = -1;
        if (dash < 0 || !number(range.left(dash), 0, INT32_MAX, f0) ||
            !number(range.mid(dash + 1), 0, INT32_MAX, f1) || f0 > f1)
            fail(range, QStringLiteral("--frame-range wants FIRST-LAST, FIRST not above LAST"));
        // Frames count from 0, so with --frames 30 the last one allowed is 29. Testing the end is
        // enough, since the start is already known not to exceed it.
        if (f1 >= o.frames)
            fail(range, QStringLiteral("the sequence has frames 0 to %1").arg(o.frames - 1));
        o.range = std::pair{int32_t(f0), int32_t(f1)};
    }
    return o;
}

int run(const QStringList& args) {
    const seqoptions o = parse(args);

    // Every key is read and checked before anything renders or is written.
    sequence s;
    s.frames = o.frames;
    s.ease = o.ease;
    for (const QString& path : o.keys) {
        seqkey k;
        QString why;
        if (!projectkey(path, k, &why)) fail(path, why);
        s.keys.push_back(std::move(k));
    }
    // Compares neighbours only, passing key numbers that count from 1: three keys are checked as 1
    // with 2, then 2 with 3. A mismatch is reported against the later file of the pair.
    for (size_t i = 1; i < s.keys.size(); ++i) {
        const QString m = keymismatch(s.keys[i - 1], s.keys[i], int32_t(i), int32_t(i + 1));
        if (!m.isEmpty())
            fail(o.keys[qsizetype(i)],
                 QStringLiteral("does not match %1: %2").arg(o.keys[qsizetype(i - 1)], m));
    }
    const QString bad = s.check();
    if (!bad.isEmpty()) fail(o.keys.front(), bad);

    // The folder comes from the finished name of frame 0, so the pattern must have passed
    // patternfault first. It is made after all key checks, so refused keys leave no new folder
    // behind.
    const QString folder = QFileInfo(framename(o.out, 0)).absolutePath();
    if (!QDir().mkpath(folder)) fail(folder, QStringLiteral("the folder cannot be made"));

    if (o.threads > 0) omp_set_num_threads(o.threads);
    const int32_t first = o.range ? o.range->first : 0;
    const int32_t last = o.range ? o.range->second : o.frames - 1;
    const auto t0 = std::chrono::steady_clock::now();
    // The sequence keeps its full frame count even when a range is given; first and last only
    // select which of its frames are exported.
    const exportresult r = exportframes(s, o.out, first, last, nullptr, o.threads, jpegquality);
    const auto t1 = std::chrono::steady_clock::now();
    // A negative failed index names no frame, so the message then falls back to the first frame
    // asked for. A failed export ends with the same exit status as bad input.
    if (!r.ok()) fail(framename(o.out, r.failed >= 0 ? r.failed : first), r.summary());
    if (o.time) {
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        // The divisor is at least 1, so a count of zero written frames cannot divide by zero.
        std::printf("frames: %d in %.3f ms, %.3f ms per frame\n", int(r.written), ms,
                    ms / std::max(1, int(r.written)));
    }
    return 0;
}

} // namespace

// Either option alone is enough, wherever it stands; --project without them stays with the
// single-composite renderer.
bool sequencemode(const QStringList& args) {
    return args.contains(QStringLiteral("--tween")) || args.contains(QStringLiteral("--frames"));
}

int rendersequence(const QStringList& args) {
    try {
        return run(args);
    } catch (const badinput& b) {
        // Both texts go in with one arg call, so a "%2" inside a file name is not mistaken for a
        // placeholder. Printing with fputs likewise leaves a pattern's "%04d" as plain text.
        const QString line = QStringLiteral("morvane-render: %1: %2\n").arg(b.what, b.why);
        std::fputs(line.toLocal8Bit().constData(), stderr);
        return exitbad;
    }
}

} // namespace morvane
