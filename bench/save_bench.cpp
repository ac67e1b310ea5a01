// Cost of the checked save (temporary file, every write checked, fsync, rename) beside Qt's own
// QImage::save of the same photo-sized picture to the same folder, in one run: the counters
// give both times and their ratio per format.
#include "core/imgsave.h"

#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>

namespace morvane {
namespace {

// 4096 x 3072, smooth shading with fine grain, so the encoders see photo-like data.
const QImage& photo() {
    static const QImage im = [] {
        QImage p(4096, 3072, QImage::Format_RGB32);
        std::mt19937 gen(5);
        std::uniform_int_distribution<int> grain(-6, 6);
        for (int y = 0; y < p.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(p.scanLine(y));
            for (int x = 0; x < p.width(); ++x) {
                const double s = std::sin(x * 0.003) * std::cos(y * 0.004);
                auto c = [&](double v) { return std::clamp(int(v) + grain(gen), 0, 255); };
                row[x] = qRgb(c(128 + 100 * s), c(90 + 60 * std::sin(y * 0.002)), c(160 - 80 * s));
            }
        }
        return p;
    }();
    return im;
}

double msof(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_save(benchmark::State& state, const char* ext, const char* fmt) {
    const QImage& im = photo();
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("checked.") + QLatin1String(ext));
    const QString b = dir.filePath(QStringLiteral("plain.") + QLatin1String(ext));
    double checked = 0, plain = 0;
    for (auto _ : state) {
        checked += msof([&] { benchmark::DoNotOptimize(saveimagefile(im, a, 80)); });
        plain += msof([&] {
            const int q = QLatin1String(ext) == QLatin1String("jpg") ? 80 : -1;
            benchmark::DoNotOptimize(im.convertToFormat(QImage::Format_RGB888).save(b, fmt, q));
        });
    }
    const double n = double(state.iterations());
    state.counters["checked_ms"] = checked / n;
    state.counters["qt_ms"] = plain / n;
    state.counters["ratio"] = plain > 0 ? checked / plain : 0;
}

BENCHMARK_CAPTURE(BM_save, jpeg, "jpg", "JPG")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_save, png, "png", "PNG")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_save, bmp, "bmp", "BMP")->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace morvane

BENCHMARK_MAIN();
