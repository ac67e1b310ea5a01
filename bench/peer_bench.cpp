// The full composite render against what a user would write instead with OpenCV: maps of
// source positions rasterised from the same whole-frame displaced mesh, then cv::remap,
// nearest and linear, on all threads. Ours and the peer run alternated in one process on the
// same photograph-like pictures; medians are printed with their ratio, since only a ratio from
// one run holds on a shared machine. Beside them: the start-up grid, a mesh of small cells
// (and its cost against a coarse one, both taken in turn), thread counts and a sweep of them
// taken in turn, and whole morvane-render runs against decoding and encoding alone.
//
//   morvane_bench_peer [--reps N] [--quick] [--warm-only] [--cli-only] [--mesh-only]
//                      [--sweep-only] [--threads 1,2,4,8,12,15] [--load N]
//
// --load N keeps N processes spinning on their own while the sweep runs, as a busy machine
// has them (other programs' work), so that the sweep shows the thread counts under load.
#include "core/imgd.h"
#include "core/imgsave.h"
#include "mesh/dtm.h"
#include "mesh/mshbs.h"
#include "render/maincore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace morvane;

namespace {

using clk = std::chrono::steady_clock;

double msince(clk::time_point t0) {
    return std::chrono::duration<double, std::milli>(clk::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

// ---------------------------------------------------------------------------------------------
// Pictures and meshes

uint32_t hash(uint32_t a) {
    a ^= a >> 16;
    a *= 0x7feb352du;
    a ^= a >> 15;
    a *= 0x846ca68bu;
    a ^= a >> 16;
    return a;
}

// Value noise of one octave at cell size s, smoothly interpolated.
float valuenoise(float x, float y, float s, uint32_t seed) {
    const float gx = x / s, gy = y / s;
    const int32_t ix = int32_t(std::floor(gx)), iy = int32_t(std::floor(gy));
    const float fx = gx - float(ix), fy = gy - float(iy);
    const auto at = [&](int32_t i, int32_t j) {
        return float(hash(uint32_t(i) * 73856093u ^ uint32_t(j) * 19349663u ^ seed) & 0xffff) /
               65535.0f;
    };
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return a + (b - a) * sy;
}

// A photograph-like picture made the same way every time: a sky gradient, hills and discs with
// sharp outlines, texture of several octaves whose strength falls with its scale (as in a
// natural scene), and a little sensor noise, so that the codecs and caches meet what a photo
// gives them.
std::shared_ptr<QImage> photo(int32_t w, int32_t h, uint32_t seed) {
    auto im = std::make_shared<QImage>(w, h, QImage::Format_RGB32);
    const float sc = float(std::max(w, h));
    struct disc {
        float x, y, r, cr, cg, cb;
    };
    std::vector<disc> discs;
    for (int k = 0; k < 24; ++k) {
        const uint32_t a = hash(seed * 977u + uint32_t(k));
        discs.push_back({float(a % 1000) / 1000 * float(w),
                         float((a >> 10) % 1000) / 1000 * float(h),
                         (0.02f + float((a >> 20) % 100) / 1000) * sc, float(hash(a) % 200 + 30),
                         float(hash(a + 1) % 200 + 30), float(hash(a + 2) % 200 + 30)});
    }
#pragma omp parallel for schedule(dynamic, 16)
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(im->scanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const float fx = float(x), fy = float(y);
            const float t = fy / float(h);
            float r = 90 + 120 * (1 - t), g = 130 + 90 * (1 - t), b = 200 + 50 * (1 - t);
            const float hill = 0.55f * float(h) + 0.12f * float(h) * std::sin(fx / sc * 7 + seed) +
                               0.05f * float(h) * valuenoise(fx, 0, sc / 20, seed);
            if (fy > hill) {
                r = 70;
                g = 110;
                b = 50;
            }
            for (const disc& d : discs) {
                const float dx = fx - d.x, dy = fy - d.y;
                if (dx * dx + dy * dy < d.r * d.r) {
                    const float shade = 0.7f + 0.3f * (dy / d.r);
                    r = d.cr * shade;
                    g = d.cg * shade;
                    b = d.cb * shade;
                }
            }
            float tex = 0;
            for (int o = 0; o < 5; ++o) {
                const float s = sc / float(8 << (2 * o) >> o);
                tex += (valuenoise(fx, fy, std::max(s, 2.0f), seed + uint32_t(o)) - 0.5f) *
                       (60.0f / float(1 << o));
            }
            tex += float(
                int32_t(hash(uint32_t(x) * 3266489917u ^ uint32_t(y) * 668265263u ^ seed) % 9) - 4);
            const auto cl = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); };
            row[x] = 0xff000000u | cl(r + tex) << 16 | cl(g + tex * 0.9f) << 8 | cl(b + tex * 0.8f);
        }
    }
    return im;
}

