// The engine half of the main control object: start-up documents, render settings and the
// render entry points that run the warp and colour passes and write the result back into the
// bitmaps.
#include "render/maincore.h"

#include "render/geom.h"
#include "render/rowspan.h"
#include "render/scratch.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvane {

namespace {

// Pixel box with inclusive bounds.
struct pixbox {
    int32_t ix0, ix1, iy0, iy1;
};

// The box of a minimum and a maximum corner, widened to whole pixels (floor and ceiling) and
// clipped to a picture of w x h. False when nothing of it lies in the picture; a corner that is
// not a number gives an empty box.
bool clipbox(posflt mn, posflt mx, int32_t w, int32_t h, pixbox& b) {
    // Clamp in floating point first so that far-away corners cannot overflow the integers.
    const auto lo = [](float v, int32_t lim) {
        const double f = std::floor(double(v));
        return f < 0 ? 0 : (f > lim ? lim + 1 : int32_t(f));
    };
    const auto hi = [](float v, int32_t lim) {
        const double c = std::ceil(double(v));
        return c > lim ? lim : (c < 0 ? -1 : int32_t(c));
    };
    if (std::isnan(mn.x) || std::isnan(mn.y) || std::isnan(mx.x) || std::isnan(mx.y)) return false;
    b.ix0 = lo(mn.x, w - 1);
    b.iy0 = lo(mn.y, h - 1);
    b.ix1 = hi(mx.x, w - 1);
    b.iy1 = hi(mx.y, h - 1);
    return b.ix0 <= b.ix1 && b.iy0 <= b.iy1;
}

// An empty point set leaves this mark in a selection box's centre and size.
bool emptysetbox(const posflt box[4]) {
    return box[1].x == -100000.0f && box[1].y == -100000.0f;
}

// Bounding box of the mesh points of columns c0 .. c1 and rows r0 .. r1 (inclusive).
void pointsbox(const mshbs& m, int32_t c0, int32_t c1, int32_t r0, int32_t r1, posflt& mn,
               posflt& mx) {
    mn = mx = m.pt(c0, r0);
    for (int32_t j = r0; j <= r1; ++j)
        for (int32_t i = c0; i <= c1; ++i) {
            const posflt p = m.pt(i, j);
            mn.x = std::min(mn.x, p.x);
            mn.y = std::min(mn.y, p.y);
            mx.x = std::max(mx.x, p.x);
            mx.y = std::max(mx.y, p.y);
        }
}

// Threads for a parallel loop of n iterations: no more than there is work for, so that a pass
// of few stripes does not wait at its barrier for threads that had nothing to do.
int32_t teamsize(int32_t n) {
    return std::max(1, std::min(n, omp_get_max_threads()));
}

bool rowsof(const imgd* im) {
    return im && im->hasrows() && im->x > 0 && im->y > 0;
}

// Copies the w x h top-left part of src into dst, rows dealt out to all threads.
void copyrows(hsvclr* const* src, hsvclr* const* dst, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const size_t bytes = sizeof(hsvclr) * size_t(w);
#pragma omp parallel for schedule(static)
    for (int32_t y = 0; y < h; ++y) std::memcpy(dst[y], src[y], bytes);
}

void copypicture(const imgd& src, imgd& dst) {
    if (!rowsof(&src) || !rowsof(&dst)) return;
    copyrows(src.hsvptr.data(), dst.hsvptr.data(), std::min(src.x, dst.x), std::min(src.y, dst.y));
}

// Block of a drag render: n cells starting at the point's index minus the margin, kept inside a
// grid of `cells`; a grid smaller than the block gives the whole grid.
void dragblock(int32_t p, int32_t margin, int32_t n, int32_t cells, int32_t& c0, int32_t& cn) {
    cn = std::min(n, cells);
    c0 = std::max(0, std::min(p - margin, cells - n));
}

} // namespace

maincore::maincore() = default;
maincore::~maincore() = default;

int32_t maincore::mskwdch() const {
    return roundi(mskwd);
}

