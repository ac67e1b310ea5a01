// Builds the operation panel and the menu strip of a mesh window: every control at its place,
// with its name and the texts, check marks and states the window shows when it opens.
#include "ui/mainform_controls.h"
#include "ui/modes.h"

#include "operations/catalogue.h"
#include "ui/textfit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>

namespace morvane {

namespace {

// The panel is built with this size and fitpanel starts its fits from it again, so both must go on
// using this one constant.
constexpr qreal panelpointsize = 9.75;
// Pixel limit on the popup frame. It works beside dropdownitems, and the tighter of the two wins:
// sixteen variant rows of 13 pixels need 208, so a long variant list is stopped by the 200 here,
// after about fifteen rows, and scrolls.
constexpr int dropdownheight = 200;
constexpr int dropdownitems = 16;
constexpr int variantitemheight = 13;

// The size goes through setPointSizeF because setPointSize takes a whole number and would lose the
// fraction of 9.75.
QFont panelfont(const QString& family) {
    QFont f(family);
    f.setPointSizeF(panelpointsize);
    return f;
}

// Rows of a drop-down list of a fixed height.
class fixeditemheight : public QStyledItemDelegate {
  public:
    fixeditemheight(int h, QObject* parent) : QStyledItemDelegate(parent), height(h) {}
    // Only the height is replaced. The width stays the one the base class measures from the item's
    // text and style.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height);
        return s;
    }

  private:
    int height;
};

// Creates a control as a child of form, which therefore owns and deletes it; callers keep plain
// pointers. The position is in the form's own pixels with no layout involved. Siblings stack in
// order of creation, so a control placed later lies over an earlier one where they overlap.
template <class W> W* place(QWidget* form, const char* name, int x, int y, int w, int h) {
    W* c = new W(form);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(x, y, w, h);
    return c;
}

// Both lists share the left edge and size and differ only in y. They end at x 112, as do the first
// parameter box and the colour pad.
QComboBox* droplist(QWidget* form, const char* name, int y, const QFont& font) {
    auto* c = place<QComboBox>(form, name, 2, y, 110, 21);
    c->setEditable(false);
    c->setFont(font);
    c->setMaxVisibleItems(dropdownitems);
    // The view sits in the popup frame, which keeps the drop-down within its height.
    if (QWidget* popup = c->view()->parentWidget()) popup->setMaximumHeight(dropdownheight);
    return c;
}

} // namespace