std::shared_ptr<imgd> picture(const std::shared_ptr<QImage>& bm) {
    auto im = std::make_shared<imgd>(bm->width(), bm->height(), QString(), QColor(0, 0, 0));
    im->attach(std::make_shared<QImage>(bm->copy()));
    im->img2hsv();
    return im;
}

// Points of a mesh over the whole frame of w x h; bent moves the inner points by a smooth
// displacement of up to 0.35 of a cell, the border points along the border.
posflt framepoint(int32_t i, int32_t j, int32_t wd, int32_t ht, int32_t w, int32_t h, bool bent) {
    const float cw = float(w) / float(wd), ch = float(h) / float(ht);
    posflt p{cw * float(i), ch * float(j)};
    if (!bent) return p;
    const float s = float(i) / float(wd), t = float(j) / float(ht);
    const float dx = 0.35f * cw * std::sin(6.2831853f * t * 3) * std::sin(3.1415927f * s * 5);
    const float dy = 0.35f * ch * std::sin(6.2831853f * s * 2) * std::sin(3.1415927f * t * 7);
    if (i > 0 && i < wd) p.x += dx;
    if (j > 0 && j < ht) p.y += dy;
    return p;
}

enum class layout { startup, frame };

void placemesh(dtm& d, layout lay, bool bent, int32_t w, int32_t h) {
    mshbs& m = d.msh->msh;
    if (lay == layout::frame)
        for (int32_t j = 0; j <= m.ht; ++j)
            for (int32_t i = 0; i <= m.wd; ++i)
                m.pt(i, j) = framepoint(i, j, m.wd, m.ht, w, h, bent);
    m.average();
    m.averagebox();
    d.msh->mch.culmtrx(m);
    if (m.type == 1) d.msh->mch.culmask(m);
    d.msh->mch.culclrca(m);
}

struct pictures {
    std::shared_ptr<QImage> src, bg;
};

struct casedef {
    const char* name;
    int32_t w, h, cells;
    layout lay;
};

// A fresh engine with one source over the destination, as a user has them: source mesh over the
// whole frame, destination mesh displaced over the whole frame (or both the start-up grid).
std::unique_ptr<maincore> engine(const pictures& pics, const casedef& c, bool aa) {
    auto mc = std::make_unique<maincore>();
    mc->dt[0][0] = std::make_shared<dtm>(picture(pics.src), c.cells, c.cells, uint8_t(0));
    mc->dt[1][0] = std::make_shared<dtm>(picture(pics.bg), c.cells, c.cells, uint8_t(1));
    mc->imgprsnm = mc->dstprsnm = 1;
    placemesh(*mc->dt[0][0], c.lay, false, c.w, c.h);
    placemesh(*mc->dt[1][0], c.lay, true, c.w, c.h);
    mc->antialiasch = aa ? 1 : 0;
    return mc;
}

// The first render of a fresh engine, as morvane-render times it: the source passes someone
// reads, then the composite.
void firstrender(maincore& mc) {
    for (auto& s : mc.dt[0])
        if (s && !maincore::neutralcolours(*s)) mc.transfrmca(*s);
    mc.transfrma();
}

