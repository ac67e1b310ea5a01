// The operation panel and the menu strip as a mesh window opens: places, names, first texts,
// visibility and check marks.
#include "ui/mainform_controls.h"

#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace morvane {
namespace {

// Builds the operation panel and the menu strip on a bare QWidget that is never shown, then
// compares what was built with tables written out in the tests. Each test gets a new form from
// SetUp, filled first by the panel and then by the menu. The tests reach the controls in two ways,
// by object name through control() and through the public fields of panel and menu, and several
// check that both agree. The helpers itemsof, textof and walk turn lists, items and the menu tree
// into plain strings, so that a whole structure is compared at once, order included.
class controlstest : public ::testing::Test {
  protected:
    // The width 620 is also the width that MenuStripSpansTheTop expects of the strip, so the two
    // numbers have to change together.
    void SetUp() override {
        form = std::make_unique<QWidget>();
        form->resize(620, 401);
        panel.buildpanel(form.get());
        menu.buildmenu(form.get());
    }

    // Searches the form's children at every depth and gives null when none has this name. Callers
    // therefore stop on null with ASSERT_NE before they use the result.
    QWidget* control(const char* name) const {
        return form->findChild<QWidget*>(QString::fromLatin1(name));
    }

    // Owns the widget that the checked controls hang from; Qt deletes them along with it. Being
    // declared before panel and menu, it is destroyed after both.
    std::unique_ptr<QWidget> form;
    panelcontrols panel;
    menucontrols menu;
};

// Expected texts are plain C strings, and a std::string compares with them directly and prints
// readably when a check fails.
std::string str(const QString& s) {
    return s.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Panel

TEST_F(controlstest, ControlsSitAtTheirPlaces) {
    // Position and size in the form's coordinates, in pixels.
    struct place {
        const char* name;
        int x, y, w, h;
    };
    // pictureBoxCNTL starts at the same corner as textBoxV0, (56, 133), and reaches down to 133 +
    // 180 = 313. It thus lies over textBoxV1 at 173 but ends above textBoxV5 at 330. The two kinds
    // of control share this area, which is why FirstRunShowsMoveSizeWithNothingSelected expects
    // the picture box hidden while the boxes show.
    const place cases[] = {
        {"comboBoxTransType", 2, 70, 110, 21}, {"comboBoxVr", 2, 93, 110, 21},
        {"labelV0", 2, 117, 106, 15},          {"labelV4", 2, 276, 106, 15},
        {"textBoxV0", 56, 133, 56, 20}, // the first box is one pixel wider
        {"textBoxV1", 56, 173, 55, 20},        {"textBoxV5", 56, 330, 55, 20},
        {"buttonV0", 2, 132, 52, 21},          {"buttonV2", 2, 213, 52, 21},
        {"pictureBoxCNTL", 56, 133, 56, 180},  {"labelVCOM1", 2, 369, 106, 15},
        {"labelVCOM2", 2, 386, 106, 15},
    };
    for (const place& c : cases) {
        // Adds the control's name to any failure in this round, since the line number alone would
        // not tell which row failed.
        SCOPED_TRACE(c.name);
        QWidget* w = control(c.name);
        ASSERT_NE(w, nullptr);
        // geometry() is relative to the parent widget, so the numbers in the table only mean
        // something if the parent is the form itself.
        EXPECT_EQ(w->parentWidget(), form.get());
        EXPECT_EQ(w->geometry(), QRect(c.x, c.y, c.w, c.h));
    }
}

TEST_F(controlstest, FieldsAndArraysNameTheSameControls) {
    // A named field and its array entry stand in the table with the same expected name, as labelV5
    // and labelV[5] do. The comparison goes by object name, not by pointer.
    const std::vector<std::pair<QWidget*, const char*>> cases = {
        {panel.comboBoxTransType, "comboBoxTransType"},
        {panel.comboBoxVr, "comboBoxVr"},
        {panel.labelV0, "labelV0"},
        {panel.labelV[0], "labelV0"},
        {panel.labelV5, "labelV5"},
        {panel.labelV[5], "labelV5"},
        {panel.textBoxV0, "textBoxV0"},
        {panel.textBoxV[0], "textBoxV0"},
        {panel.textBoxV3, "textBoxV3"},
        {panel.textBoxV[3], "textBoxV3"},
        {panel.buttonV1, "buttonV1"},
        {panel.buttonV[1], "buttonV1"},
        {panel.buttonV5, "buttonV5"},
        {panel.buttonV[5], "buttonV5"},
        {panel.pictureBoxCNTL, "pictureBoxCNTL"},
        {panel.labelVCOM0, "labelVCOM0"},
        {panel.labelVCOM2, "labelVCOM2"},
    };
    for (const auto& [w, name] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(str(w->objectName()), name);
    }
    // The table above names only some of the slots; this makes sure that none of the six in each
    // array is left null.
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_NE(panel.labelV[k], nullptr);
        EXPECT_NE(panel.textBoxV[k], nullptr);
        EXPECT_NE(panel.buttonV[k], nullptr);
    }
}

// "Move-Size" with no selected point: every label is shown, every box is shown but disabled
// and shows "--" except the angle box, which the type change resets to "0"; no button shows.
TEST_F(controlstest, FirstRunShowsMoveSizeWithNothingSelected) {
    // State of one control right after building: its text, whether it would show on the form, and
    // whether it takes input.
    struct state {
        const char* name;
        const char* text;
        bool visible, enabled;
    };
    // Hidden buttons are listed too, with their text and disabled state, because a later change of
    // type may bring them into view.
    const state cases[] = {
        {"labelV0", "moveX pix", true, true},
        {"labelV1", "moveY pix", true, true},
        {"labelV2", "sizeX pix", true, true},
        {"labelV3", "sizeY pix", true, true},
        {"labelV4", "OriginX factor", true, true},
        {"labelV5", "OriginY factor", true, true},
        {"textBoxV0", "--", true, false},
        {"textBoxV1", "--", true, false},
        {"textBoxV2", "--", true, false},
        {"textBoxV3", "--", true, false},
        {"textBoxV4", "--", true, false},
        {"textBoxV5", "0", true, false},
        {"buttonV0", "--", false, false},
        {"buttonV1", "--", false, false},
        {"buttonV3", "--", false, false},
        {"buttonV5", "--", false, false},
        {"labelVCOM0", "", true, true},
        {"labelVCOM2", "", true, true},
    };
    for (const state& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = control(c.name);
        ASSERT_NE(w, nullptr);
        QString text;
        // QWidget has no text of its own, so the text is fetched by the control's actual class. A
        // control of a fourth class would leave the string empty.
        if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* t = qobject_cast<QLineEdit*>(w))
            text = t->text();
        else if (auto* b = qobject_cast<QPushButton*>(w))
            text = b->text();
        EXPECT_EQ(str(text), c.text);
        // The form is never shown, so isVisible() would be false for every control. isVisibleTo()
        // asks instead whether the control would appear if the form did.
        EXPECT_EQ(w->isVisibleTo(form.get()), c.visible);
        EXPECT_EQ(w->isEnabled(), c.enabled);
    }
    EXPECT_FALSE(panel.pictureBoxCNTL->isVisibleTo(form.get()));
    // With NoFocus neither a click nor the Tab key moves the keyboard focus to the picture box.
    EXPECT_EQ(panel.pictureBoxCNTL->focusPolicy(), Qt::NoFocus);
}

