// Small documents for the render tests: pictures from a pattern, meshes laid out by a function,
// plane values, and the geometry questions the tests ask about pixels.
#pragma once

#include "render/geom.h"
#include "render/maincore.h"

#include <QImage>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace morvane::testdocs {

using pattern = std::function<hsvclr(int32_t x, int32_t y)>;
using layout = std::function<posflt(int32_t i, int32_t j)>;

// A picture of w x h whose rows hold f(x, y); the bitmap is left as made (black).
inline std::shared_ptr<imgd> picture(int32_t w, int32_t h, const pattern& f) {
    auto im = std::make_shared<imgd>(w, h, QColor(0, 0, 0));
    im->img2hsv();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) im->hsvptr[size_t(y)][size_t(x)] = f(x, y);
    return im;
}

// Scrambled integer-valued colours: neighbouring pixels differ, sums stay exact.
inline hsvclr noise(int32_t x, int32_t y, uint32_t seed = 0) {
    const uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (seed * 83492791u);
    return {float(int32_t(h % 41) - 20) / 64.0f, float(int32_t((h >> 7) % 37) - 18) / 64.0f,
            float(int32_t((h >> 13) % 301) - 150), 0};
}

// Moves the points of a document's mesh to f(i, j) and recomputes what the renderers read.
inline void setpoints(dtm& d, const layout& f) {
    mshbs& m = d.msh->msh;
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) m.pt(i, j) = f(i, j);
    m.average();
    m.averagebox();
    d.msh->mch.culmtrx(m);
    if (m.type == 1) d.msh->mch.culmask(m);
}

// Points on a regular grid from (x0, y0) with steps sx, sy.
inline layout grid(float x0, float y0, float sx, float sy) {
    return [=](int32_t i, int32_t j) { return posflt{x0 + sx * float(i), y0 + sy * float(j)}; };
}

// Sets every entry of colour plane k to v and recomputes the coefficients.
inline void setplane(dtm& d, int k, float v) {
    mshbs& m = d.msh->msh;
    std::fill(m.clr[size_t(k)].begin(), m.clr[size_t(k)].end(), v);
    d.msh->mch.culclrca(m);
}

// Sets the four corner entries of cell (i, j) in plane k to v.
inline void setcellplane(dtm& d, int k, int32_t i, int32_t j, float v) {
    mshbs& m = d.msh->msh;
    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < 2; ++p) m.plane(k, 2 * i + p, 2 * j + q) = v;
    d.msh->mch.culclrca(m);
}

// Triangles of mch whose inside test holds for sample point (x + off, y + off).
inline std::vector<int32_t> containing(const mshch& mch, int32_t x, int32_t y, float off,
                                       float thr = 1.00003f) {
    std::vector<int32_t> r;
    for (int32_t n = 0; n < mch.ntri(); ++n)
        if (insidetri(localuv(mch.mshset[size_t(n)].inv, x, y, off), thr)) r.push_back(n);
    return r;
}

inline const hsvclr& at(const imgd& im, int32_t x, int32_t y) {
    return im.hsvptr[size_t(y)][size_t(x)];
}

inline bool samergb(const hsvclr& a, const hsvclr& b) {
    return a.rc == b.rc && a.gb == b.gb && a.v == b.v;
}

inline uint32_t bitmappx(const imgd& im, int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(im.img->constScanLine(y))[x];
}

// Byte-exact copy of every row of a picture.
inline std::vector<hsvclr> rowsof(const imgd& im) {
    std::vector<hsvclr> v(size_t(im.x) * size_t(im.y));
    for (int32_t y = 0; y < im.y; ++y)
        std::memcpy(v.data() + size_t(y) * size_t(im.x), im.hsvptr[size_t(y)],
                    sizeof(hsvclr) * size_t(im.x));
    return v;
}

inline void fillrows(imgd& im, const hsvclr& c) {
    for (int32_t y = 0; y < im.y; ++y)
        for (int32_t x = 0; x < im.x; ++x) im.hsvptr[size_t(y)][size_t(x)] = c;
}

// Marks every triangle's statistics with values no render produces.
inline void markstats(mshch& mch) {
    const hsvclr m{-1, -2, -3, -4};
    for (mshcel& c : mch.mshset) {
        c.npx = -1;
        c.sum0 = c.sq0 = c.avg0 = c.var0 = c.sum1 = c.sq1 = c.avg1 = c.var1 = m;
    }
}

inline bool statsmarked(const mshcel& c) {
    const hsvclr m{-1, -2, -3, -4};
    return c.npx == -1 && c.sum0 == m && c.sq0 == m && c.avg0 == m && c.var0 == m && c.sum1 == m &&
           c.sq1 == m && c.avg1 == m && c.var1 == m;
}

} // namespace morvane::testdocs
