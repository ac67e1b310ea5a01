// The main control window: window buttons, thumbnail strip, opening and closing of the other
// windows, and the announcements that pass between them.
#include "ui/maincontroll.h"
#include "ui/modes.h"

#include "core/textfmt.h"
#include "ui/mainform.h"
#include "ui/sequencewindow.h"
#include "ui/textfit.h"
#include "ui/undobounds.h"
#include "ui/viewform.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLockFile>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <cmath>

namespace morvane {

namespace {

struct buttonplace {
    int x, y, w, h;
    const char* text;
    const char* name;
};

// Design layout of the window buttons, in tab order.
constexpr std::array<buttonplace, 6> buttonplaces{{
    {4, 2, 100, 28, "No.1 with Mesh", "buttonWin0"},
    {110, 2, 100, 28, "No.2 with Mesh", "buttonWin1"},
    {216, 2, 100, 28, "No.3 with Mesh", "buttonWin2"},
    {4, 34, 100, 28, "No.4 Image Only", "buttonWin3"},
    {110, 34, 100, 28, "No.5 Image Only", "buttonWin4"},
    {216, 36, 100, 28, "No.6 Image Only", "buttonWin5"},
}};

// The design size is fixed, and the strip's geometry in maincontroll_Load is worked out from it
// and from the last button's lower edge.
constexpr int clientwidth = 324;
constexpr int clientheight = 261;

// The program's icon: a slightly warped mesh over a picture.
QIcon makeicon() {
    QPixmap pm(32, 32);
    pm.fill(QColor(127, 255, 212));
    QPainter pt(&pm);
    pt.setRenderHint(QPainter::Antialiasing, true);
    pt.setPen(QPen(QColor(255, 140, 0), 0));
    pt.setBrush(QColor(124, 252, 0));
    pt.drawEllipse(QPointF(17, 15), 9, 7);
    // Grid points, pulled towards the middle a little.
    std::array<std::array<QPointF, 5>, 5> g{};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            const double x = 3 + 6.5 * c, y = 3 + 6.5 * r;
            const double dx = x - 16, dy = y - 16;
            // The pull is strongest near the middle and fades outwards: a point 6.5 to the right
            // of (16, 16) gets f = 0.916 and lands at x = 21.95 instead of 22.5, while a corner
            // keeps 0.993 of its distance and hardly moves.
            const double f = 1 - 0.12 * std::exp(-(dx * dx + dy * dy) / 120);
            g[r][c] = QPointF(16 + dx * f, 16 + dy * f);
        }
    }
    pt.setPen(QPen(QColor(0, 0, 139), 1));
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) pt.drawLine(g[r][c], g[r][c + 1]);
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 4; ++r) pt.drawLine(g[r][c], g[r + 1][c]);
    pt.setPen(Qt::NoPen);
    pt.setBrush(QColor(220, 20, 60));
    pt.drawEllipse(g[2][2], 1.8, 1.8);
    // The painter is finished before the pixmap is handed to the icon, so that nothing is still
    // drawing on it.
    pt.end();
    return QIcon(pm);
}

} // namespace