// Makes the controls first, then fills the lists, then asks the operation catalogue for the texts
// and states of type 0, variant 0, and fits the fonts last. Call it once for a form: a second call
// would create a second set of children and point the fields at that one.
void panelcontrols::buildpanel(QWidget* form) {
    const QFont boxfont = panelfont(QStringLiteral("MS UI Gothic"));
    const QFont comfont = fixedfont(panelpointsize);

    comboBoxTransType = droplist(form, "comboBoxTransType", 70, boxfont);
    comboBoxVr = droplist(form, "comboBoxVr", 93, boxfont);
    // setItemDelegate does not take ownership, so the list is also passed as the delegate's parent
    // and deletes it.
    comboBoxVr->setItemDelegate(new fixeditemheight(variantitemheight, comboBoxVr));

    // Index k ties a label, a box and a button into one row across all these tables, and the
    // label, box and button entries of the catalogue's results are read with the same k.
    static constexpr const char* labelnames[6] = {"labelV0", "labelV1", "labelV2",
                                                  "labelV3", "labelV4", "labelV5"};
    static constexpr const char* boxnames[6] = {"textBoxV0", "textBoxV1", "textBoxV2",
                                                "textBoxV3", "textBoxV4", "textBoxV5"};
    static constexpr const char* buttonnames[6] = {"buttonV0", "buttonV1", "buttonV2",
                                                   "buttonV3", "buttonV4", "buttonV5"};
    // The rows are not evenly spaced, which is why the positions are tables and not a formula. A
    // box lies 16 pixels below its label in rows 0 to 2 and 15 in rows 3 to 5; the button is one
    // pixel above its box in row 0, one below in row 1 and level from row 2 on.
    static constexpr int labely[6] = {117, 157, 197, 237, 276, 315};
    static constexpr int boxy[6] = {133, 173, 213, 252, 291, 330};
    static constexpr int buttony[6] = {132, 174, 213, 252, 291, 330};

    for (size_t k = 0; k < 6; ++k) {
        QLabel* l = place<QLabel>(form, labelnames[k], 2, labely[k], 106, 15);
        l->setFont(boxfont);
        l->setAlignment(Qt::AlignCenter);
        labelV[k] = l;

        QLineEdit* t = place<QLineEdit>(form, boxnames[k], 56, boxy[k], k == 0 ? 56 : 55, 20);
        t->setFont(boxfont);
        textBoxV[k] = t;

        buttonV[k] = place<QPushButton>(form, buttonnames[k], 2, buttony[k], 52, 21);
    }
    // The named fields are second pointers to the same widgets as the arrays, so code may use
    // either form. Replacing a control means updating both, and these lines have to follow the
    // loop that fills the arrays.
    labelV0 = labelV[0], labelV1 = labelV[1], labelV2 = labelV[2];
    labelV3 = labelV[3], labelV4 = labelV[4], labelV5 = labelV[5];
    textBoxV0 = textBoxV[0], textBoxV1 = textBoxV[1], textBoxV2 = textBoxV[2];
    textBoxV3 = textBoxV[3], textBoxV4 = textBoxV[4], textBoxV5 = textBoxV[5];
    buttonV0 = buttonV[0], buttonV1 = buttonV[1], buttonV2 = buttonV[2];
    buttonV3 = buttonV[3], buttonV4 = buttonV[4], buttonV5 = buttonV[5];

    // Made after the boxes so that it lies over their column when shown.
    pictureBoxCNTL = place<QWidget>(form, "pictureBoxCNTL", 56, 133, 56, 180);
    // A click on the pad leaves the keyboard focus where it is, for instance in a parameter box.
    // The pad covers y 133 to 313, which hides boxes 0 to 4 while it is shown; box 5, starting at
    // y 330, stays reachable.
    pictureBoxCNTL->setFocusPolicy(Qt::NoFocus);

    static constexpr const char* comnames[3] = {"labelVCOM0", "labelVCOM1", "labelVCOM2"};
    // Addresses of the three fields, so that the loop can fill them by number. The lines come out
    // at y 352, 369 and 386.
    QLabel** com[3] = {&labelVCOM0, &labelVCOM1, &labelVCOM2};
    for (int k = 0; k < 3; ++k) {
        QLabel* l = place<QLabel>(form, comnames[k], 2, 352 + 17 * k, 106, 15);
        l->setFont(comfont);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        *com[k] = l;
    }

    // First operation: "Transform", "Move-Size", as the window opens in idle mode with the
    // full mesh shown and nothing selected.
    comboBoxTransType->addItems(ttypeitems(false));
    // The lists were made just above and have no handlers connected yet, so setting the index
    // changes nothing else. That is why the variants, texts and states of this choice are set by
    // hand below.
    comboBoxTransType->setCurrentIndex(0);
    comboBoxVr->addItems(trnsfvariants(0));
    comboBoxVr->setCurrentIndex(0);

    const panellabels texts = trnsflabel(0, 0);
    enablein in;
    in.mosmd = mdidle;
    // These two values must agree with the marks buildmenu sets, where "Mesh On" starts checked.
    in.meshon = meshall;
    // The boxes are new and still empty here, so the catalogue works out the opening state from
    // six empty texts.
    for (size_t k = 0; k < 6; ++k) in.text[k] = textBoxV[k]->text();
    const panelstate state = trnsfenable(0, 0, in);
    for (size_t k = 0; k < 6; ++k) {
        labelV[k]->setText(texts.label[k]);
        textBoxV[k]->setVisible(texts.boxvisible[k]);
        // The catalogue gives a text only for some boxes at its choice; where it gives none, the
        // box keeps what it holds.
        if (state.text[k]) textBoxV[k]->setText(*state.text[k]);
        textBoxV[k]->setEnabled(state.boxenabled[k]);
        buttonV[k]->setText(texts.button[k]);
        buttonV[k]->setVisible(texts.buttonvisible[k]);
        buttonV[k]->setEnabled(state.buttonenabled[k]);
    }
    pictureBoxCNTL->setVisible(state.padshown);
    // Choosing the first type takes the colour backup and resets the angle box.
    textBoxV5->setText(QStringLiteral("0"));
    // Has to come last, since the fit reads the pointers of the lists, labels, boxes, buttons and
    // statistics lines. The form's font is passed for the buttons, the one kind of text control
    // here that is given no font of its own.
    fitpanel(form->font());
}

