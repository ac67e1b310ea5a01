// The colour pass through the source renders: plain copies under neutral planes, the weighted
// diffusion with and without thinning, the coefficients taken at the pixel, pixels shared by
// two triangles, and the per-triangle statistics.
#include "renderdocs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace morvane {
namespace {

using namespace testdocs;

// A source of 32 x 24 pixels whose 2 x 2 mesh covers the picture exactly: cells of 16 x 12,
// so that pixel corners on the left picture edge lie on the mesh border.
class colourpass : public ::testing::Test {
  protected:
    maincore mc;
    static constexpr int32_t w = 32, h = 24;

    dtm& src(int32_t wd = 2, int32_t ht = 2) {
        if (!mc.dt[0][0]) {
            mc.dt[0][0] = std::make_shared<dtm>(
                picture(w, h, [](int32_t x, int32_t y) { return noise(x, y); }), wd, ht,
                uint8_t(0));
            setpoints(*mc.dt[0][0], grid(0, 0, 16, 12));
            mc.imgprsnm = 1;
        }
        return *mc.dt[0][0];
    }
    const hsvclr& in(int32_t x, int32_t y) { return at(*src().img, x, y); }
    const hsvclr& out(int32_t x, int32_t y) { return at(*src().imd, x, y); }
    const mshch& mch() { return src().msh->mch; }
};

TEST_F(colourpass, NeutralPlanesWithoutDiffusionCopyTheInputAndKeepMeansEqual) {
    dtm& d = src(3, 3);
    // A distorted mesh, partly outside the picture.
    setpoints(d, [](int32_t i, int32_t j) {
        return posflt{-3.0f + 12.5f * float(i) + float((i * 7 + j * 3) % 5) - 2.0f,
                      -2.0f + 9.5f * float(j) + float((i * 3 + j * 5) % 3) - 1.0f};
    });
    mc.transfrmca(d);

    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            ASSERT_TRUE(samergb(out(x, y), in(x, y))) << x << "," << y;
            ASSERT_EQ(out(x, y).w, 0.0f);
        }
    for (int32_t n = 0; n < mch().ntri(); ++n) {
        const mshcel& c = mch().mshset[size_t(n)];
        // Every pixel corner inside the triangle counts, shared corners included.
        int32_t cnt = 0;
        double sv = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (insidetri(localuv(c.inv, x, y, 0), mc.thrshd)) {
                    ++cnt;
                    sv += in(x, y).v;
                }
        EXPECT_EQ(c.npx, cnt) << "triangle " << n;
        EXPECT_EQ(c.avg0, c.avg1) << "triangle " << n;
        EXPECT_EQ(c.var0, c.var1) << "triangle " << n;
        if (cnt > 0) {
            EXPECT_NEAR(c.avg0.v, sv / cnt, 1e-3) << "triangle " << n;
            EXPECT_EQ(c.avg0.w, 1.0f);
            EXPECT_EQ(c.var0.w, 0.0f);
        }
    }
}

// Non-zero weights of a diffusion neighbourhood; every other offset has weight 0.
using weights = std::vector<std::tuple<int32_t, int32_t, float>>;

