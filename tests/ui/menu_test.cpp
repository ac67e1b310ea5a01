// Mesh window menus: the "Select-Grid" commands on the selection, the display modes, point
// size and background, the three program-wide render settings shared by every mesh window,
// and the menu shortcuts.
#include "ui/maincontroll.h"
#include "ui/mainform.h"
#include "uitest.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

namespace morvane {
namespace {

// Each test triggers an action by its object name and compares state before and after: the
// selection flags in dspsel, the point buffer mshbuf, the counters, the check marks and the
// settings in mc->core. select and selectall set the starting selection without going through a
// menu, and selected reads the result back. The parameterised suites below derive from this
// fixture and share these helpers.
class MenuTest : public uitest::programtest {
  protected:
    void SetUp() override {
        programtest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // test the lines below would go on to use mf after a failed start.
        if (HasFatalFailure()) return;
        ASSERT_NE(mf->dspsel, nullptr);
        // The literals in the tests rest on this size: 20 x 20 cells make 400 squares and 21 x 21
        // = 441 points, with point indices running from 0 to 20.
        ASSERT_EQ(mf->mshbufwd, 20);
        ASSERT_EQ(mf->mshbufht, 20);
    }

    // The search covers the whole object tree of the window and the name must match exactly, case
    // included. A missing item is recorded as a non-fatal failure and null is returned, which is
    // why trigger tests the pointer.
    static QAction* item(mainform* w, const char* name) {
        auto* a = w->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Without a window argument the action is taken from mf. Tests with several windows pass the
    // other one.
    void trigger(const char* name, mainform* w = nullptr) {
        QAction* a = item(w ? w : mf, name);
        if (a) a->trigger();
    }

    // Makes exactly the points (i, j) the displayed selection, as a gesture would commit it.
    void select(const std::vector<posint>& pts) {
        seld& s = *mf->dspsel;
        // Old flags are cleared first, so an empty list leaves nothing selected, and a point
        // listed twice does no harm because its flag is simply set again.
        std::fill(s.pt.begin(), s.pt.end(), uint8_t(0));
        for (posint p : pts) s.pt[size_t(s.ptidx(p.x, p.y))] = 1;
        // The flags must be final before checksel runs, and the buffer is rebuilt last. Without
        // the rebuild, selected would find mshbuf out of step with the flags.
        s.checksel();
        mf->mshbufcul(1);
    }
    void selectall(bool on) {
        seld& s = *mf->dspsel;
        std::fill(s.pt.begin(), s.pt.end(), uint8_t(on ? 1 : 0));
        s.checksel();
        mf->mshbufcul(1);
    }
    // The selected points of the model, and the point buffer's agreement with it.
    std::set<std::pair<int32_t, int32_t>> selected() const {
        // Every call also checks the buffer at all points, not just the selected ones. A command
        // that changes the flags but leaves the buffer stale therefore fails here, even if the
        // returned set is right.
        const seld& s = *mf->dspsel;
        std::set<std::pair<int32_t, int32_t>> r;
        // Both bounds are inclusive because there is one more point than cells in each direction.
        for (int32_t j = 0; j <= s.ht; ++j)
            for (int32_t i = 0; i <= s.wd; ++i) {
                // The same index addresses the flag in the selection and the vertex in the point
                // buffer, so both arrays must keep the same point order.
                const size_t k = size_t(s.ptidx(i, j));
                EXPECT_EQ(mf->mshbuf[k].selv.x, s.pt[k] ? 100 : 0) << i << "," << j;
                if (s.pt[k]) r.insert({i, j});
            }
        return r;
    }
    int32_t npoints() const { return int32_t(mf->dspsel->pt.size()); }
};

// ---------------------------------------------------------------------------------------------
// Extending, shrinking and shifting along one line

struct linecase {
    // Object name for findChild, so the spelling has to follow the form exactly, as with the small
    // t in left02toolStripMenuItem.
    const char* item;
    bool rows; // the command works along rows (Left, Right), else along columns
    // Positions along the tested line, not full points. Entries of after must be distinct, since
    // its size is compared with the count of selected points.
    std::vector<int32_t> before, after;
};

// GoogleTest finds this overload through the argument's namespace and prints the item name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const linecase& c, std::ostream* os) {
    *os << c.item;
}

// Both ends are included, so range(16, 20) gives five values. The result is empty when a is
// greater than b.
std::vector<int32_t> range(int32_t a, int32_t b) {
    std::vector<int32_t> v;
    for (int32_t k = a; k <= b; ++k) v.push_back(k);
    return v;
}

// WithParamInterface adds the parameter to a class that already has a fixture as its base, so the
// helpers of MenuTest stay available.
class MenuLineTest : public MenuTest, public ::testing::WithParamInterface<linecase> {};

TEST_P(MenuLineTest, ChangesOnlyTheLineAsTheItemSays) {
    const linecase& c = GetParam();
    constexpr int32_t line = 5;
    // Turns a position on the line into a point: 3 becomes (3, 5) for a row command and (5, 3) for
    // a column command. One table format thus serves both directions.
    const auto at = [&](int32_t k) { return c.rows ? posint{k, line} : posint{line, k}; };
    std::vector<posint> pts;
    for (int32_t k : c.before) pts.push_back(at(k));
    select(pts);

    trigger(c.item);

    std::set<std::pair<int32_t, int32_t>> want;
    for (int32_t k : c.after) want.insert({at(k).x, at(k).y});
    // The whole mesh is compared, so a point selected by mistake in a neighbouring row or column
    // fails the case too.
    EXPECT_EQ(selected(), want);
    EXPECT_EQ(mf->dspsel->ptsm, int32_t(c.after.size()));
}

// Extending clips at the edge: left05 takes 3 down to 0 and 7 down to 2, which together give 0 to
// 7. Shrinking takes one point off that side of each run, so leftm1 turns 2, 3, 4 into 3, 4, and
// the single point 8 vanishes. Shifting drops what leaves the mesh: shiftL1 loses 0 and moves 5
// and 20 to 4 and 19. The upside items go towards lower j. The shiftR1 item ending in 2 also works
// that way along a column, whatever its name suggests.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuLineTest,
    ::testing::Values(linecase{"left01ToolStripMenuItem", true, {3, 7}, {2, 3, 6, 7}},
                      linecase{"left05ToolStripMenuItem", true, {3, 7}, range(0, 7)},
                      linecase{"left02toolStripMenuItem", true, {10}, {8, 9, 10}},
                      linecase{"left20ToolStripMenuItem", true, {20}, range(0, 20)},
                      linecase{"leftallToolStripMenuItem", true, {3, 12}, range(0, 12)},
                      linecase{"leftm1ToolStripMenuItem", true, {2, 3, 4, 8}, {3, 4}},
                      linecase{"shiftL1ToolStripMenuItem", true, {0, 5, 20}, {4, 19}},
                      linecase{"right01ToolStripMenuItem", true, {3, 7}, {3, 4, 7, 8}},
                      linecase{"right05ToolStripMenuItem", true, {16}, range(16, 20)},
                      linecase{"rightallToolStripMenuItem", true, {3}, range(3, 20)},
                      linecase{"rightm1ToolStripMenuItem", true, {2, 3, 4, 8}, {2, 3}},
                      linecase{"shiftR1ToolStripMenuItem1", true, {0, 20}, {1}},
                      linecase{"upside01ToolStripMenuItem", false, {3, 7}, {2, 3, 6, 7}},
                      linecase{"upsideallToolStripMenuItem", false, {4}, range(0, 4)},
                      linecase{"upsidem1ToolStripMenuItem", false, {2, 3, 4, 8}, {3, 4}},
                      linecase{"shiftR1ToolStripMenuItem2", false, {0, 5}, {4}},
                      linecase{"downside01ToolStripMenuItem", false, {3, 7}, {3, 4, 7, 8}},
                      linecase{"downside20ToolStripMenuItem", false, {0}, range(0, 20)},
                      linecase{"downsidem1ToolStripMenuItem", false, {2, 3, 4, 8}, {2, 3}},
                      linecase{"shiftD1ToolStripMenuItem3", false, {0, 20}, {1}}),
    [](const ::testing::TestParamInfo<linecase>& i) {
        // Test names must be unique and use only letters, digits and underscores. The index keeps
        // the two shiftR1 items apart, as shiftR111 and shiftR115. For left02toolStripMenuItem the
        // search for "Tool" finds nothing, so the full name is kept and the index is appended.
        return std::string(i.param.item).substr(0, std::string(i.param.item).find("Tool")) +
               std::to_string(i.index);
    });

// ---------------------------------------------------------------------------------------------
// Whole-mesh selection commands

TEST_F(MenuTest, SelectReleaseAndInvertGrids) {
    // Inverting two selected points must leave 441 - 2 = 439. The release that follows therefore
    // starts from a nearly full selection, and select all starts from an empty one.
    select({{1, 1}, {4, 2}});
    trigger("inversionToolStripMenuItem");
    auto s = selected();
    EXPECT_EQ(int32_t(s.size()), npoints() - 2);
    EXPECT_FALSE(s.count({1, 1}));
    EXPECT_FALSE(s.count({4, 2}));

    trigger("releaseAllToolStripMenuItem");
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(mf->dspsel->ptsm, 0);

    trigger("selectAllToolStripMenuItem");
    EXPECT_EQ(int32_t(selected().size()), npoints());
    // With every point selected, all 20 x 20 cells count as selected squares.
    EXPECT_EQ(mf->dspsel->sqsm, 400);
}

TEST_F(MenuTest, InvertSquaresKeepsThePointsOfCellsNotFullySelected) {
    // The command works by cell: a point ends up selected if at least one cell touching it was not
    // fully selected. With nothing selected no cell is full, so every point is taken. With
    // everything selected every cell is full and none remains.
    selectall(false);
    trigger("invertionsqToolStripMenuItem");
    EXPECT_EQ(int32_t(selected().size()), npoints());

    selectall(true);
    trigger("invertionsqToolStripMenuItem");
    EXPECT_TRUE(selected().empty());

    // A 3 x 3 block of points: only its centre has four full cells around it.
    std::vector<posint> block;
    for (int32_t j = 5; j <= 7; ++j)
        for (int32_t i = 5; i <= 7; ++i) block.push_back({i, j});
    select(block);
    trigger("invertionsqToolStripMenuItem");
    const auto s = selected();
    // The other eight points of the block stay selected because each also touches a cell reaching
    // outside it. Point (5, 5), for example, is a corner of cell (4, 4), whose point (4, 4) is not
    // selected. That leaves 441 - 1 = 440.
    EXPECT_EQ(int32_t(s.size()), npoints() - 1);
    EXPECT_FALSE(s.count({6, 6}));
}

struct maskcase {
    const char* what;
    std::vector<posint> cells; // masked cells (i, j)
    // Written unchanged to each listed cell. The table uses both components set, {15, 15}, and
    // only the first set, {15, 0}.
    posbyt flags;
    std::vector<posint> cleared; // points left unselected
};

void PrintTo(const maskcase& c, std::ostream* os) {
    *os << c.what;
}

class MenuUnmaskedTest : public MenuTest, public ::testing::WithParamInterface<maskcase> {};

TEST_P(MenuUnmaskedTest, SelectsEveryPointWithAnUnmaskedCell) {
    const maskcase& c = GetParam();
    // What was selected before does not count: the first row and column and the block's
    // centre are selected to begin with.
    std::vector<posint> before{{4, 4}};
    // The corner (0, 0) is inserted twice, which select tolerates. These points matter where a
    // case expects them cleared: (0, 0) in "corner" and (4, 4) in "block" would survive if the
    // command only added to the selection.
    for (int32_t k = 0; k <= 20; ++k) before.insert(before.end(), {{k, 0}, {0, k}});
    select(before);
    // Taken by reference, so the mask written below goes into the mesh held by the document
    // itself.
    mshbs& m = mc->dt[1][0]->msh->msh;
    if (!c.cells.empty()) {
        // The mask is sized by points although it describes cells. A cell is stored at the index
        // of its lowest corner point, so cell (19, 19) uses the index of point (19, 19), and the
        // entries of the last row and column belong to no cell.
        m.msk.assign(size_t(m.npoints()), posbyt{0, 0});
        for (posint p : c.cells) m.msk[size_t(m.ptidx(p.x, p.y))] = c.flags;
    }
    mf->mshbufcul(1);

    trigger("unmaskedToolStripMenuItem");

    const auto s = selected();
    // The count catches points that were wrongly left out, while the loop below names the ones
    // that should be missing.
    EXPECT_EQ(int32_t(s.size()), npoints() - int32_t(c.cleared.size()));
    for (posint p : c.cleared) EXPECT_FALSE(s.count({p.x, p.y})) << p.x << "," << p.y;
}

// Cells run from 0 to 19 in each direction, 400 in all, whereas allpoints goes up to 20 and yields
// 441.
std::vector<posint> allcells() {
    std::vector<posint> v;
    for (int32_t j = 0; j < 20; ++j)
        for (int32_t i = 0; i < 20; ++i) v.push_back({i, j});
    return v;
}

std::vector<posint> allpoints() {
    std::vector<posint> v;
    for (int32_t j = 0; j <= 20; ++j)
        for (int32_t i = 0; i <= 20; ++i) v.push_back({i, j});
    return v;
}

// A point is dropped only when all cells around it are masked. Masking (8, 8) alone clears
// nothing, since each of its corners touches three other cells. Mesh corners have a single cell,
// so (0, 0) clears point (0, 0) and (19, 19) clears (20, 20). The block of four surrounds only (4,
// 4). In "oneflag" the same block carries just the first component, and that is not enough to drop
// the point.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuUnmaskedTest,
    ::testing::Values(maskcase{"nomask", {}, {0, 0}, {}},
                      maskcase{"onecell", {{8, 8}}, {15, 15}, {}},
                      maskcase{"corner", {{0, 0}}, {15, 15}, {{0, 0}}},
                      maskcase{"farcorner", {{19, 19}}, {15, 15}, {{20, 20}}},
                      maskcase{"block", {{3, 3}, {4, 3}, {3, 4}, {4, 4}}, {15, 15}, {{4, 4}}},
                      maskcase{"oneflag", {{3, 3}, {4, 3}, {3, 4}, {4, 4}}, {15, 0}, {}},
                      maskcase{"everything", allcells(), {15, 15}, allpoints()}),
    [](const ::testing::TestParamInfo<maskcase>& i) { return std::string(i.param.what); });

