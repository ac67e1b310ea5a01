// The colour pass: every pixel corner inside a triangle gets the triangle's colour adjustment,
// averaged over a weighted neighbourhood when the diffusion radius reaches a pixel, and the
// triangle's colour statistics of input and result are gathered on the way.
#include "render/geom.h"
#include "render/maincore.h"
#include "render/rowspan.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// A polynomial with no slope terms, evaluated once: its slope terms add only zeros.
struct poly {
    plycoef p;
    bool flat;
    explicit poly(const plycoef& q) : p(q), flat(q.c1 == 0 && q.c2 == 0 && q.c3 == 0) {}
    float at(posflt z) const { return flat ? p.c0 : p.fnc(z); }
};

// A triangle's seven colour coefficients, prepared once per triangle.
struct clrpolys {
    poly voff, vgain, cgain, rcoff, gboff, vrc, vgb;
    explicit clrpolys(const clrcoef& c)
        : voff(c.voff), vgain(c.vgain), cgain(c.cgain), rcoff(c.rcoff), gboff(c.gboff), vrc(c.vrc),
          vgb(c.vgb) {}
    bool flat() const {
        return voff.flat && vgain.flat && cgain.flat && rcoff.flat && gboff.flat && vrc.flat &&
               vgb.flat;
    }
};

// The seven coefficients evaluated at one local position, applied to any number of samples
// with the same arithmetic as clrcoef::clrcul.
struct clrat {
    float voff, vgain, cgain, rcoff, gboff, vrc, vgb;

    clrat(const clrpolys& c, posflt z)
        : voff(c.voff.at(z)), vgain(c.vgain.at(z)), cgain(c.cgain.at(z)), rcoff(c.rcoff.at(z)),
          gboff(c.gboff.at(z)), vrc(c.vrc.at(z)), vgb(c.vgb.at(z)) {}

    hsvclr operator()(const hsvclr& s) const {
        hsvclr r = s;
        r.v = r.v * vgain + voff;
        r.rc = r.rc * cgain + rcoff;
        r.gb = r.gb * cgain + gboff;
        r.v = r.v + r.rc * vrc + r.gb * vgb;
        r.w = s.w;
        return r;
    }
};

// The smallest multiple of s (s > 0) that is not below lo.
inline int32_t firstmultiple(int32_t lo, int32_t s) {
    return lo >= 0 ? (lo + s - 1) / s * s : -((-lo) / s * s);
}

} // namespace

