// The view model shared by the mesh window and the image-only window: the picture area, the
// off-screen buffer and its placement, scrolling, magnification, resizing, the picture list
// with switching and coordinate modes, and the announcements of other windows.
#include "ui/imageview.h"

#include "edit/project.h"

#include "core/textfmt.h"
#include "ui/maincontroll.h"
#include "ui/modes.h"
#include "ui/textfit.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// A resize that rests this long has ended.
constexpr int resizeendms = 250;

// Items of the coordinate mode list.
const QStringList& coordmodes() {
    // Built once on first use. The order matters, because switchcoordinate works by index: 1
    // copies the pixel position, 2 goes through the meshes, and anything else keeps the slot's own
    // view.
    static const QStringList items{QStringLiteral("Prev.Coord."), QStringLiteral("Pixel Coord."),
                                   QStringLiteral("Mesh Coord.")};
    return items;
}

// Magnification as a decimal of three places.
double round3(double v) {
    // For example 1.23456 becomes 1.235. Magnifications are rounded this way before they are
    // stored in dcmmg, so numericUpDownMgnf_ValueChanged can compare them with == and the spin
    // box, which also holds three decimals, shows the same number.
    return std::round(v * 1000.0) / 1000.0;
}

int32_t floordiv2(int32_t v) {
    // Rounds towards minus infinity, where integer division would round towards zero: -3 gives -2,
    // not -1. The difference matters for the margins in setbufpos, which are negative when the
    // view is larger than the buffer.
    return int32_t(std::floor(v / 2.0));
}

// A scroll bar that draws no slider while it is disabled: then there is nothing to scroll,
// whatever range it had before.
class viewscrollbar : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    void paintEvent(QPaintEvent* e) override {
        if (isEnabled()) {
            QScrollBar::paintEvent(e);
            return;
        }
        QPainter p(this);
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        opt.subControls = QStyle::SC_All;
        // The groove and the arrows stay in the set, so the bar keeps its look and its place and
        // just loses the slider.
        opt.subControls &= ~uint(QStyle::SC_ScrollBarSlider);
        opt.activeSubControls = QStyle::SC_None;
        style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
    }
};

} // namespace

QFont uifont(const char* family, double pt) {
    QFont f(QString::fromUtf8(family));
    f.setPointSizeF(pt);
    return f;
}

imageview::imageview(slottable& d, int32_t nm, maincontroll* cn, QSize design, QSize framedmin)
    : QWidget(nullptr), dt(d), frmnm(nm), pfrm(cn), designsize(design) {
    setFont(uifont("MS UI Gothic", 9));
    resize(design);
    // The frame takes about 16 x 39 pixels of the framed size.
    setMinimumSize(framedmin - QSize(16, 39));
    if (cn) setWindowIcon(cn->windowIcon());
    // Every slot needs a magnification above zero from the start, since setimgsize divides by the
    // displayed one and does nothing when it is zero or less.
    for (auto& row : imgmg) row.fill(1.0);

    buttonMCL = new QPushButton(this);
    buttonMCL->setObjectName(QStringLiteral("buttonMCL"));
    numericUpDownMgnf = new QDoubleSpinBox(this);
    numericUpDownMgnf->setObjectName(QStringLiteral("numericUpDownMgnf"));
    numericUpDownMgnf->setDecimals(3);
    // The limits 0.1 and 9.8 are repeated in restoreview and switchcoordinate, which clamp to them
    // before storing a magnification. Change all three together, or a stored value may differ from
    // what the box can show.
    numericUpDownMgnf->setRange(0.1, 9.8);
    numericUpDownMgnf->setSingleStep(0.1);
    numericUpDownMgnf->setValue(1.0);
    numericUpDownMgnf->setFont(uifont("MS UI Gothic", 12));
    // Without keyboard tracking, valueChanged waits until the entry is finished, so typing 2.5
    // does not first rebuild the whole view at 2.
    numericUpDownMgnf->setKeyboardTracking(false);
    comboBoxCoordfix = new QComboBox(this);
    comboBoxCoordfix->setObjectName(QStringLiteral("comboBoxCoordfix"));
    comboBoxCoordfix->setFont(uifont("MS UI Gothic", 9.75));
    buttonSwitchDst = new QPushButton(this);
    buttonSwitchDst->setObjectName(QStringLiteral("buttonSwitchDst"));
    buttonSwitchImg = new QPushButton(QStringLiteral("to 2nd"), this);
    buttonSwitchImg->setObjectName(QStringLiteral("buttonSwitchImg"));
    buttonSwitch3rd = new QPushButton(QStringLiteral("to 3rd"), this);
    buttonSwitch3rd->setObjectName(QStringLiteral("buttonSwitch3rd"));
    comboBoxImg = new QComboBox(this);
    comboBoxImg->setObjectName(QStringLiteral("comboBoxImg"));
    comboBoxImg->setMaxVisibleItems(16);
    comboBoxImg->setFont(uifont("MS UI Gothic", 11.25));
    const auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QString::fromUtf8(name));
        l->setFont(fixedfont(readoutpointsize));
        return l;
    };
    labelCoord = label("labelCoord", "(00000,00000)");
    labelCodef = label("labelCodef", "<+0000,+0000>");
    labelCogrd = label("labelCogrd", "[00000,00000]");
    labelCoHue = label("labelCoHue", "Hue:Magenta+30");
    hScrollBar1 = new viewscrollbar(Qt::Horizontal, this);
    hScrollBar1->setObjectName(QStringLiteral("hScrollBar1"));
    vScrollBar1 = new viewscrollbar(Qt::Vertical, this);
    vScrollBar1->setObjectName(QStringLiteral("vScrollBar1"));

    QWidget::setTabOrder(buttonMCL, numericUpDownMgnf);
    QWidget::setTabOrder(numericUpDownMgnf, comboBoxCoordfix);
    QWidget::setTabOrder(comboBoxCoordfix, buttonSwitchDst);
    QWidget::setTabOrder(buttonSwitchDst, buttonSwitchImg);
    QWidget::setTabOrder(buttonSwitchImg, buttonSwitch3rd);
    QWidget::setTabOrder(buttonSwitch3rd, comboBoxImg);

    // The signals are connected after the initial values are set, so the setup above does not run
    // the handlers while there is no picture and no list yet.
    connect(numericUpDownMgnf, &QDoubleSpinBox::valueChanged, this,
            &imageview::numericUpDownMgnf_ValueChanged);
    connect(hScrollBar1, &QScrollBar::valueChanged, this, &imageview::hScrollBar1_Scroll);
    connect(vScrollBar1, &QScrollBar::valueChanged, this, &imageview::vScrollBar1_Scroll);
    connect(comboBoxImg, &QComboBox::currentIndexChanged, this,
            &imageview::comboBoxImg_SelectedIndexChanged);
    connect(buttonSwitchImg, &QPushButton::clicked, this, &imageview::buttonSwitchImg_Click);
    connect(buttonSwitch3rd, &QPushButton::clicked, this, &imageview::buttonSwitch3rd_Click);
    connect(buttonSwitchDst, &QPushButton::clicked, this, &imageview::buttonSwitchDst_Click);

    resizeend = new QTimer(this);
    // Single shot and restarted by each resizeEvent of a drag, so it fires once, when no further
    // event has come for the whole interval.
    resizeend->setSingleShot(true);
    resizeend->setInterval(resizeendms);
    connect(resizeend, &QTimer::timeout, this, [this] { imgform_ResizeEnd(); });
}

