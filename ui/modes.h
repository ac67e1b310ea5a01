// The codes the windows compare, by name (the pointer modes are in operations/pointermodes.h):
// the mesh window's display modes, file dialog modes and conditions, picture list kinds,
// announcement concerns.
#pragma once

#include "operations/pointermodes.h"

#include <cstdint>

namespace morvane {

// What a mesh window draws over its picture (meshon): nothing; only the selection; every
// fifth mesh line; the mesh lines and the mask; the point markers; the markers and the mask;
// all of it. Point markers are shown from meshgrid up, mesh lines or markers from meshlines.
inline constexpr uint8_t meshhidden = 0, meshselected = 1, meshfifth = 2, meshlines = 3,
                         meshgrid = 4, meshgridmask = 5, meshall = 10;

// Modes of the file dialog: adding a picture, replacing the displayed one, saving a picture,
// loading a mesh, saving a mesh; the modes below dlgimagemodes are those of pictures.
inline constexpr int32_t dlgadd = 1, dlgreplace = 2, dlgsaveimage = 11, dlgloadmesh = 21,
                         dlgsavemesh = 31, dlgimagemodes = 20;
// Conditions of the dialog's chosen item: read from a file, a temporary picture, another
// slot's picture, the current item, another slot's working picture; from cdtnunusable on
// nothing can be taken: not a picture (or not a mesh), no such file.
inline constexpr int32_t cdtnfile = 0, cdtntemporary = 1, cdtnother = 2, cdtncurrent = 4,
                         cdtnotherworking = 5, cdtnunusable = 80, cdtnnotkind = 90,
                         cdtnmissing = 100;

// Kinds of the picture list's entries: a source's colour-adjusted picture, a row-1 working
// picture (composite or reference), a source's loaded picture, the background.
inline constexpr int32_t kindsrcclr = 0, kindworking = 1, kindsrcorg = 2, kindbackground = 3;

// What an announcement concerns: a document replaced, added or deleted (changeimage,
// combonew); a document's pictures rendered again or its mesh objects replaced (redrawothersm,
// redraweach).
inline constexpr int32_t docreplaced = 1, docadded = 2, docdeleted = 3;
inline constexpr int32_t rerendered = 1, meshreplaced = 2;

} // namespace morvane