maincontroll::maincontroll(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("maincontroll"));
    setWindowTitle(QStringLiteral("morvane/Main Control"));
    setWindowIcon(makeicon());
    setFixedSize(clientwidth, clientheight);

    for (size_t i = 0; i < buttonplaces.size(); ++i) {
        const buttonplace& b = buttonplaces[i];
        auto* bt = new QPushButton(QString::fromUtf8(b.text), this);
        bt->setObjectName(QString::fromUtf8(b.name));
        bt->setGeometry(b.x, b.y, b.w, b.h);
        bt->setAutoDefault(false);
        buttonWin[i] = bt;
    }
    // The single names point to the same buttons as the array: the array serves loops and index
    // arithmetic, the names the click handlers.
    buttonWin0 = buttonWin[0];
    buttonWin1 = buttonWin[1];
    buttonWin2 = buttonWin[2];
    buttonWin3 = buttonWin[3];
    buttonWin4 = buttonWin[4];
    buttonWin5 = buttonWin[5];
    for (size_t i = 1; i < buttonWin.size(); ++i) setTabOrder(buttonWin[i - 1], buttonWin[i]);
    std::vector<fitcontrol> fit;
    for (QPushButton* bt : buttonWin) fit.push_back({bt});
    fitfont(uifont("MS UI Gothic", 9), fit);

    connect(buttonWin0, &QPushButton::clicked, this, &maincontroll::buttonWin0_Click);
    connect(buttonWin1, &QPushButton::clicked, this, &maincontroll::buttonWin1_Click);
    connect(buttonWin2, &QPushButton::clicked, this, &maincontroll::buttonWin2_Click);
    connect(buttonWin3, &QPushButton::clicked, this, &maincontroll::buttonWin3_Click);
    connect(buttonWin4, &QPushButton::clicked, this, &maincontroll::buttonWin4_Click);
    connect(buttonWin5, &QPushButton::clicked, this, &maincontroll::buttonWin5_Click);
    // This window watches its own session too, so the thumbnails and the unsaved mark follow edits
    // that start in any window.
    watch([this](const note& n) { noted(n); });
    idletimer = new QTimer(this);
    // With an interval of 0 the timer fires whenever the event loop has dealt with its waiting
    // events. It stops once idle() reports nothing left, and historychanged starts it again.
    idletimer->setInterval(0);
    connect(idletimer, &QTimer::timeout, this, [this] {
        if (!idle()) idletimer->stop();
    });
    // The history gets its limits before startdocs makes the first documents.
    const undobounds u = readundobounds();
    hist.setlimits(u.steps, u.bytes);

    auto* sequence = new QAction(QStringLiteral("Sequence..."), this);
    sequence->setObjectName(QStringLiteral("sequenceAction"));
    connect(sequence, &QAction::triggered, this, &maincontroll::opensequence);
    addAction(sequence);
    // With this policy Qt builds the context menu from the window's own actions, so adding the
    // action above is enough to show it.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    projectsetup();
}

maincontroll::~maincontroll() {
    // The other windows are top-level and refer to the slot table and to this window; none
    // may outlive it.
    for (int32_t i = 0; i < winmax; ++i) {
        if (mainform* w = mflst[size_t(i)]) {
            // The entry is cleared before the delete, so a report through deletemain during
            // destruction would find nothing to queue a second time.
            mflst[size_t(i)] = nullptr;
            delete w;
        }
        if (viewform* w = vflst[size_t(i)]) {
            vflst[size_t(i)] = nullptr;
            delete w;
        }
    }
    // Windows whose deferred deletion has already run have turned null here, and deleting null
    // does nothing.
    for (const QPointer<QWidget>& w : disposing) delete w.data();
    delete seqwin.data();
}

void maincontroll::opensequence() {
    if (closing) return;
    // The QPointer turns null when the window is destroyed, so the next call builds a new one
    // instead of using a dead pointer.
    if (!seqwin) seqwin = new sequencewindow(*this);
    seqwin->show();
    seqwin->raise();
    seqwin->activateWindow();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void maincontroll::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Show events come again after the window has been hidden; loaded confines the start-up to the
    // first one.
    if (!loaded && !closing) maincontroll_Load();
}