imageview::~imageview() {
    // The watcher registered in startwatching captures this, so it has to be withdrawn before the
    // object goes.
    stopwatching();
}

void imageview::startwatching() {
    // A watchid of 0 means not registered. A second call therefore does not register twice, and a
    // window without a main control window gets no announcements.
    if (watchid == 0 && pfrm) watchid = pfrm->watch([this](const editor::note& n) { noted(n); });
}

void imageview::stopwatching() {
    if (watchid != 0 && pfrm) pfrm->unwatch(watchid);
    watchid = 0;
}

void imageview::noted(const editor::note& n) {
    // Before loadview the list and the bound document are not set up, and after closing there is
    // nothing left to update, so announcements are dropped in both states.
    if (!loaded || closed) return;
    using change = editor::change;
    if (n.kind == editor::notekind::restored) {
        // The picture lists first, then the document bound anew and shown.
        for (posint s : n.removed) combonew(s.x, s.y, docdeleted);
        for (posint s : n.added) combonew(s.x, s.y, docadded);
        // combonew rebinds just in some of its cases, while a restored state may have changed the
        // shown document without adding or removing it, so the view is bound and drawn again in
        // any case.
        followhistory();
        return;
    }
    if (n.kind != editor::notekind::edited) return;
    switch (n.ch) {
    case change::drawn:
        redraweach(n.q, n.p, rerendered);
        break;
    case change::meshes:
        redraweach(n.q, n.p, meshreplaced);
        break;
    case change::allmeshes:
        // Every mesh changed, whatever this window shows.
        redraweach(dq, dp, meshreplaced);
        break;
    case change::added:
        combonew(n.q, n.p, docadded);
        break;
    case change::replaced:
        combonew(n.q, n.p, docreplaced);
        break;
    case change::deleted:
        combonew(n.q, n.p, docdeleted);
        break;
    }
}