TEST_F(MenuTest, CopySecondTakesTheSelectionOfTheDocumentListedSecond) {
    ASSERT_GE(mf->dtlstnm, 2);
    const posint e = mf->dtlst[1];
    // The list entry is an index pair into mc->dt. Only the remainder of x by 2 selects the first
    // index, and y is used as it stands.
    seld& other = mc->dt[size_t(e.x % 2)][size_t(e.y)]->msh->sel;
    // If both were the same object, the lines below would write the expected result straight into
    // the displayed selection and the test would prove nothing.
    ASSERT_NE(&other, mf->dspsel);
    std::fill(other.pt.begin(), other.pt.end(), uint8_t(0));
    other.pt[size_t(other.ptidx(2, 9))] = 1;
    other.pt[size_t(other.ptidx(17, 0))] = 1;
    // Point (5, 5) must be gone afterwards, which shows that the copy replaces the selection and
    // does not merge with it.
    select({{5, 5}});

    trigger("copy2ndTo1stToolStripMenuItem");

    EXPECT_EQ(selected(), (std::set<std::pair<int32_t, int32_t>>{{2, 9}, {17, 0}}));
    EXPECT_EQ(mf->dspsel->ptsm, 2);
}

// ---------------------------------------------------------------------------------------------
// Display modes and point size

