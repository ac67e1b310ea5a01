// The codes the mesh window keeps its pointer state in, by name.
#pragma once

#include <cstdint>

namespace morvane {

// Pointer modes (mosmd): placing a reference, idle, a press on a point, on a selected point,
// inside the selection box, a point being dragged, a press elsewhere, a rubber band, the
// selection being moved, a right drag, a right press, a reference being zoomed or dragged, an
// operation armed by a press into the picture, and an operation waiting to be applied.
inline constexpr uint8_t mdref = 2, mdidle = 4, mdpoint = 5, mdselpoint = 6, mdbox = 7, mddrag = 8,
                         mdelse = 9, mdband = 10, mdmove = 11, mdrdrag = 14, mdright = 15,
                         mdrefzoom = 16, mdrefdrag = 17, mdarmed = 18, mdpending = 19;

} // namespace morvane