void maincontroll::maincontroll_Load() {
    if (loaded) return;
    // Set before the work rather than after it, because addmain at the end goes through
    // openwindow, which refuses to open anything while loaded is false.
    loaded = true;

    clron = QColor(127, 255, 212); // Aquamarine
    // Taken from the style while no button has been coloured yet; setbuttoncolour later compares
    // against it to recognise the closed state.
    clroff = buttonWin0->palette().color(QPalette::Button);

    wnpx = 2;
    // The strip begins 2 below the last button: 36 + 28 + 2 = 66. The two rows share what is left,
    // (261 - 66 - 2) / 2 = 96 each, of which 20 go to the caption and 76 to the picture.
    wnpy = buttonWin5->y() + buttonWin5->height() + 2;
    chy = 20;
    wnwd = (width() - 2 * wnpx) / imgmax;
    wnht = (height() - wnpy - wnpx) / 2;
    wnrt = float(wnht - chy) / float(wnwd);

    bmpbf = QImage(wnwd * imgmax, 2 * wnht, QImage::Format_RGB32);
    // Captions take their point size at the window's resolution.
    const int dpm = int(std::lround(logicalDpiX() / 0.0254));
    if (dpm > 0) {
        bmpbf.setDotsPerMeterX(dpm);
        bmpbf.setDotsPerMeterY(int(std::lround(logicalDpiY() / 0.0254)));
    }
    // A new QImage holds undefined pixels until it is filled.
    bmpbf.fill(clroff);
    wnrc = QRect(wnpx, wnpy, bmpbf.width(), bmpbf.height());

    mflst.fill(nullptr);
    vflst.fill(nullptr);
    // The documents must exist before the next two calls, since the thumbnails and the new window
    // both take them from the slot table.
    startdocs();
    dspimageall(0);
    addmain(0);
}

// ---------------------------------------------------------------------------------------------
// Window buttons

void maincontroll::buttonWin0_Click() {
    addmain(0);
}
void maincontroll::buttonWin1_Click() {
    addmain(1);
}
void maincontroll::buttonWin2_Click() {
    addmain(2);
}
void maincontroll::buttonWin3_Click() {
    addview(0);
}
void maincontroll::buttonWin4_Click() {
    addview(1);
}
void maincontroll::buttonWin5_Click() {
    addview(2);
}

// Goes through the palette for both states and ends with a style sheet for an open window alone.
// Returning to clroff therefore has to remove the sheet as well, or its background would go on
// covering the palette colour.
void maincontroll::setbuttoncolour(int32_t b, const QColor& c) {
    QPushButton* bt = buttonWin[size_t(b)];
    // The closed colour is the style's own face.
    if (c == clroff) bt->setStyleSheet(QString());
    QPalette pl = bt->palette();
    pl.setColor(QPalette::Button, c);
    bt->setPalette(pl);
    if (c == clroff) return;
    // Styles shade a button's face over its palette colour; a sheet paints it in one colour.
    bt->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; "
                                     "border-radius: 2px; padding: 0px; }"
                                     "QPushButton:pressed { background-color: %3; }")
                          .arg(c.name(), clroff.darker(160).name(), c.darker(115).name()));
}

// Deletion waits for the event loop, because a window reports its closing from within its own code
// and must survive until that returns. The list lets the destructor find windows whose turn has
// not come, and entries already destroyed are dropped first so that it does not grow.
void maincontroll::dispose(QWidget* w) {
    std::erase_if(disposing, [](const QPointer<QWidget>& d) { return d.isNull(); });
    disposing.emplace_back(w);
    w->deleteLater();
}

// Opens window nm of a list (its button is button + nm) or brings it forward.
template <typename W>
void maincontroll::openwindow(std::array<W*, winmax>& lst, int32_t nm, int32_t button) {
    // Besides a bad index this refuses calls before the documents are made and once closing is
    // confirmed, so no window can appear on documents about to be released.
    if (nm < 0 || nm >= winmax || closing || !loaded) return;
    // A reference to the list entry, so the assignment below fills the slot. While the constructor
    // of W runs, the entry is still null.
    W*& w = lst[size_t(nm)];
    if (!w) {
        w = new W(dt, nm, this);
        w->show();
        // The offset turns a window number into a button number: addview(1) passes 3 and colours
        // button 4, "No.5 Image Only".
        setbuttoncolour(button + nm, clron);
        return;
    }
    // Raising alone would leave a minimized window minimized.
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
}

