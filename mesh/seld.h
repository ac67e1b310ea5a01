// Selection of mesh points and everything derived from it: selected triangles and cells,
// row and column counts, index range, the ring to re-render, boxes, fit and colour statistics.
#pragma once

#include "core/hsvclr.h"
#include "core/types.h"

#include <cstdint>
#include <vector>

namespace morvane {

class mshbs;
class mshch;

class seld {
  public:
    int32_t wd = 0, ht = 0;
    std::vector<uint8_t> pt;     // per point: selected flag (the state)
    std::vector<uint8_t> tr;     // per triangle: selected vertices 0..3
    std::vector<uint8_t> sq;     // per cell: selected corners 0..4
    std::vector<uint8_t> rd;     // per triangle: vertices that are corners of a touched triangle
    std::vector<uint8_t> ptnmtr; // per point: triangles around it with rd > 0
    std::vector<uint8_t> ptnmsq; // per point: cells around it with a selected corner
    std::vector<int32_t> ptsmx, ptsmy; // selected points per point column / point row
    std::vector<int32_t> trsmx, trsmy; // selected triangles per cell column / cell row
    std::vector<int32_t> sqsmx, sqsmy; // selected cells per cell column / cell row
    int32_t ptsm = 0, lnsm = 0, clsm = 0, ptsmyovr = 0, ptsmxovr = 0, trsm = 0, sqsm = 0;
    int32_t pti0 = 0, pti1 = 0, ptj0 = 0, ptj1 = 0;
    mtrxdt savg[2]{};
    posflt savgbox[4]{}; // [0] centre, [1] full size, [2] minimum, [3] maximum
    posflt tavgbox[4]{};
    posflt xavgbox[4]{};
    hsvclr sclravg[4]{};
    int32_t clrnum = 0;

    seld() = default;
    explicit seld(const mshbs& ms);
    seld(int32_t mx, int32_t my);
    seld(const seld& d); // copies flags, counts and ranges; not the summaries
    seld(const seld& d, int32_t w0, int32_t w1, int32_t h0, int32_t h1, int32_t ch); // resize
    seld& operator=(const seld& d);
    seld(seld&&) noexcept = default;
    seld& operator=(seld&&) noexcept = default;

    int32_t ptidx(int32_t i, int32_t j) const { return j * (wd + 1) + i; }

    void resetsel();
    void checksel();
    void selaveragebox(const mshbs& msh);
    void xselaveragebox(const mshbs& msh, int32_t ch);
    mtrxdt selaverage(const mshbs& msh);
    void selclrmax(const mshch& mch);
};

} // namespace morvane