TEST_F(MenuTest, MeshOnTogglesBetweenFullAndNothing) {
    // A menu's availability is read from its action, the entry that stands for it in the menu bar.
    const auto enabled = [](QMenu* m) { return m->menuAction()->isEnabled(); };
    // Starting from a partial mode shows that the first toggle goes to full display and not to
    // off. The sequence is 4, 10, 0, 10.
    trigger("meshon4ToolStripMenuItem");
    ASSERT_EQ(mf->meshon, 4);
    trigger("meshOnToolStripMenuItem");
    EXPECT_EQ(mf->meshon, 10);
    EXPECT_TRUE(mf->meshOnToolStripMenuItem->isChecked());
    EXPECT_FALSE(mf->meshon4ToolStripMenuItem->isChecked());

    trigger("meshOnToolStripMenuItem");
    EXPECT_EQ(mf->meshon, 0);
    EXPECT_FALSE(mf->meshOnToolStripMenuItem->isChecked());
    EXPECT_FALSE(enabled(mf->FileToolStripMenuItem));
    EXPECT_FALSE(enabled(mf->selectGridToolStripMenuItem));
    // The display menu has to stay available, because it is the way back from the empty display.
    EXPECT_TRUE(enabled(mf->displayToolStripMenuItem));

    // The selection commands rest while their menu is off.
    select({});
    trigger("selectAllToolStripMenuItem");
    EXPECT_TRUE(selected().empty());

    trigger("meshOnToolStripMenuItem");
    EXPECT_EQ(mf->meshon, 10);
    EXPECT_TRUE(enabled(mf->FileToolStripMenuItem));
    EXPECT_TRUE(enabled(mf->selectGridToolStripMenuItem));
}

