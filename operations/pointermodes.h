// The pointer modes (mosmd) of the picture windows, by name; the windows and the operation
// catalogue's decisions compare them.
#pragma once

#include <cstdint>

namespace morvane {

// Placing a reference, idle, a press on a point, on a selected point, inside the selection box,
// a point being dragged, a press elsewhere, a rubber band, the selection being moved, a right
// drag, a right press, a reference being zoomed or dragged, an operation armed by a press into
// the picture, and an operation waiting to be applied.
inline constexpr uint8_t mdref = 2, mdidle = 4, mdpoint = 5, mdselpoint = 6, mdbox = 7, mddrag = 8,
                         mdelse = 9, mdband = 10, mdmove = 11, mdrdrag = 14, mdright = 15,
                         mdrefzoom = 16, mdrefdrag = 17, mdarmed = 18, mdpending = 19;

// Pointer modes of the image-only window beside idle: a left press, a measuring drag, a
// measurement shown after the release, a right press that zooms with the wheel.
inline constexpr uint8_t mdpressed = 5, mdmeasuring = 6, mdshown = 7, mdzooming = 8;

} // namespace morvane
