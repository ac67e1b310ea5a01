// Mesh window: construction and layout, the first display, drawing and showing the buffer,
// the "Wait" sign, the mesh colour button and closing. The view model itself is imageview's.
#include "ui/mainform.h"

#include "core/textfmt.h"
#include "ui/maincontroll.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>

namespace morvane {

namespace {

// Design client size and the framed minimum size of the window.
constexpr int designw = 620, designh = 401;
constexpr int minw = 512, minh = 400;

} // namespace

// The widgets are built here, but nothing is displayed yet: mainform_Load does that at the first
// show event.
mainform::mainform(slottable& d, int32_t nm, maincontroll* cn)
    : imageview(d, nm, cn, QSize(designw, designh), QSize(minw, minh)) {
    setObjectName(QStringLiteral("mainform"));
    // Moves without a button update the position and colour labels.
    setMouseTracking(true);
    builddisplay();
    buildpanel(this);
    buildmenu(this);
    // labelTEST exists only once builddisplay has run; raising it last puts it above the widgets
    // the panel and menu steps add.
    labelTEST->raise();
}

// Covers a window destroyed without being closed. After mainform_FormClosed backupid is 0, so the
// backup is not dropped twice.
mainform::~mainform() {
    if (pfrm && backupid) pfrm->dropbackup(backupid);
}

void mainform::builddisplay() {
    buttonMCL->setText(QStringLiteral("MeshColor"));
    buttonMCL->setGeometry(1, 23, 71, 25);
    numericUpDownMgnf->setGeometry(73, 25, 59, 23);
    comboBoxCoordfix->setGeometry(134, 25, 76, 21);
    buttonSwitchDst->setText(QStringLiteral("Compo"));
    buttonSwitchDst->setGeometry(211, 24, 48, 25);
    buttonSwitchImg->setGeometry(259, 24, 48, 25);
    buttonSwitch3rd->setGeometry(307, 24, 48, 25);
    comboBoxImg->setGeometry(356, 26, 262, 23);
    const auto place = [](QLabel* l, int x, int y) {
        l->move(x, y);
        l->adjustSize();
    };
    place(labelCoord, 2, 51);
    place(labelCodef, 106, 51);
    place(labelCogrd, 210, 52);
    place(labelCoHue, 314, 52);
    labelTEST = new QLabel(this);
    labelTEST->setObjectName(QStringLiteral("labelTEST"));
    labelTEST->setFont(labelCoord->font());
    place(labelTEST, 425, 52);
    hScrollBar1->setGeometry(130, 70, 488, 15);
    vScrollBar1->setGeometry(113, 85, 15, 314);
    anchor();
    connect(buttonMCL, &QPushButton::clicked, this, &mainform::buttonMCL_Click);
}

// Qt sends a show event at every showing, but loading must happen once. The flag is set before the
// call, so a show event raised during loading does not start it again.
void mainform::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!loaded) {
        loaded = true;
        mainform_Load();
    }
}

// The colours are chosen before the "Wait" sign is made, since makewait draws with mclr, and the
// buffer is sized and placed before the point buffer and the first drawing use it.
void mainform::mainform_Load() {
    placewindow(frmnm);
    // frmnm counts from 0 and the title from 1: window 0 reads "No.1".
    setWindowTitle(cformat(QStringLiteral("morvane / No.{0,1} with Mesh"), {frmnm + 1}));
    mclr = mshclr(0);
    // The composite first, the picture list, the document bound.
    loadview();
    bmpwait = QImage(192, 72, QImage::Format_ARGB32);
    makewait();
    mosmd = mdidle;
    meshon = meshall;

    setimgsize(1);
    setbufpos(1);
    mshbufcul(1);
    dspformimg(1, 1, 0);
    wdszch = 0;
    writecombo();
    fitdisplay(labelTEST->x());
    labelCoord->setText(cformat(QStringLiteral("({0,5},{1,5})"), {0, 0}));
    labelCoord->adjustSize();
    for (QLabel* l : {labelCodef, labelCogrd, labelTEST, labelVCOM0, labelVCOM1, labelVCOM2})
        if (l) l->clear();
    menuchecks();
    panelload();
    fileconnect();
    menuconnect();
    // The callback reads dspdt when it is called, so it gives the document shown at that moment.
    // It holds this window's pointer, which is why the backup is dropped on closing or, failing
    // that, in the destructor.
    if (pfrm && !backupid) backupid = pfrm->keepbackup(&oldmsh, [this] { return dspdt; });
    historyconnect();
}

