// Image-only window: construction and layout, loading, drawing the buffer with the measuring
// line, the line colour button, closing, and the measuring tool on the pointer and the wheel.
#include "ui/viewform.h"
#include "ui/modes.h"

#include "core/textfmt.h"
#include "ui/maincontroll.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane {

namespace {

// Design client size and the framed minimum size of the window.
constexpr int designw = 506, designh = 379;
constexpr int minw = 500, minh = 280;

constexpr double mgnmin = 0.1, mgnmax = 9.8;

// The line colour cycle.
constexpr std::array<QColor, 8> linecolours{{
    QColor(0, 0, 0),       // Black
    QColor(0, 0, 255),     // Blue
    QColor(0, 255, 0),     // Lime
    QColor(0, 255, 255),   // Cyan
    QColor(255, 0, 0),     // Red
    QColor(255, 0, 255),   // Magenta
    QColor(255, 255, 0),   // Yellow
    QColor(255, 255, 255), // White
}};

void settext(QLabel* l, const QString& s) {
    if (l->text() == s) return;
    l->setText(s);
    l->adjustSize();
}

QString postext(posflt p) {
    return cformat(QStringLiteral("({0,5},{1,5})"), {roundi(p.x), roundi(p.y)});
}

// Colour of pixel (x, y): from the colour-space rows, or converted from the bitmap when the
// picture has none.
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

QPointF topoint(posflt p) {
    return {p.x, p.y};
}

} // namespace

QColor viewform::linecolour(int32_t k) {
    return linecolours[size_t(std::clamp(k, 0, 7))];
}

viewform::viewform(slottable& d, int32_t nm, maincontroll* cn)
    : imageview(d, nm, cn, QSize(designw, designh), QSize(minw, minh)) {
    setObjectName(QStringLiteral("viewform"));
    setWindowTitle(cformat(QStringLiteral("morvane / No.{0,1} Image Only"), {winmax + frmnm + 1}));
    // Moves without a button update the position and colour labels.
    setMouseTracking(true);
    mosmd = mdidle;
    lnclrnm = 1;
    lnclr = linecolour(lnclrnm);
    // Every end of a resize drag lays the window out again.
    resizeendonlyifchanged = false;

    buttonMCL->setText(QStringLiteral("LineColor"));
    buttonMCL->setGeometry(1, 1, 64, 25);
    numericUpDownMgnf->setGeometry(66, 3, 59, 23);
    comboBoxCoordfix->setGeometry(127, 3, 76, 21);
    buttonSwitchDst->setText(QStringLiteral("Comp"));
    buttonSwitchDst->setGeometry(204, 2, 48, 25);
    buttonSwitchImg->setGeometry(252, 2, 48, 25);
    buttonSwitch3rd->setGeometry(300, 2, 48, 25);
    comboBoxImg->setGeometry(349, 3, 155, 23);
    const auto place = [](QLabel* l, int x) {
        l->setText(QStringLiteral("(00000,00000)"));
        l->move(x, 29);
        l->adjustSize();
    };
    place(labelCoord, 2);
    place(labelCodef, 106);
    place(labelCogrd, 210);
    place(labelCoHue, 314);
    hScrollBar1->setGeometry(15, 48, 490, 15);
    vScrollBar1->setGeometry(0, 63, 15, 314);
    anchor();
    connect(buttonMCL, &QPushButton::clicked, this, &viewform::buttonMCL_Click);
}

viewform::~viewform() = default;

void viewform::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!loaded) {
        loaded = true;
        viewform_Load();
    }
}

void viewform::viewform_Load() {
    // Cascaded after the mesh windows.
    placewindow(winmax + frmnm);
    setWindowTitle(cformat(QStringLiteral("morvane / No.{0,1} Image Only"), {winmax + frmnm + 1}));
    loadview();
    shown = dtlst[0];
    mosmd = mdidle;

    setimgsize(1);
    setbufpos(1);
    dspformimg(1, 1);
    wdszch = 0;
    writecombo();
    fitdisplay(designsize.width());
    settext(labelCoord, cformat(QStringLiteral("({0,5},{1,5})"), {0, 0}));
    for (QLabel* l : {labelCodef, labelCogrd, labelCoHue}) settext(l, QString());
}

int32_t viewform::setbufpos(int32_t c1) {
    return imageview::setbufpos(c1 == 1 ? 1 : 0);
}

