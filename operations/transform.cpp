// The formula variants of "Transform": the selection frame, the per-variant point maps over
// the selected points, the orientation arrows, and the commit of a pending edit.
#include "operations/transform.h"

#include "mesh/dtm.h"
#include "mesh/mshbs.h"
#include "mesh/seld.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {

namespace {

// Local coordinates stay in double through every map; the rounding to float happens once, in
// store().
struct vec2 {
    double x, y;
};

// Degrees to radians with the program's constant.
inline double deg(float p) {
    return double(p) * double(rdpdg);
}

// A computed position as stored: float, then the range guard. Values beyond any float are
// limited first so the conversion stays defined; a NaN passes through to the guard.
inline posflt store(double x, double y) {
    auto lim = [](double v) { return float(std::clamp(v, -1e30, 1e30)); };
    return rangeguard(posflt{lim(x), lim(y)});
}

// The frame of one run: box centre c and size s (components raised to 1), origin o, angle
// alpha and the half extents w, h of the box seen in the frame turned by alpha.
struct frame {
    posflt c, s, o;
    float alpha, w, h;
    double ca, sa; // cos and sin of alpha

    // R(-alpha) v
    vec2 into(double x, double y) const { return {x * ca + y * sa, -x * sa + y * ca}; }
    // R(alpha) v
    vec2 outof(vec2 v) const { return {v.x * ca - v.y * sa, v.x * sa + v.y * ca}; }
};

// The slot layout of p depends on the variant: movesize reads its origin from p[4] and p[5] and
// has no angle, the others take the angle from p[5], and arraymesh and leanmesh pin the origin to
// the box centre. The origin factors run from the box centre: 0 is the centre, -1 and 1 are
// opposite edges. With c.x = 100, s.x = 200 and a factor of -1, o.x is 0.
frame makeframe(xformvariant v, const seld& docsel, const opparams& prm) {
    const float* p = prm.p;
    frame f{};
    f.c = docsel.savgbox[0];
    // An empty selection leaves a negative size mark in savgbox[1]; raising to 1 covers that as
    // well as a selection of zero width or height, so later divisions by s, w and h have a nonzero
    // divisor.
    f.s = {std::max(docsel.savgbox[1].x, 1.0f), std::max(docsel.savgbox[1].y, 1.0f)};
    if (v == xformvariant::movesize) {
        f.o = f.c + posflt{f.s.x * p[4] / 2, f.s.y * p[5] / 2};
        f.alpha = 0;
    } else if (v == xformvariant::arraymesh || v == xformvariant::leanmesh) {
        f.o = f.c;
        f.alpha = p[5] * rdpdg;
    } else {
        f.o = f.c + posflt{f.s.x * p[3] / 2, f.s.y * p[4] / 2};
        f.alpha = p[5] * rdpdg;
    }
    f.ca = std::cos(double(f.alpha));
    f.sa = std::sin(double(f.alpha));
    const double ac = std::fabs(f.ca), as = std::fabs(f.sa);
    // The extents of the turned box: a box of 200 x 100 at 90 degrees gives w = 50 and h = 100. As
    // both sides of s are at least 1, neither extent falls below about 0.5.
    f.w = float((ac * f.s.x + as * f.s.y) / 2);
    f.h = float((ac * f.s.y + as * f.s.x) / 2);
    return f;
}

// The two arrows that show the frame, scaled by the point-marker size g.
void makearrows(const frame& f, float g, posflt* arrow) {
    const vec2 u{f.ca, f.sa}, n{-f.sa, f.ca};
    const vec2 o{f.o.x, f.o.y};
    const double gg = g;
    auto at = [](vec2 b, vec2 d, double k) { return vec2{b.x + d.x * k, b.y + d.y * k}; };
    auto flt = [](vec2 q) { return posflt{float(q.x), float(q.y)}; };
    // Each shaft reaches five marker sizes beyond the box on both sides of the origin, so the
    // heads stay clear of a box centred on it.
    const double lx = 5 * gg + f.w, ly = 5 * gg + f.h;
    const vec2 x1 = at(o, u, lx), y1 = at(o, n, ly);
    const vec2 xb = at(x1, u, -3 * gg), yb = at(y1, n, -3 * gg);
    // Entries 0 to 4 are the arrow along u and 5 to 9 the one along n, each as tail, tip, two
    // barbs and the tip again, which closes the head when the points are joined in order.
    arrow[0] = flt(at(o, u, -lx));
    arrow[1] = flt(x1);
    arrow[2] = flt(at(xb, n, 1.6 * gg));
    arrow[3] = flt(at(xb, n, -1.6 * gg));
    arrow[4] = arrow[1];
    arrow[5] = flt(at(o, n, -ly));
    arrow[6] = flt(y1);
    arrow[7] = flt(at(yb, u, 0.9 * gg));
    arrow[8] = flt(at(yb, u, -0.9 * gg));
    arrow[9] = arrow[6];
}

// Calls map(P, i, j) for every selected point P of docmsh, in storage order, and writes the
// guarded result into workmsh.
template <class Map>
void eachselected(const mshbs& docmsh, const seld& worksel, mshbs& workmsh, Map map) {
    // A mesh of wd x ht cells has one more point than cells in each direction, hence the + 1 here
    // and the inclusive bound on j. The row pointers below are unchecked and rely on the size test
    // in transformpoints.
    const int32_t pw = docmsh.wd + 1;
    for (int32_t j = 0; j <= docmsh.ht; ++j) {
        const size_t row = size_t(j) * size_t(pw);
        const posflt* src = docmsh.mps.data() + row;
        const uint8_t* sel = worksel.pt.data() + row;
        posflt* dst = workmsh.mps.data() + row;
        for (int32_t i = 0; i < pw; ++i)
            if (sel[i]) dst[i] = map(src[i], i, j);
    }
}

// Every selected point keeps its document position (through the guard).
void keep(const mshbs& docmsh, const seld& worksel, mshbs& workmsh) {
    // Writing the document positions back, instead of just returning, clears what an earlier run
    // with other parameters left in workmsh.
    eachselected(docmsh, worksel, workmsh,
                 [](posflt q, int32_t, int32_t) { return store(q.x, q.y); });
}

// new = T + R(alpha) f(R(-alpha)(P - c)), with T chosen so that the origin stays.
template <class Local>
void aboutcentre(const frame& fr, const mshbs& docmsh, const seld& worksel, mshbs& workmsh,
                 Local f) {
    const double cx = fr.c.x, cy = fr.c.y;
    // The image of the origin under f is worked out once before the loop; subtracting it from o
    // gives the T that puts o back on itself, even where f moves the box centre.
    const vec2 fq = fr.outof(f(fr.into(double(fr.o.x) - cx, double(fr.o.y) - cy)));
    const double tx = double(fr.o.x) - fq.x, ty = double(fr.o.y) - fq.y;
    eachselected(docmsh, worksel, workmsh, [&](posflt q, int32_t, int32_t) {
        const vec2 d = fr.outof(f(fr.into(double(q.x) - cx, double(q.y) - cy)));
        return store(tx + d.x, ty + d.y);
    });
}

// new = o + R(alpha) f(R(-alpha)(P - o)).
template <class Local>
void aboutorigin(const frame& fr, const mshbs& docmsh, const seld& worksel, mshbs& workmsh,
                 Local f) {
    // No correcting shift is added here, so the origin stays fixed only if f maps (0, 0) to
    // itself. The maps of leanmesh do not.
    const double ox = fr.o.x, oy = fr.o.y;
    eachselected(docmsh, worksel, workmsh, [&](posflt q, int32_t, int32_t) {
        const vec2 d = fr.outof(f(fr.into(double(q.x) - ox, double(q.y) - oy)));
        return store(ox + d.x, oy + d.y);
    });
}

void movesize(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
              mshbs& workmsh) {
    const double ox = fr.o.x, oy = fr.o.y;
    eachselected(docmsh, worksel, workmsh, [&](posflt q, int32_t, int32_t) {
        // p[2] and p[3] are the new box sizes, not factors, and p[0] and p[1] are added after
        // scaling. With o.x = 100, s.x = 200, p[2] = 300 and p[0] = 10, a point at x = 200 goes to
        // 100 + 150 + 10 = 260.
        return store(ox + (double(q.x) - ox) * p[2] / fr.s.x + p[0],
                     oy + (double(q.y) - oy) * p[3] / fr.s.y + p[1]);
    });
}

// Scaling comes first, along the axes of the turned frame, and the rotation by p[2] second;
// swapping them gives another shape when p[0] and p[1] differ.
void scalerotate(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
                 mshbs& workmsh) {
    const double ct = std::cos(deg(p[2])), st = std::sin(deg(p[2]));
    const double kx = p[0], ky = p[1];
    aboutorigin(fr, docmsh, worksel, workmsh, [&](vec2 r) {
        const double sx = r.x * kx, sy = r.y * ky;
        return vec2{sx * ct - sy * st, sx * st + sy * ct};
    });
}

void parallelogram(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
                   mshbs& workmsh) {
    // Both shears are taken from the unsheared coordinates, not one after the other. With p[0] =
    // 45 and p[1] = 0, the local point (10, 0) goes to (10, 10).
    const double tx = std::tan(deg(p[0])), ty = std::tan(deg(p[1]));
    aboutorigin(fr, docmsh, worksel, workmsh, [&](vec2 r) {
        return vec2{r.x - r.y * ty, r.x * tx + r.y};
    });
}

void trapezoid1(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
                mshbs& workmsh) {
    // The factor on x runs linearly from p[0] at y = -h to p[1] at y = h. For p[0] = 1, p[1] = 0.5
    // and h = 100, m is 0.75 and k is -0.0025, which gives 1 and 0.5 at the two edges. This needs
    // y measured from the box centre, hence aboutcentre.
    const double m = (double(p[1]) + p[0]) / 2, k = (double(p[1]) - p[0]) / (2.0 * fr.h);
    const double tt = std::tan(deg(p[2]));
    aboutcentre(fr, docmsh, worksel, workmsh, [&](vec2 r) {
        return vec2{r.x * (m + k * r.y) - r.y * tt, r.y};
    });
}

void trapezoid2(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
                mshbs& workmsh) {
    const double tl = std::tan(deg(p[0])), tr = std::tan(deg(p[1]));
    // The tangent of the slant, not the angle, is interpolated across the width: tl at x = -w and
    // tr at x = w. The slant is read at the unscaled x, so kw changes the width without changing
    // which slant a point gets.
    const double m = (tr + tl) / 2, k = (tr - tl) / (2.0 * fr.w), kw = p[2];
    aboutcentre(fr, docmsh, worksel, workmsh, [&](vec2 r) {
        return vec2{r.x * kw - (m + k * r.x) * r.y, r.y};
    });
}

// Two projections in a row, by p[0] and then by p[1], both with the distance dd. With p[1] = -p[0]
// the second undoes the first, and with both at 0 the points stay where they are.
void perspective(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
                 mshbs& workmsh) {
    const double c1 = std::cos(deg(p[0])), s1 = std::sin(deg(p[0]));
    const double c2 = std::cos(deg(p[1])), s2 = std::sin(deg(p[1]));
    // The distance is given in multiples of the frame's full width, so the strength of the effect
    // does not depend on the size of the selection.
    const double dd = 2.0 * fr.w * p[2];
    aboutorigin(fr, docmsh, worksel, workmsh, [&](vec2 r) {
        double den = dd * c1 + r.y * s1;
        // Only an exact zero is replaced, here and for e below; a tiny divisor still throws the
        // point far out, where store() limits it.
        if (den == 0) den = 0.1;
        const double s = dd / den;
        const double x2 = s * c1 * r.x, y2 = s * r.y;
        double e = 1 + s2 * y2 / dd;
        if (e == 0) e = 0.0001;
        return vec2{x2 / e, c2 * y2 / e};
    });
}

void fanshape(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
              mshbs& workmsh) {
    // The radius at which an arc of length h spans the angle p[0]: h = 100 and 30 degrees give
    // about 191. A negative angle gives a negative radius and bends the other way.
    const double rho = p[0] == 0 ? 1000000.0 : double(fr.h) / double(p[0] * rdpdg);
    // An angle of 0 or close to it counts as flat and leaves the points unbent. The negated form
    // also sends a NaN radius this way.
    if (!(rho <= 999000 && rho >= -999000)) {
        keep(docmsh, worksel, workmsh);
        return;
    }
    const double tau = deg(p[1]), ct = std::cos(tau), st = std::sin(tau);
    // The angle of a row, in degrees, is p[1] at the centre and p[1] - p[0] and p[1] + p[0] at y =
    // -h and y = h.
    const double kb = double(p[0]) / fr.h, b0 = p[1];
    aboutcentre(fr, docmsh, worksel, workmsh, [&](vec2 r) {
        const double beta = (r.y * kb + b0) * double(rdpdg);
        const double rr = rho + r.x;
        // Subtracting the point of the arc at angle tau makes the box centre map to itself.
        return vec2{rr * std::cos(beta) - rho * ct, rr * std::sin(beta) - rho * st};
    });
}

// Each column of points becomes a circular arc whose bulge d runs from p[0] at x = -w to p[1] at x
// = w. The ends at y = -h and y = h land where a plain shear by tau puts them; the middle moves by
// d in the direction tau.
void cylinder(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
              mshbs& workmsh) {
    const double tau = deg(p[2]), ct = std::cos(tau), st = std::sin(tau), tt = std::tan(tau);
    const double h = fr.h, cc = h / ct;
    const double mid = (double(p[1]) + p[0]) / 2, half = (double(p[1]) - p[0]) / 2;
    const double w = fr.w;
    aboutcentre(fr, docmsh, worksel, workmsh, [&](vec2 r) {
        const double d = mid + r.x / w * half;
        // A zero bulge would divide by zero in rho; the straight sheared line is the limit of the
        // arcs.
        if (d == 0) return vec2{r.x - r.y * tt, r.y};
        // The radius of a circle from half its chord, cc, and its bulge d; e is the distance from
        // its centre to the chord. For cc = 100 and d = 50, rho is 125 and e is 75.
        const double rho = (cc * cc / d + d) / 2, e = rho - d;
        // Dividing both arguments by rho keeps the half angle right when d, and with it rho, is
        // negative.
        const double kappa = std::atan2(cc / rho, e / rho) / h;
        const double beta = r.y * kappa + tau;
        return vec2{rho * std::cos(beta) - e * ct + r.x, rho * std::sin(beta) - e * st};
    });
}

void ellipse(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
             mshbs& workmsh) {
    double k = (double(p[1]) - p[0]) / 2;
    // Equal p[0] and p[1] would make k zero and w / k undefined, so a small widening stands in. A
    // negative or NaN k leaves the points at their document positions instead.
    if (k == 0) k = 0.2;
    if (!(k > 0)) {
        keep(docmsh, worksel, workmsh);
        return;
    }
    const double w = fr.w, h = fr.h;
    // With this beta, cos(beta) is 1 / a. At y = -h and y = h the root in the map equals cb, so
    // those edges stay; at y = 0 the left edge moves by p[0] and the right by p[1]. For w = 100,
    // p[0] = -20 and p[1] = 20, a is 1.2 and x = 100 goes to 100 + (1 - 1/1.2) * 120 = 120.
    const double a = k / w + 1, beta = std::atan(std::sqrt(a * a - 1));
    const double cb = std::cos(beta), yy = h / std::sin(beta);
    const double m = (w / k + 1) * (double(p[1]) + p[0]) / 2;
    aboutcentre(fr, docmsh, worksel, workmsh, [&](vec2 r) {
        const double t = r.y / yy;
        return vec2{r.x + (std::sqrt(1 - t * t) - cb) * (a * r.x + m), r.y};
    });
}

void rectanglemesh(const frame& fr, const float* p, const seld& docsel, const mshbs& docmsh,
                   const seld& worksel, mshbs& workmsh) {
    // The fractional column that lands on the frame's origin: p[3] of -1, 0 or 1 picks the first,
    // middle or last column of the range, matching the use of p[3] in makeframe. Columns 2 to 6
    // with p[3] = 0 give 4.
    const double i0 = (docsel.pti0 * (1.0 - p[3]) + docsel.pti1 * (1.0 + p[3])) / 2;
    const double j0 = (docsel.ptj0 * (1.0 - p[4]) + docsel.ptj1 * (1.0 + p[4])) / 2;
    const double cr = std::cos(deg(p[2])), sr = std::sin(deg(p[2]));
    const double ox = fr.o.x, oy = fr.o.y, dx = p[0], dy = p[1];
    // The old position is ignored: a point is placed by its indices alone, at spacings dx and dy
    // turned by p[2]. The frame supplies only its origin here, not its angle.
    eachselected(docmsh, worksel, workmsh, [&](posflt, int32_t i, int32_t j) {
        const double x = (i - i0) * dx, y = (j - j0) * dy;
        return store(ox + x * cr - y * sr, oy + x * sr + y * cr);
    });
}

void arraymesh(const frame& fr, const float* p, const seld& docsel, const mshbs& docmsh,
               const seld& worksel, mshbs& workmsh) {
    const mtrxdt& lat = docsel.savg[0];
    const double kx = p[0], ky = p[1];
    eachselected(docmsh, worksel, workmsh, [&](posflt q, int32_t i, int32_t j) {
        // The fitted lattice gives the ideal place of the point with these indices. Only the
        // deviation from it is scaled: factors of 1 keep the point, 0 puts it on the lattice.
        const posflt g = lat.multiply(float(i), float(j));
        const vec2 r = fr.into(double(q.x) - g.x, double(q.y) - g.y);
        const vec2 d = fr.outof({r.x * kx, r.y * ky});
        return store(g.x + d.x, g.y + d.y);
    });
}

// One axis of Lean Mesh: the map of a local coordinate t in [-e, e] for factor pf.
struct leanaxis {
    bool ident;
    double a2, a, e; // A', a and the half extent

