// The image and mesh file dialog: opening per mode, the choices of the new item, the mesh
// embedding of a loaded mesh file, the preview, and OK with its per-mode results.
#include "ui/filedlgs.h"

#include "core/imgformats.h"
#include "core/imgsave.h"
#include "core/membudget.h"
#include "core/textfmt.h"
#include "ui/lastfolder.h"
#include "ui/maincontroll.h"
#include "ui/modes.h"
#include "ui/recentfiles.h"
#include "ui/textfit.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace morvane {

namespace {

// Fill colour for a new temporary picture, used when no picture supplies a colour of its own.
const QColor aquamarine(127, 255, 212);
// This text and the next stand in the name box in place of a path when the chosen picture did not
// come from a file.
const QString temporarytext = QStringLiteral("(Temporary)");
const QString currenttext = QStringLiteral("(Current)");
const QString meshfilter = QStringLiteral("Mesh file(*.msh)");

constexpr int32_t clientw = 432;
constexpr int32_t clienth = 512;
// Width of one of the two preview panels. They start at x = 2 and x = 215 inside the preview, so
// the first ends at 211 and leaves a gap before the second.
constexpr int32_t panelw = 209;

// Ceiling of the largest point coordinates of a mesh (0, 0 without points).
QSize meshceiling(const mshbs& m) {
    // Without points the maxima would stay at minus infinity, which must not be converted to int.
    if (!m.hascells()) return {0, 0};
    float mx = -std::numeric_limits<float>::infinity(), my = mx;
    for (const posflt& p : m.mps) {
        mx = std::max(mx, p.x);
        my = std::max(my, p.y);
    }
    // Rounded up so that the size covers the outermost point: a largest x of 100.2 counts as 101.
    return {int(std::ceil(mx)), int(std::ceil(my))};
}

// Corners of a rectangle's image under orientation k: where the source's upper-left,
// upper-right and lower-left corners go, from the corners q (top-left, top-right,
// bottom-right, bottom-left). The same rule as the margin and orientation constructor.
void orientedcorners(const QPointF q[4], int32_t k, QPointF& ul, QPointF& ur, QPointF& ll) {
    // Orientations 0 to 3 are quarter turns and 4 to 7 their mirrored forms; the mask keeps any
    // other value inside the eight.
    k &= 7;
    // For k = 1 the corners become q[1], q[2] and q[0]: the source's upper-left corner lands top
    // right, a quarter turn clockwise. For k = 4 they become q[1], q[0] and q[2], a mirror image
    // from left to right.
    ul = k < 4 ? q[k] : q[(9 - k) % 4];
    ur = k < 4 ? q[(k + 1) % 4] : q[(8 - k) % 4];
    ll = k < 4 ? q[(k + 3) % 4] : q[(10 - k) % 4];
}

// Draws src so that its corners land on ul, ur and ll.
void drawparallelogram(QPainter& p, const QImage& src, QPointF ul, QPointF ur, QPointF ll) {
    // Also keeps the two divisions below from dividing by zero.
    if (src.isNull() || src.width() <= 0 || src.height() <= 0) return;
    // ux is the step on the panel for one source pixel to the right, uy the step for one pixel
    // down. Three corners are enough to fix them, because an affine map sends a rectangle to a
    // parallelogram.
    const QPointF ux = (ur - ul) / qreal(src.width());
    const QPointF uy = (ll - ul) / qreal(src.height());
    p.save();
    // Maps source point (x, y) to ul + x * ux + y * uy. It replaces the painter's transform
    // instead of adding to it, so the save and restore around it are needed for whatever is drawn
    // next.
    p.setTransform(QTransform(ux.x(), ux.y(), uy.x(), uy.y(), ul.x(), ul.y()));
    p.drawImage(QPointF(0, 0), src);
    p.restore();
}

// Tells whether the cell at column c, row r exists and is unmasked. Indices just outside the grid
// are allowed and give false, so the segment loops can ask about both neighbours of a border
// segment.
bool openmask(const mshbs& m, int32_t c, int32_t r) {
    if (c < 0 || r < 0 || c >= m.wd || r >= m.ht) return false;
    if (!m.hasmask()) return true;
    // A cell's mask is stored at the index of its upper-left point, and the pair (0, 0) means
    // open.
    const posbyt e = m.msk[size_t(m.ptidx(c, r))];
    return e.x == 0 && e.y == 0;
}

// The mesh in one of the styles of the mesh list: 0 all segments and the masked cells'
// diagonals, 1 only segments beside an open cell, 2 every fifth row and column, 3 none.
void drawmesh(QPainter& p, const mshbs& m, float s, float ox, int style, const mshclr& mc) {
    if (style == 3 || !m.hascells()) return;
    // l2 takes the segments on every fifth row and column, l1 the others and dg the diagonals.
    // Collecting them first allows one pen change and one draw call per group.
    std::vector<QLineF> l1, l2, dg;
    auto at = [&](int32_t c, int32_t r) {
        const posflt q = m.pt(c, r);
        return QPointF(q.x * s + ox, q.y * s);
    };
    // A grid of ht cells has ht + 1 rows of points, so the last row is included here while the
    // inner loop stops one short to form segments.
    for (int32_t r = 0; r <= m.ht; ++r) {
        if (style == 2 && r % 5 != 0) continue;
        auto& dst = r % 5 == 0 ? l2 : l1;
        for (int32_t c = 0; c < m.wd; ++c) {
            // A horizontal segment lies between the cell above it, r - 1, and the one below, r. It
            // is left out when neither is open.
            if (style == 1 && !openmask(m, c, r - 1) && !openmask(m, c, r)) continue;
            dst.emplace_back(at(c, r), at(c + 1, r));
        }
    }
    for (int32_t c = 0; c <= m.wd; ++c) {
        if (style == 2 && c % 5 != 0) continue;
        auto& dst = c % 5 == 0 ? l2 : l1;
        for (int32_t r = 0; r < m.ht; ++r) {
            // The same test turned sideways: the neighbours of a vertical segment are columns c -
            // 1 and c.
            if (style == 1 && !openmask(m, c - 1, r) && !openmask(m, c, r)) continue;
            dst.emplace_back(at(c, r), at(c, r + 1));
        }
    }
    if (style == 0 && m.hasmask())
        for (int32_t r = 0; r < m.ht; ++r)
            for (int32_t c = 0; c < m.wd; ++c)
                if (!openmask(m, c, r)) dg.emplace_back(at(c, r), at(c + 1, r + 1));
    // A pen of width 0 is cosmetic in Qt and stays one pixel wide under any transform. The groups
    // are drawn in this order, so the diagonals end up on top of the grid.
    p.setPen(QPen(mc.mn1, 0));
    if (!l1.empty()) p.drawLines(l1.data(), int(l1.size()));
    p.setPen(QPen(mc.mn2, 0));
    if (!l2.empty()) p.drawLines(l2.data(), int(l2.size()));
    p.setPen(QPen(mc.rct, 0));
    if (!dg.empty()) p.drawLines(dg.data(), int(dg.size()));
}

// Scale of content cw x ch in a panel of pw x ph; 0 when there is no content.
float panelscale(int32_t cw, int32_t ch, int32_t pw, int32_t ph) {
    // Callers take 0 as a sign to draw nothing, which also spares them an empty rectangle.
    if (cw <= 0 || ch <= 0) return 0;
    // The tighter direction decides: 480 x 360 in a panel of 209 x 250 gives min(0.435, 0.694) =
    // 0.435. There is no upper limit, so small content is enlarged to fill the panel.
    return std::min(float(pw) / float(cw), float(ph) / float(ch));
}

// Larger width and larger height taken separately, so the result covers both sizes even when
// neither contains the other.
QSize raised(QSize a, QSize b) {
    return {std::max(a.width(), b.width()), std::max(a.height(), b.height())};
}

} // namespace

// Holds the change handlers back while the dialog writes its own controls. evtstp is a count and
// not a flag because guards nest: during opening it is already 1, settext raises it to 2, and it
// must return to 1 and not to 0.
struct filedlgs::guard {
    explicit guard(filedlgs& d) : f(d) { ++f.evtstp; }
    ~guard() { --f.evtstp; }
    // A copy would lower the count a second time without having raised it.
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;
    filedlgs& f;
};

// Takes the document, the slot table and the owner's picture list. The list length is clamped to
// the array's capacity here, so later loops over dtlstnm stay inside dtlst.
filedlgs::filedlgs(dtm& d, int32_t mode, const mshclr& mc, slottable& t,
                   const std::array<posint, imageview::dtlstmax>& lst, int32_t lstnm,
                   maincontroll* pf, QWidget* owner)
    : QDialog(owner), dm(d), flmode(mode), mclr(mc), dt(t), dtlst(lst),
      dtlstnm(std::clamp(lstnm, 0, imageview::dtlstmax)), pfrm(pf) {
    // File choice, colour choice, messages and questions go through replaceable function members,
    // set here to the real dialogs. Code that calls them tests for an empty function first.
    choosefile = [this](const QString& title, const QString& filter) {
        return defaultchoosefile(title, filter);
    };
    choosecolour = [this](const QColor& start) { return defaultchoosecolour(start); };
    tell = [this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
        defaulttell(icon, caption, text);
    };
    ask = [this](const QString& caption, const QString& text, const QString& yes) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, this);
        QPushButton* go = box.addButton(yes, QMessageBox::AcceptRole);
        // Cancel is the default button, so a bare Enter does not confirm. Closing the box in
        // another way counts as no, since just a click on the first button gives true.
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        return box.clickedButton() == go;
    };
    // The controls must exist before the opening code fills, moves and hides them.
    buildcontrols();
    filedlgs_Load();
}

