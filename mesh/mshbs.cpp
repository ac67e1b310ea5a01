// The mesh grid: constructors, the initial square grid, neutral colour planes, and the
// least-squares affine fit and bounding box of the points.
#include "mesh/mshbs.h"

#include "mesh/gridfit.h"

#include <algorithm>

namespace morvane {

namespace {

// Number of points of a wd x ht grid, or 0 when the grid has no cells.
size_t pointcount(int32_t wd, int32_t ht) {
    // Tested while still signed, as a negative size cast to size_t would become huge. A 3 x 2 grid
    // has 4 * 3 = 12 points.
    if (wd <= 0 || ht <= 0) return 0;
    return (size_t(wd) + 1) * (size_t(ht) + 1);
}

// Number of entries of one colour plane of a wd x ht grid.
size_t planesize(int32_t wd, int32_t ht) {
    if (wd <= 0 || ht <= 0) return 0;
    // Each cell owns four corner values, so neighbouring cells can differ along their common edge;
    // a 3 x 2 grid has 24 entries in rows of 6.
    return 4 * size_t(wd) * size_t(ht);
}

} // namespace

mshbs::mshbs(int32_t mx, int32_t my, int32_t t)
    : wd(mx), ht(my), type(t), name(QStringLiteral("mesh.msh")) {
    const size_t n = pointcount(wd, ht);
    if (n == 0) return;
    mps.assign(n, posflt{0, 0});
    if (type & 1) msk.assign(n, posbyt{0, 0});
    if (type < 2) {
        const size_t np = planesize(wd, ht);
        for (int k = 0; k < 9; ++k) clr[size_t(k)].assign(np, neutral[k]);
    }
}

// The type asked for decides what is kept: going from 1 to 3 drops the planes, and a mask or plane
// that d lacks, or has in another size, starts neutral.
mshbs::mshbs(const mshbs& d, int32_t t)
    : wd(d.wd), ht(d.ht), type(t), name(d.name), comm(d.comm), mps(d.mps) {
    avg[0] = d.avg[0];
    avg[1] = d.avg[1];
    std::copy(std::begin(d.avgbox), std::end(d.avgbox), std::begin(avgbox));
    if (mps.empty()) return;
    if (type & 1) {
        if (d.msk.size() == mps.size())
            msk = d.msk;
        else
            msk.assign(mps.size(), posbyt{0, 0});
    }
    if (type < 2) {
        const size_t np = planesize(wd, ht);
        for (int k = 0; k < 9; ++k) {
            const auto& src = d.clr[size_t(k)];
            if (src.size() == np)
                clr[size_t(k)] = src;
            else
                clr[size_t(k)].assign(np, neutral[k]);
        }
    }
}

// w0, w1, h0 and h1 are cells added at the left, right, top and bottom; negative values cut cells
// off. With ch <= 0 the fit and box remain those of d.
mshbs::mshbs(const mshbs& d, int32_t w0, int32_t w1, int32_t h0, int32_t h1, int32_t ch)
    : wd(d.wd + w0 + w1), ht(d.ht + h0 + h1), type(d.type), name(d.name), comm(d.comm) {
    avg[0] = d.avg[0];
    avg[1] = d.avg[1];
    std::copy(std::begin(d.avgbox), std::end(d.avgbox), std::begin(avgbox));
    const size_t n = pointcount(wd, ht);
    if (n == 0) {
        if (ch > 0) {
            average();
            averagebox();
        }
        return;
    }

    // Points: kept points are copied, added ones continue the grid from the nearest edge
    // point by the fitted average steps.
    mps.resize(n);
    // The steps come from d's stored fit, so that must be current; with an all-zero fit the added
    // points pile up on the edge points.
    const posflt vx = d.avg[0].vx, vy = d.avg[0].vy;
    const bool dpts = d.hascells();
    for (int32_t j = 0; j <= ht; ++j) {
        const int32_t jd = j - h0;
        const int32_t jc = std::clamp(jd, 0, std::max(d.ht, 0));
        posflt* row = mps.data() + size_t(j) * size_t(wd + 1);
        for (int32_t i = 0; i <= wd; ++i) {
            const int32_t id = i - w0;
            // With d.wd = 4 and w0 = 2, column i = 0 gives id = -2 and ic = 0, hence edge point 0
            // moved by -2 * vx. The inner max keeps the upper bound from falling below 0, which
            // clamp does not allow.
            const int32_t ic = std::clamp(id, 0, std::max(d.wd, 0));
            posflt p = dpts ? d.pt(ic, jc) : posflt{0, 0};
            if (id != ic) p += float(id - ic) * vx;
            if (jd != jc) p += float(jd - jc) * vy;
            row[i] = p;
        }
    }
    if (ch > 0) {
        average();
        averagebox();
    }

    if (type & 1) {
        msk.assign(n, posbyt{0, 0});
        if (d.msk.size() == d.mps.size() && dpts) {
            for (int32_t j = 0; j <= ht; ++j) {
                const int32_t jd = j - h0;
                if (jd < 0 || jd > d.ht) continue;
                posbyt* row = msk.data() + size_t(j) * size_t(wd + 1);
                const posbyt* srow = d.msk.data() + size_t(jd) * size_t(d.wd + 1);
                for (int32_t i = 0; i <= wd; ++i) {
                    const int32_t id = i - w0;
                    if (id >= 0 && id <= d.wd) row[i] = srow[id];
                }
            }
        }
    }

    if (type < 2) {
        const size_t np = planesize(wd, ht);
        // A cell spans two plane columns and rows, so offsets count double: with h0 = 1 rows 0 and
        // 1 stay neutral and row 2 takes source row 0.
        const int32_t pw = 2 * wd, ph = 2 * ht, dpw = 2 * d.wd, dph = 2 * d.ht;
        const size_t dnp = planesize(d.wd, d.ht);
        for (int k = 0; k < 9; ++k) {
            auto& dst = clr[size_t(k)];
            dst.assign(np, neutral[k]);
            const auto& src = d.clr[size_t(k)];
            if (dnp == 0 || src.size() != dnp) continue;
            for (int32_t q = 0; q < ph; ++q) {
                const int32_t qd = q - 2 * h0;
                if (qd < 0 || qd >= dph) continue;
                float* row = dst.data() + size_t(q) * size_t(pw);
                const float* srow = src.data() + size_t(qd) * size_t(dpw);
                for (int32_t p = 0; p < pw; ++p) {
                    const int32_t pd = p - 2 * w0;
                    if (pd >= 0 && pd < dpw) row[p] = srow[pd];
                }
            }
        }
    }
}

mshbs& mshbs::operator=(const mshbs& d) {
    // The temporary selects the move assignment, so this does not call itself, and a copy that
    // throws leaves the mesh unchanged.
    if (this != &d) *this = mshbs(d);
    return *this;
}

// Lays a centred grid of square cells over about 80% of a dx x dy picture, clears the mask if the
// type has one and renews fit and box. Colour planes are left to clrini.
void mshbs::mshini(float dx, float dy) {
    if (pointcount(wd, ht) == 0) {
        average();
        averagebox();
        return;
    }
    // The smaller step serves both directions. For 1000 x 600 and 10 x 10 cells it is min(80, 48)
    // = 48, so x runs from 260 to 740 and y from 60 to 540. With an odd count, wd / 2 rounds down
    // and the extra column lies right of the centre.
    const int64_t step = std::min(roundi(0.8f * dx / float(wd)), roundi(0.8f * dy / float(ht)));
    const int64_t cx = roundi(dx / 2), cy = roundi(dy / 2);
    const int64_t x0 = cx - step * (wd / 2), y0 = cy - step * (ht / 2);

    if (mps.size() != pointcount(wd, ht)) mps.assign(pointcount(wd, ht), posflt{0, 0});
    for (int32_t j = 0; j <= ht; ++j) {
        posflt* row = mps.data() + size_t(j) * size_t(wd + 1);
        const float y = float(y0 + step * j);
        for (int32_t i = 0; i <= wd; ++i) row[i] = {float(x0 + step * i), y};
    }
    if (type & 1) msk.assign(mps.size(), posbyt{0, 0});
    average();
    averagebox();
}

// Does not look at type: a mesh with cells has planes afterwards, and hasplanes() is true whatever
// its type.
void mshbs::clrini() {
    const size_t np = planesize(wd, ht);
    for (int k = 0; k < 9; ++k) clr[size_t(k)].assign(np, neutral[k]);
}

// Both maps are zeroed first, so a mesh without cells, a point array of the wrong size or a failed
// solve leaves zeros instead of an outdated fit.
void mshbs::average() {
    avg[0] = mtrxdt{};
    avg[1] = mtrxdt{};
    if (pointcount(wd, ht) == 0 || mps.size() != pointcount(wd, ht)) return;
    gridfit fit;
    for (int32_t j = 0; j <= ht; ++j) {
        const posflt* row = mps.data() + size_t(j) * size_t(wd + 1);
        for (int32_t i = 0; i <= wd; ++i) fit.add(float(i), float(j), row[i]);
    }
    fit.solve(avg);
}

void mshbs::averagebox() {
    if (pointcount(wd, ht) == 0 || mps.empty()) {
        // Only the centre is set as a marker here; the other three entries keep their former
        // values.
        avgbox[0] = {-10000.0f, -10000.0f};
        return;
    }
    posflt mn = mps[0], mx = mps[0];
    for (const posflt& p : mps) {
        // The else is sound because both corners start at the first point, so no value can lie
        // below the minimum and above the maximum at once.
        if (p.x < mn.x)
            mn.x = p.x;
        else if (p.x > mx.x)
            mx.x = p.x;
        if (p.y < mn.y)
            mn.y = p.y;
        else if (p.y > mx.y)
            mx.y = p.y;
    }
    avgbox[2] = mn;
    avgbox[3] = mx;
    // This is the middle of the box, not the mean of the points: x from 260 to 740 gives centre
    // 500 and half size 240.
    avgbox[0] = (mn + mx) / 2.0f;
    avgbox[1] = (mx - mn) / 2.0f;
}

} // namespace morvane
