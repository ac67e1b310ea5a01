// Mesh window: construction, layout, the view model (magnification, scroll position and the
// off-screen buffer larger than the view), drawing and showing the buffer, the "Wait" sign,
// and following magnification, scrolling and resizing.
#include "ui/mainform.h"

#include "core/textfmt.h"
#include "ui/maincontroll.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr QColor oldlace(253, 245, 230);

// Design client size and the framed minimum size of the window.
constexpr int designw = 620, designh = 401;
constexpr int minw = 512, minh = 400;
// A resize that rests this long has ended.
constexpr int resizeendms = 250;

// Magnification as a decimal of three places.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

int32_t floordiv2(int32_t v) { return int32_t(std::floor(v / 2.0)); }

QFont uifont(const char* family, double pt) {
    QFont f(QString::fromUtf8(family));
    f.setPointSizeF(pt);
    return f;
}

} // namespace

mainform::mainform(slottable& d, int32_t nm, maincontroll* cn)
    : QWidget(nullptr), dt(d), frmnm(nm), pfrm(cn) {
    setObjectName(QStringLiteral("mainform"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(uifont("MS UI Gothic", 9));
    resize(designw, designh);
    // The minimum is that of the framed window; the frame takes about 16 x 39 pixels.
    setMinimumSize(minw - 16, minh - 39);
    setWindowTitle(cformat(QStringLiteral("morvane / No.{0,1} with Mesh"), {frmnm + 1}));
    if (cn) setWindowIcon(cn->windowIcon());

    for (auto& row : imgmg) row.fill(1.0);
    grdszfct = 5;
    submesh = 0;

    builddisplay();
    buildpanel(this);
    buildmenu(this);
    labelTEST->raise();

    resizeend = new QTimer(this);
    resizeend->setSingleShot(true);
    resizeend->setInterval(resizeendms);
    connect(resizeend, &QTimer::timeout, this, [this] { mainform_ResizeEnd(); });
}

mainform::~mainform() = default;

void mainform::builddisplay() {
    buttonMCL = new QPushButton(QStringLiteral("MeshColor"), this);
    buttonMCL->setObjectName(QStringLiteral("buttonMCL"));
    buttonMCL->setGeometry(1, 23, 71, 25);

    numericUpDownMgnf = new QDoubleSpinBox(this);
    numericUpDownMgnf->setObjectName(QStringLiteral("numericUpDownMgnf"));
    numericUpDownMgnf->setGeometry(73, 25, 59, 23);
    numericUpDownMgnf->setDecimals(3);
    numericUpDownMgnf->setRange(0.1, 9.8);
    numericUpDownMgnf->setSingleStep(0.1);
    numericUpDownMgnf->setValue(1.0);
    numericUpDownMgnf->setFont(uifont("MS UI Gothic", 12));
    numericUpDownMgnf->setKeyboardTracking(false);

    comboBoxCoordfix = new QComboBox(this);
    comboBoxCoordfix->setObjectName(QStringLiteral("comboBoxCoordfix"));
    comboBoxCoordfix->setGeometry(134, 25, 76, 21);
    comboBoxCoordfix->setFont(uifont("MS UI Gothic", 9.75));

    buttonSwitchDst = new QPushButton(QStringLiteral("Compo"), this);
    buttonSwitchDst->setObjectName(QStringLiteral("buttonSwitchDst"));
    buttonSwitchDst->setGeometry(211, 24, 48, 25);
    buttonSwitchImg = new QPushButton(QStringLiteral("to 2nd"), this);
    buttonSwitchImg->setObjectName(QStringLiteral("buttonSwitchImg"));
    buttonSwitchImg->setGeometry(259, 24, 48, 25);
    buttonSwitch3rd = new QPushButton(QStringLiteral("to 3rd"), this);
    buttonSwitch3rd->setObjectName(QStringLiteral("buttonSwitch3rd"));
    buttonSwitch3rd->setGeometry(307, 24, 48, 25);

    comboBoxImg = new QComboBox(this);
    comboBoxImg->setObjectName(QStringLiteral("comboBoxImg"));
    comboBoxImg->setGeometry(356, 26, 262, 23);
    comboBoxImg->setMaxVisibleItems(16);
    comboBoxImg->setFont(uifont("MS UI Gothic", 11.25));

    const auto label = [this](const char* name, int x, int y, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QString::fromUtf8(name));
        l->setFont(uifont("ＭＳ ゴシック", 9.75));
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    labelCoord = label("labelCoord", 2, 51, "(00000,00000)");
    labelCodef = label("labelCodef", 106, 51, "<+0000,+0000>");
    labelCogrd = label("labelCogrd", 210, 52, "[00000,00000]");
    labelCoHue = label("labelCoHue", 314, 52, "Hue:Magenta+30");
    labelTEST = label("labelTEST", 425, 52, "");

    hScrollBar1 = new QScrollBar(Qt::Horizontal, this);
    hScrollBar1->setObjectName(QStringLiteral("hScrollBar1"));
    hScrollBar1->setGeometry(130, 70, 488, 15);
    vScrollBar1 = new QScrollBar(Qt::Vertical, this);
    vScrollBar1->setObjectName(QStringLiteral("vScrollBar1"));
    vScrollBar1->setGeometry(113, 85, 15, 314);

    // Tab order of the display controls.
    QWidget::setTabOrder(buttonMCL, numericUpDownMgnf);
    QWidget::setTabOrder(numericUpDownMgnf, comboBoxCoordfix);
    QWidget::setTabOrder(comboBoxCoordfix, buttonSwitchDst);
    QWidget::setTabOrder(buttonSwitchDst, buttonSwitchImg);
    QWidget::setTabOrder(buttonSwitchImg, buttonSwitch3rd);
    QWidget::setTabOrder(buttonSwitch3rd, comboBoxImg);

    connect(buttonMCL, &QPushButton::clicked, this, &mainform::buttonMCL_Click);
    connect(numericUpDownMgnf, &QDoubleSpinBox::valueChanged, this,
            &mainform::numericUpDownMgnf_ValueChanged);
    connect(hScrollBar1, &QScrollBar::valueChanged, this, &mainform::hScrollBar1_Scroll);
    connect(vScrollBar1, &QScrollBar::valueChanged, this, &mainform::vScrollBar1_Scroll);
    connect(comboBoxImg, &QComboBox::currentIndexChanged, this,
            &mainform::comboBoxImg_SelectedIndexChanged);
    connect(buttonSwitchImg, &QPushButton::clicked, this, &mainform::buttonSwitchImg_Click);
    connect(buttonSwitch3rd, &QPushButton::clicked, this, &mainform::buttonSwitch3rd_Click);
    connect(buttonSwitchDst, &QPushButton::clicked, this, &mainform::buttonSwitchDst_Click);
}

void mainform::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!loaded) {
        loaded = true;
        mainform_Load();
    }
}

