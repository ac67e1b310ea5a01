// Mesh window: the "Select-Grid" commands, which change only which mesh points are selected,
// and the "Display" commands: what the window draws over its picture and the three render
// settings shared by the whole program.
#include "ui/mainform.h"

#include "ui/maincontroll.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <array>
#include <cstddef>
#include <vector>

namespace morvane {

namespace {

// The sides the selection grows, shrinks or moves towards.
enum class side { left, right, upside, downside };

// Calls f(first, step, count) for every line of a (wd + 1) x (ht + 1) grid along the side's
// direction: rows for left and right, columns for upside and downside. The line is walked
// towards the side when toward is set, away from it otherwise.
template <class F> void eachline(side s, int32_t wd, int32_t ht, bool toward, F&& f) {
    // The buffer is stored row by row with wd + 1 points to a row, so a neighbour in the same row
    // is 1 record away and a neighbour in the same column is rowlen records away.
    const ptrdiff_t rowlen = ptrdiff_t(wd) + 1;
    const bool rows = s == side::left || s == side::right;
    const int32_t nlines = rows ? ht + 1 : wd + 1;
    const int32_t count = rows ? wd + 1 : ht + 1;
    const ptrdiff_t along = rows ? 1 : rowlen;
    const ptrdiff_t across = rows ? rowlen : 1;
    // Towards the left or the top walks the indices downwards.
    const bool down = (s == side::left || s == side::upside) == toward;
    // On a grid of wd 3 and ht 2 (rows of 4 points), side::left with toward set gives first 3, 7
    // and 11, step -1 and count 4. side::upside without toward gives first 0 to 3, step 4 and
    // count 3.
    const ptrdiff_t step = down ? -along : along;
    for (int32_t l = 0; l < nlines; ++l) {
        // A downward walk starts at the line's far end, (count - 1) * along beyond its lowest
        // index, so that the count steps stay inside the line.
        const ptrdiff_t first = l * across + (down ? (count - 1) * along : 0);
        f(first, step, count);
    }
}

// Every selected point selects the n - 1 points after it along the line.
void extendline(mshbufrec* p, ptrdiff_t step, int32_t count, int32_t n) {
    // run counts the points still to be selected, the current one included, which is why n is one
    // more than the number of points added.
    int32_t run = 0;
    for (int32_t k = 0; k < count; ++k, p += step) {
        if (p->selv.x > 0) run = n;
        if (run > 0) {
            p->selv.x = 100;
            --run;
        }
    }
}

// Each run of selected points loses its first point along the line.
void trimline(mshbufrec* p, ptrdiff_t step, int32_t count) {
    bool start = true;
    for (int32_t k = 0; k < count; ++k, p += step) {
        if (p->selv.x <= 0) {
            // An unselected point ends the run, and the next selected one counts as a first point
            // again.
            start = true;
        } else if (start) {
            p->selv.x = 0;
            start = false;
        }
    }
}

// Each point takes the value of the next one along the line; the last becomes 0.
void shiftline(mshbufrec* p, ptrdiff_t step, int32_t count) {
    // The loop makes count - 1 moves, so p[step] stays within the line and p ends on its last
    // point. Each value is read before its own record is overwritten, so no copy of the line is
    // needed. 100 0 100 becomes 0 100 0, and the first value is dropped.
    for (int32_t k = 1; k < count; ++k, p += step) p->selv.x = p[step].selv.x;
    p->selv.x = 0;
}

// Sets the mark without running a command: setChecked emits toggled, while the commands are
// connected to triggered. A null action is skipped.
void check(QAction* a, bool on) {
    if (a) a->setChecked(on);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Connections

void mainform::menuconnect() {
    // A second round of connections would run each command twice per click, and a toggle such as
    // antialias would then undo itself.
    if (menuconnected) return;
    menuconnected = true;

    // Menu items that were not created are skipped, so a partly built menu can still be connected.
    const auto on = [this](QAction* a, void (mainform::*f)()) {
        if (a) connect(a, &QAction::triggered, this, f);
    };
    const auto key = [](QAction* a, QKeySequence k) {
        if (a) a->setShortcut(k);
    };

    // Shortcuts of the file items; their commands are connected with the file commands.
    key(loadImageToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::Key_O));
    key(saveImageToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::Key_S));
    key(loadMeshToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    key(saveMeshToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));

