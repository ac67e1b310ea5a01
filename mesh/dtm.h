// Documents of the slot table, mesh bundles, mesh drawing colour schemes, and the work records
// the render driver hands to its parallel passes.
#pragma once

#include "core/imgd.h"
#include "core/types.h"
#include "mesh/mshbs.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"

#include <QColor>
#include <QString>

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

class thimg;

// Work record of the triangle passes.
class thdd {
public:
    int32_t step = 0;
    int32_t stop = 0;
    int32_t trch = 0;                 // 1 all, 2 only flagged in tr, 0 all of the given range
    const uint8_t* tr = nullptr;      // per-triangle redraw flags, or none
    hsvclr* const* bckptr = nullptr;  // background rows, or none
    dtm* ds = nullptr;                // the document being rendered
    const thimg* wb = nullptr;        // bitmap the colour pass writes its own pixels into, or none
};

// Base address and row stride of a locked box of a bitmap.
struct bitmapdata {
    uint8_t* scan0 = nullptr;
    qsizetype stride = 0;
};

// Work record of the write-back pass.
class thimg {
public:
    imgd* img = nullptr;
    int32_t step = 0;
    int32_t ix0 = 0, ix1 = 0, iy0 = 0, iy1 = 0;
    bitmapdata lock;
};

} // namespace morvane
