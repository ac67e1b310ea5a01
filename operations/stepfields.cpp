// Step fields of the colour edits: the click on the colour control pad and the colour ramp by
// a click in the image.
#include "operations/stepfields.h"

#include "mesh/mshbs.h"
#include "mesh/seld.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The loops below walk raw pointers over all (wd + 1) * (ht + 1) points, so mesh and selection
// must agree in dimensions and in array length before either step function starts.
bool fits(const seld& sel, const mshbs& msh) {
    return msh.hascells() && sel.wd == msh.wd && sel.ht == msh.ht &&
           msh.mps.size() == size_t(msh.npoints()) && sel.pt.size() == size_t(msh.npoints());
}

bool iscolourvariant(int32_t t, int32_t vi) {
    return vi >= 0 && vi < clrvariants(t);
}

// "Pixel-Linear" and "B-by-C Pixel" shape their fields by point position, the others by grid
// index.
bool pixelshape(int32_t t, int32_t vi) {
    return vi == 1 || (t >= 8 && vi == 5);
}

// Centre of the selection's index range.
posflt indexcentre(const seld& sel) {
    // Halves are kept: columns 2 to 5 give 3.5, so the shape is symmetric about the range even
    // when no grid column lies on its centre.
    return {float(sel.pti0 + sel.pti1) / 2.0f, float(sel.ptj0 + sel.ptj1) / 2.0f};
}

} // namespace

float padunit(int32_t y, int32_t t, int32_t vi) {
    // The type is checked before it indexes clkclr.
    if (t < 3 || t > 10) return 0;
    double d = double(clkclr[t]) * 0.3 * double(80 - y) / 80.0;
    if (t >= 8 && vi > 3) d *= 400.0;
    return float(d);
}

bool padstep(int32_t x, int32_t y, int32_t t, int32_t vi, float p5, const seld& sel,
             const mshbs& msh, stepfield& q) {
    // A refused click returns before q is resized, so q then still holds its previous contents and
    // the caller must look at the result.
    if ((x > 25 && x < 30) || !iscolourvariant(t, vi) || !fits(sel, msh)) return false;
    const float d = padunit(y, t, vi);
    const int32_t wd = msh.wd, ht = msh.ht;
    q.resize(size_t(msh.npoints()));
    if (x <= 25) {
        std::fill(q.begin(), q.end(), d);
        return true;
    }

    // At p5 = 0 the normal (nx, ny) is (0, -1), at 90 it is (1, 0) up to rounding. Its sign has no
    // effect, because u is squared below.
    const double phi = double(p5 * rdpdg);
    const double nx = std::sin(phi), ny = -std::cos(phi);
    const bool across = std::fabs(nx) > std::fabs(ny); // the profile runs left to right
    const bool pixel = pixelshape(t, vi);
    posflt m;
    double l;
    if (pixel) {
        m = sel.savgbox[0];
        l = across ? sel.savgbox[1].x : sel.savgbox[1].y;
        // Keeps the divisor away from zero for very small boxes; the negated test also catches a
        // NaN size.
        if (!(l >= 4)) l = 4;
    } else {
        m = indexcentre(sel);
        // The sign of the difference does not matter either, again because u is squared.
        l = across ? sel.pti0 - sel.pti1 : sel.ptj0 - sel.ptj1;
        if (l == 0) l = 1; // a single point row or column
    }
    // Scales half the extent to u = 1. With l = 40, the centre gets 2d, a point 10 away (u = 0.5)
    // gets 1.5d and one 20 away gets 0. Farther out the value changes sign.
    const double s = 2.0 / l, a = 2.0 * double(d);
    for (int32_t j = 0; j <= ht; ++j) {
        float* qr = q.data() + size_t(j) * size_t(wd + 1);
        const posflt* mp = msh.mps.data() + size_t(j) * size_t(wd + 1);
        for (int32_t i = 0; i <= wd; ++i) {
            const posflt z = pixel ? mp[i] : posflt{float(i), float(j)};
            const double u = (nx * (double(z.x) - m.x) + ny * (double(z.y) - m.y)) * s;
            qr[i] = float((1.0 - u * u) * a);
        }
    }
    return true;
}

std::optional<stepfield> padstep(int32_t x, int32_t y, int32_t t, int32_t vi, float p5,
                                 const seld& sel, const mshbs& msh) {
    stepfield q;
    if (!padstep(x, y, t, vi, p5, sel, msh, q)) return std::nullopt;
    return q;
}

bool rampidle(posflt clk, const seld& sel) {
    const posflt r = clk - sel.savgbox[0];
    return sel.ptsm <= 0 || (r.x == 0 && r.y == 0);
}

bool rampstep(posflt clk, int32_t t, int32_t vi, const seld& sel, const mshbs& msh, stepfield& q) {
    // The remainder test refuses variants 3 and 7.
    if (rampidle(clk, sel) || !iscolourvariant(t, vi) || vi % 4 == 3 || !fits(sel, msh))
        return false;
    double k = clkclr[t];
    if (t >= 8 && vi >= 4) k *= 400.0;
    const posflt r = clk - sel.savgbox[0];
    const double w = sel.savgbox[1].x, h = sel.savgbox[1].y;
    const int32_t wd = msh.wd, ht = msh.ht;
    q.resize(size_t(msh.npoints()));

    // A zero divisor (a single point, or points on one spot) is taken as 16, as the point-wise
    // shape does, so that no step becomes infinite.
    if (pixelshape(t, vi) && !((t == 6 || t == 7) && vi >= 4)) {
        // Dividing by the squared diagonal makes the ramp independent of the box size. For a 30 by
        // 40 box clicked at its corner, r = (15, 20) and dv = 2500, so that corner gets 0.09k +
        // 0.16k = 0.25k, the centre 0 and the opposite corner -0.25k.
        double dv = w * w + h * h;
        if (dv == 0) dv = 16;
        const double ux = r.x / dv * k, uy = r.y / dv * k;
        const posflt c = sel.savgbox[0];
        for (int32_t j = 0; j <= ht; ++j) {
            float* qr = q.data() + size_t(j) * size_t(wd + 1);
            const posflt* mp = msh.mps.data() + size_t(j) * size_t(wd + 1);
            for (int32_t i = 0; i <= wd; ++i)
                qr[i] = float((double(mp[i].x) - c.x) * ux + (double(mp[i].y) - c.y) * uy);
        }
        return true;
    }

    const double di = sel.pti0 - sel.pti1, dj = sel.ptj0 - sel.ptj1;
    // Here r is in pixels but the point offsets are in grid steps, so the divisor is the pixel
    // diagonal times the index diagonal. Either one being zero makes the product zero.
    double qq = (w * w + h * h) * (di * di + dj * dj);
    if (qq == 0) qq = 16;
    const double l = std::sqrt(qq);
    const double ux = r.x / l * k, uy = r.y / l * k;
    const posflt c = indexcentre(sel);
    for (int32_t j = 0; j <= ht; ++j) {
        float* qr = q.data() + size_t(j) * size_t(wd + 1);
        // The row's share is constant along i, so it is computed once per row.
        const double y = (double(j) - c.y) * uy;
        for (int32_t i = 0; i <= wd; ++i) qr[i] = float((double(i) - c.x) * ux + y);
    }
    return true;
}

std::optional<stepfield> rampstep(posflt clk, int32_t t, int32_t vi, const seld& sel,
                                  const mshbs& msh) {
    stepfield q;
    if (!rampstep(clk, t, vi, sel, msh, q)) return std::nullopt;
    return q;
}

} // namespace morvane