TEST_F(controlstest, LabelsAlignAndFontsAreAskedFor) {
    // Compared for equality, so both the horizontal and the vertical centring must be set. The
    // next check tests only the left bit and leaves the vertical alignment open.
    EXPECT_EQ(panel.labelV2->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(panel.labelVCOM1->alignment() & Qt::AlignLeft);

    // The family is asked for at the design size or, where its substitute is too wide for a
    // text, smaller; the statistics are fixed-pitch.
    for (QWidget* w : std::initializer_list<QWidget*>{panel.comboBoxTransType, panel.comboBoxVr,
                                                      panel.labelV0, panel.textBoxV4}) {
        SCOPED_TRACE(str(w->objectName()));
        // font() reports the family that was asked for, even where the system draws with a
        // substitute, so this holds on machines without that font.
        EXPECT_EQ(str(w->font().family()), "MS UI Gothic");
        EXPECT_LE(w->font().pointSizeF(), 9.75);
        EXPECT_GE(w->font().pointSizeF(), 5);
    }
    // QFontInfo describes the font really in use, unlike font(). Whatever family the system picks,
    // its characters must have equal widths.
    EXPECT_TRUE(QFontInfo(panel.labelVCOM0->font()).fixedPitch());
    EXPECT_LE(panel.labelVCOM0->font().pointSizeF(), 9.75);
}

// Copies the entries in their order, so that one comparison covers the texts, the order and the
// count.
QStringList itemsof(const QComboBox* c) {
    QStringList out;
    for (int k = 0; k < c->count(); ++k) out.append(c->itemText(k));
    return out;
}

TEST_F(controlstest, TypeAndVariantListsHoldTransform) {
    const QStringList types = {"Transform", "Add-Del Mesh",  "Mask",       "Mix rate",
                               "Diffusion", "Brightness",    "Contrast",   "Chroma",
                               "Red-Cyan",  "Green-Magenta", "Blue-Yellow"};
    EXPECT_EQ(itemsof(panel.comboBoxTransType), types);
    EXPECT_EQ(panel.comboBoxTransType->currentIndex(), 0);

    // The variant list goes with the chosen type, here entry 0, "Transform".
    const QStringList variants = {"Move-Size",    "Scale-Rotate",   "Parallelogram", "Trapezoid1",
                                  "Trapezoid2",   "Perspective",    "FanShape",      "Cylinder",
                                  "Ellipse",      "Rectangle Mesh", "Array Mesh",    "Lean Mesh",
                                  "Copy in Mesh", "Copy from 2nd",  "Reflection"};
    EXPECT_EQ(itemsof(panel.comboBoxVr), variants);
    EXPECT_EQ(str(panel.comboBoxVr->currentText()), "Move-Size");

    for (const QComboBox* c : {panel.comboBoxTransType, panel.comboBoxVr}) {
        EXPECT_FALSE(c->isEditable());
        // Sixteen rows leave room for all 15 variants without scrolling.
        EXPECT_EQ(c->maxVisibleItems(), 16);
    }
}

// ---------------------------------------------------------------------------------------------
// Menu

QString textof(const QObject* o) {
    // The menu fields are of two classes: a sub-menu is a QMenu and carries a title, while an item
    // or a separator is a QAction and carries a text. A null pointer or an object of another class
    // gives an empty string.
    if (auto* m = qobject_cast<const QMenu*>(o)) return m->title();
    if (auto* a = qobject_cast<const QAction*>(o)) return a->text();
    return QString();
}

// The tree as lines: two blanks per level, "-" for a separator.
void walk(const QList<QAction*>& actions, int depth, std::vector<std::string>& out) {
    // Goes depth first: an entry's own line comes before the lines of its sub-menu, which is the
    // order in which the expected list is written.
    for (const QAction* a : actions) {
        // At depth 2 the indent is four blanks, as in "    for Source...".
        const std::string indent(size_t(2 * depth), ' ');
        out.push_back(indent + (a->isSeparator() ? std::string("-") : str(a->text())));
        // menuInAction() gives null for a plain item or a separator, and that ends the recursion.
        // For a sub-menu the line above has already written its title, since its action carries
        // the same text.
        if (QMenu* m = QMenu::menuInAction(a)) walk(m->actions(), depth + 1, out);
    }
}

TEST_F(controlstest, MenuTreeInOrder) {
    std::vector<std::string> expected = {
        "File",
        "  Load Image...",
        "  Add Image",
        "    for Source...",
        "    for Reference...",
        "  Save Image...",
        "  Delete Image",
        "  -",
        "  Load Mesh...",
        "  Save Mesh...",
        "  -",
        "  Open Project...",
        "  Save Project",
        "  Save Project As...",
        "  -",
        "  Sequence...",
        "Select-Grid",
        "  Select All",
        "  Release All",
        "  Invert Grids",
        "  Invert Squares",
    };
    // The four sides have the same seven entries, so each adds one heading and seven lines, 32 in
    // all.
    for (const char* side : {"Left", "Right", "Upperside", "Downside"}) {
        expected.push_back(std::string("  ") + side);
        for (const char* item : {"All", "+20", "+5", "+2", "+1", "-1", "Shift 1"})
            expected.push_back(std::string("    ") + item);
    }
    // The first two entries still belong to "Select-Grid", after its four sides; "Display" then
    // starts a new top-level menu.
    const std::vector<std::string> rest = {
        "  UnMasked area",  "  Copy 2nd to 1st", "Display",           "  Redraw",
        "  Mesh On",        "  Mesh partial",    "    Grid and Mask", "    Grid only",
        "    Mesh only",    "    interval of 5", "    Selected Area", "  Size of Point",
        "    small",        "    midium",        "    large",         "  -",
        "  Background",     "    Back",          "    ref1",          "    ref2",
        "    ref3",         "  Soften Edge",     "    0pix",          "    1pix",
        "    2pix",         "    4pix",          "    6pix",          "  Anti Alias",
        "  Thin Diffusion",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());

    std::vector<std::string> got;
    walk(menu.menuStrip1->actions(), 0, got);
    // The whole lists are compared, so a missing, an extra, a misplaced or a wrongly nested entry
    // fails the test.
    EXPECT_EQ(got, expected);
}

TEST_F(controlstest, MenuStripSpansTheTop) {
    EXPECT_EQ(menu.menuStrip1->parentWidget(), form.get());
    EXPECT_EQ(menu.menuStrip1->geometry(), QRect(0, 0, 620, 22));
    EXPECT_EQ(str(menu.menuStrip1->objectName()), "menuStrip1");
}

TEST_F(controlstest, MenuFieldsCarryTheirNames) {
    // The pointer is a QObject because the table mixes menus and actions; textof finds the right
    // text for either.
    struct named {
        const QObject* o;
        const char* name;
        const char* text;
    };
    const named cases[] = {
        {menu.FileToolStripMenuItem, "FileToolStripMenuItem", "File"},
        {menu.addImageToolStripMenuItem, "addImageToolStripMenuItem", "Add Image"},
        {menu.forReferenceToolStripMenuItem, "forReferenceToolStripMenuItem", "for Reference..."},
        {menu.toolStripSeparator1, "toolStripSeparator1", ""},
        {menu.saveMeshToolStripMenuItem, "saveMeshToolStripMenuItem", "Save Mesh..."},
        {menu.selectGridToolStripMenuItem, "selectGridToolStripMenuItem", "Select-Grid"},
        {menu.invertionsqToolStripMenuItem, "invertionsqToolStripMenuItem", "Invert Squares"},
        {menu.upsideToolStripMenuItem, "upsideToolStripMenuItem", "Upperside"},
        {menu.copy2ndTo1stToolStripMenuItem, "copy2ndTo1stToolStripMenuItem", "Copy 2nd to 1st"},
        {menu.displayToolStripMenuItem, "displayToolStripMenuItem", "Display"},
        {menu.meshonpToolStripMenuItem, "meshonpToolStripMenuItem", "Mesh partial"},
        {menu.meshon2ToolStripMenuItem, "meshon2ToolStripMenuItem", "interval of 5"},
        {menu.point02ToolStripMenuItem, "point02ToolStripMenuItem", "midium"},
        {menu.toolStripSeparator2, "toolStripSeparator2", ""},
        {menu.ref3ToolStripMenuItem, "ref3ToolStripMenuItem", "ref3"},
        {menu.edge4ToolStripMenuItem, "edge4ToolStripMenuItem", "4pix"},
        {menu.thinDifToolStripMenuItem, "thinDifToolStripMenuItem", "Thin Diffusion"},
    };
    for (const named& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.o, nullptr);
        EXPECT_EQ(str(c.o->objectName()), c.name);
        EXPECT_EQ(str(textof(c.o)), c.text);
    }
}