// Fits the fonts group by group, so the controls of one group are handed over together. readoutend
// is the x position up to which the last readout may extend. Call it once the controls have their
// places, because the room of each readout is computed from the x positions.
void imageview::fitdisplay(int readoutend) {
    fitfont(uifont("MS UI Gothic", 9),
            {{buttonMCL}, {buttonSwitchDst}, {buttonSwitchImg}, {buttonSwitch3rd}});
    fitfont(uifont("MS UI Gothic", 12), {{numericUpDownMgnf}});
    fitfont(uifont("MS UI Gothic", 9.75), {{comboBoxCoordfix, coordmodes()}});
    fitfont(uifont("MS UI Gothic", 11.25), {{comboBoxImg}});

    // The readouts size themselves; each has the room up to the next one, and the widest
    // texts it shows: position, drag delta or measured vector, grid index, distance or
    // chroma, hue or angle, brightness.
    const std::array<QLabel*, 4> readouts{labelCoord, labelCodef, labelCogrd, labelCoHue};
    const std::array<QStringList, 4> widest{
        QStringList{QStringLiteral("(00000,00000)"), QStringLiteral("(-----,-----)")},
        QStringList{QStringLiteral("<+0000,+0000>"), QStringLiteral("Bright: +000")},
        QStringList{QStringLiteral("[00000,00000]"), QStringLiteral("Dist:0000.0pxl"),
                    QStringLiteral("Chroma:0.000")},
        QStringList{QStringLiteral("Hue:Magenta+30"), QStringLiteral("H:Magenta+30deg"),
                    QStringLiteral("Angle:+000.0deg")}};
    std::vector<fitcontrol> labels;
    for (size_t k = 0; k < readouts.size(); ++k) {
        const int end = k + 1 < readouts.size() ? readouts[k + 1]->x() : readoutend;
        // Two pixels stay free before the next readout: with readouts at x = 10 and x = 100, the
        // first one has 88 pixels.
        labels.push_back({readouts[k], widest[k], end - readouts[k]->x() - 2});
    }
    fitfont(fixedfont(readoutpointsize), labels);
    for (QLabel* l : readouts) l->adjustSize();
}

// Records the gaps between the stretching controls and the right or bottom edge of the design
// size. It has to run while the controls still have their design geometry and before
// anchorcontrols, which keeps those gaps. With a design width of 600 and a list at x = 400 that is
// 180 wide, the gap is 20; at a window width of 800 the list becomes 380 wide.
void imageview::anchor() {
    comboright = designsize.width() - (comboBoxImg->x() + comboBoxImg->width());
    hscrollright = designsize.width() - (hScrollBar1->x() + hScrollBar1->width());
    vscrollbottom = designsize.height() - (vScrollBar1->y() + vScrollBar1->height());
}

void imageview::anchorcontrols() {
    const int w = width(), h = height();
    // A menu strip runs across the whole top.
    for (QMenuBar* m : findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly))
        m->setGeometry(m->x(), m->y(), w - m->x(), m->height());
    // The lower limit of 20 keeps a usable size, and prevents a negative one, when the window is
    // narrower than the control's position plus its gap.
    comboBoxImg->setGeometry(comboBoxImg->x(), comboBoxImg->y(),
                             std::max(20, w - comboBoxImg->x() - comboright),
                             comboBoxImg->height());
    hScrollBar1->setGeometry(hScrollBar1->x(), hScrollBar1->y(),
                             std::max(20, w - hScrollBar1->x() - hscrollright),
                             hScrollBar1->height());
    vScrollBar1->setGeometry(vScrollBar1->x(), vScrollBar1->y(), vScrollBar1->width(),
                             std::max(20, h - vScrollBar1->y() - vscrollbottom));
}

void imageview::placewindow(int32_t k) {
    // Beside the main control window, so both stay in sight; centred on it when there is no
    // room.
    if (!pfrm || !pfrm->isVisible()) return;
    const QRect f = pfrm->frameGeometry();
    // k staggers successive windows. For k = 2 the window starts 56 pixels right of the main
    // window's right edge and 48 below its top.
    QPoint at(f.right() + 8 + 24 * k, f.top() + 24 * k);
    const QScreen* s = pfrm->screen();
    const QRect avail = s ? s->availableGeometry() : QRect();
    // The whole frame must fit on the main window's screen. Without a valid screen area the test
    // is skipped and the place beside the main window stands.
    if (avail.isValid() && !avail.contains(QRect(at, frameGeometry().size())))
        at = f.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2);
    move(at);
}

// Prepares the state of a new window: the slot shown, the size of the picture area, the remembered
// centres and magnifications, and the picture list with entry 0 bound. It does not fill
// comboBoxImg, size the view or draw; those steps have to follow.
void imageview::loadview() {
    startwatching();
    // A new window shows the composite.
    dq = 1;
    dp = 0;
    // The picture area starts right of the vertical bar and below the horizontal one. checkwinsize
    // subtracts this corner from the window size, so it has to be set first.
    wdpt = {vScrollBar1->x() + vScrollBar1->width(), hScrollBar1->y() + hScrollBar1->height()};
    checkwinsize(1);

    // Every present picture starts centred at magnification 1.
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
    // Has to come after the loop, which sets the composite's slot to 1 as it does for the others.
    imgmg[1][0] = dcmmg;

    // The picture list: the composite, the sources, the references, the background, the
    // loaded sources.
    dtlstnm = 0;
    // An entry is a kind and a slot number. The parity of the kind selects the table half, dt[0]
    // or dt[1], and kinds from kindsrcorg up show the document's img, the others its imd. Two
    // sources and one reference give seven entries: composite, two sources, reference, background,
    // two loaded sources.
    dtlst[size_t(dtlstnm++)] = {kindworking, 0};
    for (int32_t p = 0; p < imgmax; ++p)
        if (dt[0][size_t(p)]) dtlst[size_t(dtlstnm++)] = {kindsrcclr, p};
    for (int32_t p = 1; p < imgmax; ++p)
        if (dt[1][size_t(p)]) dtlst[size_t(dtlstnm++)] = {kindworking, p};
    dtlst[size_t(dtlstnm++)] = {kindbackground, 0};
    for (int32_t p = 0; p < imgmax; ++p)
        if (dt[0][size_t(p)]) dtlst[size_t(dtlstnm++)] = {kindsrcorg, p};
    bindentry();

    const QSignalBlocker block(comboBoxCoordfix);
    comboBoxCoordfix->clear();
    comboBoxCoordfix->addItems(coordmodes());
    comboBoxCoordfix->setCurrentIndex(0);
}

