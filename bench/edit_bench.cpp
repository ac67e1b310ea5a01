// Speed of the edit session's history at 1920 x 1080 with meshes over the whole frame: for a
// drag, a transform of the whole mesh, a colour step, a grid insert and an added picture, what
// taking a step costs beside the same edit without one (alternately, in the same run), what
// undoing and redoing it cost beside its own renders or one full render, and what it stores.
// Each edit runs twice: straight after the edit before it, and after a pause (a person pauses
// between edits: the session's idle work, settle, runs untimed before the timed edits, which
// copies the composite so that the step keeps none of its pixels, and the render threads fall
// asleep before the edit comes). After a pause the edit
// without a step is timed both after the same idle work (step_cost_%) and without it
// (cost_vs_warm_%: the copy's traffic through the caches counted against the step).
#include "edit/editor.h"

#include "operations/gridops.h"
#include "operations/maskops.h"
#include "operations/stepfields.h"
#include "operations/transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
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
// rendered. The photograph stand-in is generated: the machine holds no photograph.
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
        // Drawn whole through the session, as the program's start-up documents are.
        ed.redraw(ed.dt[0][0].get(), 0);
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

// Selects the points of the cells [i0, i1) x [j0, j1) of a bundle (no step).
void selectcells(mshp& b, int32_t i0, int32_t i1, int32_t j0, int32_t j1) {
    std::fill(b.sel.pt.begin(), b.sel.pt.end(), uint8_t(0));
    for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) b.sel.pt[size_t(b.sel.ptidx(i, j))] = 100;
    b.refresh(mshp::rfselection | mshp::rfsummary);
}

// An edit of the bench: edit(s, k) for the k-th time (k even there, odd back where an edit has
// a way back), and reset(s), without a step and untimed, back to where the edit started (none:
// the meshes of the start are put back and rendered).
struct benchedit {
    const char* name;
    std::function<void(session&)> prepare;
    std::function<void(session&, int64_t)> edit;
    std::function<void(session&)> reset;
    // The renders undo is set beside: the edit's own renders without a step (false) or one
    // full render of the composite (true).
    bool fullrender = false;
    // Every picture drawn whole (F5) before each edit, untimed; otherwise the edit follows the
    // partial renders of the edits before it.
    bool drawnwhole = false;
    // Untimed before each edit (k as for the edit), after the drawing whole.
    std::function<void(session&, int64_t)> before = {};
};

std::vector<uint8_t> onepoint(session& s, int32_t q, posint g) {
    return s.one(q, g);
}

const posint dragged{10, 10};

void drag(session& s, int32_t q, int64_t k) {
    const posflt d{k % 2 == 0 ? 3.0f : -3.0f, 0};
    s.ed.movepoints(s.doc(q), q, 0, d, onepoint(s, q, dragged), dragged, -1);
}

// "Move-Size" of every point of the destination by 4 pixels, and back.
void wholetransform(session& s, int64_t k) {
    mshp& b = *s.doc(1).msh;
    mshbs wm(b.msh, 3);
    seld ws(b.sel);
    const float dx = k % 2 == 0 ? 4.0f : -4.0f;
    for (posflt& p : wm.mps) p.x += dx;
    s.ed.transform(QStringLiteral("Move-Size"), s.doc(1), 1, 0, wm, ws, -1);
}

// A pad click ("plus" of brightness) on a selection of 8 x 8 cells of the destination.
void colourstep(session& s, int64_t k) {
    mshp& b = *s.doc(1).msh;
    stepfield f;
    if (!padstep(10, 10, 5, 0, 0, b.sel, b.msh, f)) return;
    if (k % 2 == 1)
        for (float& v : f) v = -v;
    s.ed.colourstep(QStringLiteral("Colour step"), s.doc(1), 1, 0, 5, 0, &f, -1);
}

// "Insert Mesh": a column and a row more in every mesh of the table.
void gridinsert(session& s, int64_t) {
    dtm& d = s.doc(1);
    mshbs wm = maskworkcopy(d.msh->msh, d.msh->msh);
    seld ws(d.msh->sel);
    opparams prm;
    prm.p[0] = 1;
    prm.p[1] = 2;
    transfmsheachmk(gridvariant::insert, wm, ws, d, nullptr, d.msh->sel, prm);
    s.ed.gridedit(QStringLiteral("Insert Mesh"), gridvariant::insert, d, 1, 0, wm, prm, -1);
}

