// Speed of the render entry points on photo-sized pictures, beside an all-threads copy that
// moves as many bytes as a full composite render must read and write, so that the render's
// distance from memory speed shows directly; and the documents of a decoded picture, made on
// one thread and on all.
//
// Bytes per pixel of one full render (reads + writes):
//   copy background -> imt   16 + 16 = 32
//   warp                     source 16 + background 16 read, imt 16 written = 48
//   copy imt -> imd          16 + 16 = 32
//   colour pass              imt 16 read, imd 16 written = 32
//   write-back               imd 16 read, bitmap 4 written = 20
// in all 164 bytes per pixel.
#include "render/maincore.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace morvane {
namespace {

constexpr int64_t renderbytes = 32 + 48 + 32 + 32 + 20;

// Scrambled colours, so that nothing is constant along a row.
std::shared_ptr<imgd> picture(int32_t w, int32_t h, uint32_t seed) {
    auto im = std::make_shared<imgd>(w, h, QColor(0, 0, 0));
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(im->img->scanLine(y));
        for (int32_t x = 0; x < w; ++x)
            row[x] = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ seed;
    }
    im->img2hsv();
    return im;
}

// A destination of w x h with one source, both with wd x ht meshes in the start-up layout;
// bent = 1 moves the destination points by a smooth displacement of a few cells.
std::unique_ptr<maincore> documents(int32_t w, int32_t h, int32_t wd, int32_t ht, int bent) {
    auto mc = std::make_unique<maincore>();
    mc->dt[1][0] = std::make_shared<dtm>(picture(w, h, 0x5a5a5au), wd, ht, uint8_t(1));
    mc->dt[0][0] = std::make_shared<dtm>(picture(w, h, 0x13579bu), wd, ht, uint8_t(0));
    mc->dstprsnm = mc->imgprsnm = 1;
    if (bent) {
        dtm& d = *mc->dt[1][0];
        mshbs& m = d.msh->msh;
        const float ax = 0.04f * float(w), ay = 0.04f * float(h);
        for (int32_t j = 0; j <= m.ht; ++j)
            for (int32_t i = 0; i <= m.wd; ++i) {
                const float s = float(i) / float(m.wd), t = float(j) / float(m.ht);
                m.pt(i, j) += posflt{ax * std::sin(6.2831853f * t) * std::sin(3.1415927f * s),
                                     ay * std::sin(6.2831853f * s) * std::sin(3.1415927f * t)};
            }
        m.average();
        m.averagebox();
        d.msh->mch.culmtrx(m);
        d.msh->mch.culmask(m);
    }
    return mc;
}

struct size {
    int32_t w, h, cells, bent;
};
constexpr size sizes[] = {{640, 480, 20, 0}, {1920, 1080, 40, 0}, {4096, 3072, 80, 1}};

void BM_transfrma(benchmark::State& state) {
    const size& s = sizes[state.range(0)];
    auto mc = documents(s.w, s.h, s.cells, s.cells, s.bent);
    mc->transfrmca(*mc->dt[0][0]);
    mc->transfrma(); // warms the owner map and the caches
    for (auto _ : state) {
        mc->transfrma();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(s.w) * s.h * renderbytes);
    state.SetLabel(std::to_string(s.w) + "x" + std::to_string(s.h));
}
BENCHMARK(BM_transfrma)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// All threads copy row blocks of two buffers whose traffic (read + written) equals that of a
// full render of the same picture.
void BM_copy(benchmark::State& state) {
    const size& s = sizes[state.range(0)];
    const int64_t px = int64_t(s.w) * s.h;
    const size_t half = size_t(px * renderbytes / 2);
    const int32_t rows = s.h;
    const size_t rowbytes = half / size_t(rows);
    std::unique_ptr<char[]> a(new char[half]), b(new char[half]);
#pragma omp parallel for schedule(static)
    for (int32_t r = 0; r < rows; ++r) {
        std::memset(a.get() + size_t(r) * rowbytes, r & 0xff, rowbytes);
        std::memset(b.get() + size_t(r) * rowbytes, 0, rowbytes);
    }
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(b.get() + size_t(r) * rowbytes, a.get() + size_t(r) * rowbytes, rowbytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(rowbytes) * rows * 2);
    state.SetLabel(std::to_string(s.w) + "x" + std::to_string(s.h));
}
BENCHMARK(BM_copy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_transfrmca_diffusion10(benchmark::State& state) {
    auto mc = documents(1920, 1080, 40, 40, 0);
    dtm& src = *mc->dt[0][0];
    std::fill(src.msh->msh.clr[1].begin(), src.msh->msh.clr[1].end(), 10.0f);
    src.msh->mch.culclrca(src.msh->msh);
    mc->transfrmca(src);
    for (auto _ : state) {
        mc->transfrmca(src);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_transfrmca_diffusion10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_transfrmp(benchmark::State& state) {
    auto mc = documents(1920, 1080, 40, 40, 0);
    mc->transfrmca(*mc->dt[0][0]);
    mc->transfrma();
    for (auto _ : state) {
        mc->transfrmp({20, 20});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_transfrmp)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_transfrmcp(benchmark::State& state) {
    auto mc = documents(1920, 1080, 40, 40, 0);
    dtm& src = *mc->dt[0][0];
    mc->transfrmca(src);
    for (auto _ : state) {
        mc->transfrmcp(src, {20, 20});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_transfrmcp)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 4096 x 3072 photo-sized picture becoming a source and the background of the destination, as
// Load Image and a new document make them: the colour rows from the decoded bitmap, then each
// document's working copies. Argument: threads (0: all), the engine's threads doing the work.
void BM_documents(benchmark::State& state) {
    const int all = omp_get_max_threads();
    omp_set_num_threads(state.range(0) > 0 ? int(state.range(0)) : all);
    const maincore engine; // installs the runner of the picture and mesh layers
    const auto decoded = picture(4096, 3072, 0x2468acu)->img;
    for (auto _ : state) {
        auto im = std::make_shared<imgd>(4096, 3072, QString(), QColor(0, 0, 0));
        im->attach(std::make_shared<QImage>(*decoded));
        im->img2hsv();
        const dtm src(im, 80, 80, uint8_t(0));
        const dtm dst(im, 80, 80, uint8_t(1));
        benchmark::DoNotOptimize(dst.imt->hsvptr.data());
    }
    omp_set_num_threads(all);
}
BENCHMARK(BM_documents)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace morvane

BENCHMARK_MAIN();