// Measures the window and the picture area and decides about the buffer. With c1 = 1 it allocates
// one for the current size; otherwise it does so just when the window has outgrown the limit wdch.
// Returns 1 when there is a fresh, empty buffer that has to be drawn, and 0 when the old one
// stays, the window is minimized or the allocation failed.
int32_t imageview::checkwinsize(int32_t c1) {
    if (isMinimized()) return 0;
    wdsz = size();
    wdsp = QSize(std::max(0, wdsz.width() - wdpt.x), std::max(0, wdsz.height() - wdpt.y));
    wdrc = QRect(wdpt.x, wdpt.y, wdsp.width(), wdsp.height());
    if (c1 == 1) {
        // The buffer is larger than the window, so short scrolls and small resizes need no new
        // drawing. A window of 1000 x 800 gets a buffer of 1600 x 1280 and keeps it during a drag
        // up to 1500 x 1200.
        bfsz = QSize(8 * wdsz.width() / 5, 8 * wdsz.height() / 5);
        wdch = QSize(3 * wdsz.width() / 2, 3 * wdsz.height() / 2);
        twdsz = wdsz;
    } else {
        if (wdsz.width() <= wdch.width() && wdsz.height() <= wdch.height()) return 0;
        // During a drag the size comes from twdsz, which imgform_Resize raises in steps, and not
        // from the window's momentary size.
        bfsz = QSize(8 * twdsz.width() / 5, 8 * twdsz.height() / 5);
        wdch = QSize(3 * twdsz.width() / 2, 3 * twdsz.height() / 2);
    }
    // Lets go of the old buffer first, so that two large images need not exist at the same time.
    bmpbf = QImage();
    bmpbf = QImage(std::max(1, bfsz.width()), std::max(1, bfsz.height()), QImage::Format_RGB32);
    if (bmpbf.isNull()) {
        // Without memory for the buffer the window shows nothing rather than failing.
        bfsz = QSize(0, 0);
        return 0;
    }
    // A new QImage has undefined contents, so it is filled before anything can show it.
    bmpbf.fill(oldlace);
    return 1;
}

void imageview::setscroll(QScrollBar* b, bool on, int32_t m, int32_t large, int32_t value) {
    // Setting range and value would emit valueChanged and run the scroll handlers, which would
    // rebuild and redraw in the middle of a layout.
    const QSignalBlocker block(b);
    b->setEnabled(on);
    if (!on) {
        b->setRange(0, 0);
        return;
    }
    b->setRange(0, m);
    b->setPageStep(large);
    b->setSingleStep(1);
    b->setValue(value);
}

// Computes the extents of buffer and view in image pixels and sets the scroll bars. With ch = 0
// the position dppt is kept and just clamped; otherwise it is derived from the slot's remembered
// centre. With ch = 2, used during a resize drag, that centre is not written back, so clamping at
// intermediate sizes does not shift it. Call setbufpos afterwards, which relies on cporg and
// dporg.
void imageview::setimgsize(int32_t ch) {
    if (!dspimg || dspmg <= 0) return;
    const int32_t px = dspimg->x, py = dspimg->y;

    // The buffer's extent in image pixels and the part of it the picture covers.
    cporg = QSize(std::min(px, int32_t(std::floor((bfsz.width() - 4) / dspmg))),
                  std::min(py, int32_t(std::floor((bfsz.height() - 4) / dspmg))));
    // When the buffer could not be allocated, bfsz is 0 and the subtraction above gives a negative
    // extent. Zero makes drawpicture draw nothing.
    cporg = cporg.expandedTo(QSize(0, 0));
    bdrc = QRectF(0, 0, cporg.width() * double(dspmg), cporg.height() * double(dspmg));

    // The picture area's extent in image pixels.
    dporg = QSize(int32_t(std::floor(wdsp.width() / dspmg)),
                  int32_t(std::floor(wdsp.height() / dspmg)));

    // The slot's remembered centre.
    posflt& ips = imgps[size_t(dq)][size_t(dp)];
    // A remembered centre of 500 and a view 400 pixels wide put the left edge at 300. The extent
    // used here is not yet cut down to the picture.
    if (ch != 0)
        dppt = {ips.x - float(floordiv2(dporg.width())), ips.y - float(floordiv2(dporg.height()))};

    // Scroll bars: the largest reachable position is the picture's excess.
    const auto axis = [](QScrollBar* b, int32_t size, int32_t& extent, float& pos) {
        // The picture fits on this axis: the extent shrinks to the picture, the position goes to 0
        // and the bar is switched off.
        if (size <= extent) {
            extent = size;
            pos = 0;
            setscroll(b, false, 0, 0, 0);
            return;
        }
        // A picture of 1000 pixels in a view of 400 gives positions from 0 to 600 and a page step
        // of 80, a fifth of the view.
        const int32_t m = size - extent;
        const int32_t large = std::min(m, extent / 5);
        pos = std::clamp(pos, 0.0f, float(m));
        setscroll(b, true, m, large, int32_t(pos));
    };
    int32_t w = dporg.width(), h = dporg.height();
    axis(hScrollBar1, px, w, dppt.x);
    axis(vScrollBar1, py, h, dppt.y);
    dporg = QSize(w, h);

    // Remember the view centre.
    if (ch != 2)
        ips = {dppt.x + float(floordiv2(dporg.width())), dppt.y + float(floordiv2(dporg.height()))};

    viewsized();
    // The amount per unit such that 120 units move a tenth of the view's height: a view of 480
    // image pixels gives 0.4, and 120 of these make 48.
    whlstp = float(dporg.height()) / 120.0f / 10.0f;
}

