// Colour edits on the largest mesh with everything selected: one pad click or ramp click is a
// step field plus the step rule, and runs on the user's click before the re-render.
#include "mesh/mshbs.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"
#include "operations/colourops.h"
#include "operations/stepfields.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace morvane {
namespace {

struct colourdoc {
    mshbs msh;
    seld sel;
    mshch mch;

    colourdoc() : msh(mshmax, mshmax, 0) {
        msh.mshini(4000, 4000);
        msh.clrini();
        mch = mshch(msh);
        mch.culmtrx(msh);
        mch.culclrca(msh);
        for (size_t t = 0; t < mch.mshset.size(); ++t)
            mch.mshset[t].avg0 = {0.01f * float(t % 7), -0.02f, float(t % 200), 0};
        sel = seld(msh);
        std::fill(sel.pt.begin(), sel.pt.end(), uint8_t(1));
        sel.checksel();
        sel.selaveragebox(msh);
    }
};

colourdoc& doc() {
    static const auto d = std::make_unique<colourdoc>();
    return *d;
}

// Step rule alone: (type, variant) from the arguments.
void BM_applystep(benchmark::State& st) {
    colourdoc& d = doc();
    const int32_t t = int32_t(st.range(0)), vi = int32_t(st.range(1));
    const stepfield q(size_t(d.msh.npoints()), 1e-6f);
    for (auto _ : st) {
        const clrgroups g = applystep(t, vi, q, d.msh, d.sel, d.mch);
        benchmark::DoNotOptimize(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_applystep)
    ->ArgNames({"type", "variant"})
    ->Args({5, 0}) // Brightness, cell scope, one plane
    ->Args({5, 2}) // Brightness, point scope
    ->Args({9, 0}) // Green-Magenta, two planes
    ->Args({7, 4}) // Chroma Contrast 2: mean colour, three planes
    ->Unit(benchmark::kMicrosecond);

// Pad click: the field (into a reused buffer) and the step rule, left and right half.
void BM_padclick(benchmark::State& st) {
    colourdoc& d = doc();
    const int32_t x = int32_t(st.range(0)), vi = int32_t(st.range(1));
    stepfield q;
    for (auto _ : st) {
        padstep(x, 79, 5, vi, 30.0f, d.sel, d.msh, q);
        const clrgroups g = applystep(5, vi, q, d.msh, d.sel, d.mch);
        benchmark::DoNotOptimize(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_padclick)
    ->ArgNames({"x", "variant"})
    ->Args({10, 0})
    ->Args({40, 0}) // grid frame
    ->Args({40, 1}) // pixel frame
    ->Unit(benchmark::kMicrosecond);

// Pad field alone, as the caller gets it (a fresh field per click).
void BM_padstep(benchmark::State& st) {
    colourdoc& d = doc();
    for (auto _ : st) {
        auto q = padstep(40, 79, 5, 1, 30.0f, d.sel, d.msh);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_padstep)->Unit(benchmark::kMicrosecond);

// Ramp click: field and step rule.
void BM_rampclick(benchmark::State& st) {
    colourdoc& d = doc();
    const int32_t vi = int32_t(st.range(0));
    const posflt clk = d.sel.savgbox[0] + posflt{300, -120};
    stepfield q;
    for (auto _ : st) {
        rampstep(clk, 5, vi, d.sel, d.msh, q);
        const clrgroups g = applystep(5, vi, q, d.msh, d.sel, d.mch);
        benchmark::DoNotOptimize(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_rampclick)->ArgName("variant")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Constant assignment and Conjnc on the whole mesh.
void BM_clrcontrol(benchmark::State& st) {
    colourdoc& d = doc();
    opparams prm;
    prm.p[0] = 10, prm.p[1] = 20, prm.p[2] = 30, prm.p[3] = 40;
    for (auto _ : st) {
        benchmark::DoNotOptimize(clrcontrol(9, 3, prm, d.msh, d.sel));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_clrcontrol)->Unit(benchmark::kMicrosecond);

void BM_conjnc(benchmark::State& st) {
    colourdoc& d = doc();
    for (auto _ : st) {
        benchmark::DoNotOptimize(conjnc(8, 6, d.msh, d.sel));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_conjnc)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace morvane
