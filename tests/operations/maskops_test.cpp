// Tests of the mask edits: which triangles a selection reaches, what each sub-mode writes, that
// "Invert" reads the destination, and the hand-over of the mask to the destination mesh.
#include "operations/maskops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace morvane {
namespace {

// Each test builds a destination bundle, takes a working copy of it with maskworkcopy, runs
// maskpreview on that copy, and compares the resulting msk with the destination's. The destination
// mask goes into maskpreview as a separate pointer, so the edit is computed from it and not from
// what an earlier preview left in the copy. The destination is expected to stay as it was until
// maskapply hands the mask over and brings its soft-mask data up to date.
constexpr int32_t W = 5, H = 4;

using Pts = std::vector<std::pair<int, int>>;

// The flags are written straight into pt, so checksel has to run afterwards to derive the selected
// triangles and cells from them.
seld select(const Pts& pts) {
    seld s(W, H);
    for (auto [i, j] : pts) s.pt[size_t(s.ptidx(i, j))] = 1;
    s.checksel();
    return s;
}

// In the returned pair, x is the triangle on (i, j), (i+1, j), (i, j+1) and y the one on (i+1, j),
// (i, j+1), (i+1, j+1).
posbyt& cell(mshbs& m, int i, int j) {
    return m.msk[size_t(m.ptidx(i, j))];
}

// A destination bundle with a scattered mask in which cell (1, 1) is open.
std::unique_ptr<mshp> destination() {
    auto d = std::make_unique<mshp>(W, H, 1);
    d->msh.mshini(200, 160);
    // For cell (1, 1) the terms are 3 % 4 = 3 and 4 % 5 = 4, neither zero, so both its triangles
    // get 0.
    for (int j = 0; j <= H; ++j)
        for (int i = 0; i <= W; ++i)
            cell(d->msh, i, j) = {uint8_t((i + 2 * j) % 4 == 0 ? 15 : 0),
                                  uint8_t((3 * i + j) % 5 == 0 ? 15 : 0)};
    // The derived data must be computed after the mask is filled, or d->mch would not match it.
    d->mch.culmtrx(d->msh);
    d->mch.culmask(d->msh);
    return d;
}

TEST(Maskops, SelectionReachesExactlyTheFullySelectedTriangles) {
    // The cell's diagonal joins (2, 1) and (1, 2), so both triangles need these two points. The
    // last two cases select three corners but miss one of them, and so reach nothing.
    struct {
        Pts pts;
        bool ul, lr; // flags of cell (1, 1) expected set to 15
    } cases[] = {
        {{{1, 1}, {2, 1}, {1, 2}, {2, 2}}, true, true}, {{{1, 1}, {2, 1}, {1, 2}}, true, false},
        {{{2, 1}, {1, 2}, {2, 2}}, false, true},        {{{1, 1}, {2, 1}, {2, 2}}, false, false},
        {{{1, 1}, {1, 2}, {2, 2}}, false, false},
    };
    const auto d = destination();
    for (const auto& c : cases) {
        mshbs work = maskworkcopy(d->msh, d->msh);
        maskpreview(maskon, select(c.pts), d->msh.msk.data(), work);
        for (int j = 0; j < H; ++j)
            for (int i = 0; i < W; ++i) {
                const posbyt was = cell(d->msh, i, j), now = cell(work, i, j);
                const bool here = i == 1 && j == 1;
                EXPECT_EQ(now.x, here && c.ul ? 15 : was.x) << i << "," << j;
                EXPECT_EQ(now.y, here && c.lr ? 15 : was.y) << i << "," << j;
            }
    }
}

TEST(Maskops, SubModes) {
    auto d = destination();
    cell(d->msh, 2, 1) = {15, 0};
    cell(d->msh, 3, 1) = {5, 12};
    // These six points enclose cells (2, 1) and (3, 1) completely.
    const seld sel = select({{2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}});
    // Inverting takes each value from 15, so {5, 12} becomes {10, 3}. The unknown modes 3 and 5
    // leave the mask as it was.
    struct {
        int32_t mode;
        posbyt c21, c31;
    } cases[] = {
        {maskon, {15, 15}, {15, 15}}, {maskoff, {0, 0}, {0, 0}}, {maskinvert, {0, 15}, {10, 3}},
        {3, {15, 0}, {5, 12}},        {5, {15, 0}, {5, 12}},
    };
    for (const auto& c : cases) {
        mshbs work = maskworkcopy(d->msh, d->msh);
        maskpreview(c.mode, sel, d->msh.msk.data(), work);
        EXPECT_EQ(cell(work, 2, 1), c.c21) << c.mode;
        EXPECT_EQ(cell(work, 3, 1), c.c31) << c.mode;
        // Cell (1, 1) has only its two right corners selected, too few for a triangle.
        EXPECT_EQ(cell(work, 1, 1), cell(d->msh, 1, 1)) << c.mode;
    }
}

TEST(Maskops, InvertReadsTheDestinationSoRepeatingItKeepsThePreview) {
    auto d = destination();
    cell(d->msh, 0, 0) = {15, 0};
    const seld sel = select({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    mshbs work = maskworkcopy(d->msh, d->msh);
    maskpreview(maskinvert, sel, d->msh.msk.data(), work);
    const std::vector<posbyt> once = work.msk;
    EXPECT_EQ(cell(work, 0, 0), (posbyt{0, 15}));
    // Had the second run read the working copy, {0, 15} would flip back to {15, 0}.
    maskpreview(maskinvert, sel, d->msh.msk.data(), work);
    EXPECT_EQ(work.msk, once);

    // A destination without a mask reads as open.
    maskpreview(maskinvert, sel, nullptr, work);
    // Open counts as 0, so both triangles become 15 - 0 = 15, whatever the copy held before.
    EXPECT_EQ(cell(work, 0, 0), (posbyt{15, 15}));
}

TEST(Maskops, PreviewOfMismatchedSelectionDoesNothing) {
    const auto d = destination();
    mshbs work = maskworkcopy(d->msh, d->msh);
    // One column wider with every point selected, so without the size check the preview would
    // visibly change the mask.
    seld other(W + 1, H);
    std::fill(other.pt.begin(), other.pt.end(), uint8_t(1));
    other.checksel();
    maskpreview(maskon, other, d->msh.msk.data(), work);
    EXPECT_EQ(work.msk, d->msh.msk);
}

// A source window: the working copy carries the source's points and the destination's mask.
TEST(Maskops, ApplyFromASourceChangesOnlyTheDestinationMask) {
    auto d = destination();
    mshp src(W, H, 0);
    src.msh.mshini(300, 300);
    src.sel = select({{1, 1}, {2, 1}, {1, 2}, {2, 2}});
    const std::vector<posflt> srcpts = src.msh.mps, dstpts = d->msh.mps;
    const std::vector<posbyt> before = d->msh.msk;

    mshbs work = maskworkcopy(src.msh, d->msh);
    ASSERT_EQ(work.type, 3);
    EXPECT_EQ(work.mps, srcpts);
    EXPECT_EQ(work.msk, before);
    const seld worksel(src.sel);
    maskpreview(maskon, worksel, d->msh.msk.data(), work);
    // Saved before the apply, because maskapply leaves the previous mask in work.
    const std::vector<posbyt> edited = work.msk;
    ASSERT_TRUE(maskapply(*d, work));

    EXPECT_EQ(d->msh.msk, edited);
    EXPECT_EQ(cell(d->msh, 1, 1), (posbyt{15, 15}));
    EXPECT_EQ(work.msk, before); // the working copy holds the previous mask
    EXPECT_EQ(d->msh.mps, dstpts);
    EXPECT_FALSE(src.msh.hasmask());
    EXPECT_EQ(src.msh.mps, srcpts);

    // The destination's soft-mask data are those of the new mask.
    mshch fresh(d->msh);
    fresh.culmtrx(d->msh);
    fresh.culmask(d->msh);
    mshch old(d->msh);
    mshbs oldmsh(d->msh);
    // The copy was made after the apply, so the earlier mask is put back to get the soft-mask data
    // from before the edit.
    oldmsh.msk = before;
    old.culmtrx(oldmsh);
    old.culmask(oldmsh);
    // Guards against an empty comparison: if the edit altered no entry, stale data in d->mch would
    // pass too.
    bool changed = false;
    for (size_t t = 0; t < fresh.mshmsk.size(); ++t)
        for (int e = 0; e < 6; ++e) {
            EXPECT_EQ(d->mch.mshmsk[t].ngb[e], fresh.mshmsk[t].ngb[e]) << t << " " << e;
            changed |= !(old.mshmsk[t].ngb[e] == fresh.mshmsk[t].ngb[e]);
        }
    EXPECT_TRUE(changed);
}

TEST(Maskops, DroppedPreviewLeavesTheDestinationAlone) {
    auto d = destination();
    const std::vector<posbyt> before = d->msh.msk;
    const std::vector<mshcem> rays = d->mch.mshmsk;
    {
        mshbs work = maskworkcopy(d->msh, d->msh);
        maskpreview(maskon, select({{1, 1}, {2, 1}, {1, 2}, {2, 2}}), d->msh.msk.data(), work);
        // Shows that the preview did edit the copy, so the unchanged destination below means
        // something.
        EXPECT_NE(work.msk, before);
    }
    EXPECT_EQ(d->msh.msk, before);
    for (size_t t = 0; t < rays.size(); ++t)
        for (int e = 0; e < 6; ++e) EXPECT_EQ(d->mch.mshmsk[t].ngb[e], rays[t].ngb[e]);
}

TEST(Maskops, ApplyRefusesAMaskOfAnotherSize) {
    auto d = destination();
    const std::vector<posbyt> before = d->msh.msk;
    mshbs small(W - 1, H, 3);
    EXPECT_FALSE(maskapply(*d, small));
    // The dimensions match here, but type 0 carries no mask, so the refusal has a different cause
    // from the one above.
    mshbs nomask(d->msh, 0);
    EXPECT_FALSE(maskapply(*d, nomask));
    EXPECT_EQ(d->msh.msk, before);
}

} // namespace
} // namespace morvane
