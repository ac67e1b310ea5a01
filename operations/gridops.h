// Grid-structure operations ("Add-Del Mesh"): Jam Grid, Plow Grid, Add-Del Mesh, Insert Mesh
// and Delete Mesh, as a preview on a working copy and as a commit over every mesh document.
#pragma once

#include "mesh/dtm.h"
#include "mesh/mshbs.h"
#include "mesh/seld.h"
#include "operations/opcommon.h"

#include <QString>

#include <optional>

namespace morvane {

enum class gridvariant { jam, plow, adddel, insert, del };

// The variant named by its panel text ("Jam Grid", "Plow Grid", "Add-Del Mesh", "Insert Mesh",
// "Delete Mesh"); none for any other text.
std::optional<gridvariant> gridvariantof(const QString& s);

// Preview. Reshapes the mesh of the displayed document d (with d's own selection flags) under
// the structural selection bsel into a working copy of type 3 whose mask is reshaped from dmsk
// (the destination's mask, indexed like d's points; none reads as all open). msh and sel are
// replaced by the working copy and a new selection of its dimensions. The counts come from
// prm.n(0..3), the sub-mode of Jam Grid, Plow Grid and Delete Mesh from prm.vclck.
void transfmsheachmk(gridvariant v, mshbs& msh, seld& sel, const dtm& d, const posbyt* dmsk,
                     const seld& bsel, const opparams& prm);

// Commit of one document d: msh enters as a type-0 copy of d's mesh and leaves reshaped as a
// type-0 mesh with all nine colour planes and no mask; sel becomes its new selection, carrying
// d's own selection flags. Points and flags agree with transfmsheachmk for the same inputs.
void transfmsheachcl(gridvariant v, mshbs& msh, seld& sel, const dtm& d, const seld& bsel,
                     const opparams& prm);

// The whole commit over the slot table. The structural selection is a copy of the displayed
// document's selection taken first. The destination (dt[1][0]) is reshaped, takes over the mask
// of the preview's working copy workmsh (or, when that does not fit, reshapes its own mask),
// becomes type 1 and has its bundle's mesh, selection and cell data replaced in place, so that
// references sharing the bundle see the new mesh; every present source is reshaped likewise
// without a mask. Afterwards every mesh of the table has the same dimensions.
void commitgrid(gridvariant v, slottable& dt, const dtm& displayed, const mshbs& workmsh,
                const opparams& prm);

} // namespace morvane