// ---------------------------------------------------------------------------------------------
// The peer: maps rasterised from the meshes' triangles, then cv::remap

struct tri {
    double d[3][2]; // destination corners
    double a[6];    // destination point -> source point: sx = a0 + a1 x + a2 y, sy = a3 + ...
    int32_t y0, y1; // rows whose centres may lie inside
};

struct peer {
    std::vector<tri> tris;
    std::vector<std::vector<int32_t>> bands; // triangles touching each band of rows
    static constexpr int32_t bandrows = 16;
    int32_t w = 0, h = 0;

    // The triangles of every cell, split as our meshes split them: (p00, p10, p01) and
    // (p11, p01, p10).
    peer(const mshbs& dm, const mshbs& sm, int32_t ww, int32_t hh) : w(ww), h(hh) {
        for (int32_t j = 0; j < dm.ht; ++j)
            for (int32_t i = 0; i < dm.wd; ++i) {
                const int32_t cs[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 1}, {0, 1}, {1, 0}}};
                for (const auto& c : cs) {
                    posflt dp[3], sp[3];
                    for (int k = 0; k < 3; ++k) {
                        dp[k] = dm.pt(i + c[k][0], j + c[k][1]);
                        sp[k] = sm.pt(i + c[k][0], j + c[k][1]);
                    }
                    add(dp, sp);
                }
            }
        bands.resize(size_t((h + bandrows - 1) / bandrows));
        for (size_t n = 0; n < tris.size(); ++n) {
            const tri& t = tris[n];
            for (int32_t b = std::max(t.y0, 0) / bandrows; b <= std::min(t.y1, h - 1) / bandrows;
                 ++b)
                bands[size_t(b)].push_back(int32_t(n));
        }
    }

    void add(const posflt* dp, const posflt* sp) {
        tri t;
        for (int k = 0; k < 3; ++k) {
            t.d[k][0] = dp[k].x;
            t.d[k][1] = dp[k].y;
        }
        const double ux = t.d[1][0] - t.d[0][0], uy = t.d[1][1] - t.d[0][1];
        const double vx = t.d[2][0] - t.d[0][0], vy = t.d[2][1] - t.d[0][1];
        const double det = ux * vy - uy * vx;
        if (det == 0) return;
        // (x, y) -> local (u, v) -> source point.
        const double iu[3] = {(-t.d[0][0] * vy + t.d[0][1] * vx) / det, vy / det, -vx / det};
        const double iv[3] = {(t.d[0][0] * uy - t.d[0][1] * ux) / det, -uy / det, ux / det};
        const double s0x = sp[0].x, s0y = sp[0].y;
        const double sux = sp[1].x - s0x, suy = sp[1].y - s0y;
        const double svx = sp[2].x - s0x, svy = sp[2].y - s0y;
        for (int k = 0; k < 3; ++k) {
            t.a[k] = (k == 0 ? s0x : 0) + sux * iu[k] + svx * iv[k];
            t.a[3 + k] = (k == 0 ? s0y : 0) + suy * iu[k] + svy * iv[k];
        }
        const double ylo = std::min({t.d[0][1], t.d[1][1], t.d[2][1]});
        const double yhi = std::max({t.d[0][1], t.d[1][1], t.d[2][1]});
        t.y0 = int32_t(std::floor(ylo - 0.5));
        t.y1 = int32_t(std::ceil(yhi - 0.5));
        tris.push_back(t);
    }

    // Map entries of triangle t on row y: every pixel whose centre is inside.
    void rasterrow(const tri& t, int32_t y, float* mx, float* my) const {
        const double cy = y + 0.5;
        double lo = -1e30, hi = 1e30;
        for (int k = 0; k < 3; ++k) {
            const double* a = t.d[k];
            const double* b = t.d[(k + 1) % 3];
            const double* c = t.d[(k + 2) % 3];
            // Same side of edge a-b as c: s * ((b - a) x (p - a)) >= 0, linear in p.x.
            const double ex = b[0] - a[0], ey = b[1] - a[1];
            const double s = (ex * (c[1] - a[1]) - ey * (c[0] - a[0])) > 0 ? 1 : -1;
            const double k0 = s * (ex * (cy - a[1]) + ey * a[0]), k1 = -s * ey;
            if (k1 > 0)
                lo = std::max(lo, -k0 / k1);
            else if (k1 < 0)
                hi = std::min(hi, -k0 / k1);
            else if (k0 < 0)
                return;
        }
        const int32_t x0 = std::max(0, int32_t(std::ceil(lo - 0.5)));
        const int32_t x1 = std::min(w - 1, int32_t(std::floor(hi - 0.5)));
        const double rx = t.a[0] + t.a[2] * cy - 0.5, ry = t.a[3] + t.a[5] * cy - 0.5;
        for (int32_t x = x0; x <= x1; ++x) {
            const double cx = x + 0.5;
            mx[x] = float(rx + t.a[1] * cx);
            my[x] = float(ry + t.a[4] * cx);
        }
    }

    // Builds the maps (pixels no triangle covers map outside the source) and remaps.
    void render(const cv::Mat& src, cv::Mat& mapx, cv::Mat& mapy, cv::Mat& dst, int interp) const {
        mapx.create(h, w, CV_32FC1);
        mapy.create(h, w, CV_32FC1);
        cv::parallel_for_(cv::Range(0, int(bands.size())), [&](const cv::Range& r) {
            for (int b = r.start; b < r.end; ++b) {
                const int32_t y0 = b * bandrows, y1 = std::min(h, y0 + bandrows);
                for (int32_t y = y0; y < y1; ++y) {
                    float* mx = mapx.ptr<float>(y);
                    float* my = mapy.ptr<float>(y);
                    std::fill(mx, mx + w, -1.0f);
                    std::fill(my, my + w, -1.0f);
                }
                for (const int32_t n : bands[size_t(b)]) {
                    const tri& t = tris[size_t(n)];
                    for (int32_t y = std::max(y0, t.y0); y < std::min(y1, t.y1 + 1); ++y)
                        rasterrow(t, y, mapx.ptr<float>(y), mapy.ptr<float>(y));
                }
            }
        });
        cv::remap(src, dst, mapx, mapy, interp, cv::BORDER_CONSTANT);
    }
};

