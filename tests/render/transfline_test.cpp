// The warp pass through the render entry points, on small hand-built documents: soft edges,
// masks, mix rates, sources outside the picture, partial renders, the anti-aliased modes and
// the same picture for any thread count. Also the owner map the passes share.
#include "render/geom.h"
#include "render/maincore.h"
#include "render/ownermap.h"
#include "render/rowspan.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace morvane {
namespace {

using pattern = std::function<hsvclr(int32_t x, int32_t y)>;
using layout = std::function<posflt(int32_t i, int32_t j)>;

// A picture of w x h whose rows hold f(x, y).
std::shared_ptr<imgd> picture(int32_t w, int32_t h, const pattern& f) {
    auto im = std::make_shared<imgd>(w, h, QColor(0, 0, 0));
    im->img2hsv();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) im->hsvptr[size_t(y)][size_t(x)] = f(x, y);
    return im;
}

// Integer-valued colours, so that sums and halves are exact.
hsvclr srcclr(int32_t x, int32_t y) {
    return {float(x), float(y), float(100 + 3 * x + 7 * y), 0};
}
hsvclr src2clr(int32_t x, int32_t y) {
    return {float(2 * y), float(-x), float(500 - x - y), 0};
}
hsvclr bgclr(int32_t x, int32_t y) {
    return {-3.0f, float(x % 5), float(900 + y), 0};
}

// Scrambled integer values: neighbouring pixels differ.
hsvclr noiseclr(int32_t x, int32_t y) {
    const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    return {float(h % 17), float((h >> 5) % 13), float((h >> 9) % 251), 0};
}

// Moves the points of a document's mesh to f(i, j) and recomputes what the renderers read.
void setpoints(dtm& d, const layout& f) {
    mshbs& m = d.msh->msh;
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) m.pt(i, j) = f(i, j);
    m.average();
    m.averagebox();
    d.msh->mch.culmtrx(m);
    if (m.type == 1) d.msh->mch.culmask(m);
}

// Sets the mix-rate plane of a document's mesh to one value.
void setmix(dtm& d, float v) {
    mshbs& m = d.msh->msh;
    std::fill(m.clr[0].begin(), m.clr[0].end(), v);
    d.msh->mch.culclrc(m, 0);
}

// Masks triangle t of cell (i, j) of the destination mesh.
void masktri(dtm& d, int32_t i, int32_t j, int t) {
    mshbs& m = d.msh->msh;
    posbyt& b = m.msk[size_t(m.ptidx(i, j))];
    (t == 0 ? b.x : b.y) = 1;
    d.msh->mch.culmask(m);
}

hsvclr blend(const hsvclr& a, const hsvclr& b, float f) {
    return {a.rc * f + b.rc * (1 - f), a.gb * f + b.gb * (1 - f), a.v * f + b.v * (1 - f), 0};
}

void expectnear(const hsvclr& got, const hsvclr& want, float tol, int32_t x, int32_t y) {
    EXPECT_NEAR(got.rc, want.rc, tol) << "pixel " << x << "," << y;
    EXPECT_NEAR(got.gb, want.gb, tol) << "pixel " << x << "," << y;
    EXPECT_NEAR(got.v, want.v, tol) << "pixel " << x << "," << y;
}

bool samecolour(const hsvclr& a, const hsvclr& b) {
    return a.rc == b.rc && a.gb == b.gb && a.v == b.v;
}

// The documents of a render: sources in row 0, the destination in slot [1, 0]. By default
// a 64 x 48 destination and sources with the start-up layout of a 4 x 4 mesh: step 10,
// points from (12, 4) to (52, 44), identical meshes, neutral planes.
class warp : public ::testing::Test {
  protected:
    maincore mc;
    static constexpr int32_t w = 64, h = 48, cells = 4;

