// Tests of pattern copy and reflection: where "Copy in Mesh" moves the pattern and its selection,
// how each sub-mode of "Copy from 2nd" maps the second mesh, the fallbacks of degenerate fits,
// and the mirroring of "Reflection" with its round trip.
#include "operations/patterncopy.h"

#include "mesh/mshbs.h"
#include "mesh/seld.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace morvane {
namespace {

// A regular grid starting at (100, 80), each point moved by up to `jitter` in x and y.
mshbs gridmesh(int32_t wd, int32_t ht, posflt step, float jitter = 0, unsigned seed = 1) {
    mshbs m(wd, ht, 2);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> jit(-jitter, jitter);
    for (int32_t j = 0; j <= ht; ++j)
        for (int32_t i = 0; i <= wd; ++i) {
            const float dx = jitter > 0 ? jit(gen) : 0.0f, dy = jitter > 0 ? jit(gen) : 0.0f;
            m.pt(i, j) = {100 + step.x * float(i) + dx, 80 + step.y * float(j) + dy};
        }
    return m;
}

// The image of every point of m under p -> org + vx p.x + vy p.y.
mshbs mapped(const mshbs& m, const mtrxdt& t) {
    mshbs r(m);
    for (posflt& p : r.mps) p = t.multiply(p);
    return r;
}

mtrxdt similarity(float scale, float degrees, posflt shift) {
    const double a = degrees * 3.14159265358979 / 180;
    const float c = float(scale * std::cos(a)), s = float(scale * std::sin(a));
    return {shift, {c, s}, {-s, c}, 0};
}

seld pick(const mshbs& m, const std::function<bool(int32_t, int32_t)>& selected) {
    seld s(m);
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) s.pt[size_t(s.ptidx(i, j))] = selected(i, j) ? 1 : 0;
    s.checksel();
    return s;
}

seld randomselection(const mshbs& m, double density, unsigned seed) {
    std::mt19937 gen(seed);
    std::bernoulli_distribution on(density);
    return pick(m, [&](int32_t, int32_t) { return on(gen); });
}

bool flag(const seld& s, int32_t i, int32_t j) {
    return s.pt[size_t(s.ptidx(i, j))] != 0;
}

// Centre of the box of the listed positions.
posflt boxcentre(const std::vector<posflt>& ps) {
    posflt mn = ps.at(0), mx = ps.at(0);
    for (posflt p : ps) {
        mn = {std::min(mn.x, p.x), std::min(mn.y, p.y)};
        mx = {std::max(mx.x, p.x), std::max(mx.y, p.y)};
    }
    return (mn + mx) / 2.0f;
}

posflt selcentre(const mshbs& m, const seld& s) {
    std::vector<posflt> ps;
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i)
            if (flag(s, i, j)) ps.push_back(m.pt(i, j));
    return boxcentre(ps);
}

// A document and the working copies that a pending edit opens on it.
struct edit {
    mshbs msh;
    seld sel;
    edit(const mshbs& m, const seld& s) : msh(m), sel(s) {}
};

// Everything the selection derives from its flags, and its boxes over the working points, are
// what a fresh computation gives.
void expectcurrent(const seld& s, const mshbs& m) {
    seld f(s.wd, s.ht);
    f.pt = s.pt;
    f.checksel();
    f.selaveragebox(m);
    EXPECT_EQ(s.tr, f.tr);
    EXPECT_EQ(s.sq, f.sq);
    EXPECT_EQ(s.rd, f.rd);
    EXPECT_EQ(s.ptnmtr, f.ptnmtr);
    EXPECT_EQ(s.ptnmsq, f.ptnmsq);
    EXPECT_EQ(s.ptsmx, f.ptsmx);
    EXPECT_EQ(s.ptsmy, f.ptsmy);
    EXPECT_EQ(s.ptsm, f.ptsm);
    EXPECT_EQ(s.sqsm, f.sqsm);
    EXPECT_EQ(s.trsm, f.trsm);
    if (f.ptsm > 0) {
        EXPECT_EQ(s.pti0, f.pti0);
        EXPECT_EQ(s.pti1, f.pti1);
        EXPECT_EQ(s.ptj0, f.ptj0);
        EXPECT_EQ(s.ptj1, f.ptj1);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s.savgbox[k], f.savgbox[k]) << "savgbox[" << k << "]";
        EXPECT_EQ(s.tavgbox[k], f.tavgbox[k]) << "tavgbox[" << k << "]";
    }
}