    key(selectAllToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::Key_A));
    key(releaseAllToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    key(inversionToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::Key_I));
    key(redrawToolStripMenuItem, QKeySequence(Qt::Key_F5));
    key(meshOnToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::Key_M));

    on(selectAllToolStripMenuItem, &mainform::selectAllToolStripMenuItem_Click);
    on(releaseAllToolStripMenuItem, &mainform::releaseAllToolStripMenuItem_Click);
    on(inversionToolStripMenuItem, &mainform::inversionToolStripMenuItem_Click);
    on(invertionsqToolStripMenuItem, &mainform::invertionsqToolStripMenuItem_Click);

    using handler = void (mainform::*)();
    // Rows are in the order left, right, upside, downside and columns in the order of the seven
    // menu items. Both must match the items table below, since only the position ties an action to
    // its handler. The handlers' names are no guide here: shiftR1ToolStripMenuItem2_Click belongs
    // to the upside row.
    static constexpr std::array<std::array<handler, 7>, 4> sides{{
        {&mainform::leftallToolStripMenuItem_Click, &mainform::left20ToolStripMenuItem_Click,
         &mainform::left05ToolStripMenuItem_Click, &mainform::left02toolStripMenuItem_Click,
         &mainform::left01ToolStripMenuItem_Click, &mainform::leftm1ToolStripMenuItem_Click,
         &mainform::shiftL1ToolStripMenuItem_Click},
        {&mainform::rightallToolStripMenuItem_Click, &mainform::right20ToolStripMenuItem_Click,
         &mainform::right05ToolStripMenuItem_Click, &mainform::right02toolStripMenuItem_Click,
         &mainform::right01ToolStripMenuItem_Click, &mainform::rightm1ToolStripMenuItem_Click,
         &mainform::shiftR1ToolStripMenuItem1_Click},
        {&mainform::upsideallToolStripMenuItem_Click, &mainform::upside20ToolStripMenuItem_Click,
         &mainform::upside05ToolStripMenuItem_Click, &mainform::upside02toolStripMenuItem_Click,
         &mainform::upside01ToolStripMenuItem_Click, &mainform::upsidem1ToolStripMenuItem_Click,
         &mainform::shiftR1ToolStripMenuItem2_Click},
        {&mainform::downsideallToolStripMenuItem_Click,
         &mainform::downside20ToolStripMenuItem_Click, &mainform::downside05ToolStripMenuItem_Click,
         &mainform::downside02toolStripMenuItem_Click, &mainform::downside01ToolStripMenuItem_Click,
         &mainform::downsidem1ToolStripMenuItem_Click, &mainform::shiftD1ToolStripMenuItem3_Click},
    }};
    // Pointers to the arrays, in the same order as the rows of sides.
    const std::array<const std::array<QAction*, 7>*, 4> items{&leftitems, &rightitems, &upsideitems,
                                                              &downsideitems};
    for (size_t s = 0; s < 4; ++s)
        for (size_t k = 0; k < 7; ++k) on((*items[s])[k], sides[s][k]);
    on(unmaskedToolStripMenuItem, &mainform::unmaskedToolStripMenuItem_Click);
    on(copy2ndTo1stToolStripMenuItem, &mainform::copy2ndTo1stToolStripMenuItem_Click);

    on(redrawToolStripMenuItem, &mainform::redrawToolStripMenuItem_Click);
    on(meshOnToolStripMenuItem, &mainform::meshOnToolStripMenuItem_Click);
    on(meshon5ToolStripMenuItem, &mainform::meshon5ToolStripMenuItem_Click);
    on(meshon4ToolStripMenuItem, &mainform::meshon4ToolStripMenuItem_Click);
    on(meshon3ToolStripMenuItem, &mainform::meshon3ToolStripMenuItem_Click);
    on(meshon2ToolStripMenuItem, &mainform::meshon2ToolStripMenuItem_Click);
    on(meshon1ToolStripMenuItem, &mainform::meshon1ToolStripMenuItem_Click);
    on(point01ToolStripMenuItem, &mainform::point01ToolStripMenuItem_Click);
    on(point02ToolStripMenuItem, &mainform::point02ToolStripMenuItem_Click);
    on(point03ToolStripMenuItem, &mainform::point03ToolStripMenuItem_Click);
    on(backToolStripMenuItem, &mainform::backToolStripMenuItem_Click);
    on(ref1ToolStripMenuItem, &mainform::ref1ToolStripMenuItem_Click);
    on(ref2ToolStripMenuItem, &mainform::ref2ToolStripMenuItem_Click);
    on(ref3ToolStripMenuItem, &mainform::ref3ToolStripMenuItem_Click);
    on(edge0ToolStripMenuItem, &mainform::edge0ToolStripMenuItem_Click);
    on(edge1ToolStripMenuItem, &mainform::edge1ToolStripMenuItem_Click);
    on(edge2ToolStripMenuItem, &mainform::edge2ToolStripMenuItem_Click);
    on(edge4ToolStripMenuItem, &mainform::edge4ToolStripMenuItem_Click);
    on(edge6ToolStripMenuItem, &mainform::edge6ToolStripMenuItem_Click);
    on(antialiasToolStripMenuItem, &mainform::antialiasToolStripMenuItem_Click);
    on(thinDifToolStripMenuItem, &mainform::thinDifToolStripMenuItem_Click);
}