TEST_F(controlstest, SideItemsAreNamedInOrder) {
    struct side {
        // A reference to the array in menu, not a copy. The fixture keeps menu alive for the whole
        // test.
        const std::array<QAction*, 7>& items;
        std::vector<const char*> names;
    };
    // The names follow no single pattern: letter case and closing digits differ from item to item.
    // They are written out in full because they can't be put together from side and step.
    const side cases[] = {
        {menu.leftitems,
         {"leftallToolStripMenuItem", "left20ToolStripMenuItem", "left05ToolStripMenuItem",
          "left02toolStripMenuItem", "left01ToolStripMenuItem", "leftm1ToolStripMenuItem",
          "shiftL1ToolStripMenuItem"}},
        {menu.rightitems,
         {"rightallToolStripMenuItem", "right20ToolStripMenuItem", "right05ToolStripMenuItem",
          "right02toolStripMenuItem", "right01ToolStripMenuItem", "rightm1ToolStripMenuItem",
          "shiftR1ToolStripMenuItem1"}},
        {menu.upsideitems,
         {"upsideallToolStripMenuItem", "upside20ToolStripMenuItem", "upside05ToolStripMenuItem",
          "upside02toolStripMenuItem", "upside01ToolStripMenuItem", "upsidem1ToolStripMenuItem",
          "shiftR1ToolStripMenuItem2"}},
        {menu.downsideitems,
         {"downsideallToolStripMenuItem", "downside20ToolStripMenuItem",
          "downside05ToolStripMenuItem", "downside02toolStripMenuItem",
          "downside01ToolStripMenuItem", "downsidem1ToolStripMenuItem",
          "shiftD1ToolStripMenuItem3"}},
    };
    // Must stay in the order of cases above, since one index s picks from both.
    const QMenu* menus[] = {menu.leftToolStripMenuItem, menu.rightToolStripMenuItem,
                            menu.upsideToolStripMenuItem, menu.downsideToolStripMenuItem};
    const char* texts[] = {"All", "+20", "+5", "+2", "+1", "-1", "Shift 1"};
    for (size_t s = 0; s < 4; ++s) {
        ASSERT_NE(menus[s], nullptr);
        for (size_t k = 0; k < 7; ++k) {
            SCOPED_TRACE(cases[s].names[k]);
            const QAction* a = cases[s].items[k];
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(str(a->objectName()), cases[s].names[k]);
            EXPECT_EQ(str(a->text()), texts[k]);
            // The array entry is the item shown at that place of its sub-menu.
            EXPECT_EQ(menus[s]->actions().value(qsizetype(k)), a);
        }
    }
}