struct partialcase {
    const char* item;
    uint8_t meshon;
    bool menus; // File and Select-Grid available
};

void PrintTo(const partialcase& c, std::ostream* os) {
    *os << c.item;
}

class MenuPartialTest : public MenuTest, public ::testing::WithParamInterface<partialcase> {};

TEST_P(MenuPartialTest, ChecksOnlyItselfAndSetsTheMenus) {
    const partialcase& c = GetParam();
    // Only growth of the draw counter is required, so the test does not depend on how many
    // repaints the change causes.
    const int64_t draws = mf->bufferdraws;
    trigger(c.item);
    EXPECT_EQ(mf->meshon, c.meshon);
    EXPECT_GT(mf->bufferdraws, draws);
    // All six modes are visited, so the case fails if the previous mode keeps its mark. The name
    // is compared as a std::string because comparing the char pointers would compare addresses.
    for (const char* n :
         {"meshOnToolStripMenuItem", "meshon5ToolStripMenuItem", "meshon4ToolStripMenuItem",
          "meshon3ToolStripMenuItem", "meshon2ToolStripMenuItem", "meshon1ToolStripMenuItem"})
        EXPECT_EQ(item(mf, n)->isChecked(), std::string(n) == c.item) << n;
    EXPECT_EQ(mf->FileToolStripMenuItem->menuAction()->isEnabled(), c.menus);
    EXPECT_EQ(mf->selectGridToolStripMenuItem->menuAction()->isEnabled(), c.menus);
}