void mainform::mainform_Load() {
    // Beside the main control window, so both stay in sight; centred on it when there is no
    // room.
    if (pfrm && pfrm->isVisible()) {
        const QRect f = pfrm->frameGeometry();
        QPoint at(f.right() + 8 + 24 * frmnm, f.top() + 24 * frmnm);
        const QScreen* s = pfrm->screen();
        const QRect avail = s ? s->availableGeometry() : QRect();
        if (avail.isValid() && !avail.contains(QRect(at, frameGeometry().size())))
            at = f.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2);
        move(at);
    }

    // 1. A new window shows the composite.
    dq = 1;
    dp = 0;
    setWindowTitle(cformat(QStringLiteral("morvane / No.{0,1} with Mesh"), {frmnm + 1}));

    // 2. The picture area starts right of the vertical and below the horizontal scroll bar.
    wdpt = {vScrollBar1->x() + vScrollBar1->width(), hScrollBar1->y() + hScrollBar1->height()};
    mclr = mshclr(0);
    checkwinsize(1);

    // 3. Every present picture starts centred at magnification 1.
    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < imgmax; ++p) {
            const dtm* d = dt[size_t(q)][size_t(p)].get();
            if (!d) continue;
            const imgd* im = d->img ? d->img.get() : d->imd.get();
            if (!im) continue;
            imgps[size_t(q)][size_t(p)] = {std::floor(im->dx / 2), std::floor(im->dy / 2)};
            imgmg[size_t(q)][size_t(p)] = 1;
        }
    dcmmg = round3(numericUpDownMgnf->value());
    dspmg = 1;
    imgmg[1][0] = dcmmg;

    // 4. The picture list: the composite, the sources, the references, the background, the
    // loaded sources.
    dtlstnm = 0;
    dtlst[size_t(dtlstnm++)] = {1, 0};
    for (int32_t p = 0; p < imgmax; ++p)
        if (dt[0][size_t(p)]) dtlst[size_t(dtlstnm++)] = {0, p};
    for (int32_t p = 1; p < imgmax; ++p)
        if (dt[1][size_t(p)]) dtlst[size_t(dtlstnm++)] = {1, p};
    dtlst[size_t(dtlstnm++)] = {3, 0};
    for (int32_t p = 0; p < imgmax; ++p)
        if (dt[0][size_t(p)]) dtlst[size_t(dtlstnm++)] = {2, p};

    // 5. Bind the destination.
    bindentry();
    bmpwait = QImage(192, 72, QImage::Format_ARGB32);
    makewait();
    mosmd = 4;
    meshon = 10;

    // 6. First display.
    setimgsize(1);
    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, 0);
    wdszch = 0;
    writecombo();
    {
        const QSignalBlocker block(comboBoxCoordfix);
        comboBoxCoordfix->clear();
        comboBoxCoordfix->addItems({QStringLiteral("Prev.Coord."), QStringLiteral("Pixel Coord."),
                                    QStringLiteral("Mesh Coord.")});
        comboBoxCoordfix->setCurrentIndex(0);
    }
    labelCoord->setText(cformat(QStringLiteral("({0,5},{1,5})"), {0, 0}));
    labelCoord->adjustSize();
    for (QLabel* l : {labelCodef, labelCogrd, labelTEST, labelVCOM0, labelVCOM1, labelVCOM2})
        if (l) l->clear();
    menuchecks();
}