cv::Mat matof(const QImage& im) {
    return cv::Mat(im.height(), im.width(), CV_8UC4, const_cast<uchar*>(im.constBits()),
                   size_t(im.bytesPerLine()))
        .clone();
}

// ---------------------------------------------------------------------------------------------
// Runs

int reps = 9;

struct row {
    std::string name;
    double ours, peer;
};
std::vector<row> table;

void report(const std::string& name, double ours, double peerms) {
    table.push_back({name, ours, peerms});
    std::printf("  %-58s ours %9.2f ms  peer %9.2f ms  ratio %5.2f\n", name.c_str(), ours, peerms,
                ours / peerms);
    std::fflush(stdout);
}

// Warm renders: ours (nearest, then anti-aliased) against remap nearest and linear, alternated.
void warmcase(const pictures& pics, const casedef& c) {
    auto mc = engine(pics, c, false);
    mc->transfrmca(*mc->dt[0][0]);
    mc->transfrma();
    const peer pr(mc->dt[1][0]->msh->msh, mc->dt[0][0]->msh->msh, c.w, c.h);
    const cv::Mat src = matof(*pics.src);
    cv::Mat mx, my, dst;
    pr.render(src, mx, my, dst, cv::INTER_NEAREST);
    std::vector<double> on, oa, pn, pl;
    for (int r = 0; r < reps; ++r) {
        mc->antialiasch = 0;
        auto t0 = clk::now();
        mc->transfrma();
        on.push_back(msince(t0));
        t0 = clk::now();
        pr.render(src, mx, my, dst, cv::INTER_NEAREST);
        pn.push_back(msince(t0));
        mc->antialiasch = 1;
        t0 = clk::now();
        mc->transfrma();
        oa.push_back(msince(t0));
        t0 = clk::now();
        pr.render(src, mx, my, dst, cv::INTER_LINEAR);
        pl.push_back(msince(t0));
    }
    report(std::string(c.name) + ", warm, nearest / remap nearest", median(on), median(pn));
    report(std::string(c.name) + ", warm, anti-aliased / remap linear", median(oa), median(pl));
}

