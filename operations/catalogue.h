// The operation catalogue as data: types and variants, the panel's labels, buttons and enabling
// rules, the type-change decisions, the window locks, and the small panel arithmetic ("+90deg",
// reference placement values, parameter reading). The window applies these results to widgets.
#pragma once

#include "core/types.h"
#include "operations/opcommon.h"
#include "operations/pointermodes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace morvane {

// ---------------------------------------------------------------------------------------------
// Types and variants

inline constexpr int32_t ntrnsftype = 12; // 0..10 mesh and colour types, 11 "replace Ref"
inline constexpr int32_t refttype = 11;

// Every distinct variant; types 3..10 share their lists as the variant table says.
enum class opvar : uint8_t {
    none, // not a variant of the type (index out of range)
    movesize,
    scalerotate,
    parallelogram,
    trapezoid1,
    trapezoid2,
    perspective,
    fanshape,
    cylinder,
    ellipse,
    rectanglemesh,
    arraymesh,
    leanmesh,
    copyinmesh,
    copyfrom2nd,
    reflection,
    jamgrid,
    plowgrid,
    adddelmesh,
    insertmesh,
    deletemesh,
    mask,
    meshlinear,
    pixellinear,
    pointwise,
    assignconst,
    contrast2,
    addavg,
    brightbycolor,
    bbycpixel,
    bbycpoint,
    bbycconst,
    replaceref,
};

// The twelve type texts, "Transform" .. "replace Ref".
const QStringList& trnsftypetexts();
// Entries of comboBoxTransType: indices 0..10, plus "replace Ref" for a reference image.
QStringList ttypeitems(bool isref);

// How ttypemenu(ch != 0) adjusts the last entry of a list of `count` entries.
enum class ttypeedit : uint8_t { none, removeref, appendref };
ttypeedit ttypeadjust(int32_t count, bool isref, uint8_t mosmd);

// Variant texts of type t in list order; empty for an unknown type.
const QStringList& trnsfvariants(int32_t t);
// The variant at index vi of type t's list, or opvar::none.
opvar variantof(int32_t t, int32_t vi);

// ---------------------------------------------------------------------------------------------
// Labels and buttons (trnsflabel)

struct panellabels {
    std::array<QString, 6> label;     // labelV0..labelV5
    std::array<bool, 6> boxvisible{}; // textBoxV0..V5: visible exactly when the label is not empty
    std::array<QString, 6> button;    // buttonV0..V5 texts; hidden ones carry "--"
    std::array<bool, 6> buttonvisible{}; // buttonV0 is never visible
};

// Panel texts of variant vi of type t (0..10); type 11 and unknown variants give an empty panel.
panellabels trnsflabel(int32_t t, int32_t vi);
// Panel texts of reference placement for reference slot dr with an image of imgw x imgh pixels.
panellabels reflabels(int32_t dr, int32_t imgw, int32_t imgh);

// ---------------------------------------------------------------------------------------------
// Enabling and default texts (trnsfenable)

struct enablein {
    uint8_t mosmd = mdidle;
    int32_t meshon = 10;
    int32_t viewkind = 0; // kind of the window's first view: 0, 1 rendered; 2, 3 plain image
    int32_t doctype = 0;  // displayed document: 0 source, 1 destination, 2 reference
    int32_t ptsm = 0, sqsm = 0, trsm = 0, lnsm = 0, clsm = 0; // counts of the window's selection
    // Move-Size: size of the selection's drawn bounding box (display pixels / magnification).
    float movew = 0, moveh = 0;
    std::array<QString, 6> text;    // current texts of textBoxV0..V5
    int32_t dq = 0, dp = 0, dr = 0; // displayed document's row and index; reference being placed
};

struct panelstate {
    bool held = false;                          // the variant's condition holds
    std::array<std::optional<QString>, 6> text; // text to write per box; nullopt: unchanged
    std::array<bool, 6> boxenabled{};
    std::array<bool, 6> buttonenabled{};
    bool padshown = false; // the colour control pad
};

// What trnsfenable writes and enables for variant vi of type t (t = 11: reference placement).
panelstate trnsfenable(int32_t t, int32_t vi, const enablein& in);

