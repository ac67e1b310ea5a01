// Selection of mesh points: sizing, copies, the derived counts and re-render ring, the boxes,
// the least-squares fit of the selected points and the colour statistics of selected cells.
#include "mesh/seld.h"

#include "mesh/gridfit.h"
#include "mesh/mshbs.h"
#include "mesh/mshch.h"

#include <algorithm>
#include <initializer_list>

namespace morvane {

namespace {

// One point row of "number of the (up to six) triangles around each point whose entry is
// non-zero". The triangles around point (i, j) are triangle 0 of cell (i, j), triangle 1 of cell
// (i-1, j-1) and both triangles of cells (i-1, j) and (i, j-1), where those cells exist. below
// holds the triangle entries of cell row j (absent for the last point row), above those of
// cell row j-1 (absent for the first).
template <bool hasbelow, bool hasabove>
void trirow(const uint8_t* __restrict below, const uint8_t* __restrict above, int32_t wd,
            uint8_t* __restrict out) {
    int n0 = 0, nw = 0;
    if constexpr (hasbelow) {
        n0 += below[0] != 0;
        nw += (below[2 * wd - 2] != 0) + (below[2 * wd - 1] != 0);
    }
    if constexpr (hasabove) {
        n0 += (above[0] != 0) + (above[1] != 0);
        nw += above[2 * wd - 1] != 0;
    }
    out[0] = uint8_t(n0);
    out[wd] = uint8_t(nw);
    for (int32_t i = 1; i < wd; ++i) {
        int n = 0;
        if constexpr (hasbelow)
            n += (below[2 * i - 2] != 0) + (below[2 * i - 1] != 0) + (below[2 * i] != 0);
        if constexpr (hasabove)
            n += (above[2 * i - 1] != 0) + (above[2 * i] != 0) + (above[2 * i + 1] != 0);
        out[i] = uint8_t(n);
    }
}

// The same count for every point of a wd x ht grid (wd, ht >= 1), from per-triangle entries.
void trisaround(const uint8_t* tri, int32_t wd, int32_t ht, uint8_t* out) {
    const size_t tw = 2 * size_t(wd), pw = size_t(wd) + 1;
    trirow<true, false>(tri, nullptr, wd, out);
    for (int32_t j = 1; j < ht; ++j)
        trirow<true, true>(tri + size_t(j) * tw, tri + size_t(j - 1) * tw, wd,
                           out + size_t(j) * pw);
    trirow<false, true>(nullptr, tri + size_t(ht - 1) * tw, wd, out + size_t(ht) * pw);
}

// One point row of "number of the (up to four) cells around each point whose entry is
// non-zero": cells (i-1, j), (i, j) from below (cell row j) and (i-1, j-1), (i, j-1) from above.
template <bool hasbelow, bool hasabove>
void cellrow(const uint8_t* __restrict below, const uint8_t* __restrict above, int32_t wd,
             uint8_t* __restrict out) {
    int n0 = 0, nw = 0;
    if constexpr (hasbelow) {
        n0 += below[0] != 0;
        nw += below[wd - 1] != 0;
    }
    if constexpr (hasabove) {
        n0 += above[0] != 0;
        nw += above[wd - 1] != 0;
    }
    out[0] = uint8_t(n0);
    out[wd] = uint8_t(nw);
    for (int32_t i = 1; i < wd; ++i) {
        int n = 0;
        if constexpr (hasbelow) n += (below[i - 1] != 0) + (below[i] != 0);
        if constexpr (hasabove) n += (above[i - 1] != 0) + (above[i] != 0);
        out[i] = uint8_t(n);
    }
}

// The same count for every point of a wd x ht grid (wd, ht >= 1), from per-cell entries.
void cellsaround(const uint8_t* cell, int32_t wd, int32_t ht, uint8_t* out) {
    const size_t cw = size_t(wd), pw = size_t(wd) + 1;
    cellrow<true, false>(cell, nullptr, wd, out);
    for (int32_t j = 1; j < ht; ++j)
        cellrow<true, true>(cell + size_t(j) * cw, cell + size_t(j - 1) * cw, wd,
                            out + size_t(j) * pw);
    cellrow<false, true>(nullptr, cell + size_t(ht - 1) * cw, wd, out + size_t(ht) * pw);
}

// Selected points per column (added to colsum) of one point row; returns the row's count.
int32_t pointrow(const uint8_t* __restrict p, int32_t w, int32_t* __restrict colsum) {
    int32_t rowsum = 0;
    for (int32_t i = 0; i <= w; ++i) {
        const int32_t f = p[i] != 0;
        colsum[i] += f;
        rowsum += f;
    }
    return rowsum;
}

struct cellcounts {
    int32_t tri, cell; // selected triangles and selected cells of the row
};

// Selected corners of the triangles and cells of one cell row between point rows p0 and p1;
// selected triangles and cells are added to the column sums and counted for the row.
cellcounts cornerrow(const uint8_t* __restrict p0, const uint8_t* __restrict p1, int32_t w,
                     uint8_t* __restrict t, uint8_t* __restrict s, int32_t* __restrict trcol,
                     int32_t* __restrict sqcol) {
    int32_t trrow = 0, sqrow = 0;
    for (int32_t i = 0; i < w; ++i) {
        const int a00 = p0[i] != 0, a10 = p0[i + 1] != 0;
        const int a01 = p1[i] != 0, a11 = p1[i + 1] != 0;
        const int t0 = a00 + a10 + a01, t1 = a10 + a01 + a11;
        const int c = t0 + a11;
        t[2 * i] = uint8_t(t0);
        t[2 * i + 1] = uint8_t(t1);
        s[i] = uint8_t(c);
        const int32_t nt = (t0 == 3) + (t1 == 3), full = c == 4;
        trcol[i] += nt;
        trrow += nt;
        sqcol[i] += full;
        sqrow += full;
    }
    return {trrow, sqrow};
}

// Per triangle of one cell row, its vertices whose entry in point rows n0 and n1 is non-zero.
void vertexrow(const uint8_t* __restrict n0, const uint8_t* __restrict n1, int32_t w,
               uint8_t* __restrict r) {
    for (int32_t i = 0; i < w; ++i) {
        const int b00 = n0[i] != 0, b10 = n0[i + 1] != 0;
        const int b01 = n1[i] != 0, b11 = n1[i + 1] != 0;
        r[2 * i] = uint8_t(b00 + b10 + b01);
        r[2 * i + 1] = uint8_t(b10 + b01 + b11);
    }
}

// Box of the points whose flag is set: [0] centre, [1] full size, [2] minimum, [3] maximum.
// An empty set sets [0] and [1] to (-100000, -100000) and keeps [2] and [3].
void flagbox(const uint8_t* flag, const posflt* ps, size_t n, posflt box[4]) {
    bool found = false;
    posflt mn{0, 0}, mx{0, 0};
    for (size_t k = 0; k < n; ++k) {
        if (!flag[k]) continue;
        const posflt p = ps[k];
        if (!found) {
            mn = mx = p;
            found = true;
            continue;
        }
        if (p.x < mn.x)
            mn.x = p.x;
        else if (p.x > mx.x)
            mx.x = p.x;
        if (p.y < mn.y)
            mn.y = p.y;
        else if (p.y > mx.y)
            mx.y = p.y;
    }
    if (!found) {
        box[0] = box[1] = {-100000.0f, -100000.0f};
        return;
    }
    box[2] = mn;
    box[3] = mx;
    box[0] = (mn + mx) / 2.0f;
    box[1] = mx - mn;
}

} // namespace

seld::seld(const mshbs& ms) : seld(ms.wd, ms.ht) {}

seld::seld(int32_t mx, int32_t my) : wd(mx), ht(my) {
    // A selection without cells has no arrays, like a mesh without cells has no points.
    if (wd > 0 && ht > 0) {
        const size_t np = size_t(wd + 1) * size_t(ht + 1);
        const size_t nc = size_t(wd) * size_t(ht);
        pt.resize(np);
        tr.resize(2 * nc);
        sq.resize(nc);
        rd.resize(2 * nc);
        ptnmtr.resize(np);
        ptnmsq.resize(np);
        ptsmx.resize(size_t(wd + 1));
        ptsmy.resize(size_t(ht + 1));
        trsmx.resize(size_t(wd));
        trsmy.resize(size_t(ht));
        sqsmx.resize(size_t(wd));
        sqsmy.resize(size_t(ht));
    }
    resetsel();
}

seld::seld(const seld& d)
    : wd(d.wd), ht(d.ht), pt(d.pt), tr(d.tr), sq(d.sq), rd(d.rd), ptnmtr(d.ptnmtr),
      ptnmsq(d.ptnmsq), ptsmx(d.ptsmx), ptsmy(d.ptsmy), trsmx(d.trsmx), trsmy(d.trsmy),
      sqsmx(d.sqsmx), sqsmy(d.sqsmy), ptsm(d.ptsm), lnsm(d.lnsm), clsm(d.clsm),
      ptsmyovr(d.ptsmyovr), ptsmxovr(d.ptsmxovr), trsm(d.trsm), sqsm(d.sqsm), pti0(d.pti0),
      pti1(d.pti1), ptj0(d.ptj0), ptj1(d.ptj1) {}

seld& seld::operator=(const seld& d) {
    if (this != &d) *this = seld(d);
    return *this;
}

seld::seld(const seld& d, int32_t w0, int32_t w1, int32_t h0, int32_t h1, int32_t ch)
    : seld(d.wd + w0 + w1, d.ht + h0 + h1) {
    if (!pt.empty() && !d.pt.empty()) {
        for (int32_t j = 0; j <= ht; ++j) {
            const int32_t dj = j - h0;
            if (dj < 0 || dj > d.ht) continue;
            uint8_t* row = pt.data() + size_t(ptidx(0, j));
            const uint8_t* drow = d.pt.data() + size_t(d.ptidx(0, dj));
            for (int32_t i = 0; i <= wd; ++i) {
                const int32_t di = i - w0;
                if (di >= 0 && di <= d.wd) row[i] = drow[di];
            }
        }
    }
    if (ch > 0) checksel();
}

void seld::resetsel() {
    for (auto* v : {&pt, &tr, &sq, &rd, &ptnmtr, &ptnmsq})
        std::fill(v->begin(), v->end(), uint8_t(0));
    for (auto* v : {&ptsmx, &ptsmy, &trsmx, &trsmy, &sqsmx, &sqsmy})
        std::fill(v->begin(), v->end(), 0);
    ptsm = lnsm = clsm = ptsmyovr = ptsmxovr = trsm = sqsm = 0;
    pti0 = pti1 = ptj0 = ptj1 = 0;
}

void seld::checksel() {
    // 1. Clear the sums and counts.
    std::fill(ptsmx.begin(), ptsmx.end(), 0);
    std::fill(ptsmy.begin(), ptsmy.end(), 0);
    std::fill(trsmx.begin(), trsmx.end(), 0);
    std::fill(trsmy.begin(), trsmy.end(), 0);
    std::fill(sqsmx.begin(), sqsmx.end(), 0);
    std::fill(sqsmy.begin(), sqsmy.end(), 0);
    ptsm = lnsm = clsm = ptsmxovr = ptsmyovr = trsm = sqsm = 0;
    if (pt.empty()) return;

    const int32_t w = wd, h = ht;
    const size_t pw = size_t(w) + 1, tw = 2 * size_t(w), cw = size_t(w);

    // 2. Points row by row: column and row counts, full and half-full rows, and the index
    // range (the smallest and largest column and row of a selected point; unchanged when none).
    bool found = false;
    for (int32_t j = 0; j <= h; ++j) {
        const uint8_t* p = pt.data() + size_t(j) * pw;
        const int32_t rowsum = pointrow(p, w, ptsmx.data());
        ptsmy[size_t(j)] = rowsum;
        ptsm += rowsum;
        if (rowsum > w) ++lnsm;
        if (2 * rowsum >= w) ++ptsmyovr;
        if (rowsum == 0) continue;
        int32_t first = 0, last = w;
        while (!p[first]) ++first;
        while (!p[last]) --last;
        if (!found) {
            pti0 = first;
            pti1 = last;
            ptj0 = j;
            found = true;
        } else {
            pti0 = std::min(pti0, first);
            pti1 = std::max(pti1, last);
        }
        ptj1 = j;
    }

    // 3. Full and half-full columns.
    for (int32_t i = 0; i <= w; ++i) {
        if (ptsmx[size_t(i)] > h) ++clsm;
        if (2 * ptsmx[size_t(i)] >= h) ++ptsmxovr;
    }

    // 4. and 5. Selected corners of each triangle and cell, and the selected triangles and
    // cells per column and row.
    for (int32_t j = 0; j < h; ++j) {
        const uint8_t* p0 = pt.data() + size_t(j) * pw;
        const cellcounts n = cornerrow(p0, p0 + pw, w, tr.data() + size_t(j) * tw,
                                       sq.data() + size_t(j) * cw, trsmx.data(), sqsmx.data());
        trsmy[size_t(j)] = n.tri;
        sqsmy[size_t(j)] = n.cell;
        trsm += n.tri;
        sqsm += n.cell;
    }

    // 6. Touched triangles and touched cells around each point.
    trisaround(tr.data(), w, h, ptnmtr.data());
    cellsaround(sq.data(), w, h, ptnmsq.data());

    // 7. The re-render ring: per triangle, its vertices that are corners of a touched triangle.
    for (int32_t j = 0; j < h; ++j) {
        const uint8_t* n0 = ptnmtr.data() + size_t(j) * pw;
        vertexrow(n0, n0 + pw, w, rd.data() + size_t(j) * tw);
    }

    // 8. The points of that ring.
    trisaround(rd.data(), w, h, ptnmtr.data());
}

void seld::selaveragebox(const mshbs& msh) {
    const size_t n = pt.size();
    if (n == 0 || msh.mps.size() < n) {
        savgbox[0] = savgbox[1] = {-100000.0f, -100000.0f};
        tavgbox[0] = tavgbox[1] = {-100000.0f, -100000.0f};
        return;
    }
    flagbox(pt.data(), msh.mps.data(), n, savgbox);
    flagbox(ptnmtr.data(), msh.mps.data(), n, tavgbox);
}

void seld::xselaveragebox(const mshbs& msh, int32_t ch) {
    const size_t n = pt.size();
    if (n == 0 || msh.mps.size() < n) {
        xavgbox[0] = xavgbox[1] = {-100000.0f, -100000.0f};
        return;
    }
    flagbox(ch == 0 ? pt.data() : ptnmtr.data(), msh.mps.data(), n, xavgbox);
}

mtrxdt seld::selaverage(const mshbs& msh) {
    savg[0] = savg[1] = mtrxdt{};
    const size_t np = pt.size();
    if (np == 0 || msh.mps.size() < np) return savg[0];

    // Over the selected points only. A line of grid indices has at most mshmax + 1 points, so
    // for collinear indices the float sums are exact integers and det N comes out exactly zero.
    gridfit fit;
    for (int32_t j = 0; j <= ht; ++j) {
        const uint8_t* p = pt.data() + size_t(ptidx(0, j));
        const posflt* q = msh.mps.data() + size_t(ptidx(0, j));
        for (int32_t i = 0; i <= wd; ++i)
            if (p[i]) fit.add(float(i), float(j), q[i]);
    }
    fit.solve(savg);
    return savg[0];
}

void seld::selclrmax(const mshch& mch) {
    for (hsvclr& c : sclravg) c = hsvclr{};
    clrnum = 0;
    const size_t nc = sq.size();
    if (nc == 0 || mch.mshset.size() < 2 * nc) return;

    for (size_t k = 0; k < nc; ++k) {
        if (sq[k] != 4) continue;
        for (size_t t = 2 * k; t < 2 * k + 2; ++t) {
            const mshcel& m = mch.mshset[t];
            sclravg[0] += m.sum0;
            sclravg[1] += m.sq0;
            sclravg[2] += m.sum1;
            sclravg[3] += m.sq1;
        }
    }
    const float w = sclravg[0].w;
    clrnum = roundi(w);
    if (w > 0) {
        // Every summed pixel carries weight 1 in all four sums, so the pixel count divides
        // each of them.
        sclravg[0] /= w;
        sclravg[1] /= w;
        sclravg[1] -= sclravg[0].square();
        sclravg[2] /= w;
        sclravg[3] /= w;
        sclravg[3] -= sclravg[2].square();
    }
}

} // namespace morvane
