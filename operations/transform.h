// The formula variants of the operation type "Transform": nine shape transforms and three
// lattice variants that recompute the selected points of a working mesh from the document's
// mesh, and the commit that hands the result to the document.
#pragma once

#include "operations/opcommon.h"

#include <cstdint>

namespace morvane {

class mshbs;
class mshp;
class seld;

// The formula variants, numbered as in the variant list of "Transform".
enum class xformvariant : int32_t {
    movesize,      // "Move-Size"
    scalerotate,   // "Scale-Rotate"
    parallelogram, // "Parallelogram"
    trapezoid1,    // "Trapezoid1"
    trapezoid2,    // "Trapezoid2"
    perspective,   // "Perspective"
    fanshape,      // "FanShape"
    cylinder,      // "Cylinder"
    ellipse,       // "Ellipse"
    rectanglemesh, // "Rectangle Mesh"
    arraymesh,     // "Array Mesh"
    leanmesh,      // "Lean Mesh"
};

// Recomputes the points of workmsh that are selected in worksel from their positions in
// docmsh, never from workmsh, so repeated runs do not accumulate. The selection box, index
// range and fitted lattice come from docsel, whose summaries (savgbox, savg) must be current
// for docmsh. Unselected points of workmsh are not written. grdsz2 is the point-marker size
// of the display, which scales the orientation arrows. Returns what the window draws over
// the mesh. Does nothing and requests no overlay when the three point arrays differ in size.
overlayreq transformpoints(xformvariant v, const mshbs& docmsh, const seld& docsel,
                           const seld& worksel, const opparams& prm, float grdsz2, mshbs& workmsh);

// Applies a pending "Transform" edit: the document takes the point array of workmsh and the
// selection worksel, then its fits, boxes, selection summaries and triangle maps are
// recomputed. Colour planes and the mask of the document stay as they are. workmsh and
// worksel are left holding the old points and an emptied selection and are meant to be
// dropped. Returns false, changing nothing, when the sizes do not match the document.
bool committransform(mshp& doc, mshbs& workmsh, seld& worksel);

} // namespace morvane