int32_t mainform::checkwinsize(int32_t c1) {
    if (isMinimized()) return 0;
    wdsz = size();
    wdsp = QSize(std::max(0, wdsz.width() - wdpt.x), std::max(0, wdsz.height() - wdpt.y));
    wdrc = QRect(wdpt.x, wdpt.y, wdsp.width(), wdsp.height());
    if (c1 == 1) {
        bfsz = QSize(8 * wdsz.width() / 5, 8 * wdsz.height() / 5);
        wdch = QSize(3 * wdsz.width() / 2, 3 * wdsz.height() / 2);
        twdsz = wdsz;
    } else {
        if (wdsz.width() <= wdch.width() && wdsz.height() <= wdch.height()) return 0;
        bfsz = QSize(8 * twdsz.width() / 5, 8 * twdsz.height() / 5);
        wdch = QSize(3 * twdsz.width() / 2, 3 * twdsz.height() / 2);
    }
    bmpbf = QImage();
    bmpbf = QImage(std::max(1, bfsz.width()), std::max(1, bfsz.height()), QImage::Format_RGB32);
    if (bmpbf.isNull()) {
        // Without memory for the buffer the window shows nothing rather than failing.
        bfsz = QSize(0, 0);
        return 0;
    }
    bmpbf.fill(oldlace);
    return 1;
}

void mainform::setscroll(QScrollBar* b, bool on, int32_t m, int32_t large, int32_t value) {
    const QSignalBlocker block(b);
    b->setEnabled(on);
    if (!on) return;
    b->setRange(0, m);
    b->setPageStep(large);
    b->setSingleStep(1);
    b->setValue(value);
}

