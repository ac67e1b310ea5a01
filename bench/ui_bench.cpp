// Speed of the mesh window's pointer editing at 1920 x 1080: the release of a one-point drag,
// which commits the move into the mesh and re-renders the cells around the point, and a whole
// drag (press, one move, release). The handlers are called with the events Qt would deliver,
// without the event loop.
#include "ui/maincontroll.h"
#include "ui/mainform.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace morvane {
namespace {

constexpr int32_t picw = 1920, pich = 1080;

// Scrambled colours, so that nothing is constant along a row.
std::shared_ptr<imgd> picture(uint32_t seed) {
    auto im = std::make_shared<imgd>(picw, pich, QColor(0, 0, 0));
    for (int32_t y = 0; y < pich; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(im->img->scanLine(y));
        for (int32_t x = 0; x < picw; ++x)
            row[x] = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ seed;
    }
    im->img2hsv();
    return im;
}

// The main control window with its first mesh window, the start-up documents replaced by a
// source and a destination of 1920 x 1080 with the start-up meshes, rendered; the window
// shows the composite (view 0) or the source's colour-adjusted picture (view 1).
struct session {
    std::unique_ptr<maincontroll> mc;
    mainform* mf = nullptr;
    QPoint at; // window point of the dragged mesh point

    explicit session(int view) {
        mc = std::make_unique<maincontroll>();
        mc->show();
        QApplication::processEvents();
        mf = mc->mflst[0];
        mc->dt[0][0] =
            std::make_shared<dtm>(picture(0x13579bu), mc->core.gmshx, mc->core.gmshy, uint8_t(0));
        mc->dt[1][0] =
            std::make_shared<dtm>(picture(0x5a5a5au), mc->core.gmshx, mc->core.gmshy, uint8_t(1));
        mc->core.transfrmca(*mc->dt[0][0]);
        mc->core.transfrma();
        mf->dtlst[0] = view == 0 ? posint{1, 0} : posint{0, 0};
        mf->bindentry();
        mf->setimgsize(1);
        mf->setbufpos(1);
        mf->mshbufcul(1);
        mf->dspformimg(1, 1, 0);

        // The mesh point nearest the middle of the view.
        const posint c{mf->bfpt.x + mf->wdsp.width() / 2, mf->bfpt.y + mf->wdsp.height() / 2};
        int64_t best = std::numeric_limits<int64_t>::max();
        for (const mshbufrec& r : mf->mshbuf) {
            const int64_t dx = r.pos.x - c.x, dy = r.pos.y - c.y;
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                at = QPoint(r.pos.x + mf->wdpt.x - mf->bfpt.x, r.pos.y + mf->wdpt.y - mf->bfpt.y);
            }
        }
    }
    ~session() {
        mf->hide();
        mc.reset();
        QApplication::processEvents();
    }

    void press(QPoint p) const {
        QMouseEvent e(QEvent::MouseButtonPress, p, mf->mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        mf->mainform_MouseDown(&e);
    }
    void move(QPoint p) const {
        QMouseEvent e(QEvent::MouseMove, p, mf->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        mf->mainform_MouseMove(&e);
    }
    void release(QPoint p) const {
        QMouseEvent e(QEvent::MouseButtonRelease, p, mf->mapToGlobal(p), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
        mf->mainform_MouseUp(&e);
    }
};

// The point goes 3 pixels right and back on alternate iterations, so the mesh stays in place.
QPoint offset(int64_t k) {
    return QPoint(k % 2 == 0 ? 3 : -3, 0);
}

void BM_pointdragrelease(benchmark::State& state) {
    session s(int(state.range(0)));
    const int64_t renders = s.mc->core.rendercount;
    int64_t k = 0;
    QPoint p = s.at;
    for (auto _ : state) {
        state.PauseTiming();
        const QPoint q = p + offset(k++);
        s.press(p);
        s.move(q);
        state.ResumeTiming();
        s.release(q);
        p = q;
    }
    if (s.mc->core.rendercount == renders) state.SkipWithError("the release rendered nothing");
    state.SetLabel(state.range(0) == 0 ? "composite" : "source");
}
BENCHMARK(BM_pointdragrelease)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pointdrag(benchmark::State& state) {
    session s(int(state.range(0)));
    int64_t k = 0;
    QPoint p = s.at;
    for (auto _ : state) {
        const QPoint q = p + offset(k++);
        s.press(p);
        s.move(q);
        s.release(q);
        p = q;
    }
    state.SetLabel(state.range(0) == 0 ? "composite" : "source");
}
BENCHMARK(BM_pointdrag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the release: the full redraw of the window's buffer, and the commit with the
// renders around the point.
void BM_bufferredraw(benchmark::State& state) {
    session s(0);
    for (auto _ : state) s.mf->dspformimg(1, 1, 0);
}
BENCHMARK(BM_bufferredraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_commitrender(benchmark::State& state) {
    session s(int(state.range(0)));
    mainform& f = *s.mf;
    const size_t k = size_t(f.clkps[5].y) * size_t(f.mshbufwd + 1) + size_t(f.clkps[5].x);
    f.clkps[5] = {f.mshbufwd / 2, f.mshbufht / 2};
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (mshbufrec& r : f.mshbuf) r.selv = {0, 0};
        if (k < f.mshbuf.size()) f.mshbuf[k].selv = {100, 0};
        const float dx = n++ % 2 == 0 ? 3.0f : -3.0f;
        f.clkpsd[0] = {100, 100};
        f.clkpsd[1] = {100 + dx, 100};
        state.ResumeTiming();
        f.mshbufcul(3);
        if (f.dq == 0) s.mc->core.transfrmcp(*f.dspdt, f.clkps[5]);
        s.mc->core.transfrmp(f.clkps[5]);
    }
    state.SetLabel(state.range(0) == 0 ? "composite" : "source");
}
BENCHMARK(BM_commitrender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace morvane

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