// Window nm of a list has closed: its button back to the default colour, the window disposed.
template <typename W>
void maincontroll::closedwindow(std::array<W*, winmax>& lst, int32_t nm, int32_t button) {
    if (nm < 0 || nm >= winmax) return;
    setbuttoncolour(button + nm, clroff);
    if (W* w = lst[size_t(nm)]) {
        // Emptied at once although the window lives a little longer: a click on the button can
        // then build a new window while the old one awaits deletion.
        lst[size_t(nm)] = nullptr;
        dispose(w);
    }
}

void maincontroll::addmain(int32_t nm) {
    openwindow(mflst, nm, 0);
}

void maincontroll::addview(int32_t nm) {
    openwindow(vflst, nm, 3);
}

void maincontroll::deletemain(int32_t nm) {
    closedwindow(mflst, nm, 0);
}

void maincontroll::deleteview(int32_t nm) {
    closedwindow(vflst, nm, 3);
}

// ---------------------------------------------------------------------------------------------
// Thumbnail strip

void maincontroll::dspimage(int32_t q, int32_t p, int32_t ch) {
    // The strip is null before maincontroll_Load and after maincontroll_FormClosed, so
    // announcements at those times draw nothing.
    if (q < 0 || q > 1 || p < 0 || p >= imgmax || bmpbf.isNull()) return;
    const QRect cell(wnwd * p, wnht * q, wnwd, wnht);
    QPainter pt(&bmpbf);
    pt.fillRect(cell, clroff);

    const std::shared_ptr<dtm>& d = dt[size_t(q)][size_t(p)];
    if (d) {
        const imgd* im = d->img.get();
        if (im && im->img && !im->img->isNull() && im->x > 0 && im->y > 0) {
            // r is height over width, and wnrt the same ratio of the space below the caption. A
            // flatter picture fills the width, any other the height: with 76 available and r = 2,
            // h is 76 and w is 38, provided the cell is at least 38 wide.
            const float r = im->dy / im->dx;
            int32_t w, h;
            if (wnrt > r) {
                w = wnwd;
                h = int32_t(float(wnwd) * r);
            } else {
                h = wnht - chy;
                w = int32_t(float(h) / r);
            }
            pt.setRenderHint(QPainter::SmoothPixmapTransform, true);
            pt.drawImage(QRect(cell.x(), cell.y() + chy, w, h), *im->img,
                         QRect(0, 0, im->x, im->y));
        }

        QString cap;
        if (q == 0)
            cap = cformat(QStringLiteral("src{0,1}"), {p});
        else if (p == 0)
            cap = QStringLiteral("back");
        else
            cap = cformat(QStringLiteral("ref{0,1}"), {p});
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(11);
        pt.setFont(f);
        pt.setPen(Qt::black);
        const QFontMetrics fm(f, &bmpbf);
        // The given point is the text's baseline, so the ascent is added to bring the letters' top
        // to the cell's top.
        pt.drawText(QPointF(cell.x(), cell.y() + fm.ascent()), cap);
    }
    pt.end();
    // With ch 0 the strip is redrawn but not shown yet; dspimageall uses this to ask for one
    // repaint after all cells.
    if (ch > 0) update();
}

void maincontroll::dspimageall(int32_t ch) {
    for (int32_t p = 0; p < imgmax; ++p) {
        dspimage(0, p, 0);
        dspimage(1, p, 0);
    }
    if (ch == 1) update();
}

// Copies the finished strip; the drawing itself is done in dspimage, so a repaint never touches
// the documents.
void maincontroll::paintEvent(QPaintEvent*) {
    if (bmpbf.isNull()) return;
    QPainter pt(this);
    pt.drawImage(wnrc.topLeft(), bmpbf);
}

// ---------------------------------------------------------------------------------------------
// Announcements

// Both go out to every window that watches the edit session; each follows what concerns it.
void maincontroll::changeimage(int32_t q, int32_t p, int32_t nm, int32_t ch) {
    note n;
    n.nm = nm;
    n.q = q;
    n.p = p;
    // Codes other than docadded and docdeleted count as a replacement, which is also how a
    // renaming travels.
    n.ch = ch == docadded ? change::added : ch == docdeleted ? change::deleted : change::replaced;
    announce(n);
}