// First renders of fresh engines against remaps into fresh maps and pictures.
void coldcase(const pictures& pics, const casedef& c) {
    const cv::Mat src = matof(*pics.src);
    std::vector<double> o, p;
    for (int r = 0; r < std::max(3, reps / 2); ++r) {
        {
            auto mc = engine(pics, c, false);
            const auto t0 = clk::now();
            firstrender(*mc);
            o.push_back(msince(t0));
        }
        {
            auto mc = engine(pics, c, false);
            const peer pr(mc->dt[1][0]->msh->msh, mc->dt[0][0]->msh->msh, c.w, c.h);
            cv::Mat mx, my, dst;
            const auto t0 = clk::now();
            pr.render(src, mx, my, dst, cv::INTER_NEAREST);
            p.push_back(msince(t0));
        }
    }
    report(std::string(c.name) + ", cold (fresh engine) / remap nearest, fresh maps", median(o),
           median(p));
}

// Warm nearest renders at a given number of threads, both sides.
void threadcase(const pictures& pics, const casedef& c, const std::vector<int>& counts) {
    for (const int n : counts) {
        omp_set_num_threads(n);
        cv::setNumThreads(n);
        auto mc = engine(pics, c, false);
        mc->transfrmca(*mc->dt[0][0]);
        mc->transfrma();
        const peer pr(mc->dt[1][0]->msh->msh, mc->dt[0][0]->msh->msh, c.w, c.h);
        const cv::Mat src = matof(*pics.src);
        cv::Mat mx, my, dst;
        pr.render(src, mx, my, dst, cv::INTER_NEAREST);
        std::vector<double> o, p;
        for (int r = 0; r < reps; ++r) {
            auto t0 = clk::now();
            mc->transfrma();
            o.push_back(msince(t0));
            t0 = clk::now();
            pr.render(src, mx, my, dst, cv::INTER_NEAREST);
            p.push_back(msince(t0));
        }
        report(std::string(c.name) + ", warm, " + std::to_string(n) + " threads", median(o),
               median(p));
    }
}

// Warm nearest renders over a sweep of thread counts, ours and the peer's, the counts taken in
// turn within each round so that every count meets the same load of the machine; each count's
// median beside the fastest count's.
void sweepcase(const pictures& pics, const casedef& c, const std::vector<int>& counts) {
    auto mc = engine(pics, c, false);
    mc->transfrmca(*mc->dt[0][0]);
    mc->transfrma();
    const peer pr(mc->dt[1][0]->msh->msh, mc->dt[0][0]->msh->msh, c.w, c.h);
    const cv::Mat src = matof(*pics.src);
    cv::Mat mx, my, dst;
    pr.render(src, mx, my, dst, cv::INTER_NEAREST);
    std::vector<std::vector<double>> o(counts.size()), p(counts.size());
    for (int r = 0; r < reps; ++r)
        for (size_t k = 0; k < counts.size(); ++k) {
            omp_set_num_threads(counts[k]);
            cv::setNumThreads(counts[k]);
            auto t0 = clk::now();
            mc->transfrma();
            o[k].push_back(msince(t0));
            t0 = clk::now();
            pr.render(src, mx, my, dst, cv::INTER_NEAREST);
            p[k].push_back(msince(t0));
        }
    double best = 1e300;
    for (const auto& v : o) best = std::min(best, median(v));
    for (size_t k = 0; k < counts.size(); ++k) {
        report(std::string(c.name) + ", warm, " + std::to_string(counts[k]) + " threads (sweep)",
               median(o[k]), median(p[k]));
        std::printf("    %2d threads: ours %.2f x the fastest count\n", counts[k],
                    median(o[k]) / best);
    }
}