void expectnear(posflt got, posflt want, float tol, const std::string& where) {
    EXPECT_NEAR(got.x, want.x, tol) << where;
    EXPECT_NEAR(got.y, want.y, tol) << where;
}

std::string at(int32_t i, int32_t j) {
    return "point (" + std::to_string(i) + ", " + std::to_string(j) + ")";
}

opparams offsets(float x, float y) {
    opparams p;
    p.p[0] = x;
    p.p[1] = y;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Copy in Mesh

struct movecase {
    float x, y;     // "X+", "Y+"
    int32_t ox, oy; // the offsets that apply after clamping
};

void PrintTo(const movecase& c, std::ostream* os) {
    *os << "X+ " << c.x << ", Y+ " << c.y << " -> " << c.ox << ", " << c.oy;
}

class CopyInMesh : public testing::TestWithParam<movecase> {};

// Columns 2..4 and rows 3..5 of a 20 x 10 grid, with a hole, on a jittered mesh so that the
// copied shape differs from the shape of the target points.
TEST_P(CopyInMesh, MovesPatternAndSelectionByClampedWholeSteps) {
    const movecase mc = GetParam();
    const mshbs m = gridmesh(20, 10, {12, 9}, 2.5f);
    const seld s = pick(m, [](int32_t i, int32_t j) {
        return i >= 2 && i <= 4 && j >= 3 && j <= 5 && !(i == 3 && j == 4);
    });
    edit w(m, s);
    copyinmesh(m, s, offsets(mc.x, mc.y), w.msh, w.sel);

    std::vector<posflt> targets;
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i)
            if (flag(s, i, j)) targets.push_back(m.pt(i + mc.ox, j + mc.oy));
    const posflt shift = boxcentre(targets) - selcentre(m, s);

    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) {
            const int32_t si = i - mc.ox, sj = j - mc.oy;
            const bool moved = si >= 0 && si <= m.wd && sj >= 0 && sj <= m.ht && flag(s, si, sj);
            EXPECT_EQ(flag(w.sel, i, j), moved) << at(i, j);
            const posflt want = moved ? m.pt(si, sj) + shift : m.pt(i, j);
            expectnear(w.msh.pt(i, j), want, 1e-3f, at(i, j));
        }
    expectcurrent(w.sel, w.msh);
}

INSTANTIATE_TEST_SUITE_P(Offsets, CopyInMesh,
                         testing::Values(movecase{3, 0, 3, 0}, movecase{30, 0, 16, 0},
                                         movecase{-30, 0, -2, 0}, movecase{0, 2.9f, 0, 2},
                                         movecase{0, -30, 0, -3}, movecase{-1.7f, 30, -1, 5},
                                         movecase{3.99f, -2.5f, 3, -2}));

TEST(CopyInMeshZero, LeavesEveryPointAndTheSelectionOnRandomSelections) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 gen(seed);
        const int32_t wd = 6 + int32_t(gen() % 30), ht = 6 + int32_t(gen() % 30);
        const mshbs m = gridmesh(wd, ht, {37.3f, 21.9f}, 9, seed);
        const seld s = randomselection(m, 0.05 + 0.9 * (seed % 7) / 6.0, seed + 100);
        edit w(m, s);
        copyinmesh(m, s, offsets(0.4f, -0.9f), w.msh, w.sel);
        ASSERT_EQ(w.msh.mps, m.mps) << "seed " << seed;
        ASSERT_EQ(w.sel.pt, s.pt) << "seed " << seed;
        expectcurrent(w.sel, w.msh);
    }
}

TEST(CopyInMeshGuard, SendsPointsOutsideTheRangeToItsCorner) {
    // The pattern spans 20000 pixels in x; its copy centred on far-right targets overshoots.
    mshbs m = gridmesh(10, 4, {10, 10});
    for (int32_t j = 0; j <= 4; ++j) {
        m.pt(0, j).x = -20000;
        m.pt(8, j).x = 145000;
        m.pt(9, j).x = 146000;
    }
    const seld s = pick(m, [](int32_t i, int32_t) { return i <= 1; });
    edit w(m, s);
    copyinmesh(m, s, offsets(8, 0), w.msh, w.sel);
    for (int32_t j = 0; j <= 4; ++j) {
        EXPECT_EQ(w.msh.pt(9, j), (posflt{150000, 150000})) << at(9, j);
        expectnear(w.msh.pt(8, j), {145500 - 20000 + 9945, m.pt(0, j).y}, 0.01f, at(8, j));
    }
}

