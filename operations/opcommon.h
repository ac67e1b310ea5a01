// Pieces shared by the mesh and colour operations: the parameters read from the panel, the
// overlay request of the geometric operations, and the range guard of computed points.
#pragma once

#include "core/textfmt.h"
#include "core/types.h"

#include <QString>

#include <cmath>
#include <cstdint>

namespace morvane {

// The six parameter boxes as read when an operation runs, and the box last entered.
struct opparams {
    float p[6]{};
    int32_t vclck = 0; // 0..5: the box last entered or edited; picks the sub-mode where boxes do

    // Integer part (toward zero) of box k, as the grid-structure operations read it.
    // Values far outside any mesh size read as 0, which every operation refuses alike.
    int32_t n(int k) const { return p[k] > -1e9f && p[k] < 1e9f ? int32_t(p[k]) : 0; }
};

// Reads one parameter box as the panel does: culture-aware, anything unreadable is 0.
inline float readparam(const QString& text) {
    return tofloat(text);
}

// What the window draws over the mesh after a geometric operation.
struct overlayreq {
    uint8_t submesh = 0; // 0 nothing, 1 the two orientation arrows, 2 the fitted lattice
    posflt arrow[10]{};
};

// Computed points stay inside (-150000, 150000); both coordinates are replaced together.
inline posflt rangeguard(posflt q) {
    if (!(q.x > -150000.0f && q.y > -150000.0f)) q = {-150000.0f, -150000.0f};
    if (!(q.x < 150000.0f && q.y < 150000.0f)) q = {150000.0f, 150000.0f};
    return q;
}

// Turns (x, y) by th radians (clockwise on screen, since y grows downward).
inline posflt rotate(posflt v, double th) {
    const double c = std::cos(th), s = std::sin(th);
    return {float(v.x * c - v.y * s), float(v.x * s + v.y * c)};
}

} // namespace morvane