std::shared_ptr<imgd> maincore::makeinitialimage(const QColor& clr, int32_t ch) {
    auto im = std::make_shared<imgd>(640, 480, clr);
    if (ch == 0) {
        im->name = QStringLiteral("initial.png");
        im->safe = QStringLiteral("initial.png");
        im->tmp = 0;
        // Text needs the font machinery of a running GUI application; without one the picture
        // stays plain.
        if (im->img && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QPainter pt(im->img.get());
            QFont f(QStringLiteral("Georgia"));
            f.setPointSizeF(64);
            pt.setFont(f);
            const QFontMetrics fm(f, im->img.get());
            // Positions are the upper-left corners of the texts.
            pt.setPen(QColor(255, 140, 0)); // DarkOrange
            pt.drawText(QPointF(128, 120 + fm.ascent()), QStringLiteral("morvane"));
            pt.setPen(QColor(106, 90, 205)); // SlateBlue
            pt.drawText(QPointF(114, 240 + fm.ascent()), QStringLiteral("test image"));
        }
    }
    im->img2hsv();
    return im;
}

void maincore::makestartdocs() {
    auto src = std::make_shared<dtm>(makeinitialimage(QColor(124, 252, 0), 0), gmshx, gmshy,
                                     uint8_t(0)); // LawnGreen
    src->msh->msh.name = QStringLiteral("mesh.msh");
    src->msh->msh.comm = QStringLiteral("(Initial image)");
    src->imgname = QStringLiteral("[src0/org]") + src->img->safe;
    src->imdname = QStringLiteral("[src0/clr]") + src->imd->safe;
    dt[0][0] = src;
    ++imgprsnm;

    auto dst = std::make_shared<dtm>(makeinitialimage(QColor(127, 255, 212), 1), gmshx, gmshy,
                                     uint8_t(1)); // Aquamarine
    dst->msh->msh.comm = QStringLiteral("(Destination)");
    dst->imgname = QStringLiteral("[Backgrnd]") + dst->img->safe;
    dst->imdname = QStringLiteral("[Compsite]") + dst->imd->safe;
    dt[1][0] = dst;
    ++dstprsnm;

    transfrmca(*dt[0][0]);
    transfrma();
}

// ---------------------------------------------------------------------------------------------
// Driver

maincore::scratch& maincore::threadbuf() {
    const size_t i = size_t(omp_get_thread_num());
    if (i >= threadbufs.size() && !omp_in_parallel()) threadbufs.resize(i + 1);
    std::unique_ptr<scratch>& b = threadbufs[i];
    if (!b && !omp_in_parallel()) b = std::make_unique<scratch>();
    return *b;
}

void maincore::runtri(void (maincore::*pass)(const thdd&, int32_t), const thdd& t, int32_t first,
                      int32_t nstripes) {
    const size_t nt = size_t(std::max(omp_get_max_threads(), 1));
    if (threadbufs.size() < nt) threadbufs.resize(nt);
    for (auto& b : threadbufs)
        if (!b) b = std::make_unique<scratch>();
#pragma omp parallel for schedule(static) num_threads(teamsize(nstripes))
    for (int32_t k = 0; k < nstripes; ++k) (this->*pass)(t, first + k);
}

namespace {

// Claims of triangle n (record c) in rows [y0, y1) of a picture w wide, for sample points
// (x + off, y + off).
void claimrows(ownermap& owners, uint64_t tag, const mshcel& c, int32_t n, int32_t w, int32_t y0,
               int32_t y1, float off, float thr) {
    const int32_t bx0 = std::max(c.x0, 0), bx1 = std::min(c.x1 + 1, w);
    const uint64_t me = tag | uint64_t(uint32_t(n));
    for (int32_t y = y0; y < y1; ++y) {
        int32_t x0, x1;
        rowspan(c.inv, y, off, thr, bx0, bx1, x0, x1);
        // Rows lie far apart in memory; fetching the entries two rows ahead keeps the waits short.
        if (y + 2 < y1) prefetchspan(owners.row(y + 2) + x0, owners.row(y + 2) + x1, 1);
        uint64_t* row = owners.row(y);
        for (int32_t x = x0; x < x1; ++x) {
            if (insidetri(localuv(c.inv, x, y, off), thr) && row[x] < me) row[x] = me;
        }
    }
}

// True when work record t lets triangle n through (the passes' skip rule).
inline bool processed(const thdd& t, int32_t n) {
    return t.trch != 2 || (t.tr && (t.tr[n] != 0 || t.tr[partner(n)] != 0));
}

} // namespace