// ---------------------------------------------------------------------------------------------
// Selection commands

namespace {

// Whether the point buffer holds one record per point of its grid.
bool gridready(const std::vector<mshbufrec>& b, int32_t wd, int32_t ht) {
    // The signs are tested first because a negative size would turn into a huge number in the
    // cast. A grid of 4 x 3 cells needs 5 * 4 = 20 records. Even a 0 x 0 grid needs one, so an
    // empty buffer is not ready.
    return wd >= 0 && ht >= 0 && b.size() == size_t(wd + 1) * size_t(ht + 1);
}

// Whether the commands of a menu may run: its items may be triggered while it is disabled.
bool menuon(const QMenu* m) {
    // A missing menu counts as disabled here, whereas the File commands treat a missing File menu
    // as enabled.
    return m && m->menuAction()->isEnabled();
}

} // namespace

// n counts the selected point itself, so leftadd(3) adds two points to its left. The rows are
// walked from right to left, which puts the points after a selected one on its left side. A buffer
// that doesn't match its grid is left as it is, here and in the other side methods, because the
// walk indexes it by grid position.
void mainform::leftadd(int32_t n) {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::left, mshbufwd, mshbufht, true,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { extendline(&mshbuf[size_t(i)], s, c, n); });
}

// Rows are walked from left to right, so the selection grows to the right.
void mainform::rightadd(int32_t n) {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::right, mshbufwd, mshbufht, true,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { extendline(&mshbuf[size_t(i)], s, c, n); });
}

// Columns are walked from the bottom to the top, so the selection grows upward.
void mainform::upsideadd(int32_t n) {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::upside, mshbufwd, mshbufht, true,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { extendline(&mshbuf[size_t(i)], s, c, n); });
}

// Columns are walked from the top to the bottom, so the selection grows downward.
void mainform::downsideadd(int32_t n) {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::downside, mshbufwd, mshbufht, true,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { extendline(&mshbuf[size_t(i)], s, c, n); });
}

// The walk goes away from the side, here from left to right, so the first point of a run is its
// leftmost one and the selection retreats from the left. With toward set it would lose its right
// edge instead.
void mainform::leftminus() {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::left, mshbufwd, mshbufht, false,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { trimline(&mshbuf[size_t(i)], s, c); });
}

// Walked from right to left, so each run in a row loses its rightmost point.
void mainform::rightminus() {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::right, mshbufwd, mshbufht, false,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { trimline(&mshbuf[size_t(i)], s, c); });
}

// Walked from top to bottom, so each run in a column loses its topmost point.
void mainform::upsideminus() {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::upside, mshbufwd, mshbufht, false,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { trimline(&mshbuf[size_t(i)], s, c); });
}

// Walked from bottom to top, so each run in a column loses its lowest point.
void mainform::downsideminus() {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::downside, mshbufwd, mshbufht, false,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { trimline(&mshbuf[size_t(i)], s, c); });
}

// Walked from left to right, so a point takes the value of its right neighbour and the pattern
// moves one point left. What stood in the leftmost column is lost and the rightmost column becomes
// unselected.
void mainform::leftshift() {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::left, mshbufwd, mshbufht, false,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { shiftline(&mshbuf[size_t(i)], s, c); });
}

// Walked from right to left: values come from the left neighbour, and the leftmost column becomes
// unselected.
void mainform::rightshift() {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::right, mshbufwd, mshbufht, false,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { shiftline(&mshbuf[size_t(i)], s, c); });
}

