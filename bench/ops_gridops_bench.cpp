// Grid-structure operations: the preview of each variant, which runs on every keystroke, on a
// full-size mesh, and the commit of one document with its nine colour planes.
#include "operations/gridops.h"

#include <benchmark/benchmark.h>

#include <QColor>

#include <memory>

using namespace morvane;

namespace {

// Add-Del Mesh and Insert Mesh run on 150 x 150 so that they can grow.
// A destination document with an n x n mesh and a selection that suits variant v: scattered
// points for Jam and Plow Grid, squares for Insert Mesh, full lines for Delete Mesh.
std::shared_ptr<dtm> benchdoc(gridvariant v, int32_t n) {
    auto d = std::make_shared<dtm>(std::make_shared<imgd>(640, 480, QColor(0, 0, 0)), n, n, 1);
    seld& s = d->msh->sel;
    auto set = [&](int32_t i, int32_t j) { s.pt[size_t(s.ptidx(i, j))] = 1; };
    switch (v) {
    case gridvariant::jam:
    case gridvariant::adddel:
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t i = j % 7; i <= n; i += 7) set(i, j);
        break;
    case gridvariant::plow:
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t i = j % 11; i <= n; i += 11) set(i, j);
        break;
    case gridvariant::insert:
        for (int32_t c = 10; c < n; c += 40)
            for (posint p : {posint{c, c}, {c + 1, c}, {c, c + 1}, {c + 1, c + 1}}) set(p.x, p.y);
        break;
    case gridvariant::del:
        for (int32_t c = 20; c < n; c += 40)
            for (int32_t k = 0; k <= n; ++k) set(c, k), set(k, c);
        break;
    }
    s.checksel();
    return d;
}

opparams benchparams(gridvariant v) {
    opparams prm;
    prm.vclck = v == gridvariant::del ? 2 : 1;
    if (v == gridvariant::adddel) prm.p[0] = prm.p[1] = prm.p[2] = prm.p[3] = 5;
    if (v == gridvariant::insert) prm.p[0] = prm.p[1] = 2;
    return prm;
}

void BM_gridpreview(benchmark::State& state) {
    const auto v = gridvariant(state.range(0));
    const int32_t n = v == gridvariant::adddel || v == gridvariant::insert ? 150 : 160;
    const auto d = benchdoc(v, n);
    const opparams prm = benchparams(v);
    const posbyt* dmsk = d->msh->msh.msk.data();
    mshbs msh;
    seld sel;
    for (auto _ : state) {
        transfmsheachmk(v, msh, sel, *d, dmsk, d->msh->sel, prm);
        benchmark::DoNotOptimize(msh.mps.data());
    }
    state.counters["wd"] = msh.wd;
    state.counters["ht"] = msh.ht;
}

void BM_gridcommitone(benchmark::State& state) {
    const auto v = gridvariant(state.range(0));
    const int32_t n = v == gridvariant::adddel || v == gridvariant::insert ? 150 : 160;
    const auto d = benchdoc(v, n);
    const opparams prm = benchparams(v);
    mshbs msh;
    seld sel;
    for (auto _ : state) {
        msh = mshbs(d->msh->msh, 0);
        transfmsheachcl(v, msh, sel, *d, d->msh->sel, prm);
        benchmark::DoNotOptimize(msh.clr[8].data());
    }
}

} // namespace

// 0 Jam Grid, 1 Plow Grid, 2 Add-Del Mesh, 3 Insert Mesh, 4 Delete Mesh.
BENCHMARK(BM_gridpreview)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gridcommitone)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