// Redraws the buffer, the picture first and the mesh over it. With ch 1 the background is cleared
// first; with other values the old content stays wherever the picture does not cover it.
int32_t mainform::mkbuffer(int32_t ch) {
    if (bmpbf.isNull()) return 0;
    ++bufferdraws;
    QPainter g(&bmpbf);
    if (ch == 1) g.fillRect(bmpbf.rect(), oldlace);
    drawpicture(g);
    if (meshon > meshhidden) drawoverlay(g, dspsel);
    return 0;
}

// c1 1 redraws the buffer, passing c3 on as mkbuffer's ch; otherwise the existing buffer is merely
// shown again. A positive c4 is passed on to the other windows, and 0 keeps the change to this
// one.
void mainform::dspformimg(int32_t c1, int32_t c3, int32_t c4) {
    if (c1 == 1) mkbuffer(c3);
    update(wdrc);
    if (c4 > 0 && pfrm) pfrm->redrawothersm(frmnm, dq, dp, c4);
}

void mainform::paintEvent(QPaintEvent*) {
    mainform_Paint();
}

// Copies only the bfrc part of the buffer into wdrc, so a changed mesh or picture shows up only
// after mkbuffer has run.
void mainform::mainform_Paint() {
    if (bmpbf.isNull()) return;
    QPainter g(this);
    g.drawImage(wdrc, bmpbf, bfrc);
}

void mainform::makewait() {
    if (bmpwait.isNull()) bmpwait = QImage(192, 72, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and a later call would otherwise draw over the letters
    // of the old colour.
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

// The sign goes into the buffer itself, so it stays there until the next mkbuffer draws over it.
void mainform::dspwait() {
    if (bmpbf.isNull()) return;
    {
        // The inner block ends this painter before repaint() reads the buffer through
        // mainform_Paint.
        QPainter g(&bmpbf);
        g.drawImage(QPoint(bfpt.x + 20, bfpt.y + 20), bmpwait);
    }
    // Painted and flushed to the screen now: the render that follows blocks the event loop.
    if (isVisible()) repaint(QRect(wdpt.x + 20, wdpt.y + 20, bmpwait.width(), bmpwait.height()));
}

// The sign's colour is fixed in its pixels, so it is made anew along with the mesh colours.
void mainform::buttonMCL_Click() {
    mclr.mshclrinc();
    makewait();
    mshbufcul(setbufpos(2));
    dspformimg(1, 1, 0);
}

void mainform::closeEvent(QCloseEvent* e) {
    e->accept();
    QWidget::closeEvent(e);
    mainform_FormClosed();
}

// Lets go of the documents and the controller's hold on this window. deletemain comes last, when
// the connections are cut and the display pointers are null.
void mainform::mainform_FormClosed() {
    if (closed) return;
    closed = true;
    // A reference dragged or zoomed when the window goes stays where it was.
    if (pfrm && (mosmd == mdrefdrag || mosmd == mdrefzoom)) pfrm->cancelreference();
    stopwatching();
    if (pfrm) disconnect(pfrm, nullptr, this, nullptr);
    if (pfrm && backupid) pfrm->dropbackup(backupid);
    // Tells the destructor that the backup is already gone.
    backupid = 0;
    dtlstnm = 0;
    wrkmsh.reset();
    wrksel.reset();
    dspsel = nullptr;
    dspmsh = nullptr;
    dspmch = nullptr;
    dspbundle.reset();
    dspimg.reset();
    dspdt.reset();
    // With a null buffer mkbuffer, mainform_Paint and dspwait return at once, so a late paint
    // event does no harm.
    bmpbf = QImage();
    if (pfrm) pfrm->deletemain(frmnm);
}

} // namespace morvane
