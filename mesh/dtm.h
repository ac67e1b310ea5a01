// Documents of the slot table, the slot table itself, mesh bundles and the mesh drawing colour
// schemes.
#pragma once

#include "core/imgd.h"
#include "core/types.h"
#include "mesh/mshbs.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace morvane {

// A mesh together with its selection and its per-triangle data, always of one size.
class mshp {
  public:
    mshbs msh;
    seld sel;
    mshch mch;

    mshp(int32_t mx, int32_t my, int32_t t);
    explicit mshp(mshbs m);
    mshp(const mshp& d); // deep copies of msh and sel; mch made anew, not computed
    mshp(const mshp& d, int32_t w0, int32_t w1, int32_t h0, int32_t h1, int32_t ch); // resize
    mshp& operator=(const mshp&) = delete;

    // What refresh recomputes: the fit and box of the points, the triangle maps, the
    // selection's flags, the selection's fit and boxes, the soft-mask rays (destination only)
    // and the colour coefficients (meshes with colour planes only).
    static constexpr uint32_t rffit = 1, rftriangles = 2, rfselection = 4, rfsummary = 8,
                              rfmask = 16, rfcolour = 32;
    // After a move of points.
    static constexpr uint32_t rfpoints = rffit | rftriangles | rfsummary;
    static constexpr uint32_t rfall = rfpoints | rfselection | rfmask | rfcolour;

    // The one ordered recompute of everything derived from the mesh and the selection flags;
    // parts narrows it to what an edit changed.
    void refresh(uint32_t parts = rfall);
};

// One slot of the slot table: a picture, its working copies and, for sources and the
// destination, a mesh bundle (references share the destination's bundle).
class dtm {
  public:
    std::shared_ptr<imgd> img; // the picture as loaded or made (destination: the background)
    std::shared_ptr<imgd> imd; // working copy (source: warp input; destination: composite)
    std::shared_ptr<imgd> imt; // destination only: warped sources before colour correction
    std::shared_ptr<mshp> msh; // mesh bundle; for a reference the destination's, shared
    QString imgname;           // label of img
    QString imdname;           // label of imd
    std::optional<magnfd> mgn; // placement of a reference picture
    uint8_t type = 0;          // 0 source, 1 destination, 2 reference

    dtm() = default;
    dtm(std::shared_ptr<imgd> im, int32_t mx, int32_t my, uint8_t t); // start-up
    dtm(const dtm&) = delete;
    dtm& operator=(const dtm&) = delete;

    void makeimd();
    void makeimd(const imgd& d);
    void refmake();
};

// Colours with which meshes are drawn: lines and markers, every fifth line, frames and boxes.
class mshclr {
  public:
    int32_t num = 0;
    QColor mn1, mn2, rct;

    explicit mshclr(int32_t n = 0);
    void mshclrset();
    void mshclrinc();
};

// The slot table: dt[0][p] sources; dt[1][0] destination; dt[1][p], p >= 1, references.
using slottable = std::array<std::array<std::shared_ptr<dtm>, imgmax>, 2>;

} // namespace morvane