filedlgs::~filedlgs() = default;

// ---------------------------------------------------------------------------------------------
// Controls

void filedlgs::buildcontrols() {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The size is fixed because the controls are placed by absolute coordinates, not by a layout.
    setFixedSize(clientw, clienth);
    setModal(true);

    auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), this); };
    auto box = [this](const char* text) {
        auto* b = new QLineEdit(QString::fromLatin1(text), this);
        return b;
    };
    auto button = [this](const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        // Qt would otherwise let a focused push button of a dialog take the Enter key; this leaves
        // Enter to the OK button.
        b->setAutoDefault(false);
        return b;
    };

    textBoxName = box("FileName");
    labelName = label("FileName");
    textBoxCom1 = box("");
    labelCom1 = label("");
    textBoxCom2 = box("");
    labelCom2 = label("");
    buttonOk = button("OK");
    buttonCncl = button("Cancel");
    buttonRffl = button("Refer-File");
    textBoxMX1 = box("0");
    textBoxMX2 = box("0");
    textBoxMY1 = box("0");
    textBoxMY2 = box("0");
    labelMX1 = label("Left");
    labelMX2 = label("Right");
    labelMY1 = label("Top");
    labelMY2 = label("Bottom");
    labelMGN = label("");
    labelDT1 = label("");
    labelDT2 = label("");
    labelDT3 = label("");
    comboBoxBGC = new QComboBox(this);
    // The order is relied on: embed() works with the index and treats 2 and 3 as inserting and 1
    // and 3 as fitting.
    comboBoxBGC->addItems({QStringLiteral("Simple Load"), QStringLiteral("Fit into Image"),
                           QStringLiteral("Insert"), QStringLiteral("Insert & Fit")});
    labelBGC = label("Margin Color");
    buttonTmpi = button("Temporary");
    buttonCrnt = button("Current-Img");
    comboBoxMSH = new QComboBox(this);
    // The index is passed on as the style number of drawmesh, so the entries must keep this order.
    comboBoxMSH->addItems({QStringLiteral("All Mesh"), QStringLiteral("Masked"),
                           QStringLiteral("interval of 5"), QStringLiteral("Not Display")});
    comboBoxAnother = new QComboBox(this);
    buttonBGC = button("Margin Color");
    checkBoxMask = new QCheckBox(QStringLiteral("Load Mask"), this);
    // Set before the signals are connected, so no handler runs for it.
    checkBoxMask->setChecked(true);
    buttonRot = button("Rotate");
    buttonMir = button("Mirror");
    buttonRot->hide();
    buttonMir->hide();
    buttonOk->setDefault(true);

    // Controls below the preview (the preview ends at y = 337) and the top row.
    struct place {
        QWidget* w;
        int x, y, wd, ht;
    };
    const place tab[] = {
        {comboBoxMSH, 3, 1, 120, 21},   {labelBGC, 130, 3, 70, 18},
        {comboBoxBGC, 200, 1, 120, 21}, {buttonBGC, 326, 0, 102, 22},
        {labelName, 3, 345, 62, 18},    {textBoxName, 66, 342, 362, 22},
        {labelCom1, 3, 371, 62, 18},    {textBoxCom1, 66, 368, 362, 22},
        {labelCom2, 3, 397, 62, 18},    {textBoxCom2, 66, 394, 362, 22},
        {labelMGN, 3, 425, 82, 18},     {labelMX1, 86, 425, 46, 18},
        {textBoxMX1, 132, 422, 40, 22}, {labelMX2, 176, 425, 46, 18},
        {textBoxMX2, 222, 422, 40, 22}, {labelMY1, 266, 425, 28, 18},
        {textBoxMY1, 294, 422, 40, 22}, {labelMY2, 338, 425, 48, 18},
        {textBoxMY2, 388, 422, 40, 22}, {buttonRot, 3, 452, 72, 24},
        {buttonMir, 78, 452, 72, 24},   {checkBoxMask, 154, 452, 88, 24},
        {buttonTmpi, 246, 452, 88, 24}, {buttonCrnt, 338, 452, 90, 24},
        {buttonRffl, 3, 482, 100, 26},  {buttonOk, 246, 482, 88, 26},
        {buttonCncl, 338, 482, 90, 26},
    };
    for (const place& p : tab) p.w->setGeometry(p.x, p.y, p.wd, p.ht);

    connect(buttonOk, &QPushButton::clicked, this, &filedlgs::buttonOk_Click);
    connect(buttonCncl, &QPushButton::clicked, this, &filedlgs::buttonCncl_Click);
    connect(buttonRffl, &QPushButton::clicked, this, &filedlgs::buttonRffl_Click);
    connect(buttonTmpi, &QPushButton::clicked, this, &filedlgs::buttonTmpi_Click);
    connect(buttonCrnt, &QPushButton::clicked, this, &filedlgs::buttonCrnt_Click);
    connect(buttonBGC, &QPushButton::clicked, this, &filedlgs::buttonBGC_Click);
    connect(buttonRot, &QPushButton::clicked, this, &filedlgs::buttonRot_Click);
    connect(buttonMir, &QPushButton::clicked, this, &filedlgs::buttonMir_Click);
    connect(comboBoxAnother, &QComboBox::currentIndexChanged, this,
            &filedlgs::comboBoxAnother_SelectedIndexChanged);
    connect(comboBoxBGC, &QComboBox::currentIndexChanged, this,
            &filedlgs::comboBoxBGC_SelectedIndexChanged);
    connect(comboBoxMSH, &QComboBox::currentIndexChanged, this,
            &filedlgs::comboBoxMSH_SelectedIndexChanged);
    connect(checkBoxMask, &QCheckBox::toggled, this, &filedlgs::checkBoxMask_CheckedChanged);
    // textChanged also fires when the program sets the text, not just when the user types. This is
    // why the dialog's own writes go through settext or run under a guard.
    connect(textBoxName, &QLineEdit::textChanged, this, &filedlgs::textBoxName_TextChanged);
    for (QLineEdit* b : {textBoxMX1, textBoxMX2, textBoxMY1, textBoxMY2})
        connect(b, &QLineEdit::textChanged, this, &filedlgs::margin_TextChanged);
}

void filedlgs::setname(const QString& s) {
    settext(textBoxName, s);
}

// Writes a box without setting off its change handler. In the save modes, for instance, a plain
// setText on the name box would read the named file a second time.
void filedlgs::settext(QLineEdit* b, const QString& s) {
    const guard g(*this);
    b->setText(s);
}

// Reads a number box leniently: " 12 " gives 12, while an empty box, letters, a negative number or
// a value too large for int give 0. Callers can therefore add the results without checking signs.
int32_t filedlgs::readbox(const QString& s) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok, 10);
    return ok && v > 0 ? v : 0;
}

// ---------------------------------------------------------------------------------------------
// Opening

imgd* filedlgs::currentpicture() const {
    // The picture that the current panel shows, as a plain pointer still owned by the document. It
    // can be null: when adding there is no current picture, and a document may lack the one asked
    // for.
    switch (flmode) {
    case dlgreplace:
        return dm.img.get();
    case dlgsaveimage:
        return dm.imd.get();
    case dlgloadmesh:
    case dlgsavemesh:
        return dm.type == 0 ? dm.img.get() : dm.imd.get();
    default:
        return nullptr;
    }
}

