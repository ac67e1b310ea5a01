// Pattern copy and reflection: "Copy in Mesh", the five sub-modes of "Copy from 2nd" and the
// three of "Reflection", computed from the document's mesh and selection into the working copy.
#include "operations/patterncopy.h"

#include "mesh/mshbs.h"
#include "mesh/seld.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace morvane {

namespace {

// The working copy must be a separate mesh and selection of the document's dimensions.
bool compatible(const mshbs& docmsh, const seld& docsel, const mshbs& workmsh,
                const seld& worksel) {
    return docmsh.hascells() && docsel.wd == docmsh.wd && docsel.ht == docmsh.ht &&
           docsel.pt.size() == docmsh.mps.size() && workmsh.wd == docmsh.wd &&
           workmsh.ht == docmsh.ht && workmsh.mps.size() == docmsh.mps.size() &&
           worksel.wd == docmsh.wd && worksel.ht == docmsh.ht &&
           worksel.pt.size() == docmsh.mps.size() && &docmsh != &workmsh && &docsel != &worksel;
}

// Index rectangle of the selected points and the box of their positions (centre c, full size
// s), measured as checksel and selaveragebox measure them.
struct selmeasure {
    bool any = false;
    int32_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    posflt c{-100000.0f, -100000.0f}, s{-100000.0f, -100000.0f};
};

selmeasure measure(const seld& sel, const mshbs& msh) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    selmeasure m;
    float mnx = inf, mny = inf, mxx = -inf, mxy = -inf;
    const int32_t wd = sel.wd;
    for (int32_t j = 0; j <= sel.ht; ++j) {
        const uint8_t* f = sel.pt.data() + size_t(sel.ptidx(0, j));
        const posflt* p = msh.mps.data() + size_t(msh.ptidx(0, j));
        int32_t first = 0, last = wd;
        while (first <= wd && !f[first]) ++first;
        if (first > wd) continue;
        while (!f[last]) --last;
        if (!m.any) {
            m.any = true;
            m.i0 = first;
            m.i1 = last;
            m.j0 = j;
        }
        m.i0 = std::min(m.i0, first);
        m.i1 = std::max(m.i1, last);
        m.j1 = j;
        // Without branches on the flags: an unselected point contributes nothing.
        for (int32_t i = first; i <= last; ++i) {
            const bool on = f[i] != 0;
            mnx = std::min(mnx, on ? p[i].x : inf);
            mxx = std::max(mxx, on ? p[i].x : -inf);
            mny = std::min(mny, on ? p[i].y : inf);
            mxy = std::max(mxy, on ? p[i].y : -inf);
        }
    }
    if (m.any) {
        const posflt mn{mnx, mny}, mx{mxx, mxy};
        m.c = (mn + mx) / 2.0f;
        m.s = mx - mn;
    }
    return m;
}

// 2-D affine map in double precision: p -> o + vx p.x + vy p.y.
struct affine {
    double ox = 0, oy = 0, xx = 1, xy = 0, yx = 0, yy = 1; // o, vx = (xx, xy), vy = (yx, yy)

    static affine of(const mtrxdt& m) { return {m.org.x, m.org.y, m.vx.x, m.vx.y, m.vy.x, m.vy.y}; }
    // The linear part (vx, vy) applied to d = p - k.
    static affine about(posflt k, double xx, double xy, double yx, double yy) {
        return {-(xx * k.x + yx * k.y), -(xy * k.x + yy * k.y), xx, xy, yx, yy};
    }

    posflt apply(posflt p) const {
        return {float(ox + xx * p.x + yx * p.y), float(oy + xy * p.x + yy * p.y)};
    }

    // This map after a: p -> this(a(p)).
    affine after(const affine& a) const {
        affine r;
        r.ox = ox + xx * a.ox + yx * a.oy;
        r.oy = oy + xy * a.ox + yy * a.oy;
        r.xx = xx * a.xx + yx * a.xy;
        r.xy = xy * a.xx + yy * a.xy;
        r.yx = xx * a.yx + yx * a.yy;
        r.yy = xy * a.yx + yy * a.yy;
        return r;
    }
};

// A flag kept, or 100 for an unselected point with a selected one near.
inline uint8_t growflag(uint8_t self, uint8_t near) {
    return uint8_t(self | ((self == 0 && near != 0) ? 100 : 0));
}

