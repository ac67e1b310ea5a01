// Tests of the operation catalogue: the variant lists, the label and enabling tables of every
// variant of every type, the type-change decisions, the angle buttons, the window locks and the
// reference placement arithmetic.
#include "operations/catalogue.h"
#include "operations/colourops.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace morvane {
namespace {

using six = std::array<std::string, 6>;

// Converts to UTF-8, so results compare directly with the string literals here and gtest prints
// them readably.
std::string s(const QString& q) {
    return q.toStdString();
}

// The panel's texts are read with the user's locale; these tests write "." as decimal point.
class Catalogue : public ::testing::Test {
  protected:
    // The default locale is process-wide, so the one in force is kept in `saved` before the C
    // locale replaces it. QLocale() without arguments is a copy of the current default, not of the
    // C locale.
    void SetUp() override {
        saved = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    // Runs after a failed ASSERT too, so a test may change the default locale, as
    // ReadingParameters does, without restoring it itself.
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

// ---------------------------------------------------------------------------------------------
// Expected panel of each variant, by its text. Buttons are listed as "k:text" for the visible
// ones, boxes and buttons to enable as their digits. `texts` are what the six boxes show after
// trnsfenable with the condition held, when textBoxV5 showed "45" before.

enum class need { always, pt, sq, tr, lnorcl };

struct expected {
    six labels;
    std::vector<std::string> buttons;
    // Names the selection count that decides whether the variant is held. `lnorcl` stands for two
    // counts, either of which is enough.
    need what;
    // The comparison is strict: Lean Mesh has 2 here, so 3 selected points hold the variant and 2
    // do not.
    int above; // the count must exceed this
    six texts;
    std::string boxes, enabled;
};

// Label comparison is exact, including case. Scale-Rotate spells its label "OriginY Factor" with a
// capital F, which is why that row has a literal instead of Oy.
const std::string O = "OriginX factor", Oy = "OriginY factor";

// Rows are keyed by variant name alone, not by type, and the map is built once on the first call.
// The colour variants recur under several types and have no row here; lookup() builds theirs.
const std::map<std::string, expected>& table() {
    static const std::map<std::string, expected> t = {
        {"Move-Size",
         {{"moveX pix", "moveY pix", "sizeX pix", "sizeY pix", O, Oy},
          {},
          need::pt,
          0,
          {"0", "0", "12", "1", "0", "0"},
          "012345",
          ""}},
        {"Scale-Rotate",
         {{"scaleX factor", "scaleY factor", "Rotate angle", O, "OriginY Factor", "Angle"},
          {"1:eq.to X", "5:+90deg"},
          need::pt,
          1,
          {"1.0", "1.0", "0", "0", "0", "45"},
          "012345",
          "15"}},
        {"Parallelogram",
         {{"axisX angle", "axisY angle", "", O, Oy, "Angle"},
          {"5:+90deg"},
          need::pt,
          1,
          {"0", "0", "--", "0", "0", "45"},
          "01345",
          "5"}},
        {"Trapezoid1",
         {{"Top factor", "Bottom factor", "Tilt angle", O, Oy, "Angle"},
          {"5:+90deg"},
          need::pt,
          1,
          {"1.0", "1.0", "0", "0", "0", "45"},
          "012345",
          "5"}},
        {"Trapezoid2",
         {{"Left angle", "Right angle", "Width factor", O, Oy, "Angle"},
          {"5:+90deg"},
          need::pt,
          1,
          {"0", "0", "1.0", "0", "0", "45"},
          "012345",
          "5"}},
        {"Perspective",
         {{"Angle1", "Angle2", "Distance", O, Oy, "Angle"},
          {"5:+90deg"},
          need::pt,
          1,
          {"0", "0", "5", "0", "0", "45"},
          "012345",
          "5"}},
        {"FanShape",
         {{"Central angle", "Tilt angle", "", O, Oy, "Angle"},
          {"5:+90deg"},
          need::pt,
          1,
          {"0", "0", "--", "0", "0", "45"},
          "01345",
          "5"}},
        {"Cylinder",
         {{"dLeft", "dRight", "Tilt angle", O, Oy, "Angle"},
          {"5:+90deg"},
          need::pt,
          1,
          {"-0", "0", "0", "0", "0", "45"},
          "012345",
          "5"}},
        {"Ellipse",
         {{"dLeft", "dRight", "", O, Oy, "Angle"},
          {"5:+90deg"},
          need::pt,
          1,
          {"-0", "0", "--", "0", "0", "45"},
          "01345",
          "5"}},
        {"Rectangle Mesh",
         {{"interval X", "interval Y", "Rotate Angle", O, Oy, ""},
          {"1:eq.to X"},
          need::sq,
          0,
          {"16", "16", "0", "0", "0", "45"},
          "01234",
          "1"}},
        {"Array Mesh",
         {{"factorX", "factorY", "", "", "", "Angle"},
          {"1:eq.to X", "5:+90deg"},
          need::sq,
          1,
          {"0.99", "0.99", "--", "--", "--", "45"},
          "015",
          "15"}},
        {"Lean Mesh",
         {{"factorX", "factorY", "", "", "", "Angle"},
          {"1:eq.to X", "5:+90deg"},
          need::pt,
          2,
          {"0", "0", "--", "--", "--", "45"},
          "015",
          "15"}},
        {"Copy in Mesh",
         {{"X+", "Y+", "", "", "", ""},
          {},
          need::pt,
          1,
          {"0", "0", "--", "--", "--", "45"},
          "01",
          ""}},
        {"Copy from 2nd",
         {{"Simple Copy", "fit to Rectangle", "fit to X-axis", "fit to Y-axis", "fit Parallelogram",
           ""},
          {},
          need::sq,
          0,
          {"Simple", "Rect.", "X-axis", "Y-axis", "Para.", "45"},
          "01234",
          ""}},
        {"Reflection",
         {{"Left-Right", "Up-Down", "Both", "", "", ""},
          {},
          need::pt,
          1,
          {"L-R", "U-D", "Both", "--", "--", "45"},
          "012",
          ""}},
        {"Jam Grid",
         {{"Left", "Right", "Upside", "Downside", "", ""},
          {},
          need::pt,
          0,
          {"Left", "Right", "Upside", "Downside", "--", "45"},
          "0123",
          ""}},
        {"Plow Grid",
         {{"Left", "Right", "Upside", "Downside", "", ""},
          {},
          need::pt,
          0,
          {"Left", "Right", "Upside", "Downside", "--", "45"},
          "0123",
          ""}},
        {"Add-Del Mesh",
         {{"Left", "Right", "Upside", "Downside", "", ""},
          {},
          need::always,
          0,
          {"1", "1", "0", "0", "--", "45"},
          "0123",
          ""}},
        {"Insert Mesh",
         {{"Num of Lines", "Num of Columns", "", "", "", ""},
          {},
          need::sq,
          0,
          {"1", "0", "--", "--", "--", "45"},
          "01",
          ""}},
        {"Delete Mesh",
         {{"Lines", "Columns", "Both", "", "", ""},
          {},
          need::lnorcl,
          0,
          {"Line", "Column", "Both", "--", "--", "45"},
          "012",
          ""}},
        {"Mask",
         {{"Mask-on", "Mask-off", "Invert", "", "", ""},
          {},
          need::tr,
          0,
          {"Mask-on", "Mask-off", "Invert", "--", "--", "45"},
          "012",
          ""}},
    };
    return t;
}

// Panel shared by the colour variants that work in steps; they differ just in the buttons shown.
// The enabled button "5" is what an empty selection gives, since need::always leaves the counts of
// ready(t, 0) at zero. ColourStepButtonsAndPadFollowTheSelection covers the buttons that a
// selection adds.
expected colourstep(const std::vector<std::string>& buttons) {
    return {{"", "", "", "", "", "Angle for Quadric"}, buttons, need::always, 0,
            {"--", "--", "--", "--", "--", "45"},      "5",     "5"};
}

// Gives the expected panel for a variant name, whichever type lists it. Step variants are matched
// first, then the two constant variants, and the rest come from table().
expected lookup(const std::string& v) {
    static const std::vector<std::string> linear = {
        "Mesh-Linear", "Pixel-Linear", "Bright by Color", "B-by-C Pixel", "Contrast 2", "Add Avg"};
    if (std::find(linear.begin(), linear.end(), v) != linear.end())
        return colourstep({"3:Reset", "4:Fix", "5:+30deg"});
    if (v == "Point-wise" || v == "B-by-C Point")
        return colourstep({"2:Conjnc", "3:Reset", "4:Fix", "5:+30deg"});
    // The constant variants use boxes 0 to 3 for the corner values and need a selected cell.
    // Button 5 reads "Init." here and not "+30deg", and the angle box stays hidden and disabled,
    // so its "45" is left as it was.
    if (v == "Assign Const" || v == "B-by-C Const")
        return {{"Upper Left", "Upper Right", "Lower Left", "Lower Right", "", ""},
                {"3:Reset", "4:Fix", "5:Init."},
                need::sq,
                0,
                {"0", "0", "0", "0", "--", "45"},
                "0123",
                "345"};
    const auto it = table().find(v);
    // A variant added to the catalogue without a row here is reported by name. The empty panel
    // returned next lets the caller go on without dereferencing end().
    if (it == table().end()) ADD_FAILURE() << "no expected panel for " << v;
    return it == table().end() ? expected{} : it->second;
}

// Writes the set flags as ascending digits, so flags 0, 1 and 5 give "015" and no flag gives "". A
// mismatch then reads at a glance in the test output.
std::string digits(const std::array<bool, 6>& b) {
    std::string out;
    for (int k = 0; k < 6; ++k)
        if (b[size_t(k)]) out += char('0' + k);
    return out;
}

// Input with the window ready for type t and every selection count at `other`.
enablein ready(int t, int other) {
    // The result passes the window checks, so a variant that is not held in these tests fails on
    // its selection count unless the test changes another field.
    enablein in;
    in.mosmd = 4;
    in.meshon = 10;
    in.viewkind = 0;
    in.doctype = t < 3 ? 0 : 1;
    in.ptsm = in.sqsm = in.trsm = in.lnsm = in.clsm = other;
    // These sizes produce the "12" and "1" of the Move-Size row: 12.4 rounds to 12, and a height
    // of exactly 0 is shown as 1.
    in.movew = 12.4f;
    in.moveh = 0;
    // The letters occur in no expected text, so a box that trnsfenable should have filled but left
    // alone fails the comparison. "45" is the angle that has to survive.
    in.text = {"a", "b", "c", "d", "e", "45"};
    return in;
}

// Changes just the count named by `w` and leaves the others as ready() set them. For lnorcl both
// counts move together, so either one alone is tested in DeleteMeshTakesLinesOrColumns.
void setcount(enablein& in, need w, int v) {
    switch (w) {
    case need::pt:
        in.ptsm = v;
        break;
    case need::sq:
        in.sqsm = v;
        break;
    case need::tr:
        in.trsm = v;
        break;
    case need::lnorcl:
        in.lnsm = in.clsm = v;
        break;
    case need::always:
        break;
    }
}

// A text without a value means that the box keeps what it shows. Merging with the input gives what
// the user would see, which is what the expected rows describe.
six shown(const panelstate& p, const enablein& in) {
    six out;
    for (size_t k = 0; k < 6; ++k) out[k] = s(p.text[k].value_or(in.text[k]));
    return out;
}

// The outer index is the type number and the inner one the variant number, so the order matters as
// much as the names. The numeric t and vi pairs in the tests below refer to these positions.
const std::vector<std::vector<std::string>> variantlists = {
    {"Move-Size", "Scale-Rotate", "Parallelogram", "Trapezoid1", "Trapezoid2", "Perspective",
     "FanShape", "Cylinder", "Ellipse", "Rectangle Mesh", "Array Mesh", "Lean Mesh", "Copy in Mesh",
     "Copy from 2nd", "Reflection"},
    {"Jam Grid", "Plow Grid", "Add-Del Mesh", "Insert Mesh", "Delete Mesh"},
    {"Mask"},
    {"Mesh-Linear", "Pixel-Linear", "Point-wise", "Assign Const"},
    {"Mesh-Linear", "Pixel-Linear", "Point-wise", "Assign Const"},
    {"Mesh-Linear", "Pixel-Linear", "Point-wise", "Assign Const"},
    {"Mesh-Linear", "Pixel-Linear", "Point-wise", "Assign Const", "Contrast 2", "Add Avg"},
    {"Mesh-Linear", "Pixel-Linear", "Point-wise", "Assign Const", "Contrast 2", "Add Avg"},
    {"Mesh-Linear", "Pixel-Linear", "Point-wise", "Assign Const", "Bright by Color", "B-by-C Pixel",
     "B-by-C Point", "B-by-C Const"},
    {"Mesh-Linear", "Pixel-Linear", "Point-wise", "Assign Const", "Bright by Color", "B-by-C Pixel",
     "B-by-C Point", "B-by-C Const"},
    {"Mesh-Linear", "Pixel-Linear", "Point-wise", "Assign Const", "Bright by Color", "B-by-C Pixel",
     "B-by-C Point", "B-by-C Const"},
    {"replace Ref"},
};

// ---------------------------------------------------------------------------------------------
// Lists

TEST_F(Catalogue, TypeAndVariantLists) {
    const std::vector<std::string> types = {
        "Transform", "Add-Del Mesh", "Mask",     "Mix rate",      "Diffusion",   "Brightness",
        "Contrast",  "Chroma",       "Red-Cyan", "Green-Magenta", "Blue-Yellow", "replace Ref"};
    // Fatal on purpose: the loop below indexes twelve entries, so a shorter list must stop the
    // test first. The size check inside the loop protects the inner indexing in the same way.
    ASSERT_EQ(trnsftypetexts().size(), 12);
    for (int t = 0; t < 12; ++t) {
        EXPECT_EQ(s(trnsftypetexts()[t]), types[size_t(t)]);
        const QStringList& v = trnsfvariants(t);
        ASSERT_EQ(v.size(), qsizetype(variantlists[size_t(t)].size())) << t;
        for (int k = 0; k < v.size(); ++k) EXPECT_EQ(s(v[k]), variantlists[size_t(t)][size_t(k)]);
        // The index just past the last variant must map to `none`; for Mask, with one entry, that
        // is index 1.
        EXPECT_EQ(variantof(t, int32_t(v.size())), opvar::none);
    }
    EXPECT_TRUE(trnsfvariants(12).isEmpty());
    // Without the reference the list ends at type 10, so type numbers and list positions agree in
    // both forms and just the last entry comes and goes.
    EXPECT_EQ(ttypeitems(false).size(), 11);
    EXPECT_EQ(s(ttypeitems(true).back()), "replace Ref");
}

// Twelve entries mean that "replace Ref" is in the list, eleven that it is not. An edit is due
// when the count disagrees with the flag, and none when they agree.
TEST_F(Catalogue, LastTypeEntryFollowsTheDocument) {
    EXPECT_EQ(ttypeadjust(12, false, 4), ttypeedit::removeref);
    EXPECT_EQ(ttypeadjust(12, false, 2), ttypeedit::none); // kept while placing the reference
    EXPECT_EQ(ttypeadjust(11, true, 4), ttypeedit::appendref);
    EXPECT_EQ(ttypeadjust(12, true, 4), ttypeedit::none);
    EXPECT_EQ(ttypeadjust(11, false, 4), ttypeedit::none);
}

// ---------------------------------------------------------------------------------------------
// Every variant of every type against its table row

TEST_F(Catalogue, LabelsAndButtonsOfEveryVariant) {
    // Type 11 is left out because its panel comes from reflabels, tested in
    // ReferencePlacementLabels.
    for (int t = 0; t <= 10; ++t) {
        for (int vi = 0; vi < trnsfvariants(t).size(); ++vi) {
            const std::string name = s(trnsfvariants(t)[vi]);
            SCOPED_TRACE(std::to_string(t) + " " + name);
            const expected e = lookup(name);
            const panellabels p = trnsflabel(t, vi);
            std::vector<std::string> buttons;
            for (int k = 0; k < 6; ++k) {
                EXPECT_EQ(s(p.label[size_t(k)]), e.labels[size_t(k)]);
                // A box is visible exactly when it has a label, so the expected rows need no
                // separate visibility field.
                EXPECT_EQ(p.boxvisible[size_t(k)], !e.labels[size_t(k)].empty());
                // Collecting the visible buttons into one list catches an unexpected extra button
                // as well as a missing or wrongly named one.
                if (p.buttonvisible[size_t(k)])
                    buttons.push_back(std::to_string(k) + ":" + s(p.button[size_t(k)]));
            }
            EXPECT_EQ(buttons, e.buttons);
            EXPECT_FALSE(p.buttonvisible[0]);
        }
    }
}

TEST_F(Catalogue, ConditionTextsAndEnablingOfEveryVariant) {
    for (int t = 0; t <= 10; ++t) {
        for (int vi = 0; vi < trnsfvariants(t).size(); ++vi) {
            const std::string name = s(trnsfvariants(t)[vi]);
            SCOPED_TRACE(std::to_string(t) + " " + name);
            const expected e = lookup(name);

            // Just enough of the one count that matters, nothing of the others.
            enablein in = ready(t, 0);
            // For Array Mesh this gives 2 selected cells and no points, lines or columns. A
            // variant that looked at the wrong count would not be held.
            setcount(in, e.what, e.above + 1);
            const panelstate p = trnsfenable(t, vi, in);
            // The texts and enabled flags below make sense just for a held variant, so a failure
            // here ends the test instead of adding follow-on errors.
            ASSERT_TRUE(p.held);
            EXPECT_EQ(shown(p, in), e.texts);
            EXPECT_EQ(digits(p.boxenabled), e.boxes);
            EXPECT_EQ(digits(p.buttonenabled), e.enabled);

            // One too few of that count, however many of the others.
            if (e.what != need::always) {
                // The counterpart of the check above: every other count is 100 and the deciding
                // one sits exactly on its limit. For Array Mesh that is 1 cell and 100 points,
                // which must not be enough.
                enablein few = ready(t, 100);
                setcount(few, e.what, e.above);
                const panelstate q = trnsfenable(t, vi, few);
                EXPECT_FALSE(q.held);
                EXPECT_EQ(digits(q.boxenabled), "");
                EXPECT_EQ(digits(q.buttonenabled), "");
                EXPECT_FALSE(q.padshown);
            }
        }
    }
}

// Type 1, variant 4 is Delete Mesh. Fifty points, cells and triangles do not hold it, while a
// single line or a single column does.
TEST_F(Catalogue, DeleteMeshTakesLinesOrColumns) {
    const int t = 1, vi = 4;
    enablein in = ready(t, 0);
    in.ptsm = in.sqsm = in.trsm = 50;
    EXPECT_FALSE(trnsfenable(t, vi, in).held);
    in.lnsm = 1;
    EXPECT_TRUE(trnsfenable(t, vi, in).held);
    in.lnsm = 0;
    in.clsm = 1;
    EXPECT_TRUE(trnsfenable(t, vi, in).held);
}

// The colour-step variants enable their extra buttons and the pad from the selection.
TEST_F(Catalogue, ColourStepButtonsAndPadFollowTheSelection) {
    // Mesh-Linear, Contrast 2 and B-by-C Pixel take their extra buttons and the pad from the
    // selected cells, the point-wise variants from the selected points. Nine cells with no point
    // therefore leave Point-wise with button 5 alone. The constant variants show no pad, and with
    // points but no cell they lose all their buttons.
    struct {
        int t, vi, ptsm, sqsm;
        std::string buttons;
        bool pad;
    } cases[] = {
        {3, 0, 5, 0, "5", false},   {3, 0, 0, 1, "345", true}, {6, 4, 0, 1, "345", true},
        {10, 5, 9, 0, "5", false},  {4, 2, 0, 9, "5", false},  {4, 2, 1, 0, "2345", true},
        {9, 6, 1, 0, "2345", true}, {8, 3, 9, 0, "", false},   {8, 7, 0, 1, "345", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + "/" + std::to_string(c.vi));
        enablein in = ready(c.t, 0);
        in.ptsm = c.ptsm;
        in.sqsm = c.sqsm;
        const panelstate p = trnsfenable(c.t, c.vi, in);
        EXPECT_EQ(digits(p.buttonenabled), c.buttons);
        EXPECT_EQ(p.padshown, c.pad);
    }
}

TEST_F(Catalogue, WindowStateGatesMeshAndColourVariants) {
    // Mesh edits and colour edits are gated differently. A mesh edit fails when meshon is 0, which
    // a colour edit accepts; a colour edit fails for view kinds 2 and 3 and for document type 2,
    // which a mesh edit accepts.
    struct {
        int t;
        uint8_t mosmd;
        int meshon, viewkind, doctype;
        bool held;
    } cases[] = {
        {0, 4, 10, 0, 0, true},  {0, 19, 10, 0, 0, false}, {0, 4, 0, 0, 0, false},
        {0, 4, 1, 2, 2, true}, // mesh edits do not look at the view or the document
        {3, 4, 10, 1, 1, true},  {3, 18, 10, 0, 0, false}, {3, 4, 10, 2, 0, false},
        {3, 4, 10, 3, 0, false}, {3, 4, 10, 0, 2, false},  {3, 4, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        // With fifty of everything selected, the selection cannot be what makes a case fail.
        enablein in = ready(c.t, 50);
        in.mosmd = c.mosmd;
        in.meshon = c.meshon;
        in.viewkind = c.viewkind;
        in.doctype = c.doctype;
        EXPECT_EQ(trnsfenable(c.t, 0, in).held, c.held)
            << c.t << " " << int(c.mosmd) << " " << c.meshon << " " << c.viewkind;
    }
}

// Move-Size is the variant whose failed condition also overwrites the angle box: "45" becomes
// "--". The next test shows another variant keeping the angle and the way the "--" is cleared
// later.
TEST_F(Catalogue, MoveSizeWithoutSelectedPointShowsDashesEverywhere) {
    enablein in = ready(0, 0);
    in.text = {"1", "2", "3", "4", "5", "45"};
    const panelstate p = trnsfenable(0, 0, in);
    EXPECT_FALSE(p.held);
    EXPECT_EQ(shown(p, in), (six{"--", "--", "--", "--", "--", "--"}));
    EXPECT_EQ(digits(p.boxenabled), "");
}

TEST_F(Catalogue, DisabledAngleBoxKeepsItsTextAndEnabledOneNeverShowsDashes) {
    // A failed condition of another variant keeps the angle.
    enablein in = ready(0, 0);
    // Variant 1 is Scale-Rotate, which fails here for lack of points. Boxes 0 to 4 are dashed, but
    // the typed angle stays for the next variant.
    const panelstate fail = trnsfenable(0, 1, in);
    EXPECT_EQ(shown(fail, in), (six{"--", "--", "--", "--", "--", "45"}));

    // An enabled angle box left at "--" by Move-Size reads "0".
    in = ready(0, 2);
    // Stands for the state after a failed Move-Size. Scale-Rotate and Mesh-Linear enable box 5 and
    // must turn the dashes into a number; Rectangle Mesh (variant 9) leaves the box disabled and
    // so untouched.
    in.text[5] = "--";
    EXPECT_EQ(shown(trnsfenable(0, 1, in), in)[5], "0");
    EXPECT_EQ(shown(trnsfenable(3, 0, in), in)[5], "0");
    // Disabled, it stays "--".
    EXPECT_EQ(shown(trnsfenable(0, 9, in), in)[5], "--");
}

TEST_F(Catalogue, MoveSizeSizes) {
    // Sizes are rounded to the nearest whole number, and just an exact 0 is replaced by "1". A
    // small size that is not zero, such as 0.4 or 0.001, still shows "0".
    struct {
        float w, h;
        std::string tw, th;
    } cases[] = {{0, 0, "1", "1"},
                 {12.5f, 7.49f, "13", "7"},
                 {0.4f, 199.6f, "0", "200"},
                 {3, 1e-3f, "3", "0"}};
    for (const auto& c : cases) {
        enablein in = ready(0, 1);
        in.movew = c.w;
        in.moveh = c.h;
        const six t = shown(trnsfenable(0, 0, in), in);
        EXPECT_EQ(t[2], c.tw) << c.w;
        EXPECT_EQ(t[3], c.th) << c.h;
    }
}

TEST_F(Catalogue, ReplaceRefNeedsThePlacedReferenceOfTheDestinationRow) {
    enablein in = ready(11, 0);
    in.mosmd = 2;
    // The variant is held while dq is 1 and dr equals dp. The two checks at the end break one of
    // these at a time, dr first and then dq.
    in.dq = 1;
    in.dp = 2;
    in.dr = 2;
    in.text = {"x", "10", "20", "30", "40", "--"};
    const panelstate p = trnsfenable(11, 0, in);
    EXPECT_TRUE(p.held);
    EXPECT_EQ(digits(p.boxenabled), "12345");
    EXPECT_EQ(digits(p.buttonenabled), "345");
    EXPECT_EQ(shown(p, in), (six{"x", "10", "20", "30", "40", "--"})); // no "--" rules here
    in.dr = 1;
    EXPECT_FALSE(trnsfenable(11, 0, in).held);
    in.dr = 2;
    in.dq = 0;
    EXPECT_FALSE(trnsfenable(11, 0, in).held);
}

// ---------------------------------------------------------------------------------------------
// Type change

TEST_F(Catalogue, VariantListAndBackupGroups) {
    // The two groupings overlap without matching. Types 4 and 5 share a variant list but not a
    // backup group, while 5 and 6 share a backup group but not a list.
    const std::vector<std::vector<int>> lists = {{0}, {1, 2}, {3, 4, 5}, {6, 7}, {8, 9, 10}};
    const std::vector<std::vector<int>> backups = {{0, 1, 2}, {3, 4}, {5, 6, 7}, {8, 9, 10}};
    auto group = [](const std::vector<std::vector<int>>& g, int t) {
        for (size_t k = 0; k < g.size(); ++k)
            if (std::find(g[k].begin(), g[k].end(), t) != g[k].end()) return int(k);
        return -1 - t; // in no group: equal to nothing else
    };
    // The range goes past both ends to include -1, 11 and 12. For those `inrange` decides the
    // expected answer, so type 11 does not even match itself.
    for (int t = -1; t <= 12; ++t)
        for (int n = -1; n <= 12; ++n) {
            const bool inrange = t >= 0 && t <= 10 && n >= 0 && n <= 10;
            EXPECT_EQ(samevariantlist(t, n), inrange && group(lists, t) == group(lists, n))
                << t << " " << n;
            EXPECT_EQ(samebackupgroup(t, n), inrange && group(backups, t) == group(backups, n))
                << t << " " << n;
        }
    EXPECT_FALSE(samevariantlist(11, 11));
    EXPECT_FALSE(samebackupgroup(11, 11));
}

TEST_F(Catalogue, TypeChangeDecisions) {
    // Sharing a group is not the whole rule. 0->0, 1->2 and 2->1 stay within one variant list
    // group, and 0->0 and the others also within one backup group, yet all three refill and back
    // up. Among the colour types the groups do decide: 4->5 keeps the variant but backs up, and
    // 6->5 refills without a backup.
    struct {
        int t, n;
        bool keepvariant, backup;
    } cases[] = {
        {6, 7, true, false},  {7, 6, true, false},  // Contrast <-> Chroma
        {6, 5, false, false}, {5, 6, false, false}, // Contrast <-> Brightness
        {5, 7, false, false},                       // Brightness -> Chroma
        {4, 5, true, true},                         // Diffusion -> Brightness
        {0, 0, false, true},  {1, 2, false, true},  {2, 1, false, true},
        {8, 10, true, false}, {3, 8, false, true},  {2, 3, false, true},
    };
    for (const auto& c : cases) {
        const typechange p = typechangeplan(c.t, c.n, 4);
        EXPECT_TRUE(p.settype);
        EXPECT_FALSE(p.enterref || p.leaveref);
        EXPECT_EQ(p.keepvariant, c.keepvariant) << c.t << "->" << c.n;
        // The variant list is refilled exactly when the chosen variant is not kept.
        EXPECT_EQ(p.refill, !c.keepvariant) << c.t << "->" << c.n;
        EXPECT_EQ(p.backup, c.backup) << c.t << "->" << c.n;
    }
}

TEST_F(Catalogue, TypeChangeIntoAndOutOfReferencePlacement) {
    // Choosing the last entry starts the placement but leaves the current type as it is, so
    // settype, refill and backup all stay false. Choosing it again during placement (mode 2) does
    // not start it anew.
    const typechange in = typechangeplan(5, 11, 4);
    EXPECT_TRUE(in.enterref);
    EXPECT_FALSE(in.settype || in.refill || in.backup);
    EXPECT_FALSE(typechangeplan(11, 11, 2).enterref);

    // On leaving, the new type is set with a refill and a backup whichever type it is, because
    // type 11 shares no group with any other.
    for (int n : {5, 8, 10}) {
        const typechange out = typechangeplan(11, n, 2);
        EXPECT_TRUE(out.settype && out.leaveref && out.refill && out.backup) << n;
    }
    EXPECT_FALSE(typechangeplan(5, -1, 4).settype); // a cleared list

    // The first two calls differ just in the second argument, where 2 asks for a new rendering and
    // 0 does not. The last two arguments decide whether the entry goes: 1, 2 keeps it, while 1, 0
    // and 0, 1 remove it.
    EXPECT_TRUE(leaverefplan(2, 2, 1, 2).rerender);
    EXPECT_FALSE(leaverefplan(2, 0, 1, 2).rerender);
    EXPECT_FALSE(leaverefplan(2, 0, 1, 2).removeentry); // still showing a reference
    EXPECT_TRUE(leaverefplan(2, 0, 1, 0).removeentry);  // showing the destination
    EXPECT_TRUE(leaverefplan(2, 0, 0, 1).removeentry);  // showing a source
}

// ---------------------------------------------------------------------------------------------
// Buttons

TEST_F(Catalogue, AngleButtons) {
    // The sum is wrapped into 0 up to but not including 360: 270 + 90 gives 0, and -1000 + 90 =
    // -910 gives 170 after three full turns. Text that is no number gives "0" without the step
    // added. Surrounding blanks are accepted and fractions are kept.
    struct {
        std::string text;
        float step;
        std::string out;
    } cases[] = {
        {"300", 90, "30"},     {"--", 90, "0"},   {"", 90, "0"},       {"abc", 30, "0"},
        {"0", 90, "90"},       {"270", 90, "0"},  {"-100", 90, "350"}, {"-1000", 90, "170"},
        {"45.5", 90, "135.5"}, {"350", 30, "20"}, {" 10 ", 30, "40"},  {"720", 30, "30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s(addangle(QString::fromStdString(c.text), c.step)), c.out) << c.text;
}

// The same button does different things by type and window mode. Button 5 adds 90 degrees for
// types 0 and 2, but for type 3 the last argument chooses between adding 30 degrees and "Init.".
// For type 0 mode 19 still works while mode 18 gives no action, and Mask (type 2) has no action on
// button 1.
TEST_F(Catalogue, ButtonActions) {
    EXPECT_EQ(buttonaction(5, 0, 4, false), buttonact::add90);
    EXPECT_EQ(buttonaction(5, 2, 19, false), buttonact::add90);
    EXPECT_EQ(buttonaction(5, 0, 18, false), buttonact::none);
    EXPECT_EQ(buttonaction(5, 3, 4, true), buttonact::add30);
    EXPECT_EQ(buttonaction(5, 3, 4, false), buttonact::init);
    EXPECT_EQ(buttonaction(5, 11, 2, false), buttonact::setone);
    EXPECT_EQ(buttonaction(1, 0, 19, false), buttonact::eqtox);
    EXPECT_EQ(buttonaction(1, 2, 4, false), buttonact::none);
    EXPECT_EQ(buttonaction(3, 11, 2, false), buttonact::culw);
    EXPECT_EQ(buttonaction(4, 11, 2, false), buttonact::culh);
    EXPECT_EQ(buttonaction(3, 7, 4, true), buttonact::reset);
    EXPECT_EQ(buttonaction(4, 10, 4, true), buttonact::fix);
    EXPECT_EQ(buttonaction(2, 8, 4, true), buttonact::conjnc);
}

TEST_F(Catalogue, PlaneGroupOfAnAppliedColourEdit) {
    // Types 3 to 7 map to groups 0 to 4 whatever the variant. The colour axis types 8 to 10 share
    // group 5 for variants 0 to 3 and group 6 for the "by color" variants 4 to 7. Types without
    // colour planes give -1.
    struct {
        int t, vi, k;
    } cases[] = {{3, 0, 0}, {4, 3, 1},  {5, 2, 2}, {6, 5, 3},  {7, 4, 4},  {8, 0, 5},
                 {9, 3, 5}, {10, 4, 6}, {8, 7, 6}, {0, 0, -1}, {11, 0, -1}};
    for (const auto& c : cases) EXPECT_EQ(planegroup(c.t, c.vi), c.k) << c.t << "/" << c.vi;
}

TEST_F(Catalogue, WindowLocks) {
    // `file` covers the file and grid selection menus, `vr` comboBoxVr, and `rest` the six other
    // controls. A meshon of 2 locks just the first group, mode 19 locks everything, and mode 2
    // leaves `rest` usable.
    struct {
        int meshon;
        uint8_t mosmd;
        bool file, vr, rest;
    } cases[] = {{10, 4, true, true, true},   {2, 4, false, true, true},
                 {3, 18, true, true, true},   {10, 19, false, false, false},
                 {10, 2, false, false, true}, {0, 19, false, false, false}};
    for (const auto& c : cases) {
        const oplocks l = operationenable(c.meshon, c.mosmd);
        SCOPED_TRACE(std::to_string(c.meshon) + "/" + std::to_string(c.mosmd));
        EXPECT_EQ(l.filemenu, c.file);
        EXPECT_EQ(l.selectgridmenu, c.file);
        EXPECT_EQ(l.comboBoxVr, c.vr);
        for (bool b : {l.comboBoxTransType, l.displaymenu, l.comboBoxImg, l.buttonSwitchImg,
                       l.buttonSwitch3rd, l.buttonSwitchDst})
            EXPECT_EQ(b, c.rest);
    }
}

// ---------------------------------------------------------------------------------------------
// Reference placement

TEST_F(Catalogue, ReferencePlacementLabels) {
    const panellabels p = reflabels(1, 640, 48);
    // The image sizes are right-aligned in a field of five characters, so 640 gets two leading
    // blanks and 48 gets three.
    const six labels = {
        "", "[ref1]originX", "[ref1]originY", "Width(  640)", "Height(   48)", "H/W-Ratio"};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(s(p.label[k]), labels[k]);
        EXPECT_EQ(p.boxvisible[k], k > 0);
    }
    EXPECT_EQ(s(p.button[3]), "cul W");
    EXPECT_EQ(s(p.button[4]), "cul H");
    EXPECT_EQ(s(p.button[5]), "Set 1");
    EXPECT_EQ(digits(p.buttonvisible), "345");
}

TEST_F(Catalogue, ReferenceTexts) {
    // Positions are rounded to the nearest whole number, also below zero: -20.6 gives -21. Box 0
    // has no value because placement does not use it.
    const auto t = reftext(magnfd(10.4f, -20.6f, 320, 240), 640, 480);
    EXPECT_FALSE(t[0].has_value());
    EXPECT_EQ(s(*t[1]), "10");
    EXPECT_EQ(s(*t[2]), "-21");
    EXPECT_EQ(s(*t[3]), "320");
    EXPECT_EQ(s(*t[4]), "240");
    // The ratio compares the height scale with the width scale: (240 / 480) / (320 / 640) = 1. In
    // the next case it is (100 / 100) / (100 / 200) = 2. A width of 0 has no ratio and shows
    // asterisks.
    EXPECT_EQ(s(*t[5]), "1.000");
    EXPECT_EQ(s(*reftext(magnfd(0, 0, 100, 100), 200, 100)[5]), "2.000");
    EXPECT_EQ(s(*reftext(magnfd(0, 0, 0, 100), 200, 100)[5]), "*****");
}

TEST_F(Catalogue, CulWidthAndHeight) {
    // 640 x 480 image: width = ceil(640 (h / r) / 480), height = ceil(480 (r w) / 640).
    EXPECT_EQ(culw("240", "2", 640, 480), 160.0f);
    // A ratio that cannot be read, is empty or is 0 counts as 1, which avoids a division by zero:
    // 640 * 240 / 480 = 320.
    EXPECT_EQ(culw("240", "--", 640, 480), 320.0f);
    EXPECT_EQ(culw("240", "0", 640, 480), 320.0f);
    // 640 * 100 / 480 is 133.33, so this case tells rounding up from rounding to nearest. The
    // height case of 101 gives 75.75 and then 76.
    EXPECT_EQ(culw("100", "1", 640, 480), 134.0f);
    EXPECT_EQ(culh("320", "1.5", 640, 480), 360.0f);
    EXPECT_EQ(culh("101", "", 640, 480), 76.0f);

    // The ratio the new size gives back is the one typed.
    magnfd m(0, 0, 0, 300);
    // 300 / 1.25 = 240, and 640 * 240 / 480 = 320 is already whole. Rounding up changes nothing
    // here, so the ratio comes back exactly.
    m.w = culw("300", "1.25", 640, 480);
    EXPECT_EQ(s(refratio(m, 640, 480)), "1.250");

    magnfd r(1, 2, 3, 4);
    // The result does not say whether the text was accepted: 15 is stored although false comes
    // back, and "oops" stores 0 over the old 2. True is returned for the width and the height,
    // boxes 3 and 4.
    EXPECT_FALSE(refstore(r, 1, "15"));
    EXPECT_FALSE(refstore(r, 2, "oops"));
    EXPECT_TRUE(refstore(r, 3, "30.5"));
    EXPECT_TRUE(refstore(r, 4, "7"));
    EXPECT_EQ(r, magnfd(15, 0, 30.5f, 7));
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_F(Catalogue, ReadingParameters) {
    // Text that is no number reads as 0, so the words and dashes shown in the boxes are harmless
    // as input. Surrounding blanks and exponents are accepted.
    const opparams p = readparams({"abc", "12.5", " -3.7 ", "--", "Left", "1e2"}, 4);
    const float want[6] = {0, 12.5f, -3.7f, 0, 0, 100};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(p.p[k], want[k]) << k;
    // n() cuts towards zero and does not round: 12.5 gives 12 and -3.7 gives -3, not -4.
    EXPECT_EQ(p.n(1), 12);
    EXPECT_EQ(p.n(2), -3);
    EXPECT_EQ(p.vclck, 4);

    // Shows that the default locale is looked up at each call, with a comma as the decimal sign.
    // TearDown puts the former locale back.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_FLOAT_EQ(readparams({"1,5", "", "", "", "", ""}).p[0], 1.5f);
}

} // namespace
} // namespace morvane