// Sets up the dialog for its mode, once, from the constructor. It goes from the geometry through
// the mode's texts and first item to the margins and the preview; the last two read what the
// earlier steps have set.
void filedlgs::filedlgs_Load() {
    evtstp = 1; // the change handlers stay quiet until the opening is done

    // 1. Preview geometry and the list of other loaded images.
    switch (flmode) {
    case dlgadd:
        // Top and height add up to 337 in each of these cases, so a change to one needs the
        // opposite change to the other, or the preview would run into the name box at y = 342.
        psy0 = 63, wdy0 = 274;
        break;
    case dlgreplace:
        psy0 = 84, wdy0 = 253;
        break;
    case dlgsaveimage:
        psy0 = 42, wdy0 = 295;
        break;
    default:
        psy0 = 87, wdy0 = 250;
        break;
    }
    // Made after the switch because its height depends on the mode.
    bmpbf = QImage(wdx0, wdy0, QImage::Format_RGB32);
    if (flmode == dlgadd || flmode == dlgreplace) {
        comboBoxAnother->setGeometry(66, psy0 - 40, 300, 22);
        // This heading takes index 0, so list entry k sits at index k + 1 and the selection
        // handler subtracts 1 again.
        comboBoxAnother->addItem(QStringLiteral("<Another Loaded Image>"));
        int32_t n = dtlstnm;
        // Caps the list at what the counts allow: with imgprsnm = 2 and dstprsnm = 1 at most 2 * 2
        // + 1 + 1 = 6 entries are offered. Without a main window the given length stands.
        if (pfrm) n = std::min(n, 2 * pfrm->core.imgprsnm + pfrm->core.dstprsnm + 1);
        for (int32_t k = 0; k < n; ++k) {
            const posint e = dtlst[size_t(k)];
            QString s;
            // In a list entry x modulo 2 is the row of the slot table and y the slot; x of 2 or
            // more asks for the name of the document's img instead of its imd.
            if (e.y >= 0 && e.y < imgmax) {
                if (const dtm* o = dt[size_t(e.x % 2)][size_t(e.y)].get())
                    s = e.x >= 2 ? o->imgname : o->imdname;
            }
            // A line is added even when the slot is empty and the text is blank. Skipping it would
            // shift the later lines against dtlst and the handler would pick the wrong picture.
            comboBoxAnother->addItem(s);
        }
        comboBoxAnother->setCurrentIndex(0);
        comboBoxAnother->show();
    } else {
        comboBoxAnother->hide();
    }

    // 2. Size labels above the preview.
    const int ly = psy0 - 18;
    const int xl = psx0, xr = psx0 + wdx0 * 3 / 4;
    const int x3 = psx0 + wdx0 * (flmode == dlgreplace ? 5 : 6) / 14;
    // labelDT1 describes the document's own item and labelDT2 the new one. They change sides with
    // the mode, to match xcur and xnew in drawpreview.
    if (flmode == dlgreplace || flmode == dlgloadmesh) {
        labelDT1->setGeometry(xl, ly, x3 - xl, 16);
        labelDT2->setGeometry(xr, ly, clientw - xr, 16);
    } else {
        labelDT2->setGeometry(xl, ly, x3 - xl, 16);
        labelDT1->setGeometry(xr, ly, clientw - xr, 16);
    }
    labelDT3->setGeometry(x3, ly, xr - x3, 16);

    // 3. Save modes type the name; load modes choose it.
    const bool save = flmode == dlgsaveimage || flmode == dlgsavemesh;
    // In the load modes the box just displays what was chosen, and its change handler does nothing
    // there.
    textBoxName->setEnabled(save);
    labelDT3->setVisible(!save);
    labelMGN->setVisible(!save);
    comboBoxMSH->setVisible(!save);
    if (save) {
        // The casts give the braced list one element type, which the loop needs, as the entries
        // are of different widget classes.
        for (QWidget* w : {static_cast<QWidget*>(textBoxMX2), static_cast<QWidget*>(labelMX2),
                           static_cast<QWidget*>(textBoxMY1), static_cast<QWidget*>(labelMY1),
                           static_cast<QWidget*>(textBoxMY2), static_cast<QWidget*>(labelMY2),
                           static_cast<QWidget*>(buttonBGC), static_cast<QWidget*>(labelBGC),
                           static_cast<QWidget*>(comboBoxBGC), static_cast<QWidget*>(checkBoxMask)})
            w->hide();
    } else {
        comboBoxMSH->setCurrentIndex(0);
    }
    // Hidden for all modes at this point; the load mesh case below shows its own again.
    labelBGC->hide();
    comboBoxBGC->hide();
    checkBoxMask->hide();

    // dmsh: the document's mesh as a type-3 copy, with the destination's mask for a source.
    auto makedmsh = [this] {
        // Without a mesh dmsh keeps its default state, and the later hascells() tests are what
        // notices it.
        if (!dm.msh) return;
        dmsh = mshbs(dm.msh->msh, 3);
        if (dm.type == 0 && dt[1][0] && dt[1][0]->msh) {
            const mshbs& dst = dt[1][0]->msh->msh;
            // The mask has one entry per point, so it is taken over just when both meshes have
            // equally many; otherwise the entries would belong to the wrong points.
            if (dst.msk.size() == dmsh.msk.size()) dmsh.msk = dst.msk;
        }
    };

    // 4. Per mode.
    switch (flmode) {
    case dlgadd:
        setWindowTitle(dm.type == 0 ? QStringLiteral("Add New Image for Source")
                                    : QStringLiteral("Add New Image for Reference"));
        tmpclr = aquamarine;
        // The 480 x 360 start picture stands for the size; layoutmargins copies it into the width
        // and height boxes, where it can be changed.
        settimg(std::make_shared<imgd>(480, 360, tmpclr), cdtntemporary);
        setname(temporarytext);
        labelCom1->setText(QStringLiteral("Another"));
        labelCom1->setGeometry(3, psy0 - 38, 62, 18);
        textBoxCom1->hide();
        textBoxCom2->hide();
        labelCom2->hide();
        buttonBGC->show();
        buttonTmpi->show();
        buttonCrnt->show();
        buttonCrnt->setEnabled(false);
        break;
    case dlgreplace: {
        static const char* const titles[3] = {"Load Image for Souse", "Load Image for Background",
                                              "Load Image for Reference"};
        setWindowTitle(QString::fromLatin1(titles[std::min<int>(dm.type, 2)]));
        // A temporary picture is offered as a separate object built from it. In the other branch
        // the document's own object is handed over, so an unchanged OK can return that same
        // object.
        if (dm.img && dm.img->tmp == 1) {
            settimg(std::make_shared<imgd>(*dm.img, 1, 0), cdtntemporary);
            setname(temporarytext);
            settext(textBoxCom1, dm.img->safe);
        } else {
            settimg(dm.img, cdtncurrent);
            setname(currenttext);
            if (dm.img) settext(textBoxCom1, dm.img->name);
        }
        tmpclr = dm.img ? dm.img->clr : aquamarine;
        labelCom1->setText(QStringLiteral("Current"));
        textBoxCom1->setReadOnly(true);
        labelCom2->setText(QStringLiteral("Another"));
        labelCom2->setGeometry(3, psy0 - 38, 62, 18);
        textBoxCom2->hide();
        makedmsh();
        // The mesh does not change when a picture is replaced, so the new panel draws the
        // document's mesh over the candidate to show how they fit.
        tmsh = dmsh;
        tmshok = tmsh.hascells();
        buttonBGC->show();
        buttonTmpi->show();
        buttonCrnt->show();
        break;
    }
    case dlgsaveimage: {
        setWindowTitle(QStringLiteral("Save Image"));
        const imgd* wk = dm.imd.get();
        tmpclr = wk ? wk->clr : QColor(Qt::white);
        const QString nm = proposedimage();
        // Looks at the file now under the proposed name, so the selected panel shows what saving
        // would replace. The working picture's size is the placeholder when nothing can be read.
        readimage(nm, wk ? wk->x : 0, wk ? wk->y : 0);
        setname(nm);
        labelMGN->setText(QStringLiteral("for Jpeg"));
        // The first margin box serves as the JPEG quality in this mode, which is why layoutmargins
        // leaves the save modes alone.
        labelMX1->setText(QStringLiteral("Quality"));
        settext(textBoxMX1, QStringLiteral("80"));
        for (QWidget* w : {static_cast<QWidget*>(textBoxCom1), static_cast<QWidget*>(labelCom1),
                           static_cast<QWidget*>(textBoxCom2), static_cast<QWidget*>(labelCom2),
                           static_cast<QWidget*>(buttonTmpi)})
            w->hide();
        labelMGN->show();
        buttonCrnt->setText(QStringLiteral("Current-Name"));
        buttonCrnt->show();
        break;
    }
    case dlgloadmesh: {
        setWindowTitle(QStringLiteral("Load Mesh"));
        makedmsh();
        const imgd* pic = currentpicture();
        tmpclr = pic ? pic->clr : QColor(Qt::white);
        const QString nm = dm.msh ? dm.msh->msh.name : QString();
        if (readmesh(nm)) {
            // A successful readmesh has filled fmsh but left tmsh and cdtn to its caller, so both
            // are set here. After a failure it has already set them itself.
            embed();
            cdtn = cdtnfile;
            settext(textBoxCom1, fmsh.comm);
        } else {
            settext(textBoxCom1, QString());
        }
        setname(nm);
        labelBGC->setText(QStringLiteral("Shift Type"));
        labelBGC->show();
        comboBoxBGC->show();
        {
            const QSignalBlocker b(comboBoxBGC);
            comboBoxBGC->setCurrentIndex(0);
        }
        labelMGN->setText(QStringLiteral("shift of Mesh"));
        labelMX1->setText(QStringLiteral("X"));
        labelMX2->setText(QStringLiteral("Y"));
        settext(textBoxMX1, QStringLiteral("0"));
        settext(textBoxMX2, QStringLiteral("0"));
        // Only two shift values: the lower pair of boxes has no meaning here.
        for (QWidget* w : {static_cast<QWidget*>(textBoxMY1), static_cast<QWidget*>(labelMY1),
                           static_cast<QWidget*>(textBoxMY2), static_cast<QWidget*>(labelMY2)})
            w->hide();
        checkBoxMask->show();
        labelCom1->setText(QStringLiteral("Comment"));
        textBoxCom1->setReadOnly(true);
        labelCom2->setText(QStringLiteral("Cur-Com"));
        textBoxCom2->setReadOnly(true);
        settext(textBoxCom2, dmsh.comm);
        buttonTmpi->hide();
        buttonCrnt->hide();
        buttonBGC->hide();
        break;
    }
    case dlgsavemesh: {
        setWindowTitle(QStringLiteral("Save Mesh"));
        makedmsh();
        const imgd* pic = currentpicture();
        tmpclr = pic ? pic->clr : QColor(Qt::white);
        const QString nm = proposedmesh();
        // Reads any mesh already stored under the proposed name, for the selected panel and the
        // old comment.
        readsavemesh(nm, cdtnfile);
        setname(nm);
        labelCom1->setText(QStringLiteral("Comment"));
        settext(textBoxCom1, dmsh.comm);
        labelCom2->setText(QStringLiteral("Old-Com"));
        textBoxCom2->setReadOnly(true);
        buttonCrnt->setText(QStringLiteral("Current-Name"));
        buttonCrnt->show();
        buttonTmpi->hide();
        for (QWidget* w : {static_cast<QWidget*>(labelMGN), static_cast<QWidget*>(textBoxMX1),
                           static_cast<QWidget*>(labelMX1)})
            w->hide();
        break;
    }
    default:
        break;
    }

    // 5. Margin boxes; 6. the preview.
    layoutmargins();
    recolourbgc();
    drawpreview();
    fitchildren(this, {comboBoxAnother});
    // From here on the change handlers react to the user.
    evtstp = 0;
}