void mainform::setimgsize(int32_t ch) {
    if (!dspimg || dspmg <= 0) return;
    const int32_t px = dspimg->x, py = dspimg->y;

    // 1. The buffer's extent in image pixels and the part of it the picture covers.
    cporg = QSize(std::min(px, int32_t(std::floor((bfsz.width() - 4) / dspmg))),
                  std::min(py, int32_t(std::floor((bfsz.height() - 4) / dspmg))));
    cporg = cporg.expandedTo(QSize(0, 0));
    bdrc = QRectF(0, 0, cporg.width() * double(dspmg), cporg.height() * double(dspmg));

    // 2. The picture area's extent in image pixels.
    dporg = QSize(int32_t(std::floor(wdsp.width() / dspmg)),
                  int32_t(std::floor(wdsp.height() / dspmg)));

    // 3. The slot's remembered centre.
    posflt& ips = imgps[size_t(dq)][size_t(dp)];
    if (ch != 0)
        dppt = {ips.x - float(floordiv2(dporg.width())), ips.y - float(floordiv2(dporg.height()))};

    // 4, 5. Scroll bars: the largest reachable position is the picture's excess.
    const auto axis = [this](QScrollBar* b, int32_t size, int32_t& extent, float& pos) {
        if (size <= extent) {
            extent = size;
            pos = 0;
            setscroll(b, false, 0, 0, 0);
            return;
        }
        const int32_t m = size - extent;
        const int32_t large = std::min(m, extent / 5);
        pos = std::clamp(pos, 0.0f, float(m));
        setscroll(b, true, m, large, int32_t(pos));
    };
    int32_t w = dporg.width(), h = dporg.height();
    axis(hScrollBar1, px, w, dppt.x);
    axis(vScrollBar1, py, h, dppt.y);
    dporg = QSize(w, h);

    // 6. Remember the view centre.
    if (ch != 2)
        ips = {dppt.x + float(floordiv2(dporg.width())), dppt.y + float(floordiv2(dporg.height()))};

    // 7. Marker sizes and the wheel step.
    markersizes();
    whlstp = float(dporg.height()) / 120.0f / 10.0f;
}

void mainform::setimgpos() {
    if (!dspimg) return;
    const auto axis = [this](QScrollBar* b, int32_t size, int32_t extent, float& pos) {
        if (size <= extent) {
            pos = 0;
            return;
        }
        pos = std::clamp(pos, 0.0f, float(size - extent));
        const QSignalBlocker block(b);
        b->setValue(int32_t(pos));
    };
    axis(hScrollBar1, dspimg->x, dporg.width(), dppt.x);
    axis(vScrollBar1, dspimg->y, dporg.height(), dppt.y);
    imgps[size_t(dq)][size_t(dp)] = {dppt.x + float(floordiv2(dporg.width())),
                                     dppt.y + float(floordiv2(dporg.height()))};
}

int32_t mainform::setbufpos(int32_t c1) {
    if (!dspimg) return 0;
    const int32_t gx = floordiv2(cporg.width() - dporg.width());
    const int32_t gy = floordiv2(cporg.height() - dporg.height());

    // 1. Whether to re-centre the buffer on the view.
    bool re = false;
    if (c1 == 1) {
        re = true;
    } else if (c1 == 0) {
        re = dppt.x - cppt.x < 0 || dppt.y - cppt.y < 0 ||
             cppt.x + cporg.width() - dppt.x - dporg.width() < 0 ||
             cppt.y + cporg.height() - dppt.y - dporg.height() < 0;
    } else if (c1 == 2) {
        re = cppt.x + gx != dppt.x || cppt.y + gy != dppt.y;
    }

    // 2. Re-centring, kept inside the picture.
    if (re) {
        const auto axis = [](float v, int32_t extent, int32_t size) {
            if (v < 0) v = 0;
            if (v + extent > size) v = float(size - extent);
            return v;
        };
        cppt = {axis(dppt.x - gx, cporg.width(), dspimg->x),
                axis(dppt.y - gy, cporg.height(), dspimg->y)};
    }

    // 3. The view inside the buffer.
    bfpt = {roundi((dppt.x - cppt.x) * dspmg), roundi((dppt.y - cppt.y) * dspmg)};
    bfrc = QRect(bfpt.x, bfpt.y, wdsp.width(), wdsp.height());
    return re ? 1 : 0;
}