// ---------------------------------------------------------------------------------------------
// Copy from 2nd

TEST(CopyFrom2ndSimple, CopiesSecondPositionsOfSelectedPointsOnly) {
    const mshbs m = gridmesh(12, 10, {15, 15}, 3);
    mshbs m2 = gridmesh(12, 10, {7, 11}, 40, 9);
    const seld s = pick(m, [](int32_t i, int32_t j) { return (i * 7 + j * 3) % 4 != 0; });
    ASSERT_TRUE(flag(s, 1, 1) && flag(s, 2, 1) && !flag(s, 0, 0));
    m2.pt(1, 1) = {NAN, 5};
    m2.pt(2, 1) = {200000, 5};
    m2.pt(0, 0) = {NAN, NAN};
    edit w(m, s);
    copyfrom2nd(copysimple, m, s, m2, w.msh, w.sel);
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) {
            posflt want = flag(s, i, j) ? m2.pt(i, j) : m.pt(i, j);
            if (i == 1 && j == 1) want = {-150000, -150000};
            if (i == 2 && j == 1) want = {150000, 150000};
            EXPECT_EQ(w.msh.pt(i, j), want) << at(i, j);
        }
    EXPECT_EQ(w.sel.pt, s.pt);
    expectcurrent(w.sel, w.msh);
}

struct rectcase {
    posflt step2; // cell step of the second mesh
    float scale;  // expected uniform scale into the 50 x 50 selection box
};

void PrintTo(const rectcase& c, std::ostream* os) {
    *os << "steps " << c.step2.x << " x " << c.step2.y << " -> scale " << c.scale;
}

class CopyFrom2ndRect : public testing::TestWithParam<rectcase> {};

TEST_P(CopyFrom2ndRect, FitsSecondPatternBoxUniformlyIntoSelectionBox) {
    const rectcase rc = GetParam();
    const mshbs m = gridmesh(12, 10, {10, 10});
    mshbs m2 = gridmesh(12, 10, rc.step2);
    for (posflt& p : m2.mps) p += posflt{500, 300};
    const seld s =
        pick(m, [](int32_t i, int32_t j) { return i >= 2 && i <= 7 && j >= 2 && j <= 7; });
    edit w(m, s);
    copyfrom2nd(copyrect, m, s, m2, w.msh, w.sel);

    const posflt c = selcentre(m, s), k2 = selcentre(m2, s);
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) {
            const posflt want = flag(s, i, j) ? c + rc.scale * (m2.pt(i, j) - k2) : m.pt(i, j);
            expectnear(w.msh.pt(i, j), want, 1e-3f, at(i, j));
        }
    expectcurrent(w.sel, w.msh);
}

INSTANTIATE_TEST_SUITE_P(PatternBoxes, CopyFrom2ndRect,
                         testing::Values(rectcase{{20, 10}, 0.5f}, // 100 x 50 -> 0.5
                                         rectcase{{10, 20}, 0.5f}, rectcase{{5, 5}, 2.0f},
                                         rectcase{{10, 5}, 1.0f}));

struct imagecase {
    const char* name;
    int32_t submode;
    mtrxdt image; // the second mesh is this image of the displayed one
};

void PrintTo(const imagecase& c, std::ostream* os) {
    *os << c.name;
}

class CopyFrom2ndFitted : public testing::TestWithParam<imagecase> {};

// When the second mesh is an image of the displayed mesh of the kind the sub-mode undoes (any
// affine image for "Para.", a turned and scaled one for the axis fits), the copy gives back the
// displayed positions, jitter included.
TEST_P(CopyFrom2ndFitted, UndoesTheMatchingImageOfTheDisplayedMesh) {
    const imagecase ic = GetParam();
    const mshbs m = gridmesh(12, 10, {15, 13}, 2);
    const mshbs m2 = mapped(m, ic.image);
    const seld s = pick(m, [](int32_t i, int32_t j) {
        return i >= 3 && i <= 8 && j >= 2 && j <= 7 && (i + 2 * j) % 5 != 0;
    });
    edit w(m, s);
    copyfrom2nd(ic.submode, m, s, m2, w.msh, w.sel);
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) {
            if (flag(s, i, j))
                expectnear(w.msh.pt(i, j), m.pt(i, j), 0.02f, at(i, j));
            else
                EXPECT_EQ(w.msh.pt(i, j), m.pt(i, j)) << at(i, j);
        }
    EXPECT_EQ(w.sel.pt, s.pt);
    expectcurrent(w.sel, w.msh);
}

