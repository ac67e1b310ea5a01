// The "Transform" variants that work on the selected pattern as a whole: "Copy in Mesh" (the
// pattern to another place of the same grid), "Copy from 2nd" (positions taken from the mesh of a
// second document) and "Reflection" (the pattern mirrored in positions and grid indices).
#pragma once

#include "operations/opcommon.h"

#include <cstdint>

namespace morvane {

class mshbs;
class seld;

// Sub-modes of "Copy from 2nd", one per parameter box (the box entered, vclck, picks it).
enum copy2ndmode : int32_t {
    copysimple = 0, // "Simple": each selected point takes the second mesh's position
    copyrect = 1,  // "Rect.": the second mesh's pattern box fitted uniformly into the selection box
    copyxaxis = 2, // "X-axis": mean column direction onto this mesh's, same grid location
    copyyaxis = 3, // "Y-axis": mean row direction onto this mesh's, same grid location
    copypara = 4,  // "Para.": the second mesh's fitted lattice mapped onto this one's
};

// Sub-modes of "Reflection", one per parameter box.
enum reflectmode : int32_t {
    reflectlr = 0,   // "L-R": columns and x mirrored
    reflectud = 1,   // "U-D": rows and y mirrored
    reflectboth = 2, // "Both"
};

// All three write the preview of a pending edit into the working copy (workmsh, worksel), which
// must have the document's dimensions. Each recomputes the working points from the document's
// mesh and selection, so a later call replaces an earlier one, whatever its sub-mode; only the
// flags of the document selection are read (its centre, size and index range are measured
// here). On return the working selection's derived data (checksel) and its boxes over the
// working points (selaveragebox) are current. None of them asks for an overlay (submesh 0).

// "Copy in Mesh": the selected pattern moves by whole grid steps, "X+" columns (prm.p[0]) and
// "Y+" rows (prm.p[1]), clamped so that its index rectangle stays in the grid. The selection
// moves with it; the pattern keeps its shape and lands centred on the target points' box. The
// source points keep their positions.
void copyinmesh(const mshbs& docmsh, const seld& docsel, const opparams& prm, mshbs& workmsh,
                seld& worksel);

// "Copy from 2nd" (submode: copy2ndmode): the selected points of the working selection take
// positions derived from m2, the mesh of the second document (same dimensions). Fits that are
// degenerate (a pattern collapsed onto a line) make "X-axis", "Y-axis" and "Para." fall back to
// the rectangle fit of "Rect.". worksel.xavgbox is left holding the selection's box in m2. A
// sub-mode out of range, or an m2 of other dimensions, leaves the document positions.
void copyfrom2nd(int32_t submode, const mshbs& docmsh, const seld& docsel, const mshbs& m2,
                 mshbs& workmsh, seld& worksel);

// "Reflection" (submode: reflectmode): the index rectangle of the selection is mirrored about
// its middle column (row) and the selected positions about the centre of their box, so flags and
// positions move together. A sub-mode out of range leaves the document as it is.
void reflection(int32_t submode, const mshbs& docmsh, const seld& docsel, mshbs& workmsh,
                seld& worksel);

} // namespace morvane