// Warm renders of a coarse and a fine mesh of the same picture, both sides, taken in turn in
// one loop: the cost of the mesh's size as one run's ratio of fine to coarse.
void meshcase(const pictures& pics, const casedef& coarse, const casedef& fine) {
    auto a = engine(pics, coarse, false), b = engine(pics, fine, false);
    for (auto* mc : {a.get(), b.get()}) {
        mc->transfrmca(*mc->dt[0][0]);
        mc->transfrma();
    }
    const peer pa(a->dt[1][0]->msh->msh, a->dt[0][0]->msh->msh, coarse.w, coarse.h);
    const peer pb(b->dt[1][0]->msh->msh, b->dt[0][0]->msh->msh, fine.w, fine.h);
    const cv::Mat src = matof(*pics.src);
    cv::Mat mx, my, dst;
    pa.render(src, mx, my, dst, cv::INTER_NEAREST);
    std::vector<double> oa, ob, qa, qb;
    for (int r = 0; r < reps; ++r) {
        auto t0 = clk::now();
        a->transfrma();
        oa.push_back(msince(t0));
        t0 = clk::now();
        pa.render(src, mx, my, dst, cv::INTER_NEAREST);
        qa.push_back(msince(t0));
        t0 = clk::now();
        b->transfrma();
        ob.push_back(msince(t0));
        t0 = clk::now();
        pb.render(src, mx, my, dst, cv::INTER_NEAREST);
        qb.push_back(msince(t0));
    }
    report(std::string(coarse.name) + ", warm, nearest (mesh pair)", median(oa), median(qa));
    report(std::string(fine.name) + ", warm, nearest (mesh pair)", median(ob), median(qb));
    std::printf("  mesh size in one loop: %dx%d / %dx%d: ours %.2f, peer %.2f\n", fine.cells,
                fine.cells, coarse.cells, coarse.cells, median(ob) / median(oa),
                median(qb) / median(qa));
}

