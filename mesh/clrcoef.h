// Per-triangle colour correction: seven bilinear polynomials applied to a colour.
#pragma once

#include "core/hsvclr.h"
#include "core/types.h"

namespace morvane {

struct clrcoef {
    plycoef voff, vgain, cgain, rcoff, gboff, vrc, vgb;

    // The corrected colour of s at local position z of the triangle.
    hsvclr clrcul(const hsvclr& s, posflt z) const {
        hsvclr r = s;
        r.v = r.v * vgain.fnc(z) + voff.fnc(z);
        const float cg = cgain.fnc(z);
        r.rc = r.rc * cg + rcoff.fnc(z);
        r.gb = r.gb * cg + gboff.fnc(z);
        r.v = r.v + r.rc * vrc.fnc(z) + r.gb * vgb.fnc(z);
        r.w = s.w;
        return r;
    }
};

} // namespace morvane