weights operator+(weights a, const weights& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
weights centre() {
    return {{0, 0, 1.0f}};
}
weights axis(int32_t d, float g) {
    return {{d, 0, g}, {-d, 0, g}, {0, d, g}, {0, -d, g}};
}
weights diagonal(int32_t d, float g) {
    return {{d, d, g}, {-d, d, g}, {d, -d, g}, {-d, -d, g}};
}

struct diffcase {
    const char* name;
    float r;
    uint8_t thin;
    int32_t x, y;
    weights wts;
};
void PrintTo(const diffcase& c, std::ostream* os) {
    *os << c.name;
}

class diffusion : public colourpass, public ::testing::WithParamInterface<diffcase> {};

TEST_P(diffusion, AveragesTheNeighbourhoodWithItsWeights) {
    const diffcase& p = GetParam();
    dtm& d = src();
    setplane(d, 1, p.r);
    mc.thindiffusionch = p.thin;
    mc.transfrmca(d);

    hsvclr want{0, 0, 0, 0};
    float tw = 0;
    for (const auto& [dx, dy, g] : p.wts) {
        const int32_t xx = p.x + dx, yy = p.y + dy;
        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
        want += in(xx, yy) * g;
        tw += g;
    }
    want /= tw;
    const hsvclr got = out(p.x, p.y);
    if (p.wts.size() == 1) {
        EXPECT_TRUE(samergb(got, in(p.x, p.y)));
    } else {
        EXPECT_NEAR(got.rc, want.rc, 1e-6);
        EXPECT_NEAR(got.gb, want.gb, 1e-6);
        EXPECT_NEAR(got.v, want.v, 1e-4);
    }
    EXPECT_EQ(got.w, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    examples, diffusion,
    ::testing::Values(
        // r = 1: the direct neighbours weigh 0, the diagonal ones less; only the centre counts.
        diffcase{"radius1thin", 1, 1, 6, 4, centre()},
        diffcase{"radius1plain", 1, 0, 6, 4, centre()},
        // r = 2, thin off: distance 2 and the corners weigh 0, (2, 1) is clamped to 0.
        diffcase{"radius2plain", 2, 0, 6, 4, centre() + axis(1, 0.75f) + diagonal(1, 0.5f)},
        // r = 3, thin on: step 2, reach 2.
        diffcase{"radius3thin", 3, 1, 6, 4,
                 centre() + axis(2, 1 - 4.0f / 9) + diagonal(2, 1 - 8.0f / 9)},
        // Left picture edge: samples left of it are left out of the mean.
        diffcase{"leftedge", 2, 0, 0, 6, centre() + axis(1, 0.75f) + diagonal(1, 0.5f)},
        diffcase{"leftedgethin", 3, 1, 0, 6,
                 centre() + axis(2, 1 - 4.0f / 9) + diagonal(2, 1 - 8.0f / 9)}),
    [](const ::testing::TestParamInfo<diffcase>& i) { return std::string(i.param.name); });

TEST_F(colourpass, LargeRadiusSamplesOnACoarseGrid) {
    // r = 10 with thinning: step 4, reach 8, weights 1 - q / 100.
    dtm& d = src();
    setplane(d, 1, 10);
    mc.transfrmca(d);
    const int32_t x = 12, y = 9;
    hsvclr want{0, 0, 0, 0};
    float tw = 0;
    for (int32_t dy = -8; dy <= 8; dy += 4)
        for (int32_t dx = -8; dx <= 8; dx += 4) {
            const float g = 1 - float(dx * dx + dy * dy) / 100;
            if (g <= 0 || x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h) continue;
            want += in(x + dx, y + dy) * g;
            tw += g;
        }
    want /= tw;
    EXPECT_NEAR(out(x, y).v, want.v, 1e-3);
    EXPECT_NEAR(out(x, y).rc, want.rc, 1e-6);
}

TEST_F(colourpass, NegativeAndHugeRadiiStayFinite) {
    dtm& d = src();
    setcellplane(d, 1, 0, 0, -5);   // counts as 0
    setcellplane(d, 1, 1, 0, 1e9f); // reaches the whole picture
    mc.thindiffusionch = 0;
    mc.transfrmca(d);
    EXPECT_TRUE(samergb(out(6, 4), in(6, 4)));
    // Triangle 0 of cell (1, 0): every sample of the picture weighs (almost exactly) 1.
    hsvclr mean{0, 0, 0, 0};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) mean += in(x, y);
    mean /= float(w * h);
    EXPECT_NEAR(out(20, 3).v, mean.v, 2e-2);
    EXPECT_NEAR(out(20, 3).rc, mean.rc, 1e-5);
}

TEST_F(colourpass, CoefficientsAreTakenAtThePixelAndAppliedToEverySample) {
    dtm& d = src();
    // Brightness gain 1, 1, 1, 3 over cell (0, 0) and a brightness offset of 7.
    mshbs& m = d.msh->msh;
    m.plane(3, 1, 1) = 3;
    std::fill(m.clr[2].begin(), m.clr[2].end(), 7.0f);
    std::fill(m.clr[1].begin(), m.clr[1].end(), 2.0f);
    d.msh->mch.culclrca(m);
    mc.thindiffusionch = 0;
    mc.transfrmca(d);

    const int32_t x = 6, y = 4;
    const posflt uv = localuv(mch().mshset[0].inv, x, y, 0);
    const clrcoef& cf = mch().clrc[0];
    const weights wts = centre() + axis(1, 0.75f) + diagonal(1, 0.5f);
    hsvclr want{0, 0, 0, 0};
    float tw = 0;
    for (const auto& [dx, dy, g] : wts) {
        want += cf.clrcul(in(x + dx, y + dy), uv) * g;
        tw += g;
    }
    want /= tw;
    EXPECT_NEAR(out(x, y).v, want.v, 1e-3);
    EXPECT_NEAR(out(x, y).rc, want.rc, 1e-6);
    // The gain at the pixel differs from 1, so this is not the plain average plus 7.
    EXPECT_GT(cf.vgain.fnc(uv), 1.1f);
}

TEST_F(colourpass, SharedCornerTakesTheHighestTriangleAndCountsInBoth) {
    dtm& d = src();
    // Cells of different brightness offsets meet along x = 16 and y = 12.
    setcellplane(d, 2, 0, 0, 10);
    setcellplane(d, 2, 1, 0, 20);
    setcellplane(d, 2, 0, 1, 30);
    setcellplane(d, 2, 1, 1, 40);
    mc.transfrmca(d);

    const float off[4] = {10, 20, 30, 40};
    int32_t covered = 0, shared = 0, extra = 0;
    std::vector<int32_t> count(size_t(mch().ntri()), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const std::vector<int32_t> c = containing(mch(), x, y, 0);
            if (c.empty()) continue;
            ++covered;
            if (c.size() > 1) ++shared;
            extra += int32_t(c.size()) - 1;
            for (int32_t n : c) ++count[size_t(n)];
            const int32_t owner = c.back();
            EXPECT_EQ(out(x, y).v, in(x, y).v + off[owner / 2]) << x << "," << y;
        }
    EXPECT_GT(shared, 0);
    int32_t total = 0;
    for (int32_t n = 0; n < mch().ntri(); ++n) {
        EXPECT_EQ(mch().mshset[size_t(n)].npx, count[size_t(n)]) << "triangle " << n;
        total += mch().mshset[size_t(n)].npx;
    }
    EXPECT_EQ(total, covered + extra); // a shared corner counts in every triangle
}

TEST_F(colourpass, StatisticsOfInputAndResult) {
    dtm& d = src();
    setcellplane(d, 2, 1, 1, 10);   // brightness + 10 in cell (1, 1)
    setcellplane(d, 4, 1, 1, 0.5f); // half the chroma
    mc.transfrmca(d);
    for (int32_t t = 6; t < 8; ++t) {
        const mshcel& c = mch().mshset[size_t(t)];
        ASSERT_GT(c.npx, 0);
        EXPECT_EQ(c.sum0.w, float(c.npx));
        EXPECT_EQ(c.sq0.w, float(c.npx));
        EXPECT_EQ(c.sum1.w, float(c.npx));
        EXPECT_NEAR(c.avg1.v, c.avg0.v + 10, 1e-3);
        EXPECT_NEAR(c.avg1.rc, c.avg0.rc * 0.5f, 1e-6);
        EXPECT_NEAR(c.var1.v, c.var0.v, 1.0);
        EXPECT_NEAR(c.var1.rc, c.var0.rc * 0.25f, 1e-6);
        EXPECT_GT(c.var0.v, 100.0f);
        EXPECT_EQ(c.avg0.w, 1.0f);
        EXPECT_EQ(c.avg1.w, 1.0f);
        EXPECT_EQ(c.var0.w, 0.0f);
        EXPECT_EQ(c.var1.w, 0.0f);
        // Means and variances follow from the stored sums.
        EXPECT_FLOAT_EQ(c.avg0.v, c.sum0.v / float(c.npx));
        EXPECT_FLOAT_EQ(c.var1.v, c.sq1.v / float(c.npx) - c.avg1.v * c.avg1.v);
    }
}

// Colour coefficients, the same everywhere, set on every triangle.
struct coefcase {
    const char* name;
    float voff, vgain, cgain, rcoff, gboff, vrc, vgb;
};
void PrintTo(const coefcase& c, std::ostream* os) {
    *os << c.name;
}

class exactcolour : public colourpass, public ::testing::WithParamInterface<coefcase> {};

// Lane by lane the same bits, or both not a number.
bool samebits(const hsvclr& a, const hsvclr& b) {
    const float x[4] = {a.rc, a.gb, a.v, a.w}, y[4] = {b.rc, b.gb, b.v, b.w};
    for (int k = 0; k < 4; ++k)
        if (!(std::isnan(x[k]) && std::isnan(y[k])) && std::memcmp(&x[k], &y[k], 4) != 0)
            return false;
    return true;
}
std::string str(const hsvclr& c) {
    std::ostringstream os;
    os << "(" << c.rc << ", " << c.gb << ", " << c.v << ", " << c.w << ")";
    return os.str();
}

// Inputs with zeros of both signs, infinities, NaNs and sums that overflow: every result and
// every statistic has the bits of the plain arithmetic, the coefficients applied pixel by pixel
// and the sums taken in row order, whatever the coefficients.
TEST_P(exactcolour, SpecialInputsGiveThePlainArithmeticsBits) {
    const coefcase& k = GetParam();
    dtm& d = src(3, 3);
    setpoints(d, [](int32_t i, int32_t j) {
        return posflt{-3.0f + 12.5f * float(i) + float((i * 7 + j * 3) % 5) - 2.0f,
                      -2.0f + 9.5f * float(j) + float((i * 3 + j * 5) % 3) - 1.0f};
    });
    mshch& m = d.msh->mch;
    for (clrcoef& c : m.clrc) {
        plycoef* p[] = {&c.voff, &c.vgain, &c.cgain, &c.rcoff, &c.gboff, &c.vrc, &c.vgb};
        const float v[] = {k.voff, k.vgain, k.cgain, k.rcoff, k.gboff, k.vrc, k.vgb};
        for (int q = 0; q < 7; ++q) *p[q] = plycoef{v[q], 0, 0, 0};
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    hsvclr* const* rows = d.img->hsvptr.data();
    rows[3][5] = {-0.0f, -0.0f, -0.0f, 0};
    rows[5][20] = {inf, 0.25f, 10, 0};
    rows[15][7] = {0.1f, nan, 20, 0};
    rows[18][25] = {0.1f, -0.2f, -inf, 0};
    rows[11][16] = {-0.0f, 0.3f, -0.0f, 0};
    rows[20][3] = {3e38f, 0.1f, 3e38f, 0};
    rows[20][4] = {3e38f, -0.1f, 3e38f, 0};
    rows[8][31] = {-0.0f, -0.0f, 5, 0}; // the last column
    mc.thindiffusionch = 0;
    mc.transfrmca(d);

    const auto adjust = [&](const hsvclr& s) {
        hsvclr r = s;
        r.v = r.v * k.vgain + k.voff;
        r.rc = r.rc * k.cgain + k.rcoff;
        r.gb = r.gb * k.cgain + k.gboff;
        r.v = r.v + r.rc * k.vrc + r.gb * k.vgb;
        r.w = 1;
        return r;
    };
    for (int32_t n = 0; n < m.ntri(); ++n) {
        const mshcel& c = m.mshset[size_t(n)];
        hsvclr s0{0, 0, 0, 0}, q0 = s0, s1 = s0, q1 = s0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (!insidetri(localuv(c.inv, x, y, 0), mc.thrshd)) continue;
                hsvclr i = in(x, y);
                i.w = 1;
                const hsvclr r = adjust(in(x, y));
                s0 += i;
                q0 += i.square();
                s1 += r;
                q1 += r.square();
            }
        EXPECT_TRUE(samebits(c.sum0, s0))
            << "triangle " << n << ": " << str(c.sum0) << " " << str(s0);
        EXPECT_TRUE(samebits(c.sq0, q0))
            << "triangle " << n << ": " << str(c.sq0) << " " << str(q0);
        EXPECT_TRUE(samebits(c.sum1, s1))
            << "triangle " << n << ": " << str(c.sum1) << " " << str(s1);
        EXPECT_TRUE(samebits(c.sq1, q1))
            << "triangle " << n << ": " << str(c.sq1) << " " << str(q1);
    }
    int32_t covered = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (containing(mch(), x, y, 0).empty()) continue;
            ++covered;
            hsvclr want = adjust(in(x, y));
            want.w = 0;
            ASSERT_TRUE(samebits(out(x, y), want))
                << x << "," << y << ": " << str(out(x, y)) << " " << str(want);
        }
    EXPECT_GT(covered, w * h / 2);
}