    dtm& adddst(std::shared_ptr<imgd> bg, int32_t wd = cells, int32_t ht = cells) {
        mc.dt[1][0] = std::make_shared<dtm>(std::move(bg), wd, ht, uint8_t(1));
        mc.dstprsnm = 1;
        return *mc.dt[1][0];
    }
    dtm& addsrc(int32_t p, std::shared_ptr<imgd> im, int32_t wd = cells, int32_t ht = cells) {
        mc.dt[0][size_t(p)] = std::make_shared<dtm>(std::move(im), wd, ht, uint8_t(0));
        ++mc.imgprsnm;
        return *mc.dt[0][size_t(p)];
    }
    dtm& dst() { return *mc.dt[1][0]; }
    const hsvclr& out(int32_t x, int32_t y) { return dst().imt->hsvptr[size_t(y)][size_t(x)]; }

    void standard(int nsrc = 1) {
        adddst(picture(w, h, bgclr));
        addsrc(0, picture(w, h, srcclr));
        if (nsrc > 1) addsrc(1, picture(w, h, src2clr));
    }

    // Pixel centre of (x, y) strictly inside the mesh rectangle (12, 4) .. (52, 44).
    static bool inmesh(int32_t x, int32_t y) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        return px > 12 && px < 52 && py > 4 && py < 44;
    }
    static float borderdist(int32_t x, int32_t y) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        return std::min(std::min(px - 12, 52 - px), std::min(py - 4, 44 - py));
    }
};

// Nearest-pixel and anti-aliased mode agree here: every source pixel lands in the pixel of
// the same position.
class identical : public warp, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(identical, MeshesShowTheSourceAndFadeLinearlyAtTheBorder) {
    standard();
    mc.antialiasch = GetParam();
    mc.transfrma();
    int faded = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const hsvclr bg = bgclr(x, y);
            if (!inmesh(x, y)) {
                EXPECT_TRUE(samecolour(out(x, y), bg)) << x << "," << y;
                continue;
            }
            const float d = borderdist(x, y);
            if (d >= 2) {
                EXPECT_TRUE(samecolour(out(x, y), srcclr(x, y))) << x << "," << y;
            } else {
                expectnear(out(x, y), blend(srcclr(x, y), bg, d / 2), 2e-3f, x, y);
                ++faded;
            }
        }
    EXPECT_GT(faded, 0);
}

INSTANTIATE_TEST_SUITE_P(modes, identical, ::testing::Values(uint8_t(0), uint8_t(1)));

TEST_F(warp, NoMaskWidthGivesSourceTimesMixEverywhereInside) {
    standard();
    setmix(*mc.dt[0][0], 0.25f);
    mc.mskwd = 0;
    mc.transfrma();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const hsvclr want = inmesh(x, y) ? srcclr(x, y) * 0.25f : bgclr(x, y);
            EXPECT_TRUE(samecolour(out(x, y), want)) << x << "," << y;
        }
}

TEST_F(warp, MaskedTriangleShowsTheBackgroundAndItsNeighboursFadeTowardsIt) {
    standard();
    masktri(dst(), 1, 1, 0); // corners (22, 14), (32, 14), (22, 24)
    mc.transfrma();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float a = float(x) + 0.5f - 22, b = float(y) + 0.5f - 14;
            if (a > 0 && b > 0 && a + b < 10) {
                EXPECT_TRUE(samecolour(out(x, y), bgclr(x, y))) << x << "," << y;
            } else if (a > 0 && b > 0 && a < 10 && b < 10 && a + b > 10 && a > 2 && b > 2) {
                // Partner triangle, away from the corners: distance to the diagonal.
                const float d = (a + b - 10) / std::sqrt(2.0f);
                const float f = std::min(1.0f, d / 2);
                expectnear(out(x, y), blend(srcclr(x, y), bgclr(x, y), f), 2e-3f, x, y);
            } else if (a < 0 && a > -4 && b > 3 && b < 7) {
                // Left of the masked triangle's vertical edge.
                const float f = std::min(1.0f, -a / 2);
                expectnear(out(x, y), blend(srcclr(x, y), bgclr(x, y), f), 2e-3f, x, y);
            }
        }
}

