// Mesh window: pointer editing. A press hits a mesh point, a cell or the selection box; a drag
// moves one point, moves the selection, draws a rubber band, measures, or drags a reference
// picture; the release commits the gesture to the model and re-renders what it changed. Until
// the release only the point buffer and the selection box carry the gesture. The wheel
// scrolls, zooms the view (right button held) or zooms a reference being placed.
#include "ui/mainform.h"

#include "core/textfmt.h"
#include "ui/maincontroll.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr float mgnmin = 0.1f, mgnmax = 9.8f;

bool gesture(uint8_t m) {
    return m >= mdpoint && m <= mdrefdrag;
}

posint topos(QPointF l) {
    return {int32_t(std::floor(l.x())), int32_t(std::floor(l.y()))};
}

posint sub(posint a, posint b) {
    return {a.x - b.x, a.y - b.y};
}
posint add(posint a, posint b) {
    return {a.x + b.x, a.y + b.y};
}
bool zero(posint a) {
    return a.x == 0 && a.y == 0;
}

void settext(QLabel* l, const QString& s) {
    if (!l || l->text() == s) return;
    l->setText(s);
    l->adjustSize();
}

QString postext(posflt p) {
    return cformat(QStringLiteral("({0,5},{1,5})"), {roundi(p.x), roundi(p.y)});
}

QString nopostext() {
    return QStringLiteral("(-----,-----)");
}

QString gridtext(posint g) {
    return cformat(QStringLiteral("[{0,5},{1,5}]"), {g.x, g.y});
}

// The delta while dragging ("+0" for no move) and after the release ("0").
QString dragtext(posflt d) {
    return cformat(QStringLiteral("<{0,5:+###0;-###0},{1,5:+###0;-###0}>"),
                   {roundi(d.x), roundi(d.y)});
}
QString releasetext(posflt d) {
    return cformat(QStringLiteral("<{0,5:+###0;-###0;0},{1,5:+###0;-###0;0}>"),
                   {roundi(d.x), roundi(d.y)});
}
const QString zerotext = QStringLiteral("<   +0,   +0>");

bool inimage(const imgd* im, posflt p) {
    return im && p.x >= 0 && p.y >= 0 && p.x < im->dx && p.y < im->dy;
}

// Colour of pixel (x, y) of a picture: from its colour-space rows, or converted from the
// bitmap when the picture has none.
bool pixelcolour(const imgd& im, int32_t x, int32_t y, hsvclr& c) {
    if (x < 0 || y < 0 || x >= im.x || y >= im.y) return false;
    if (im.hasrows() && size_t(y) < im.hsvptr.size()) {
        c = im.hsvptr[size_t(y)][x];
        return true;
    }
    if (!im.img || im.img->isNull() || x >= im.img->width() || y >= im.img->height()) return false;
    c = pix2hsv(reinterpret_cast<const uint32_t*>(im.img->constScanLine(y))[x]);
    return true;
}

} // namespace

void mainform::mousePressEvent(QMouseEvent* e) {
    mainform_MouseDown(e);
}
void mainform::mouseMoveEvent(QMouseEvent* e) {
    mainform_MouseMove(e);
}
void mainform::mouseReleaseEvent(QMouseEvent* e) {
    mainform_MouseUp(e);
}
void mainform::wheelEvent(QWheelEvent* e) {
    imgform_MouseWheel(e);
}