// Clamps a position changed elsewhere to the picture, moves the bars to it without running their
// handlers and remembers the new centre. The buffer is not touched, so setbufpos has to follow.
void imageview::setimgpos() {
    if (!dspimg) return;
    const auto axis = [](QScrollBar* b, int32_t size, int32_t extent, float& pos) {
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

// Decides whether the buffer still serves the view. c1 = 1 re-centres it in any case, 0 when the
// view sticks out of it, 2 when the view is not in its middle. Returns 1 when it was re-centred;
// callers pass that on to pointsrebuild and redraw, since the buffer's contents then belong to
// another part of the picture.
int32_t imageview::setbufpos(int32_t c1) {
    if (!dspimg) return 0;
    const int32_t gx = floordiv2(cporg.width() - dporg.width());
    const int32_t gy = floordiv2(cporg.height() - dporg.height());

    // Whether to re-centre the buffer on the view.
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

    // Re-centring, kept inside the picture.
    if (re) {
        // With a picture of 1200, a buffer of 1000 and a view of 400, the margin is 300. A view at
        // 400 puts the buffer at 100; a view at 100 would put it at -200, which becomes 0; a view
        // at 700 would put it at 400, which becomes 200. setimgsize keeps the buffer's extent
        // within the picture, so the upper limit is not negative.
        const auto axis = [](float v, int32_t extent, int32_t size) {
            if (v < 0) v = 0;
            if (v + extent > size) v = float(size - extent);
            return v;
        };
        cppt = {axis(dppt.x - gx, cporg.width(), dspimg->x),
                axis(dppt.y - gy, cporg.height(), dspimg->y)};
    }

    // The view inside the buffer.
    bfpt = {roundi((dppt.x - cppt.x) * dspmg), roundi((dppt.y - cppt.y) * dspmg)};
    bfrc = QRect(bfpt.x, bfpt.y, wdsp.width(), wdsp.height());
    return re ? 1 : 0;
}

// The counterpart of setbufpos: here the buffer stays where it is and the view is held inside it,
// so the buffer's contents remain valid and need no rebuilding.
void imageview::limitbufpos() {
    if (!dspimg) return;
    const auto axis = [](QScrollBar* b, int32_t size, int32_t extent, float c, int32_t cext,
                         float& pos) {
        if (size <= extent) {
            pos = 0;
            return;
        }
        // std::clamp requires an upper bound not below the lower one. The inner maximum provides
        // that when the view is larger than the buffer.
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

double imageview::mgnfincrement(double v) {
    // Each limit belongs to the band above it, so a magnification of exactly 1 already takes dc10.
    if (v < 0.5) return dc02;
    if (v < 1) return dc05;
    if (v < 2) return dc10;
    if (v < 4) return dc20;
    return dc40;
}

// Sets the magnification without storing it in imgmg or redrawing. The spin box is blocked because
// its handler would do both. Callers go on with setimgsize and setbufpos.
void imageview::setmagnification(double v) {
    dcmmg = round3(v);
    dspmg = float(dcmmg);
    const QSignalBlocker block(numericUpDownMgnf);
    numericUpDownMgnf->setValue(dcmmg);
    numericUpDownMgnf->setSingleStep(mgnfincrement(dcmmg));
}

void imageview::numericUpDownMgnf_ValueChanged(double v) {
    const double r = round3(v);
    if (r == dcmmg) return;
    dcmmg = r;
    dspmg = float(r);
    imgmg[size_t(dq)][size_t(dp)] = r;
    numericUpDownMgnf->setSingleStep(mgnfincrement(r));
    // The order is fixed: setimgsize computes the extents, setbufpos places the buffer with them,
    // and then the points and the picture can be made for that placement. The same chain recurs in
    // the other methods that lay out the view.
    setimgsize(1);
    setbufpos(1);
    pointsrebuild(1);
    redraw(1, 1);
}

void imageview::scrolled() {
    imgps[size_t(dq)][size_t(dp)] = {dppt.x + float(floordiv2(dporg.width())),
                                     dppt.y + float(floordiv2(dporg.height()))};
    // As long as the view stays inside the buffer this gives 0 and the buffer's contents are kept;
    // once the view leaves it, the buffer is re-centred and drawn anew.
    const int32_t r = setbufpos(0);
    pointsrebuild(r);
    redraw(r, 0);
}

void imageview::hScrollBar1_Scroll(int v) {
    // A bar reporting the position already in use needs no work.
    if (float(v) == dppt.x) return;
    dppt.x = float(v);
    scrolled();
}

void imageview::vScrollBar1_Scroll(int v) {
    if (float(v) == dppt.y) return;
    dppt.y = float(v);
    scrolled();
}

void imageview::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The controls follow the window even before loading, while the view is laid out just after
    // it.
    anchorcontrols();
    if (!loaded || closed) return;

    // Qt tells neither the start nor the end of a resize drag: a resize that is not a change
    // of the window state starts one, and a pause ends it.
    const Qt::WindowStates st = windowState();
    if (st != laststate) {
        laststate = st;
        resizeend->stop();
        // A value above 3 means a drag is under way. Maximising or restoring ends it, so that
        // imgform_Resize lays out at once instead of in steps.
        if (wdszch > 3) wdszch = 0;
    } else {
        if (wdszch == 0) imgform_ResizeBegin();
        resizeend->start();
    }
    imgform_Resize();
}

void imageview::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !loaded || closed) return;
    const Qt::WindowStates st = windowState();
    // The resize event and the state event of one change can arrive in either order. Whichever
    // comes first records the state, and this test stops the second from handling it again.
    if (st == laststate) return;
    laststate = st;
    resizeend->stop();
    if (wdszch > 3) wdszch = 0;
    imgform_Resize();
}

void imageview::imgform_ResizeBegin() {
    // 4 marks a drag that has begun; imgform_Resize raises it to 5 once the size has really
    // changed, if resizeendonlyifchanged asks for that distinction.
    wdszch = 4;
}

void imageview::relayout() {
    checkwinsize(1);
    setimgsize(1);
    setbufpos(1);
    pointsrebuild(1);
    redraw(1, 1);
}

void imageview::imgform_Resize() {
    if (isMinimized()) return;
    const QSize cs = size();
    if (cs == wdsz) return;
    if (wdszch <= 3) {
        // Maximise, restore, or a size set by the program.
        relayout();
        return;
    }
    if (resizeendonlyifchanged) wdszch = 5;
    int32_t total = 0;
    // Sorts the change of each axis during a drag. Starting from 1000 for both sizes, a width of
    // 1064 exceeds the allocation by more than 63 and counts 100, 1040 counts 1, and 1031 counts
    // nothing and waits for the end of the drag. The sum then tells whether either axis asks for a
    // larger buffer.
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
        // The buffer may still be within its limit wdch; then r is 0 and setbufpos re-centres just
        // if the view sticks out.
        int32_t r = checkwinsize(0);
        setimgsize(2);
        r = setbufpos(r);
        pointsrebuild(r);
        redraw(r, r);
    } else if (total >= 1) {
        // The picture area is measured anew here without going through checkwinsize, so the buffer
        // is left as it is.
        wdsz = cs;
        wdsp = QSize(std::max(0, wdsz.width() - wdpt.x), std::max(0, wdsz.height() - wdpt.y));
        wdrc = QRect(wdpt.x, wdpt.y, wdsp.width(), wdsp.height());
        setimgsize(2);
        const int32_t r = setbufpos(0);
        pointsrebuild(r);
        redraw(r, 0);
    }
}