void mainform::limitbufpos() {
    if (!dspimg) return;
    const auto axis = [this](QScrollBar* b, int32_t size, int32_t extent, float c, int32_t cext,
                             float& pos) {
        if (size <= extent) {
            pos = 0;
            return;
        }
        pos = std::clamp(pos, c, std::max(c, c + float(cext - extent)));
        const QSignalBlocker block(b);
        b->setValue(int32_t(pos));
    };
    axis(hScrollBar1, dspimg->x, dporg.width(), cppt.x, cporg.width(), dppt.x);
    axis(vScrollBar1, dspimg->y, dporg.height(), cppt.y, cporg.height(), dppt.y);
    imgps[size_t(dq)][size_t(dp)] = {dppt.x + float(floordiv2(dporg.width())),
                                     dppt.y + float(floordiv2(dporg.height()))};
    bfpt = {roundi((dppt.x - cppt.x) * dspmg), roundi((dppt.y - cppt.y) * dspmg)};
    bfrc = QRect(bfpt.x, bfpt.y, wdsp.width(), wdsp.height());
}

int32_t mainform::mkbuffer(int32_t ch) {
    if (bmpbf.isNull()) return 0;
    ++bufferdraws;
    QPainter g(&bmpbf);
    if (ch == 1) g.fillRect(bmpbf.rect(), oldlace);
    if (dspimg && dspimg->img && !dspimg->img->isNull() && cporg.width() > 0 &&
        cporg.height() > 0) {
        g.setRenderHint(QPainter::SmoothPixmapTransform, false);
        g.drawImage(bdrc, *dspimg->img,
                    QRectF(cppt.x, cppt.y, cporg.width(), cporg.height()));
    }
    if (meshon > 0) drawoverlay(g, dspsel);
    return 0;
}

void mainform::dspformimg(int32_t c1, int32_t c3, int32_t c4) {
    if (c1 == 1) mkbuffer(c3);
    update(wdrc);
    if (c4 > 0 && pfrm) pfrm->redrawothersm(frmnm, dq, dp, c4);
}

void mainform::paintEvent(QPaintEvent*) { mainform_Paint(); }

void mainform::mainform_Paint() {
    if (bmpbf.isNull()) return;
    QPainter g(this);
    g.drawImage(wdrc, bmpbf, bfrc);
}

void mainform::makewait() {
    if (bmpwait.isNull()) bmpwait = QImage(192, 72, QImage::Format_ARGB32);
    bmpwait.fill(Qt::transparent);
    QPainter g(&bmpwait);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(64);
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    g.setFont(f);
    g.setRenderHint(QPainter::TextAntialiasing, false);
    g.setPen(mclr.rct);
    g.drawText(QRectF(-8, -12, 400, 200), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Wait"));
}

void mainform::dspwait() {
    if (bmpbf.isNull()) return;
    {
        QPainter g(&bmpbf);
        g.drawImage(QPoint(bfpt.x + 20, bfpt.y + 20), bmpwait);
    }
    // Painted and flushed to the screen now: the render that follows blocks the event loop.
    if (isVisible()) repaint(QRect(wdpt.x + 20, wdpt.y + 20, bmpwait.width(), bmpwait.height()));
}

double mainform::mgnfincrement(double v) {
    if (v < 0.5) return dc02;
    if (v < 1) return dc05;
    if (v < 2) return dc10;
    if (v < 4) return dc20;
    return dc40;
}

void mainform::setmagnification(double v) {
    dcmmg = round3(v);
    dspmg = float(dcmmg);
    const QSignalBlocker block(numericUpDownMgnf);
    numericUpDownMgnf->setValue(dcmmg);
    numericUpDownMgnf->setSingleStep(mgnfincrement(dcmmg));
}

void mainform::numericUpDownMgnf_ValueChanged(double v) {
    const double r = round3(v);
    if (r == dcmmg) return;
    dcmmg = r;
    dspmg = float(r);
    imgmg[size_t(dq)][size_t(dp)] = r;
    numericUpDownMgnf->setSingleStep(mgnfincrement(r));
    setimgsize(1);
    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, 0);
}

void mainform::hScrollBar1_Scroll(int v) {
    if (float(v) == dppt.x) return;
    dppt.x = float(v);
    imgps[size_t(dq)][size_t(dp)] = {dppt.x + float(floordiv2(dporg.width())),
                                     dppt.y + float(floordiv2(dporg.height()))};
    const int32_t r = setbufpos(0);
    mshbufcul(r);
    dspformimg(r, 0, 0);
}

