// Colour operations on a mesh's nine colour planes: the step rule that adds a field of step
// values, the constant assignment, "Conjnc", and the colour backup ("Fix", "Reset", "Init.").
#pragma once

#include "core/types.h"
#include "operations/opcommon.h"

#include <cstdint>
#include <vector>

namespace morvane {

class mshbs;
class seld;
class mshch;

// Step unit of a click, per operation type (types 0 to 2 are not colour types).
inline constexpr float clkclr[11] = {0, 0, 0, 0.5f, 6, 60, 0.5f, 0.8f, 0.25f, 0.25f, 0.25f};
// Factor between the numbers the user types or reads and the stored values, per type.
inline constexpr float numclr[11] = {0, 0, 0, 100, 1, 1, 100, 100, 100, 100, 100};

// Unit direction in the chroma plane (rc, gb) of colour axis a: 0 Red-Cyan (1, 0),
// 1 Green-Magenta (-0.5, sn60), 2 Blue-Yellow (-0.5, -sn60).
posflt clrv(int32_t a);

// Number of variants of colour type t (4, 6 or 8); 0 when t is not a colour type.
int32_t clrvariants(int32_t t);

// Step value per mesh point, (wd+1)*(ht+1) entries in point order.
using stepfield = std::vector<float>;

// Plane groups of mshch::culclrc to recompute after an edit (n of them, 0 = nothing changed).
struct clrgroups {
    int32_t n = 0;
    int32_t k[2]{};

    friend bool operator==(const clrgroups& a, const clrgroups& b) {
        return a.n == b.n && (a.n < 1 || a.k[0] == b.k[0]) && (a.n < 2 || a.k[1] == b.k[1]);
    }
};

// Plane group of an applied (constant) colour edit: t - 3 for types 3 to 7, 5 + vi / 4 for
// types 8 to 10; -1 when t, vi is not a colour variant.
int32_t planegroup(int32_t t, int32_t vi);

// Plane groups a step of type t, variant vi edits (none for the constant variants).
clrgroups stepgroups(int32_t t, int32_t vi);

// Recomputes the coefficients of every group in g.
void culgroups(mshch& mch, const mshbs& msh, clrgroups g);

// Adds the step field q to the colour planes of msh by the rule of type t, variant vi: with
// cell scope only the corners of fully selected cells, with point scope every corner at a
// selected point. "Contrast 2" and "Add Avg" scale by the mean source colour around each point,
// taken from mch's colour statistics. Returns the groups to recompute; nothing is written (and
// no group returned) when the sizes of q, sel or mch do not match the mesh.
clrgroups applystep(int32_t t, int32_t vi, const stepfield& q, mshbs& msh, const seld& sel,
                    const mshch& mch);

// The constant assignment of "Assign Const" and "B-by-C Const": the bilinear surface through
// the four corner values prm.p[0..3] (upper left, upper right, lower left, lower right, in
// display units) over the selection's bounding box, written into the corners of the fully
// selected cells. A box of zero width or height leaves the planes unchanged. Returns whether
// any plane value was written.
bool clrcontrol(int32_t t, int32_t vi, const opparams& prm, mshbs& msh, const seld& sel);

// "Conjnc" ("Point-wise", "B-by-C Point"): at every selected point the existing corner values
// are replaced by their mean. Returns the group to recompute.
clrgroups conjnc(int32_t t, int32_t vi, mshbs& msh, const seld& sel);

// "Fix": copies all nine planes of dspmsh into the backup oldmsh (which is rebuilt as a copy of
// dspmsh when its dimensions differ). A mesh without planes leaves the backup alone.
void backupclr(const mshbs& dspmsh, mshbs& oldmsh);

// "Reset": copies back from oldmsh the four corner values, in all nine planes, of every fully
// selected cell. Returns false, changing nothing, when the two meshes do not match.
bool resetclr(mshbs& dspmsh, const mshbs& oldmsh, const seld& sel);

// "Init.": sets the four corner values of every fully selected cell to the neutral values.
// Returns whether the mesh had planes and a matching selection.
bool initclr(mshbs& dspmsh, const seld& sel);

} // namespace morvane