// Gives the four boxes their meaning for the chosen picture and resets them. For a temporary
// picture the first two are width and height, otherwise all four are margins starting at 0, so
// margins typed for an earlier choice are dropped. Must run after settimg, as it reads cdtn and
// timg.
void filedlgs::layoutmargins() {
    if (flmode != dlgadd && flmode != dlgreplace) return;
    // Four boxes are rewritten in a row; without the guard each would redraw the preview from a
    // half-updated set.
    const guard g(*this);
    if (cdtn == cdtntemporary) {
        labelMGN->setText(QStringLiteral("Size"));
        labelMX1->setText(QStringLiteral("Width"));
        labelMX2->setText(QStringLiteral("Height"));
        textBoxMX1->setText(QString::number(timg ? timg->x : 0));
        textBoxMX2->setText(QString::number(timg ? timg->y : 0));
        for (QWidget* w : {static_cast<QWidget*>(textBoxMY1), static_cast<QWidget*>(labelMY1),
                           static_cast<QWidget*>(textBoxMY2), static_cast<QWidget*>(labelMY2),
                           static_cast<QWidget*>(buttonMir), static_cast<QWidget*>(buttonRot)})
            w->hide();
    } else {
        labelMGN->setText(QStringLiteral("with Margin"));
        labelMX1->setText(QStringLiteral("Left"));
        labelMX2->setText(QStringLiteral("Right"));
        for (QLineEdit* b : {textBoxMX1, textBoxMX2, textBoxMY1, textBoxMY2})
            b->setText(QStringLiteral("0"));
        for (QWidget* w : {static_cast<QWidget*>(textBoxMY1), static_cast<QWidget*>(labelMY1),
                           static_cast<QWidget*>(textBoxMY2), static_cast<QWidget*>(labelMY2),
                           static_cast<QWidget*>(buttonMir), static_cast<QWidget*>(buttonRot)})
            w->show();
    }
}

void filedlgs::recolourbgc() {
    if (flmode != dlgadd && flmode != dlgreplace) return;
    // White text below a channel sum of 300, black from there on: aquamarine has 127 + 255 + 212 =
    // 594 and gets black, pure blue has 255 and gets white.
    const bool dark = tmpclr.red() + tmpclr.green() + tmpclr.blue() < 300;
    buttonBGC->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; }")
            .arg(tmpclr.name(), dark ? QStringLiteral("white") : QStringLiteral("black")));
}

// ---------------------------------------------------------------------------------------------
// Reading the new item

void filedlgs::settimg(std::shared_ptr<imgd> p, int32_t c) {
    // Picture and condition are set together, because preview, margins and OK all use cdtn to
    // decide how to read timg and the boxes. The picture may be null.
    timg = std::move(p);
    cdtn = c;
}

int64_t filedlgs::pixelbytes() const {
    // The cost of a pixel depends on what the picture becomes: in the add and replace modes the
    // document's type decides, elsewhere just the bitmap counts.
    if (flmode != dlgadd && flmode != dlgreplace) return bitmappixelbytes;
    if (dm.type == 0) return sourcepixelbytes;
    if (dm.type == 1) return backgroundpixelbytes;
    return bitmappixelbytes;
}

bool filedlgs::newpicturefits(int64_t w, int64_t h, QString* why) const {
    // A reference is drawn onto a new canvas of the composite's size.
    int64_t extra = 0;
    // The extra canvas counts bitmap and colour rows together, and just when a composite exists to
    // give it a size.
    if ((flmode == dlgadd || flmode == dlgreplace) && dm.type == 2 && dt[1][0] && dt[1][0]->imd)
        extra = memoryneed(dt[1][0]->imd->x, dt[1][0]->imd->y,
                           bitmappixelbytes + int64_t(sizeof(hsvclr)));
    // Two separate limits: the picture by itself, then its memory together with the extra canvas.
    // The first one that fails supplies the reason.
    if (!picturefits(w, h, pixelbytes(), why)) return false;
    return memoryfits(memoryneed(w, h, pixelbytes(), extra), why);
}

// Loads a picture file as the new item. timg is set in either case: on failure it becomes a
// placeholder of phx x phy, and cdtn tells a missing file from an unreadable one.
void filedlgs::readimage(const QString& path, int32_t phx, int32_t phy) {
    const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
    readwhy.clear();
    QString why;
    // A missing file leaves why empty and is reported through cdtn alone.
    std::shared_ptr<QImage> bm = exists ? loadbitmap(path, &why, pixelbytes()) : nullptr;
    timg.reset();
    if (bm) {
        auto p = std::make_shared<imgd>(bm->width(), bm->height(), path, tmpclr);
        p->attach(std::move(bm));
        // A picture loaded into a document remembers its file, for project files.
        if (flmode == dlgadd || flmode == dlgreplace) p->origin = fileorigin(path);
        settimg(std::move(p), cdtnfile);
        return;
    }
    // A picture refused for a cause of its own (cut off, too large) says so.
    if (exists && why != QStringLiteral("not a picture that can be read (BMP, JPEG or PNG)"))
        readwhy = why;
    auto p = std::make_shared<imgd>(phx, phy, path, tmpclr);
    // A tmp value of 100 or more marks a picture that cannot be used; okimage turns such a picture
    // down.
    p->tmp = 100;
    settimg(std::move(p), exists ? cdtnnotkind : cdtnmissing);
}

// Reads a mesh file into fmsh. On success it returns true and leaves tmsh, tmshok and cdtn to the
// caller; on failure it empties tmsh and sets cdtn itself. A mesh that is too large counts as
// failure, with the cause in readwhy.
bool filedlgs::readmesh(const QString& path) {
    const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
    readwhy.clear();
    cutnotice.clear();
    mshread found;
    QString why;
    // The size check runs on existing files alone; for a missing one there is nothing to measure
    // and no reason to give.
    const bool fits = !exists || meshfilefits(path, &why);
    if (!fits) readwhy = QStringLiteral("The mesh file cannot be read: %1.").arg(why);
    fmsh = exists && fits ? mshbs(path, &found) : mshbs();
    // Kept even when nothing was read, since the file chooser of the save mode starts from this
    // name.
    fmsh.name = path;
    // A file cut short is still accepted if it gives cells. The notice goes into the preview, and
    // loading such a mesh asks first.
    if (exists && fmsh.hascells() && found.cutoff())
        cutnotice = QStringLiteral("The file ends after %1 of the %2 points it announces.")
                        .arg(found.present)
                        .arg(found.announced);
    if (exists && fmsh.hascells() && flmode == dlgloadmesh) {
        // Loading resizes every bundle of the slot table to the file's size.
        int64_t bundles = 2;
        // Each document with a mesh adds one to the starting 2, so three such documents make 5
        // bundles to allow for.
        for (const auto& row : dt)
            for (const auto& d : row)
                if (d && d->msh) ++bundles;
        // The conversion comes before the product, so a large grid is multiplied in 64 bits.
        if (!memoryfits(memoryneed(int64_t(fmsh.wd) * fmsh.ht, meshcellbytes, bundles), &why)) {
            readwhy =
                QStringLiteral("The mesh of %1 x %2 cells %3.").arg(fmsh.wd).arg(fmsh.ht).arg(why);
            // Giving up the mesh here makes the hascells() test below fail, so the refusal takes
            // the same way out as an unreadable file.
            fmsh = mshbs();
            fmsh.name = path;
        }
    }
    if (exists && fmsh.hascells()) return true;
    tmsh = mshbs();
    tmshok = false;
    cdtn = exists ? cdtnnotkind : cdtnmissing;
    return false;
}

// For the save mode: shows the mesh already stored under the name and its comment. The condition c
// applies to success alone, since readmesh sets its own on failure.
void filedlgs::readsavemesh(const QString& path, int32_t c) {
    if (readmesh(path)) {
        tmsh = fmsh;
        tmshok = true;
        cdtn = c;
        settext(textBoxCom2, fmsh.comm);
    } else {
        settext(textBoxCom2, QString());
    }
}

// ---------------------------------------------------------------------------------------------
// Embedding a mesh file