// The two menus stay available from mode 3 upwards and are disabled in modes 2 and 1, as they are
// with the display off.
INSTANTIATE_TEST_SUITE_P(Menu, MenuPartialTest,
                         ::testing::Values(partialcase{"meshon5ToolStripMenuItem", 5, true},
                                           partialcase{"meshon4ToolStripMenuItem", 4, true},
                                           partialcase{"meshon3ToolStripMenuItem", 3, true},
                                           partialcase{"meshon2ToolStripMenuItem", 2, false},
                                           partialcase{"meshon1ToolStripMenuItem", 1, false}));

TEST_F(MenuTest, SizeOfPointSetsTheMarkersAndOneMark) {
    // The starting size is the reference: the large setting must exceed it and the small one must
    // fall below it.
    const int32_t mid = mf->grdsz1;
    trigger("point03ToolStripMenuItem");
    EXPECT_EQ(mf->grdszfct, 7);
    EXPECT_GT(mf->grdsz1, mid);
    // The marker's x lies one marker size left of the point. This holds only if the buffer was
    // rebuilt with the new size.
    EXPECT_EQ(mf->mshbuf[0].mrk.x, mf->mshbuf[0].pos.x - mf->grdsz1);
    EXPECT_TRUE(mf->point03ToolStripMenuItem->isChecked());
    EXPECT_FALSE(mf->point02ToolStripMenuItem->isChecked());

    trigger("point01ToolStripMenuItem");
    EXPECT_EQ(mf->grdszfct, 3);
    EXPECT_LT(mf->grdsz1, mid);
    EXPECT_TRUE(mf->point01ToolStripMenuItem->isChecked());
    EXPECT_FALSE(mf->point03ToolStripMenuItem->isChecked());
}

TEST_F(MenuTest, RedrawRendersTheCompositeOnce) {
    // Counters are compared as differences, so renders made while the window was set up do not
    // matter.
    const int64_t renders = mc->core.rendercount;
    trigger("redrawToolStripMenuItem");
    EXPECT_EQ(mc->core.rendercount, renders + 1);
}

// ---------------------------------------------------------------------------------------------
// Background