TEST_F(warp, MaskedCornerFadesTheCellBeyondItByDistanceToTheCorner) {
    standard();
    masktri(dst(), 0, 0, 1); // touches cell (1, 1) only at its corner (22, 14)
    mc.mskwd = 10;
    mc.transfrma();
    int faded = 0;
    for (int32_t y = 14; y < 24; ++y)
        for (int32_t x = 22; x < 32; ++x) {
            const float a = float(x) + 0.5f - 22, b = float(y) + 0.5f - 14;
            const float d = std::sqrt(a * a + b * b);
            expectnear(out(x, y), blend(srcclr(x, y), bgclr(x, y), std::min(1.0f, d / 10)), 2e-3f,
                       x, y);
            faded += a + b > 10 && d < 10; // in the triangle without that corner
        }
    EXPECT_GT(faded, 10);
}

// Distance from p to the segment a-b.
float segdist(posflt p, posflt a, posflt b) {
    const posflt ab = b - a, ap = p - a;
    float t = (ap.x * ab.x + ap.y * ab.y) / (ab.x * ab.x + ab.y * ab.y);
    t = std::clamp(t, 0.0f, 1.0f);
    const posflt d = ap - ab * t;
    return std::sqrt(d.x * d.x + d.y * d.y);
}

// Scattered masked triangles on a regular grid of 10-pixel cells with a 2-pixel soft edge:
// every pixel fades by its distance to the nearest masked triangle or to the mesh border.
class softedge : public warp, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(softedge, FollowsTheDistanceToMaskedTrianglesAndTheBorder) {
    constexpr int32_t pw = 80, ph = 60, cw = 6, ch = 4;
    adddst(picture(pw, ph, bgclr), cw, ch);
    dtm& s = addsrc(0, picture(pw, ph, srcclr), cw, ch);
    const auto grid = [](int32_t i, int32_t j) {
        return posflt{float(10 + 10 * i), float(10 + 10 * j)};
    };
    setpoints(dst(), grid);
    setpoints(s, grid);
    // Single triangles, a pair sharing an edge, triangles meeting at a corner, one at the border.
    const int32_t masked[][3] = {{1, 1, 0}, {3, 1, 1}, {4, 1, 0}, {2, 2, 1}, {5, 3, 1}, {0, 3, 0}};
    std::vector<std::array<posflt, 3>> tris;
    for (const auto& m : masked) {
        masktri(dst(), m[0], m[1], m[2]);
        const posflt p00 = grid(m[0], m[1]), p10 = grid(m[0] + 1, m[1]), p01 = grid(m[0], m[1] + 1),
                     p11 = grid(m[0] + 1, m[1] + 1);
        tris.push_back(m[2] == 0 ? std::array<posflt, 3>{p00, p10, p01}
                                 : std::array<posflt, 3>{p11, p01, p10});
    }
    mc.antialiasch = GetParam();
    mc.transfrma();

    int faded = 0;
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) {
            const posflt p{float(x) + 0.5f, float(y) + 0.5f};
            if (p.x < 10 || p.x > 70 || p.y < 10 || p.y > 50) continue;
            float d = std::min(std::min(p.x - 10, 70 - p.x), std::min(p.y - 10, 50 - p.y));
            bool inside = false;
            for (const auto& t : tris) {
                // Local coordinates in the triangle's frame.
                const posflt e1 = t[1] - t[0], e2 = t[2] - t[0], q = p - t[0];
                const float det = e1.x * e2.y - e1.y * e2.x;
                const float u = (q.x * e2.y - q.y * e2.x) / det,
                            v = (e1.x * q.y - e1.y * q.x) / det;
                if (u > 0 && v > 0 && u + v < 1) inside = true;
                d = std::min(
                    {d, segdist(p, t[0], t[1]), segdist(p, t[1], t[2]), segdist(p, t[2], t[0])});
            }
            const hsvclr want =
                inside ? bgclr(x, y) : blend(srcclr(x, y), bgclr(x, y), std::min(1.0f, d / 2));
            expectnear(out(x, y), want, 2e-3f, x, y);
            faded += !inside && d < 2;
        }
    EXPECT_GT(faded, 200);
}