void mainform::mainform_MouseDown(QMouseEvent* e) {
    if (!dspimg || dspmg <= 0) return;
    // 1. Presses left of or above the picture area are not for the picture.
    clkps.area = sub(topos(e->position()), wdpt);
    if (clkps.area.x < 0 || clkps.area.y < 0) return;

    // The state of both buttons at the press, not only the one that went down.
    const Qt::MouseButtons held = e->buttons() | e->button();
    const bool left = held & Qt::LeftButton;
    const bool right = held & Qt::RightButton;

    // 2. The buffer afresh from the model: nothing of an earlier gesture survives.
    setbufpos(1);
    mshbufcul(1);

    // 3. The press point.
    clkps.press = clkps.now = add(clkps.area, bfpt);
    clkpsd.press = clkpsd.now =
        posflt{float(clkps.press.x) / dspmg + cppt.x, float(clkps.press.y) / dspmg + cppt.y};
    settext(labelCoord, inimage(dspimg.get(), clkpsd.press) ? postext(clkpsd.press) : nopostext());

    // 4. A parameter box being edited loses the focus.
    if (buttonMCL) buttonMCL->setFocus(Qt::MouseFocusReason);

    // 5. Dispatch.
    int32_t c4 = 0;
    if ((mosmd == mdarmed || mosmd == mdpending) && right) {
        canceledit();
        mosmd = mdidle;
    } else if (left && right) {
        // A second button drops the gesture; nothing is committed.
        if (mosmd == mdrefzoom || mosmd == mdrefdrag) {
            if (pfrm) {
                pfrm->cancelreference();
            } else if (dspdt) {
                dspdt->mgn = oldmgn;
                dspdt->refmake();
            }
            reftext();
            mosmd = mdref;
        } else if (mosmd >= mdpoint && mosmd <= mdright) {
            mosmd = mdidle;
        }
        c4 = 1;
    } else if (mosmd == mdref) {
        if (dspdt && dspdt->mgn && dr == dp && dq == 1) {
            if (left) {
                oldmgn = *dspdt->mgn;
                mosmd = mdrefdrag;
                settext(labelCodef, zerotext);
            } else if (right) {
                oldmgn = *dspdt->mgn;
                mosmd = mdrefzoom;
            }
        }
    } else if (mosmd == mdidle && right) {
        mosmd = mdright;
    } else if (mosmd == mdpending) {
        mosmd = mdarmed;
    } else if (mosmd == mdidle && left) {
        settext(labelCodef, zerotext);
        settext(labelCoHue, QString());
        pointerhit();
    }

    // 6.
    dspformimg(1, 1, c4);
}

void mainform::pointerhit() {
    const posint p = clkps.press;
    settext(labelCogrd, QString());

    // 1. Points, row by row: the first marker that contains the press wins.
    const int32_t pw = mshbufwd + 1;
    if (pw > 0) {
        for (size_t k = 0; k < mshbuf.size(); ++k) {
            const mshbufrec& r = mshbuf[k];
            if (p.x < r.mrk.x || p.y < r.mrk.y || p.x > r.mrk.x + grdsz2 || p.y > r.mrk.y + grdsz2)
                continue;
            clkps.hit = {int32_t(k) % pw, int32_t(k) / pw};
            clkpsd.local = clkpsd.triangle = {0, 0};
            const bool sel = dspsel && k < dspsel->pt.size() && dspsel->pt[k] > 0;
            mosmd = sel ? mdselpoint : mdpoint;
            settext(labelCogrd, gridtext(clkps.hit));
            return;
        }
    }

    // 2. Cells: the first triangle whose inverse map puts the press inside.
    clkpsd.triangle.x = -1;
    if (dspmch && dspmch->mshset.size() >= size_t(dspmch->ntri())) {
        const float th = pfrm ? pfrm->core.thrshd : 1.00003f;
        const int32_t wd = dspmch->wd, ht = dspmch->ht;
        bool hit = false;
        for (int32_t j = 0; j < ht && !hit; ++j) {
            const mshcel* row = dspmch->mshset.data() + size_t(2) * size_t(j) * size_t(wd);
            for (int32_t i = 0; i < wd && !hit; ++i)
                for (int32_t t = 0; t < 2; ++t) {
                    const posflt uv = row[2 * i + t].inv.multiply(clkpsd.press);
                    if (uv.x >= 0 && uv.y >= 0 && uv.x + uv.y < th) {
                        clkps.hit = {i, j};
                        clkpsd.local = uv;
                        clkpsd.triangle = {float(t), 0};
                        settext(labelCogrd, gridtext(clkps.hit));
                        hit = true;
                        break;
                    }
                }
        }
    }

    // 3. The selection box.
    const bool inbox = boxps.state.x > 0 && p.x >= boxps.frame0.x && p.y >= boxps.frame0.y &&
                       p.x <= boxps.frame1.x && p.y <= boxps.frame1.y;
    mosmd = inbox ? mdbox : mdelse;
}