TEST_F(MenuTest, BackgroundOfAMissingReferenceOrTheSameOneRendersNothing) {
    EXPECT_TRUE(mf->backToolStripMenuItem->isEnabled());
    EXPECT_FALSE(mf->ref1ToolStripMenuItem->isEnabled());
    EXPECT_FALSE(mf->ref2ToolStripMenuItem->isEnabled());
    EXPECT_FALSE(mf->ref3ToolStripMenuItem->isEnabled());

    const int64_t renders = mc->core.rendercount;
    trigger("backToolStripMenuItem");
    // No reference is loaded, so this item is disabled. Neither trigger may render, change the
    // background number or move the mark.
    trigger("ref2ToolStripMenuItem");
    EXPECT_EQ(mc->core.rendercount, renders);
    EXPECT_EQ(mc->core.dstimgnm, 0);
    EXPECT_TRUE(mf->backToolStripMenuItem->isChecked());
    EXPECT_FALSE(mf->ref2ToolStripMenuItem->isChecked());
}

TEST_F(MenuTest, BackgroundOfAReferenceRendersOnceAndMarksEveryWindow) {
    mc->addmain(1);
    // Pending events are handled first, so that the new window has caught up before its state is
    // read.
    QApplication::processEvents();
    mainform* mf2 = mc->mflst[1];
    ASSERT_NE(mf2, nullptr);
    auto ref = std::make_shared<dtm>();
    ref->type = 2;
    ref->img = maincore::makeinitialimage(QColor(255, 0, 0), 1);
    ref->makeimd();
    // The reference uses the mesh of the first document instead of one of its own.
    ref->msh = mc->dt[1][0]->msh;
    mc->dt[1][2] = ref;
    // The slot was filled directly, without a load command, so the menu must be told to look again
    // before ref2 becomes available.
    mf->backgroundmenusetting(1);
    ASSERT_TRUE(mf->ref2ToolStripMenuItem->isEnabled());
    EXPECT_FALSE(mf->ref1ToolStripMenuItem->isEnabled());

    const int64_t renders = mc->core.rendercount;
    trigger("ref2ToolStripMenuItem");
    // The background number matches the slot index used above, and 0 stands for no reference.
    EXPECT_EQ(mc->core.dstimgnm, 2);
    EXPECT_EQ(mc->core.rendercount, renders + 1);
    for (mainform* w : {mf, mf2}) {
        EXPECT_TRUE(w->ref2ToolStripMenuItem->isChecked());
        EXPECT_FALSE(w->backToolStripMenuItem->isChecked());
    }

    trigger("backToolStripMenuItem");
    EXPECT_EQ(mc->core.dstimgnm, 0);
    EXPECT_EQ(mc->core.rendercount, renders + 2);
}

// ---------------------------------------------------------------------------------------------
// Program-wide render settings

struct settingcase {
    const char* item;
    // The settings differ in member and type, so each case supplies its own reader, converted to
    // float. The expected values are small whole numbers, which makes the exact comparison
    // reliable.
    std::function<float(const maincontroll&)> value;
    float expected;
    // Items of the setting, and which of them show a mark afterwards.
    std::vector<const char*> items;
    // Matched to items by position, so both lists need the same length and order.
    std::vector<bool> marks;
};

void PrintTo(const settingcase& c, std::ostream* os) {
    *os << c.item;
}

class MenuSettingTest : public MenuTest, public ::testing::WithParamInterface<settingcase> {};

TEST_P(MenuSettingTest, RendersOnceAndEveryWindowShowsIt) {
    const settingcase& c = GetParam();
    // The second window is opened before the counters are read, so its own opening is not mistaken
    // for an effect of the command.
    mc->addmain(1);
    QApplication::processEvents();
    mainform* mf2 = mc->mflst[1];
    ASSERT_NE(mf2, nullptr);
    const int64_t renders = mc->core.rendercount;
    const int64_t draws2 = mf2->bufferdraws;

    trigger(c.item);

    EXPECT_EQ(c.value(*mc), c.expected);
    // The composite is shared, so two open windows must still cost one render, while each window
    // redraws and updates its marks.
    EXPECT_EQ(mc->core.rendercount, renders + 1);
    EXPECT_GT(mf2->bufferdraws, draws2);
    for (mainform* w : {mf, mf2})
        for (size_t k = 0; k < c.items.size(); ++k)
            EXPECT_EQ(item(w, c.items[k])->isChecked(), c.marks[k])
                << c.items[k] << " in window " << w->frmnm;

    // A window opened afterwards reads the setting.
    mc->addmain(2);
    QApplication::processEvents();
    ASSERT_NE(mc->mflst[2], nullptr);
    for (size_t k = 0; k < c.items.size(); ++k)
        EXPECT_EQ(item(mc->mflst[2], c.items[k])->isChecked(), c.marks[k]) << c.items[k];
}

