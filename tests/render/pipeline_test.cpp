// The render engine as a whole: the start-up documents and settings, the full, partial and drag
// renders of the composite and of a source, their write-back boxes, the background choice, and
// the same result for any number of threads.
#include "renderdocs.h"
#include "tests/guiapp.h"

#include "core/blocks.h"

#include <QGuiApplication>

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace morvane {
namespace {

using namespace testdocs;

using testgui::guiapp;

// Records what the setters pass on to the windows.
class recorder : public maincore {
  public:
    std::vector<std::tuple<int, int32_t, int32_t>> calls;

  protected:
    void settingchanged(setting s, int32_t c, int32_t nm) override {
        calls.emplace_back(int(s), c, nm);
    }
};

uint32_t rgb(uint32_t p) {
    return p & 0xFFFFFFu;
}

class startup : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { guiapp::ensure(); }
    recorder mc;
    void SetUp() override { mc.makestartdocs(); }
};

TEST_F(startup, BuildsSourceZeroAndTheDestination) {
    EXPECT_EQ(mc.imgprsnm, 1);
    EXPECT_EQ(mc.dstprsnm, 1);
    EXPECT_EQ(mc.dstimgnm, 0);
    for (size_t q = 0; q < 2; ++q)
        for (size_t p = 0; p < size_t(imgmax); ++p)
            EXPECT_EQ(mc.dt[q][p] != nullptr, p == 0) << q << "," << p;

    const dtm& s = *mc.dt[0][0];
    const dtm& d = *mc.dt[1][0];
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(s.imgname, QStringLiteral("[src0/org]initial.png"));
    EXPECT_EQ(s.imdname, QStringLiteral("[src0/clr]initial.png"));
    EXPECT_EQ(d.imgname, QStringLiteral("[Backgrnd](temporary)"));
    EXPECT_EQ(d.imdname, QStringLiteral("[Compsite]Composite.png"));
    EXPECT_EQ(s.msh->msh.name, QStringLiteral("mesh.msh"));
    EXPECT_EQ(s.msh->msh.comm, QStringLiteral("(Initial image)"));
    EXPECT_EQ(d.msh->msh.comm, QStringLiteral("(Destination)"));
    EXPECT_EQ(s.img->tmp, 0);
    EXPECT_EQ(d.img->tmp, 1);
    for (const dtm* m : {&s, &d}) {
        EXPECT_EQ(m->msh->msh.wd, 20);
        EXPECT_EQ(m->msh->msh.ht, 20);
        EXPECT_EQ(m->msh->mch.ntri(), 800);
        for (const imgd* im : {m->img.get(), m->imd.get()}) {
            EXPECT_EQ(im->x, 640);
            EXPECT_EQ(im->y, 480);
        }
    }
    EXPECT_EQ(d.imt->x, 640);
    EXPECT_EQ(mc.rendercount, 1);
}

TEST_F(startup, SourcePictureCarriesBothTextsAndTheBackgroundIsPlain) {
    const imgd& s = *mc.dt[0][0]->img;
    const imgd& b = *mc.dt[1][0]->img;
    int32_t orange = 0, slate = 0;
    bool placed = true;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            ASSERT_EQ(rgb(bitmappx(b, x, y)), 0x7FFFD4u) << x << "," << y;
            const uint32_t p = rgb(bitmappx(s, x, y));
            if (p == 0x7CFC00u) continue; // LawnGreen
            // Text lies right of and below its upper-left corners (a glyph may overhang by a
            // pixel or two).
            placed &= x >= 112 && y >= 118;
            if (p == 0xFF8C00u) {
                ++orange;
                placed &= y < 240;
            }
            if (p == 0x6A5ACDu) {
                ++slate;
                placed &= y >= 238;
            }
        }
    EXPECT_TRUE(placed);
    EXPECT_GT(orange, 200);
    EXPECT_GT(slate, 200);
}

TEST_F(startup, FirstCompositeShowsTheSourceInsideTheMeshOverTheBackground) {
    const imgd& c = *mc.dt[1][0]->imd;
    const imgd& s = *mc.dt[0][0]->imd;
    // The start-up mesh spans (130, 50) .. (510, 430).
    for (int32_t y = 0; y < 480; y += 3)
        for (int32_t x = 0; x < 640; x += 3) {
            const bool deep = x >= 133 && x < 507 && y >= 53 && y < 427;
            const bool outside = x < 129 || x > 510 || y < 49 || y > 430;
            if (deep) {
                ASSERT_EQ(bitmappx(c, x, y), bitmappx(s, x, y)) << x << "," << y;
            }
            if (outside) {
                ASSERT_EQ(rgb(bitmappx(c, x, y)), 0x7FFFD4u) << x << "," << y;
            }
        }
    // The soft border: half way into the 2-pixel edge the text's green is half faded.
    EXPECT_NE(bitmappx(c, 130, 200), bitmappx(s, 130, 200));
}

TEST_F(startup, SettersStoreRenderAndTellTheWindows) {
    EXPECT_EQ(mc.mskwdch(), 2);
    mc.maskwidth(4, 0);
    EXPECT_EQ(mc.mskwd, 4.0f);
    EXPECT_EQ(mc.mskwdch(), 4);
    mc.antialset(1, 2);
    EXPECT_EQ(mc.antialch(), 1);
    mc.thindifset(0, 1);
    EXPECT_EQ(mc.thindifch(), 0);
    EXPECT_EQ(mc.rendercount, 4);
    using t = std::tuple<int, int32_t, int32_t>;
    EXPECT_EQ(mc.calls, (std::vector<t>{t{0, 4, 0}, t{1, 1, 2}, t{2, 0, 1}}));
}

