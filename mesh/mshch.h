// Per-triangle data of one mesh: forward and inverse maps, pixel boxes, edge distance maps,
// soft-mask neighbour rays, the mix and diffusion polynomials, colour coefficients and the
// colour statistics the colour pass leaves behind.
#pragma once

#include "core/hsvclr.h"
#include "core/types.h"
#include "mesh/clrcoef.h"

#include <cstdint>
#include <vector>

namespace morvane {

class mshbs;

// Inverse map, diffusion polynomial, pixel box and colour statistics of a triangle. The
// fields up to npx fill the first cache line of the record and the statistics the other two,
// so the recomputations after an edit touch one line of three.
struct alignas(64) mshcel {
    mtrxdt inv{};
    plycoef dif{};
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t npx = 0;
    hsvclr sum0{}, sq0{}, avg0{}, var0{};
    hsvclr sum1{}, sq1{}, avg1{}, var1{};
};
static_assert(sizeof(mshcel) == 192, "three cache lines per triangle");

// Edge distance maps, corners and soft-mask neighbour rays of a triangle.
struct mshcem {
    mtrxdt edg[3]{};
    posflt vtx[3]{};
    posint ngb[6]{};
};

// Forward map and mix-rate polynomial of a triangle.
struct mshcen {
    mtrxdt fwd{};
    plycoef mix{};
};

class mshch {
  public:
    int32_t wd = 0, ht = 0, type = 0;
    std::vector<mshcel> mshset;
    std::vector<mshcem> mshmsk;
    std::vector<mshcen> mshseu;
    std::vector<clrcoef> clrc;

    mshch() = default;
    explicit mshch(const mshbs& ms);
    mshch(const mshch&) = default;
    mshch& operator=(const mshch&) = default;
    mshch(mshch&&) noexcept = default;
    mshch& operator=(mshch&&) noexcept = default;

    int32_t ntri() const { return 2 * wd * ht; }

    // nblocks: how many blocks of rows the work is cut into (0: by the mesh's size); the
    // records are the same for any number.
    void culmtrx(const mshbs& ms, int32_t nblocks = 0);
    void culmask(const mshbs& ms);
    // Recomputes the polynomials of plane group k (0 mix, 1 diffusion, 2..4 brightness offset,
    // gain and chroma gain, 5 chroma offsets, 6 brightness per chroma).
    void culclrc(const mshbs& ms, int32_t k);
    void culclrca(const mshbs& ms);
};

// Bytes a mesh bundle holds per cell: the two triangles' records above, the mesh's point, mask
// entry and nine colour planes, and the selection's flags and counts. A mesh of n cells in k
// documents needs about n * k * meshcellbytes.
inline constexpr int64_t meshcellbytes =
    2 * int64_t(sizeof(mshcel) + sizeof(mshcem) + sizeof(mshcen) + sizeof(clrcoef)) +
    9 * 4 * int64_t(sizeof(float)) + int64_t(sizeof(posflt)) + 2 + 64;

} // namespace morvane