void mainform::vScrollBar1_Scroll(int v) {
    if (float(v) == dppt.y) return;
    dppt.y = float(v);
    imgps[size_t(dq)][size_t(dp)] = {dppt.x + float(floordiv2(dporg.width())),
                                     dppt.y + float(floordiv2(dporg.height()))};
    const int32_t r = setbufpos(0);
    mshbufcul(r);
    dspformimg(r, 0, 0);
}

void mainform::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Controls anchored to the right or bottom edge follow the client size.
    const int w = width(), h = height();
    if (menuStrip1) menuStrip1->setGeometry(0, 0, w, 22);
    comboBoxImg->setGeometry(356, 26, std::max(20, w - 356 - 2), 23);
    hScrollBar1->setGeometry(130, 70, std::max(20, w - 130 - 2), 15);
    vScrollBar1->setGeometry(113, 85, 15, std::max(20, h - 85 - 2));
    if (!loaded) return;

    // Qt tells neither the start nor the end of a resize drag: a resize that is not a change
    // of the window state starts one, and a pause ends it.
    const Qt::WindowStates st = windowState();
    if (st != laststate) {
        laststate = st;
        resizeend->stop();
        if (wdszch > 3) wdszch = 0;
    } else {
        if (wdszch == 0) mainform_ResizeBegin();
        resizeend->start();
    }
    mainform_Resize();
}

void mainform::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && loaded) {
        const Qt::WindowStates st = windowState();
        if (st != laststate) {
            laststate = st;
            resizeend->stop();
            if (wdszch > 3) wdszch = 0;
            mainform_Resize();
        }
    }
}

void mainform::mainform_ResizeBegin() { wdszch = 4; }

void mainform::mainform_Resize() {
    if (isMinimized()) return;
    const QSize cs = size();
    if (cs == wdsz) return;
    if (wdszch > 3) {
        wdszch = 5;
        int32_t total = 0;
        const auto axis = [&total](int32_t now, int32_t last, int32_t& alloc) {
            if (now > alloc + 63) {
                total += 100;
                alloc = now;
            } else if (std::abs(now - last) > 31) {
                total += 1;
            }
        };
        int32_t tw = twdsz.width(), th = twdsz.height();
        axis(cs.width(), wdsz.width(), tw);
        axis(cs.height(), wdsz.height(), th);
        twdsz = QSize(tw, th);
        if (total >= 100) {
            int32_t r = checkwinsize(0);
            setimgsize(2);
            r = setbufpos(r);
            mshbufcul(r);
            dspformimg(r, r, 0);
        } else if (total >= 1) {
            wdsz = cs;
            wdsp = QSize(std::max(0, wdsz.width() - wdpt.x), std::max(0, wdsz.height() - wdpt.y));
            wdrc = QRect(wdpt.x, wdpt.y, wdsp.width(), wdsp.height());
            setimgsize(2);
            const int32_t r = setbufpos(0);
            mshbufcul(r);
            dspformimg(r, 0, 0);
        }
        return;
    }
    checkwinsize(1);
    setimgsize(1);
    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, 0);
}

void mainform::mainform_ResizeEnd() {
    if (wdszch == 5 && !isMinimized()) {
        checkwinsize(1);
        setimgsize(1);
        setbufpos(1);
        mshbufcul(1);
        dspformimg(1, 1, 0);
    }
    wdszch = 0;
}

void mainform::closeEvent(QCloseEvent* e) {
    e->accept();
    QWidget::closeEvent(e);
    mainform_FormClosed();
}

void mainform::mainform_FormClosed() {
    if (closed) return;
    closed = true;
    resizeend->stop();
    dtlstnm = 0;
    dspsel = nullptr;
    dspmsh = nullptr;
    dspmch = nullptr;
    dspbundle.reset();
    dspimg.reset();
    dspdt.reset();
    bmpbf = QImage();
    if (pfrm) pfrm->deletemain(frmnm);
}

} // namespace morvane
