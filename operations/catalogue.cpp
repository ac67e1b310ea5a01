// The operation catalogue: type and variant lists, the label and enabling tables of the panel,
// and the decisions and small arithmetic of its handlers.
#include "operations/catalogue.h"

#include "core/textfmt.h"

#include <QLocale>

#include <cmath>
#include <initializer_list>

namespace morvane {

namespace {

// Answers the panel's questions from constant tables and the caller's arguments: which types and
// variants to list, what to label and enable, and what a button or a change of type should do. A
// type and a position in its list are resolved by listof and variantof to an opvar, which then
// selects the label set and the enabling row. Reference placement bypasses those tables and has
// its own labels, texts, storage and size arithmetic. Decisions come back as values for the caller
// to carry out; refstore alone also writes into an object passed to it. The "--" text below
// doubles as a marker that trnsfenable compares against.
const QString dashes = QStringLiteral("--");

// ---------------------------------------------------------------------------------------------
// Lists

const QStringList typetexts = {
    QStringLiteral("Transform"),     QStringLiteral("Add-Del Mesh"), QStringLiteral("Mask"),
    QStringLiteral("Mix rate"),      QStringLiteral("Diffusion"),    QStringLiteral("Brightness"),
    QStringLiteral("Contrast"),      QStringLiteral("Chroma"),       QStringLiteral("Red-Cyan"),
    QStringLiteral("Green-Magenta"), QStringLiteral("Blue-Yellow"),  QStringLiteral("replace Ref"),
};

// One selectable variant. Its position in the array is the index vi that variantof receives, so
// reordering entries changes what an index means.
struct varentry {
    opvar v;
    const char* text;
};

constexpr varentry transformvars[] = {
    {opvar::movesize, "Move-Size"},
    {opvar::scalerotate, "Scale-Rotate"},
    {opvar::parallelogram, "Parallelogram"},
    {opvar::trapezoid1, "Trapezoid1"},
    {opvar::trapezoid2, "Trapezoid2"},
    {opvar::perspective, "Perspective"},
    {opvar::fanshape, "FanShape"},
    {opvar::cylinder, "Cylinder"},
    {opvar::ellipse, "Ellipse"},
    {opvar::rectanglemesh, "Rectangle Mesh"},
    {opvar::arraymesh, "Array Mesh"},
    {opvar::leanmesh, "Lean Mesh"},
    {opvar::copyinmesh, "Copy in Mesh"},
    {opvar::copyfrom2nd, "Copy from 2nd"},
    {opvar::reflection, "Reflection"},
};
constexpr varentry gridvars[] = {
    {opvar::jamgrid, "Jam Grid"},        {opvar::plowgrid, "Plow Grid"},
    {opvar::adddelmesh, "Add-Del Mesh"}, {opvar::insertmesh, "Insert Mesh"},
    {opvar::deletemesh, "Delete Mesh"},
};
constexpr varentry maskvars[] = {{opvar::mask, "Mask"}};
// Types 3..5 use the first four, 6 and 7 the first six; types 8..10 the first four and then
// the four "by colour" variants.
constexpr varentry colourvars[] = {
    {opvar::meshlinear, "Mesh-Linear"}, {opvar::pixellinear, "Pixel-Linear"},
    {opvar::pointwise, "Point-wise"},   {opvar::assignconst, "Assign Const"},
    {opvar::contrast2, "Contrast 2"},   {opvar::addavg, "Add Avg"},
};
// The first four repeat those of colourvars because a varlist is one pointer and a length, so each
// list has to be contiguous.
constexpr varentry axisvars[] = {
    {opvar::meshlinear, "Mesh-Linear"},        {opvar::pixellinear, "Pixel-Linear"},
    {opvar::pointwise, "Point-wise"},          {opvar::assignconst, "Assign Const"},
    {opvar::brightbycolor, "Bright by Color"}, {opvar::bbycpixel, "B-by-C Pixel"},
    {opvar::bbycpoint, "B-by-C Point"},        {opvar::bbycconst, "B-by-C Const"},
};
constexpr varentry refvars[] = {{opvar::replaceref, "replace Ref"}};

// Non-owning view of one of the constant arrays above; an unknown type gives a null pointer with
// length 0.
struct varlist {
    const varentry* e;
    int32_t n;
};

// The lengths are written by hand and must follow the arrays. Types 3 to 7 share one array and
// differ only in how much of it they see, so a new entry placed among its first four would shift
// the indices of all five types.
varlist listof(int32_t t) {
    switch (t) {
    case 0:
        return {transformvars, 15};
    case 1:
        return {gridvars, 5};
    case 2:
        return {maskvars, 1};
    case 3:
    case 4:
    case 5:
        return {colourvars, 4};
    case 6:
    case 7:
        return {colourvars, 6};
    case 8:
    case 9:
    case 10:
        return {axisvars, 8};
    case 11:
        return {refvars, 1};
    default:
        return {nullptr, 0};
    }
}

// Keeps the order of listof, so a row chosen in the resulting list can be passed to variantof
// unchanged.
QStringList maketexts(int32_t t) {
    QStringList out;
    const varlist l = listof(t);
    for (int32_t k = 0; k < l.n; ++k) out.append(QString::fromUtf8(l.e[k].text));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Label table: six label texts and the texts of the visible buttons V1..V5 (nullptr: hidden).

struct labelrow {
    opvar v;
    // An empty label also hides its box, see makelabels.
    const char* label[6];
    // Slot 0 has no button and is ignored; an empty initialiser leaves all slots null and so hides
    // every button.
    const char* button[6];
};

// Fills two neighbouring label slots: 4 and 5 for Move-Size, 3 and 4 in the rows that have three
// labels before it.
#define ORIGINS "OriginX factor", "OriginY factor"
constexpr labelrow labelrows[] = {
    {opvar::movesize, {"moveX pix", "moveY pix", "sizeX pix", "sizeY pix", ORIGINS}, {}},
    {opvar::scalerotate,
     {"scaleX factor", "scaleY factor", "Rotate angle", "OriginX factor", "OriginY Factor",
      "Angle"},
     {nullptr, "eq.to X", nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::parallelogram,
     {"axisX angle", "axisY angle", "", ORIGINS, "Angle"},
     {nullptr, nullptr, nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::trapezoid1,
     {"Top factor", "Bottom factor", "Tilt angle", ORIGINS, "Angle"},
     {nullptr, nullptr, nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::trapezoid2,
     {"Left angle", "Right angle", "Width factor", ORIGINS, "Angle"},
     {nullptr, nullptr, nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::perspective,
     {"Angle1", "Angle2", "Distance", ORIGINS, "Angle"},
     {nullptr, nullptr, nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::fanshape,
     {"Central angle", "Tilt angle", "", ORIGINS, "Angle"},
     {nullptr, nullptr, nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::cylinder,
     {"dLeft", "dRight", "Tilt angle", ORIGINS, "Angle"},
     {nullptr, nullptr, nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::ellipse,
     {"dLeft", "dRight", "", ORIGINS, "Angle"},
     {nullptr, nullptr, nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::rectanglemesh,
     {"interval X", "interval Y", "Rotate Angle", ORIGINS, ""},
     {nullptr, "eq.to X", nullptr, nullptr, nullptr, nullptr}},
    {opvar::arraymesh,
     {"factorX", "factorY", "", "", "", "Angle"},
     {nullptr, "eq.to X", nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::leanmesh,
     {"factorX", "factorY", "", "", "", "Angle"},
     {nullptr, "eq.to X", nullptr, nullptr, nullptr, "+90deg"}},
    {opvar::copyinmesh, {"X+", "Y+", "", "", "", ""}, {}},
    {opvar::copyfrom2nd,
     {"Simple Copy", "fit to Rectangle", "fit to X-axis", "fit to Y-axis", "fit Parallelogram", ""},
     {}},
    {opvar::reflection, {"Left-Right", "Up-Down", "Both", "", "", ""}, {}},
    {opvar::jamgrid, {"Left", "Right", "Upside", "Downside", "", ""}, {}},
    {opvar::plowgrid, {"Left", "Right", "Upside", "Downside", "", ""}, {}},
    {opvar::adddelmesh, {"Left", "Right", "Upside", "Downside", "", ""}, {}},
    {opvar::insertmesh, {"Num of Lines", "Num of Columns", "", "", "", ""}, {}},
    {opvar::deletemesh, {"Lines", "Columns", "Both", "", "", ""}, {}},
    {opvar::mask, {"Mask-on", "Mask-off", "Invert", "", "", ""}, {}},
};
#undef ORIGINS

// With the first five labels empty, only the angle box is visible for the colour-step variants.
constexpr const char* quadric[6] = {"", "", "", "", "", "Angle for Quadric"};
constexpr const char* stepbuttons[6] = {nullptr, nullptr, nullptr, "Reset", "Fix", "+30deg"};
// Differs from stepbuttons in slot 2 alone, the button that trnsfenable enables just for the
// bypoints rule.
constexpr const char* pointbuttons[6] = {nullptr, nullptr, "Conjnc", "Reset", "Fix", "+30deg"};
constexpr const char* constlabels[6] = {
    "Upper Left", "Upper Right", "Lower Left", "Lower Right", "", ""};
// Slot 5 reads "Init." because the constant variants never show the pad, and buttonaction answers
// init for a colour type without the pad.
constexpr const char* constbuttons[6] = {nullptr, nullptr, nullptr, "Reset", "Fix", "Init."};

// Derives visibility from the texts: a box is shown when its label is not empty, a button when its
// text is not null. Hidden buttons still get "--" as text.
panellabels makelabels(const char* const* label, const char* const* button) {
    panellabels p;
    for (int k = 0; k < 6; ++k) {
        p.label[size_t(k)] = QString::fromUtf8(label[k]);
        p.boxvisible[size_t(k)] = !p.label[size_t(k)].isEmpty();
        const bool shown = k > 0 && button[k] != nullptr;
        p.button[size_t(k)] = shown ? QString::fromUtf8(button[k]) : dashes;
        p.buttonvisible[size_t(k)] = shown;
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Enabling table

enum class cond : uint8_t { always, pt0, pt1, pt2, sq0, sq1, tr0, lnorcl };

// Extra buttons and the pad of the colour-step variants, enabled by a selection count.
enum class padrule : uint8_t { none, bysquares, bypoints };

// Packs slot numbers into a mask with bit k for slot k, at compile time: {0, 1, 5} gives 1 + 2 +
// 32 = 35. Slots must stay within 0..7 to fit the byte.
constexpr uint8_t bits(std::initializer_list<int> ks) {
    uint8_t b = 0;
    for (int k : ks) b = uint8_t(b | (1u << k));
    return b;
}

// What trnsfenable applies when the variant is usable: the condition, the default texts, and masks
// of the boxes and buttons to enable. These masks are separate from the visibility that the label
// table decides.
struct enablerow {
    opvar v;
    cond c;
    const char* text[6]; // nullptr: not written
    uint8_t boxes, buttons;
    padrule pad;
};

constexpr uint8_t allsix = bits({0, 1, 2, 3, 4, 5});
// Every slot but 2, for variants whose third parameter is unused: 63 - 4 = 59.
constexpr uint8_t nobox2 = bits({0, 1, 3, 4, 5});

// Rows with cond::always still depend on the mode and view test in trnsfenable. The colour-step
// rows write no texts, so their pad rule is what ties them to a selection.
constexpr enablerow enablerows[] = {
    {opvar::movesize, cond::pt0, {"0", "0", nullptr, nullptr, "0", "0"}, allsix, 0, padrule::none},
    {opvar::scalerotate,
     cond::pt1,
     {"1.0", "1.0", "0", "0", "0", nullptr},
     allsix,
     bits({1, 5}),
     padrule::none},
    {opvar::parallelogram,
     cond::pt1,
     {"0", "0", "--", "0", "0", nullptr},
     nobox2,
     bits({5}),
     padrule::none},
    {opvar::fanshape,
     cond::pt1,
     {"0", "0", "--", "0", "0", nullptr},
     nobox2,
     bits({5}),
     padrule::none},
    {opvar::trapezoid1,
     cond::pt1,
     {"1.0", "1.0", "0", "0", "0", nullptr},
     allsix,
     bits({5}),
     padrule::none},
    {opvar::trapezoid2,
     cond::pt1,
     {"0", "0", "1.0", "0", "0", nullptr},
     allsix,
     bits({5}),
     padrule::none},
    {opvar::perspective,
     cond::pt1,
     {"0", "0", "5", "0", "0", nullptr},
     allsix,
     bits({5}),
     padrule::none},
    {opvar::cylinder,
     cond::pt1,
     {"-0", "0", "0", "0", "0", nullptr},
     allsix,
     bits({5}),
     padrule::none},
    {opvar::ellipse,
     cond::pt1,
     {"-0", "0", "--", "0", "0", nullptr},
     nobox2,
     bits({5}),
     padrule::none},
    {opvar::rectanglemesh,
     cond::sq0,
     {"16", "16", "0", "0", "0", nullptr},
     bits({0, 1, 2, 3, 4}),
     bits({1}),
     padrule::none},
    {opvar::arraymesh,
     cond::sq1,
     {"0.99", "0.99", "--", "--", nullptr, nullptr},
     bits({0, 1, 5}),
     bits({1, 5}),
     padrule::none},
    {opvar::leanmesh,
     cond::pt2,
     {"0", "0", "--", "--", nullptr, nullptr},
     bits({0, 1, 5}),
     bits({1, 5}),
     padrule::none},
    {opvar::copyinmesh,
     cond::pt1,
     {"0", "0", "--", "--", nullptr, nullptr},
     bits({0, 1}),
     0,
     padrule::none},
    {opvar::copyfrom2nd,
     cond::sq0,
     {"Simple", "Rect.", "X-axis", "Y-axis", "Para.", nullptr},
     bits({0, 1, 2, 3, 4}),
     0,
     padrule::none},
    {opvar::reflection,
     cond::pt1,
     {"L-R", "U-D", "Both", "--", nullptr, nullptr},
     bits({0, 1, 2}),
     0,
     padrule::none},
    {opvar::jamgrid,
     cond::pt0,
     {"Left", "Right", "Upside", "Downside", nullptr, nullptr},
     bits({0, 1, 2, 3}),
     0,
     padrule::none},
    {opvar::plowgrid,
     cond::pt0,
     {"Left", "Right", "Upside", "Downside", nullptr, nullptr},
     bits({0, 1, 2, 3}),
     0,
     padrule::none},
    {opvar::adddelmesh,
     cond::always,
     {"1", "1", "0", "0", nullptr, nullptr},
     bits({0, 1, 2, 3}),
     0,
     padrule::none},
    {opvar::insertmesh,
     cond::sq0,
     {"1", "0", "--", "--", nullptr, nullptr},
     bits({0, 1}),
     0,
     padrule::none},
    {opvar::deletemesh,
     cond::lnorcl,
     {"Line", "Column", "Both", "--", nullptr, nullptr},
     bits({0, 1, 2}),
     0,
     padrule::none},
    {opvar::mask,
     cond::tr0,
     {"Mask-on", "Mask-off", "Invert", "--", nullptr, nullptr},
     bits({0, 1, 2}),
     0,
     padrule::none},
    {opvar::meshlinear, cond::always, {}, bits({5}), bits({5}), padrule::bysquares},
    {opvar::pixellinear, cond::always, {}, bits({5}), bits({5}), padrule::bysquares},
    {opvar::brightbycolor, cond::always, {}, bits({5}), bits({5}), padrule::bysquares},
    {opvar::bbycpixel, cond::always, {}, bits({5}), bits({5}), padrule::bysquares},
    {opvar::contrast2, cond::always, {}, bits({5}), bits({5}), padrule::bysquares},
    {opvar::addavg, cond::always, {}, bits({5}), bits({5}), padrule::bysquares},
    {opvar::pointwise, cond::always, {}, bits({5}), bits({5}), padrule::bypoints},
    {opvar::bbycpoint, cond::always, {}, bits({5}), bits({5}), padrule::bypoints},
    {opvar::assignconst,
     cond::sq0,
     {"0", "0", "0", "0", nullptr, nullptr},
     bits({0, 1, 2, 3}),
     bits({3, 4, 5}),
     padrule::none},
    {opvar::bbycconst,
     cond::sq0,
     {"0", "0", "0", "0", nullptr, nullptr},
     bits({0, 1, 2, 3}),
     bits({3, 4, 5}),
     padrule::none},
};

// Returns null for a variant without a row, such as opvar::none from an index out of range;
// trnsfenable must test for that before reading the row.
const enablerow* findenable(opvar v) {
    for (const enablerow& r : enablerows)
        if (r.v == v) return &r;
    return nullptr;
}

// The digit in a condition's name is an exclusive lower limit: pt2 needs at least three selected
// points, sq0 at least one cell.
bool condholds(cond c, const enablein& in) {
    switch (c) {
    case cond::always:
        return true;
    case cond::pt0:
        return in.ptsm > 0;
    case cond::pt1:
        return in.ptsm > 1;
    case cond::pt2:
        return in.ptsm > 2;
    case cond::sq0:
        return in.sqsm > 0;
    case cond::sq1:
        return in.sqsm > 1;
    case cond::tr0:
        return in.trsm > 0;
    case cond::lnorcl:
        // One non-zero count is enough to enable all three choices of Delete Mesh.
        return in.lnsm > 0 || in.clsm > 0;
    }
    return false;
}

// A Move-Size size: 0 counts as 1, then the nearest integer, as default text.
QString sizetext(float v) {
    if (v == 0) v = 1;
    // Rounding goes through an integer, so only finite values below 2.0e9, which fit in 32 bits,
    // are rounded; others are passed on as they are.
    if (std::isfinite(v) && std::fabs(v) < 2.0e9f) v = float(roundi(v));
    return floattext(v);
}

// Reads a box as the panel does, telling whether the text was a number at all.
bool readnumber(const QString& s, float& v) {
    bool ok = false;
    v = QLocale().toFloat(s.trimmed(), &ok);
    // Infinity and NaN are refused as well, since fmod in addangle would turn an infinite angle
    // into NaN.
    return ok && std::isfinite(v);
}

// Leaves out the reference type, so the grouping formulas below only see types 0..10.
bool isgroup(int32_t t) {
    return t >= 0 && t <= 10;
}

} // namespace

// ---------------------------------------------------------------------------------------------

const QStringList& trnsftypetexts() {
    return typetexts;
}

// The reference type is the last entry, so leaving it out keeps every other row equal to its type
// number.
QStringList ttypeitems(bool isref) {
    return isref ? typetexts : typetexts.mid(0, 11);
}

// Compares the current number of entries with the wanted list and names the single edit that
// brings them together, so the list need not be refilled. In mode mdref the twelfth entry stays
// even when isref is false. Once the edit is made, a repeated call with the same flags gives none.
ttypeedit ttypeadjust(int32_t count, bool isref, uint8_t mosmd) {
    if (!isref && mosmd != mdref && count == 12) return ttypeedit::removeref;
    if (isref && count == 11) return ttypeedit::appendref;
    return ttypeedit::none;
}

// The lists are built once, on the first call, and returned by reference; a type out of range gets
// a shared empty list.
const QStringList& trnsfvariants(int32_t t) {
    static const QStringList lists[ntrnsftype] = {
        maketexts(0), maketexts(1), maketexts(2), maketexts(3), maketexts(4),  maketexts(5),
        maketexts(6), maketexts(7), maketexts(8), maketexts(9), maketexts(10), maketexts(11),
    };
    static const QStringList empty;
    return t >= 0 && t < ntrnsftype ? lists[t] : empty;
}

// The bounds test also covers unknown types, whose length 0 keeps the null array from being read.
opvar variantof(int32_t t, int32_t vi) {
    const varlist l = listof(t);
    return vi >= 0 && vi < l.n ? l.e[vi].v : opvar::none;
}

// The colour variants share three label sets and are picked in the switch; the others are looked
// up in labelrows. The reference type and unknown variants get blank labels, which hide all boxes
// and buttons.
panellabels trnsflabel(int32_t t, int32_t vi) {
    static constexpr const char* blank[6] = {"", "", "", "", "", ""};
    static constexpr const char* nobutton[6] = {};
    if (t >= refttype) return makelabels(blank, nobutton);
    const opvar v = variantof(t, vi);
    switch (v) {
    case opvar::meshlinear:
    case opvar::pixellinear:
    case opvar::brightbycolor:
    case opvar::bbycpixel:
    case opvar::contrast2:
    case opvar::addavg:
        return makelabels(quadric, stepbuttons);
    case opvar::pointwise:
    case opvar::bbycpoint:
        return makelabels(quadric, pointbuttons);
    case opvar::assignconst:
    case opvar::bbycconst:
        return makelabels(constlabels, constbuttons);
    default:
        break;
    }
    for (const labelrow& r : labelrows)
        if (r.v == v) return makelabels(r.label, r.button);
    return makelabels(blank, nobutton);
}

// Box 0 has an empty label and stays hidden. The visible buttons 3 to 5 line up with the width,
// height and ratio boxes, and buttonaction maps them to culw, culh and setone.
panellabels reflabels(int32_t dr, int32_t imgw, int32_t imgh) {
    const QString prefix = cformat(QStringLiteral("[ref{0,1}]"), {dr});
    panellabels p;
    p.label = {QString(),
               prefix + QStringLiteral("originX"),
               prefix + QStringLiteral("originY"),
               QStringLiteral("Width") + cformat(QStringLiteral("({0,5})"), {imgw}),
               QStringLiteral("Height") + cformat(QStringLiteral("({0,5})"), {imgh}),
               QStringLiteral("H/W-Ratio")};
    for (size_t k = 0; k < 6; ++k) {
        p.boxvisible[k] = !p.label[k].isEmpty();
        p.button[k] = dashes;
    }
    p.button[3] = QStringLiteral("cul W");
    p.button[4] = QStringLiteral("cul H");
    p.button[5] = QStringLiteral("Set 1");
    p.buttonvisible = {false, false, false, true, true, true};
    return p;
}

// Works in stages: decide whether the variant is usable (held), apply its row, add the pad extras,
// then settle the "--" texts. The last stage must follow the others because it depends on which
// boxes ended up enabled.
panelstate trnsfenable(int32_t t, int32_t vi, const enablein& in) {
    panelstate s;

    // Reference placement: only the placed reference of the destination row can be edited;
    // its texts come from reftext.
    if (t == refttype) {
        s.held = in.dq == 1 && in.dr == in.dp;
        if (s.held) {
            s.boxenabled = {false, true, true, true, true, true};
            s.buttonenabled = {false, false, false, true, true, true};
        }
        // Returns before the "--" stage, so no text is set here.
        return s;
    }

    const opvar v = variantof(t, vi);
    const enablerow* row = findenable(v);
    if (row) {
        // The mesh types 0..2 need a mesh that is on, while the colour types depend on the view
        // and document kinds; both need the idle mode.
        const bool window =
            t < 3 ? in.mosmd == mdidle && in.meshon > 0
                  : in.mosmd == mdidle && (in.viewkind == 0 || in.viewkind == 1) && in.doctype < 2;
        s.held = window && condholds(row->c, in);
    }

    if (s.held) {
        for (size_t k = 0; k < 6; ++k) {
            // A null entry leaves the text unset, which the angle box below treats as keeping its
            // current content.
            if (row->text[k]) s.text[k] = QString::fromUtf8(row->text[k]);
            s.boxenabled[k] = (row->boxes >> k) & 1u;
            s.buttonenabled[k] = (row->buttons >> k) & 1u;
        }
        // These two slots are null in the Move-Size row because they come from the current size.
        if (v == opvar::movesize) {
            s.text[2] = sizetext(in.movew);
            s.text[3] = sizetext(in.moveh);
        }
        const bool extra = (row->pad == padrule::bysquares && in.sqsm > 0) ||
                           (row->pad == padrule::bypoints && in.ptsm > 0);
        // "Reset" and "Fix" are enabled together with the pad, and "Conjnc" only for the point
        // variants.
        if (extra) {
            if (row->pad == padrule::bypoints) s.buttonenabled[2] = true;
            s.buttonenabled[3] = s.buttonenabled[4] = true;
            s.padshown = true;
        }
    }

    // Disabled parameter boxes show "--"; the angle box keeps its text across variants except
    // for Move-Size, and an enabled angle box never shows "--".
    for (size_t k = 0; k < 5; ++k)
        if (!s.boxenabled[k]) s.text[k] = dashes;
    // For example, going from a disabled Move-Size to a usable Scale-Rotate finds "--" left in the
    // angle box and replaces it by "0", so that an editable box holds a number.
    if (!s.boxenabled[5]) {
        if (v == opvar::movesize) s.text[5] = dashes;
    } else if (s.text[5].value_or(in.text[5]) == dashes) {
        s.text[5] = QStringLiteral("0");
    }
    return s;
}

// The formula forms the groups {0}, {1, 2}, {3, 4, 5}, {6, 7} and {8, 9, 10}: type 5 gives 4.5 /
// 2.5 = 1.8, so 1, and type 6 gives 2.2, so 2. Types 1 and 2 share a group although their lists
// differ, which is why typechangeplan also asks for n >= 3.
bool samevariantlist(int32_t t, int32_t n) {
    if (!isgroup(t) || !isgroup(n)) return false;
    return std::floor((t - 0.5) / 2.5) == std::floor((n - 0.5) / 2.5);
}

// These groups are {0, 1, 2}, {3, 4}, {5, 6, 7} and {8, 9, 10}: type 5 gives 15 / 8 = 1.875, so 1,
// and type 4 gives 2.25, so 2. They deliberately do not coincide with those of samevariantlist, so
// the two answers can't be swapped.
bool samebackupgroup(int32_t t, int32_t n) {
    if (!isgroup(t) || !isgroup(n)) return false;
    return std::floor((10 - t) * 3 / 8.0) == std::floor((10 - n) * 3 / 8.0);
}

// Plans a change from type t to type n. From 4 to 5 the variant is kept but a backup is asked for;
// from 5 to 6 the list is refilled without a backup. Types below 3 are always refilled and backed
// up, even when t equals n.
typechange typechangeplan(int32_t t, int32_t n, uint8_t mosmd) {
    typechange c;
    if (n == refttype) {
        // Choosing the reference type again while already on it does not enter it a second time.
        c.enterref = t < refttype;
        return c;
    }
    if (!isgroup(n)) return c;
    c.settype = true;
    c.leaveref = mosmd == mdref;
    c.keepvariant = samevariantlist(t, n) && n >= 3;
    c.refill = !c.keepvariant;
    c.backup = !samebackupgroup(t, n) || n < 3;
    return c;
}

// The first flag tells whether dr is the destination image number; the second is false only when
// dq is 1 and dp is non-zero.
refexit leaverefplan(int32_t dr, int32_t dstimgnm, int32_t dq, int32_t dp) {
    return {dr == dstimgnm, !(dq == 1 && dp != 0)};
}

// Mode mdref takes precedence for buttons 3 to 5 and silences 1 and 2. Visibility is not checked,
// so a result only says what the button would do if pressed.
buttonact buttonaction(int32_t k, int32_t t, uint8_t mosmd, bool padshown) {
    const bool ref = mosmd == mdref;
    const bool colour = t >= 3 && t <= 10;
    // Mesh buttons keep working in mode mdpending too; the colour buttons have no such mode test.
    const bool meshedit = t >= 0 && t <= 2 && (mosmd == mdidle || mosmd == mdpending);
    switch (k) {
    case 1:
        return !ref && meshedit && t <= 1 ? buttonact::eqtox : buttonact::none;
    case 2:
        return !ref && colour ? buttonact::conjnc : buttonact::none;
    case 3:
        return ref ? buttonact::culw : colour ? buttonact::reset : buttonact::none;
    case 4:
        return ref ? buttonact::culh : colour ? buttonact::fix : buttonact::none;
    case 5:
        if (ref) return buttonact::setone;
        if (colour) return padshown ? buttonact::add30 : buttonact::init;
        return meshedit ? buttonact::add90 : buttonact::none;
    default:
        return buttonact::none;
    }
}

QString addangle(const QString& p5, float step) {
    float v = 0;
    if (!readnumber(p5, v)) return QStringLiteral("0");
    // fmod keeps the sign of its argument, hence the extra turn below: "350" plus 30 gives 20, and
    // "-120" plus 30 gives -90 and then 270.
    float r = std::fmod(v + step, 360.0f);
    if (r < 0) r += 360.0f;
    return floattext(r);
}

// Mode mdpending locks every control set here. Mode mdref locks only the menus and the variant
// list, leaving the type list usable so that the mode can be left by choosing another type.
oplocks operationenable(int32_t meshon, uint8_t mosmd) {
    oplocks l;
    const bool notpending = mosmd != mdpending;
    const bool free = notpending && mosmd != mdref;
    l.filemenu = l.selectgridmenu = meshon >= 3 && free;
    l.comboBoxVr = free;
    l.comboBoxTransType = l.displaymenu = l.comboBoxImg = l.buttonSwitchImg = l.buttonSwitch3rd =
        l.buttonSwitchDst = notpending;
    return l;
}

// Height to width of the placed size, relative to the image's own proportions; 1 means they are
// kept. A 200 x 100 image placed at 100 x 50 gives 200 * 50 / 100 / 100 = 1.000, at 100 x 100 it
// gives 2.000. Zero divisors give asterisks instead.
QString refratio(const magnfd& mgn, int32_t imgw, int32_t imgh) {
    if (mgn.w == 0 || imgh == 0) return QStringLiteral("*****");
    const float r = float(imgw) * mgn.h / mgn.w / float(imgh);
    return cformat(QStringLiteral("{0:F3}"), {r});
}

// The entries follow the slots of reflabels; the unset first one belongs to the hidden box.
std::array<std::optional<QString>, 6> reftext(const magnfd& mgn, int32_t imgw, int32_t imgh) {
    const QString f0 = QStringLiteral("{0:F0}");
    return {std::nullopt,         cformat(f0, {mgn.x}), cformat(f0, {mgn.y}),
            cformat(f0, {mgn.w}), cformat(f0, {mgn.h}), refratio(mgn, imgw, imgh)};
}

// Returns true just for width and height, the two fields refratio depends on, so the caller knows
// the ratio text is out of date. Other slots, the ratio box included, store nothing.
bool refstore(magnfd& mgn, int32_t k, const QString& text) {
    const float v = tofloat(text);
    switch (k) {
    case 1:
        mgn.x = v;
        return false;
    case 2:
        mgn.y = v;
        return false;
    case 3:
        mgn.w = v;
        return true;
    case 4:
        mgn.h = v;
        return true;
    default:
        return false;
    }
}

namespace {
// The ratio box as "cul W" and "cul H" read it: 1 when it is not a number or 0.
float ratioof(const QString& t5) {
    const float r = tofloat(t5);
    // culw divides by this value, so zero must not get through.
    return r == 0 ? 1.0f : r;
}

// Rounds up to whole pixels, 99.2 to 100; an infinite or NaN result becomes 0.
float ceilsize(float v) {
    return std::isfinite(v) ? std::ceil(v) : 0.0f;
}
} // namespace

// Solves the refratio formula for the width: a 200 x 100 image with height 100 and ratio 2 gives
// 200 * (100 / 2) / 100 = 100.
float culw(const QString& t4, const QString& t5, int32_t imgw, int32_t imgh) {
    if (imgh == 0) return 0;
    return ceilsize(float(imgw) * (tofloat(t4) / ratioof(t5)) / float(imgh));
}

// The counterpart for the height: the same image with width 100 and ratio 2 gives 100 * (2 * 100)
// / 200 = 100.
float culh(const QString& t3, const QString& t5, int32_t imgw, int32_t imgh) {
    if (imgw == 0) return 0;
    return ceilsize(float(imgh) * (ratioof(t5) * tofloat(t3)) / float(imgw));
}

// Parameter k comes from box k, so the slot order of the label and enabling tables is also the
// parameter order.
opparams readparams(const std::array<QString, 6>& text, int32_t vclck) {
    opparams p;
    for (size_t k = 0; k < 6; ++k) p.p[k] = readparam(text[k]);
    p.vclck = vclck;
    return p;
}

} // namespace morvane