void maincore::transfclr(const thdd& t, int32_t adoffset) {
    const float thr = thrshd;
    const float dfac = thindiffusionch == 1 ? thindifst : 0.0f;

    dtm* ds = t.ds;
    if (!ds || !ds->msh || !ds->imd || t.step <= 0) return;
    const imgd* in = ds->type == 1 ? ds->imt.get() : ds->img.get();
    imgd& out = *ds->imd;
    if (!in || !in->hasrows() || !out.hasrows()) return;
    const int32_t iw = out.x, ih = out.y;
    if (iw <= 0 || ih <= 0 || in->x < iw || in->y < ih) return;
    mshch& mch = ds->msh->mch;
    const int32_t ntri = mch.ntri();
    if (ntri <= 0 || mch.mshset.size() < size_t(ntri) || mch.clrc.size() < size_t(ntri)) return;

    hsvclr* const* irows = in->hsvptr.data();
    hsvclr* const* orows = out.hsvptr.data();
    const uint64_t tag = passtag;
    const int32_t stop = std::min(t.stop, ntri);
    const int32_t big = std::max(iw, ih) + 1; // beyond every offset inside the picture

    for (int32_t n = adoffset; n < stop; n += t.step) {
        if (n < 0) continue;
        if (t.trch == 2 && (!t.tr || (t.tr[n] == 0 && t.tr[partner(n)] == 0))) continue;

        mshcel& cel = mch.mshset[size_t(n)];
        const clrpolys cf(mch.clrc[size_t(n)]);
        const mtrxdt& inv = cel.inv;
        const poly dif(cel.dif);
        const bool cflat = cf.flat();
        const clrat adjflat(cf, {0, 0});      // the coefficients everywhere when they are constant
        float lastr = -1, sf = 1, reachf = 0; // sampling of the last radius seen
        const uint64_t me = tag | uint64_t(uint32_t(n));
        const int32_t bx0 = std::max(cel.x0, 0), bx1 = std::min(cel.x1 + 1, iw);
        const int32_t by0 = std::max(cel.y0, 0), by1 = std::min(cel.y1 + 1, ih);

        hsvclr s0{0, 0, 0, 0}, q0{0, 0, 0, 0}, s1{0, 0, 0, 0}, q1{0, 0, 0, 0};
        for (int32_t y = by0; y < by1; ++y) {
            const uint64_t* own = owners.row(y);
            const hsvclr* irow = irows[y];
            hsvclr* orow = orows[y];
            int32_t x0, x1;
            rowspan(inv, y, 0.0f, thr, bx0, bx1, x0, x1);
            // Rows of a triangle lie a picture row apart, too far for the hardware to guess;
            // fetching two rows ahead hides most of the memory latency.
            if (y + 2 < by1) {
                prefetchspan(irows[y + 2] + x0, irows[y + 2] + x1, 0);
                prefetchspan(orows[y + 2] + x0, orows[y + 2] + x1, 1);
                prefetchspan(owners.row(y + 2) + x0, owners.row(y + 2) + x1, 0);
            }
            for (int32_t x = x0; x < x1; ++x) {
                const posflt uv = localuv(inv, x, y, 0.0f);
                if (!insidetri(uv, thr)) continue;

                float r = dif.at(uv);
                if (!(r > 0)) r = 0;      // negative, or not a number
                if (r > 1e30f) r = 1e30f; // every weight is 1 from far below this on
                const clrat adj = cflat ? adjflat : clrat(cf, uv);
                hsvclr c = irow[x];
                c.w = 1;

                // Sampling step s and reach R, a multiple of s. Only samples inside the picture
                // count, so the loops run over the multiples of s that land inside it; a step or
                // reach beyond the picture is cut to one that picks the same samples.
                if (r != lastr) {
                    lastr = r;
                    sf = std::floor(r * dfac + 1.0f);
                    reachf = std::floor(r / sf) * sf;
                }

                hsvclr res;
                if (reachf == 0) {
                    res = adj(irow[x]);
                    res.w = 1;
                } else {
                    const int32_t s = sf > float(big) ? big : int32_t(sf);
                    const int32_t reach =
                        reachf > float(2 * big) ? (big + s - 1) / s * s : int32_t(reachf);
                    const int32_t dy0 = firstmultiple(std::max(-reach, -y), s);
                    const int32_t dy1 = std::min(reach, ih - 1 - y);
                    const int32_t dx0 = firstmultiple(std::max(-reach, -x), s);
                    const int32_t dx1 = std::min(reach, iw - 1 - x);
                    const float r2 = r * r;
                    hsvclr tot{0, 0, 0, 0};
                    for (int32_t dy = dy0; dy <= dy1; dy += s) {
                        const hsvclr* srow = irows[y + dy] + x;
                        for (int32_t dx = dx0; dx <= dx1; dx += s) {
                            const int64_t q = int64_t(dx) * dx + int64_t(dy) * dy;
                            const float g = q == 0 ? 1.0f : 1.0f - float(q) / r2;
                            if (!(g > 0)) continue; // a weight of 0 adds nothing
                            tot += adj(srow[dx]) * g;
                            tot.w += g;
                        }
                    }
                    res = tot / tot.w;
                }

                if (own[x] == me) orow[x] = {res.rc, res.gb, res.v, 0};
                s0 += c;
                q0 += c.square();
                s1 += res;
                q1 += res.square();
            }
        }

        cel.sum0 = s0;
        cel.sq0 = q0;
        cel.sum1 = s1;
        cel.sq1 = q1;
        cel.npx = int32_t(s0.w);
        if (cel.npx > 0) {
            const float cnt = s0.w;
            cel.avg0 = s0 / cnt;
            cel.var0 = q0 / cnt - cel.avg0.square();
            cel.avg1 = s1 / cnt;
            cel.var1 = q1 / cnt - cel.avg1.square();
        }
    }
}

} // namespace morvane
