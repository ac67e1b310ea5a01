// Work records the render driver hands to its parallel passes.
#pragma once

#include "core/imgd.h"
#include "mesh/dtm.h"
#include "render/ownermap.h"

#include <cstdint>

namespace morvane {

class thimg;

// Work record of the triangle passes.
class thdd {
  public:
    int32_t step = 0;
    int32_t stop = 0;
    int32_t trch = 0;                // 1 all, 2 only flagged in tr, 0 all of the given range
    const uint8_t* tr = nullptr;     // per-triangle redraw flags, or none
    hsvclr* const* bckptr = nullptr; // background rows, or none
    dtm* ds = nullptr;               // the document being rendered
    const thimg* wb = nullptr;       // bitmap the colour pass writes its own pixels into, or none
    // Owner map and tag of the colour pass when they are not the engine's own: the full render
    // claims the colour pass into a second map while the warp reads the first.
    const ownermap* own = nullptr;
    ownermap::entry tag = 0;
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