INSTANTIATE_TEST_SUITE_P(modes, softedge, ::testing::Values(uint8_t(0), uint8_t(1)));

struct mixcase {
    float m0, m1;
};
class twosources : public warp, public ::testing::WithParamInterface<mixcase> {};

TEST_P(twosources, AddComponentwiseByTheirMixRates) {
    const mixcase c = GetParam();
    standard(2);
    setmix(*mc.dt[0][0], c.m0);
    setmix(*mc.dt[0][1], c.m1);
    mc.mskwd = 0;
    mc.transfrma();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!inmesh(x, y)) continue;
            const hsvclr want = srcclr(x, y) * c.m0 + src2clr(x, y) * c.m1;
            EXPECT_TRUE(samecolour(out(x, y), want)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(mixrates, twosources,
                         ::testing::Values(mixcase{1, 1}, mixcase{0.5f, 0.5f}, mixcase{1, 0}));

class destinationmix : public warp, public ::testing::WithParamInterface<float> {};

TEST_P(destinationmix, FadesTheSourcesAgainstTheBackgroundTogetherWithTheSoftEdge) {
    const float m = GetParam();
    standard();
    setmix(dst(), m);
    mc.transfrma();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!inmesh(x, y)) continue;
            const float d = borderdist(x, y);
            if (d >= 2) {
                const hsvclr want = m == 0   ? bgclr(x, y)
                                    : m == 1 ? srcclr(x, y)
                                             : blend(srcclr(x, y), bgclr(x, y), m);
                EXPECT_TRUE(samecolour(out(x, y), want)) << x << "," << y;
            } else {
                expectnear(out(x, y), blend(srcclr(x, y), bgclr(x, y), d / 2 * m), 2e-3f, x, y);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(rates, destinationmix, ::testing::Values(0.0f, 1.0f, 0.25f));

// A second source whose mix rate is 0 adds +0 or -0 to every pixel's sum, which leaves it as it
// is: the composite keeps every bit of the one-source render, whose kernels take groups of
// pixels together, while two sources go pixel by pixel. Over a displaced mesh, in both modes,
// with the composite blended against the background or not.
struct silentcase {
    uint8_t aa;
    float srcmix, dstmix;
};
class silentsource : public warp, public ::testing::WithParamInterface<silentcase> {};

TEST_P(silentsource, LeavesEveryBitOfTheOneSourceRender) {
    const silentcase c = GetParam();
    adddst(picture(w, h, bgclr));
    addsrc(0, picture(w, h, noiseclr));
    addsrc(1, picture(w, h, src2clr));
    setpoints(dst(), [](int32_t i, int32_t j) {
        const float dx = float((i * 7 + j * 3) % 5 - 2) * 1.3f;
        const float dy = float((i * 3 + j * 5) % 5 - 2) * 1.1f;
        return posflt{float(12 + 10 * i) + dx, float(4 + 10 * j) + dy};
    });
    setmix(*mc.dt[0][0], c.srcmix);
    setmix(*mc.dt[0][1], 0);
    setmix(dst(), c.dstmix);
    mc.antialiasch = c.aa;
    mc.transfrma();
    std::vector<hsvclr> two;
    for (int32_t y = 0; y < h; ++y)
        two.insert(two.end(), dst().imt->hsvptr[size_t(y)], dst().imt->hsvptr[size_t(y)] + w);
    mc.dt[0][1].reset();
    --mc.imgprsnm;
    mc.transfrma();
    int differ = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (std::memcmp(&out(x, y), &two[size_t(y) * w + size_t(x)], sizeof(hsvclr)) != 0 &&
                ++differ <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
    EXPECT_EQ(differ, 0);
    // The source shows: the render is not of the background alone.
    int shown = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) shown += !samecolour(out(x, y), bgclr(x, y));
    EXPECT_GT(shown, 1000);
}

INSTANTIATE_TEST_SUITE_P(modes, silentsource,
                         ::testing::Values(silentcase{0, 1, 1}, silentcase{0, 0.5f, 0.25f},
                                           silentcase{1, 1, 1}, silentcase{1, 0.5f, 0.25f}));

// A source mesh shifted sideways: destination pixels whose centres map outside the source
// picture get nothing from it.
class shiftedsource : public warp, public ::testing::WithParamInterface<int32_t> {};

TEST_P(shiftedsource, PixelsMappingOutsideTheSourceGetNothing) {
    const int32_t sh = GetParam();
    standard();
    setpoints(*mc.dt[0][0], [&](int32_t i, int32_t j) {
        return posflt{float(12 + sh + 10 * i), float(4 + 10 * j)};
    });
    mc.mskwd = 0;
    mc.antialiasch = 0;
    int empty = 0;
    mc.transfrma();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!inmesh(x, y)) continue;
            const int32_t sx = x + sh;
            if (sx < 0 || sx >= w) {
                EXPECT_TRUE(samecolour(out(x, y), hsvclr{0, 0, 0, 0})) << x << "," << y;
                ++empty;
            } else {
                EXPECT_TRUE(samecolour(out(x, y), srcclr(sx, y))) << x << "," << y;
            }
        }
    EXPECT_GT(empty, 0);
}

