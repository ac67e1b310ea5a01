// Speed of one preview run of each formula variant of "Transform" on the largest mesh
// (160 x 160 cells, 25,921 points), everything selected, with parameters that take the general
// path of every variant.
#include "mesh/mshbs.h"
#include "mesh/seld.h"
#include "operations/transform.h"

#include <benchmark/benchmark.h>

#include <random>

namespace morvane {
namespace {

struct preview {
    mshbs doc;
    seld docsel;
    seld worksel;
    mshbs work;

    preview() : doc(mshmax, mshmax, 1) {
        doc.mshini(4096, 3072);
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> jit(-3, 3);
        for (auto& p : doc.mps) p += posflt{jit(gen), jit(gen)};
        doc.average();
        doc.averagebox();
        docsel = seld(doc);
        for (auto& f : docsel.pt) f = 1;
        docsel.checksel();
        docsel.selaveragebox(doc);
        docsel.selaverage(doc);
        worksel = seld(docsel);
        work = mshbs(doc, 3);
    }
};

// Parameters per variant, in the order of the variant list.
constexpr float benchparams[12][6] = {
    {5, -3, 3000, 2000, 0.2f, -0.1f}, // Move-Size
    {1.2f, 0.8f, 25, 0.1f, 0.2f, 15}, // Scale-Rotate
    {10, -15, 0, 0, 0, 30},           // Parallelogram
    {0.7f, 1.3f, 10, 0, 0.5f, 20},    // Trapezoid1
    {10, -20, 1.1f, 0.3f, 0, 45},     // Trapezoid2
    {20, 15, 5, 0, 0, 10},            // Perspective
    {30, 10, 0, 0, 0, 5},             // FanShape
    {40, -60, 10, 0, 0, 0},           // Cylinder
    {-20, 80, 0, 0, 0, 0},            // Ellipse
    {16, 16, 10, 0, 0, 0},            // Rectangle Mesh
    {0.99f, 0.99f, 0, 0, 0, 30},      // Array Mesh
    {40, -30, 0, 0, 0, 20},           // Lean Mesh
};

const char* const variantnames[12] = {
    "Move-Size", "Scale-Rotate", "Parallelogram", "Trapezoid1",     "Trapezoid2", "Perspective",
    "FanShape",  "Cylinder",     "Ellipse",       "Rectangle Mesh", "Array Mesh", "Lean Mesh",
};

void BM_transformpoints(benchmark::State& state) {
    static preview pv;
    const int v = int(state.range(0));
    opparams prm;
    for (int k = 0; k < 6; ++k) prm.p[k] = benchparams[v][k];
    for (auto _ : state) {
        const overlayreq ov =
            transformpoints(xformvariant(v), pv.doc, pv.docsel, pv.worksel, prm, 3, pv.work);
        benchmark::DoNotOptimize(ov);
        benchmark::DoNotOptimize(pv.work.mps.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(variantnames[v]);
    state.SetItemsProcessed(state.iterations() * pv.doc.npoints());
}
BENCHMARK(BM_transformpoints)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace morvane
