// The point buffer of a mesh window and the overlay drawn from it.
#include "ui/overlay.h"

#include "mesh/mshbs.h"
#include "mesh/seld.h"
#include "ui/modes.h"

#include <QLine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane {

namespace {

// Buffer coordinates stay far inside the integers, whatever a mesh point holds.
constexpr double coordlimit = 1.0e8;

int32_t tobufcoord(double v) {
    if (std::isnan(v)) return int32_t(-coordlimit);
    return roundi(std::clamp(v, -coordlimit, coordlimit));
}

QPointF qp(posflt p) {
    return QPointF(p.x, p.y);
}
QPoint qp(posint p) {
    return QPoint(p.x, p.y);
}

} // namespace

posint overlaystate::tobuf(posflt p) const {
    return {tobufcoord((double(p.x) - cppt.x) * dspmg), tobufcoord((double(p.y) - cppt.y) * dspmg)};
}

posflt overlaystate::tobuff(posflt p) const {
    return {float((p.x - cppt.x) * dspmg), float((p.y - cppt.y) * dspmg)};
}

// Markers grow with the magnification, but more slowly: at dspmg 4 and factor 5, (0.4 + 0.6) * 5
// gives a half size of 5 and a side of 10. Must run before the records and the selection box are
// rebuilt, as both use grdsz1.
void overlaystate::markersizes() {
    grdsz1 = roundi((double(dspmg) * 0.1 + 0.6) * grdszfct);
    grdsz2 = 2 * grdsz1;
    grdsz = {posint{grdsz1, grdsz1}, posint{grdsz2, grdsz2}};
}

// i must be a valid index of both mshbuf and msh.mps. A mask mesh of another size gives no mask
// flags, and a point beyond the end of sel.pt counts as unselected.
void overlaystate::rebuildrecord(size_t i, const mshbs& msh, const mshbs& maskmsh,
                                 const seld& sel) {
    mshbufrec& r = mshbuf[i];
    r.pos = tobuf(msh.mps[i]);
    r.mask = {0, 0};
    if (maskmsh.msk.size() == mshbuf.size()) r.mask = {maskmsh.msk[i].x, maskmsh.msk[i].y};
    r.mrk = {r.pos.x - grdsz1, r.pos.y - grdsz1};
    r.selv = {i < sel.pt.size() && sel.pt[i] ? 100 : 0, 0};
    // The copies are set equal to the present state, so any uncommitted gesture movement in this
    // record is dropped.
    r.pos0 = r.pos;
    r.mask0 = r.mask;
    r.mrk0 = r.mrk;
    r.selv0 = r.selv;
}

// The grid sides are compared as well as the point count, because different grids can have equally
// many points: 5 by 3 cells and 7 by 2 cells both have 24.
void overlaystate::rebuildrecords(const mshbs& msh, const mshbs& maskmsh, const seld& sel) {
    if (msh.wd != mshbufwd || msh.ht != mshbufht || mshbuf.size() != msh.mps.size()) {
        mshbufwd = msh.wd;
        mshbufht = msh.ht;
        mshbuf.assign(msh.mps.size(), mshbufrec{});
    }
    for (size_t i = 0; i < mshbuf.size(); ++i) rebuildrecord(i, msh, maskmsh, sel);
}

// With ptsm 0 only the two states are cleared, and the drawn and frame corners keep their old
// values; state.x must therefore be tested before they are used.
void overlaystate::selectionbox(const seld& sel) {
    boxps.model0 = tobuf(sel.savgbox[2]);
    boxps.model1 = tobuf(sel.savgbox[3]);
    if (sel.ptsm == 0) {
        boxps.modelstate = boxps.state = {0, 0};
        return;
    }
    boxps.modelstate = {sel.ptsm == 1 ? 101 : 100, 0};
    boxps.state = boxps.modelstate;
    boxps.drawn0 = boxps.model0;
    boxps.drawn1 = boxps.model1;
    // When ptsm is 1 the margin is doubled so that the frame stands clear of the marker: with
    // grdsz1 5 the marker reaches 5 pixels from its point and the frame 10.
    const int32_t g = sel.ptsm == 1 ? 2 * grdsz1 : grdsz1;
    boxps.frame0 = {boxps.model0.x - g, boxps.model0.y - g};
    boxps.frame1 = {boxps.model1.x + g, boxps.model1.y + g};
}

