// What a mesh window draws over its picture: the point buffer (mesh points in buffer pixels,
// with the uncommitted state of a pointer gesture), the selection box, and the drawing of mesh
// lines, mask marks, point markers, frames and the figures the mesh operations ask for. Kept
// apart from the window so that it can be built and drawn on a plain picture.
#pragma once

#include "core/types.h"
#include "mesh/dtm.h"
#include "ui/gesture.h"
#include "ui/viewcoords.h"

#include <array>
#include <cstdint>
#include <vector>

class QPainter;

namespace morvane {

class mshbs;
class seld;

// One point of the point buffer. pos: the point; mask: the two mask flags of the cell whose
// upper-left corner it is; mrk: top-left corner of the point marker; selv: selection (x 0 or
// 100). The second four are the state at the last rebuild.
struct mshbufrec {
    posint pos, mask, mrk, selv;
    posint pos0, mask0, mrk0, selv0;
};

class overlaystate : public virtual viewcoords {
  public:
    std::vector<mshbufrec> mshbuf;
    int32_t mshbufwd = -1, mshbufht = -1; // grid the point buffer was made for

    // The selection box as drawn, moved along while the selection is dragged.
    selectionframe boxps{};

    uint8_t meshon = meshall; // what is drawn over the picture
    uint8_t submesh = 0;      // 1 orientation arrows, 2 fitted lattice of the selection
    std::array<posflt, 10> arrow{};
    mshclr mclr{0};

    int32_t grdszfct = 5; // point size factor: 3, 5 or 7
    int32_t grdsz1 = 0;   // half a marker
    int32_t grdsz2 = 0;   // side of a marker
    std::array<posint, 2> grdsz{};

    gesturepoints clkps{}; // the pointer gesture's points

    // Buffer pixels of an image point, rounded.
    posint tobuf(posflt p) const;
    // The same without rounding.
    posflt tobuff(posflt p) const;

    // The marker sizes for the present magnification and point size factor.
    void markersizes();
    // Rebuilds every record from the mesh (points), the mask mesh (mask flags) and the
    // selection; makes a new table when the grid changed.
    void rebuildrecords(const mshbs& msh, const mshbs& maskmsh, const seld& sel);
    // Record i rebuilt from the models, the copies included.
    void rebuildrecord(size_t i, const mshbs& msh, const mshbs& maskmsh, const seld& sel);
    // The selection box from the selection's point box.
    void selectionbox(const seld& sel);

    // The overlay for the present meshon and submesh, drawn with g (which paints in buffer
    // pixels). sel gives the fitted lattice of submesh 2; wd, ht the grid of the records.
    void drawoverlay(QPainter& g, const seld* sel) const;
};

} // namespace morvane