void mainform::mainform_MouseMove(QMouseEvent* e) {
    pointermove(e->position(), e->buttons());
}

void mainform::pointermove(QPointF l, Qt::MouseButtons b) {
    if (!dspimg || dspmg <= 0) return;
    clkps.now = add(sub(topos(l), wdpt), bfpt);
    clkpsd.now = posflt{float(clkps.now.x) / dspmg + cppt.x, float(clkps.now.y) / dspmg + cppt.y};

    if (inimage(dspimg.get(), clkpsd.now)) {
        settext(labelCoord, postext(clkpsd.now));
        hsvclr c;
        if (b == Qt::NoButton &&
            pixelcolour(*dspimg, int32_t(clkpsd.now.x), int32_t(clkpsd.now.y), c)) {
            settext(labelCodef, cformat(QStringLiteral("Bright: {0:+##0;-##0}"), {c.v}));
            settext(labelCogrd, cformat(QStringLiteral("Chroma:{0:F3}"),
                                        {std::sqrt(c.rc * c.rc + c.gb * c.gb)}));
            settext(labelCoHue, c.clrstring());
        }
    } else {
        settext(labelCoord, nopostext());
        settext(labelCodef, QString());
        settext(labelCogrd, QString());
        settext(labelCoHue, QString());
    }

    const posint bd = sub(clkps.now, clkps.press);
    const posflt d = clkpsd.now - clkpsd.press;

    if (b == Qt::LeftButton && gesture(mosmd)) {
        settext(labelCodef, dragtext(d));
        const int32_t pw = mshbufwd + 1;
        const size_t hit = size_t(clkps.hit.y) * size_t(std::max(pw, 0)) + size_t(clkps.hit.x);

        // The pressed point moves to its place at the press plus the whole delta.
        const auto movepoint = [this, bd, hit] {
            if (hit >= mshbuf.size()) return;
            mshbufrec& r = mshbuf[hit];
            r.pos = add(r.pos0, bd);
            r.mrk = add(r.mrk0, bd);
        };
        const auto moveselection = [this, bd] {
            for (mshbufrec& r : mshbuf) {
                if (r.selv.x <= 0) continue;
                r.pos = add(r.pos0, bd);
                r.mrk = add(r.mrk0, bd);
            }
            boxps.drawn0 = add(boxps.model0, bd);
            boxps.drawn1 = add(boxps.model1, bd);
            int32_t g = grdsz1;
            if (boxps.state.x == 101) g += grdsz1;
            boxps.frame0 = {boxps.drawn0.x - g, boxps.drawn0.y - g};
            boxps.frame1 = {boxps.drawn1.x + g, boxps.drawn1.y + g};
        };
        const auto band = [this] {
            clkps.bandmin = {std::min(clkps.press.x, clkps.now.x),
                             std::min(clkps.press.y, clkps.now.y)};
            clkps.bandmax = {std::max(clkps.press.x, clkps.now.x),
                             std::max(clkps.press.y, clkps.now.y)};
            clkps.bandsize = sub(clkps.bandmax, clkps.bandmin);
            const posint mn = clkps.bandmin, mx = clkps.bandmax;
            for (mshbufrec& r : mshbuf) {
                const bool in =
                    r.pos.x >= mn.x && r.pos.y >= mn.y && r.pos.x <= mx.x && r.pos.y <= mx.y;
                r.selv = in ? posint{100 - r.selv0.x, r.selv0.y} : r.selv0;
            }
        };

        switch (mosmd) {
        case mdrefdrag:
            // A preview on the reference's picture; the release makes the step.
            previewreference(oldmgn + d);
            reftext();
            break;
        case mdpoint:
            settext(labelCogrd, gridtext(clkps.hit));
            if (zero(bd)) break;
            mosmd = mddrag;
            if (meshon >= meshgrid) {
                for (mshbufrec& r : mshbuf) r.selv = {0, 0};
                movepoint();
                if (hit < mshbuf.size()) mshbuf[hit].selv = {100, 0};
            }
            break;
        case mddrag:
            if (meshon >= meshgrid) {
                settext(labelCogrd, gridtext(clkps.hit));
                movepoint();
            }
            break;
        case mdselpoint:
        case mdbox:
            if (mosmd == mdselpoint || clkpsd.triangle.x >= 0)
                settext(labelCogrd, gridtext(clkps.hit));
            if (zero(bd)) break;
            mosmd = mdmove;
            if (meshon > meshhidden) moveselection();
            break;
        case mdelse:
            if (clkpsd.triangle.x >= 0) settext(labelCogrd, gridtext(clkps.hit));
            if (zero(bd)) break;
            mosmd = mdband;
            if (meshon >= meshlines) band();
            break;
        case mdmove:
            if (meshon > meshhidden) moveselection();
            break;
        case mdband:
            if (meshon >= meshlines) band();
            break;
        default:
            break;
        }
        dspformimg(1, 0, 0);
    } else if (b == Qt::RightButton && (mosmd == mdright || mosmd == mdrdrag)) {
        // A right drag only measures.
        settext(labelCodef, dragtext(d));
        if (!zero(bd)) mosmd = mdrdrag;
    }
}