    leanaxis(float pf, double ext) : ident(pf == 0), e(ext) {
        // Moving away from 0 by 2 keeps the size of aa above 2, so the root below is real and
        // nonzero. A factor of 0 would give a = 0, which is why ident bypasses the formula.
        const double aa = pf >= 0 ? pf / 100.0 + 2 : pf / 100.0 - 2;
        a2 = aa / 2;
        a = std::sqrt(aa * aa - 4) / 2;
    }
    // Since a2 * a2 - a * a = 1, both ends of [-e, e] stay and only the spacing between them
    // shifts. For pf = 50, a2 is 1.25 and a is 0.75: t = e stays at e, -e at -e, and 0 moves to
    // 0.6 e. A negative pf shifts the other way.
    double map(double t) const { return ident ? t : (a2 - 1 / (t * a / e + a2)) * e / a; }
};

void leanmesh(const frame& fr, const float* p, const mshbs& docmsh, const seld& worksel,
              mshbs& workmsh) {
    const leanaxis ax(p[0], fr.w), ay(p[1], fr.h);
    aboutorigin(fr, docmsh, worksel, workmsh, [&](vec2 r) {
        return vec2{ax.map(r.x), ay.map(r.y)};
    });
}

} // namespace

overlayreq transformpoints(xformvariant v, const mshbs& docmsh, const seld& docsel,
                           const seld& worksel, const opparams& prm, float grdsz2, mshbs& workmsh) {
    overlayreq ov;
    const size_t n = docmsh.mps.size();
    // eachselected indexes all three arrays by the document's row length, so they must agree in
    // size before any variant runs.
    if (n == 0 || n != size_t(docmsh.npoints()) || workmsh.mps.size() != n ||
        worksel.pt.size() != n)
        return ov;

    const frame fr = makeframe(v, docsel, prm);
    const float* p = prm.p;
    switch (v) {
    case xformvariant::movesize:
        movesize(fr, p, docmsh, worksel, workmsh);
        break;
    case xformvariant::scalerotate:
        scalerotate(fr, p, docmsh, worksel, workmsh);
        break;
    case xformvariant::parallelogram:
        parallelogram(fr, p, docmsh, worksel, workmsh);
        break;
    case xformvariant::trapezoid1:
        trapezoid1(fr, p, docmsh, worksel, workmsh);
        break;
    case xformvariant::trapezoid2:
        trapezoid2(fr, p, docmsh, worksel, workmsh);
        break;
    case xformvariant::perspective:
        perspective(fr, p, docmsh, worksel, workmsh);
        break;
    case xformvariant::fanshape:
        fanshape(fr, p, docmsh, worksel, workmsh);
        break;
    case xformvariant::cylinder:
        cylinder(fr, p, docmsh, worksel, workmsh);
        break;
    case xformvariant::ellipse:
        ellipse(fr, p, docmsh, worksel, workmsh);
        break;
    case xformvariant::rectanglemesh:
        rectanglemesh(fr, p, docsel, docmsh, worksel, workmsh);
        break;
    case xformvariant::arraymesh:
        arraymesh(fr, p, docsel, docmsh, worksel, workmsh);
        break;
    case xformvariant::leanmesh:
        leanmesh(fr, p, docmsh, worksel, workmsh);
        break;
    }

    // Array Mesh is the one variant that fills in no arrows.
    if (v == xformvariant::arraymesh) {
        ov.submesh = 2;
    } else {
        ov.submesh = 1;
        makearrows(fr, grdsz2, ov.arrow);
    }
    return ov;
}

bool committransform(mshp& doc, mshbs& workmsh, seld& worksel) {
    const size_t n = doc.msh.mps.size();
    // All tests come before the first change, so a refusal leaves everything intact. Width and
    // height are compared too because equal point counts do not imply equal shape: 3 x 5 and 5 x 3
    // cells both have 24 points.
    if (workmsh.mps.size() != n || worksel.pt.size() != n || worksel.wd != doc.msh.wd ||
        worksel.ht != doc.msh.ht)
        return false;
    std::swap(doc.msh.mps, workmsh.mps);
    doc.sel = std::move(worksel);
    // This must follow both assignments, since the derived data is rebuilt from the new points and
    // selection.
    doc.refresh(mshp::rfpoints | mshp::rfselection);
    return true;
}

} // namespace morvane