// Walked from top to bottom: values come from the point below, and the bottom row becomes
// unselected.
void mainform::upsideshift() {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::upside, mshbufwd, mshbufht, false,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { shiftline(&mshbuf[size_t(i)], s, c); });
}

// Walked from bottom to top: values come from the point above, and the top row becomes unselected.
void mainform::downsideshift() {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    eachline(side::downside, mshbufwd, mshbufht, false,
             [&](ptrdiff_t i, ptrdiff_t s, int32_t c) { shiftline(&mshbuf[size_t(i)], s, c); });
}

// Needs no grid check, because the records are written without regard to their position; an empty
// buffer is simply passed over.
void mainform::setallselv(int32_t v) {
    for (mshbufrec& r : mshbuf) r.selv.x = v;
}

// This swaps the two states only for the values 0 and 100, which are the ones the selection
// commands write. A value in between, such as 30, would become 70 and still count as selected.
void mainform::invertgrids() {
    for (mshbufrec& r : mshbuf) r.selv.x = 100 - r.selv.x;
}

namespace {

// Row 0 and the first point of every further row are cleared; then, in row order, the point
// (i, j) is cleared when its upper-left cell is full, else that cell's four corners are
// selected. No cell reaches a point before the point's own visit, so afterwards a point is
// selected exactly when one of its cells is not full.
template <class F>
void selectopencorners(std::vector<mshbufrec>& b, int32_t wd, int32_t ht, F&& full) {
    const size_t rowlen = size_t(wd) + 1;
    mshbufrec* r1 = b.data();
    // Points of row 0 have no cell above them and so no visit of their own that could clear the
    // old selection. It has to go before the first cell is looked at.
    for (size_t i = 0; i < rowlen; ++i) r1[i].selv.x = 0;
    for (int32_t j = 1; j <= ht; ++j) {
        // r0 is the row above and r1 the current one, so the cell under test lies between them.
        mshbufrec* r0 = r1;
        r1 += rowlen;
        r1[0].selv.x = 0;
        for (int32_t i = 1; i <= wd; ++i) {
            // full gets the cell's column and row and the record of its upper-left corner. It must
            // not depend on selv.x, which this walk is overwriting. With two cells in one row, the
            // first full and the second open, the visit at i = 1 clears its point and the visit at
            // i = 2 selects both points of columns 1 and 2; column 0 stays clear.
            if (full(i - 1, j - 1, r0[i - 1])) {
                r1[i].selv.x = 0;
            } else {
                r0[i - 1].selv.x = r0[i].selv.x = 100;
                r1[i - 1].selv.x = r1[i].selv.x = 100;
            }
        }
    }
}

} // namespace

// Works from the squares recorded in dspsel, not from the points in the buffer, and keeps the
// border between the two areas selected. In a single row of four squares with sq 4, 4, 0, 0, point
// columns 2, 3 and 4 end up selected; invertgrids on selected columns 0 to 2 would give just 3 and
// 4.
void mainform::invertsquares() {
    if (!dspsel || !gridready(mshbuf, mshbufwd, mshbufht)) return;
    const int32_t wd = mshbufwd;
    const std::vector<uint8_t>& sq = dspsel->sq;
    // sq belongs to the displayed bundle and mshbuf to the window, so their sizes are compared
    // before one grid's position is used in the other. Squares number wd to a row, not wd + 1 as
    // points do.
    if (sq.size() != size_t(wd) * size_t(mshbufht)) return;
    selectopencorners(mshbuf, wd, mshbufht, [&](int32_t i, int32_t j, const mshbufrec&) {
        return sq[size_t(j) * size_t(wd) + size_t(i)] >= 4;
    });
}

// A cell counts as full when both mask numbers in its upper-left record are 15; the corners of the
// other cells become selected. The previous selection has no influence on the result.
void mainform::unmaskedarea() {
    if (!gridready(mshbuf, mshbufwd, mshbufht)) return;
    selectopencorners(mshbuf, mshbufwd, mshbufht, [](int32_t, int32_t, const mshbufrec& r) {
        return r.mask.x == 15 && r.mask.y == 15;
    });
}

