// Speed of the per-triangle recomputations after an edit, on the largest mesh (160 x 160 cells,
// 51,200 triangles): maps and edges, soft-mask rays, and the colour polynomials.
#include "mesh/mshbs.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"
#include "render/maincore.h"

#include <benchmark/benchmark.h>

#include <random>

namespace morvane {
namespace {

// A destination mesh of the largest size with jittered points, scattered masked triangles and
// random colour planes.
mshbs benchmesh() {
    mshbs ms(mshmax, mshmax, 1);
    ms.mshini(4096, 3072);
    ms.clrini();
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> jit(-3, 3), val(-1, 2);
    for (auto& p : ms.mps) p += posflt{jit(gen), jit(gen)};
    for (auto& m : ms.msk) m = {uint8_t(gen() % 8 == 0), uint8_t(gen() % 8 == 0)};
    for (auto& pl : ms.clr)
        for (float& f : pl)
            if (gen() % 3 == 0) f = val(gen);
    return ms;
}

// Argument: blocks of rows (0: the program's choice, on the render threads; 1: one thread).
void BM_culmtrx(benchmark::State& state) {
    const mshbs ms = benchmesh();
    mshch ch(ms);
    const int32_t nb = int32_t(state.range(0));
    for (auto _ : state) {
        ch.culmtrx(ms, nb);
        benchmark::DoNotOptimize(ch.mshset.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ch.ntri());
}
BENCHMARK(BM_culmtrx)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_culmask(benchmark::State& state) {
    const mshbs ms = benchmesh();
    mshch ch(ms);
    for (auto _ : state) {
        ch.culmask(ms);
        benchmark::DoNotOptimize(ch.mshmsk.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ch.ntri());
}
BENCHMARK(BM_culmask)->Unit(benchmark::kMicrosecond);

void BM_culclrca(benchmark::State& state) {
    const mshbs ms = benchmesh();
    mshch ch(ms);
    for (auto _ : state) {
        ch.culclrca(ms);
        benchmark::DoNotOptimize(ch.clrc.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ch.ntri());
}
BENCHMARK(BM_culclrca)->Unit(benchmark::kMicrosecond);

// Selection benchmarks (seld::checksel) go below.

// Everything derived from the point flags, for a scattered selection of about 10 % of the
// points of the largest mesh.
void BM_checksel(benchmark::State& state) {
    seld s(mshmax, mshmax);
    std::mt19937 gen(2);
    for (auto& f : s.pt) f = uint8_t(gen() % 10 == 0);
    for (auto _ : state) {
        s.checksel();
        benchmark::DoNotOptimize(s.ptnmtr.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(s.pt.size()));
}
BENCHMARK(BM_checksel)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace morvane

// The mesh recomputations run their blocks on the render threads, as in the program.
int main(int argc, char** argv) {
    morvane::useopenmpblocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
