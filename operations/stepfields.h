// Step fields of the colour edits: the click on the colour control pad and the colour ramp by
// a click in the image. applystep (colourops.h) writes them into the colour planes.
#pragma once

#include "core/types.h"
#include "operations/colourops.h"

#include <cstdint>
#include <optional>

namespace morvane {

class mshbs;
class seld;

// Step unit of a pad click at height y for type t, variant vi: the full unit clkclr[t] * 0.3
// at the top edge, 0 on the middle line y = 80, the negative unit at y = 160; 400 times that
// for the brightness-by-colour variants of the colour axes.
float padunit(int32_t y, int32_t t, int32_t vi);

// Step field of a click at (x, y) on the colour control pad: the left half (x <= 25) adds the
// unit at every point, the right half (x >= 30) a parabola across the selection, twice the unit
// on the centre line, 0 at the selection's edges, varying along the direction p5 degrees (0:
// top to bottom, 90: left to right). Empty for a click in the gap between the halves, a type
// or variant that is not a colour variant, or a selection that does not fit the mesh.
std::optional<stepfield> padstep(int32_t x, int32_t y, int32_t t, int32_t vi, float p5,
                                 const seld& sel, const mshbs& msh);
// The same into q, reusing its storage; returns false where padstep is empty.
bool padstep(int32_t x, int32_t y, int32_t t, int32_t vi, float p5, const seld& sel,
             const mshbs& msh, stepfield& q);

// A ramp click at clk (image pixels) that does nothing at all, not even a re-render: no point
// is selected or the click is exactly on the centre of the selection's bounding box.
bool rampidle(posflt clk, const seld& sel);

// Step field of a ramp click at clk: a linear ramp across the selection rising towards the
// click, steeper the farther the click is from the selection's centre; by grid index for the
// index shapes, by point position for "Pixel-Linear" and "B-by-C Pixel". Empty when the click
// is idle, for the constant variants (which change nothing) and where padstep is empty.
std::optional<stepfield> rampstep(posflt clk, int32_t t, int32_t vi, const seld& sel,
                                  const mshbs& msh);
// The same into q, reusing its storage; returns false where rampstep is empty.
bool rampstep(posflt clk, int32_t t, int32_t vi, const seld& sel, const mshbs& msh, stepfield& q);

} // namespace morvane