void mainform::mainform_MouseUp(QMouseEvent* e) {
    if (!dspimg || dspmg <= 0) return;
    clkps.now = add(sub(topos(e->position()), wdpt), bfpt);
    clkpsd.now = posflt{float(clkps.now.x) / dspmg + cppt.x, float(clkps.now.y) / dspmg + cppt.y};
    const posint bd = sub(clkps.now, clkps.press);
    const posflt d = clkpsd.now - clkpsd.press;
    const int32_t pw = mshbufwd + 1;
    const size_t hit = size_t(clkps.hit.y) * size_t(std::max(pw, 0)) + size_t(clkps.hit.x);

    int32_t c4 = 0;
    if (e->button() == Qt::RightButton && gesture(mosmd)) {
        if (mosmd == mdrefzoom) {
            mosmd = mdref;
            // The placement's edit tells the other windows.
            c4 = placedreference() ? 0 : 1;
        } else if (mosmd == mdright && meshon >= meshlines) {
            // A right click releases the whole selection.
            for (mshbufrec& r : mshbuf) r.selv = {0, 0};
            mshbufcul(2);
            mosmd = mdidle;
            trnsfenable();
            c4 = 1;
        } else {
            mosmd = mdidle;
        }
    } else if (e->button() == Qt::LeftButton && mosmd >= mdpoint && mosmd <= mdarmed) {
        switch (mosmd) {
        case mdrefdrag:
            mosmd = mdref;
            placedreference();
            break;
        case mdarmed:
            // The apply step redraws this window and tells the other windows itself.
            applyedit();
            mosmd = mdidle;
            break;
        case mdpoint:
        case mdselpoint:
            // Idle before the panel's enabling, which only offers the operations when idle.
            if (meshon >= meshgrid) {
                if (zero(bd) && hit < mshbuf.size()) {
                    // A click toggles one point.
                    mshbuf[hit].selv = {100 - mshbuf[hit].selv0.x, 0};
                    mshbufcul(2);
                }
                mosmd = mdidle;
                trnsfenable();
                c4 = 1;
            }
            mosmd = mdidle;
            break;
        case mddrag:
            if (meshon >= meshgrid) {
                // Only the dragged point has a selection value now, so only it moves; the
                // move's edit tells the other windows.
                dspwait();
                commitmove(clkps.hit);
                clrmaxcom(2);
                c4 = pfrm ? 0 : 1;
            }
            mosmd = mdidle;
            break;
        case mdmove:
            if (meshon > meshhidden && !zero(bd)) {
                dspwait();
                commitmove(std::nullopt);
                clrmaxcom(2);
                c4 = pfrm ? 0 : 1;
            }
            mosmd = mdidle;
            break;
        case mdband:
            mosmd = mdidle;
            if (meshon >= meshlines) {
                mshbufcul(2);
                trnsfenable();
                c4 = 1;
            }
            break;
        case mdelse:
        case mdbox:
            // A click without a move: the colour ramp of a colour operation on an editable
            // picture (a working picture, not a reference).
            if (trnsftype >= 3 && trnsftype <= 10 && dspdt && dspdt->type < 2 &&
                (dtlst[0].x == kindsrcclr || dtlst[0].x == kindworking)) {
                // The ramp's edit tells the other windows.
                clrramp();
                c4 = pfrm ? 0 : 1;
            }
            mosmd = mdidle;
            break;
        default:
            mosmd = mdidle;
            break;
        }
        if (inimage(dspimg.get(), clkpsd.now)) {
            settext(labelCoord, postext(clkpsd.now));
            settext(labelCodef, releasetext(d));
            settext(labelCogrd, QString());
            settext(labelCoHue, QString());
        }
    }

    dspformimg(1, 1, c4);
}