void filedlgs::embed() {
    // Builds tmsh, the mesh the document would get, from the file's mesh, the document's mesh and
    // the present state of the shift boxes, style and mask box. It starts afresh on each call, so
    // it can be repeated after any change of those controls.
    if (!fmsh.hascells() || !dmsh.hascells()) {
        tmsh = mshbs();
        tmshok = false;
        return;
    }
    // The shift: index offset between the grids, at most the size difference per axis.
    const int32_t ex = fmsh.wd - dmsh.wd, ey = fmsh.ht - dmsh.ht;
    // With 30 file columns against 20 in the document ex is 10, and a typed shift of 15 is cut to
    // 10. The smaller grid therefore always lies wholly inside the larger one.
    const int32_t X = std::min(readbox(textBoxMX1->text()), std::abs(ex));
    const int32_t Y = std::min(readbox(textBoxMX2->text()), std::abs(ey));
    const int style = comboBoxBGC->currentIndex();
    const bool loadmask = checkBoxMask->isChecked();

    if (style <= 1) {
        // Styles 0 and 1 take the file's points as they are; the shift then matters just for
        // aligning the document's mask.
        tmsh = mshbs(fmsh, fmsh.type);
        if (tmsh.msk.size() != size_t(tmsh.npoints()))
            tmsh.msk.assign(size_t(tmsh.npoints()), posbyt{0, 0});
        if (!loadmask) {
            for (int32_t r = 0; r <= tmsh.ht; ++r)
                for (int32_t c = 0; c <= tmsh.wd; ++c) {
                    // If the file's grid is larger, the document's begins X columns inside it:
                    // with X = 4, file column 6 is document column 2. If it is not larger, the
                    // file's grid begins inside the document's, and column 6 is document column
                    // 10.
                    const int32_t cc = ex > 0 ? c - X : c + X;
                    const int32_t rr = ey > 0 ? r - Y : r + Y;
                    posbyt e{0, 0};
                    // Points without a counterpart in the document's grid keep (0, 0), which means
                    // open.
                    if (dmsh.hasmask() && cc >= 0 && cc <= dmsh.wd && rr >= 0 && rr <= dmsh.ht)
                        e = dmsh.msk[size_t(dmsh.ptidx(cc, rr))];
                    tmsh.msk[size_t(tmsh.ptidx(c, r))] = e;
                }
        }
    } else {
        // Styles 2 and 3 first enlarge the document's mesh until the file's grid fits. With ex =
        // 10 and X = 4 that adds 4 columns on the left and 6 on the right; a file grid that is not
        // larger adds none.
        const int32_t al = ex > 0 ? X : 0, ar = ex > 0 ? ex - X : 0;
        const int32_t at = ey > 0 ? Y : 0, ab = ey > 0 ? ey - Y : 0;
        tmsh = mshbs(dmsh, al, ar, at, ab, 1);
        // The result is based on the document's mesh but carries the type, name and comment of the
        // file.
        tmsh.type = fmsh.type;
        tmsh.name = fmsh.name;
        tmsh.comm = fmsh.comm;
        if (tmsh.msk.size() != size_t(tmsh.npoints()))
            tmsh.msk.assign(size_t(tmsh.npoints()), posbyt{0, 0});
        // Column and row of tmsh where the file's grid begins. They are 0 along an axis where the
        // mesh was enlarged, since X and al are then equal, and the shift itself otherwise.
        const int32_t bc = X - al, br = Y - at;
        // Box of the points the file mesh replaces.
        posflt mn = tmsh.pt(bc, br), mx = mn;
        for (int32_t r = 0; r <= fmsh.ht; ++r)
            for (int32_t c = 0; c <= fmsh.wd; ++c) {
                const posflt p = tmsh.pt(bc + c, br + r);
                mn.x = std::min(mn.x, p.x);
                mn.y = std::min(mn.y, p.y);
                mx.x = std::max(mx.x, p.x);
                mx.y = std::max(mx.y, p.y);
            }
        // Smallest and largest corner of the file mesh, as stored in its bounding values.
        const posflt fmn = fmsh.avgbox[2], fmx = fmsh.avgbox[3];
        const float fw = fmx.x - fmn.x, fh = fmx.y - fmn.y;
        // A file mesh flat in one axis is scaled by the other; flat in both it keeps its size.
        float s = std::numeric_limits<float>::infinity();
        // The smaller of the two ratios is used for both axes, so the file mesh keeps its
        // proportions and stays within the box.
        if (fw > 0) s = std::min(s, (mx.x - mn.x) / fw);
        if (fh > 0) s = std::min(s, (mx.y - mn.y) / fh);
        if (!std::isfinite(s)) s = 1;
        // Chosen so that the file's smallest corner lands on the box's: with fmn.x = 10, s = 2 and
        // mn.x = 50 the offset is 30, and 10 * 2 + 30 = 50.
        const posflt o{mn.x - fmn.x * s, mn.y - fmn.y * s};
        // A mask whose size does not match the points is treated as no mask, and then all replaced
        // points count as open.
        const bool fmask = fmsh.msk.size() == size_t(fmsh.npoints());
        for (int32_t r = 0; r <= fmsh.ht; ++r)
            for (int32_t c = 0; c <= fmsh.wd; ++c) {
                const posflt p = fmsh.pt(c, r);
                tmsh.pt(bc + c, br + r) = posflt{p.x * s + o.x, p.y * s + o.y};
                // Without this choice the points keep the mask that came with the document's mesh.
                if (loadmask)
                    tmsh.msk[size_t(tmsh.ptidx(bc + c, br + r))] =
                        fmask ? fmsh.msk[size_t(fmsh.ptidx(c, r))] : posbyt{0, 0};
            }
    }

    if (style == 1 || style == 3) {
        // Fit the whole mesh to 88 % of the picture, centred.
        const imgd* pic = currentpicture();
        // The points may have just been moved, so centre and half extent are worked out anew
        // before they are used.
        tmsh.averagebox();
        const posflt C = tmsh.avgbox[0], H = tmsh.avgbox[1];
        if (pic && pic->x > 0 && pic->y > 0) {
            const float dx = pic->dx, dy = pic->dy;
            float s = std::numeric_limits<float>::infinity();
            // H is half the extent, so 0.44 of the picture on each side of the centre makes 88 %.
            // With a width of 1000 and H.x = 220 the factor is 440 / 220 = 2.
            if (H.x > 0) s = std::min(s, dx * 0.44f / H.x);
            if (H.y > 0) s = std::min(s, dy * 0.44f / H.y);
            if (!std::isfinite(s)) s = 1;
            // Puts the mesh's centre C on the middle of the picture after scaling.
            const posflt o{dx * 0.5f - C.x * s, dy * 0.5f - C.y * s};
            for (posflt& p : tmsh.mps) p = posflt{p.x * s + o.x, p.y * s + o.y};
        }
    }
    // The values derived from the points are out of date after the changes above, so they are
    // renewed before the mesh is used.
    tmsh.average();
    tmsh.averagebox();
    tmshok = true;
}

// ---------------------------------------------------------------------------------------------
// Choosing the new item

QString filedlgs::proposedimage() const {
    // Proposes the working picture's own name, unless a loaded picture was read from that file;
    // then it proposes a free name beside it, so the default does not point at the original.
    const imgd* wk = dm.imd.get();
    const QString own = wk ? wk->name : QString();
    if (own.isEmpty()) return own;
    const QString nm = infolder(picturefolder, own);
    // Compared as absolute paths, so the same file written in a relative way is still recognised.
    const QString abs = QFileInfo(nm).absoluteFilePath();
    bool read = false;
    for (const auto& row : dt)
        for (const auto& d : row)
            if (d && d->img && d->img->tmp == 0 && !d->img->name.isEmpty() &&
                QFileInfo(d->img->name).absoluteFilePath() == abs)
                read = true;
    // The dialog's own document is checked as well, in case it is not in the slot table.
    if (dm.img && dm.img->tmp == 0 && !dm.img->name.isEmpty() &&
        QFileInfo(dm.img->name).absoluteFilePath() == abs)
        read = true;
    if (!read) return nm;
    // A new name beside the photograph, numbered while it is taken.
    const QFileInfo fi(abs);
    const QString what = dm.type == 1   ? QStringLiteral("composite")
                         : dm.type == 2 ? QStringLiteral("reference")
                                        : QStringLiteral("recoloured");
    // A composite whose name is /p/tree.jpg becomes /p/tree-composite.png, then
    // /p/tree-composite-2.png and so on while names are taken.
    const QString stem =
        fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('-') + what;
    QString cand = stem + QStringLiteral(".png");
    // QFileInfo::exists follows links and reports a link to a missing target as absent, so links
    // are asked about separately.
    for (int k = 2; QFileInfo::exists(cand) || QFileInfo(cand).isSymLink(); ++k)
        cand = stem + QStringLiteral("-%1.png").arg(k);
    return cand;
}

QString filedlgs::proposedmesh() const {
    return infolder(meshfolder, dm.msh ? dm.msh->msh.name : QString());
}

bool filedlgs::mayreplace(const QString& path) {
    const QFileInfo fi(path);
    // A dangling link counts as something that is already there, as in proposedimage.
    if (!fi.exists() && !fi.isSymLink()) return true;
    // With no question function set, replacing is taken as agreed.
    if (!ask) return true;
    return ask(windowTitle(),
               QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(fi.fileName()),
               QStringLiteral("Replace"));
}