void maincore::runpass(void (maincore::*pass)(const thdd&, int32_t), const thdd& t, int32_t first,
                       int32_t nstripes, const mshch& mch, int32_t w, int32_t h, float off) {
    passtag = owners.begin(w, h);
    // The claim step, in bands of rows: each band is claimed by one thread over every triangle
    // of the pass that reaches into it, so all threads take part and no claim needs a locked
    // instruction. The owners are the same as if the stripes claimed their own triangles.
    const float thr = thrshd;
    const int32_t ntri = mch.ntri();
    if (t.step > 0 && w > 0 && h > 0 && ntri > 0 && mch.mshset.size() >= size_t(ntri)) {
        const uint64_t tag = passtag;
        const int32_t stop = std::min(t.stop, ntri);
        // Rows the pass reaches, cut into bands of at least 16 rows, four per thread at most.
        int32_t top = h, bottom = 0;
        for (int32_t k = 0; k < nstripes; ++k)
            for (int32_t n = first + k; n < stop; n += t.step) {
                if (n < 0 || !processed(t, n)) continue;
                const mshcel& c = mch.mshset[size_t(n)];
                top = std::min(top, std::max(c.y0, 0));
                bottom = std::max(bottom, std::min(c.y1 + 1, h));
            }
        const int32_t rows = bottom - top;
        const int32_t nbands =
            rows > 0 ? std::clamp(rows / 16, 1, 4 * std::max(omp_get_max_threads(), 1)) : 0;
        const int32_t bh = nbands > 0 ? (rows + nbands - 1) / nbands : 0;
#pragma omp parallel for schedule(static, 1) num_threads(teamsize(nbands))
        for (int32_t b = 0; b < nbands; ++b) {
            const int32_t ry0 = top + b * bh, ry1 = std::min(bottom, ry0 + bh);
            for (int32_t k = 0; k < nstripes; ++k)
                for (int32_t n = first + k; n < stop; n += t.step) {
                    if (n < 0 || !processed(t, n)) continue;
                    const mshcel& c = mch.mshset[size_t(n)];
                    const int32_t y0 = std::max({c.y0, ry0, 0}), y1 = std::min(c.y1 + 1, ry1);
                    if (y0 < y1) claimrows(owners, tag, c, n, w, y0, y1, off, thr);
                }
        }
    }
    runtri(pass, t, first, nstripes);
}

namespace {

// The picture behind the composite: the chosen reference's canvas, or the destination's own
// picture when none is chosen or the slot is empty. A picture smaller than the composite cannot
// serve as its background.
const imgd* backgroundpic(const maincore& mc) {
    const dtm* d = mc.dt[1][0].get();
    if (!d || !d->imt) return nullptr;
    const imgd& ti = *d->imt;
    const auto fits = [&ti](const imgd* b) { return rowsof(b) && b->x >= ti.x && b->y >= ti.y; };
    if (mc.dstimgnm >= 1 && mc.dstimgnm < imgmax) {
        const dtm* r = mc.dt[1][size_t(mc.dstimgnm)].get();
        if (r && fits(r->imd.get())) return r->imd.get();
    }
    return fits(d->img.get()) ? d->img.get() : nullptr;
}

} // namespace

hsvclr* const* maincore::backgroundrows() const {
    const imgd* b = backgroundpic(*this);
    return b ? b->hsvptr.data() : nullptr;
}

void maincore::hsv2img(const thimg& t, int32_t strt) {
    if (!t.img || t.step <= 0 || !t.lock.scan0) return;
    static const rowconv& conv = rowconversions().back();
    const int32_t n = t.ix1 - t.ix0 + 1;
    for (int32_t r = t.iy0 + strt; r <= t.iy1; r += t.step) {
        auto* dst =
            reinterpret_cast<uint32_t*>(t.lock.scan0 + qsizetype(r - t.iy0) * t.lock.stride);
        conv.bwd(t.img->hsvptr[size_t(r)] + t.ix0, dst, n);
    }
}