TEST(meshblocks, RenderThreadsRecomputeTheSameRecords) {
    // With the render threads installed, the triangle maps and colour polynomials of a large
    // mesh are made in blocks at the same time; the records are those of one block.
    useopenmpblocks();
    mshbs ms(mshmax, mshmax, 1);
    ms.mshini(4096, 3072);
    ms.clrini();
    uint32_t seed = 7;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (posflt& p : ms.mps)
        p += posflt{float(next() % 600) / 100 - 3, float(next() % 600) / 100 - 3};
    for (auto& pl : ms.clr)
        for (float& f : pl) f += float(next() % 100) / 100;
    mshch one(ms), many(ms);
    one.culmtrx(ms, 1);
    many.culmtrx(ms, 4);
    EXPECT_EQ(
        std::memcmp(one.mshset.data(), many.mshset.data(), one.mshset.size() * sizeof(mshcel)), 0);
    EXPECT_EQ(
        std::memcmp(one.mshmsk.data(), many.mshmsk.data(), one.mshmsk.size() * sizeof(mshcem)), 0);
    EXPECT_EQ(
        std::memcmp(one.mshseu.data(), many.mshseu.data(), one.mshseu.size() * sizeof(mshcen)), 0);

    // culclrca cuts a mesh this size into blocks by itself; one block when no runner is there.
    many.culclrca(ms);
    setblockrunner(nullptr);
    one.culclrca(ms);
    useopenmpblocks();
    EXPECT_EQ(std::memcmp(one.clrc.data(), many.clrc.data(), one.clrc.size() * sizeof(clrcoef)), 0);
    EXPECT_EQ(
        std::memcmp(one.mshset.data(), many.mshset.data(), one.mshset.size() * sizeof(mshcel)), 0);
    EXPECT_EQ(
        std::memcmp(one.mshseu.data(), many.mshseu.data(), one.mshseu.size() * sizeof(mshcen)), 0);
}