std::shared_ptr<imgd> addedpicture() {
    static const std::shared_ptr<imgd> im = picture(0x2468aceu);
    return im;
}

void addpicture(session& s, int64_t) {
    auto d = std::make_shared<dtm>();
    d->type = 0;
    d->img = addedpicture();
    s.ed.addsource(d, -1);
}

const benchedit edits[] = {
    {"drag source point", nullptr, [](session& s, int64_t k) { drag(s, 0, k); },
     [](session& s) { drag(s, 0, 1); }},
    {"drag destination point", nullptr, [](session& s, int64_t k) { drag(s, 1, k); },
     [](session& s) { drag(s, 1, 1); }},
    {"transform of the whole mesh",
     [](session& s) {
         mshp& b = *s.doc(1).msh;
         std::fill(b.sel.pt.begin(), b.sel.pt.end(), uint8_t(100));
         b.refresh(mshp::rfselection | mshp::rfsummary);
     },
     wholetransform, [](session& s) { wholetransform(s, 1); }, true, true},
    {"transform of the whole mesh after partial renders",
     [](session& s) {
         mshp& b = *s.doc(1).msh;
         std::fill(b.sel.pt.begin(), b.sel.pt.end(), uint8_t(100));
         b.refresh(mshp::rfselection | mshp::rfsummary);
     },
     wholetransform, [](session& s) { wholetransform(s, 1); }, true},
    {"transform of the whole mesh after three drag steps",
     [](session& s) {
         mshp& b = *s.doc(1).msh;
         std::fill(b.sel.pt.begin(), b.sel.pt.end(), uint8_t(100));
         b.refresh(mshp::rfselection | mshp::rfsummary);
     },
     wholetransform, [](session& s) { wholetransform(s, 1); }, true, true,
     [](session& s, int64_t k) {
         // Three points dragged and back, each a step while the history keeps steps.
         for (int32_t i = 0; i < 3; ++i) {
             const posint g{4 + 5 * i, 6 + 3 * i};
             const posflt d{k % 2 == 0 ? 3.0f : -3.0f, 2};
             s.ed.movepoints(s.doc(1), 1, 0, d, onepoint(s, 1, g), g, -1);
         }
     }},
    {"colour step on 8 x 8 cells", [](session& s) { selectcells(*s.doc(1).msh, 6, 14, 6, 14); },
     colourstep, [](session& s) { colourstep(s, 1); }, false, true},
    {"colour step on 8 x 8 cells after partial renders",
     [](session& s) { selectcells(*s.doc(1).msh, 6, 14, 6, 14); }, colourstep,
     [](session& s) { colourstep(s, 1); }},
    {"grid insert over all meshes", [](session& s) { selectcells(*s.doc(1).msh, 6, 10, 6, 9); },
     gridinsert, nullptr, true},
    {"added source picture", nullptr, addpicture, [](session& s) { s.ed.deletepicture(0, 1, -1); },
     true},
};

