// Saving and opening a project of four 12-megapixel photographs (JPEG files, referenced by the
// project) with 80 x 80 meshes whose colour planes are all in use, beside the decoding of the
// same four pictures that any opening must do, so that what the project itself costs shows as
// the difference. The summary prints the first opening and the best of three, and the ratio of
// opening to decoding, all from one run.
#include "edit/project.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace morvane {
namespace {

constexpr int picw = 4000, pich = 3000, cells = 80, npics = 4;

// A photograph-like picture: smooth light, shapes and fine grain, so that the JPEG has the size
// of a real photograph's.
void writephoto(const QString& path, int seed) {
    QImage q(picw, pich, QImage::Format_RGB32);
    for (int y = 0; y < pich; ++y) {
        auto* row = reinterpret_cast<QRgb*>(q.scanLine(y));
        for (int x = 0; x < picw; ++x) {
            const double u = double(x) / picw, v = double(y) / pich;
            const uint32_t h =
                (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ uint32_t(seed);
            const int grain = int(h % 17) - 8;
            const int r = int(120 + 90 * std::sin(6 * u + seed) * std::cos(4 * v)) + grain;
            const int g = int(110 + 80 * std::sin(9 * v + 2 * u)) + grain;
            const int b = int(100 + 70 * std::cos(5 * (u + v) + seed)) + grain;
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    q.save(path, "JPG", 90);
}

std::shared_ptr<imgd> filepicture(const QString& path) {
    auto bm = loadbitmap(path);
    imgd shell(bm->width(), bm->height(), path, QColor(0, 0, 0));
    shell.attach(bm);
    auto im = std::make_shared<imgd>(shell, 0, 0, 0, 0, 0, QColor(0, 0, 0));
    im->origin = fileorigin(path);
    im->origin->cl = QColor(0, 0, 0);
    return im;
}

struct fixture {
    QTemporaryDir dir;
    QStringList files;
    maincore core;
    QString proj;

    fixture() {
        for (int k = 0; k < npics; ++k) {
            files << dir.filePath(QStringLiteral("photo%1.jpg").arg(k));
            writephoto(files.back(), k);
        }
        for (int k = 0; k < npics; ++k) {
            auto d = std::make_shared<dtm>(filepicture(files[k]), cells, cells, uint8_t(0));
            mshbs& m = d->msh->msh;
            for (int p = 0; p < 9; ++p)
                for (size_t i = 0; i < m.clr[size_t(p)].size(); ++i)
                    m.clr[size_t(p)][i] += 0.001f * float(i % 97);
            core.dt[0][size_t(k)] = d;
            ++core.imgprsnm;
        }
        core.dt[1][0] = std::make_shared<dtm>(core.dt[0][0]->img, cells, cells, uint8_t(1));
        ++core.dstprsnm;
        proj = dir.filePath(QStringLiteral("work.mvproj"));
        QString err;
        saveproject(core, {}, proj, err);
    }
};

fixture& fx() {
    static fixture f;
    return f;
}

// What any opening of these pictures costs: decoding, the colour rows, the working copies.
void decodeall() {
    for (const QString& f : fx().files) {
        auto im = filepicture(f);
        dtm d;
        d.type = 0;
        d.img = im;
        d.makeimd();
        benchmark::DoNotOptimize(d.imd.get());
    }
}

void openproject() {
    project pr;
    QString err;
    std::vector<pictureuse> use;
    readproject(fx().proj, pr, err);
    autouse(pr, use, err);
    slottable dt;
    buildproject(pr, use, dt, err);
    benchmark::DoNotOptimize(dt[0][0].get());
}

void BM_decodepictures(benchmark::State& st) {
    for (auto _ : st) decodeall();
}
BENCHMARK(BM_decodepictures)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_saveproject(benchmark::State& st) {
    QString err;
    for (auto _ : st) saveproject(fx().core, {}, fx().proj, err);
}
BENCHMARK(BM_saveproject)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_openproject(benchmark::State& st) {
    for (auto _ : st) openproject();
}
BENCHMARK(BM_openproject)->Unit(benchmark::kMillisecond)->Iterations(3);

double seconds(void (*f)()) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void summary() {
    fx();
    const double firstopen = seconds(openproject);
    double dec = 1e9, open = 1e9, save = 1e9;
    for (int i = 0; i < 3; ++i) {
        dec = std::min(dec, seconds(decodeall));
        open = std::min(open, seconds(openproject));
        save = std::min(save, seconds([] {
                            QString err;
                            saveproject(fx().core, {}, fx().proj, err);
                        }));
    }
    std::printf("four %d x %d pictures, %d x %d meshes:\n", picw, pich, cells, cells);
    std::printf("  decoding alone       %.3f s\n", dec);
    std::printf("  opening, first       %.3f s (%.3f s beyond decoding)\n", firstopen,
                firstopen - dec);
    std::printf("  opening, best of 3   %.3f s (%.3f s beyond decoding, ratio %.2f)\n", open,
                open - dec, open / dec);
    std::printf("  saving, best of 3    %.3f s\n", save);
}

} // namespace
} // namespace morvane

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    morvane::summary();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