void maincore::writeback(imgd& im, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1,
                         int32_t nstripes) {
    if (!im.img || im.img->isNull() || !im.hasrows() || nstripes <= 0) return;
    QImage& bm = *im.img;
    if (bm.format() != QImage::Format_RGB32 && bm.format() != QImage::Format_ARGB32 &&
        bm.format() != QImage::Format_ARGB32_Premultiplied) {
        bm = bm.convertToFormat(QImage::Format_RGB32);
        if (bm.isNull()) return;
    }
    ix0 = std::max(ix0, 0);
    iy0 = std::max(iy0, 0);
    ix1 = std::min({ix1, im.x - 1, int32_t(bm.width()) - 1});
    iy1 = std::min({iy1, im.y - 1, int32_t(bm.height()) - 1});
    if (ix0 > ix1 || iy0 > iy1) return;

    // "Locking": the bitmap is detached here, on the calling thread, before the stripes write.
    thimg t;
    t.img = &im;
    t.step = nstripes;
    t.ix0 = ix0;
    t.ix1 = ix1;
    t.iy0 = iy0;
    t.iy1 = iy1;
    t.lock.stride = bm.bytesPerLine();
    t.lock.scan0 = bm.bits() + qsizetype(iy0) * t.lock.stride + 4 * qsizetype(ix0);
#pragma omp parallel for schedule(static) num_threads(teamsize(nstripes))
    for (int32_t k = 0; k < nstripes; ++k) hsv2img(t, k);
}

// ---------------------------------------------------------------------------------------------
// Destination renders

void maincore::transfrma() {
    dtm* d = dt[1][0].get();
    if (!d || !d->msh || !rowsof(d->imt.get()) || !rowsof(d->imd.get())) return;
    ++rendercount;
    imgd& imt = *d->imt;
    imgd& imd = *d->imd;
    const mshch& mch = d->msh->mch;

    thdd t;
    t.step = thstp;
    t.stop = mch.ntri();
    t.trch = 1;
    const imgd* bg = backgroundpic(*this);
    t.bckptr = bg ? bg->hsvptr.data() : nullptr;
    if (bg) {
        copyrows(t.bckptr, imt.hsvptr.data(), imt.x, imt.y);
        runpass(&maincore::transfline, t, 0, thstp, mch, imt.x, imt.y, 0.5f);
    }

    t.ds = d;
    t.bckptr = nullptr;
    copypicture(imt, imd);
    runpass(&maincore::transfclr, t, 0, thstp, mch, imd.x, imd.y, 0.0f);

    writeback(imd, 0, imd.x - 1, 0, imd.y - 1, thstp);
}

void maincore::transfrm(dtm& ds, int32_t dq) {
    dtm* d = dt[1][0].get();
    if (!d || !d->msh || !rowsof(d->imt.get()) || !rowsof(d->imd.get())) return;
    seld* sp = dq == 0 ? (ds.msh ? &ds.msh->sel : nullptr) : &d->msh->sel;
    const mshch& mch = d->msh->mch;
    if (!sp || sp->rd.size() < size_t(mch.ntri())) return;
    seld& s = *sp;
    ++rendercount;
    imgd& imt = *d->imt;
    imgd& imd = *d->imd;

    thdd t;
    t.step = thstp;
    t.stop = mch.ntri();
    t.trch = 2;
    t.tr = s.rd.data();
    t.bckptr = backgroundrows();
    if (t.bckptr) runpass(&maincore::transfline, t, 0, thstp, mch, imt.x, imt.y, 0.5f);
    t.ds = d;
    t.bckptr = nullptr;
    runpass(&maincore::transfclr, t, 0, thstp, mch, imd.x, imd.y, 0.0f);

    const posflt* box = s.tavgbox;
    if (dq == 0) {
        s.xselaveragebox(d->msh->msh, 1);
        box = s.xavgbox;
    }
    pixbox b;
    if (!emptysetbox(box) && clipbox(box[2], box[3], imt.x, imt.y, b))
        writeback(imd, b.ix0, b.ix1, b.iy0, b.iy1, thstp);
}

