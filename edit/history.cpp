// The undo history and the picture boxes its steps keep.
#include "edit/history.h"

#include "render/workpool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace morvane {

// Keeps a bounded list of undo steps with a running byte total, and copies pixels between pictures
// and the boxes those steps hold. A push drops the undone steps, charges new pixel anchors to the
// step and trims from the oldest end; at divides done steps from undone ones. The total has to
// stay the sum of the steps' own byte counts, so a charge that moves between steps is changed in
// both places. Spare pictures are lent through shared pointers whose deleter brings them back to
// the pool. Box copies clip to the picture first, then go row by row, in parallel when large.
bool docstate::operator==(const docstate& o) const {
    // Shared pointers compare by address, so a mesh or picture changed in place still counts as
    // equal.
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

// Counts the elements held, not the vectors' capacity. A selection shared by the before and after
// states is counted in each of them.
size_t meshstate::bytes() const {
    size_t n = sizeof(meshstate) + moved.size() * sizeof(moved[0]) +
               cels.size() * sizeof(trianglestate) + shapes.size() * sizeof(triangleshape);
    const auto flags = [&n](const seld& e) {
        for (const auto* v : {&e.pt, &e.tr, &e.sq, &e.rd, &e.ptnmtr, &e.ptnmsq}) n += v->size();
    };
    if (psel) flags(*psel);
    if (whole) {
        const bundlecopy& w = *whole;
        n += sizeof(bundlecopy) + w.msh.mps.size() * sizeof(posflt) +
             w.msh.msk.size() * sizeof(posbyt);
        for (const auto& c : w.msh.clr) n += c.size() * sizeof(float);
        flags(w.sel);
        n += w.mch.mshset.size() * sizeof(mshcel) + w.mch.mshmsk.size() * sizeof(mshcem) +
             w.mch.mshseu.size() * sizeof(mshcen) + w.mch.clrc.size() * sizeof(clrcoef);
    }
    return n;
}

// The result shrinks once an anchor is cut down to its parts. history::resized must then be given
// the old and new figures, or the charge of the step carrying the anchor goes stale.
size_t pixelanchor::bytes() const {
    size_t n = sizeof(pixelanchor);
    for (const imgd* c : {rows.get(), warped.get()})
        if (c) {
            n += size_t(c->x) * size_t(c->y) * sizeof(hsvclr);
            if (c->img) n += size_t(c->img->sizeInBytes());
        }
    for (const part& p : parts) n += sizeof(part) + p.imd.bytes() + p.imt.bytes();
    return n;
}

// Anchors reached through from or chain are left out, because history::push charges anchors
// through the step's own list.
size_t picturechange::bytes() const {
    size_t n = sizeof(picturechange) + before.bytes() + after.bytes();
    if (whole) {
        n += size_t(whole->x) * size_t(whole->y) * sizeof(hsvclr);
        if (bitmap && whole->img) n += size_t(whole->img->sizeInBytes());
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Steps

namespace {

bool holds(const step& s, const std::shared_ptr<const pixelanchor>& a) {
    return std::find(s.anchors.begin(), s.anchors.end(), a) != s.anchors.end();
}

} // namespace

// Call this while s is still in the list and before its bytes are subtracted. If s counts 500
// bytes, 300 of them for an anchor another step holds, total gains 300 here and loses 500 in the
// caller: 200 net. An anchor with no other holder leaves the total along with s.
void history::letgo(const step& s) {
    for (const auto& a : s.carries)
        for (step& o : steps)
            if (&o != &s && holds(o, a)) {
                o.carries.push_back(a);
                o.bytes += a->bytes();
                total += a->bytes();
                break;
            }
}

// One step at most carries an anchor, so the search ends at the first match; an anchor nobody
// carries changes nothing. The value was must be the size charged so far.
void history::resized(const pixelanchor* a, size_t was, size_t now) {
    for (step& s : steps)
        for (const auto& c : s.carries)
            if (c.get() == a) {
                s.bytes = s.bytes - was + now;
                total = total - was + now;
                return;
            }
}

void history::push(step s) {
    // Undone steps go first, so an anchor that only they held finds no holder below and is charged
    // to the new step.
    while (steps.size() > at) {
        letgo(steps.back());
        total -= steps.back().bytes;
        steps.pop_back();
    }
    // Who carries what is decided here alone; s.bytes must arrive without its anchors, which are
    // added below.
    s.carries.clear();
    for (const auto& a : s.anchors)
        if (a &&
            std::none_of(steps.begin(), steps.end(), [&a](const step& o) { return holds(o, a); })) {
            s.carries.push_back(a);
            s.bytes += a->bytes();
        }
    total += s.bytes;
    steps.push_back(std::move(s));
    at = steps.size();
    trim();
}

void history::trim() {
    // The size test keeps the newest step even when it exceeds the byte bound by itself. With a
    // limit of 100, the 101st push drops one step and at goes from 101 to 100.
    while (steps.size() > 1 && (steps.size() > stepsmax || total > bytesmax)) {
        letgo(steps.front());
        total -= steps.front().bytes;
        steps.pop_front();
        if (at > 0) --at;
    }
    // The loop stops at one step, so a limit of zero steps needs this to keep no history at all.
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
// Spare pixels

namespace {

// The pool adds and subtracts by this one count, so a picture must not change size while it is
// kept.
size_t pixelbytes(const imgd& s) {
    return size_t(s.x) * size_t(s.y) * sizeof(hsvclr) +
           (s.img ? size_t(s.img->sizeInBytes()) : size_t(0));
}

} // namespace

std::shared_ptr<imgd> sparepool::take(const imgd& im, bool bitmap) {
    if (!im.hasrows() || im.x <= 0 || im.y <= 0) return nullptr;
    if (bitmap && (!im.img || im.img->isNull())) return nullptr;
    // Spare pixels are exchanged with the picture's own, so size, format and row stride must all
    // agree, and a spare with a bitmap does not serve a request without one.
    const auto fits = [&](const imgd& s) {
        if (s.x != im.x || s.y != im.y || !s.hasrows() || bool(s.img) != bitmap) return false;
        return !bitmap || (s.img->size() == im.img->size() && s.img->format() == im.img->format() &&
                           s.img->bytesPerLine() == im.img->bytesPerLine());
    };
    std::unique_ptr<imgd> s;
    for (auto k = kept.begin(); k != kept.end(); ++k)
        if (fits(**k)) {
            s = std::move(*k);
            kept.erase(k);
            total -= pixelbytes(*s);
            break;
        }
    if (!s) {
        // Rows and bitmap left as the allocator gives them: the render writes every pixel.
        s = std::make_unique<imgd>(im.x, im.y, QString(), im.clr);
        s->addhsv();
        if (!s->hasrows()) return nullptr;
        if (bitmap) {
            try {
                s->img = std::make_shared<QImage>(im.img->size(), im.img->format());
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            // A new bitmap can have another stride than the picture's, for instance when that one
            // wraps a foreign buffer; it is then no match either.
            if (s->img->isNull() || !fits(*s)) return nullptr;
        }
    }
    // A weak pointer lets lent pictures outlive the pool: the deleter gives them back while the
    // pool exists and deletes them afterwards.
    const std::weak_ptr<sparepool> home = weak_from_this();
    return std::shared_ptr<imgd>(s.release(), [home](imgd* p) {
        if (const auto h = home.lock())
            h->give(p);
        else
            delete p;
    });
}

void sparepool::give(imgd* s) {
    std::unique_ptr<imgd> p(s);
    const size_t n = pixelbytes(*p);
    // A picture over the limit would push out every other spare and then itself, so it is freed at
    // once by p.
    if (n > limit) return;
    kept.push_back(std::move(p));
    total += n;
    // Trims with the limit unchanged: at 256 MB, a pool of 200 MB given 100 MB more drops its
    // oldest until it fits.
    setlimit(limit);
}

void sparepool::setlimit(size_t maxbytes) {
    limit = maxbytes;
    while (!kept.empty() && total > limit) {
        total -= pixelbytes(*kept.front());
        kept.pop_front();
    }
}

// ---------------------------------------------------------------------------------------------
// Picture boxes

namespace {

// Boxes up to this many pixels are copied on the calling thread alone, which is quicker than
// waking the render threads; larger ones in blocks of rows on the render threads.
constexpr size_t rowsalone = size_t(1) << 15;
constexpr int32_t blockrows = 16;

// f may run on several threads at once, so it must touch only its own row. A box 256 wide and 128
// high (32768 pixels) stays on the calling thread; at 129 rows it becomes 9 blocks, the last
// holding one row.
template <typename F> void eachrow(int32_t y0, int32_t y1, size_t w, const F& f) {
    if (w * size_t(y1 - y0) <= rowsalone) {
        for (int32_t y = y0; y < y1; ++y) f(y);
        return;
    }
    workpool::shared().each((y1 - y0 + blockrows - 1) / blockrows, [&](int32_t b) {
        for (int32_t y = y0 + b * blockrows; y < std::min(y1, y0 + (b + 1) * blockrows); ++y) f(y);
    });
}

// Narrows the box in place and tells whether anything is left: columns [-5, 20) of a picture 12
// wide become [0, 12).
bool clip(const imgd& im, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, im.x);
    y1 = std::min(y1, im.y);
    if (!im.hasrows() || im.hsvptr.size() < size_t(im.y)) return false;
    return x0 < x1 && y0 < y1;
}

// Pixels are copied as 32-bit words with the picture's own coordinates, so the bitmap must be
// RGB32 and at least as large as the picture.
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
    // constBits does not detach, so reading a shared bitmap makes no copy of it.
    const uchar* scan0 = bits ? im.img->constBits() : nullptr;
    const qsizetype stride = bits ? im.img->bytesPerLine() : 0;
    eachrow(y0, y1, w, [&](int32_t y) {
        std::memcpy(b.hsv.data() + size_t(y - y0) * w, im.hsvptr[size_t(y)] + x0,
                    w * sizeof(hsvclr));
        if (bits)
            std::memcpy(b.bits.data() + size_t(y - y0) * w,
                        reinterpret_cast<const uint32_t*>(scan0 + y * stride) + x0,
                        w * sizeof(uint32_t));
    });
    return b;
}

bool copybox(imgd& to, const imgd& from, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
             bool bitmap) {
    // The box is clipped against to alone; equal sizes and the check of from's rows make it valid
    // for both.
    if (to.x != from.x || to.y != from.y || !from.hasrows() ||
        from.hsvptr.size() < size_t(from.y) || !clip(to, x0, y0, x1, y1))
        return false;
    const size_t w = size_t(x1 - x0);
    const bool bits = bitmap && hasbitmap(to) && hasbitmap(from);
    // Refused before anything is written, so rows never change without the bitmap that was asked
    // for.
    if (bitmap && !bits) return false;
    // bits() detaches the bitmap once, before the rows are written in parallel.
    uchar* dst0 = bits ? to.img->bits() : nullptr;
    const uchar* src0 = bits ? from.img->constBits() : nullptr;
    const qsizetype dstride = bits ? to.img->bytesPerLine() : 0;
    const qsizetype sstride = bits ? from.img->bytesPerLine() : 0;
    eachrow(y0, y1, w, [&](int32_t y) {
        std::memcpy(to.hsvptr[size_t(y)] + x0, from.hsvptr[size_t(y)] + x0, w * sizeof(hsvclr));
        if (bits)
            std::memcpy(reinterpret_cast<uint32_t*>(dst0 + y * dstride) + x0,
                        reinterpret_cast<const uint32_t*>(src0 + y * sstride) + x0,
                        w * sizeof(uint32_t));
    });
    return true;
}

void putbox(imgd& im, const pixelbox& b) {
    int32_t x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
    // The box's rows are packed at its own width, so a clipped box would be read at wrong offsets;
    // one that does not fit whole is ignored, as is an empty one.
    if (!clip(im, x0, y0, x1, y1) || x0 != b.x0 || y0 != b.y0 || x1 != b.x1 || y1 != b.y1) return;
    const size_t w = size_t(x1 - x0);
    const bool bits = !b.bits.empty() && hasbitmap(im);
    // bits() detaches the bitmap once, before the rows are written in parallel.
    uchar* scan0 = bits ? im.img->bits() : nullptr;
    const qsizetype stride = bits ? im.img->bytesPerLine() : 0;
    eachrow(y0, y1, w, [&](int32_t y) {
        std::memcpy(im.hsvptr[size_t(y)] + x0, b.hsv.data() + size_t(y - y0) * w,
                    w * sizeof(hsvclr));
        if (bits)
            std::memcpy(reinterpret_cast<uint32_t*>(scan0 + y * stride) + x0,
                        b.bits.data() + size_t(y - y0) * w, w * sizeof(uint32_t));
    });
}

} // namespace morvane