QString filedlgs::defaultchoosefile(const QString& title, const QString& filter) {
    QFileDialog fd(this, title);
    fd.setOption(QFileDialog::DontUseNativeDialog, true);
    fd.setNameFilter(filter);
    // Mode numbers below dlgimagemodes deal with pictures and the rest with meshes; the comparison
    // is used in this sense throughout.
    fd.setDefaultSuffix(flmode < dlgimagemodes ? QStringLiteral("bmp") : QStringLiteral("msh"));
    if (flmode == dlgsaveimage || flmode == dlgsavemesh) {
        // Choosing where to save: the file need not exist, and OK asks nothing.
        fd.setAcceptMode(QFileDialog::AcceptSave);
        fd.setFileMode(QFileDialog::AnyFile);
        fd.setOption(QFileDialog::DontConfirmOverwrite, true);
        // A picture starts from the text in the name box, a mesh from the last path given to
        // readmesh.
        const QString start = flmode == dlgsaveimage ? textBoxName->text() : fmsh.name;
        if (!start.isEmpty()) {
            const QFileInfo fi(
                infolder(flmode == dlgsaveimage ? picturefolder : meshfolder, start));
            fd.setDirectory(fi.absolutePath());
            fd.selectFile(fi.fileName());
        }
    } else {
        fd.setAcceptMode(QFileDialog::AcceptOpen);
        fd.setFileMode(QFileDialog::ExistingFile);
        fd.setDirectory(lastfolder(flmode < dlgimagemodes ? picturefolder : meshfolder));
    }
    // An empty path stands for cancelled, and the caller then leaves everything as it was.
    if (fd.exec() != QDialog::Accepted) return {};
    const QStringList files = fd.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

QColor filedlgs::defaultchoosecolour(const QColor& start) {
    // A cancelled colour dialog returns an invalid colour, which buttonBGC_Click checks for.
    return QColorDialog::getColor(start, this, QString(), QColorDialog::DontUseNativeDialog);
}

void filedlgs::defaulttell(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

void filedlgs::buttonRffl_Click() {
    const bool image = flmode < dlgimagemodes;
    const QString path = choosefile ? choosefile(image ? QStringLiteral("Select Image")
                                                       : QStringLiteral("Select Mesh Data"),
                                                 !image                   ? meshfilter
                                                 : flmode == dlgsaveimage ? saveimagefilter()
                                                                          : openimagefilter())
                                    : QString();
    if (path.isEmpty()) return;
    // The folder is remembered before the file is read, so it counts even if the file proves
    // unusable.
    setlastfolder(image ? picturefolder : meshfolder, path);
    setname(path);
    if (image) {
        // A newly chosen picture starts unturned; the turn belonged to the one before.
        mrrt = 0;
        // 360 x 240 is the size of the placeholder if the file cannot be read.
        readimage(path, 360, 240);
    } else if (readmesh(path)) {
        // Loading fits the file's mesh to the document's grid, while saving just shows the file's
        // mesh as it is stored.
        if (flmode == dlgloadmesh) {
            embed();
            settext(textBoxCom1, fmsh.comm);
        } else {
            tmsh = fmsh;
            tmshok = true;
            settext(textBoxCom2, fmsh.comm);
        }
        cdtn = cdtnfile;
    } else {
        settext(flmode == dlgloadmesh ? textBoxCom1 : textBoxCom2, QString());
    }
    // Has an effect in the add and replace modes alone, where a new picture also means new
    // margins.
    layoutmargins();
    drawpreview();
}

void filedlgs::comboBoxAnother_SelectedIndexChanged(int index) {
    // Index 0 is the heading; the upper bound keeps index - 1 inside the list.
    if (evtstp != 0 || index < 1 || index > dtlstnm) return;
    const posint e = dtlst[size_t(index - 1)];
    const int32_t q = e.x, p = e.y;
    // Read before the selection goes back to the heading, as it becomes the text of the name box.
    const QString line = comboBoxAnother->itemText(index);
    {
        const guard g(*this);
        // Returning to the heading lets the same line be chosen again, since Qt signals nothing
        // when the index stays the same. The guard keeps this reset from running the handler
        // again.
        comboBoxAnother->setCurrentIndex(0);
    }
    if (p < 0 || p >= imgmax) return;
    const dtm* o = dt[size_t(q % 2)][size_t(p)].get();
    if (!o) return;
    std::shared_ptr<imgd> pic;
    int32_t c;
    // Row 0 entries and the composite in slot [1, 0] give the document's imd; the remaining
    // entries give its img.
    if (q == 0 || (q == 1 && p == 0)) {
        pic = o->imd;
        c = cdtnotherworking;
    } else {
        pic = o->img;
        // When replacing, the picture of the first list entry's own document counts as the current
        // one and not as another.
        c = flmode == dlgreplace && q % 2 == dtlst[0].x % 2 && p == dtlst[0].y ? cdtncurrent
                                                                               : cdtnother;
    }
    if (!pic) return;
    mrrt = 0;
    tmpclr = pic->clr;
    settimg(std::move(pic), c);
    setname(c == cdtncurrent ? currenttext : line);
    recolourbgc();
    layoutmargins();
    drawpreview();
}

void filedlgs::buttonCrnt_Click() {
    const imgd* wk = dm.imd.get();
    switch (flmode) {
    case dlgreplace:
        if (!dm.img) return;
        tmpclr = dm.img->clr;
        settimg(dm.img, cdtncurrent);
        setname(currenttext);
        recolourbgc();
        layoutmargins();
        break;
    case dlgsaveimage:
        // The name goes in first, because the next line reads the path back from the box.
        setname(proposedimage());
        readimage(textBoxName->text(), wk ? wk->x : 0, wk ? wk->y : 0);
        break;
    case dlgsavemesh:
        setname(proposedmesh());
        readsavemesh(textBoxName->text(), cdtncurrent);
        break;
    default:
        return;
    }
    drawpreview();
}

void filedlgs::buttonTmpi_Click() {
    if (flmode != dlgadd && flmode != dlgreplace) return;
    int32_t w = 480, h = 360;
    if (flmode == dlgreplace) {
        // Replacing starts from the size of the current picture. Without one both sizes are 0, and
        // OK then asks for at least 1.
        w = dm.img ? dm.img->x : 0;
        h = dm.img ? dm.img->y : 0;
    }
    settimg(std::make_shared<imgd>(w, h, tmpclr), cdtntemporary);
    setname(temporarytext);
    layoutmargins();
    drawpreview();
}

void filedlgs::buttonBGC_Click() {
    if (!choosecolour) return;
    const QColor c = choosecolour(tmpclr);
    if (!c.isValid()) return;
    // The colour takes effect in the preview now and in the picture itself when OK builds it.
    tmpclr = c.toRgb();
    recolourbgc();
    drawpreview();
}

void filedlgs::buttonRot_Click() {
    // Just the orientation number changes; the pixels are turned when OK makes the new picture.
    mrrt = rotated(mrrt);
    drawpreview();
}

void filedlgs::buttonMir_Click() {
    mrrt = mirrored(mrrt);
    drawpreview();
}

// In the save modes each change of the name looks up the file of that name again, so the panel
// keeps showing what would be replaced.
void filedlgs::textBoxName_TextChanged() {
    if (evtstp != 0) return;
    const QString nm = textBoxName->text();
    if (flmode == dlgsaveimage) {
        const imgd* wk = dm.imd.get();
        readimage(nm, wk ? wk->x : 0, wk ? wk->y : 0);
    } else if (flmode == dlgsavemesh) {
        readsavemesh(nm, cdtnfile);
    } else {
        return;
    }
    drawpreview();
}

void filedlgs::margin_TextChanged() {
    if (evtstp != 0) return;
    // In the load mesh mode the boxes hold the shift, so the mesh is rebuilt. In the other modes
    // it is enough to draw again.
    if (flmode == dlgloadmesh && fmsh.hascells()) embed();
    drawpreview();
}

void filedlgs::comboBoxBGC_SelectedIndexChanged(int) {
    if (evtstp != 0) return;
    // The style decides how the mesh is embedded, so tmsh has to be rebuilt before it is drawn.
    if (flmode == dlgloadmesh && fmsh.hascells()) embed();
    drawpreview();
}

void filedlgs::checkBoxMask_CheckedChanged() {
    if (evtstp != 0) return;
    if (flmode == dlgloadmesh && fmsh.hascells()) embed();
    drawpreview();
}

void filedlgs::comboBoxMSH_SelectedIndexChanged(int) {
    // The display style changes no mesh, so nothing is embedded again.
    if (evtstp != 0) return;
    drawpreview();
}

// ---------------------------------------------------------------------------------------------
// Preview

QSize filedlgs::newsize() const {
    int64_t w = 0, h = 0;
    newsize(w, h);
    // The sum of a size and two margins can exceed int, so it is cut to the largest int for
    // display. OK uses the 64-bit form instead.
    constexpr int64_t top = std::numeric_limits<int>::max();
    return {int(std::min(w, top)), int(std::min(h, top))};
}

void filedlgs::newsize(int64_t& w, int64_t& h) const {
    if (cdtn == cdtntemporary) {
        // For a temporary picture the first two boxes are the size itself and there are no
        // margins.
        w = readbox(textBoxMX1->text());
        h = readbox(textBoxMX2->text());
        return;
    }
    w = h = 0;
    if (!timg) return;
    w = timg->x;
    h = timg->y;
    // Odd orientations lie on their side. A 400 x 300 picture turned once, with margins 10 and 20
    // at the sides and 5 below, becomes 300 + 30 = 330 wide and 400 + 5 = 405 high.
    if (mrrt & 1) std::swap(w, h);
    w += int64_t(readbox(textBoxMX1->text())) + readbox(textBoxMX2->text());
    h += int64_t(readbox(textBoxMY1->text())) + readbox(textBoxMY2->text());
}

// Redraws the size labels and both panels into bmpbf from the dialog's present state. It reads the
// controls but changes no item, so handlers can call it after any change once timg, tmsh and cdtn
// agree.
void filedlgs::drawpreview() {
    const bool meshmode = flmode == dlgloadmesh || flmode == dlgsavemesh;
    const bool withmesh = flmode == dlgreplace || meshmode;
    const int style = comboBoxMSH->currentIndex();
    imgd* cur = currentpicture();
    const QSize cursz = cur ? QSize(cur->x, cur->y) : QSize(0, 0);
    const QSize nsz =
        flmode <= dlgreplace ? newsize() : (timg && !meshmode ? QSize(timg->x, timg->y) : cursz);

    // Size labels.
    auto sz = [](const char* f, int a, int b) { return cformat(QString::fromLatin1(f), {a, b}); };
    switch (flmode) {
    case dlgadd:
        labelDT1->clear();
        break;
    case dlgreplace:
        labelDT1->setText(sz("Current Size{0}*{1}", cursz.width(), cursz.height()));
        break;
    case dlgsaveimage:
        labelDT1->setText(sz("New Size{0}*{1}", cursz.width(), cursz.height()));
        break;
    case dlgloadmesh:
        labelDT1->setText(sz("Current Mesh{0}*{1}", dmsh.wd, dmsh.ht));
        break;
    case dlgsavemesh:
        labelDT1->setText(sz("New Mesh{0}*{1}", dmsh.wd, dmsh.ht));
        break;
    default:
        break;
    }
    // A file that is missing or of the wrong kind has no size to show, so this comes before the
    // texts per mode.
    if (cdtn == cdtnmissing) {
        labelDT2->setText(QStringLiteral("Not Exist"));
    } else if (cdtn == cdtnnotkind) {
        labelDT2->setText(meshmode ? QStringLiteral("Not Mesh") : QStringLiteral("Not Image"));
    } else {
        switch (flmode) {
        case dlgadd:
            labelDT2->setText(sz("Size{0}*{1}", nsz.width(), nsz.height()));
            break;
        case dlgreplace:
            labelDT2->setText(sz("New Size{0}*{1}", nsz.width(), nsz.height()));
            break;
        case dlgsaveimage:
            labelDT2->setText(sz("Selected Size{0}*{1}", nsz.width(), nsz.height()));
            break;
        case dlgloadmesh:
            labelDT2->setText(sz("New Mesh{0}*{1}", tmsh.wd, tmsh.ht));
            break;
        case dlgsavemesh:
            labelDT2->setText(sz("Selected Mesh{0}*{1}", tmsh.wd, tmsh.ht));
            break;
        default:
            break;
        }
    }
    if (flmode == dlgreplace && tmshok) {
        const QSize c = meshceiling(tmsh);
        labelDT3->setText(sz("(Mesh Envlope{0}*{1})", c.width(), c.height()));
    } else if (flmode == dlgloadmesh && cdtn < cdtnunusable) {
        labelDT3->setText(sz("(Selected Mesh{0}*{1})", fmsh.wd, fmsh.ht));
    } else {
        labelDT3->clear();
    }

    // Panels.
    bmpbf.fill(palette().color(QPalette::Window));
    QPainter p(&bmpbf);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Adding has no current panel, so the new picture gets the full width.
    const int pw = flmode == dlgadd ? wdx0 : panelw;
    const int xnew =
        flmode == dlgadd ? 0 : (flmode == dlgreplace || flmode == dlgloadmesh ? 215 : 2);
    // The current panel is on the left when something is loaded over the item and on the right
    // when saving. The size labels placed at opening follow the same rule.
    const int xcur = flmode == dlgreplace || flmode == dlgloadmesh ? 2 : 215;

    // Current panel: the document's picture unturned, with its mesh.
    if (flmode != dlgadd && cur) {
        QSize content = cursz;
        const bool m = withmesh && style != 3 && dmsh.hascells();
        // Mesh points may lie outside the picture; enlarging the content to cover them scales both
        // down together instead of cutting the mesh off.
        if (m) content = raised(content, meshceiling(dmsh));
        const float s = panelscale(content.width(), content.height(), pw, wdy0);
        if (s > 0) {
            if (cur->img)
                p.drawImage(QRectF(xcur, 0, cursz.width() * s, cursz.height() * s), *cur->img);
            if (m) drawmesh(p, dmsh, s, float(xcur), style, mclr);
        }
    }

    // New panel.
    if (cdtn > cdtnunusable) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(19);
        p.setFont(f);
        p.setPen(QColor(0, 0, 255));
        const QString msg = cdtn == cdtnmissing ? QStringLiteral("The File does not exist.")
                            : meshmode          ? QStringLiteral("The File is not a Mesh.")
                                                : QStringLiteral("The File is not a Image.");
        p.drawText(QRect(xnew, 10, pw, wdy0 - 10), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   msg);
        // The particular reason goes below the headline, in smaller type, starting at y = 80.
        if (!readwhy.isEmpty()) {
            f.setPixelSize(13);
            p.setFont(f);
            p.drawText(QRect(xnew, 80, pw, wdy0 - 80),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, readwhy);
        }
    } else {
        // In the mesh modes the new mesh is drawn over the document's own picture, as there is no
        // new picture.
        const imgd* pic = meshmode ? cur : timg.get();
        const bool m = withmesh && style != 3 && tmshok && tmsh.hascells();
        QSize content = nsz;
        if (m) content = raised(content, meshceiling(tmsh));
        const float s = panelscale(content.width(), content.height(), pw, wdy0);
        if (s > 0) {
            // The whole new size is filled with the margin colour first, and the picture then
            // covers its part, which leaves the margins visible.
            if (!meshmode) p.fillRect(QRectF(xnew, 0, nsz.width() * s, nsz.height() * s), tmpclr);
            // A temporary picture is not drawn, because the fill already shows it, at the size now
            // in the boxes, while timg may still have the earlier one.
            if (pic && pic->img && cdtn != cdtntemporary) {
                if (flmode <= dlgreplace) {
                    // Left and top margins move the picture; right and bottom ones matter just
                    // through the filled size.
                    const int32_t l = readbox(textBoxMX1->text()), t = readbox(textBoxMY1->text());
                    // Width and height after turning, since the corners below describe the place
                    // on the panel and not in the source.
                    const int32_t cw = (mrrt & 1) ? pic->y : pic->x;
                    const int32_t ch = (mrrt & 1) ? pic->x : pic->y;
                    // Margin and size are added as double, so a very large margin cannot overflow
                    // int.
                    const QPointF q[4] = {
                        QPointF(xnew + l * s, t * s), QPointF(xnew + (double(l) + cw) * s, t * s),
                        QPointF(xnew + (double(l) + cw) * s, (double(t) + ch) * s),
                        QPointF(xnew + l * s, (double(t) + ch) * s)};
                    QPointF ul, ur, ll;
                    orientedcorners(q, mrrt, ul, ur, ll);
                    drawparallelogram(p, *pic->img, ul, ur, ll);
                } else {
                    const QSize ps(pic->x, pic->y);
                    p.drawImage(QRectF(xnew, 0, ps.width() * s, ps.height() * s), *pic->img);
                }
            }
            if (m) drawmesh(p, tmsh, s, float(xnew), style, mclr);
        }
        if (meshmode && !cutnotice.isEmpty()) {
            QFont f(QStringLiteral("Arial"));
            f.setPixelSize(13);
            p.setFont(f);
            p.setPen(QColor(200, 0, 0));
            p.drawText(QRect(xnew, wdy0 - 48, pw, 48),
                       Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, cutnotice);
        }
    }
    // The painter must let go of the image before anything else uses it; update() then asks for a
    // repaint.
    p.end();
    update();
}

void filedlgs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Copies the finished buffer and nothing more, so a repaint needs no access to files, meshes
    // or boxes.
    p.drawImage(psx0, psy0, bmpbf);
}