INSTANTIATE_TEST_SUITE_P(shifts, shiftedsource, ::testing::Values(-20, 20));

TEST_F(warp, FlaggedTriangleRedrawsExactlyItsCell) {
    standard();
    mc.mskwd = 0;
    mc.transfrma();
    // Change the source, then flag only triangle 2m + 1 of cell (1, 2).
    imgd& sd = *mc.dt[0][0]->imd;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) sd.hsvptr[size_t(y)][size_t(x)].v += 1000;
    seld& sel = dst().msh->sel;
    std::fill(sel.rd.begin(), sel.rd.end(), uint8_t(0));
    const int32_t m = 2 * cells + 1;
    sel.rd[size_t(2 * m + 1)] = 1;
    mc.transfrm(dst(), 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const bool cell = px > 22 && px < 32 && py > 24 && py < 34;
            hsvclr want = inmesh(x, y) ? srcclr(x, y) : bgclr(x, y);
            if (cell) want.v += 1000;
            EXPECT_TRUE(samecolour(out(x, y), want)) << x << "," << y;
        }
}

// Sources twice the destination's size: each destination pixel takes the mean of the 2 x 2
// source pixels whose centres map into it, from every source by its mix rate.
class halving : public warp, public ::testing::WithParamInterface<int> {};

TEST_P(halving, AntialiasedHalvingAveragesTheFourSourcePixels) {
    const int nsrc = GetParam();
    const pattern pats[2] = {noiseclr, [](int32_t x, int32_t y) { return noiseclr(y + 7, x); }};
    const float mix = nsrc == 1 ? 1.0f : 0.5f;
    adddst(picture(w, h, bgclr));
    for (int p = 0; p < nsrc; ++p) {
        dtm& s = addsrc(p, picture(2 * w, 2 * h, pats[p]));
        setpoints(s, [](int32_t i, int32_t j) {
            return posflt{float(24 + 20 * i), float(8 + 20 * j)};
        });
        setmix(s, mix);
    }
    mc.mskwd = 0;
    mc.antialiasch = 1;
    mc.transfrma();
    int checked = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!inmesh(x, y)) continue;
            // Position inside the 10-pixel cell; keep the four source centres (a quarter of a
            // destination pixel around the centre) inside the same triangle.
            const float a = std::fmod(float(x) + 0.5f - 12, 10.0f),
                        b = std::fmod(float(y) + 0.5f - 4, 10.0f);
            if (a < 1 || b < 1 || a > 9 || b > 9 || std::fabs(a + b - 10) < 1.5f) continue;
            hsvclr want{0, 0, 0, 0};
            for (int p = 0; p < nsrc; ++p) {
                hsvclr sum{0, 0, 0, 0};
                for (int32_t j = 0; j < 2; ++j)
                    for (int32_t i = 0; i < 2; ++i) sum += pats[p](2 * x + i, 2 * y + j);
                want += sum * (0.25f * mix);
            }
            expectnear(out(x, y), want, 1e-3f, x, y);
            ++checked;
        }
    EXPECT_GT(checked, 300);
}

