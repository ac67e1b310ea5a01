// Mask edits: the preview of "Mask-on", "Mask-off" and "Invert" on the working copy of a
// pending edit, and the apply step that hands the edited mask to the destination mesh.
#pragma once

#include "core/types.h"
#include "mesh/dtm.h"
#include "mesh/mshbs.h"
#include "mesh/seld.h"

#include <cstdint>

namespace morvane {

// Sub-modes of the variant "Mask": the box entered last (3..5 do nothing).
inline constexpr int32_t maskon = 0, maskoff = 1, maskinvert = 2;
// Flag of a masked triangle.
inline constexpr uint8_t maskflag = 15;

// The working copy of a pending edit of types 0..2: the document's mesh with points and mask
// (type 3), its mask taken from the destination mesh, where the mask lives. A destination of
// another size leaves the copy's mask open.
mshbs maskworkcopy(const mshbs& docmsh, const mshbs& destmsh);

// Preview: every triangle of worksel with all three vertices selected (tr == 3) gets 15
// (Mask-on), 0 (Mask-off) or 15 minus its flag in dmsk (Invert) in workmsh's mask; all other
// flags keep their values. dmsk is the destination's stored mask with one entry per point of
// workmsh, or null for a destination without a mask (read as open). Does nothing when the
// selection or the working copy's mask does not fit the working copy.
void maskpreview(int32_t submode, const seld& worksel, const posbyt* dmsk, mshbs& workmsh);

// Apply: the destination mesh and the working copy exchange their mask arrays, and the
// destination's cell data recompute the soft-mask edges. The points stay as they are; the
// working copy, now holding the previous mask, is for the caller to drop. Returns false and
// changes nothing when the two masks are not of the destination's size.
bool maskapply(mshp& destbundle, mshbs& workmsh);

} // namespace morvane