void maincontroll::redrawothersm(int32_t nm, int32_t q, int32_t p, int32_t ch) {
    note n;
    n.nm = nm;
    n.q = q;
    n.p = p;
    // Neither of these two kinds redraws a thumbnail in noted, but both count as unsaved changes.
    n.ch = ch == meshreplaced ? change::meshes : change::drawn;
    announce(n);
}

void maincontroll::settingchanged(setting s, int32_t c) {
    note n;
    n.kind = notekind::setting;
    n.s = s;
    n.c = c;
    announce(n);
}

void maincontroll::noted(const note& n) {
    // This window's own part: the unsaved mark and the thumbnails, which show the loaded
    // pictures, so only documents that came, went or changed their picture are drawn again.
    markchanged();
    switch (n.kind) {
    case notekind::edited:
        if (n.ch == change::added || n.ch == change::replaced || n.ch == change::deleted)
            dspimage(n.q, n.p, 1);
        break;
    case notekind::setting:
        break;
    case notekind::restored:
        dspimageall(1);
        break;
    }
    historychanged();
}

void maincontroll::undoedit() {
    // Goes out before the step, so that directly connected windows have dropped their pending
    // edits by the time the documents change.
    emit historystepping();
    undo();
    historychanged();
}

void maincontroll::redoedit() {
    emit historystepping();
    redo();
    historychanged();
}

void maincontroll::historychanged() {
    emit historyshown();
    // The timer is made late in the constructor, after the watch is set up, so a call before that
    // finds it null.
    if (idletimer) idletimer->start();
}

// ---------------------------------------------------------------------------------------------
// Closing

void maincontroll::closeEvent(QCloseEvent* e) {
    // Once the closing is confirmed, a further close request passes without a second question.
    if (closing) {
        e->accept();
        return;
    }
    // The question runs its own event loop, so another close request can arrive while it is open;
    // asking turns that one away.
    if (asking || !maincontroll_FormClosing()) {
        e->ignore();
        return;
    }
    e->accept();
    maincontroll_FormClosed();
}

bool maincontroll::maincontroll_FormClosing() {
    asking = true;
    // Unsaved changes: save first, drop them, or stay.
    if (changes > 0) {
        const bool go = maydiscard(this);
        asking = false;
        if (!go) return false;
        closeall();
        return true;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Closing"),
                    QStringLiteral("Are you sure that you would dispose of all images?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    const bool yes = box.exec() == QMessageBox::Yes;
    asking = false;
    if (!yes) return false;
    closeall();
    return true;
}

void maincontroll::closeall() {
    // Set before any window closes, so that openwindow, opensequence and writerecovery refuse from
    // here on.
    closing = true;
    if (seqwin) seqwin->hide();
    closewindows();
}

// Leaves closing as it is, which is what lets replacework open windows again afterwards.
void maincontroll::closewindows() {
    for (int32_t i = 0; i < winmax; ++i) {
        // A closing window reports back through deletemain / deleteview; one that stays is
        // disposed all the same, since the documents go with this window.
        if (mainform* w = mflst[size_t(i)]) {
            w->close();
            if (mflst[size_t(i)] == w) {
                // Deletion is deferred, so a window that declined to close is hidden to take it
                // off the screen at once.
                w->hide();
                deletemain(i);
            }
        }
        if (viewform* w = vflst[size_t(i)]) {
            w->close();
            if (vflst[size_t(i)] == w) {
                w->hide();
                deleteview(i);
            }
        }
    }
}

void maincontroll::maincontroll_FormClosed() {
    // Reached on a confirmed close alone. A recovery file found at the next start therefore points
    // to a session that did not end this way.
    removerecovery();
    // With the strip null, dspimage and paintEvent return early if anything still calls them after
    // the documents are released.
    bmpbf = QImage();
    for (auto& row : dt)
        for (auto& d : row) d.reset();
}

} // namespace morvane