TEST(settings, StartValuesAndMaskWidthRounding) {
    maincore mc;
    EXPECT_EQ(mc.thrshd, 1.00003f);
    EXPECT_EQ(mc.thindifst, 0.35f);
    EXPECT_EQ(mc.thstp, 6);
    EXPECT_EQ(mc.antialiasch, 0);
    EXPECT_EQ(mc.thindiffusionch, 1);
    for (const auto& [v, r] : {std::pair{2.0f, 2}, {2.5f, 3}, {1.49f, 1}, {0.5f, 1}, {0.0f, 0}}) {
        mc.mskwd = v;
        EXPECT_EQ(mc.mskwdch(), r) << v;
    }
    for (const auto& row : mc.dt)
        for (const auto& e : row) EXPECT_EQ(e, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Hand-built documents: a 64 x 48 destination and source with identical meshes.

class composite : public ::testing::Test {
  protected:
    maincore mc;
    static constexpr int32_t w = 64, h = 48;

    static hsvclr bgclr(int32_t x, int32_t y) {
        return {-0.25f, float(x % 5) / 8, float(200 + y), 0};
    }
    static hsvclr refclr(int32_t x, int32_t y) {
        return {0.125f, -float(y % 3) / 8, float(-100 - x), 0};
    }

    dtm& dst() { return *mc.dt[1][0]; }
    dtm& src() { return *mc.dt[0][0]; }
    const mshch& dmch() { return dst().msh->mch; }

    // Destination and one source with wd x ht meshes laid out by f.
    void make(int32_t wd, int32_t ht, const layout& f) {
        mc.dt[1][0] = std::make_shared<dtm>(picture(w, h, bgclr), wd, ht, uint8_t(1));
        mc.dt[0][0] = std::make_shared<dtm>(
            picture(w, h, [](int32_t x, int32_t y) { return noise(x, y, 1); }), wd, ht, uint8_t(0));
        mc.imgprsnm = mc.dstprsnm = 1;
        setpoints(dst(), f);
        setpoints(src(), f);
    }

    // Reference p with a canvas of the destination's size holding refclr.
    void addref(int32_t p) {
        auto r = std::make_shared<dtm>();
        r->type = 2;
        r->img = picture(w, h, refclr);
        r->imd = picture(w, h, refclr);
        r->msh = dst().msh;
        mc.dt[1][size_t(p)] = r;
        ++mc.dstprsnm;
    }

    bool centrecovered(int32_t x, int32_t y) { return !containing(dmch(), x, y, 0.5f).empty(); }
    bool cornercovered(int32_t x, int32_t y) { return !containing(dmch(), x, y, 0.0f).empty(); }
};

// A distorted 4 x 4 layout inside the picture.
posflt wobbly(int32_t i, int32_t j) {
    return {10.0f + 10.5f * float(i) + float((i * 5 + j * 3) % 4) - 1.5f,
            5.0f + 9.0f * float(j) + float((i * 3 + j * 7) % 3) - 1.0f};
}

struct bgcase {
    const char* name;
    int32_t dstimgnm;
    bool withref; // reference 1 present
    bool showsref;
};
void PrintTo(const bgcase& c, std::ostream* os) {
    *os << c.name;
}

class background : public composite, public ::testing::WithParamInterface<bgcase> {};

TEST_P(background, ShowsOutsideTheMeshAndInMaskedTriangles) {
    const bgcase& p = GetParam();
    make(4, 4, wobbly);
    if (p.withref) addref(1);
    mc.dstimgnm = p.dstimgnm;
    // Mask triangle 1 of cell (1, 2) and give the composite a colour offset.
    mshbs& m = dst().msh->msh;
    m.msk[size_t(m.ptidx(1, 2))].y = 1;
    dst().msh->mch.culmask(m);
    setplane(dst(), 2, 5);
    const int32_t masked = 2 * (2 * 4 + 1) + 1;
    mc.transfrma();

    const imgd& out = *dst().imd;
    const pattern want = p.showsref ? pattern(refclr) : pattern(bgclr);
    int32_t outside = 0, inmask = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const std::vector<int32_t> cc = containing(dmch(), x, y, 0.5f);
            const std::vector<int32_t> kc = containing(dmch(), x, y, 0.0f);
            if (cc.empty() && kc.empty()) {
                ++outside;
                ASSERT_TRUE(samergb(at(out, x, y), want(x, y))) << x << "," << y;
                ASSERT_EQ(bitmappx(out, x, y), hsv2pix(want(x, y))) << x << "," << y;
            }
            // Owned by the masked triangle in the warp: the background, plus the offset of the
            // colour pass.
            if (cc == std::vector<int32_t>{masked} && kc == std::vector<int32_t>{masked}) {
                ++inmask;
                const hsvclr b = want(x, y);
                ASSERT_TRUE(samergb(at(out, x, y), hsvclr{b.rc, b.gb, b.v + 5, 0}))
                    << x << "," << y;
            }
        }
    EXPECT_GT(outside, 1000);
    EXPECT_GT(inmask, 10);
}

INSTANTIATE_TEST_SUITE_P(
    choices, background,
    ::testing::Values(bgcase{"own", 0, true, false}, bgcase{"reference", 1, true, true},
                      // An empty reference slot falls back to the destination's own picture.
                      bgcase{"emptyslot", 2, true, false}),
    [](const ::testing::TestParamInfo<bgcase>& i) { return std::string(i.param.name); });

TEST_F(composite, ColourPassOfTheCompositeWorksOnTheWarpedPicture) {
    make(4, 4, wobbly);
    setplane(dst(), 2, 5);
    mc.transfrma();
    // Pixel (30, 25) lies deep inside the mesh: the source's pixel, plus the offset.
    ASSERT_EQ(containing(dmch(), 30, 25, 0.5f).size(), 1u);
    const hsvclr s = at(*src().imd, 30, 25);
    EXPECT_TRUE(samergb(at(*dst().imt, 30, 25), s));
    EXPECT_TRUE(samergb(at(*dst().imd, 30, 25), hsvclr{s.rc, s.gb, s.v + 5, 0}));
}

// ---------------------------------------------------------------------------------------------
// Drag renders: which triangles pass through which pass, and the write-back box.

struct dragcase {
    const char* name;
    int32_t wd, ht;
    posint ips;
    int32_t c0, r0, cw, rh; // expected block of cells
};
void PrintTo(const dragcase& c, std::ostream* os) {
    *os << c.name;
}

std::set<int32_t> blocktriangles(const dragcase& p) {
    std::set<int32_t> r;
    for (int32_t j = p.r0; j < p.r0 + p.rh; ++j)
        for (int32_t i = p.c0; i < p.c0 + p.cw; ++i) {
            r.insert(2 * (j * p.wd + i));
            r.insert(2 * (j * p.wd + i) + 1);
        }
    return r;
}

// Box of the block's points as the write-back takes it, clipped to the picture.
void blockbox(const mshbs& m, const dragcase& p, int32_t w, int32_t h, int32_t b[4]) {
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (int32_t j = p.r0; j <= p.r0 + p.rh; ++j)
        for (int32_t i = p.c0; i <= p.c0 + p.cw; ++i) {
            const posflt q = m.pt(i, j);
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
    b[0] = std::max(int32_t(std::floor(x0)), 0);
    b[1] = std::min(int32_t(std::ceil(x1)), w - 1);
    b[2] = std::max(int32_t(std::floor(y0)), 0);
    b[3] = std::min(int32_t(std::ceil(y1)), h - 1);
}

// Every bitmap pixel inside box b shows its row entry, every other one is still black.
void expectbox(const imgd& im, const int32_t b[4]) {
    for (int32_t y = 0; y < im.y; ++y)
        for (int32_t x = 0; x < im.x; ++x) {
            const bool in = x >= b[0] && x <= b[1] && y >= b[2] && y <= b[3];
            ASSERT_EQ(bitmappx(im, x, y), in ? hsv2pix(at(im, x, y)) : 0xFF000000u)
                << x << "," << y;
        }
}

// Layout of a wd x ht mesh that keeps a margin inside the 64 x 48 picture.
layout fitted(int32_t wd, int32_t ht) {
    const float sx = 44.0f / float(wd), sy = 36.0f / float(ht);
    return [=](int32_t i, int32_t j) {
        return posflt{10.0f + sx * float(i) + 0.3f * float((i + 2 * j) % 3),
                      6.0f + sy * float(j) - 0.2f * float((2 * i + j) % 3)};
    };
}

class dragdst : public composite, public ::testing::WithParamInterface<dragcase> {};

TEST_P(dragdst, RendersExactlyTheBlockThroughBothPassesAndWritesItsBox) {
    const dragcase& p = GetParam();
    make(p.wd, p.ht, fitted(p.wd, p.ht));
    mc.transfrma();
    const hsvclr mark{0, 0, 999, 0};
    fillrows(*dst().imt, mark);
    fillrows(*dst().imd, mark);
    markstats(dst().msh->mch);
    dst().imd->img->fill(0xFF000000u);
    const int64_t before = mc.rendercount;

    mc.transfrmp(p.ips);
    EXPECT_EQ(mc.rendercount, before + 1);

    const std::set<int32_t> block = blocktriangles(p);
    // Colour pass: the statistics show which triangles ran.
    for (int32_t n = 0; n < dmch().ntri(); ++n)
        EXPECT_EQ(!statsmarked(dmch().mshset[size_t(n)]), block.count(n) == 1) << "triangle " << n;
    // Warp: a pixel centre inside one triangle only changes exactly when it is in the block.
    std::vector<int32_t> seen(size_t(dmch().ntri()), 0), changed(size_t(dmch().ntri()), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const std::vector<int32_t> c = containing(dmch(), x, y, 0.5f);
            if (c.empty() && containing(dmch(), x, y, 0.0f).empty()) {
                EXPECT_TRUE(samergb(at(*dst().imt, x, y), mark)) << x << "," << y;
                EXPECT_TRUE(samergb(at(*dst().imd, x, y), mark)) << x << "," << y;
            }
            if (c.size() != 1) continue;
            ++seen[size_t(c[0])];
            if (!samergb(at(*dst().imt, x, y), mark)) ++changed[size_t(c[0])];
        }
    for (int32_t n = 0; n < dmch().ntri(); ++n) {
        ASSERT_GT(seen[size_t(n)], 0) << "triangle " << n;
        EXPECT_EQ(changed[size_t(n)], block.count(n) ? seen[size_t(n)] : 0) << "triangle " << n;
    }
    int32_t b[4];
    blockbox(dst().msh->msh, p, w, h, b);
    expectbox(*dst().imd, b);
}

INSTANTIATE_TEST_SUITE_P(
    blocks, dragdst,
    ::testing::Values(dragcase{"firstpoint", 6, 6, {0, 0}, 0, 0, 4, 4},
                      dragcase{"lastpoint", 6, 6, {6, 6}, 2, 2, 4, 4},
                      dragcase{"inner", 6, 6, {3, 2}, 1, 0, 4, 4},
                      dragcase{"bottomleft", 6, 6, {1, 5}, 0, 2, 4, 4},
                      // Meshes smaller than the block: the whole grid in that direction.
                      dragcase{"small", 3, 3, {1, 1}, 0, 0, 3, 3},
                      dragcase{"smalllast", 3, 3, {3, 3}, 0, 0, 3, 3},
                      dragcase{"narrow", 2, 5, {0, 5}, 0, 1, 2, 4}),
    [](const ::testing::TestParamInfo<dragcase>& i) { return std::string(i.param.name); });

class dragsrc : public composite, public ::testing::WithParamInterface<dragcase> {};

TEST_P(dragsrc, RendersExactlyTheBlockAndWritesItsBox) {
    const dragcase& p = GetParam();
    make(p.wd, p.ht, fitted(p.wd, p.ht));
    dtm& s = src();
    mc.transfrmca(s);
    const hsvclr mark{0, 0, 999, 0};
    fillrows(*s.imd, mark);
    markstats(s.msh->mch);
    s.imd->img->fill(0xFF000000u);

    mc.transfrmcp(s, p.ips);

    const mshch& m = s.msh->mch;
    const std::set<int32_t> block = blocktriangles(p);
    for (int32_t n = 0; n < m.ntri(); ++n)
        EXPECT_EQ(!statsmarked(m.mshset[size_t(n)]), block.count(n) == 1) << "triangle " << n;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const std::vector<int32_t> c = containing(m, x, y, 0.0f);
            bool inblock = false, outblock = false;
            for (int32_t n : c) (block.count(n) ? inblock : outblock) = true;
            if (!inblock) {
                EXPECT_TRUE(samergb(at(*s.imd, x, y), mark)) << x << "," << y;
            } else if (!outblock) {
                EXPECT_TRUE(samergb(at(*s.imd, x, y), at(*s.img, x, y))) << x << "," << y;
            }
        }
    int32_t b[4];
    blockbox(s.msh->msh, p, w, h, b);
    expectbox(*s.imd, b);
}

INSTANTIATE_TEST_SUITE_P(blocks, dragsrc,
                         ::testing::Values(dragcase{"firstpoint", 6, 6, {0, 0}, 0, 0, 2, 2},
                                           dragcase{"lastpoint", 6, 6, {6, 6}, 4, 4, 2, 2},
                                           dragcase{"inner", 6, 6, {3, 2}, 2, 1, 2, 2},
                                           dragcase{"single", 1, 1, {0, 0}, 0, 0, 1, 1},
                                           dragcase{"singlelast", 1, 1, {1, 1}, 0, 0, 1, 1}),
                         [](const ::testing::TestParamInfo<dragcase>& i) {
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Partial renders

// True when sample point (x + off, y + off) is inside both a flagged and an unflagged triangle.
bool onflagborder(const mshch& m, const std::vector<uint8_t>& rd, int32_t x, int32_t y, float off) {
    bool f = false, u = false;
    for (int32_t n : containing(m, x, y, off))
        (rd[size_t(n)] || rd[size_t(partner(n))] ? f : u) = true;
    return f && u;
}

class partial : public composite, public ::testing::WithParamInterface<int32_t> {};

TEST_P(partial, AgreesWithTheFullRenderAwayFromTheRingsEdge) {
    const int32_t dq = GetParam();
    make(6, 6, fitted(6, 6));
    mc.transfrma();
    const std::vector<hsvclr> old = rowsof(*dst().imd);

    // Move two inner points of the destination mesh (dq != 0) or of the source mesh (dq = 0).
    dtm& ed = dq == 0 ? src() : dst();
    seld& s = ed.msh->sel;
    mshbs& m = ed.msh->msh;
    for (const posint q : {posint{2, 2}, posint{3, 2}}) {
        s.pt[size_t(s.ptidx(q.x, q.y))] = 1;
        m.pt(q.x, q.y) += posflt{1.7f, -1.3f};
    }
    m.average();
    m.averagebox();
    ed.msh->mch.culmtrx(m);
    if (dq != 0) ed.msh->mch.culmask(m);
    s.checksel();
    s.selaveragebox(m);
    if (dq == 0) mc.transfrmc(src());
    mc.transfrm(ed, dq);
    const std::vector<hsvclr> part = rowsof(*dst().imd);
    const QImage partbm = dst().imd->img->copy();

    mc.transfrma();
    const imgd& full = *dst().imd;
    int32_t moved = 0, compared = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const hsvclr& pv = part[size_t(y) * w + size_t(x)];
            if (!samergb(pv, old[size_t(y) * w + size_t(x)])) ++moved;
            if (onflagborder(dmch(), s.rd, x, y, 0.5f) || onflagborder(dmch(), s.rd, x, y, 0.0f))
                continue;
            ++compared;
            ASSERT_TRUE(samergb(pv, at(full, x, y))) << x << "," << y;
            ASSERT_EQ(reinterpret_cast<const uint32_t*>(partbm.constScanLine(y))[x],
                      bitmappx(full, x, y))
                << x << "," << y;
        }
    EXPECT_GT(moved, 20);
    EXPECT_GT(compared, w * h / 2);
}

INSTANTIATE_TEST_SUITE_P(edits, partial, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& i) {
                             return std::string(i.param == 0 ? "sourcemesh" : "destinationmesh");
                         });

struct nowritecase {
    const char* name;
    std::vector<posint> sel;
};
void PrintTo(const nowritecase& c, std::ostream* os) {
    *os << c.name;
}

class nowrite : public composite, public ::testing::WithParamInterface<nowritecase> {};

TEST_P(nowrite, BoxOutsideThePictureOrEmptyWritesNothing) {
    // A mesh whose left part lies left of the picture.
    make(6, 6, grid(-60, 3, 16, 7));
    mc.transfrma();
    mc.transfrmca(src());
    for (dtm* d : {&dst(), &src()}) {
        seld& s = d->msh->sel;
        for (const posint q : GetParam().sel) s.pt[size_t(s.ptidx(q.x, q.y))] = 1;
        s.checksel();
        s.selaveragebox(d->msh->msh);
        setplane(*d, 2, 40); // a visible change if anything were written
        d->imd->img->fill(0xFF000000u);
    }
    mc.transfrm(dst(), 1);
    mc.transfrm(src(), 0);
    mc.transfrmc(src());
    for (dtm* d : {&dst(), &src()})
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) ASSERT_EQ(bitmappx(*d->imd, x, y), 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(selections, nowrite,
                         ::testing::Values(nowritecase{"leftofpicture", {{0, 3}, {0, 4}}},
                                           nowritecase{"empty", {}}),
                         [](const ::testing::TestParamInfo<nowritecase>& i) {
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Determinism

struct snapshot {
    std::vector<hsvclr> imt, imd, simd;
    std::vector<uint32_t> bitmap, sbitmap; // the composite's and the first source's
    std::vector<mshcel> dstats, sstats;
};

bool samebytes(const std::vector<hsvclr>& a, const std::vector<hsvclr>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(hsvclr)) == 0;
}

bool samestats(const std::vector<mshcel>& a, const std::vector<mshcel>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const mshcel& p = a[i];
        const mshcel& q = b[i];
        const hsvclr* pa[] = {&p.sum0, &p.sq0, &p.avg0, &p.var0, &p.sum1, &p.sq1, &p.avg1, &p.var1};
        const hsvclr* qa[] = {&q.sum0, &q.sq0, &q.avg0, &q.var0, &q.sum1, &q.sq1, &q.avg1, &q.var1};
        if (p.npx != q.npx) return false;
        for (int k = 0; k < 8; ++k)
            if (std::memcmp(pa[k], qa[k], sizeof(hsvclr)) != 0) return false;
    }
    return true;
}

// The composite of got, its bitmap and the destination's statistics bit for bit those of one.
void expectsamecomposite(const snapshot& got, const snapshot& one, const std::string& what) {
    EXPECT_TRUE(samebytes(got.imt, one.imt)) << what;
    EXPECT_TRUE(samebytes(got.imd, one.imd)) << what;
    EXPECT_EQ(got.bitmap, one.bitmap) << what;
    EXPECT_TRUE(samestats(got.dstats, one.dstats)) << what;
}

// Every bitmap pixel shows its final composite entry, however the write-back is split up.
bool showsimd(const snapshot& s) {
    for (size_t i = 0; i < s.bitmap.size(); ++i)
        if (s.bitmap[i] != hsv2pix(s.imd[i])) return false;
    return s.bitmap.size() == s.imd.size();
}

// The same for the source's bitmap and its working picture.
bool showssimd(const snapshot& s) {
    for (size_t i = 0; i < s.sbitmap.size(); ++i)
        if (s.sbitmap[i] != hsv2pix(s.simd[i])) return false;
    return s.sbitmap.size() == s.simd.size();
}

class threads : public composite, public ::testing::WithParamInterface<uint8_t> {
  protected:
    int saved = omp_get_max_threads();
    void TearDown() override { omp_set_num_threads(saved); }

    snapshot render(int nthreads) {
        omp_set_num_threads(nthreads);
        mc.transfrmca(src());
        mc.transfrma();
        return take();
    }

    snapshot take() {
        snapshot s;
        s.imt = rowsof(*dst().imt);
        s.imd = rowsof(*dst().imd);
        s.simd = rowsof(*src().imd);
        const QImage& bm = *dst().imd->img;
        for (int32_t y = 0; y < h; ++y) {
            const auto* r = reinterpret_cast<const uint32_t*>(bm.constScanLine(y));
            s.bitmap.insert(s.bitmap.end(), r, r + w);
        }
        const imgd& si = *src().imd;
        for (int32_t y = 0; y < si.y; ++y) {
            const auto* r = reinterpret_cast<const uint32_t*>(si.img->constScanLine(y));
            s.sbitmap.insert(s.sbitmap.end(), r, r + si.x);
        }
        s.dstats = dmch().mshset;
        s.sstats = src().msh->mch.mshset;
        return s;
    }
};

TEST_P(threads, GiveBitIdenticalPicturesAndStatistics) {
    // Two sources, distorted meshes, a masked triangle, diffusion and colour offsets.
    make(8, 8, [](int32_t i, int32_t j) {
        return posflt{4.0f + 7.0f * float(i) + 1.3f * float((i * 3 + j) % 4) - 2.0f,
                      3.0f + 5.4f * float(j) + 0.9f * float((i + 2 * j) % 3) - 1.0f};
    });
    mc.dt[0][1] = std::make_shared<dtm>(
        picture(w, h, [](int32_t x, int32_t y) { return noise(x, y, 7); }), 8, 8, uint8_t(0));
    mc.imgprsnm = 2;
    setpoints(*mc.dt[0][1], grid(1, 2, 7.5f, 5.5f));
    setplane(*mc.dt[0][1], 0, 0.5f);
    setplane(src(), 0, 0.5f);
    mshbs& m = dst().msh->msh;
    m.msk[size_t(m.ptidx(3, 4))].x = 1;
    dst().msh->mch.culmask(m);
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 8; ++i) setcellplane(dst(), 1, i, j, float((i + j) % 4));
    setcellplane(dst(), 2, 2, 2, 12);
    setplane(src(), 1, 3);
    mc.antialiasch = GetParam();

    const snapshot one = render(1);
    EXPECT_TRUE(showsimd(one));
    // The source pass writes its bitmap by blocks of rows as they become final.
    EXPECT_TRUE(showssimd(one));
    for (int n : {2, 6, 15}) {
        const snapshot s = render(n);
        EXPECT_TRUE(showsimd(s)) << n << " threads";
        EXPECT_TRUE(showssimd(s)) << n << " threads";
        EXPECT_EQ(s.sbitmap, one.sbitmap) << n << " threads";
        EXPECT_EQ(std::memcmp(s.imt.data(), one.imt.data(), one.imt.size() * sizeof(hsvclr)), 0)
            << n << " threads";
        EXPECT_EQ(std::memcmp(s.imd.data(), one.imd.data(), one.imd.size() * sizeof(hsvclr)), 0)
            << n << " threads";
        EXPECT_EQ(std::memcmp(s.simd.data(), one.simd.data(), one.simd.size() * sizeof(hsvclr)), 0)
            << n << " threads";
        EXPECT_EQ(s.bitmap, one.bitmap) << n << " threads";
        EXPECT_TRUE(samestats(s.dstats, one.dstats)) << n << " threads";
        EXPECT_TRUE(samestats(s.sstats, one.sstats)) << n << " threads";
    }
}

TEST_P(threads, ManyTrianglesOverTheWholeFrameInEveryKindOfRender) {
    // A mesh over the whole frame with enough triangles that the threads take them in pieces
    // of several and the claims run in several bands; then a partial and a drag render of the
    // composite and a drag render of the source on top. Every step gives the same bytes.
    const auto wavy = [](int32_t i, int32_t j) {
        posflt p{64.0f / 24 * float(i), 48.0f / 20 * float(j)};
        if (i > 0 && i < 24) p.x += 0.8f * std::sin(float(i * 7 + j * 3));
        if (j > 0 && j < 20) p.y += 0.7f * std::cos(float(i * 5 - j * 2));
        return p;
    };
    mc.dt[1][0] = std::make_shared<dtm>(picture(w, h, bgclr), 24, 20, uint8_t(1));
    mc.dt[0][0] = std::make_shared<dtm>(
        picture(w, h, [](int32_t x, int32_t y) { return noise(x, y, 3); }), 24, 20, uint8_t(0));
    mc.imgprsnm = mc.dstprsnm = 1;
    setpoints(dst(), wavy);
    setpoints(src(), grid(0, 0, 64.0f / 24, 48.0f / 20));
    for (int32_t j = 0; j < 20; j += 3)
        for (int32_t i = 0; i < 24; i += 5) setcellplane(dst(), 2, i, j, float(i - j));
    setplane(src(), 1, 1.5f);
    mc.antialiasch = GetParam();
    std::vector<uint8_t>& rd = dst().msh->sel.rd;
    rd.assign(size_t(dmch().ntri()), 0);
    for (size_t n = 0; n < rd.size(); n += 7) rd[n] = 1;

    const auto steps = [&](int nthreads) {
        std::vector<snapshot> v;
        v.push_back(render(nthreads));
        dst().msh->msh.pt(9, 8) += posflt{0.6f, -0.4f};
        dst().msh->mch.culmtrx(dst().msh->msh);
        dst().msh->mch.culmask(dst().msh->msh);
        mc.transfrm(dst(), 1);
        mc.transfrmp({9, 8});
        mc.transfrmcp(src(), {5, 4});
        v.push_back(take());
        dst().msh->msh.pt(9, 8) -= posflt{0.6f, -0.4f};
        dst().msh->mch.culmtrx(dst().msh->msh);
        dst().msh->mch.culmask(dst().msh->msh);
        return v;
    };
    const std::vector<snapshot> one = steps(1);
    // The full render writes the bitmap by pieces of triangles, each piece its own pixels.
    EXPECT_TRUE(showsimd(one[0]));
    EXPECT_TRUE(showssimd(one[0]));
    for (int n : {2, 7, 15}) {
        const std::vector<snapshot> got = steps(n);
        EXPECT_TRUE(showsimd(got[0])) << n << " threads";
        EXPECT_TRUE(showssimd(got[0])) << n << " threads";
        for (size_t k = 0; k < one.size(); ++k) {
            const std::string what = std::to_string(n) + " threads, step " + std::to_string(k);
            expectsamecomposite(got[k], one[k], what);
            EXPECT_TRUE(samebytes(got[k].simd, one[k].simd)) << what;
            EXPECT_EQ(got[k].sbitmap, one[k].sbitmap) << what;
            EXPECT_TRUE(samestats(got[k].sstats, one[k].sstats)) << what;
        }
    }
}

TEST_P(threads, FineMeshOverTheWholeFrameOrAStripOfRows) {
    // Enough triangles that the claims' band lists are made in chunks on several threads, each
    // chunk placing its triangles into the bands of the whole picture: right for a mesh over
    // the whole frame, placed again for one over a strip of rows in the middle. Every thread
    // count gives the bytes of one thread, whose lists are one chunk.
    constexpr int32_t tw = 200, th = 150, cw = 100, ch = 60;
    struct cover {
        const char* name;
        float y0, y1; // rows the mesh spans
    };
    for (const cover& c : {cover{"whole frame", 0, float(th)}, cover{"strip", 41.5f, 93.25f}}) {
        const float sx = float(tw) / cw, sy = (c.y1 - c.y0) / ch;
        const auto wavy = [&](int32_t i, int32_t j) {
            posflt p{sx * float(i), c.y0 + sy * float(j)};
            if (i > 0 && i < cw) p.x += 0.6f * sx * std::sin(float(i * 7 + j * 3));
            if (j > 0 && j < ch) p.y += 0.3f * sy * std::cos(float(i * 5 - j * 2));
            return p;
        };
        mc.dt[1][0] = std::make_shared<dtm>(picture(tw, th, bgclr), cw, ch, uint8_t(1));
        mc.dt[0][0] = std::make_shared<dtm>(
            picture(tw, th, [](int32_t x, int32_t y) { return noise(x, y, 7); }), cw, ch,
            uint8_t(0));
        mc.imgprsnm = mc.dstprsnm = 1;
        setpoints(dst(), wavy);
        setpoints(src(), grid(0, 0, sx, float(th) / ch));
        setplane(dst(), 3, 1.25f);
        mc.antialiasch = GetParam();
        ASSERT_GE(dmch().ntri(), 4 * 2048); // chunks of 2048 triangles or more
        const snapshot one = render(1);
        for (int n : {2, 7, 15}) {
            const snapshot s = render(n);
            expectsamecomposite(s, one,
                                std::string(c.name) + ", " + std::to_string(n) + " threads");
        }
        // The warp wrote what the source shows inside the mesh and the background outside.
        EXPECT_FALSE(samergb(at(*dst().imt, tw / 2, th / 2), bgclr(tw / 2, th / 2))) << c.name;
        if (c.y0 > 0) {
            EXPECT_TRUE(samergb(at(*dst().imt, tw / 2, 10), bgclr(tw / 2, 10))) << c.name;
        }
    }
}

TEST_P(threads, EveryPixelGoesToTheLastTriangleWhoseInsideTestTakesIt) {
    // Cells of 4 to 40 columns and 3 to 10 rows with sloped edges, the last column's ending at
    // the picture's right edge: triangles whose boxes hold one, two or three groups of eight
    // columns, wider ones and ones against the edge. Each cell's colour pass adds its own
    // offset to v, so every pixel of the composite shows which cell owns it: that of the last
    // triangle whose inside test takes the pixel, for every thread count.
    constexpr int32_t tw = 203, th = 90;
    constexpr int32_t cols[] = {4, 11, 19, 40}, rows[] = {3, 7, 10};
    std::vector<float> xs{0}, ys{0};
    for (int32_t k = 0; xs.back() < tw; ++k) xs.push_back(xs.back() + float(cols[k % 4]));
    for (int32_t k = 0; ys.back() < th; ++k) ys.push_back(ys.back() + float(rows[k % 3]));
    xs.back() = tw;
    ys.back() = th;
    const int32_t cw = int32_t(xs.size()) - 1, ch = int32_t(ys.size()) - 1;
    const auto wavy = [&](int32_t i, int32_t j) {
        posflt p{xs[size_t(i)], ys[size_t(j)]};
        if (i > 0 && i < cw) p.x += 1.3f * std::sin(float(i * 7 + j * 3));
        if (j > 0 && j < ch) p.y += 0.9f * std::cos(float(i * 5 - j * 2));
        return p;
    };
    mc.dt[1][0] = std::make_shared<dtm>(picture(tw, th, bgclr), cw, ch, uint8_t(1));
    mc.dt[0][0] = std::make_shared<dtm>(
        picture(tw, th, [](int32_t x, int32_t y) { return noise(x, y, 5); }), cw, ch, uint8_t(0));
    mc.imgprsnm = mc.dstprsnm = 1;
    setpoints(dst(), wavy);
    setpoints(src(), grid(0, 0, float(tw) / float(cw), float(th) / float(ch)));
    const auto offset = [](int32_t i, int32_t j) { return float(16 * ((i * 7 + j * 3) % 11) + 1); };
    for (int32_t j = 0; j < ch; ++j)
        for (int32_t i = 0; i < cw; ++i) setcellplane(dst(), 2, i, j, offset(i, j));
    mc.antialiasch = GetParam();
    int32_t narrow = 0, wide = 0;
    for (const mshcel& c : dmch().mshset) (c.x1 - c.x0 < 24 ? narrow : wide)++;
    ASSERT_GT(narrow, 200);
    ASSERT_GT(wide, 20);

    for (int n : {1, 2, 7, 15}) {
        render(n);
        int32_t owned = 0, wrong = 0;
        for (int32_t y = 0; y < th; ++y)
            for (int32_t x = 0; x < tw; ++x) {
                const std::vector<int32_t> kc = containing(dmch(), x, y, 0.0f);
                if (kc.empty()) continue;
                ++owned;
                const int32_t cell = *std::max_element(kc.begin(), kc.end()) / 2;
                const float want = at(*dst().imt, x, y).v + offset(cell % cw, cell / cw);
                if (at(*dst().imd, x, y).v != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << n << " threads";
        EXPECT_GT(owned, tw * (th - 1)) << n << " threads"; // the mesh covers the frame
    }
}

TEST_P(threads, ColourPassWaitsForEveryRowItsDiffusionReads) {
    // A whole-frame mesh of many cell rows over a tall picture: the colour pass of the full
    // render runs beside the warp, and its diffusion reads rows far above and below its
    // triangles, as far as a radius that is the same everywhere reaches, or anywhere where it
    // changes over the mesh. Every thread count gives the same bytes.
    constexpr int32_t tw = 48, th = 256, cw = 6, ch = 24;
    const auto wavy = [](int32_t i, int32_t j) {
        posflt p{float(tw) / cw * float(i), float(th) / ch * float(j)};
        if (i > 0 && i < cw) p.x += 1.5f * std::sin(float(i * 7 + j * 3));
        if (j > 0 && j < ch) p.y += 3.0f * std::cos(float(i * 5 - j * 2));
        return p;
    };
    struct radii {
        const char* name;
        float every;   // the radius of every cell
        float varying; // added to every third cell
    };
    for (const radii& r : {radii{"flat", 60, 0}, radii{"varying", 4, 9}}) {
        mc.dt[1][0] = std::make_shared<dtm>(
            picture(tw, th, [](int32_t x, int32_t y) { return noise(x, y, 5); }), cw, ch,
            uint8_t(1));
        mc.dt[0][0] = std::make_shared<dtm>(
            picture(tw, th, [](int32_t x, int32_t y) { return noise(x, y, 6); }), cw, ch,
            uint8_t(0));
        mc.imgprsnm = mc.dstprsnm = 1;
        setpoints(dst(), wavy);
        setpoints(src(), grid(0, 0, float(tw) / cw, float(th) / ch));
        setplane(dst(), 1, r.every);
        for (int32_t j = 0; j < ch; ++j)
            for (int32_t i = (j % 3); i < cw && r.varying != 0; i += 3)
                setcellplane(dst(), 1, i, j, r.every + r.varying);
        mc.antialiasch = GetParam();
        const auto run = [&](int nthreads) {
            omp_set_num_threads(nthreads);
            mc.transfrma();
            snapshot s;
            s.imt = rowsof(*dst().imt);
            s.imd = rowsof(*dst().imd);
            const QImage& bm = *dst().imd->img;
            for (int32_t y = 0; y < th; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(bm.constScanLine(y));
                s.bitmap.insert(s.bitmap.end(), row, row + tw);
            }
            s.dstats = dmch().mshset;
            return s;
        };
        const snapshot one = run(1);
        EXPECT_TRUE(showsimd(one)) << r.name;
        for (int n : {2, 7, 15}) {
            const snapshot got = run(n);
            expectsamecomposite(got, one,
                                std::string(r.name) + ", " + std::to_string(n) + " threads");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(warpmodes, threads, ::testing::Values(uint8_t(0), uint8_t(1)),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return std::string(i.param ? "antialiased" : "nearest");
                         });

} // namespace
} // namespace morvane

namespace morvane {
namespace {

using namespace testdocs;

// ---------------------------------------------------------------------------------------------
// Neutral colour planes

TEST(neutralcolours, EveryPlaneButTheMixRatesCounts) {
    dtm d(picture(32, 24, [](int32_t x, int32_t y) { return noise(x, y); }), 4, 3, uint8_t(0));
    EXPECT_TRUE(maincore::neutralcolours(d));
    setcellplane(d, 0, 1, 1, 0.5f); // mix rates: the warp's, not the colour pass's
    EXPECT_TRUE(maincore::neutralcolours(d));
    for (int k = 1; k < 9; ++k) {
        dtm e(picture(32, 24, [](int32_t x, int32_t y) { return noise(x, y); }), 4, 3, uint8_t(0));
        mshbs& m = e.msh->msh;
        m.plane(k, 3, 2) = mshbs::neutral[k] + 0.25f;
        EXPECT_FALSE(maincore::neutralcolours(e)) << "plane " << k;
    }
    dtm none;
    EXPECT_FALSE(maincore::neutralcolours(none));
}

TEST(neutralcolours, CompositeIsTheSameWithoutTheSourcesColourPass) {
    // Sources whose rows hold negative zeros, which a neutral colour pass turns into positive
    // ones: the warp's sums drop the sign, so the composite is the same bytes whether the pass
    // ran or not, in both warp modes.
    const auto signedzeros = [](int32_t x, int32_t y) {
        hsvclr c = noise(x, y, 5);
        if ((x + y) % 3 == 0) c.rc = -0.0f;
        if ((x * y) % 4 == 1) c.gb = -0.0f;
        if ((x + 2 * y) % 5 == 2) c.v = -0.0f;
        return c;
    };
    for (uint8_t aa : {uint8_t(0), uint8_t(1)}) {
        std::vector<hsvclr> got[2], srcrows[2];
        std::vector<uint32_t> bits[2];
        for (int run = 0; run < 2; ++run) {
            maincore mc;
            mc.dt[1][0] = std::make_shared<dtm>(
                picture(64, 48, [](int32_t x, int32_t y) { return noise(x, y, 9); }), 6, 5,
                uint8_t(1));
            mc.dt[0][0] = std::make_shared<dtm>(picture(64, 48, signedzeros), 6, 5, uint8_t(0));
            mc.imgprsnm = mc.dstprsnm = 1;
            // The source's cells shrink into the destination's, so the anti-aliased warp
            // averages several source pixels into one.
            setpoints(*mc.dt[0][0], grid(0, 0, 64.0f / 6, 48.0f / 5));
            setpoints(*mc.dt[1][0], [](int32_t i, int32_t j) {
                return posflt{8 + 7.0f * float(i) + float((i * j) % 3) * 0.5f, 6 + 6.0f * float(j)};
            });
            mc.antialiasch = aa;
            ASSERT_TRUE(maincore::neutralcolours(*mc.dt[0][0]));
            if (run == 0) mc.transfrmca(*mc.dt[0][0]);
            mc.transfrma();
            got[run] = rowsof(*mc.dt[1][0]->imd);
            srcrows[run] = rowsof(*mc.dt[0][0]->imd);
            const QImage& bm = *mc.dt[1][0]->imd->img;
            for (int32_t y = 0; y < 48; ++y) {
                const auto* r = reinterpret_cast<const uint32_t*>(bm.constScanLine(y));
                bits[run].insert(bits[run].end(), r, r + 64);
            }
        }
        EXPECT_EQ(0, std::memcmp(got[0].data(), got[1].data(), got[0].size() * sizeof(hsvclr)))
            << int(aa);
        EXPECT_EQ(bits[0], bits[1]) << int(aa);
        // The pass did change the source's rows, only not in a way the warp sees.
        EXPECT_FALSE(samebytes(srcrows[0], srcrows[1]));
    }
}

// ---------------------------------------------------------------------------------------------
// Renders where only the composite's bitmap is read

struct bitmaprender {
    std::vector<hsvclr> imd;
    std::vector<uint32_t> bitmap;
    std::vector<mshcel> stats;
};

// The composite of a source over a background whose rows hold negative zeros (which reach imt
// through the copy underneath the warp), the destination's mesh inside the frame so that the
// copy shows; plane k of one destination cell set to v (k = 0: every plane neutral). imd starts
// marked, so a render that leaves it alone shows.
bitmaprender bitmapcomposite(bool bitmaponly, int threads, uint8_t aa, int k, float v) {
    omp_set_num_threads(threads);
    const auto signedzeros = [](int32_t x, int32_t y) {
        hsvclr c = noise(x, y, 9);
        if ((x + y) % 3 == 0) c.rc = -0.0f;
        if ((x * y) % 4 == 1) c.gb = -0.0f;
        if ((x + 2 * y) % 5 == 2) c.v = -0.0f;
        return c;
    };
    maincore mc;
    mc.bitmaponly = bitmaponly;
    mc.antialiasch = aa;
    mc.dt[1][0] = std::make_shared<dtm>(picture(96, 64, signedzeros), 8, 6, uint8_t(1));
    mc.dt[0][0] = std::make_shared<dtm>(
        picture(96, 64, [](int32_t x, int32_t y) { return noise(x, y, 5); }), 8, 6, uint8_t(0));
    mc.imgprsnm = mc.dstprsnm = 1;
    dtm& d = *mc.dt[1][0];
    setpoints(*mc.dt[0][0], grid(0, 0, 12, 64.0f / 6));
    setpoints(d, [](int32_t i, int32_t j) {
        return posflt{6 + 10.0f * float(i) + float((i * j) % 3) * 0.7f,
                      5 + 8.5f * float(j) - float((i + j) % 2) * 0.4f};
    });
    if (k > 0) setcellplane(d, k, 3, 2, v);
    mc.transfrmca(*mc.dt[0][0]);
    fillrows(*d.imd, hsvclr{7, 7, 7, 7});
    markstats(d.msh->mch);
    mc.transfrma();
    bitmaprender r{rowsof(*d.imd), {}, d.msh->mch.mshset};
    const QImage& bm = *d.imd->img;
    for (int32_t y = 0; y < bm.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bm.constScanLine(y));
        r.bitmap.insert(r.bitmap.end(), row, row + bm.width());
    }
    return r;
}

TEST(bitmaponly, NeutralPlanesGiveTheSameBitmapWithoutTheColourPass) {
    for (uint8_t aa : {uint8_t(0), uint8_t(1)}) {
        const bitmaprender full = bitmapcomposite(false, 1, aa, 0, 0);
        ASSERT_FALSE(statsmarked(full.stats[0]));
        for (int n : {1, 2, 7}) {
            const bitmaprender got = bitmapcomposite(true, n, aa, 0, 0);
            EXPECT_EQ(got.bitmap, full.bitmap) << int(aa) << ", " << n << " threads";
            // The colour pass did not run: imd and the statistics are as they were.
            for (const hsvclr& c : got.imd) ASSERT_EQ(c, (hsvclr{7, 7, 7, 7})) << n << " threads";
            for (const mshcel& c : got.stats) ASSERT_TRUE(statsmarked(c)) << n << " threads";
        }
    }
}

TEST(bitmaponly, PlanesThatChangeColoursTakeTheWholeRender) {
    // Each plane the colour pass reads, off its neutral value in one cell: the render is the
    // one the desktop program makes, rows, bitmap and statistics, for any number of threads.
    const int planes[] = {1, 2, 5, 8};
    for (const int k : planes) {
        const float v = mshbs::neutral[k] + (k == 1 ? 3.0f : 0.25f);
        for (uint8_t aa : {uint8_t(0), uint8_t(1)}) {
            const bitmaprender full = bitmapcomposite(false, 1, aa, k, v);
            for (int n : {1, 2, 7}) {
                const bitmaprender got = bitmapcomposite(true, n, aa, k, v);
                EXPECT_TRUE(samebytes(got.imd, full.imd)) << "plane " << k << ", " << n;
                EXPECT_EQ(got.bitmap, full.bitmap) << "plane " << k << ", " << n;
                EXPECT_TRUE(samestats(got.stats, full.stats)) << "plane " << k << ", " << n;
            }
        }
    }
}

} // namespace
} // namespace morvane