// Whole morvane-render runs (fresh processes, PNG in and out) against the peer's cold remap and
// against reading the inputs and writing the output alone with the same codecs.
void commandline(const QString& exe, const pictures& pics, const casedef& c) {
    QTemporaryDir dir;
    // MORVANE_BENCH_KEEP keeps the inputs for runs by hand.
    if (qEnvironmentVariableIsSet("MORVANE_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("  inputs kept in %s\n", qPrintable(dir.path()));
    }
    const QString srcpng = dir.filePath(QStringLiteral("source.png"));
    const QString bgpng = dir.filePath(QStringLiteral("background.png"));
    const QString srcmsh = dir.filePath(QStringLiteral("source.msh"));
    const QString dstmsh = dir.filePath(QStringLiteral("dest.msh"));
    const QString out = dir.filePath(QStringLiteral("out.png"));
    pics.src->save(srcpng);
    pics.bg->save(bgpng);
    {
        auto mc = engine(pics, c, false);
        mc->dt[0][0]->msh->msh.name = srcmsh;
        mc->dt[1][0]->msh->msh.name = dstmsh;
        mc->dt[0][0]->msh->msh.savemsh();
        mc->dt[1][0]->msh->msh.savemsh();
    }
    const QStringList args{QStringLiteral("--source"),
                           srcpng + QLatin1Char(',') + srcmsh,
                           QStringLiteral("--dest"),
                           dstmsh,
                           QStringLiteral("--background"),
                           bgpng,
                           QStringLiteral("--time"),
                           QStringLiteral("-o"),
                           out};
    const cv::Mat src = matof(*pics.src);
    std::vector<double> whole, rendered, peerms, codecs;
    for (int r = 0; r < std::max(3, reps / 2); ++r) {
        QProcess p;
        auto t0 = clk::now();
        p.start(exe, args);
        p.waitForFinished(600000);
        whole.push_back(msince(t0));
        const QString said = QString::fromLocal8Bit(p.readAllStandardOutput());
        const qsizetype at = said.indexOf(QStringLiteral("render: "));
        if (p.exitCode() != 0 || at < 0) {
            std::printf("  morvane-render failed: %s\n", p.readAllStandardError().constData());
            return;
        }
        rendered.push_back(said.mid(at + 8).section(QLatin1Char(' '), 0, 0).toDouble());
        {
            auto mc = engine(pics, c, false);
            const peer pr(mc->dt[1][0]->msh->msh, mc->dt[0][0]->msh->msh, c.w, c.h);
            cv::Mat mx, my, dst;
            t0 = clk::now();
            pr.render(src, mx, my, dst, cv::INTER_NEAREST);
            peerms.push_back(msince(t0));
        }
        t0 = clk::now();
        {
            auto a = loadbitmap(srcpng);
            auto b = loadbitmap(bgpng);
            saveimagefile(*b, dir.filePath(QStringLiteral("codec.png")), 80);
        }
        codecs.push_back(msince(t0));
    }
    report(std::string(c.name) + ", morvane-render --time / remap nearest, fresh maps",
           median(rendered), median(peerms));
    report(std::string(c.name) + ", whole morvane-render run / PNG decode + encode alone",
           median(whole), median(codecs));
    // Peak resident memory of one more run against the documents' pictures: the source's
    // picture and working copy, the destination's background, composite and warped copy (which
    // shares the background's bitmap), each as 4-byte bitmap plus 16-byte rows. The child's own
    // high-water mark is read while it runs: its usage figure after the end would count this
    // process's memory, which the child had until it started the program.
    std::vector<QByteArray> argb{QFile::encodeName(exe)};
    for (const QString& a : args) argb.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : argb) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t quiet; // its "render:" line is not this program's
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::printf("  morvane-render could not be run for its memory\n");
        return;
    }
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    double hwm = 0; // kB
    int ws = 0;
    while (waitpid(pid, &ws, WNOHANG) == 0) {
        QFile f(status);
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = f.readAll().split('\n');
            for (const QByteArray& l : lines)
                if (l.startsWith("VmHWM:"))
                    hwm = std::max(hwm, l.mid(6).trimmed().split(' ').value(0).toDouble());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0 || hwm == 0) {
        std::printf("  morvane-render could not be run for its memory\n");
        return;
    }
    const double px = double(c.w) * double(c.h);
    const double data = px * (2 * (4 + 16) + 2 * (4 + 16) + 16);
    std::printf("  %-58s peak %9.1f MB  data %9.1f MB  ratio %5.2f\n",
                (std::string(c.name) + ", peak resident memory of morvane-render").c_str(),
                hwm / 1024, data / 1048576, hwm * 1024 / data);
}

// Processes that spin until they are ended, as the load of a busy machine.
class busyload {
  public:
    explicit busyload(int n) {
        const pid_t parent = getpid();
        for (int i = 0; i < n; ++i) {
            const pid_t p = fork();
            if (p == 0) {
                // Ended with this program, however it ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                std::atomic<uint64_t> k{0}; // spins; the atomic add keeps the loop
                for (;;) k.fetch_add(1, std::memory_order_relaxed);
            }
            if (p > 0) kids.push_back(p);
        }
    }
    ~busyload() {
        for (const pid_t p : kids) kill(p, SIGKILL);
        for (const pid_t p : kids) waitpid(p, nullptr, 0);
    }
    busyload(const busyload&) = delete;
    busyload& operator=(const busyload&) = delete;