// Hands fitfont each control together with the texts it may ever have to show, not the one it
// shows now, so the result does not depend on the operation selected at the time. There is one
// call for each starting font: panel font, form font and fixed font.
void panelcontrols::fitpanel(const QFont& formfont) {
    // Every label and button text of every operation, reference placement included.
    std::array<QStringList, 6> labels, buttons;
    // A label is counted only where its box is visible and a button text only where the button is,
    // so entries for unused rows do not influence the fit.
    const auto collect = [&labels, &buttons](const panellabels& p) {
        for (size_t k = 0; k < 6; ++k) {
            if (p.boxvisible[k]) labels[k] << p.label[k];
            if (p.buttonvisible[k]) buttons[k] << p.button[k];
        }
    };
    QStringList variants;
    // Stops before refttype because the reference texts depend on a slot number and a picture
    // size; they come from reflabels below.
    for (int32_t t = 0; t < refttype; ++t) {
        const QStringList& v = trnsfvariants(t);
        variants << v;
        for (int32_t vi = 0; vi < v.size(); ++vi) collect(trnsflabel(t, vi));
    }
    // The widest size texts a reference can give.
    for (int32_t dr = 1; dr < 4; ++dr) collect(reflabels(dr, 88888, 88888));

    // The type list is measured with ttypeitems(true), although buildpanel fills it with
    // ttypeitems(false). The variant list is measured with the variants of all the types in the
    // loop, though it is filled for one type at a time.
    std::vector<fitcontrol> lists{{comboBoxTransType, ttypeitems(true)}, {comboBoxVr, variants}};
    for (size_t k = 0; k < 6; ++k) {
        lists.push_back({labelV[k], labels[k]});
        // Numbers as the operations write them.
        lists.push_back(
            {textBoxV[k],
             {QStringLiteral("-0000"), QStringLiteral("1.000"), QStringLiteral("*****")}});
    }
    // Starts from a fresh panel font and not from the controls' present one, so a repeated call
    // begins at the same size and does not build on the last fit.
    fitfont(panelfont(QStringLiteral("MS UI Gothic")), lists);

    std::vector<fitcontrol> keys;
    for (size_t k = 0; k < 6; ++k) keys.push_back({buttonV[k], buttons[k]});
    fitfont(formfont, keys);

    // Colour statistics of the selection, at their widest.
    const QStringList stats{QStringLiteral("B:+0000,sd:0000"), QStringLiteral("C:0.00,sd:0.00"),
                            QStringLiteral("H:Magenta+30deg")};
    fitfont(fixedfont(panelpointsize),
            {{labelVCOM0, stats}, {labelVCOM1, stats}, {labelVCOM2, stats}});
}

