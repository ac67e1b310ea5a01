// Speed of one preview of pattern copy and reflection on the largest mesh (160 x 160 cells) with
// a large selection: every keystroke or box entry of a pending edit runs one of these.
#include "mesh/mshbs.h"
#include "mesh/seld.h"
#include "operations/patterncopy.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace morvane {
namespace {

// The displayed mesh (jittered), a second mesh that is a turned and scaled jittered image of it,
// and a selection of the 121 x 121 central points with scattered holes.
struct scene {
    mshbs msh{mshmax, mshmax, 1};
    mshbs m2{mshmax, mshmax, 1};
    seld sel;

    scene() {
        msh.mshini(4096, 3072);
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> jit(-3, 3);
        const float c = std::cos(0.3f) * 1.2f, s = std::sin(0.3f) * 1.2f;
        for (size_t k = 0; k < msh.mps.size(); ++k) {
            posflt& p = msh.mps[k];
            p += posflt{jit(gen), jit(gen)};
            m2.mps[k] = posflt{c * p.x - s * p.y + 300, s * p.x + c * p.y - 200} +
                        posflt{jit(gen), jit(gen)};
        }
        sel = seld(msh);
        for (int32_t j = 20; j <= 140; ++j)
            for (int32_t i = 20; i <= 140; ++i) sel.pt[size_t(sel.ptidx(i, j))] = gen() % 16 != 0;
        sel.checksel();
        sel.selaveragebox(msh);
    }
};

void BM_copyinmesh(benchmark::State& state) {
    const scene sc;
    mshbs work(sc.msh);
    seld wsel(sc.sel);
    opparams prm;
    prm.p[0] = 7;
    prm.p[1] = -5;
    for (auto _ : state) {
        copyinmesh(sc.msh, sc.sel, prm, work, wsel);
        benchmark::DoNotOptimize(work.mps.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copyinmesh)->Unit(benchmark::kMicrosecond);

void BM_copyfrom2nd(benchmark::State& state) {
    const scene sc;
    mshbs work(sc.msh);
    seld wsel(sc.sel);
    const int32_t mode = int32_t(state.range(0));
    for (auto _ : state) {
        copyfrom2nd(mode, sc.msh, sc.sel, sc.m2, work, wsel);
        benchmark::DoNotOptimize(work.mps.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copyfrom2nd)
    ->ArgName("submode")
    ->DenseRange(copysimple, copypara)
    ->Unit(benchmark::kMicrosecond);

void BM_reflection(benchmark::State& state) {
    const scene sc;
    mshbs work(sc.msh);
    seld wsel(sc.sel);
    const int32_t mode = int32_t(state.range(0));
    for (auto _ : state) {
        reflection(mode, sc.msh, sc.sel, work, wsel);
        benchmark::DoNotOptimize(work.mps.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_reflection)
    ->ArgName("submode")
    ->DenseRange(reflectlr, reflectboth)
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace morvane