void imageview::imgform_ResizeEnd() {
    // Catches up on the small changes the drag skipped and allocates a buffer that matches the
    // final size.
    if ((wdszch == 5 || !resizeendonlyifchanged) && !isMinimized() && loaded && !closed) relayout();
    wdszch = 0;
}

QString imageview::entrylabel(int32_t k) const {
    const posint e = dtlst[size_t(k)];
    const dtm* d = dt[size_t(e.x % 2)][size_t(e.y)].get();
    if (!d) return {};
    return e.x >= kindsrcorg ? d->imgname : d->imdname;
}

// Makes entry 0 of the list the displayed slot, document and picture. It has to run after the
// entry, its document or its picture has been replaced, or dspdt and dspimg would still refer to
// the former ones. dspimg can end up null, which the layout and drawing methods check.
void imageview::bindentry() {
    const posint e = dtlst[0];
    dq = e.x % 2;
    dp = e.y;
    dspdt = dt[size_t(dq)][size_t(dp)];
    if (!dspdt) {
        // The composite is always present; fall back to it.
        dtlst[0] = {kindworking, 0};
        dq = 1;
        dp = 0;
        dspdt = dt[1][0];
    }
    dspimg = !dspdt ? nullptr : (dtlst[0].x >= kindsrcorg ? dspdt->img : dspdt->imd);
    bindparts();
}