INSTANTIATE_TEST_SUITE_P(
    Images, CopyFrom2ndFitted,
    testing::Values(
        imagecase{"ParaSheared", copypara, {{300, -50}, {1.7f, -0.3f}, {0.4f, 0.8f}, 0}},
        imagecase{"ParaTurned", copypara, similarity(0.7f, 130, {40, 900})},
        imagecase{"XAxisTurned", copyxaxis, similarity(1.5f, 25, {200, 100})},
        imagecase{"YAxisTurned", copyyaxis, similarity(0.6f, -40, {-50, 400})},
        imagecase{"XAxisHalfTurn", copyxaxis, similarity(2.0f, 180, {900, 700})}),
    [](const testing::TestParamInfo<imagecase>& i) { return std::string(i.param.name); });

// With the second mesh stretched along x and turned, "X-axis" scales by the ratio of the column
// steps (x comes back, y is halved about the second pattern's centre seen in this grid), and
// "Y-axis" by the ratio of the row steps (y comes back, x is doubled).
TEST(CopyFrom2ndAxes, ScaleByTheRatioOfTheChosenAxisStep) {
    const mshbs m = gridmesh(14, 12, {10, 10});
    const double a = 30 * 3.14159265358979 / 180;
    const float c = float(std::cos(a)), sn = float(std::sin(a));
    const mtrxdt image{{700, 200}, {2 * c, 2 * sn}, {-sn, c}, 0}; // turn after a stretch by 2 in x
    mtrxdt back = image;
    back.determinant();
    back = back.inverse();
    const mshbs m2 = mapped(m, image);
    const seld s = pick(
        m, [](int32_t i, int32_t j) { return i >= 4 && i <= 9 && j >= 3 && j <= 8 && i != j; });
    const posflt pstar = back.multiply(selcentre(m2, s)); // the second pattern's centre, here

    for (int32_t mode : {int32_t(copyxaxis), int32_t(copyyaxis)}) {
        edit w(m, s);
        copyfrom2nd(mode, m, s, m2, w.msh, w.sel);
        for (int32_t j = 0; j <= m.ht; ++j)
            for (int32_t i = 0; i <= m.wd; ++i) {
                const posflt p = m.pt(i, j);
                if (!flag(s, i, j)) {
                    EXPECT_EQ(w.msh.pt(i, j), p);
                    continue;
                }
                const posflt want = mode == copyxaxis ? posflt{p.x, pstar.y + (p.y - pstar.y) / 2}
                                                      : posflt{pstar.x + 2 * (p.x - pstar.x), p.y};
                expectnear(w.msh.pt(i, j), want, 0.02f,
                           "mode " + std::to_string(mode) + " " + at(i, j));
            }
    }
}

// The selection grown by r points in every direction, diagonals included, by brute force.
seld grown(const seld& s, int32_t r) {
    seld e(s.wd, s.ht);
    for (int32_t j = 0; j <= s.ht; ++j)
        for (int32_t i = 0; i <= s.wd; ++i)
            for (int32_t v = std::max(0, j - r); v <= std::min(s.ht, j + r); ++v)
                for (int32_t u = std::max(0, i - r); u <= std::min(s.wd, i + r); ++u)
                    if (flag(s, u, v)) e.pt[size_t(e.ptidx(i, j))] = 1;
    e.checksel();
    return e;
}

// "Para." computed the long way: the fit over the second mesh undone and the fit over the
// displayed mesh applied, both fits over the selection grown by r points.
posflt paraby(const mshbs& m, const mshbs& m2, const seld& s, int32_t r, int32_t i, int32_t j) {
    seld e = grown(s, r);
    e.selaverage(m2);
    const mtrxdt inv2 = e.savg[1];
    const mtrxdt f1 = e.selaverage(m);
    return f1.multiply(inv2.multiply(m2.pt(i, j)));
}

