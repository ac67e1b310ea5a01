// Test fixture shared by the colour operation tests: a small colour mesh with a selection.
#pragma once

#include "mesh/mshbs.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"

#include <utility>
#include <vector>

namespace morvane::testing_colour {

using Pts = std::vector<std::pair<int, int>>;

// A colour mesh with points at (xs[i], ys[j]), neutral planes, its triangle records, and a
// selection of the listed points with its derived data and box.
struct grid {
    mshbs msh;
    seld sel;
    mshch mch;

    grid(const std::vector<float>& xs, const std::vector<float>& ys, const Pts& pts)
        : msh(int32_t(xs.size()) - 1, int32_t(ys.size()) - 1, 0) {
        for (int32_t j = 0; j <= msh.ht; ++j)
            for (int32_t i = 0; i <= msh.wd; ++i) msh.pt(i, j) = {xs[size_t(i)], ys[size_t(j)]};
        msh.clrini();
        msh.average();
        msh.averagebox();
        mch = mshch(msh);
        mch.culmtrx(msh);
        mch.culclrca(msh);
        select(pts);
    }

    void select(const Pts& pts) {
        sel = seld(msh);
        for (auto [i, j] : pts) sel.pt[size_t(sel.ptidx(i, j))] = 1;
        sel.checksel();
        sel.selaveragebox(msh);
    }

    bool selected(int i, int j) const { return sel.pt[size_t(sel.ptidx(i, j))] != 0; }
    bool fullcell(int ci, int cj) const { return sel.sq[size_t(cj * msh.wd + ci)] == 4; }
    // Entry of a step field at point (i, j).
    float at(const std::vector<float>& q, int i, int j) const { return q[size_t(msh.ptidx(i, j))]; }
};

} // namespace morvane::testing_colour