// out = the flags of src grown by two points in every direction, diagonals included: first
// along each point row, each unselected point within two places of a selected one is marked
// with 100; then the same along each point column, the row pass's marks counting as selected.
// rows receives the row pass.
void growbytwo(const uint8_t* src, int32_t wd, int32_t ht, uint8_t* rows, uint8_t* out) {
    const size_t pw = size_t(wd) + 1;
    for (int32_t j = 0; j <= ht; ++j) {
        const uint8_t* s = src + size_t(j) * pw;
        uint8_t* r = rows + size_t(j) * pw;
        auto edge = [&](int32_t i) {
            uint8_t near = 0;
            for (int32_t k = std::max(0, i - 2), e = std::min(wd, i + 2); k <= e; ++k)
                if (k != i) near |= s[k];
            r[i] = growflag(s[i], near);
        };
        for (int32_t i = 0; i < std::min(2, wd + 1); ++i) edge(i);
        for (int32_t i = 2; i <= wd - 2; ++i)
            r[i] = growflag(s[i], uint8_t(s[i - 2] | s[i - 1] | s[i + 1] | s[i + 2]));
        for (int32_t i = std::max(2, wd - 1); i <= wd; ++i) edge(i);
    }
    for (int32_t j = 0; j <= ht; ++j) {
        const uint8_t* r = rows + size_t(j) * pw;
        uint8_t* o = out + size_t(j) * pw;
        if (j >= 2 && j <= ht - 2) {
            const uint8_t *a = r - 2 * pw, *b = r - pw, *d = r + pw, *e = r + 2 * pw;
            for (size_t i = 0; i < pw; ++i)
                o[i] = growflag(r[i], uint8_t(a[i] | b[i] | d[i] | e[i]));
            continue;
        }
        const uint8_t* first = rows + size_t(std::max(0, j - 2)) * pw;
        const uint8_t* last = rows + size_t(std::min(ht, j + 2)) * pw;
        for (size_t i = 0; i < pw; ++i) {
            uint8_t near = 0;
            for (const uint8_t* q = first; q <= last; q += pw) near |= q[i];
            o[i] = growflag(r[i], near); // r[i] itself is among them, which changes nothing
        }
    }
}

// The map of the fitted sub-modes of "Copy from 2nd" from M2 positions to positions of the
// displayed mesh: C after A. sel is the working selection (its xavgbox becomes the box of its
// points in m2), c and s the centre and size of the document selection's box.
affine copymap(int32_t submode, const mshbs& docmsh, const mshbs& m2, seld& sel, posflt c,
               posflt s) {
    mtrxdt f2{}, f2inv{}, f1{};
    if (submode != copyrect) {
        // E: the selection grown by two points, fitted over both meshes.
        seld e(sel.wd, sel.ht);
        std::vector<uint8_t> rows(sel.pt.size());
        growbytwo(sel.pt.data(), sel.wd, sel.ht, rows.data(), e.pt.data());
        e.checksel();
        f2 = e.selaverage(m2);
        f2inv = e.savg[1];
        f1 = e.selaverage(docmsh);
    }
    sel.xselaveragebox(m2, 0);
    const posflt k2 = sel.xavgbox[0], z2 = sel.xavgbox[1];

    // A degenerate fit on either side (a pattern collapsed onto a line) leaves only the
    // rectangle fit, for both maps: the fitted maps measure in grid steps, the rectangle fit in
    // pixels, so the two kinds cannot be mixed.
    if (submode == copyrect || f2inv.det == 0 || f1.det == 0) {
        const double sx = z2.x == 0 ? 1.0 : double(z2.x), sy = z2.y == 0 ? 1.0 : double(z2.y);
        const double k = std::min(double(s.x) / sx, double(s.y) / sy);
        const affine a = affine::about(k2, 1, 0, 0, 1);
        const affine cm{c.x, c.y, k, 0, 0, k};
        return cm.after(a);
    }
    if (submode == copypara) return affine::of(f1).after(affine::of(f2inv));

    // X-axis and Y-axis: turn and scale M2's mean column (row) step onto the unit vector of
    // its axis about k2, then onto this mesh's step at the grid location t of k2 in M2.
    const posflt base = f1.multiply(f2inv.multiply(k2));
    affine a, cm;
    if (submode == copyxaxis) {
        const posflt v = f2.vx, v1 = f1.vx;
        const double n = double(v.x) * v.x + double(v.y) * v.y;
        a = affine::about(k2, v.x / n, -v.y / n, v.y / n, v.x / n);
        cm = {base.x, base.y, v1.x, v1.y, -v1.y, v1.x};
    } else {
        const posflt v = f2.vy, v1 = f1.vy;
        const double n = double(v.x) * v.x + double(v.y) * v.y;
        a = affine::about(k2, v.y / n, v.x / n, -v.x / n, v.y / n);
        cm = {base.x, base.y, v1.y, -v1.x, v1.x, v1.y};
    }
    return cm.after(a);
}

} // namespace