TEST_F(controlstest, CheckMarksAtLoad) {
    // Sets make the result independent of the order in which the form's actions are found.
    std::set<std::string> checkable, checked;
    // Searches at every depth, so items inside sub-menus are included.
    for (const QAction* a : form->findChildren<QAction*>()) {
        if (a->isCheckable()) checkable.insert(str(a->objectName()));
        if (a->isChecked()) checked.insert(str(a->objectName()));
    }
    const std::set<std::string> marks = {
        "meshOnToolStripMenuItem",    "meshon5ToolStripMenuItem", "meshon4ToolStripMenuItem",
        "meshon3ToolStripMenuItem",   "meshon2ToolStripMenuItem", "meshon1ToolStripMenuItem",
        "point01ToolStripMenuItem",   "point02ToolStripMenuItem", "point03ToolStripMenuItem",
        "backToolStripMenuItem",      "ref1ToolStripMenuItem",    "ref2ToolStripMenuItem",
        "ref3ToolStripMenuItem",      "edge0ToolStripMenuItem",   "edge1ToolStripMenuItem",
        "edge2ToolStripMenuItem",     "edge4ToolStripMenuItem",   "edge6ToolStripMenuItem",
        "antialiasToolStripMenuItem", "thinDifToolStripMenuItem",
    };
    // Equality works both ways: an item that lost its check mark ability fails, and so does one
    // that gained it without being listed.
    EXPECT_EQ(checkable, marks);
    // Only two of the 20 checkable items start checked; the background and soft edge choices start
    // without a mark. The extra parentheses keep the commas in the braces from being read as
    // separators of the macro's arguments.
    EXPECT_EQ(checked,
              (std::set<std::string>{"meshOnToolStripMenuItem", "point02ToolStripMenuItem"}));
}

} // namespace
} // namespace morvane