// The order fixes the meaning of the marks in the edge cases: the fourth entry of each list
// belongs to edge4.
const std::vector<const char*> edgeitems{"edge0ToolStripMenuItem", "edge1ToolStripMenuItem",
                                         "edge2ToolStripMenuItem", "edge4ToolStripMenuItem",
                                         "edge6ToolStripMenuItem"};

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuSettingTest,
    ::testing::Values(settingcase{"edge4ToolStripMenuItem",
                                  [](const maincontroll& m) { return m.core.mskwd; },
                                  4,
                                  edgeitems,
                                  {false, false, false, true, false}},
                      settingcase{"edge0ToolStripMenuItem",
                                  [](const maincontroll& m) { return m.core.mskwd; },
                                  0,
                                  edgeitems,
                                  {true, false, false, false, false}},
                      settingcase{"antialiasToolStripMenuItem",
                                  [](const maincontroll& m) { return float(m.core.antialiasch); },
                                  1,
                                  {"antialiasToolStripMenuItem"},
                                  {true}},
                      settingcase{
                          "thinDifToolStripMenuItem",
                          [](const maincontroll& m) { return float(m.core.thindiffusionch); },
                          0,
                          {"thinDifToolStripMenuItem"},
                          {false}}));

TEST_F(MenuTest, TogglingTwiceFromEitherWindowReturnsTheSetting) {
    mc->addmain(1);
    QApplication::processEvents();
    mainform* mf2 = mc->mflst[1];
    ASSERT_NE(mf2, nullptr);
    trigger("antialiasToolStripMenuItem");
    ASSERT_EQ(mc->core.antialiasch, 1);
    // The second window has to act on the shared value. If it had missed the first change, its
    // toggle could set the value to 1 again instead of returning it to 0.
    trigger("antialiasToolStripMenuItem", mf2);
    EXPECT_EQ(mc->core.antialiasch, 0);
    EXPECT_FALSE(mf->antialiasToolStripMenuItem->isChecked());
    EXPECT_FALSE(mf2->antialiasToolStripMenuItem->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Shortcuts

TEST_F(MenuTest, ShortcutsAreDistinctAndShownOnTheirItems) {
    const std::vector<std::pair<const char*, QKeySequence>> want{
        {"selectAllToolStripMenuItem", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"releaseAllToolStripMenuItem", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)},
        {"inversionToolStripMenuItem", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"redrawToolStripMenuItem", QKeySequence(Qt::Key_F5)},
        {"meshOnToolStripMenuItem", QKeySequence(Qt::CTRL | Qt::Key_M)},
        {"loadImageToolStripMenuItem", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"saveImageToolStripMenuItem", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"loadMeshToolStripMenuItem", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {"saveMeshToolStripMenuItem", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}};
    for (const auto& [name, key] : want) EXPECT_EQ(item(mf, name)->shortcut(), key) << name;

    std::set<QString> seen;
    for (QAction* a : mf->menuStrip1->findChildren<QAction*>()) {
        // Items without a shortcut are skipped, since their empty strings would collide in the set
        // and look like duplicates.
        if (a->shortcut().isEmpty()) continue;
        // Insertion fails when the key is already present. Qt does not run either action normally
        // when two active ones share a shortcut, so a duplicate would disable both.
        EXPECT_TRUE(seen.insert(a->shortcut().toString()).second) << a->objectName().toStdString();
    }
    // Equal sizes mean the menu holds no shortcut beyond the table, so a new one must be added to
    // the list above.
    EXPECT_EQ(seen.size(), want.size());
}

TEST_F(MenuTest, CtrlASelectsAllWhileTheMenuIsOn) {
    mf->activateWindow();
    // Shortcuts of a window respond only while it is active, so the key clicks must wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(mf));
    select({{1, 1}});
    QTest::keyClick(mf, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(int32_t(selected().size()), npoints());

    QTest::keyClick(mf, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(selected().empty());

    // With the overlay off the selection commands are off too, shortcut or not.
    QTest::keyClick(mf, Qt::Key_M, Qt::ControlModifier);
    ASSERT_EQ(mf->meshon, 0);
    QTest::keyClick(mf, Qt::Key_A, Qt::ControlModifier);
    // The selection was already empty before the last key click, so a command that still ran would
    // show up as 441 points.
    EXPECT_TRUE(selected().empty());
}

} // namespace
} // namespace morvane