// Both lattice fits are taken over the selection grown by two points, clipped at the grid's
// edges: on two unrelated jittered meshes "Para." matches the long way with a growth of two,
// and a growth of one would give another result.
TEST(CopyFrom2ndPara, FitsTheSelectionGrownByTwoPoints) {
    const mshbs m = gridmesh(14, 12, {15, 13}, 6, 21);
    const mshbs m2 = gridmesh(14, 12, {9, 11}, 6, 22);
    const seld s = pick(m, [](int32_t i, int32_t j) {
        return (i <= 4 && j >= 9 && (i + j) % 3 != 0) || (i == 8 && j == 3) || (i == 9 && j == 4);
    });
    edit w(m, s);
    copyfrom2nd(copypara, m, s, m2, w.msh, w.sel);
    float apart = 0;
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) {
            if (!flag(s, i, j)) continue;
            expectnear(w.msh.pt(i, j), paraby(m, m2, s, 2, i, j), 2e-3f, at(i, j));
            const posflt other = paraby(m, m2, s, 1, i, j) - w.msh.pt(i, j);
            apart = std::max({apart, std::abs(other.x), std::abs(other.y)});
        }
    EXPECT_GT(apart, 0.05f) << "the fixture must tell the growth apart";
}

TEST(CopyFrom2ndPara, MatchesTheLongWayOnRandomSelections) {
    int32_t ran = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 gen(seed);
        const int32_t wd = 6 + int32_t(gen() % 10), ht = 6 + int32_t(gen() % 10);
        const mshbs m = gridmesh(wd, ht, {15, 13}, 5, seed);
        const mshbs m2 = gridmesh(wd, ht, {11, 17}, 5, seed + 50);
        const seld s = randomselection(m, 0.15 + 0.1 * (seed % 4), seed + 90);
        if (s.sqsm == 0) continue; // the variant needs a selected cell
        ++ran;
        edit w(m, s);
        copyfrom2nd(copypara, m, s, m2, w.msh, w.sel);
        for (int32_t j = 0; j <= ht; ++j)
            for (int32_t i = 0; i <= wd; ++i)
                if (flag(s, i, j))
                    expectnear(w.msh.pt(i, j), paraby(m, m2, s, 2, i, j), 2e-3f,
                               "seed " + std::to_string(seed) + " " + at(i, j));
    }
    EXPECT_GE(ran, 10);
}

struct degeneratecase {
    const char* name;
    bool second; // the second mesh collapses onto a line (else the displayed one does)
    int32_t submode;
};

void PrintTo(const degeneratecase& c, std::ostream* os) {
    *os << c.name;
}

class CopyFrom2ndDegenerate : public testing::TestWithParam<degeneratecase> {};

// Every point of the collapsed mesh lies on one diagonal line, so the least-squares fit over it
// has no inverse; the fitted sub-modes then give exactly the rectangle fit.
TEST_P(CopyFrom2ndDegenerate, FallsBackToTheRectangleFit) {
    const degeneratecase dc = GetParam();
    auto line = [](int32_t wd, int32_t ht, float step) {
        mshbs l(wd, ht, 2);
        for (int32_t j = 0; j <= ht; ++j)
            for (int32_t i = 0; i <= wd; ++i)
                l.pt(i, j) = {50 + step * float(i + j), 30 + step * float(i + j)};
        return l;
    };
    const mshbs m = dc.second ? gridmesh(8, 8, {10, 10}) : line(8, 8, 10);
    mshbs m2 = dc.second ? line(8, 8, 7) : gridmesh(8, 8, {12, 9});
    {
        seld all = pick(dc.second ? m2 : m, [](int32_t, int32_t) { return true; });
        ASSERT_EQ(all.selaverage(dc.second ? m2 : m).det, 0.0f) << "the line must be degenerate";
    }
    const seld s =
        pick(m, [](int32_t i, int32_t j) { return i >= 2 && i <= 5 && j >= 2 && j <= 5; });
    edit rect(m, s), fitted(m, s);
    copyfrom2nd(copyrect, m, s, m2, rect.msh, rect.sel);
    copyfrom2nd(dc.submode, m, s, m2, fitted.msh, fitted.sel);
    EXPECT_EQ(fitted.msh.mps, rect.msh.mps);
    for (const posflt& p : fitted.msh.mps) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_NE(rect.msh.mps, m.mps); // the rectangle fit did move the pattern
}

INSTANTIATE_TEST_SUITE_P(Fits, CopyFrom2ndDegenerate,
                         testing::Values(degeneratecase{"SecondXAxis", true, copyxaxis},
                                         degeneratecase{"SecondYAxis", true, copyyaxis},
                                         degeneratecase{"SecondPara", true, copypara},
                                         degeneratecase{"DisplayedXAxis", false, copyxaxis},
                                         degeneratecase{"DisplayedYAxis", false, copyyaxis},
                                         degeneratecase{"DisplayedPara", false, copypara}),
                         [](const testing::TestParamInfo<degeneratecase>& i) {
                             return std::string(i.param.name);
                         });

