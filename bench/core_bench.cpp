// Speed of the whole-picture conversions between the bitmap and the colour-space rows, beside
// a single-thread memcpy of the same bytes (4 per pixel for the bitmap, 16 for the rows).
#include "core/imgd.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace morvane {
namespace {

constexpr int32_t benchx = 4096, benchy = 3072;
constexpr int64_t benchpixels = int64_t(benchx) * benchy;
constexpr int64_t bytesperpixel = sizeof(uint32_t) + sizeof(hsvclr);

// A 4096 x 3072 photo-sized picture of random colours with its rows built.
std::unique_ptr<imgd> benchpicture() {
    auto p = std::make_unique<imgd>(benchx, benchy, QColor(Qt::black));
    std::mt19937 gen(1);
    for (int32_t r = 0; r < benchy; ++r) {
        auto* row = reinterpret_cast<uint32_t*>(p->img->scanLine(r));
        for (int32_t c = 0; c < benchx; ++c) row[c] = uint32_t(gen());
    }
    p->img2hsv();
    return p;
}

void BM_img2hsv(benchmark::State& state) {
    auto p = benchpicture();
    for (auto _ : state) {
        p->img2hsv();
        benchmark::DoNotOptimize(p->hsvptr[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * benchpixels * bytesperpixel);
}
BENCHMARK(BM_img2hsv)->Unit(benchmark::kMillisecond);

void BM_hsv2img(benchmark::State& state) {
    auto p = benchpicture();
    for (auto _ : state) {
        p->hsv2img();
        benchmark::DoNotOptimize(p->img->constBits());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * benchpixels * bytesperpixel);
}
BENCHMARK(BM_hsv2img)->Unit(benchmark::kMillisecond);

// The reference: one memcpy of a picture's rows and one of its bitmap, the same byte count
// the conversions move.
void BM_memcpybaseline(benchmark::State& state) {
    const size_t rowbytes = size_t(benchpixels) * sizeof(hsvclr);
    const size_t bmbytes = size_t(benchpixels) * sizeof(uint32_t);
    std::unique_ptr<char[]> rows0(new char[rowbytes]), rows1(new char[rowbytes]);
    std::unique_ptr<char[]> bm0(new char[bmbytes]), bm1(new char[bmbytes]);
    std::memset(rows0.get(), 1, rowbytes);
    std::memset(rows1.get(), 2, rowbytes);
    std::memset(bm0.get(), 3, bmbytes);
    std::memset(bm1.get(), 4, bmbytes);
    for (auto _ : state) {
        std::memcpy(rows1.get(), rows0.get(), rowbytes);
        std::memcpy(bm1.get(), bm0.get(), bmbytes);
        benchmark::DoNotOptimize(rows1.get());
        benchmark::DoNotOptimize(bm1.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * benchpixels * bytesperpixel);
}
BENCHMARK(BM_memcpybaseline)->Unit(benchmark::kMillisecond);

// Each implementation of the row conversions on its own (img2hsv and hsv2img use the last).
void BM_rowfwd(benchmark::State& state, const rowconv* k) {
    auto p = benchpicture();
    for (auto _ : state) {
        for (int32_t r = 0; r < benchy; ++r)
            k->fwd(reinterpret_cast<const uint32_t*>(p->img->constScanLine(r)), p->hsvptr[r],
                   benchx);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * benchpixels * bytesperpixel);
}

void BM_rowbwd(benchmark::State& state, const rowconv* k) {
    auto p = benchpicture();
    for (auto _ : state) {
        for (int32_t r = 0; r < benchy; ++r)
            k->bwd(p->hsvptr[r], reinterpret_cast<uint32_t*>(p->img->scanLine(r)), benchx);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * benchpixels * bytesperpixel);
}

} // namespace
} // namespace morvane

int main(int argc, char** argv) {
    using namespace morvane;
    for (const rowconv& k : rowconversions()) {
        benchmark::RegisterBenchmark((std::string("BM_rowfwd/") + k.name).c_str(), BM_rowfwd, &k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_rowbwd/") + k.name).c_str(), BM_rowbwd, &k)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