  private:
    std::vector<pid_t> kids;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool quick = false, warmonly = false, clionly = false, meshonly = false, sweeponly = false;
    int load = 0;
    std::vector<int> sweep;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            for (const QString& n : QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(',')))
                if (n.toInt() > 0) sweep.push_back(n.toInt());
        // The 40 x 40 and 160 x 160 meshes at 1920 x 1080, taken in turn.
        if (!std::strcmp(argv[i], "--mesh-only")) meshonly = true;
        // The thread sweep at 1920 x 1080 and 4096 x 3072.
        if (!std::strcmp(argv[i], "--sweep-only")) sweeponly = true;
        // Spinning processes beside the sweep.
        if (!std::strcmp(argv[i], "--load") && i + 1 < argc)
            load = std::max(0, std::atoi(argv[++i]));
        if (!std::strcmp(argv[i], "--reps") && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        if (!std::strcmp(argv[i], "--quick")) quick = true;
        if (!std::strcmp(argv[i], "--warm-only")) warmonly = true; // the 1920 x 1080 warm case
        if (!std::strcmp(argv[i], "--cli-only")) clionly = true;
    }
    const int nt = omp_get_max_threads();
    if (sweep.empty())
        for (const int n : {1, 2, 4, 8, 12, nt})
            if (n <= nt && (sweep.empty() || n > sweep.back())) sweep.push_back(n);
    cv::setNumThreads(nt);
    std::printf("threads: ours %d, OpenCV %d; medians of %d alternated runs\n", nt,
                cv::getNumThreads(), reps);

    const casedef hd{"1920x1080, 40x40 whole-frame displaced mesh", 1920, 1080, 40, layout::frame};
    const casedef uhd{"4096x3072, 80x80 whole-frame displaced mesh", 4096, 3072, 80, layout::frame};
    const casedef hdstart{"1920x1080, 40x40 start-up grid (37% covered)", 1920, 1080, 40,
                          layout::startup};
    const casedef hdfine{"1920x1080, 160x160 whole-frame displaced mesh", 1920, 1080, 160,
                         layout::frame};
    const pictures phd{photo(1920, 1080, 1), photo(1920, 1080, 2)};
    const pictures puhd{photo(4096, 3072, 3), photo(4096, 3072, 4)};

    const QString exe = QStringLiteral(MORVANE_RENDER_EXE);
    const auto cli = [&] {
        if (!QFileInfo::exists(exe)) return;
        std::printf("command line (fresh processes, PNG in and out)\n");
        commandline(exe, phd, hd);
        commandline(exe, puhd, uhd);
    };
    if (clionly) {
        cli();
        return 0;
    }
    const auto restore = [nt] {
        omp_set_num_threads(nt);
        cv::setNumThreads(nt);
    };
    if (meshonly) {
        meshcase(phd, hd, hdfine);
        return 0;
    }
    if (sweeponly) {
        std::printf("thread sweep%s\n",
                    load ? (", beside " + std::to_string(load) + " spinning processes").c_str()
                         : "");
        const busyload busy(load);
        sweepcase(phd, hd, sweep);
        sweepcase(puhd, uhd, sweep);
        restore();
        return 0;
    }
    std::printf("warm and cold renders\n");
    warmcase(phd, hd);
    if (warmonly) return 0;
    coldcase(phd, hd);
    warmcase(puhd, uhd);
    coldcase(puhd, uhd);
    warmcase(phd, hdstart);
    warmcase(phd, hdfine);
    meshcase(phd, hd, hdfine);
    if (!quick) {
        std::printf("thread counts\n");
        threadcase(phd, hd, {1, 6, 12, nt});
        restore();
        std::printf("thread sweep%s\n",
                    load ? (", beside " + std::to_string(load) + " spinning processes").c_str()
                         : "");
        const busyload busy(load);
        sweepcase(phd, hd, sweep);
        sweepcase(puhd, uhd, sweep);
        restore();
    }

    const row* coarse = nullptr;
    const row* fine = nullptr;
    for (const row& r : table) {
        if (r.name.rfind(hd.name, 0) == 0 && r.name.find("warm, nearest") != std::string::npos)
            coarse = &r;
        if (r.name.rfind(hdfine.name, 0) == 0 && r.name.find("warm, nearest") != std::string::npos)
            fine = &r;
    }
    if (coarse && fine)
        std::printf("  mesh size: 160x160 / 40x40 at 1920x1080: ours %.2f, peer %.2f\n",
                    fine->ours / coarse->ours, fine->peer / coarse->peer);

    if (!quick) cli();
    return 0;
}
