// Work buffers of one thread, kept between renders and grown to the largest box seen.
#pragma once

#include "core/hsvclr.h"
#include "core/types.h"
#include "render/maincore.h"

#include <vector>

namespace morvane {

struct maincore::scratch {
    std::vector<hsvclr> acc;    // accumulation buffer of the warp, one entry per box pixel
    std::vector<hsvclr> splat;  // splat buffer of the anti-aliased warp
    std::vector<posflt> uv;     // local coordinates of the box pixels
    std::vector<int32_t> spans; // columns [x0, x1) of each box row that can hold inside pixels
};

} // namespace morvane