// ---------------------------------------------------------------------------------------------
// Changing the operation type

// Indices 0..10 with the same variant list: {0}, {1, 2}, {3, 4, 5}, {6, 7}, {8, 9, 10}.
bool samevariantlist(int32_t t, int32_t n);
// Indices 0..10 sharing the colour backup: {0, 1, 2}, {3, 4}, {5, 6, 7}, {8, 9, 10}.
bool samebackupgroup(int32_t t, int32_t n);

// The steps of comboBoxTransType_SelectedIndexChanged, to be run in this order: enterref, or
// settype, leaveref, then keepvariant (trnsflabel + trnsfenable) or refill (trnsfmenu), then
// backup (backupclr and textBoxV5 = "0"); and in every case operationenable afterwards.
struct typechange {
    bool enterref = false;    // reftext, mosmd = mdref, dr = dp, trnsftype = 11, trnsfmenu
    bool settype = false;     // trnsftype = n (n < 11)
    bool leaveref = false;    // leave reference placement first (see leaverefplan)
    bool keepvariant = false; // keep the variant: trnsflabel, trnsfenable
    bool refill = false;      // trnsfmenu
    bool backup = false;      // backupclr, textBoxV5 = "0"
};
// t: old trnsftype, n: new index (an index outside 0..11, as of a cleared list, does nothing).
typechange typechangeplan(int32_t t, int32_t n, uint8_t mosmd);

struct refexit {
    bool rerender = false;    // wait image and transfrma: the placed reference is the background
    bool removeentry = false; // remove "replace Ref" from comboBoxTransType
};
refexit leaverefplan(int32_t dr, int32_t dstimgnm, int32_t dq, int32_t dp);

// ---------------------------------------------------------------------------------------------
// Buttons

enum class buttonact : uint8_t {
    none,
    eqtox,
    conjnc,
    culw,
    culh,
    reset,
    fix,
    setone,
    add30,
    init,
    add90
};
// The action of buttonV<k> (0..5) for type t in window mode mosmd, with the pad shown or not.
buttonact buttonaction(int32_t k, int32_t t, uint8_t mosmd, bool padshown);

// "+90deg" / "+30deg": (p5 + step) modulo 360, a negative remainder plus 360, as default text;
// a text that does not read as a number gives "0".
QString addangle(const QString& p5, float step);
inline const QString setonetext = QStringLiteral("1.000");

// ---------------------------------------------------------------------------------------------
// Window locks (operationenable)

struct oplocks {
    bool filemenu = false, selectgridmenu = false, comboBoxVr = false, comboBoxTransType = false,
         displaymenu = false, comboBoxImg = false, buttonSwitchImg = false, buttonSwitch3rd = false,
         buttonSwitchDst = false;
};
oplocks operationenable(int32_t meshon, uint8_t mosmd);

// ---------------------------------------------------------------------------------------------
// Reference placement

// Texts of textBoxV1..V5 (entry 0 is never written): left, top, drawn width and height as "F0",
// and the height-to-width ratio of the drawn picture relative to the image's as "F3", or "*****"
// when the drawn width is 0.
std::array<std::optional<QString>, 6> reftext(const magnfd& mgn, int32_t imgw, int32_t imgh);
QString refratio(const magnfd& mgn, int32_t imgw, int32_t imgh);

// Stores the value of box k (1 left, 2 top, 3 drawn width, 4 drawn height) into the placement.
// Returns true when textBoxV5 must show the ratio again (a width or height change).
bool refstore(magnfd& mgn, int32_t k, const QString& text);

// "cul W": drawn width for the drawn height in textBoxV4 (t4) and the ratio in textBoxV5 (t5).
float culw(const QString& t4, const QString& t5, int32_t imgw, int32_t imgh);
// "cul H": drawn height for the drawn width in textBoxV3 (t3) and the ratio in textBoxV5 (t5).
float culh(const QString& t3, const QString& t5, int32_t imgw, int32_t imgh);

// ---------------------------------------------------------------------------------------------
// Parameters

// The six box texts as an operation reads them; vclck is the box last entered.
opparams readparams(const std::array<QString, 6>& text, int32_t vclck = 0);

} // namespace morvane