INSTANTIATE_TEST_SUITE_P(sources, halving, ::testing::Values(1, 2));

// A 16 x 16 source enlarged eight times: source = destination / 8 + 1/16 on both axes, so
// destination pixel 8m - 1 + k samples the source at m + k/8.
class enlarge : public warp {
  protected:
    static hsvclr grid(int32_t x, int32_t y) {
        return {0.5f * float(x), float(y), float(10 * x * x + 3 * y * y), 0};
    }
    void build(uint8_t antialias) {
        adddst(picture(112, 112, bgclr), 2, 2);
        dtm& s = addsrc(0, picture(16, 16, grid), 2, 2);
        auto d = [](int32_t i) { return float(8 + 48 * i); };
        setpoints(dst(), [&](int32_t i, int32_t j) { return posflt{d(i), d(j)}; });
        setpoints(s, [&](int32_t i, int32_t j) {
            return posflt{d(i) / 8 + 0.0625f, d(j) / 8 + 0.0625f};
        });
        mc.mskwd = 0;
        mc.antialiasch = antialias;
        mc.transfrma();
    }
};

// Offset k of the sample from source pixel m (k/8 of a pixel), and the neighbour's weight:
// on the border the neighbour weighs as much as the pixel, an eighth of a pixel inside it
// weighs (5 * 0.375 - 1.5)^2, from a quarter of a pixel on not at all.
struct band {
    int32_t k, side;
    float wgt;
};
constexpr band bands[] = {{0, -1, 1.0f}, {1, -1, 0.140625f}, {2, 0, 0},
                          {4, 0, 0},     {6, 0, 0},          {7, 1, 0.140625f}};

TEST_F(enlarge, BlendsAcrossSourceBordersWithinAFifthOfAPixel) {
    build(1);
    for (int32_t my = 3; my < 12; ++my)
        for (int32_t mx = 3; mx < 12; ++mx)
            for (const band& bx : bands)
                for (const band& by : bands) {
                    // Both on a border: which pixel is the centre depends on rounding.
                    if (bx.k == 0 && by.side != 0) continue;
                    if (by.k == 0 && bx.side != 0) continue;
                    const int32_t x = 8 * mx - 1 + bx.k, y = 8 * my - 1 + by.k;
                    hsvclr sum = grid(mx, my);
                    float tw = 1;
                    if (bx.side != 0) {
                        sum += grid(mx + bx.side, my) * bx.wgt;
                        tw += bx.wgt;
                    }
                    if (by.side != 0) {
                        sum += grid(mx, my + by.side) * by.wgt;
                        tw += by.wgt;
                    }
                    if (bx.side != 0 && by.side != 0) {
                        // The diagonal neighbour weighs the sum of the two weights.
                        sum += grid(mx + bx.side, my + by.side) * (bx.wgt + by.wgt);
                        tw += bx.wgt + by.wgt;
                    }
                    expectnear(out(x, y), sum / tw, 2e-2f, x, y);
                }
}

TEST_F(enlarge, NearestPixelModeDoesNotBlend) {
    build(0);
    for (int32_t y = 23; y < 95; ++y)
        for (int32_t x = 23; x < 95; ++x) {
            // Centres that land on a source border may go either way.
            if ((x + 1) % 8 == 0 || (y + 1) % 8 == 0) continue;
            const int32_t sx = int32_t(std::floor((float(x) + 0.5f) / 8 + 0.0625f));
            const int32_t sy = int32_t(std::floor((float(y) + 0.5f) / 8 + 0.0625f));
            EXPECT_TRUE(samecolour(out(x, y), grid(sx, sy))) << x << "," << y;
        }
}

// Meshes with jittered points, one fold where triangles overlap, two sources and a masked
// triangle: every thread count gives the same bytes.
struct detcase {
    uint8_t antialias;
    float mskwd;
};
class determinism : public warp, public ::testing::WithParamInterface<detcase> {};