void imageview::restoreview(posint shows, const std::vector<projectview>& views) {
    const auto take = [&] {
        // Views of slots without a document are skipped, and magnifications are brought into the
        // range of the spin box.
        for (const projectview& v : views) {
            if (!dt[size_t(v.q)][size_t(v.p)]) continue;
            imgps[size_t(v.q)][size_t(v.p)] = v.centre;
            imgmg[size_t(v.q)][size_t(v.p)] = round3(std::clamp(v.mgnf, 0.1, 9.8));
        }
    };
    take();
    int32_t k = 0;
    while (k < dtlstnm && dtlst[size_t(k)] != shows) ++k;
    // At k = 0 the wanted picture is already displayed, and k = dtlstnm means it is not in the
    // list; in both cases the current picture stays and just its view is applied.
    if (k > 0 && k < dtlstnm) {
        switchimg(k);
        // The switch remembered the view it left; the project's views hold.
        take();
    }
    setmagnification(imgmg[size_t(dq)][size_t(dp)]);
    setimgsize(1);
    setbufpos(1);
    pointsrebuild(1);
    redraw(1, 1);
}

void imageview::writecombo() {
    // Refilling changes the current index, which would otherwise start a switch from within the
    // switch.
    const QSignalBlocker block(comboBoxImg);
    comboBoxImg->clear();
    for (int32_t k = 0; k < dtlstnm; ++k) comboBoxImg->addItem(entrylabel(k));
    comboBoxImg->setCurrentIndex(0);
}

void imageview::comboBoxImg_SelectedIndexChanged(int index) {
    // Index 0 is the picture already on display and -1 an empty list, so neither leads to a
    // switch.
    if (index > 0) switchimg(index);
}

void imageview::buttonSwitchImg_Click() {
    // Since a displayed entry moves to the front, entry 1 is the picture shown before. Pressing
    // the button repeatedly alternates between two pictures, and the one for entry 2 cycles
    // through three.
    switchimg(1);
}

void imageview::buttonSwitch3rd_Click() {
    switchimg(2);
}

void imageview::buttonSwitchDst_Click() {
    if (dtlst[0] == posint{kindworking, 0}) return;
    for (int32_t k = 1; k < dtlstnm; ++k)
        if (dtlst[size_t(k)] == posint{kindworking, 0}) {
            switchimg(k);
            return;
        }
}

void imageview::clearswitchlabels() {
    labelCoord->clear();
}