void mainform::previewreference(const magnfd& m) {
    if (!dspdt) return;
    if (pfrm && dq == 1) {
        pfrm->previewreference(dp, m);
        return;
    }
    dspdt->mgn = m;
    dspdt->refmake();
}

bool mainform::placedreference() {
    if (!pfrm || !dspdt || !dspdt->mgn || dq != 1) return false;
    pfrm->placereference(dp, *dspdt->mgn, frmnm);
    return true;
}

void mainform::imgform_MouseWheel(QWheelEvent* e) {
    const int32_t delta = e->angleDelta().y();
    if (delta == 0 || !dspimg || dspmg <= 0) return;
    const float s = std::floor(whlmgnf * float(delta)) / 1000.0f;

    if (e->buttons() == Qt::RightButton) {
        if (mosmd == mdrefzoom) {
            // Zoom of the reference about the pointer, previewed until the release.
            if (dspdt && dspdt->mgn) {
                magnfd g = *dspdt->mgn;
                g.x += (g.x - clkpsd.now.x) * s;
                g.y += (g.y - clkpsd.now.y) * s;
                g.w *= 1 + s;
                g.h *= 1 + s;
                previewreference(g);
            }
            reftext();
        } else if (mosmd >= mdidle && mosmd <= mdright) {
            // Zoom of the view about the pointer; a gesture in progress is dropped.
            setmagnification(std::clamp(double(dspmg) + s, double(mgnmin), double(mgnmax)));
            imgmg[size_t(dq)][size_t(dp)] = dcmmg;
            dppt += (clkpsd.now - dppt) * s / dspmg;
            mosmd = mdidle;
        }
        setimgsize(0);
        setbufpos(1);
        mshbufcul(1);
        dspformimg(1, 1, 0);
        return;
    }

    // Vertical scroll by a tenth of the visible height per notch.
    dppt.y -= whlstp * float(delta);
    if (gesture(mosmd)) {
        // The buffer stays, so the gesture's buffer points stay valid.
        limitbufpos();
        dspformimg(0, 0, 0);
    } else {
        setimgpos();
        const int32_t r = setbufpos(0);
        if (r) mshbufcul(1);
        dspformimg(r, 0, 0);
    }
    pointermove(e->position(), e->buttons());
}

} // namespace morvane