void mainform::copysecond() {
    // A list with a single entry has no second picture to copy from, and the selection then stays
    // as it was.
    if (dtlstnm < 2 || !gridready(mshbuf, mshbufwd, mshbufht)) return;
    const posint e = dtlst[1];
    // The remainder turns the entry's kind into a row of dt, 0 for sources and 1 for the
    // destination and references; the entry's y is the slot in that row.
    const std::shared_ptr<dtm>& d = dt[size_t(e.x % 2)][size_t(e.y)];
    if (!d || !d->msh) return;
    const std::vector<uint8_t>& pt = d->msh->sel.pt;
    // Every document has the mesh size of the others; any other grid has no counterpart.
    if (pt.size() != mshbuf.size()) return;
    // pt holds one byte per point in the same order as the buffer, and a nonzero byte becomes the
    // 100 used for a selected point.
    for (size_t i = 0; i < mshbuf.size(); ++i) mshbuf[i].selv.x = pt[i] ? 100 : 0;
}

// Shared last step of the selection commands. They change selv.x in mshbuf and nothing else, so
// the recalculation, the drawing and the enabling of the operations that follow a selection happen
// here. It passes 2 to mshbufcul, where the display commands below pass 1.
void mainform::selectiondone() {
    setbufpos(1);
    mshbufcul(2);
    dspformimg(1, 1, 1);
    trnsfenable();
}

// The menu is tested before the buffer is touched, so a shortcut pressed while the menu is
// disabled changes neither the selection nor the view. The other selection commands keep to the
// same order.
void mainform::selectAllToolStripMenuItem_Click() {
    if (!menuon(selectGridToolStripMenuItem)) return;
    setallselv(100);
    selectiondone();
}

void mainform::releaseAllToolStripMenuItem_Click() {
    if (!menuon(selectGridToolStripMenuItem)) return;
    setallselv(0);
    selectiondone();
}

void mainform::inversionToolStripMenuItem_Click() {
    if (!menuon(selectGridToolStripMenuItem)) return;
    invertgrids();
    selectiondone();
}

// When invertsquares finds unusable sizes it returns without a change, and the refresh still runs
// on the old selection.
void mainform::invertionsqToolStripMenuItem_Click() {
    if (!menuon(selectGridToolStripMenuItem)) return;
    invertsquares();
    selectiondone();
}

void mainform::unmaskedToolStripMenuItem_Click() {
    if (!menuon(selectGridToolStripMenuItem)) return;
    unmaskedarea();
    selectiondone();
}

void mainform::copy2ndTo1stToolStripMenuItem_Click() {
    if (!menuon(selectGridToolStripMenuItem)) return;
    copysecond();
    selectiondone();
}

namespace {

// Item k of a side's seven: "All", "+20", "+5", "+2", "+1" extend by n - 1 points, then "-1"
// and "Shift 1".
void sidecommand(mainform& f, side s, size_t k) {
    // One more than the menu text says, because extendline counts the selected point too: "+20" is
    // 21 and "+1" is 2. For "All", 30000 fills a line of up to that many points from its first
    // selected point to the edge.
    static constexpr std::array<int32_t, 5> reach{30000, 21, 6, 3, 2};
    if (!menuon(f.selectGridToolStripMenuItem)) return;
    // k is a position in the menu, not an amount: 0 to 4 look up a reach, 5 trims, and the
    // remaining value, 6, shifts.
    if (k < reach.size()) {
        const int32_t n = reach[k];
        switch (s) {
        case side::left:
            f.leftadd(n);
            break;
        case side::right:
            f.rightadd(n);
            break;
        case side::upside:
            f.upsideadd(n);
            break;
        case side::downside:
            f.downsideadd(n);
            break;
        }
    } else if (k == 5) {
        switch (s) {
        case side::left:
            f.leftminus();
            break;
        case side::right:
            f.rightminus();
            break;
        case side::upside:
            f.upsideminus();
            break;
        case side::downside:
            f.downsideminus();
            break;
        }
    } else {
        // The sixth and last position: the selection moves by one point without changing its
        // extent, apart from what leaves the grid at the side.
        switch (s) {
        case side::left:
            f.leftshift();
            break;
        case side::right:
            f.rightshift();
            break;
        case side::upside:
            f.upsideshift();
            break;
        case side::downside:
            f.downsideshift();
            break;
        }
    }
    // Runs after any of the branches, so a new side command needs no refresh of its own.
    f.selectiondone();
}

} // namespace