void viewform::dspformimg(int32_t c1, int32_t c2) {
    if (c1 == 1 && !bmpbf.isNull()) {
        ++bufferdraws;
        QPainter g(&bmpbf);
        // A line may reach past the picture, where only a clear removes it.
        if (c2 == 1 || linedrawn) g.fillRect(bmpbf.rect(), oldlace);
        drawpicture(g);
        linedrawn = mosmd > mdpressed;
        if (linedrawn) {
            g.setRenderHint(QPainter::Antialiasing, false);
            g.setPen(QPen(lnclr, 1));
            g.drawLine(topoint((clkpsd.press - cppt) * dspmg),
                       topoint((clkpsd.now - cppt) * dspmg));
        }
    }
    if (inpaint) {
        QPainter w(this);
        w.drawImage(wdrc, bmpbf, bfrc);
    } else {
        update(wdrc);
    }
}

void viewform::paintEvent(QPaintEvent*) {
    viewform_Paint();
}

void viewform::viewform_Paint() {
    if (bmpbf.isNull() || !loaded || closed) return;
    inpaint = true;
    dspformimg(setbufpos(0), 0);
    inpaint = false;
}

void viewform::buttonMCL_Click() {
    lnclrnm = uint8_t((lnclrnm + 1) % linecolours.size());
    lnclr = linecolour(lnclrnm);
    setbufpos(1);
    dspformimg(1, 1);
}

void viewform::bindparts() {
    // A measurement belongs to the picture it was made on.
    if (dtlst[0] == shown) return;
    shown = dtlst[0];
    if (mosmd > mdidle) mosmd = mdidle;
}

void viewform::beforeswitch() {
    if (mosmd > mdidle) mosmd = mdidle;
}

bool viewform::concernsreplace(int32_t q, int32_t p) const {
    return (dq == q && dp == p) || (dq == 1 && dp == 0);
}

bool viewform::concernsstrongly(int32_t q, int32_t p) const {
    return dq == q && dp == p;
}

void viewform::closeEvent(QCloseEvent* e) {
    e->accept();
    QWidget::closeEvent(e);
    viewform_FormClosed();
}

void viewform::viewform_FormClosed() {
    if (closed) return;
    closed = true;
    stopwatching();
    mosmd = mdidle;
    clkpsd = {};
    dtlstnm = 0;
    dspimg.reset();
    dspdt.reset();
    bmpbf = QImage();
    if (pfrm) pfrm->deleteview(frmnm);
}

// ---------------------------------------------------------------------------------------------
// Measuring tool

viewform::pointerpos viewform::locate(QPointF l) const {
    const posint a{int32_t(std::floor(l.x())) - wdpt.x, int32_t(std::floor(l.y())) - wdpt.y};
    const posflt i{float(a.x + bfpt.x) / dspmg + cppt.x, float(a.y + bfpt.y) / dspmg + cppt.y};
    return {a, i};
}

bool viewform::inpicture(posflt i) const {
    return dspimg && i.x >= 0 && i.y >= 0 && i.x < dspimg->dx && i.y < dspimg->dy;
}

void viewform::positionlabel(posflt i, bool always) {
    settext(labelCoord, always || inpicture(i) ? postext(i) : QStringLiteral("(-----,-----)"));
}

void viewform::readoutlabels(posflt i) {
    hsvclr c;
    if (inpicture(i) &&
        pixelcolour(*dspimg, int32_t(std::floor(i.x)), int32_t(std::floor(i.y)), c)) {
        settext(labelCodef, cformat(QStringLiteral("Bright: {0:+##0;-##0}"), {c.v}));
        settext(labelCogrd, cformat(QStringLiteral("Chroma:{0:F3}"),
                                    {std::sqrt(double(c.rc) * c.rc + double(c.gb) * c.gb)}));
        settext(labelCoHue, c.clrstring());
    } else {
        for (QLabel* l : {labelCodef, labelCogrd, labelCoHue}) settext(l, QString());
    }
}

void viewform::measurelabels() {
    const posflt d = clkpsd.now - clkpsd.press;
    settext(labelCodef, cformat(QStringLiteral("<{0,5:+###0;-###0},{1,5:+###0;-###0}>"),
                                {roundi(d.x), roundi(d.y)}));
    settext(labelCogrd, cformat(QStringLiteral("Dist:{0:###0.0}pxl"),
                                {std::sqrt(double(d.x) * d.x + double(d.y) * d.y)}));
    // Degrees; y grows downward, so a line drawn straight down is +90.
    settext(labelCoHue, cformat(QStringLiteral("Angle:{0:+##0.0;-##0.0}deg"),
                                {std::atan2(double(d.y), double(d.x)) / double(rdpdg)}));
}