TEST(CopyFrom2ndGuard, SecondMeshOfOtherSizeOrUnknownModeKeepsTheDocument) {
    const mshbs m = gridmesh(12, 10, {15, 15}, 3);
    const seld s = pick(m, [](int32_t i, int32_t j) { return i > 2 && j > 2; });
    const mshbs small = gridmesh(11, 10, {5, 5});
    const mshbs m2 = gridmesh(12, 10, {5, 5});
    for (auto [mode, second] :
         {std::pair{int32_t(copysimple), &small}, std::pair{int32_t(copypara), &small},
          std::pair{5, &m2}, std::pair{-1, &m2}}) {
        edit w(m, s);
        for (posflt& p : w.msh.mps) p = {1, 2}; // whatever an earlier preview left
        copyfrom2nd(mode, m, s, *second, w.msh, w.sel);
        EXPECT_EQ(w.msh.mps, m.mps) << "mode " << mode;
    }
}

// ---------------------------------------------------------------------------------------------
// Reflection

class Reflection : public testing::TestWithParam<int32_t> {};

// An unsymmetric pattern spanning columns 3..7 and rows 2..6.
TEST_P(Reflection, MirrorsIndicesAndPositionsTogether) {
    const int32_t mode = GetParam();
    const bool lr = mode != reflectud, ud = mode != reflectlr;
    const mshbs m = gridmesh(12, 10, {14, 11}, 3);
    const seld s = pick(m, [](int32_t i, int32_t j) {
        const bool out = (i == 3 && j == 2) || (i == 4 && j == 2) || (i == 7 && j == 6);
        return i >= 3 && i <= 7 && j >= 2 && j <= 6 && !out;
    });
    const posflt c = selcentre(m, s);
    edit w(m, s);
    copyinmesh(m, s, offsets(2, 2), w.msh, w.sel); // an earlier preview, replaced below
    reflection(mode, m, s, w.msh, w.sel);

    auto inrect = [](int32_t i, int32_t j) { return i >= 3 && i <= 7 && j >= 2 && j <= 6; };
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) {
            // (i, j) receives from its mirror image inside the rectangle.
            const int32_t si = inrect(i, j) && lr ? 10 - i : i;
            const int32_t sj = inrect(i, j) && ud ? 8 - j : j;
            EXPECT_EQ(flag(w.sel, i, j), flag(s, si, sj)) << at(i, j);
            posflt want = m.pt(i, j);
            if (flag(s, si, sj)) {
                const posflt p = m.pt(si, sj);
                want = {lr ? 2 * c.x - p.x : p.x, ud ? 2 * c.y - p.y : p.y};
            }
            expectnear(w.msh.pt(i, j), want, 1e-3f, at(i, j));
        }
    if (mode == reflectlr) {
        // The middle column keeps its index and is mirrored in place.
        for (int32_t j = 2; j <= 6; ++j)
            expectnear(w.msh.pt(5, j), {2 * c.x - m.pt(5, j).x, m.pt(5, j).y}, 1e-3f, at(5, j));
        EXPECT_FALSE(flag(w.sel, 7, 2));
        EXPECT_FALSE(flag(w.sel, 6, 2));
        EXPECT_FALSE(flag(w.sel, 3, 6));
    }
    expectcurrent(w.sel, w.msh);
}

INSTANTIATE_TEST_SUITE_P(Modes, Reflection,
                         testing::Values(int32_t(reflectlr), int32_t(reflectud),
                                         int32_t(reflectboth)));

