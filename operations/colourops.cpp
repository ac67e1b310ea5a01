// Colour operations on a mesh's nine colour planes: the step rule, the constant assignment,
// "Conjnc" and the colour backup.
#include "operations/colourops.h"

#include "mesh/mshbs.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"

#include <algorithm>

namespace morvane {

posflt clrv(int32_t a) {
    switch (a) {
    case 0:
        return {1.0f, 0.0f};
    case 1:
        return {-0.5f, sn60};
    case 2:
        return {-0.5f, -sn60};
    default:
        return {0.0f, 0.0f};
    }
}

int32_t clrvariants(int32_t t) {
    if (t >= 3 && t <= 5) return 4;
    if (t == 6 || t == 7) return 6;
    if (t >= 8 && t <= 10) return 8;
    return 0;
}

int32_t planegroup(int32_t t, int32_t vi) {
    if (vi < 0 || vi >= clrvariants(t)) return -1;
    return t <= 7 ? t - 3 : 5 + vi / 4;
}

clrgroups stepgroups(int32_t t, int32_t vi) {
    clrgroups g;
    if (vi < 0 || vi >= clrvariants(t) || vi == 3 || vi == 7) return g;
    if (t <= 5) {
        g.n = 1, g.k[0] = t - 3;
    } else if (t <= 7) {
        if (vi < 3)
            g.n = 1, g.k[0] = t - 3;
        else
            g.n = 2, g.k[0] = t == 6 ? 2 : 4, g.k[1] = t == 6 ? 3 : 5;
    } else {
        g.n = 1, g.k[0] = vi < 3 ? 5 : 6;
    }
    return g;
}

void culgroups(mshch& mch, const mshbs& msh, clrgroups g) {
    for (int32_t n = 0; n < g.n; ++n) mch.culclrc(msh, g.k[n]);
}

namespace {

// The mesh has cells and all nine planes at their size, and the selection is of the same grid.
bool matches(const mshbs& msh, const seld& sel) {
    if (!msh.hascells() || sel.wd != msh.wd || sel.ht != msh.ht) return false;
    const size_t np = size_t(msh.npoints()), nc = size_t(msh.wd) * size_t(msh.ht);
    if (msh.mps.size() != np || sel.pt.size() != np || sel.sq.size() != nc) return false;
    for (const auto& p : msh.clr)
        if (p.size() != 4 * nc) return false;
    return true;
}

// Plane entries of the corners at point (i, j) that a write of the given scope may touch:
// with cell scope those of fully selected cells, with point scope all of them. The cells
// around the point are (i-1, j-1), (i, j-1), (i-1, j), (i, j), whose corner at the point is
// their lower-right, lower-left, upper-right and upper-left corner respectively.
struct corners {
    int32_t n = 0;
    size_t ent[4];
};

inline corners cornersat(const mshbs& msh, const seld& sel, int32_t i, int32_t j, bool point) {
    const int32_t wd = msh.wd, ht = msh.ht;
    const size_t pw = size_t(2) * size_t(wd);
    const uint8_t* sq = sel.sq.data();
    corners c;
    auto take = [&](int32_t ci, int32_t cj, int32_t p, int32_t q) {
        if (point || sq[size_t(cj) * size_t(wd) + size_t(ci)] == 4)
            c.ent[c.n++] = size_t(q) * pw + size_t(p);
    };
    if (j > 0) {
        if (i > 0) take(i - 1, j - 1, 2 * i - 1, 2 * j - 1);
        if (i < wd) take(i, j - 1, 2 * i, 2 * j - 1);
    }
    if (j < ht) {
        if (i > 0) take(i - 1, j, 2 * i - 1, 2 * j);
        if (i < wd) take(i, j, 2 * i, 2 * j);
    }
    return c;
}

// Mean of the source-colour means of the triangles that have point (i, j) as a vertex:
// triangle 1 of cell (i-1, j-1), both of (i, j-1) and (i-1, j), triangle 0 of (i, j).
hsvclr meanat(const mshch& mch, int32_t wd, int32_t ht, int32_t i, int32_t j) {
    const mshcel* m = mch.mshset.data();
    hsvclr s{0, 0, 0, 0};
    int32_t n = 0;
    auto add = [&](int32_t ci, int32_t cj, int32_t t) {
        s += m[size_t(2) * (size_t(cj) * size_t(wd) + size_t(ci)) + size_t(t)].avg0;
        ++n;
    };
    if (j > 0) {
        if (i > 0) add(i - 1, j - 1, 1);
        if (i < wd) add(i, j - 1, 0), add(i, j - 1, 1);
    }
    if (j < ht) {
        if (i > 0) add(i - 1, j, 0), add(i - 1, j, 1);
        if (i < wd) add(i, j, 0);
    }
    return n > 0 ? s / float(n) : s;
}

// One plane written by a step rule: the step times a, or, with a mean component (0 rc, 1 gb,
// 2 v), the step times b times that component of the mean colour at the point.
struct planewrite {
    int32_t plane;
    float a;
    int32_t comp; // -1: no mean
    float b;
};

struct steprule {
    int32_t nw = 0;
    planewrite w[3]{};
    bool point = false; // point scope; otherwise cell scope
    bool mean = false;  // some write needs the mean colour
};

bool steprulefor(int32_t t, int32_t vi, steprule& r) {
    if (vi < 0 || vi >= clrvariants(t)) return false;
    auto put = [&r](int32_t plane, float a, int32_t comp = -1, float b = 0) {
        r.w[r.nw++] = {plane, a, comp, b};
        r.mean = r.mean || comp >= 0;
    };
    if (vi <= 2) {
        r.point = vi == 2;
        if (t <= 7) {
            put(t - 3, 1);
        } else {
            const posflt d = clrv(t - 8);
            put(5, d.x), put(6, d.y);
        }
        return true;
    }
    if (vi == 3 || vi == 7) return false; // the constant variants write through clrcontrol
    if (t == 6) {
        if (vi == 4)
            put(3, 1), put(2, 0, 2, -1);
        else
            put(2, 0, 2, 1);
        return true;
    }
    if (t == 7) {
        if (vi == 4)
            put(4, 1), put(5, 0, 0, -1), put(6, 0, 1, -1);
        else
            put(5, 0, 0, 1), put(6, 0, 1, 1);
        return true;
    }
    const posflt d = clrv(t - 8);
    r.point = vi == 6;
    put(7, d.x), put(8, d.y);
    return true;
}

// The step rule's pass over the point rows. At point (i, j) the corners written lie in plane
// rows 2j-1 (cells above the point) and 2j (cells below), columns 2i-1 (cells to the left) and
// 2i (cells to the right).
template <bool point>
void addsteps(const steprule& r, const stepfield& q, mshbs& msh, const seld& sel,
              const mshch& mch) {
    const int32_t wd = msh.wd, ht = msh.ht;
    const size_t pw = size_t(2) * size_t(wd);
    float* pl[3]{};
    for (int32_t w = 0; w < r.nw; ++w) pl[w] = msh.clr[size_t(r.w[w].plane)].data();
    for (int32_t j = 0; j <= ht; ++j) {
        const uint8_t* pt = sel.pt.data() + size_t(j) * size_t(wd + 1);
        const float* qr = q.data() + size_t(j) * size_t(wd + 1);
        const uint8_t* sqa = j > 0 ? sel.sq.data() + size_t(j - 1) * size_t(wd) : nullptr;
        const uint8_t* sqb = j < ht ? sel.sq.data() + size_t(j) * size_t(wd) : nullptr;
        float* up[3]{};
        float* dn[3]{};
        for (int32_t w = 0; w < r.nw; ++w) {
            if (sqa) up[w] = pl[w] + size_t(2 * j - 1) * pw;
            if (sqb) dn[w] = pl[w] + size_t(2 * j) * pw;
        }
        for (int32_t i = 0; i <= wd; ++i) {
            if (!pt[i]) continue;
            const bool ul = sqa && i > 0 && (point || sqa[i - 1] == 4);
            const bool ur = sqa && i < wd && (point || sqa[i] == 4);
            const bool dl = sqb && i > 0 && (point || sqb[i - 1] == 4);
            const bool dr = sqb && i < wd && (point || sqb[i] == 4);
            if (!(ul || ur || dl || dr)) continue;
            float f[3];
            if (r.mean) {
                const hsvclr m = meanat(mch, wd, ht, i, j);
                const float mc[3] = {m.rc, m.gb, m.v};
                for (int32_t w = 0; w < r.nw; ++w)
                    f[w] = r.w[w].comp < 0 ? r.w[w].a : r.w[w].b * mc[r.w[w].comp];
            } else {
                for (int32_t w = 0; w < r.nw; ++w) f[w] = r.w[w].a;
            }
            const float s = qr[i];
            const size_t c = size_t(2 * i);
            for (int32_t w = 0; w < r.nw; ++w) {
                const float d = s * f[w];
                if (ul) up[w][c - 1] += d;
                if (ur) up[w][c] += d;
                if (dl) dn[w][c - 1] += d;
                if (dr) dn[w][c] += d;
            }
        }
    }
}

} // namespace

clrgroups applystep(int32_t t, int32_t vi, const stepfield& q, mshbs& msh, const seld& sel,
                    const mshch& mch) {
    steprule r;
    if (!steprulefor(t, vi, r) || !matches(msh, sel) || q.size() != size_t(msh.npoints()))
        return {};
    const int32_t wd = msh.wd, ht = msh.ht;
    if (r.mean && (mch.wd != wd || mch.ht != ht || mch.mshset.size() != size_t(2 * wd * ht)))
        return {};
    if (r.point)
        addsteps<true>(r, q, msh, sel, mch);
    else
        addsteps<false>(r, q, msh, sel, mch);
    return stepgroups(t, vi);
}

bool clrcontrol(int32_t t, int32_t vi, const opparams& prm, mshbs& msh, const seld& sel) {
    const bool bbc = t >= 8 && vi == 7;
    if (clrvariants(t) == 0 || (vi != 3 && !bbc) || !matches(msh, sel)) return false;
    const float w = sel.savgbox[1].x, h = sel.savgbox[1].y;
    if (!(w != 0 && h != 0)) return false; // all selected points on one line: no surface

    const float f = bbc ? numclr[t] / 400.0f : numclr[t];
    const float p0 = prm.p[0], p1 = prm.p[1], p2 = prm.p[2], p3 = prm.p[3];
    const float c0 = p0 / f, cx = (p1 - p0) / w / f, cy = (p2 - p0) / h / f,
                cxy = (p3 - p1 - p2 + p0) / w / h / f;
    const posflt b = sel.savgbox[2];

    int32_t pa, pb = -1;
    posflt d{1, 0};
    if (t <= 7) {
        pa = t - 3;
    } else {
        pa = bbc ? 7 : 5, pb = pa + 1;
        d = clrv(t - 8);
    }
    float* fa = msh.clr[size_t(pa)].data();
    float* fb = pb >= 0 ? msh.clr[size_t(pb)].data() : nullptr;

    bool wrote = false;
    const int32_t wd = msh.wd, ht = msh.ht;
    for (int32_t j = 0; j <= ht; ++j) {
        const uint8_t* pt = sel.pt.data() + size_t(j) * size_t(wd + 1);
        const posflt* mp = msh.mps.data() + size_t(j) * size_t(wd + 1);
        for (int32_t i = 0; i <= wd; ++i) {
            if (!pt[i]) continue;
            const corners c = cornersat(msh, sel, i, j, false);
            if (c.n == 0) continue;
            const float dx = mp[i].x - b.x, dy = mp[i].y - b.y;
            const float v = c0 + cx * dx + cy * dy + cxy * dx * dy;
            const float va = fb ? v * d.x : v, vb = v * d.y;
            for (int32_t e = 0; e < c.n; ++e) {
                fa[c.ent[e]] = va;
                if (fb) fb[c.ent[e]] = vb;
            }
            wrote = true;
        }
    }
    return wrote;
}

clrgroups conjnc(int32_t t, int32_t vi, mshbs& msh, const seld& sel) {
    if (vi < 0 || vi >= clrvariants(t) || (vi != 2 && !(t >= 8 && vi == 6)) || !matches(msh, sel))
        return {};
    int32_t np = 1, planes[2] = {t - 3, 0};
    if (t >= 8) np = 2, planes[0] = (vi - 2) / 4 == 0 ? 5 : 7, planes[1] = planes[0] + 1;

    const int32_t wd = msh.wd, ht = msh.ht;
    for (int32_t j = 0; j <= ht; ++j) {
        const uint8_t* pt = sel.pt.data() + size_t(j) * size_t(wd + 1);
        for (int32_t i = 0; i <= wd; ++i) {
            if (!pt[i]) continue;
            const corners c = cornersat(msh, sel, i, j, true);
            if (c.n == 0) continue;
            for (int32_t k = 0; k < np; ++k) {
                float* p = msh.clr[size_t(planes[k])].data();
                float s = 0;
                for (int32_t e = 0; e < c.n; ++e) s += p[c.ent[e]];
                const float m = s / float(c.n);
                for (int32_t e = 0; e < c.n; ++e) p[c.ent[e]] = m;
            }
        }
    }
    clrgroups g;
    g.n = 1, g.k[0] = planegroup(t, vi);
    return g;
}

void backupclr(const mshbs& dspmsh, mshbs& oldmsh) {
    if (!dspmsh.hasplanes()) return;
    bool same = oldmsh.wd == dspmsh.wd && oldmsh.ht == dspmsh.ht;
    for (size_t k = 0; k < 9 && same; ++k) same = oldmsh.clr[k].size() == dspmsh.clr[k].size();
    if (!same) {
        oldmsh = mshbs(dspmsh, 0);
        return;
    }
    for (size_t k = 0; k < 9; ++k)
        std::copy(dspmsh.clr[k].begin(), dspmsh.clr[k].end(), oldmsh.clr[k].begin());
}

namespace {

// Calls f(entry of the top-left corner) for every fully selected cell; the other three corners
// are the entries +1, +row and +row+1, with row the plane's row length.
template <class F> void eachselcell(const mshbs& msh, const seld& sel, F&& f) {
    const int32_t wd = msh.wd, ht = msh.ht;
    const size_t pw = size_t(2) * size_t(wd);
    for (int32_t j = 0; j < ht; ++j) {
        const uint8_t* sq = sel.sq.data() + size_t(j) * size_t(wd);
        for (int32_t i = 0; i < wd; ++i)
            if (sq[i] == 4) f(size_t(2 * j) * pw + size_t(2 * i), pw);
    }
}

} // namespace

bool resetclr(mshbs& dspmsh, const mshbs& oldmsh, const seld& sel) {
    if (!matches(dspmsh, sel) || oldmsh.wd != dspmsh.wd || oldmsh.ht != dspmsh.ht) return false;
    for (size_t k = 0; k < 9; ++k)
        if (oldmsh.clr[k].size() != dspmsh.clr[k].size()) return false;
    for (size_t k = 0; k < 9; ++k) {
        float* d = dspmsh.clr[k].data();
        const float* s = oldmsh.clr[k].data();
        eachselcell(dspmsh, sel, [d, s](size_t e, size_t pw) {
            d[e] = s[e], d[e + 1] = s[e + 1];
            d[e + pw] = s[e + pw], d[e + pw + 1] = s[e + pw + 1];
        });
    }
    return true;
}

bool initclr(mshbs& dspmsh, const seld& sel) {
    if (!matches(dspmsh, sel)) return false;
    for (size_t k = 0; k < 9; ++k) {
        float* d = dspmsh.clr[k].data();
        const float v = mshbs::neutral[k];
        eachselcell(dspmsh, sel, [d, v](size_t e, size_t pw) {
            d[e] = d[e + 1] = d[e + pw] = d[e + pw + 1] = v;
        });
    }
    return true;
}

} // namespace morvane
