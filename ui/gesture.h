// The points a pointer gesture keeps: where it was pressed and where it is now, the rubber
// band, the hit, and the selection box as drawn. Each record also gives its points by number,
// in the order its fields are listed.
#pragma once

#include "core/types.h"

#include <cstddef>

namespace morvane {

// Points of a gesture in a mesh window, in buffer pixels unless said otherwise.
struct gesturepoints {
    posint press;    // the press point
    posint now;      // the latest point
    posint bandmin;  // the rubber band's minimum corner
    posint bandmax;  // its maximum corner
    posint bandsize; // bandmax - bandmin
    posint hit;      // grid index (column, row) of the point or cell the press hit
    posint area;     // the press point relative to the picture area, in window pixels
    posint& operator[](size_t k);
    const posint& operator[](size_t k) const;
};

// Points of a gesture in image pixels.
struct pointerpoints {
    posflt press;    // the press point (the start of a measuring line)
    posflt now;      // the latest point (its end)
    posflt local;    // (u, v) of the press in the triangle it hit, (0, 0) for a point
    posflt triangle; // x: the triangle hit, 0 upper-left or 1 lower-right, -1 no cell
    posflt& operator[](size_t k);
    const posflt& operator[](size_t k) const;
};

// The selection box of a mesh window, in buffer pixels. The frame is the selected points'
// box grown by half a marker on every side, by a whole marker for a single point.
struct selectionframe {
    posint frame0;     // the frame's top-left corner
    posint frame1;     // its bottom-right corner
    posint state;      // x: 0 no selected point, 100 several, 101 exactly one
    posint drawn0;     // top-left corner of the selected points' box as drawn
    posint drawn1;     // its bottom-right corner
    posint model0;     // the same corners from the model, where a move of the selection starts
    posint model1;     //
    posint modelstate; // the state from the model
    posint& operator[](size_t k);
    const posint& operator[](size_t k) const;
};

namespace gesturefields {
inline constexpr posint gesturepoints::*gesture[] = {
    &gesturepoints::press,    &gesturepoints::now, &gesturepoints::bandmin, &gesturepoints::bandmax,
    &gesturepoints::bandsize, &gesturepoints::hit, &gesturepoints::area};
inline constexpr posflt pointerpoints::*pointer[] = {
    &pointerpoints::press, &pointerpoints::now, &pointerpoints::local, &pointerpoints::triangle};
inline constexpr posint selectionframe::*frame[] = {
    &selectionframe::frame0, &selectionframe::frame1,    &selectionframe::state,
    &selectionframe::drawn0, &selectionframe::drawn1,    &selectionframe::model0,
    &selectionframe::model1, &selectionframe::modelstate};
} // namespace gesturefields

inline posint& gesturepoints::operator[](size_t k) {
    return this->*gesturefields::gesture[k];
}
inline const posint& gesturepoints::operator[](size_t k) const {
    return this->*gesturefields::gesture[k];
}
inline posflt& pointerpoints::operator[](size_t k) {
    return this->*gesturefields::pointer[k];
}
inline const posflt& pointerpoints::operator[](size_t k) const {
    return this->*gesturefields::pointer[k];
}
inline posint& selectionframe::operator[](size_t k) {
    return this->*gesturefields::frame[k];
}
inline const posint& selectionframe::operator[](size_t k) const {
    return this->*gesturefields::frame[k];
}

} // namespace morvane