namespace {

QMenu* addmenu(QMenuBar* bar, const char* text, const char* name) {
    QMenu* m = bar->addMenu(QString::fromUtf8(text));
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

QMenu* addmenu(QMenu* parent, const char* text, const char* name) {
    QMenu* m = parent->addMenu(QString::fromUtf8(text));
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

// Qt flips the mark of a checkable item by itself when it is clicked. No action group is made, so
// Qt does not keep a single mark among alternatives such as the point sizes; the window's own
// routines have to set the marks.
QAction* additem(QMenu* m, const char* text, const char* name, bool checkable = false) {
    QAction* a = m->addAction(QString::fromUtf8(text));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
}

QAction* addseparator(QMenu* m, const char* name) {
    QAction* a = m->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// The seven items that extend, shrink or shift the selection towards one side.
std::array<QAction*, 7> addsideitems(QMenu* m, const QString& side, const char* shiftname) {
    // The order here is also the order of the returned array: 0 is "All", 4 is "+1", 5 is "-1" and
    // 6 is the shift. Code that picks an item by index relies on it.
    static constexpr const char* texts[7] = {"All", "+20", "+5", "+2", "+1", "-1", "Shift 1"};
    // Joined to the side's name, so "left" and the second entry give "left20ToolStripMenuItem".
    // The small t in the "02" entry matches the spelling of the handlers, as in
    // left02toolStripMenuItem_Click.
    static constexpr const char* suffixes[6] = {"allToolStripMenuItem", "20ToolStripMenuItem",
                                                "05ToolStripMenuItem",  "02toolStripMenuItem",
                                                "01ToolStripMenuItem",  "m1ToolStripMenuItem"};
    std::array<QAction*, 7> items{};
    for (size_t k = 0; k < 7; ++k) {
        QAction* a = m->addAction(QString::fromUtf8(texts[k]));
        // The shift items follow no common naming pattern, so the caller passes the seventh name
        // whole.
        a->setObjectName(k < 6 ? side + QString::fromLatin1(suffixes[k])
                               : QString::fromLatin1(shiftname));
        items[k] = a;
    }
    return items;
}

} // namespace

// Creates the items without connecting them; that is left to the window. Items appear in the order
// they are added, so moving a line here moves the entry on screen.
void menucontrols::buildmenu(QWidget* form) {
    menuStrip1 = new QMenuBar(form);
    menuStrip1->setObjectName(QStringLiteral("menuStrip1"));
    // Keeps the strip inside the window on platforms such as macOS, where Qt would otherwise move
    // it to the system's menu bar.
    menuStrip1->setNativeMenuBar(false);
    // The width is read once, so the form should have its size before this call.
    menuStrip1->setGeometry(0, 0, form->width(), 22);

    QMenu* f = FileToolStripMenuItem = addmenu(menuStrip1, "File", "FileToolStripMenuItem");
    loadImageToolStripMenuItem = additem(f, "Load Image...", "loadImageToolStripMenuItem");
    addImageToolStripMenuItem = addmenu(f, "Add Image", "addImageToolStripMenuItem");
    forSourceToolStripMenuItem =
        additem(addImageToolStripMenuItem, "for Source...", "forSourceToolStripMenuItem");
    forReferenceToolStripMenuItem =
        additem(addImageToolStripMenuItem, "for Reference...", "forReferenceToolStripMenuItem");
    saveImageToolStripMenuItem = additem(f, "Save Image...", "saveImageToolStripMenuItem");
    deleteImageToolStripMenuItem = additem(f, "Delete Image", "deleteImageToolStripMenuItem");
    toolStripSeparator1 = addseparator(f, "toolStripSeparator1");
    loadMeshToolStripMenuItem = additem(f, "Load Mesh...", "loadMeshToolStripMenuItem");
    saveMeshToolStripMenuItem = additem(f, "Save Mesh...", "saveMeshToolStripMenuItem");
    toolStripSeparatorProject = addseparator(f, "toolStripSeparatorProject");
    openProjectToolStripMenuItem = additem(f, "Open Project...", "openProjectToolStripMenuItem");
    saveProjectToolStripMenuItem = additem(f, "Save Project", "saveProjectToolStripMenuItem");
    saveProjectAsToolStripMenuItem =
        additem(f, "Save Project As...", "saveProjectAsToolStripMenuItem");
    f->addSeparator();
    sequenceToolStripMenuItem = additem(f, "Sequence...", "sequenceToolStripMenuItem");

    QMenu* s = selectGridToolStripMenuItem =
        addmenu(menuStrip1, "Select-Grid", "selectGridToolStripMenuItem");
    selectAllToolStripMenuItem = additem(s, "Select All", "selectAllToolStripMenuItem");
    releaseAllToolStripMenuItem = additem(s, "Release All", "releaseAllToolStripMenuItem");
    inversionToolStripMenuItem = additem(s, "Invert Grids", "inversionToolStripMenuItem");
    invertionsqToolStripMenuItem = additem(s, "Invert Squares", "invertionsqToolStripMenuItem");
    leftToolStripMenuItem = addmenu(s, "Left", "leftToolStripMenuItem");
    leftitems =
        addsideitems(leftToolStripMenuItem, QStringLiteral("left"), "shiftL1ToolStripMenuItem");
    rightToolStripMenuItem = addmenu(s, "Right", "rightToolStripMenuItem");
    rightitems =
        addsideitems(rightToolStripMenuItem, QStringLiteral("right"), "shiftR1ToolStripMenuItem1");
    upsideToolStripMenuItem = addmenu(s, "Upperside", "upsideToolStripMenuItem");
    // Despite its "shiftR1" name, this shift item belongs to the upper side; the trailing 2 tells
    // it from the right side's item, which ends in 1.
    upsideitems = addsideitems(upsideToolStripMenuItem, QStringLiteral("upside"),
                               "shiftR1ToolStripMenuItem2");
    downsideToolStripMenuItem = addmenu(s, "Downside", "downsideToolStripMenuItem");
    downsideitems = addsideitems(downsideToolStripMenuItem, QStringLiteral("downside"),
                                 "shiftD1ToolStripMenuItem3");
    unmaskedToolStripMenuItem = additem(s, "UnMasked area", "unmaskedToolStripMenuItem");
    copy2ndTo1stToolStripMenuItem = additem(s, "Copy 2nd to 1st", "copy2ndTo1stToolStripMenuItem");

    QMenu* d = displayToolStripMenuItem =
        addmenu(menuStrip1, "Display", "displayToolStripMenuItem");
    redrawToolStripMenuItem = additem(d, "Redraw", "redrawToolStripMenuItem");
    meshOnToolStripMenuItem = additem(d, "Mesh On", "meshOnToolStripMenuItem", true);
    QMenu* mp = meshonpToolStripMenuItem = addmenu(d, "Mesh partial", "meshonpToolStripMenuItem");
    meshon5ToolStripMenuItem = additem(mp, "Grid and Mask", "meshon5ToolStripMenuItem", true);
    meshon4ToolStripMenuItem = additem(mp, "Grid only", "meshon4ToolStripMenuItem", true);
    meshon3ToolStripMenuItem = additem(mp, "Mesh only", "meshon3ToolStripMenuItem", true);
    meshon2ToolStripMenuItem = additem(mp, "interval of 5", "meshon2ToolStripMenuItem", true);
    meshon1ToolStripMenuItem = additem(mp, "Selected Area", "meshon1ToolStripMenuItem", true);
    QMenu* sp = sizeOfPointToolStripMenuItem =
        addmenu(d, "Size of Point", "sizeOfPointToolStripMenuItem");
    point01ToolStripMenuItem = additem(sp, "small", "point01ToolStripMenuItem", true);
    point02ToolStripMenuItem = additem(sp, "midium", "point02ToolStripMenuItem", true);
    point03ToolStripMenuItem = additem(sp, "large", "point03ToolStripMenuItem", true);
    toolStripSeparator2 = addseparator(d, "toolStripSeparator2");
    QMenu* bg = backgroundToolStripMenuItem =
        addmenu(d, "Background", "backgroundToolStripMenuItem");
    backToolStripMenuItem = additem(bg, "Back", "backToolStripMenuItem", true);
    ref1ToolStripMenuItem = additem(bg, "ref1", "ref1ToolStripMenuItem", true);
    ref2ToolStripMenuItem = additem(bg, "ref2", "ref2ToolStripMenuItem", true);
    ref3ToolStripMenuItem = additem(bg, "ref3", "ref3ToolStripMenuItem", true);
    QMenu* se = softenEdgeToolStripMenuItem =
        addmenu(d, "Soften Edge", "softenEdgeToolStripMenuItem");
    edge0ToolStripMenuItem = additem(se, "0pix", "edge0ToolStripMenuItem", true);
    edge1ToolStripMenuItem = additem(se, "1pix", "edge1ToolStripMenuItem", true);
    edge2ToolStripMenuItem = additem(se, "2pix", "edge2ToolStripMenuItem", true);
    edge4ToolStripMenuItem = additem(se, "4pix", "edge4ToolStripMenuItem", true);
    edge6ToolStripMenuItem = additem(se, "6pix", "edge6ToolStripMenuItem", true);
    antialiasToolStripMenuItem = additem(d, "Anti Alias", "antialiasToolStripMenuItem", true);
    thinDifToolStripMenuItem = additem(d, "Thin Diffusion", "thinDifToolStripMenuItem", true);

    // The full mesh and the middle point size; the program-wide marks (background, soften
    // edge, anti-alias, thin diffusion) are set by the window from the shared state.
    meshOnToolStripMenuItem->setChecked(true);
    // setChecked emits toggled but not triggered, so handlers connected to triggered do not run
    // for these opening marks.
    point02ToolStripMenuItem->setChecked(true);
}

} // namespace morvane