void maincore::transfrmp(posint ips) {
    dtm* d = dt[1][0].get();
    if (!d || !d->msh || !rowsof(d->imt.get()) || !rowsof(d->imd.get())) return;
    const mshbs& m = d->msh->msh;
    const mshch& mch = d->msh->mch;
    const int32_t wd = mch.wd, ht = mch.ht;
    if (wd <= 0 || ht <= 0 || m.wd != wd || m.ht != ht || !m.hascells()) return;
    ++rendercount;
    imgd& imt = *d->imt;
    imgd& imd = *d->imd;

    int32_t c0, cw, r0, rh;
    dragblock(ips.x, 2, 4, wd, c0, cw);
    dragblock(ips.y, 2, 4, ht, r0, rh);
    const int32_t first = 2 * (r0 * wd + c0);
    const int32_t nstripes = 2 * cw;

    thdd t;
    t.step = 2 * wd;
    t.stop = 2 * wd * (r0 + rh);
    t.trch = 0;
    t.bckptr = backgroundrows();
    if (t.bckptr) runpass(&maincore::transfline, t, first, nstripes, mch, imt.x, imt.y, 0.5f);
    t.ds = d;
    t.bckptr = nullptr;
    runpass(&maincore::transfclr, t, first, nstripes, mch, imd.x, imd.y, 0.0f);

    posflt mn, mx;
    pointsbox(m, c0, c0 + cw, r0, r0 + rh, mn, mx);
    pixbox b;
    if (clipbox(mn, mx, imt.x, imt.y, b)) writeback(imd, b.ix0, b.ix1, b.iy0, b.iy1, 4);
}

// ---------------------------------------------------------------------------------------------
// Source renders

void maincore::transfrmca(dtm& ds) {
    if (!ds.msh || !rowsof(ds.img.get()) || !rowsof(ds.imd.get())) return;
    imgd& imd = *ds.imd;
    const mshch& mch = ds.msh->mch;

    thdd t;
    t.step = thstp;
    t.stop = mch.ntri();
    t.trch = 1;
    t.ds = &ds;
    copypicture(*ds.img, imd);
    runpass(&maincore::transfclr, t, 0, thstp, mch, imd.x, imd.y, 0.0f);
    writeback(imd, 0, imd.x - 1, 0, imd.y - 1, thstp);
}

void maincore::transfrmc(dtm& ds) {
    if (!ds.msh || !rowsof(ds.img.get()) || !rowsof(ds.imd.get())) return;
    imgd& imd = *ds.imd;
    const mshch& mch = ds.msh->mch;
    seld& s = ds.msh->sel;
    if (s.rd.size() < size_t(mch.ntri())) return;

    thdd t;
    t.step = thstp;
    t.stop = mch.ntri();
    t.trch = 2;
    t.tr = s.rd.data();
    t.ds = &ds;
    runpass(&maincore::transfclr, t, 0, thstp, mch, imd.x, imd.y, 0.0f);

    pixbox b;
    if (!emptysetbox(s.tavgbox) && clipbox(s.tavgbox[2], s.tavgbox[3], imd.x, imd.y, b))
        writeback(imd, b.ix0, b.ix1, b.iy0, b.iy1, thstp);
}

void maincore::transfrmcp(dtm& ds, posint ips) {
    if (!ds.msh || !rowsof(ds.img.get()) || !rowsof(ds.imd.get())) return;
    imgd& imd = *ds.imd;
    const mshbs& m = ds.msh->msh;
    const mshch& mch = ds.msh->mch;
    const int32_t wd = mch.wd, ht = mch.ht;
    if (wd <= 0 || ht <= 0 || m.wd != wd || m.ht != ht || !m.hascells()) return;

    int32_t c0, cw, r0, rh;
    dragblock(ips.x, 1, 2, wd, c0, cw);
    dragblock(ips.y, 1, 2, ht, r0, rh);
    const int32_t first = 2 * (r0 * wd + c0);

    thdd t;
    t.step = 2 * wd;
    t.stop = 2 * wd * (r0 + rh);
    t.trch = 0;
    t.ds = &ds;
    runpass(&maincore::transfclr, t, first, 2 * cw, mch, imd.x, imd.y, 0.0f);

    posflt mn, mx;
    pointsbox(m, c0, c0 + cw, r0, r0 + rh, mn, mx);
    pixbox b;
    if (clipbox(mn, mx, imd.x, imd.y, b)) writeback(imd, b.ix0, b.ix1, b.iy0, b.iy1, 4);
}

// ---------------------------------------------------------------------------------------------
// Settings

void maincore::maskwidth(int32_t c, int32_t nm) {
    mskwd = float(c);
    transfrma();
    settingchanged(setting::maskwidth, c, nm);
}

void maincore::antialset(int32_t c, int32_t nm) {
    antialiasch = uint8_t(c);
    transfrma();
    settingchanged(setting::antialias, c, nm);
}

void maincore::thindifset(int32_t c, int32_t nm) {
    thindiffusionch = uint8_t(c);
    transfrma();
    settingchanged(setting::thindiffusion, c, nm);
}

} // namespace morvane