// Applying a reflection and then the same one to the result restores the selection exactly and
// every position up to float rounding, except where an unselected point's mirror partner was
// selected: that point received the partner's mirrored position (the flags mark exactly the
// points that did), and its earlier position is gone.
TEST(ReflectionTwice, RestoresPositionsAndSelectionOnRandomMeshes) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 gen(seed);
        const int32_t wd = 6 + int32_t(gen() % 25), ht = 6 + int32_t(gen() % 25);
        const mshbs m = gridmesh(wd, ht, {23.7f, 31.1f}, 10, seed);
        const seld s = randomselection(m, 0.1 + 0.8 * (seed % 5) / 4.0, seed + 7);
        for (int32_t mode : {int32_t(reflectboth), int32_t(reflectlr), int32_t(reflectud)}) {
            const bool lr = mode != reflectud, ud = mode != reflectlr;
            edit once(m, s);
            reflection(mode, m, s, once.msh, once.sel);
            edit twice(once.msh, once.sel);
            reflection(mode, once.msh, once.sel, twice.msh, twice.sel);
            ASSERT_EQ(twice.sel.pt, s.pt) << "seed " << seed << " mode " << mode;
            int32_t kept = 0;
            for (int32_t j = 0; j <= ht; ++j)
                for (int32_t i = 0; i <= wd; ++i) {
                    const bool inrect =
                        s.ptsm > 0 && i >= s.pti0 && i <= s.pti1 && j >= s.ptj0 && j <= s.ptj1;
                    const int32_t pi = inrect && lr ? s.pti0 + s.pti1 - i : i;
                    const int32_t pj = inrect && ud ? s.ptj0 + s.ptj1 - j : j;
                    if (!flag(s, i, j) && flag(s, pi, pj)) continue;
                    ++kept;
                    ASSERT_NEAR(twice.msh.pt(i, j).x, m.pt(i, j).x, 1e-3f) << "seed " << seed;
                    ASSERT_NEAR(twice.msh.pt(i, j).y, m.pt(i, j).y, 1e-3f) << "seed " << seed;
                }
            EXPECT_GE(kept, s.ptsm);
        }
    }
}

// With a selection symmetric under the mirror every position comes back.
TEST(ReflectionTwice, RestoresEveryPositionOfASymmetricSelection) {
    const mshbs m = gridmesh(15, 12, {19.1f, 17.3f}, 6, 5);
    const seld s = pick(m, [](int32_t i, int32_t j) {
        const int32_t di = std::abs(i - 7), dj = std::abs(j - 6);
        return di <= 5 && dj <= 4 && (di + 2 * dj) % 3 != 1;
    });
    edit once(m, s);
    reflection(reflectboth, m, s, once.msh, once.sel);
    EXPECT_EQ(once.sel.pt, s.pt);
    edit twice(once.msh, once.sel);
    reflection(reflectboth, once.msh, once.sel, twice.msh, twice.sel);
    for (size_t k = 0; k < m.mps.size(); ++k) {
        EXPECT_NEAR(twice.msh.mps[k].x, m.mps[k].x, 1e-3f);
        EXPECT_NEAR(twice.msh.mps[k].y, m.mps[k].y, 1e-3f);
    }
    EXPECT_EQ(twice.sel.pt, s.pt);
}

// ---------------------------------------------------------------------------------------------
// Previews replace each other

TEST(Previews, EachStartsFromTheDocument) {
    const mshbs m = gridmesh(12, 10, {15, 13}, 2);
    const mshbs m2 = mapped(m, similarity(1.3f, 20, {60, -30}));
    const seld s =
        pick(m, [](int32_t i, int32_t j) { return i >= 2 && i <= 9 && j >= 3 && j <= 7; });

    edit w(m, s);
    for (int32_t mode : {copypara, copysimple, copyxaxis, copyrect, copyyaxis, copysimple}) {
        copyfrom2nd(mode, m, s, m2, w.msh, w.sel);
        edit fresh(m, s);
        copyfrom2nd(mode, m, s, m2, fresh.msh, fresh.sel);
        EXPECT_EQ(w.msh.mps, fresh.msh.mps) << "copy mode " << mode;
    }
    edit r(m, s);
    for (int32_t mode : {reflectlr, reflectud, reflectboth, reflectlr}) {
        reflection(mode, m, s, r.msh, r.sel);
        edit fresh(m, s);
        reflection(mode, m, s, fresh.msh, fresh.sel);
        EXPECT_EQ(r.msh.mps, fresh.msh.mps) << "reflection mode " << mode;
        EXPECT_EQ(r.sel.pt, fresh.sel.pt) << "reflection mode " << mode;
    }
    edit c(m, s);
    copyinmesh(m, s, offsets(3, -2), c.msh, c.sel);
    copyinmesh(m, s, offsets(0, 0), c.msh, c.sel);
    EXPECT_EQ(c.msh.mps, m.mps);
    EXPECT_EQ(c.sel.pt, s.pt);
}

} // namespace
} // namespace morvane
