// Morph sequences at 1920 x 1080: exporting 120 frames as PNG beside encoding the same 120
// pictures alone on every core (the ratio is what counts: export renders and encodes at once),
// and showing a frame in the work as the slider does, first and warm.
#include "core/imgsave.h"
#include "edit/framexport.h"
#include "edit/sequence.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace morvane {
namespace {

constexpr int32_t width = 1920, height = 1080, cells = 40, nframes = 120;

// A picture with the traits of a photograph: smooth shading over the frame, edges, and a
// little sensor noise, so that PNG compresses it neither trivially nor not at all.
std::shared_ptr<imgd> photo(uint32_t seed) {
    auto bm = std::make_shared<QImage>(width, height, QImage::Format_RGB32);
    uint32_t h = seed * 2654435761u + 1;
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(bm->scanLine(y));
        for (int32_t x = 0; x < width; ++x) {
            h ^= h << 13;
            h ^= h >> 17;
            h ^= h << 5;
            const int n = int(h % 9) - 4;
            const double fx = double(x) / width, fy = double(y) / height;
            const double disc = std::hypot(fx - 0.5 - 0.1 * (seed & 1), fy - 0.45) < 0.25 ? 60 : 0;
            const int r = int(120 + 90 * std::sin(3 * fx + seed) + disc) + n;
            const int g = int(110 + 70 * std::cos(4 * fy + 0.5 * seed)) + n;
            const int b = int(100 + 80 * fx * fy + (x / 64 + y / 64) % 2 * 20) + n;
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    auto im = std::make_shared<imgd>(width, height, QString(), QColor(0, 0, 0));
    im->attach(bm);
    im->img2hsv();
    return im;
}

// Two sources and the destination with meshes over the whole frame; source 1's mesh is bent,
// so that the morph warps as well as fades.
std::unique_ptr<maincore> work() {
    auto mc = std::make_unique<maincore>();
    mc->dt[0][0] = std::make_shared<dtm>(photo(1), cells, cells, uint8_t(0));
    mc->dt[0][1] = std::make_shared<dtm>(photo(2), cells, cells, uint8_t(0));
    mc->dt[1][0] = std::make_shared<dtm>(photo(3), cells, cells, uint8_t(1));
    mc->imgprsnm = 2;
    mc->dstprsnm = 1;
    for (auto& d : {mc->dt[0][0], mc->dt[0][1], mc->dt[1][0]}) {
        mshbs& m = d->msh->msh;
        for (int32_t j = 0; j <= m.ht; ++j)
            for (int32_t i = 0; i <= m.wd; ++i)
                m.pt(i, j) = {float(width) * float(i) / float(m.wd),
                              float(height) * float(j) / float(m.ht)};
        if (d == mc->dt[0][1])
            for (int32_t j = 1; j < m.ht; ++j)
                for (int32_t i = 1; i < m.wd; ++i)
                    m.pt(i, j) +=
                        posflt{12 * std::sin(0.3f * float(j)), 9 * std::cos(0.25f * float(i))};
        m.average();
        m.averagebox();
        d->msh->mch.culmtrx(m);
        if (d->type == 1) d->msh->mch.culmask(m);
        d->msh->mch.culclrca(m);
    }
    mc->transfrmca(*mc->dt[0][0]);
    mc->transfrmca(*mc->dt[0][1]);
    mc->transfrma();
    return mc;
}

sequence morph(const maincore& mc) {
    sequence s;
    s.keys.resize(2);
    QString why;
    morphkeys(mc, s.keys[0], s.keys[1], &why);
    s.frames = nframes;
    return s;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One run holds both measures, so the ratio comes from the same state of the machine.
void BM_export120_vs_encode120(benchmark::State& state) {
    auto mc = work();
    const sequence s = morph(*mc);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString pat = QDir(dir.path()).filePath(QStringLiteral("frame%04d.png"));

        auto t0 = std::chrono::steady_clock::now();
        const exportresult r = exportframes(s, pat, 0, nframes - 1, nullptr);
        const double exportsec = seconds(t0);

        std::vector<QImage> frames;
        frames.reserve(nframes);
        framerender fr(s);
        for (int32_t f = 0; f < nframes; ++f) frames.push_back(fr.render(f).copy());
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        t0 = std::chrono::steady_clock::now();
        const exportresult e = writeframes(frames, pat, 0);
        const double encodesec = seconds(t0);

        if (!r.ok() || !e.ok()) state.SkipWithError("frames not written");
        state.counters["export_s"] = exportsec;
        state.counters["encode_only_s"] = encodesec;
        state.counters["ratio"] = exportsec / encodesec;
        std::printf(
            "export of %d frames: %.3f s; encoding them alone: %.3f s; ratio %.2f (at most 1.5)\n",
            nframes, exportsec, encodesec, exportsec / encodesec);
    }
}
BENCHMARK(BM_export120_vs_encode120)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One frame encoded as PNG and written on one thread: what each encoder spends per frame.
void BM_encode_one(benchmark::State& state) {
    auto mc = work();
    const QImage frame = composite(*mc).copy();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("one.png"));
    for (auto _ : state) {
        QString err;
        if (!saveimagefile(frame, path, 80, &err)) state.SkipWithError("not written");
    }
}
BENCHMARK(BM_encode_one)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slider: a new frame put into the work and rendered, with the engine warm from the frame
// before (the meshes change in place).
void BM_slider_frame(benchmark::State& state) {
    auto mc = work();
    const sequence s = morph(*mc);
    int32_t f = 0;
    applykey(*mc, s.frame(f));
    for (auto _ : state) {
        f = (f + 7) % nframes;
        applykey(*mc, s.frame(f));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_slider_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first frame the slider shows after the keys were made: the same, from the work as it was.
void BM_slider_first(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto mc = work();
        const sequence s = morph(*mc);
        state.ResumeTiming();
        applykey(*mc, s.frame(nframes / 2));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_slider_first)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace morvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