// The last argument of these handlers is the item's place in its submenu, so left01 passes 4 and
// leftm1 passes 5. It has to agree with the handler's column in menuconnect.
void mainform::leftallToolStripMenuItem_Click() {
    sidecommand(*this, side::left, 0);
}
void mainform::left20ToolStripMenuItem_Click() {
    sidecommand(*this, side::left, 1);
}
void mainform::left05ToolStripMenuItem_Click() {
    sidecommand(*this, side::left, 2);
}
void mainform::left02toolStripMenuItem_Click() {
    sidecommand(*this, side::left, 3);
}
void mainform::left01ToolStripMenuItem_Click() {
    sidecommand(*this, side::left, 4);
}
void mainform::leftm1ToolStripMenuItem_Click() {
    sidecommand(*this, side::left, 5);
}
void mainform::shiftL1ToolStripMenuItem_Click() {
    sidecommand(*this, side::left, 6);
}

void mainform::rightallToolStripMenuItem_Click() {
    sidecommand(*this, side::right, 0);
}
void mainform::right20ToolStripMenuItem_Click() {
    sidecommand(*this, side::right, 1);
}
void mainform::right05ToolStripMenuItem_Click() {
    sidecommand(*this, side::right, 2);
}
void mainform::right02toolStripMenuItem_Click() {
    sidecommand(*this, side::right, 3);
}
void mainform::right01ToolStripMenuItem_Click() {
    sidecommand(*this, side::right, 4);
}
void mainform::rightm1ToolStripMenuItem_Click() {
    sidecommand(*this, side::right, 5);
}
void mainform::shiftR1ToolStripMenuItem1_Click() {
    sidecommand(*this, side::right, 6);
}

void mainform::upsideallToolStripMenuItem_Click() {
    sidecommand(*this, side::upside, 0);
}
void mainform::upside20ToolStripMenuItem_Click() {
    sidecommand(*this, side::upside, 1);
}
void mainform::upside05ToolStripMenuItem_Click() {
    sidecommand(*this, side::upside, 2);
}
void mainform::upside02toolStripMenuItem_Click() {
    sidecommand(*this, side::upside, 3);
}
void mainform::upside01ToolStripMenuItem_Click() {
    sidecommand(*this, side::upside, 4);
}
void mainform::upsidem1ToolStripMenuItem_Click() {
    sidecommand(*this, side::upside, 5);
}
// Moves the selection up, whatever the R in the name suggests; the side passed here decides.
void mainform::shiftR1ToolStripMenuItem2_Click() {
    sidecommand(*this, side::upside, 6);
}

void mainform::downsideallToolStripMenuItem_Click() {
    sidecommand(*this, side::downside, 0);
}
void mainform::downside20ToolStripMenuItem_Click() {
    sidecommand(*this, side::downside, 1);
}
void mainform::downside05ToolStripMenuItem_Click() {
    sidecommand(*this, side::downside, 2);
}
void mainform::downside02toolStripMenuItem_Click() {
    sidecommand(*this, side::downside, 3);
}
void mainform::downside01ToolStripMenuItem_Click() {
    sidecommand(*this, side::downside, 4);
}
void mainform::downsidem1ToolStripMenuItem_Click() {
    sidecommand(*this, side::downside, 5);
}
void mainform::shiftD1ToolStripMenuItem3_Click() {
    sidecommand(*this, side::downside, 6);
}

// ---------------------------------------------------------------------------------------------
// Display commands

void mainform::redrawToolStripMenuItem_Click() {
    // pfrm is needed because the rendering is done there; without it the command does nothing.
    if (!menuon(displayToolStripMenuItem) || !pfrm) return;
    dspwait();
    pfrm->redraw(dspdt.get(), dq);
    dspformimg(1, 1, 1);
    // With 2, clrmaxcom sums the colours of the displayed selection again and, while a source is
    // shown, those of the destination too, as a render can change both.
    clrmaxcom(2);
}

// The marks behave like a radio group. meshhidden has no item of its own, so hiding the mesh
// clears them all.
void mainform::meshoncheck(int32_t c) {
    check(meshOnToolStripMenuItem, c == meshall);
    check(meshon5ToolStripMenuItem, c == meshgridmask);
    check(meshon4ToolStripMenuItem, c == meshgrid);
    check(meshon3ToolStripMenuItem, c == meshlines);
    check(meshon2ToolStripMenuItem, c == meshfifth);
    check(meshon1ToolStripMenuItem, c == meshselected);
}