TEST_P(determinism, SamePictureForAnyThreadCount) {
    const detcase c = GetParam();
    adddst(picture(w, h, bgclr), 6, 5);
    dtm& s0 = addsrc(0, picture(w, h, noiseclr), 6, 5);
    dtm& s1 = addsrc(1, picture(40, 30, srcclr), 6, 5);
    auto jitter = [](int32_t i, int32_t j, float k) {
        const uint32_t hsh = uint32_t(i * 92821 + j * 68917 + int32_t(k * 1000));
        return float(hsh % 1000) / 1000.0f * k;
    };
    setpoints(dst(), [&](int32_t i, int32_t j) {
        posflt p{3 + 10.3f * float(i) + jitter(i, j, 3), 2 + 9.1f * float(j) + jitter(j, i, 3)};
        if (i == 3 && j == 2) p = p + posflt{14, 11}; // folds the cells around this point
        return p;
    });
    setpoints(s0, [&](int32_t i, int32_t j) {
        return posflt{-4 + 12.5f * float(i) + jitter(i, j, 5), 1 + 8 * float(j)};
    });
    setpoints(s1, [&](int32_t i, int32_t j) {
        return posflt{2 + 6.2f * float(i), 3 + 5.7f * float(j) + jitter(i, j, 2)};
    });
    setmix(s1, 0.5f);
    masktri(dst(), 4, 1, 1);
    mc.antialiasch = c.antialias;
    mc.mskwd = c.mskwd;

    auto snapshot = [&] {
        std::vector<hsvclr> v;
        for (const imgd* im : {dst().imt.get(), dst().imd.get()})
            for (int32_t y = 0; y < h; ++y)
                v.insert(v.end(), im->hsvptr[size_t(y)], im->hsvptr[size_t(y)] + w);
        return v;
    };
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    mc.transfrma();
    const std::vector<hsvclr> ref = snapshot();
    for (int nt : {2, 6, 15}) {
        omp_set_num_threads(nt);
        mc.transfrma();
        const std::vector<hsvclr> got = snapshot();
        EXPECT_EQ(0, std::memcmp(ref.data(), got.data(), ref.size() * sizeof(hsvclr)))
            << nt << " threads";
    }
    omp_set_num_threads(saved);
}

INSTANTIATE_TEST_SUITE_P(modes, determinism,
                         ::testing::Values(detcase{0, 2}, detcase{1, 2}, detcase{0, 0},
                                           detcase{1, 3.5f}));

TEST(ownermap, ANewPassStartsAfreshWithoutClearing) {
    ownermap om;
    const ownermap::entry t1 = om.begin(5, 3, 8);
    EXPECT_FALSE(om.owns(t1, 0, 0, 0)); // fresh memory belongs to no pass
    om.row(1)[2] = t1 | 7u;             // what the claim step stores
    EXPECT_TRUE(om.owns(t1, 2, 1, 7));
    EXPECT_FALSE(om.owns(t1, 2, 1, 4));

    // A later pass, even of another width and with more triangles: every old entry is below
    // its tag, so a claim of any triangle replaces it and no old entry owns anything.
    const ownermap::entry t2 = om.begin(8, 4, 1000);
    EXPECT_GT(t2, t1 | 7u);
    EXPECT_EQ(t2 & 1023u, 0u); // room for every index of the pass
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_LT(om.row(y)[x], t2);
    EXPECT_FALSE(om.owns(t2, 2, 1, 7));
}