void copyinmesh(const mshbs& docmsh, const seld& docsel, const opparams& prm, mshbs& workmsh,
                seld& worksel) {
    if (!compatible(docmsh, docsel, workmsh, worksel)) return;
    const int32_t wd = docmsh.wd, ht = docmsh.ht;
    const selmeasure m = measure(docsel, docmsh);

    // Offsets that would take the index rectangle out of the grid are clamped.
    int32_t ox = prm.n(0), oy = prm.n(1);
    if (ox + m.i0 < 0)
        ox = -m.i0;
    else if (ox + m.i1 > wd)
        ox = wd - m.i1;
    if (oy + m.j0 < 0)
        oy = -m.j0;
    else if (oy + m.j1 > ht)
        oy = ht - m.j1;

    std::copy(docmsh.mps.begin(), docmsh.mps.end(), workmsh.mps.begin());
    std::fill(worksel.pt.begin(), worksel.pt.end(), uint8_t(0));
    if (m.any) {
        const size_t n = size_t(m.i1 - m.i0 + 1);
        for (int32_t j = m.j0; j <= m.j1; ++j)
            std::copy_n(docsel.pt.data() + size_t(docsel.ptidx(m.i0, j)), n,
                        worksel.pt.data() + size_t(worksel.ptidx(m.i0 + ox, j + oy)));
    }
    worksel.checksel();

    if (m.any) {
        // The target points still stand at their document positions; the pattern is centred
        // on their box.
        worksel.selaveragebox(workmsh);
        const posflt ct = worksel.savgbox[0];
        const double dx = double(ct.x) - m.c.x, dy = double(ct.y) - m.c.y;
        for (int32_t j = m.j0; j <= m.j1; ++j) {
            const uint8_t* f = docsel.pt.data() + size_t(docsel.ptidx(0, j));
            const posflt* p = docmsh.mps.data() + size_t(docmsh.ptidx(0, j));
            posflt* q = workmsh.mps.data() + size_t(workmsh.ptidx(0, j + oy));
            for (int32_t i = m.i0; i <= m.i1; ++i)
                if (f[i]) q[i + ox] = rangeguard({float(p[i].x + dx), float(p[i].y + dy)});
        }
    }
    worksel.selaveragebox(workmsh);
}

void copyfrom2nd(int32_t submode, const mshbs& docmsh, const seld& docsel, const mshbs& m2,
                 mshbs& workmsh, seld& worksel) {
    if (!compatible(docmsh, docsel, workmsh, worksel)) return;
    std::copy(docmsh.mps.begin(), docmsh.mps.end(), workmsh.mps.begin());

    const bool m2ok =
        m2.wd == docmsh.wd && m2.ht == docmsh.ht && m2.mps.size() == docmsh.mps.size();
    const selmeasure w = measure(worksel, workmsh);
    if (m2ok && w.any && submode >= copysimple && submode <= copypara) {
        const bool simple = submode == copysimple;
        affine map;
        if (!simple) {
            const selmeasure d = measure(docsel, docmsh);
            map = copymap(submode, docmsh, m2, worksel, d.c, d.s);
        }
        for (int32_t j = w.j0; j <= w.j1; ++j) {
            const uint8_t* f = worksel.pt.data() + size_t(worksel.ptidx(0, j));
            const posflt* p2 = m2.mps.data() + size_t(m2.ptidx(0, j));
            posflt* q = workmsh.mps.data() + size_t(workmsh.ptidx(0, j));
            for (int32_t i = w.i0; i <= w.i1; ++i)
                if (f[i]) q[i] = rangeguard(simple ? p2[i] : map.apply(p2[i]));
        }
    }
    worksel.selaveragebox(workmsh);
}

void reflection(int32_t submode, const mshbs& docmsh, const seld& docsel, mshbs& workmsh,
                seld& worksel) {
    if (!compatible(docmsh, docsel, workmsh, worksel)) return;
    std::copy(docmsh.mps.begin(), docmsh.mps.end(), workmsh.mps.begin());
    std::copy(docsel.pt.begin(), docsel.pt.end(), worksel.pt.begin());

    const selmeasure m = measure(docsel, docmsh);
    if (m.any && submode >= reflectlr && submode <= reflectboth) {
        const bool lr = submode != reflectud, ud = submode != reflectlr;
        const double cx2 = 2.0 * m.c.x, cy2 = 2.0 * m.c.y;
        for (int32_t j = m.j0; j <= m.j1; ++j) {
            const int32_t js = ud ? m.j0 + m.j1 - j : j;
            const uint8_t* f = docsel.pt.data() + size_t(docsel.ptidx(0, j));
            const posflt* p = docmsh.mps.data() + size_t(docmsh.ptidx(0, j));
            uint8_t* g = worksel.pt.data() + size_t(worksel.ptidx(0, js));
            posflt* q = workmsh.mps.data() + size_t(workmsh.ptidx(0, js));
            for (int32_t i = m.i0; i <= m.i1; ++i) {
                const int32_t is = lr ? m.i0 + m.i1 - i : i;
                g[is] = f[i];
                if (!f[i]) continue;
                const posflt v = p[i];
                q[is] = {lr ? float(cx2 - v.x) : v.x, ud ? float(cy2 - v.y) : v.y};
            }
        }
    }
    worksel.checksel();
    worksel.selaveragebox(workmsh);
}

} // namespace morvane