void viewform::movelabels(posflt i) {
    positionlabel(i, false);
    if (mosmd == mdmeasuring)
        measurelabels();
    else if (mosmd < mdmeasuring)
        readoutlabels(i);
}

void viewform::viewform_MouseDown(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dspimg || dspmg <= 0) return;
    const pointerpos p = locate(e->position());
    // Presses left of or above the picture area are not for the picture.
    if (p.a.x < 0 || p.a.y < 0) return;
    clkpsd.press = clkpsd.now = p.i;
    positionlabel(p.i, true);
    readoutlabels(p.i);
    if (mosmd > mdmeasuring) {
        // The shown line goes at once.
        mosmd = mdidle;
        dspformimg(1, 0);
    }
    // The press starts Qt's implicit grab, which lasts until the release.
    if (mosmd == mdidle) mosmd = mdpressed;
}

void viewform::viewform_MouseMove(QMouseEvent* e) {
    if (!dspimg || dspmg <= 0) return;
    pointerpos p = locate(e->position());
    if (mosmd == mdpressed && p.i != clkpsd.press) mosmd = mdmeasuring;
    if (mosmd == mdmeasuring) {
        // Outside the picture area the view follows the pointer, faster the farther out.
        const auto over = [](int32_t a, int32_t extent) {
            return a < 0 ? a : (a >= extent ? a - extent : 0);
        };
        const posint o{over(p.a.x, wdsp.width()), over(p.a.y, wdsp.height())};
        if (o.x != 0 || o.y != 0) {
            dppt += posflt{float(o.x), float(o.y)} / 20.0f / dspmg;
            setimgpos();
            setbufpos(1);
            p = locate(e->position());
        }
        clkpsd.now = p.i;
        dspformimg(1, 0);
    }
    movelabels(p.i);
}

void viewform::viewform_MouseUp(QMouseEvent* e) {
    // The buttons still held after this release.
    const Qt::MouseButtons held = e->buttons();
    const bool left = held & Qt::LeftButton;
    const bool right = held & Qt::RightButton;
    if (mosmd == mdmeasuring && !left)
        mosmd = mdshown;
    else if (mosmd == mdpressed && !left)
        mosmd = mdidle;
    else if (mosmd == mdzooming && !right)
        mosmd = mdshown;
    else if (!((mosmd == mdpressed || mosmd == mdmeasuring) && left))
        mosmd = mdidle;

    if (mosmd != mdidle || !dspimg || dspmg <= 0) return;
    dspformimg(1, 1);
    const pointerpos p = locate(e->position());
    positionlabel(p.i, false);
    readoutlabels(p.i);
}

void viewform::imgform_MouseWheel(QWheelEvent* e) {
    const int32_t delta = e->angleDelta().y();
    if (delta == 0 || !dspimg || dspmg <= 0) return;
    const float s = float(roundi(whlmgnf * float(delta))) / 1000.0f;

    int32_t r = 0;
    if (e->buttons() & Qt::RightButton) {
        // Zoom about the pointer; a shown measurement stays.
        if (mosmd == mdshown) mosmd = mdzooming;
        const posflt i = locate(e->position()).i;
        setmagnification(std::clamp(double(dspmg) + s, mgnmin, mgnmax));
        imgmg[size_t(dq)][size_t(dp)] = dcmmg;
        dppt += (i - dppt) * s / dspmg;
        setimgsize(0);
        setbufpos(1);
        r = 1;
    } else if (dspimg->y > dporg.height()) {
        // A notch scrolls about a tenth of the visible height, upward for a positive delta.
        dppt.y -= float(roundi(whlstp * float(delta)));
        setimgpos();
        r = setbufpos(0);
    }

    // A measurement follows the point now under the pointer.
    const posflt i = locate(e->position()).i;
    if (mosmd == mdpressed && i != clkpsd.press) mosmd = mdmeasuring;
    if (mosmd == mdmeasuring) {
        clkpsd.now = i;
        r = 1;
    }
    dspformimg(r, 1);
    movelabels(i);
}

} // namespace morvane
