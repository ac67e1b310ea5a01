// Mask edits on the working copy and their hand-over to the destination mesh.
#include "operations/maskops.h"

#include <utility>

namespace morvane {

mshbs maskworkcopy(const mshbs& docmsh, const mshbs& destmsh) {
    mshbs w(docmsh, 3);
    if (w.msk.size() == size_t(w.npoints()) && destmsh.msk.size() == w.msk.size() &&
        destmsh.wd == w.wd && destmsh.ht == w.ht)
        w.msk = destmsh.msk;
    return w;
}

namespace {

// One cell row of the preview. tr holds the row's triangle flags (two per cell), m and d the
// mask entries of its top points in the working copy and in the destination (d may be null).
template <int32_t mode>
void maskrow(const uint8_t* __restrict tr, const posbyt* __restrict d, posbyt* __restrict m,
             int32_t wd) {
    for (int32_t i = 0; i < wd; ++i) {
        const bool t0 = tr[2 * i] == 3, t1 = tr[2 * i + 1] == 3;
        if (!t0 && !t1) continue;
        posbyt v;
        if constexpr (mode == maskon) {
            v = {maskflag, maskflag};
        } else if constexpr (mode == maskoff) {
            v = {0, 0};
        } else {
            const posbyt s = d ? d[i] : posbyt{0, 0};
            v = {uint8_t(maskflag - s.x), uint8_t(maskflag - s.y)};
        }
        if (t0) m[i].x = v.x;
        if (t1) m[i].y = v.y;
    }
}

template <int32_t mode> void maskrows(const seld& sel, const posbyt* dmsk, mshbs& msh) {
    const size_t tw = size_t(2) * size_t(msh.wd), pw = size_t(msh.wd) + 1;
    for (int32_t j = 0; j < msh.ht; ++j)
        maskrow<mode>(sel.tr.data() + size_t(j) * tw, dmsk ? dmsk + size_t(j) * pw : nullptr,
                      msh.msk.data() + size_t(j) * pw, msh.wd);
}

} // namespace

void maskpreview(int32_t submode, const seld& worksel, const posbyt* dmsk, mshbs& workmsh) {
    const int32_t wd = workmsh.wd, ht = workmsh.ht;
    if (wd <= 0 || ht <= 0 || worksel.wd != wd || worksel.ht != ht) return;
    if (worksel.tr.size() != size_t(2) * size_t(wd) * size_t(ht)) return;
    if (workmsh.msk.size() != size_t(workmsh.npoints())) return;
    switch (submode) {
    case maskon:
        maskrows<maskon>(worksel, dmsk, workmsh);
        break;
    case maskoff:
        maskrows<maskoff>(worksel, dmsk, workmsh);
        break;
    case maskinvert:
        maskrows<maskinvert>(worksel, dmsk, workmsh);
        break;
    default:
        break;
    }
}

bool maskapply(mshp& destbundle, mshbs& workmsh) {
    mshbs& d = destbundle.msh;
    if (d.wd != workmsh.wd || d.ht != workmsh.ht) return false;
    if (d.msk.size() != size_t(d.npoints()) || workmsh.msk.size() != d.msk.size()) return false;
    std::swap(d.msk, workmsh.msk);
    destbundle.mch.culmask(d);
    return true;
}

} // namespace morvane