void imageview::switchimg(int32_t ch) {
    if (ch <= 0 || ch >= dtlstnm) return;
    beforeswitch();

    // Remember the view centre.
    imgps[size_t(dq)][size_t(dp)] = {std::floor(dppt.x + dporg.width() / 2.0f),
                                     std::floor(dppt.y + dporg.height() / 2.0f)};

    // The entry moves to the front.
    const posint e = dtlst[size_t(ch)];
    // Shifting keeps the others in order: with ch = 2, the list A B C D becomes C A B D, and the
    // picture just left is entry 1.
    for (int32_t k = ch; k > 0; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
    dtlst[0] = e;

    // Bind, list, carry the view, the slot's magnification.
    bindentry();
    writecombo();
    // Has to run between bindentry and setmagnification: it needs the new slot in dq and dp and
    // the previous one in dtlst[1], while dspmg still holds the previous magnification. The
    // magnification it stores is the one the next line reads.
    switchcoordinate();
    setmagnification(imgmg[size_t(dq)][size_t(dp)]);

    // Redraw for the new picture.
    clearswitchlabels();
    setimgsize(1);
    setbufpos(1);
    pointsrebuild(1);
    redraw(1, 1);
    afterswitch();
}

void imageview::switchcoordinate() {
    const int32_t k = comboBoxCoordfix->currentIndex();
    const posint prev = dtlst[1];
    const int32_t qp = prev.x % 2, pp = prev.y;
    // The same document under another kind: nothing changes.
    if (qp == dq && pp == dp) return;

    double m = imgmg[size_t(dq)][size_t(dp)];
    bool done = false;
    const dtm* pd = dt[size_t(qp)][size_t(pp)].get();
    if (k == 2) {
        // Through the two meshes' fits: the previous picture's point to a grid index, and
        // the grid index to the new picture's point.
        if (pd && pd->msh && dspdt && dspdt->msh) {
            const mtrxdt& ai = pd->msh->msh.avg[1];
            const mtrxdt& a = dspdt->msh->msh.avg[0];
            // A determinant of 0 means the fit cannot be used for the conversion, so the slot's
            // own view is taken instead.
            if (ai.det != 0 && a.det != 0) {
                const posflt h{float(floordiv2(wdsp.width())), float(floordiv2(wdsp.height()))};
                const posflt p = h / dspmg + imgps[size_t(qp)][size_t(pp)];
                const posflt g = ai.multiply(p.x, p.y);
                const posflt t = a.multiply(g.x, g.y);
                // The determinants are area factors, so the root turns their ratio into a length
                // factor. With 10 x 10 pixels per cell before (ai.det = 0.01) and 20 x 20 now
                // (a.det = 400), it is the root of 0.25: half the magnification, and the cells
                // keep their size on screen.
                m = std::sqrt(std::fabs(1.0 / double(ai.det) / double(a.det))) * dspmg;
                m = std::clamp(m, 0.1, 9.8);
                imgps[size_t(dq)][size_t(dp)] = {float(roundi(t.x - h.x / m)),
                                                 float(roundi(t.y - h.y / m))};
                done = true;
            }
        }
    } else if (k == 1) {
        // The same pixel position and magnification.
        imgps[size_t(dq)][size_t(dp)] = imgps[size_t(qp)][size_t(pp)];
        m = imgmg[size_t(qp)][size_t(pp)];
        done = true;
    }
    // Otherwise the slot's own remembered view.
    if (!done) m = imgmg[size_t(dq)][size_t(dp)];
    imgmg[size_t(dq)][size_t(dp)] = round3(m);
}

void imageview::refreshview() {
    setimgsize(1);
    setbufpos(1);
    pointsrebuild(1);
    redraw(1, 1);
    afterrefresh();
}

void imageview::drawpicture(QPainter& g) const {
    if (!dspimg || !dspimg->img || dspimg->img->isNull() || cporg.width() <= 0 ||
        cporg.height() <= 0)
        return;
    // Without smoothing, magnified image pixels stay visible as sharp blocks.
    g.setRenderHint(QPainter::SmoothPixmapTransform, false);
    g.drawImage(bdrc, *dspimg->img, QRectF(cppt.x, cppt.y, cporg.width(), cporg.height()));
}

bool imageview::concernsreplace(int32_t q, int32_t p) const {
    // A changed source concerns a window that shows that source or the composite, but not one that
    // shows a reference. A change in dt[1] concerns any window showing something from dt[1].
    return (dq == q && dp == p) || (q == 1 && dq == 1) || (dq == 1 && dp == 0);
}

bool imageview::concernsstrongly(int32_t q, int32_t p) const {
    return (dq == q && dp == p) || (q == 1 && dq == 1);
}

void imageview::combonew(int32_t q, int32_t p, int32_t c) {
    // Comes first because q and p index the slot arrays below.
    if (q < 0 || q > 1 || p < 0 || p >= imgmax || closed) return;
    if (c == 1) {
        if (concernsreplace(q, p)) {
            bindentry();
            writecombo();
            refreshview();
        } else {
            writecombo();
        }
    } else if (c == 2) {
        // The counters already count the new document.
        const int32_t n = pfrm ? 2 * pfrm->core.imgprsnm + pfrm->core.dstprsnm : dtlstnm;
        const auto insert = [this](int32_t at, posint e) {
            // A position beyond the end or a full list leaves the list unchanged.
            if (at < 0 || at > dtlstnm || dtlstnm >= dtlstmax) return;
            for (int32_t k = dtlstnm; k > at; --k) dtlst[size_t(k)] = dtlst[size_t(k - 1)];
            dtlst[size_t(at)] = e;
            ++dtlstnm;
        };
        if (q == 1) {
            insert(n, {kindworking, p});
        } else {
            // The two inserts depend on their order. With five entries and n = 6, the first goes
            // to position 5 and lengthens the list, which makes position 6 valid for the second.
            insert(n - 1, {kindsrcclr, p});
            insert(n, {kindsrcorg, p});
        }
        if (const dtm* d = dt[size_t(q)][size_t(p)].get()) {
            const imgd* im = d->img ? d->img.get() : d->imd.get();
            if (im) imgps[size_t(q)][size_t(p)] = {std::floor(im->dx / 2), std::floor(im->dy / 2)};
        }
        imgmg[size_t(q)][size_t(p)] = 1;
        writecombo();
    } else if (c == 3) {
        // The document's entries leave the list, for a source both of them.
        bool shown = false;
        int32_t w = 0;
        for (int32_t k = 0; k < dtlstnm; ++k) {
            const posint e = dtlst[size_t(k)];
            // For a source the first test catches its working entry and the second its loaded
            // picture.
            if ((e.x == q && e.y == p) || (q == 0 && e.x == kindsrcorg && e.y == p)) {
                if (k == 0) shown = true;
                continue;
            }
            dtlst[size_t(w++)] = e;
        }
        for (int32_t k = w; k < dtlstnm; ++k) dtlst[size_t(k)] = {0, 0};
        dtlstnm = w;
        // The list keeps at least one entry, since bindentry reads entry 0 without checking the
        // count.
        if (dtlstnm == 0) dtlst[size_t(dtlstnm++)] = {kindworking, 0};
        if (shown) {
            // The entry that moved up to the front is shown next. dq and dp are set ahead of
            // bindentry because the slot's magnification is needed first.
            dq = dtlst[0].x % 2;
            dp = dtlst[0].y;
            setmagnification(imgmg[size_t(dq)][size_t(dp)]);
            const posflt c0 = imgps[size_t(dq)][size_t(dp)];
            dppt = {c0.x - std::floor(wdsp.width() / dspmg / 2),
                    c0.y - std::floor(wdsp.height() / dspmg / 2)};
            bindentry();
            writecombo();
            refreshview();
        } else {
            writecombo();
        }
    }
}

void imageview::followhistory() {
    if (closed) return;
    bindentry();
    writecombo();
    refreshview();
}

void imageview::redraweach(int32_t q, int32_t p, int32_t c) {
    if (closed) return;
    const bool strong = concernsstrongly(q, p);
    const bool weak = dq == 1 && dp == 0;
    // A window showing neither the changed slot nor anything that depends on it is left alone,
    // which spares a full rebuild.
    if (!strong && !weak) return;
    if (strong && c == 2) bindentry();
    refreshview();
}

} // namespace morvane
