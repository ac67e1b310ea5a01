// The undo history and the picture boxes its steps keep.
#include "edit/history.h"

#include <algorithm>
#include <cstring>

namespace morvane {

bool docstate::operator==(const docstate& o) const {
    return d == o.d && img == o.img && imd == o.imd && imt == o.imt && msh == o.msh &&
           imgname == o.imgname && imdname == o.imdname && mgn.has_value() == o.mgn.has_value() &&
           (!mgn ||
            (mgn->x == o.mgn->x && mgn->y == o.mgn->y && mgn->w == o.mgn->w && mgn->h == o.mgn->h));
}

bool tablestate::operator==(const tablestate& o) const {
    return docs == o.docs && imgprsnm == o.imgprsnm && dstprsnm == o.dstprsnm &&
           dstimgnm == o.dstimgnm && mskwd == o.mskwd && antialiasch == o.antialiasch &&
           thindiffusionch == o.thindiffusionch;
}

size_t meshstate::bytes() const {
    size_t n =
        sizeof(meshstate) + msh.mps.size() * sizeof(posflt) + msh.msk.size() * sizeof(posbyt);
    for (const auto& c : msh.clr) n += c.size() * sizeof(float);
    for (const auto* v : {&sel.pt, &sel.tr, &sel.sq, &sel.rd, &sel.ptnmtr, &sel.ptnmsq})
        n += v->size();
    n += mch.mshset.size() * sizeof(mshcel) + mch.mshmsk.size() * sizeof(mshcem) +
         mch.mshseu.size() * sizeof(mshcen) + mch.clrc.size() * sizeof(clrcoef);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Steps

void history::push(step s) {
    while (steps.size() > at) {
        total -= steps.back().bytes;
        steps.pop_back();
    }
    total += s.bytes;
    steps.push_back(std::move(s));
    at = steps.size();
    trim();
}

void history::trim() {
    while (steps.size() > 1 && (steps.size() > stepsmax || total > bytesmax)) {
        total -= steps.front().bytes;
        steps.pop_front();
        if (at > 0) --at;
    }
    if (stepsmax == 0 && !steps.empty()) clear();
}

void history::clear() {
    steps.clear();
    at = 0;
    total = 0;
}

void history::setlimits(size_t maxsteps, size_t maxbytes) {
    stepsmax = maxsteps;
    bytesmax = maxbytes;
    trim();
}

// ---------------------------------------------------------------------------------------------
// Picture boxes

namespace {

// Boxes up to this many pixels are copied and compared on the calling thread alone.
constexpr size_t rowsalone = size_t(1) << 16;

bool clip(const imgd& im, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, im.x);
    y1 = std::min(y1, im.y);
    if (!im.hasrows() || im.hsvptr.size() < size_t(im.y)) return false;
    return x0 < x1 && y0 < y1;
}

bool hasbitmap(const imgd& im) {
    return im.img && !im.img->isNull() && im.img->width() >= im.x && im.img->height() >= im.y &&
           im.img->format() == QImage::Format_RGB32;
}

} // namespace

pixelbox grabbox(const imgd& im, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool bitmap) {
    pixelbox b;
    if (!clip(im, x0, y0, x1, y1)) return b;
    b.x0 = x0;
    b.y0 = y0;
    b.x1 = x1;
    b.y1 = y1;
    const size_t w = size_t(x1 - x0);
    b.hsv.resize(w * size_t(y1 - y0));
    const bool bits = bitmap && hasbitmap(im);
    if (bits) b.bits.resize(w * size_t(y1 - y0));
    const uchar* scan0 = bits ? im.img->constBits() : nullptr;
    const qsizetype stride = bits ? im.img->bytesPerLine() : 0;
#pragma omp parallel for schedule(static) if (w * size_t(y1 - y0) > rowsalone)
    for (int32_t y = y0; y < y1; ++y) {
        std::memcpy(b.hsv.data() + size_t(y - y0) * w, im.hsvptr[size_t(y)] + x0,
                    w * sizeof(hsvclr));
        if (bits)
            std::memcpy(b.bits.data() + size_t(y - y0) * w,
                        reinterpret_cast<const uint32_t*>(scan0 + y * stride) + x0,
                        w * sizeof(uint32_t));
    }
    return b;
}

void putbox(imgd& im, const pixelbox& b) {
    int32_t x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
    if (!clip(im, x0, y0, x1, y1) || x0 != b.x0 || y0 != b.y0 || x1 != b.x1 || y1 != b.y1) return;
    const size_t w = size_t(x1 - x0);
    const bool bits = !b.bits.empty() && hasbitmap(im);
    // bits() detaches the bitmap once, before the rows are written in parallel.
    uchar* scan0 = bits ? im.img->bits() : nullptr;
    const qsizetype stride = bits ? im.img->bytesPerLine() : 0;
#pragma omp parallel for schedule(static) if (w * size_t(y1 - y0) > rowsalone)
    for (int32_t y = y0; y < y1; ++y) {
        std::memcpy(im.hsvptr[size_t(y)] + x0, b.hsv.data() + size_t(y - y0) * w,
                    w * sizeof(hsvclr));
        if (bits)
            std::memcpy(reinterpret_cast<uint32_t*>(scan0 + y * stride) + x0,
                        b.bits.data() + size_t(y - y0) * w, w * sizeof(uint32_t));
    }
}

void changedbox(const imgd& im, const pixelbox& b, bool bitmap, int32_t& x0, int32_t& y0,
                int32_t& x1, int32_t& y1) {
    x0 = y0 = x1 = y1 = 0;
    int32_t cx0 = b.x0, cy0 = b.y0, cx1 = b.x1, cy1 = b.y1;
    if (b.hsv.empty() || !clip(im, cx0, cy0, cx1, cy1)) return;
    const size_t w = size_t(b.x1 - b.x0);
    const bool bits = bitmap && !b.bits.empty() && hasbitmap(im);
    const uchar* scan0 = bits ? im.img->constBits() : nullptr;
    const qsizetype stride = bits ? im.img->bytesPerLine() : 0;
    // Per row the first and the end of the changed columns (l == r: none), then the union.
    std::vector<std::pair<int32_t, int32_t>> rows(size_t(b.y1 - b.y0), {0, 0});
#pragma omp parallel for schedule(static) if (w * rows.size() > rowsalone)
    for (int32_t y = b.y0; y < b.y1; ++y) {
        const hsvclr* now = im.hsvptr[size_t(y)] + b.x0;
        const hsvclr* was = b.hsv.data() + size_t(y - b.y0) * w;
        const uint32_t* bnow =
            bits ? reinterpret_cast<const uint32_t*>(scan0 + y * stride) + b.x0 : nullptr;
        const uint32_t* bwas = bits ? b.bits.data() + size_t(y - b.y0) * w : nullptr;
        if (std::memcmp(now, was, w * sizeof(hsvclr)) == 0 &&
            (!bits || std::memcmp(bnow, bwas, w * sizeof(uint32_t)) == 0))
            continue;
        const auto differs = [&](size_t i) {
            return std::memcmp(now + i, was + i, sizeof(hsvclr)) != 0 ||
                   (bits && bnow[i] != bwas[i]);
        };
        size_t l = 0;
        while (l < w && !differs(l)) ++l;
        size_t r = w;
        while (r > l && !differs(r - 1)) --r;
        rows[size_t(y - b.y0)] = {int32_t(l), int32_t(r)};
    }
    int32_t mx0 = b.x1, my0 = b.y1, mx1 = b.x0, my1 = b.y0;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].first >= rows[k].second) continue;
        const int32_t y = b.y0 + int32_t(k);
        mx0 = std::min(mx0, b.x0 + rows[k].first);
        mx1 = std::max(mx1, b.x0 + rows[k].second);
        my0 = std::min(my0, y);
        my1 = std::max(my1, y + 1);
    }
    if (mx0 >= mx1 || my0 >= my1) return;
    x0 = mx0;
    y0 = my0;
    x1 = mx1;
    y1 = my1;
}

} // namespace morvane