// Later parts cover earlier ones: arrows or lattice, mesh lines, mask marks, markers, then the
// frames. The painter's state is restored at the end. The arrows, the lattice and the selection
// frame do not need the point records.
void overlaystate::drawoverlay(QPainter& g, const seld* sel) const {
    if (meshon == meshhidden) return;
    g.save();
    g.setRenderHint(QPainter::Antialiasing, false);
    g.setBrush(Qt::NoBrush);
    const QPen pmn1(mclr.mn1, 1), pmn2(mclr.mn2, 1), prct(mclr.rct, 1), prct2(mclr.rct, 2);

    // Orientation arrows.
    if (submesh == 1) {
        g.setPen(prct2);
        // Points 0 to 4 form one open line and 5 to 9 another; no segment joins 4 to 5.
        for (int k = 0; k < 4; ++k) g.drawLine(qp(tobuff(arrow[k])), qp(tobuff(arrow[k + 1])));
        for (int k = 5; k < 9; ++k) {
            const posflt e = tobuff(arrow[k + 1]);
            g.drawLine(qp(tobuff(arrow[k])), QPointF(e.x + 1, e.y + 1));
        }
    }

    // The fitted lattice of the selection.
    if (submesh == 2 && sel) {
        // savg[0] turns grid indices into image points. Both index ranges include their ends: pti
        // 2 to 4 and ptj 1 to 3 give three lines each way.
        const mtrxdt& s = sel->savg[0];
        g.setPen(prct);
        for (int32_t j = sel->ptj0; j <= sel->ptj1; ++j) {
            const posflt a = tobuff(s.multiply(float(sel->pti0), float(j)));
            const posflt b = tobuff(s.multiply(float(sel->pti1), float(j)));
            g.drawLine(QPointF(a.x + 1, a.y + 1), QPointF(b.x + 1, b.y + 1));
        }
        for (int32_t i = sel->pti0; i <= sel->pti1; ++i)
            g.drawLine(qp(tobuff(s.multiply(float(i), float(sel->ptj0)))),
                       qp(tobuff(s.multiply(float(i), float(sel->ptj1)))));
    }

    const int32_t wd = mshbufwd, ht = mshbufht;
    // rec() does no bounds check, so the table must match its grid exactly. Before the first
    // rebuild the sides are -1 and all the record drawing is skipped.
    const bool records = wd > 0 && ht > 0 && mshbuf.size() == size_t(wd + 1) * size_t(ht + 1);
    const auto rec = [this, wd](int32_t i, int32_t j) -> const mshbufrec& {
        return mshbuf[size_t(j) * size_t(wd + 1) + size_t(i)];
    };

    if (records) {
        // Mesh lines: every fifth line in the second colour.
        if (meshon == meshall || meshon == meshlines || meshon == meshfifth) {
            std::vector<QLine> l1, l5;
            l1.reserve(size_t(2 * (wd + 1) * (ht + 1)));
            for (int32_t j = 0; j <= ht; ++j) {
                const bool fifth = j % 5 == 0;
                if (meshon == meshfifth && !fifth) continue;
                auto& out = fifth ? l5 : l1;
                for (int32_t i = 0; i < wd; ++i)
                    out.emplace_back(qp(rec(i, j).pos), qp(rec(i + 1, j).pos));
            }
            for (int32_t i = 0; i <= wd; ++i) {
                const bool fifth = i % 5 == 0;
                if (meshon == meshfifth && !fifth) continue;
                auto& out = fifth ? l5 : l1;
                for (int32_t j = 0; j < ht; ++j)
                    out.emplace_back(qp(rec(i, j).pos), qp(rec(i, j + 1).pos));
            }
            // The fifth lines are drawn second, so their colour wins at the crossings.
            g.setPen(pmn1);
            if (!l1.empty()) g.drawLines(l1.data(), int(l1.size()));
            g.setPen(pmn2);
            if (!l5.empty()) g.drawLines(l5.data(), int(l5.size()));
        }

        // Mask marks: the diagonal, and a half line into each masked triangle.
        if (meshon == meshall || meshon == meshgridmask || meshon == meshlines) {
            std::vector<QLine> lm;
            for (int32_t j = 0; j < ht; ++j)
                for (int32_t i = 0; i < wd; ++i) {
                    // The flags of a cell sit in its upper-left point, hence the loops stop one
                    // short of the last row and column.
                    const posint m = rec(i, j).mask;
                    if (m.x == 0 && m.y == 0) continue;
                    // The cell is split from its upper-right to its lower-left corner; m.x marks
                    // the triangle at the upper left, m.y the one at the lower right.
                    const posint a = rec(i + 1, j).pos, b = rec(i, j + 1).pos;
                    lm.emplace_back(qp(a), qp(b));
                    const QPoint mid((a.x + b.x) / 2, (a.y + b.y) / 2);
                    if (m.x != 0) lm.emplace_back(qp(rec(i, j).pos), mid);
                    if (m.y != 0) lm.emplace_back(mid, qp(rec(i + 1, j + 1).pos));
                }
            g.setPen(prct);
            if (!lm.empty()) g.drawLines(lm.data(), int(lm.size()));
        }

        // Point markers: outlined, or filled when selected.
        if (meshon == meshall || meshon == meshgridmask || meshon == meshgrid) {
            // Selected markers are filled at once, while the outlines are collected for a single
            // call and so end up on top where markers overlap.
            std::vector<QRect> open;
            open.reserve(mshbuf.size());
            g.setPen(Qt::NoPen);
            for (const mshbufrec& r : mshbuf) {
                const QRect q(r.mrk.x, r.mrk.y, grdsz2, grdsz2);
                if (r.selv.x == 0)
                    open.push_back(q);
                else
                    g.fillRect(q, mclr.mn1);
            }
            g.setPen(pmn1);
            if (!open.empty()) g.drawRects(open.data(), int(open.size()));
        }
    }

    // Selection frame.
    g.setPen(prct);
    // Not tied to a further meshon value, so meshselected shows this frame without lines or
    // markers.
    if (boxps.state.x > 0)
        g.drawRect(QRect(qp(boxps.frame0),
                         QSize(boxps.frame1.x - boxps.frame0.x, boxps.frame1.y - boxps.frame0.y)));

    // Rubber band.
    if (mosmd == mdband && meshon >= meshlines) {
        // A band with no width or no height, as at the start of a drag, is drawn as a line between
        // its corners.
        if (clkps.bandsize.x > 0 && clkps.bandsize.y > 0)
            g.drawRect(QRect(clkps.bandmin.x, clkps.bandmin.y, clkps.bandsize.x, clkps.bandsize.y));
        else
            g.drawLine(qp(clkps.bandmin), qp(clkps.bandmax));
    }
    g.restore();
}

} // namespace morvane