// meshon is set first because the calls after it work with the new mode. The marks are rewritten
// even if the mode is unchanged, which restores the mark that a click on the current item has just
// taken away.
void mainform::meshonset(uint8_t m) {
    meshon = m;
    meshoncheck(meshon);
    trnsfenable();
    operationenable();
    // The point buffer is recalculated only when setbufpos answers 1; the drawing follows in
    // either case.
    if (setbufpos(2) == 1) mshbufcul(1);
    dspformimg(1, 1, 0);
}

// Switches between the full mesh and none. From another mode the first click goes to meshall, so
// it takes two clicks from meshgrid to hide the mesh.
void mainform::meshOnToolStripMenuItem_Click() {
    // A triggered item toggles its own mark; the marks follow meshon whatever happens.
    if (menuon(displayToolStripMenuItem))
        meshonset(meshon == meshall ? meshhidden : meshall);
    else
        meshoncheck(meshon);
}

// Unlike meshOn, this and the four commands below don't toggle: choosing the current mode again
// keeps it.
void mainform::meshon5ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        meshonset(meshgridmask);
    else
        meshoncheck(meshon);
}

void mainform::meshon4ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        meshonset(meshgrid);
    else
        meshoncheck(meshon);
}

void mainform::meshon3ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        meshonset(meshlines);
    else
        meshoncheck(meshon);
}

void mainform::meshon2ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        meshonset(meshfifth);
    else
        meshoncheck(meshon);
}

void mainform::meshon1ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        meshonset(meshselected);
    else
        meshoncheck(meshon);
}

void mainform::pointsizeset(int32_t f) {
    if (menuon(displayToolStripMenuItem)) {
        grdszfct = f;
        // The sizes come before the buffer positions and the points, and the drawing last, the
        // same order as in filerefresh.
        setimgsize(0);
        setbufpos(1);
        mshbufcul(1);
        dspformimg(1, 1, 0);
    }
    // Outside the condition on purpose: the clicked item has already flipped its own mark, so the
    // marks are set from grdszfct even when the menu is disabled and the size stays the same.
    check(point01ToolStripMenuItem, grdszfct == 3);
    check(point02ToolStripMenuItem, grdszfct == 5);
    check(point03ToolStripMenuItem, grdszfct == 7);
}

void mainform::point01ToolStripMenuItem_Click() {
    pointsizeset(3);
}
void mainform::point02ToolStripMenuItem_Click() {
    pointsizeset(5);
}
void mainform::point03ToolStripMenuItem_Click() {
    pointsizeset(7);
}

// Item k stands for slot k of the destination row. With ch 1 the items are also enabled or
// disabled by whether their reference exists; with 0 just the marks are set. Without pfrm no item
// is marked.
void mainform::backgroundmenusetting(int32_t ch) {
    const std::array<QAction*, 4> items{backToolStripMenuItem, ref1ToolStripMenuItem,
                                        ref2ToolStripMenuItem, ref3ToolStripMenuItem};
    for (size_t k = 0; k < items.size(); ++k) {
        if (!items[k]) continue;
        // Item 0 is left out because it stands for the plain background, which needs no reference.
        if (ch == 1 && k > 0) items[k]->setEnabled(bool(dt[1][k]));
        items[k]->setChecked(pfrm && pfrm->core.dstimgnm == int32_t(k));
    }
}

void mainform::backgroundset(int32_t k) {
    // Only a background that is not shown yet and exists is rendered over.
    if (!pfrm || !menuon(displayToolStripMenuItem) || pfrm->core.dstimgnm == k ||
        (k > 0 && !dt[1][size_t(k)])) {
        // The click has changed the item's mark although the background stays, so the marks are
        // put back from the program's choice.
        backgroundmenusetting(0);
        return;
    }
    // The window's own drawing is waited for before pfrm changes the pictures, as in the other
    // commands here that render.
    dspwait();
    // The choice is the program's: the other windows follow its announcement.
    pfrm->background(k, frmnm);
    // Has to follow the call above, since the marks are read from pfrm's dstimgnm. The window
    // draws for itself afterwards because noted() skips announcements that carry its own frmnm.
    backgroundmenusetting(0);
    dspformimg(1, 1, 0);
    clrmaxcom(2);
}