INSTANTIATE_TEST_SUITE_P(
    cases, exactcolour,
    ::testing::Values(coefcase{"neutral", 0, 1, 1, 0, 0, 0, 0},
                      // A negative zero offset keeps a negative zero chroma; +0 does not.
                      coefcase{"negativezerooffsets", -0.0f, 1, 1, -0.0f, -0.0f, 0, 0},
                      coefcase{"negativezeroterms", 0, 1, 1, 0, 0, -0.0f, -0.0f},
                      coefcase{"negativezeroall", -0.0f, 1, 1, -0.0f, -0.0f, -0.0f, -0.0f},
                      coefcase{"gainsoffsetsterms", 3, 1.5f, 0.75f, 0.1f, -0.05f, 2, -3}),
    [](const ::testing::TestParamInfo<coefcase>& i) { return std::string(i.param.name); });

struct emptycase {
    const char* name;
    int32_t wd;
    layout pts;
    int32_t tri; // a triangle that covers no pixel corner
};
void PrintTo(const emptycase& c, std::ostream* os) {
    *os << c.name;
}

class emptytriangle : public colourpass, public ::testing::WithParamInterface<emptycase> {};

TEST_P(emptytriangle, StoresZeroSumsAndKeepsMeansAndVariances) {
    const emptycase& p = GetParam();
    dtm& d = src(p.wd, 1);
    setpoints(d, p.pts);
    markstats(d.msh->mch);
    mc.transfrmca(d);
    const mshcel& c = mch().mshset[size_t(p.tri)];
    const hsvclr zero{0, 0, 0, 0}, mark{-1, -2, -3, -4};
    EXPECT_EQ(c.npx, 0);
    EXPECT_EQ(c.sum0, zero);
    EXPECT_EQ(c.sq0, zero);
    EXPECT_EQ(c.sum1, zero);
    EXPECT_EQ(c.sq1, zero);
    EXPECT_EQ(c.avg0, mark);
    EXPECT_EQ(c.var0, mark);
    EXPECT_EQ(c.avg1, mark);
    EXPECT_EQ(c.var1, mark);
}