// ---------------------------------------------------------------------------------------------
// OK and Cancel

void filedlgs::buttonOk_Click() {
    // Asked for before the work, since a successful okimage lets go of timg and the name would be
    // lost with it.
    const QString file = okfile();
    // 100 stands for not done; the functions below set 0 on success and leave it alone otherwise.
    cncl = 100;
    // The functions return false when the user has been told the cause or has declined, and true
    // otherwise. True with cncl still at 100 is the case for the general message at the end, and
    // the dialog stays open in both.
    bool toldalready = false;
    switch (flmode) {
    case dlgadd:
    case dlgreplace:
        toldalready = !okimage();
        break;
    case dlgsaveimage:
        toldalready = !oksaveimage();
        break;
    case dlgloadmesh:
        toldalready = !okloadmesh();
        break;
    case dlgsavemesh:
        toldalready = !oksavemesh();
        break;
    default:
        break;
    }
    if (cncl == 0) {
        recentfiles::add(file, flmode < dlgimagemodes ? recentkind::picture : recentkind::mesh);
        accept();
        return;
    }
    if (!toldalready && tell)
        tell(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Invalid Nmae."));
}

QString filedlgs::okfile() const {
    switch (flmode) {
    case dlgadd:
    case dlgreplace:
        // Empty for a picture that was not read from a file, such as a temporary one or one taken
        // from another slot.
        return cdtn == cdtnfile && timg ? timg->name : QString();
    case dlgsaveimage:
    case dlgsavemesh:
        return textBoxName->text();
    case dlgloadmesh:
        return cdtn == cdtnfile ? fmsh.name : QString();
    default:
        return {};
    }
}

void filedlgs::choose(const QString& path) {
    // Runs the whole Refer-File path with a fixed answer in place of the chooser, then puts the
    // former function back.
    const auto keep = choosefile;
    choosefile = [path](const QString&, const QString&) { return path; };
    buttonRffl_Click();
    choosefile = keep;
}

void filedlgs::buttonCncl_Click() {
    cncl = 1;
    reject();
}

bool filedlgs::okimage() {
    if (cdtn >= cdtnunusable || !timg) return tellreadwhy();
    // For a temporary picture w0 and w1 are width and height, otherwise left and right margins;
    // the switch below relies on cdtn to tell which.
    const int32_t w0 = readbox(textBoxMX1->text()), w1 = readbox(textBoxMX2->text());
    const int32_t h0 = readbox(textBoxMY1->text()), h1 = readbox(textBoxMY2->text());
    // The new picture's size, worked out before anything is made of it.
    int64_t nw = 0, nh = 0;
    newsize(nw, nh);
    QString why;
    // A size of 0 is passed over here and left to the cases below, since there is nothing to weigh
    // against memory.
    if (nw > 0 && nh > 0 && !newpicturefits(nw, nh, &why)) {
        if (tell)
            tell(QMessageBox::Warning, windowTitle(),
                 QStringLiteral("The new image of %1 x %2 pixels cannot be made: %3.")
                     .arg(nw)
                     .arg(nh)
                     .arg(why));
        return false;
    }
    std::shared_ptr<imgd> ni;
    switch (cdtn) {
    case cdtntemporary:
        // A picture of no pixels cannot be used by any window.
        if (w0 <= 0 || w1 <= 0) {
            if (tell)
                tell(QMessageBox::Warning, windowTitle(),
                     QStringLiteral("The width and the height of a temporary image must be at "
                                    "least 1."));
            return false;
        }
        ni = std::make_shared<imgd>(w0, w1, tmpclr);
        break;
    case cdtnother:
    case cdtncurrent:
        // With no margin, no turn and the same fill colour the same object is shared, so nothing
        // is copied.
        if (w0 == 0 && w1 == 0 && h0 == 0 && h1 == 0 && mrrt == 0 &&
            tmpclr.rgba() == timg->clr.rgba())
            ni = timg;
        else
            ni = std::make_shared<imgd>(*timg, w0, w1, h0, h1, mrrt, tmpclr);
        break;
    default:
        ni = std::make_shared<imgd>(*timg, w0, w1, h0, h1, mrrt, tmpclr);
        // A picture made from a file as it was read records how, so a project can make it
        // again from the file.
        if (cdtn == cdtnfile && timg->origin && ni->tmp < 100) {
            ni->origin = timg->origin;
            ni->origin->w0 = w0, ni->origin->w1 = w1, ni->origin->h0 = h0, ni->origin->h1 = h1;
            ni->origin->rt = mrrt;
            ni->origin->cl = tmpclr;
        }
        break;
    }
    // A picture that could not be built carries a tmp of 100 or more instead of being null, so
    // both are tested.
    if (!ni || ni->tmp >= 100) {
        if (tell)
            tell(QMessageBox::Warning, windowTitle(),
                 QStringLiteral("There is not enough memory for the new image."));
        return false;
    }
    // The colour rows are made for sources and the composite's document, but not for type 2.
    if (dm.type != 2 && !ni->hasrows()) ni->img2hsv();
    // Kept for whoever opened the dialog, and set before the next line, which may move ni away.
    newimg = ni;
    // Adding always puts the picture into the document; replacing does so just when putsresult is
    // set, and otherwise leaves it in newimg.
    if (putsresult || flmode == dlgadd) putpicture(dm, std::move(ni));
    // The dialog's own picture is not used after this; a replaced picture goes when the last
    // slot or window lets go of it.
    timg.reset();
    cncl = 0;
    return true;
}

bool filedlgs::oksaveimage() {
    const QString nm = textBoxName->text();
    // Returning true with cncl unchanged leads to the general message about the name.
    if (nm.isEmpty() || savefmtof(nm) == savefmt::none) return true;
    bool ok = false;
    const int qv = textBoxMX1->text().trimmed().toInt(&ok, 10);
    // Text that is not a number gives 70, and numbers are brought into 0 to 100, so 150 becomes
    // 100. readbox would not do here, as it turns bad text into 0.
    const int quality = !ok ? 70 : std::clamp(qv, 0, 100);
    QString err;
    if (!dm.imd || !dm.imd->img) {
        err = QStringLiteral("there is no picture to save");
    } else if (!mayreplace(nm)) {
        // The user has kept the existing file: no message follows and the dialog stays open.
        return false;
    } else if (saveimagefile(*dm.imd->img, nm, quality, &err)) {
        setlastfolder(picturefolder, nm);
        // The picture takes the new name just after a successful save, so a failed one leaves the
        // document as it was.
        dm.imd->name = nm;
        dm.imd->safe = getfilename(nm);
        timg.reset();
        cncl = 0;
        return true;
    }
    if (tell)
        tell(QMessageBox::Warning, windowTitle(),
             QStringLiteral("The image could not be saved as \"%1\": %2.\n"
                            "Any file of that name is unchanged.")
                 .arg(nm, err));
    return false;
}

bool filedlgs::tellreadwhy() {
    // True means there was no particular reason to report, and the caller passes that on to get
    // the general message.
    if (cdtn < cdtnunusable || readwhy.isEmpty()) return true;
    if (tell)
        tell(QMessageBox::Warning, windowTitle(),
             QStringLiteral("\"%1\" cannot be used: %2").arg(textBoxName->text(), readwhy));
    return false;
}

bool filedlgs::okloadmesh() {
    if (cdtn >= cdtnunusable) return tellreadwhy();
    if (!tmshok || !tmsh.hascells() || !dmsh.hascells() || !dm.msh) return true;
    // A shortened file needs agreement, because its size is applied to all meshes and not just to
    // this one. Without a question function the loading goes on.
    if (!cutnotice.isEmpty() && ask &&
        !ask(windowTitle(),
             cutnotice + QStringLiteral("\nIt is read as a mesh of %1 x %2 cells, and every mesh "
                                        "becomes %3 x %4. Load it anyway?")
                             .arg(fmsh.wd)
                             .arg(fmsh.ht)
                             .arg(tmsh.wd)
                             .arg(tmsh.ht),
             QStringLiteral("Load")))
        return false;
    // Margins: columns and rows added (positive) or removed (negative) on each side.
    auto margins = [](int32_t e, int32_t v, int32_t& a, int32_t& b) {
        // The two sides add up to the size difference e. For e = 10 and v = 4 they are 4 and 6;
        // for e = -10 and v = 4 they are -4 and -6. The shift is limited as in embed(), so the
        // margins agree with the mesh shown.
        if (e >= 0) {
            a = std::min(v, e);
            b = e - a;
        } else {
            v = std::min(v, -e);
            a = -v;
            b = e + v;
        }
    };
    margins(tmsh.wd - dmsh.wd, readbox(textBoxMX1->text()), lf, rt);
    margins(tmsh.ht - dmsh.ht, readbox(textBoxMX2->text()), up, dw);

    // Margins and mesh are stored together for the caller; the document and the slot table change
    // here just when putsresult is set.
    loaded = meshload{lf, rt, up, dw, tmsh};
    if (putsresult) putmeshload(dt, dm, loaded);
    cncl = 0;
    return true;
}

bool filedlgs::oksavemesh() {
    const QString nm = textBoxName->text();
    // The extension is compared without regard to case, so .MSH is accepted too. The test for
    // dm.msh also covers its use at the end.
    if (nm.isEmpty() || getextension(nm).toLower() != QLatin1String(".msh") || !dm.msh) return true;
    // Works on a copy, so a declined or failed save leaves the name and comment of dmsh and of the
    // document as they were.
    mshbs out(dmsh);
    out.name = nm;
    out.comm = textBoxCom1->text();
    if (!mayreplace(nm)) return false;
    QString err;
    if (!out.savemsh(&err)) {
        if (tell)
            tell(QMessageBox::Warning, windowTitle(),
                 QStringLiteral("The mesh could not be saved as \"%1\": %2.\n"
                                "Any file of that name is unchanged.")
                     .arg(nm, err));
        return false;
    }
    setlastfolder(meshfolder, nm);
    dmsh.name = nm;
    dmsh.comm = out.comm;
    // The dialog's copy and the document's mesh both take the saved name and comment, so the next
    // proposal starts from this file.
    dm.msh->msh.name = nm;
    dm.msh->msh.comm = out.comm;
    cncl = 0;
    return true;
}

} // namespace morvane