TEST(ownermap, TagsThatRunOutClearTheMapAndStartAgain) {
    // With the largest triangle counts a tag takes 31 bits, so the second such pass finds no
    // room above the first and clears the map: old entries still own nothing.
    ownermap om;
    const int32_t big = int32_t(1) << 30 | 1;
    const ownermap::entry t1 = om.begin(4, 2, big);
    for (int32_t x = 0; x < 4; ++x) om.row(1)[x] = t1 | ownermap::entry(big - 1);
    const ownermap::entry t2 = om.begin(4, 2, big);
    for (int32_t x = 0; x < 4; ++x) {
        EXPECT_LT(om.row(1)[x], t2);
        EXPECT_FALSE(om.owns(t2, x, 1, big - 1));
    }
    // A small pass after it finds no room above the entries either and clears again; the
    // passes after that go on above it.
    om.row(0)[0] = t2 | 5u;
    const ownermap::entry t3 = om.begin(4, 2, 16);
    EXPECT_FALSE(om.owns(t3, 0, 0, 5));
    EXPECT_LT(om.row(0)[0], t3);
    om.row(0)[0] = t3 | 15u;
    const ownermap::entry t4 = om.begin(4, 2, 16);
    EXPECT_GT(t4, t3 | 15u);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// The row spans the claims and passes walk must hold every pixel the exact inside test takes,
// for sample points at pixel centres and corners, on triangles of every shape: small and large,
// slivers, nearly flat edges, far from the origin and flipped; and a chunk of rows made at once
// must give each row's span.
TEST(rowspans, HoldEveryPixelTheInsideTestTakes) {
    uint32_t seed = 12345u;
    const auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    const float thr = 1.00003f;
    int64_t inside = 0;
    for (int k = 0; k < 4000; ++k) {
        const float scale = std::pow(10.0f, 3 * rnd() - 0.5f); // sides of 0.3 to 300 pixels
        const float cx = 4000 * rnd(), cy = 4000 * rnd();
        posflt p[3];
        for (posflt& q : p) q = {cx + scale * (rnd() - 0.5f), cy + scale * (rnd() - 0.5f)};
        if (k % 4 == 1) p[2] = {p[1].x + scale * 1e-3f, p[0].y + scale * 1e-4f * rnd()}; // sliver
        if (k % 4 == 2) p[1].y = p[0].y; // level edge
        if (k % 4 == 3) p[2].x = p[0].x; // upright edge
        // Corners on the half-pixel grid put edges through sample points, where the test is
        // decided by rounding.
        if (k % 8 >= 4)
            for (posflt& q : p) q = {std::round(2 * q.x) / 2, std::round(2 * q.y) / 2};
        mtrxdt fwd{p[0], p[1] - p[0], p[2] - p[0], 0};
        fwd.determinant();
        const mtrxdt inv = fwd.inverse();
        const int32_t x0 = int32_t(std::floor(std::min({p[0].x, p[1].x, p[2].x}))) - 2;
        const int32_t x1 = int32_t(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))) + 3;
        const int32_t y0 = int32_t(std::floor(std::min({p[0].y, p[1].y, p[2].y}))) - 2;
        const int32_t y1 = int32_t(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))) + 3;
        for (const float off : {0.0f, 0.5f}) {
            const spanplan sp(inv, off, thr, x0, x1);
            // The spans a chunk of rows at a time, as the claims and passes take them, are
            // those of the rows one by one, for chunks of every length up to the largest.
            const int32_t n = std::min(y1 - y0, spanplan::maxrows - k % 5);
            int32_t ca[spanplan::maxrows + 4], cb[spanplan::maxrows + 4];
            sp.rows(y0, n, ca, cb);
            for (int32_t i = 0; i < n; ++i) {
                int32_t a, b;
                sp.row(y0 + i, a, b);
                ASSERT_TRUE(ca[i] == a && cb[i] == b)
                    << "triangle " << k << " row " << y0 + i << " chunk " << ca[i] << ".." << cb[i]
                    << " row " << a << ".." << b;
            }
            for (int32_t y = y0; y < y1; ++y) {
                int32_t a, b;
                sp.row(y, a, b);
                const uvrow ur(inv, y, off);
                for (int32_t x = x0; x < x1; ++x) {
                    if (!insidetri(ur.at(x), thr)) continue;
                    ++inside;
                    ASSERT_TRUE(x >= a && x < b)
                        << "triangle " << k << " row " << y << " column " << x << " span " << a
                        << ".." << b << " offset " << off;
                }
            }
        }
    }
    EXPECT_GT(inside, 100000); // the cases reach real pixels
}

} // namespace
} // namespace morvane