void mainform::backToolStripMenuItem_Click() {
    backgroundset(0);
}
void mainform::ref1ToolStripMenuItem_Click() {
    backgroundset(1);
}
void mainform::ref2ToolStripMenuItem_Click() {
    backgroundset(2);
}
void mainform::ref3ToolStripMenuItem_Click() {
    backgroundset(3);
}

// ch says where the call comes from: 1 is a choice made in this window, 0 an announcement from
// another window, and 2 just sets the marks from the program's width, in place of c.
void mainform::sftn(int32_t c, int32_t ch) {
    if (ch == 2 && pfrm) c = pfrm->core.mskwdch();
    // A width without an item, such as 3, leaves all five marks clear.
    check(edge0ToolStripMenuItem, c == 0);
    check(edge1ToolStripMenuItem, c == 1);
    check(edge2ToolStripMenuItem, c == 2);
    check(edge4ToolStripMenuItem, c == 4);
    check(edge6ToolStripMenuItem, c == 6);
    if (ch == 2) return;
    // With ch 0 the program already has the new width, so it isn't sent back to pfrm; this window
    // just draws and sums again.
    if (ch == 1) {
        dspwait();
        if (pfrm) pfrm->maskwidth(c, frmnm);
    }
    dspformimg(1, 1, 1);
    clrmaxcom(2);
}

// The number passed is the width itself, not the item's position, and it must match the comparison
// in sftn that marks the item.
void mainform::edge0ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        sftn(0, 1);
    else
        sftn(0, 2); // the marks back to the program's width
}

void mainform::edge1ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        sftn(1, 1);
    else
        sftn(0, 2); // the marks back to the program's width
}

void mainform::edge2ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        sftn(2, 1);
    else
        sftn(0, 2); // the marks back to the program's width
}

void mainform::edge4ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        sftn(4, 1);
    else
        sftn(0, 2); // the marks back to the program's width
}

void mainform::edge6ToolStripMenuItem_Click() {
    if (menuon(displayToolStripMenuItem))
        sftn(6, 1);
    else
        sftn(0, 2); // the marks back to the program's width
}

// antialiasch is this window's copy of a program-wide setting. With ch 2 it is read back from the
// program, with 0 it takes the announced c, and with 1 it flips and c is ignored.
void mainform::antialset(int32_t c, int32_t ch) {
    if (ch == 2) {
        if (pfrm) antialiasch = pfrm->core.antialch();
    } else if (ch == 0) {
        // Any nonzero value is stored as 1, because the mark below compares with exactly 1.
        antialiasch = c ? 1 : 0;
    } else {
        antialiasch = antialiasch ? 0 : 1;
    }
    check(antialiasToolStripMenuItem, antialiasch == 1);
    if (ch == 2) return;
    // A click while the copy is 0 sends 1 to pfrm with this window's frmnm. Another window's
    // noted() passes its announced value in with ch 0, which stops short of pfrm, so the change
    // doesn't go round again.
    if (ch == 1) {
        dspwait();
        if (pfrm) pfrm->antialset(antialiasch, frmnm);
    }
    dspformimg(1, 1, 1);
    clrmaxcom(2);
}

// Follows the same three values of ch as antialset, with thindiffusionch as the window's copy.
void mainform::thindifset(int32_t c, int32_t ch) {
    if (ch == 2) {
        if (pfrm) thindiffusionch = pfrm->core.thindifch();
    } else if (ch == 0) {
        thindiffusionch = c ? 1 : 0;
    } else {
        thindiffusionch = thindiffusionch ? 0 : 1;
    }
    check(thinDifToolStripMenuItem, thindiffusionch == 1);
    // With ch 2 nothing in the picture has changed, so restoring the mark is enough and no drawing
    // follows.
    if (ch == 2) return;
    if (ch == 1) {
        dspwait();
        if (pfrm) pfrm->thindifset(thindiffusionch, frmnm);
    }
    dspformimg(1, 1, 1);
    clrmaxcom(2);
}

// While the menu is disabled, ch 2 undoes the mark that the triggered item flipped. The first
// argument has no effect with ch 1 or 2.
void mainform::antialiasToolStripMenuItem_Click() {
    antialset(0, menuon(displayToolStripMenuItem) ? 1 : 2);
}

void mainform::thinDifToolStripMenuItem_Click() {
    thindifset(0, menuon(displayToolStripMenuItem) ? 1 : 2);
}

} // namespace morvane