INSTANTIATE_TEST_SUITE_P(
    cases, emptytriangle,
    ::testing::Values(
        // Between pixel corners: the box is not empty, but no corner is inside.
        emptycase{"betweencorners", 1, grid(5.2f, 5.2f, 0.6f, 0.6f), 0},
        emptycase{"betweencorners1", 1, grid(5.2f, 5.2f, 0.6f, 0.6f), 1},
        // The last cell column lies right of the picture: empty box.
        emptycase{"outside", 3, grid(0, 0, 16, 24), 5},
        // The cell lies below the picture: no row of it is in the picture.
        emptycase{"below", 1, grid(0, 30, 16, 12), 0},
        emptycase{"below1", 1, grid(0, 30, 16, 12), 1}),
    [](const ::testing::TestParamInfo<emptycase>& i) { return std::string(i.param.name); });

TEST_F(colourpass, PartialRenderSkipsUnflaggedTrianglesAndKeepsTheirStatistics) {
    dtm& d = src(4, 4);
    setpoints(d, grid(0, 0, 8, 6));
    mc.transfrmca(d);
    const std::vector<hsvclr> before = rowsof(*d.imd);

    // A colour edit of the selection around point (1, 1), rendered partially.
    seld& s = d.msh->sel;
    s.pt[size_t(s.ptidx(1, 1))] = 1;
    s.checksel();
    s.selaveragebox(d.msh->msh);
    setplane(d, 2, 25);
    markstats(d.msh->mch);
    mc.transfrmc(d);

    int32_t skipped = 0, done = 0;
    for (int32_t n = 0; n < mch().ntri(); ++n) {
        const bool flagged = s.rd[size_t(n)] != 0 || s.rd[size_t(partner(n))] != 0;
        const mshcel& c = mch().mshset[size_t(n)];
        if (flagged) {
            ++done;
            EXPECT_FALSE(statsmarked(c)) << "triangle " << n;
            EXPECT_NEAR(c.avg1.v, c.avg0.v + 25, 1e-3) << "triangle " << n;
        } else {
            ++skipped;
            EXPECT_TRUE(statsmarked(c)) << "triangle " << n;
        }
    }
    EXPECT_GT(skipped, 0);
    EXPECT_GT(done, 0);

    // Pixels: the owner's flag decides between the new and the old value.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const std::vector<int32_t> c = containing(mch(), x, y, 0);
            bool anyflagged = false;
            for (int32_t n : c) anyflagged |= s.rd[size_t(n)] || s.rd[size_t(partner(n))];
            const hsvclr& old = before[size_t(y) * w + size_t(x)];
            if (!anyflagged) {
                EXPECT_TRUE(samergb(out(x, y), old)) << x << "," << y;
            }
            bool allflagged = !c.empty();
            for (int32_t n : c) allflagged &= s.rd[size_t(n)] || s.rd[size_t(partner(n))];
            if (allflagged) {
                EXPECT_EQ(out(x, y).v, in(x, y).v + 25) << x << "," << y;
            }
        }
}

} // namespace
} // namespace morvane
