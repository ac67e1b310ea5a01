// Speed of the edit session's history at 1920 x 1080 with a mesh over the whole frame: what
// taking a step costs beside the edit it records (the same edit without a step, alternately,
// in the same run), and what undoing and redoing a one-point drag and a whole-mesh transform
// cost beside the renders of the edit itself.
#include "edit/editor.h"

#include "operations/transform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvane {
namespace {

constexpr int32_t picw = 1920, pich = 1080;

// A photograph stand-in: smooth light and shade with fine grain, so that nothing is constant
// along a row.
std::shared_ptr<imgd> picture(uint32_t seed) {
    auto im = std::make_shared<imgd>(picw, pich, QColor(0, 0, 0));
    for (int32_t y = 0; y < pich; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(im->img->scanLine(y));
        for (int32_t x = 0; x < picw; ++x) {
            const uint32_t grain =
                ((uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ seed) & 15;
            const auto c = [&](float f, float p) {
                return uint32_t(std::clamp(
                    128.0f + 100.0f * std::sin(float(x) * f + p) * std::cos(float(y) * f * 0.7f) +
                        float(grain),
                    0.0f, 255.0f));
            };
            row[x] = 0xff000000u | c(0.004f, 0.0f) << 16 | c(0.006f, 1.0f) << 8 | c(0.005f, 2.0f);
        }
    }
    im->img2hsv();
    return im;
}

// A source and a destination of 1920 x 1080 with 20 x 20 meshes laid over the whole frame,
// rendered.
struct session {
    editor ed;
    session() {
        ed.core.dt[0][0] =
            std::make_shared<dtm>(picture(0x13579bu), ed.core.gmshx, ed.core.gmshy, uint8_t(0));
        ed.core.dt[1][0] =
            std::make_shared<dtm>(picture(0x5a5a5au), ed.core.gmshx, ed.core.gmshy, uint8_t(1));
        ed.core.imgprsnm = ed.core.dstprsnm = 1;
        for (int32_t r = 0; r < 2; ++r) {
            mshp& b = *ed.dt[size_t(r)][0]->msh;
            for (int32_t j = 0; j <= b.msh.ht; ++j)
                for (int32_t i = 0; i <= b.msh.wd; ++i)
                    b.msh.pt(i, j) = {float(picw) * float(i) / float(b.msh.wd),
                                      float(pich) * float(j) / float(b.msh.ht)};
            b.refresh();
        }
        ed.core.transfrmca(*ed.dt[0][0]);
        ed.core.transfrma();
    }
    dtm& doc(int32_t q) { return *ed.dt[size_t(q)][0]; }
    std::vector<uint8_t> one(int32_t q, posint g) {
        std::vector<uint8_t> w(doc(q).msh->msh.mps.size(), 0);
        w[size_t(doc(q).msh->msh.ptidx(g.x, g.y))] = 1;
        return w;
    }
};

using clock = std::chrono::steady_clock;
double ms(clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The drag edit without a step: the move, the recompute and the block renders.
void rawdrag(session& s, int32_t q, const std::vector<uint8_t>& w, posflt d, posint g) {
    mshp& b = *s.doc(q).msh;
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i]) b.msh.mps[i] += d;
    b.refresh(mshp::rfpoints);
    if (q == 0) s.ed.core.transfrmcp(s.doc(q), g);
    s.ed.core.transfrmp(g);
}

// A one-point drag as a step beside the same drag without one, alternately; the point goes 3
// pixels right and back, so the mesh stays in place. Timed: the drag with its step.
void BM_dragstep(benchmark::State& state) {
    session s;
    const int32_t q = int32_t(state.range(0));
    const posint g{10, 10};
    const auto w = s.one(q, g);
    double withstep = 0, without = 0, first = -1;
    int64_t k = 0;
    for (auto _ : state) {
        const posflt d{k++ % 2 == 0 ? 3.0f : -3.0f, 0};
        const auto t0 = clock::now();
        s.ed.movepoints(s.doc(q), q, 0, d, w, g, -1);
        const auto t1 = clock::now();
        rawdrag(s, q, w, {-d.x, 0}, g);
        const auto t2 = clock::now();
        rawdrag(s, q, w, d, g);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (first < 0) first = ms(t1 - t0);
        withstep += ms(t1 - t0);
        without += ms(t2 - t1);
    }
    const double n = double(state.iterations());
    state.counters["first_ms"] = first;
    state.counters["step_ms"] = withstep / n;
    state.counters["edit_ms"] = without / n;
    state.counters["step_cost_%"] = 100.0 * (withstep - without) / without;
    state.SetLabel(q == 0 ? "source point" : "destination point");
}
BENCHMARK(BM_dragstep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Undo and redo of a one-point drag beside the drag's own renders: the block comes back from
// the step, nothing else of the frame is touched.
void BM_dragundo(benchmark::State& state) {
    session s;
    const int32_t q = int32_t(state.range(0));
    const posint g{10, 10};
    const auto w = s.one(q, g);
    s.ed.movepoints(s.doc(q), q, 0, {9, -6}, w, g, -1);
    size_t boxpx = 0;
    for (const picturechange& c : s.ed.hist.undostep()->pictures)
        boxpx = std::max(boxpx, c.before.hsv.size());
    double undo = 0, redo = 0, drag = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        s.ed.undo();
        const auto t1 = clock::now();
        s.ed.redo();
        const auto t2 = clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        undo += ms(t1 - t0);
        redo += ms(t2 - t1);
        // The drag's own renders on the same block, for the ratio.
        const auto t3 = clock::now();
        if (q == 0) s.ed.core.transfrmcp(s.doc(q), g);
        s.ed.core.transfrmp(g);
        drag += ms(clock::now() - t3);
    }
    const double n = double(state.iterations());
    state.counters["undo_ms"] = undo / n;
    state.counters["redo_ms"] = redo / n;
    state.counters["drag_render_ms"] = drag / n;
    state.counters["undo/drag"] = undo / drag;
    state.counters["box_%_of_frame"] = 100.0 * double(boxpx) / double(picw * pich);
    state.SetLabel(q == 0 ? "source point" : "destination point");
}
BENCHMARK(BM_dragundo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// A whole-mesh transform of the destination ("Move-Size" of every point) as a step, its undo
// and redo, beside one full render of the composite.
void BM_transformundo(benchmark::State& state) {
    session s;
    mshp& b = *s.doc(1).msh;
    std::fill(b.sel.pt.begin(), b.sel.pt.end(), uint8_t(100));
    b.refresh(mshp::rfselection | mshp::rfsummary);
    double step = 0, raw = 0, undo = 0, redo = 0, full = 0;
    int64_t k = 0;
    for (auto _ : state) {
        const float dx = k++ % 2 == 0 ? 4.0f : -4.0f;
        mshbs wm(b.msh, 3);
        seld ws(b.sel);
        for (posflt& p : wm.mps) p.x += dx;
        const auto t0 = clock::now();
        s.ed.transform(QStringLiteral("Move-Size"), s.doc(1), 1, 0, wm, ws, -1);
        const auto t1 = clock::now();
        s.ed.undo();
        const auto t2 = clock::now();
        s.ed.redo();
        const auto t3 = clock::now();
        // The same transform without a step: the commit and the ring render.
        mshbs wm2(b.msh, 3);
        seld ws2(b.sel);
        for (posflt& p : wm2.mps) p.x -= dx;
        const auto t4 = clock::now();
        committransform(b, wm2, ws2);
        s.ed.core.transfrm(s.doc(1), 1);
        const auto t5 = clock::now();
        s.ed.core.transfrma();
        const auto t6 = clock::now();
        // Back to where the iteration started, through the history's own path.
        s.ed.hist.clear();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        step += ms(t1 - t0);
        undo += ms(t2 - t1);
        redo += ms(t3 - t2);
        raw += ms(t5 - t4);
        full += ms(t6 - t5);
    }
    const double n = double(state.iterations());
    state.counters["step_ms"] = step / n;
    state.counters["edit_ms"] = raw / n;
    state.counters["step_cost_%"] = 100.0 * (step - raw) / raw;
    state.counters["undo_ms"] = undo / n;
    state.counters["redo_ms"] = redo / n;
    state.counters["full_render_ms"] = full / n;
    state.counters["undo/render"] = undo / full;
}
BENCHMARK(BM_transformundo)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace morvane

BENCHMARK_MAIN();