// One kind of edit, alternately without a step (the history keeping none records nothing)
// and with one, then the step's undo and redo; each iteration ends where it started. With
// range(1) set, the session's idle work is done before each edit (untimed).
// The rest of a person's pause after the idle work: the render threads are asleep again when
// the next edit comes, as they are at a desk.
void pausehere() {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

void BM_step(benchmark::State& state) {
    const benchedit& e = edits[state.range(0)];
    const bool pause = state.range(1) != 0;
    session s;
    if (e.prepare) e.prepare(s);
    // The meshes of the start, for the resets of edits without a way back.
    std::vector<mshbs> start;
    std::vector<std::vector<uint8_t>> startsel;
    for (int32_t q = 0; q < 2; ++q) {
        start.emplace_back(s.doc(q).msh->msh);
        startsel.push_back(s.doc(q).msh->sel.pt);
    }
    const auto restart = [&] {
        for (int32_t q = 0; q < 2; ++q) {
            mshp& b = *s.doc(q).msh;
            b.msh = start[size_t(q)];
            b.sel = seld(b.msh.wd, b.msh.ht);
            b.sel.pt = startsel[size_t(q)];
            b.mch = mshch();
            b.refresh();
        }
        s.ed.core.transfrmca(s.doc(0));
        s.ed.core.transfrma();
    };
    double raw = 0, withstep = 0, undo = 0, redo = 0, render = 0, first = -1, bytes = 0;
    double anchorbytes = 0, warm = 0;
    int64_t k = 0;
    const auto back = [&] {
        if (e.reset)
            e.reset(s);
        else
            restart();
    };
    for (auto _ : state) {
        // After a pause the edit without a step follows the same idle work as the edit with
        // one (the copy made with the history on, which then keeps no steps), so that the two
        // differ by the step alone; the edit straight after the one before is timed too.
        double warmrun = 0;
        if (pause) {
            s.ed.hist.setlimits(0, history::defaultbytes);
            if (e.drawnwhole) s.ed.redraw(&s.doc(0), 0);
            if (e.before) e.before(s, 2 * k);
            const auto w0 = clock::now();
            e.edit(s, 2 * k);
            warmrun = ms(clock::now() - w0);
            back();
        }
        s.ed.hist.setlimits(0, history::defaultbytes);
        if (e.drawnwhole) s.ed.redraw(&s.doc(0), 0);
        if (e.before) e.before(s, 2 * k);
        if (pause) {
            s.ed.hist.setlimits(history::defaultsteps, history::defaultbytes);
            s.ed.settle();
            s.ed.hist.setlimits(0, history::defaultbytes);
            pausehere();
        }
        const auto t0 = clock::now();
        e.edit(s, 2 * k);
        const auto t1 = clock::now();
        back();

        s.ed.hist.setlimits(history::defaultsteps, history::defaultbytes);
        if (e.drawnwhole) s.ed.redraw(&s.doc(0), 0);
        if (e.before) e.before(s, 2 * k + 1);
        if (pause) {
            s.ed.settle();
            pausehere();
        }
        const auto t2 = clock::now();
        e.edit(s, 2 * k);
        const auto t3 = clock::now();
        if (const step* st = s.ed.hist.undostep()) {
            // The copies of pixels the step starts from apart: counted once, by their first step.
            double carried = 0;
            for (const auto& c : st->carries) carried += double(c->bytes());
            bytes += double(st->bytes) - carried;
            anchorbytes += carried;
        }
        s.ed.undo();
        const auto t4 = clock::now();
        s.ed.redo();
        const auto t5 = clock::now();
        s.ed.undo();
        s.ed.hist.clear();

        // What undo is set beside: one full render, or the edit's own renders again.
        const auto t6 = clock::now();
        if (e.fullrender) s.ed.core.transfrma();
        const auto t7 = clock::now();

        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
        if (first < 0) first = ms(t3 - t2);
        raw += ms(t1 - t0);
        warm += pause ? warmrun : ms(t1 - t0);
        withstep += ms(t3 - t2);
        undo += ms(t4 - t3);
        redo += ms(t5 - t4);
        render += e.fullrender ? ms(t7 - t6) : ms(t1 - t0);
        ++k;
    }
    const double n = double(state.iterations());
    state.counters["edit_ms"] = raw / n;
    state.counters["step_ms"] = withstep / n;
    state.counters["first_step_ms"] = first;
    state.counters["step_cost_%"] = 100.0 * (withstep - raw) / raw;
    if (pause) {
        // Beside the edit without the pause's work before it: what the copy's memory traffic
        // costs the next edit, step and all.
        state.counters["warm_edit_ms"] = warm / n;
        state.counters["cost_vs_warm_%"] = 100.0 * (withstep - warm) / warm;
    }
    state.counters["undo_ms"] = undo / n;
    state.counters["redo_ms"] = redo / n;
    state.counters[e.fullrender ? "undo/full_render" : "undo/edit"] = undo / render;
    state.counters["step_MB"] = bytes / n / 1e6;
    state.counters["anchor_MB"] = anchorbytes / n / 1e6;
    state.SetLabel(std::string(e.name) + (pause ? ", after a pause" : ""));
}
BENCHMARK(BM_step)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(edits)) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
} // namespace morvane

BENCHMARK_MAIN();
