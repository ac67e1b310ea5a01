// The image-to-buffer mapping and the pointer mode of a window, shared by the window and
// what draws over its picture.
#pragma once

#include "core/types.h"
#include "ui/modes.h"

#include <cstdint>

namespace morvane {

struct viewcoords {
    posflt cppt{0, 0};      // image point at the buffer's top-left corner
    float dspmg = 1;        // screen pixels per image pixel
    uint8_t mosmd = mdidle; // pointer mode of the window
};

} // namespace morvane
