// The engine half of the main control object: start-up documents, render settings and the
// render entry points that run the warp and colour passes and write the result back into the
// bitmaps.
#include "render/maincore.h"

#include "mesh/blocks.h"
#include "render/geom.h"
#include "render/rowspan.h"
#include "render/scratch.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define MORVANE_AVX2_CLAIMS 1
#include <immintrin.h>
#endif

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

namespace {

// The mesh recomputations' blocks on the OpenMP threads the passes use.
void ompblocks(int32_t n, void (*fn)(void*, int32_t), void* ctx) {
#pragma omp parallel for schedule(static) num_threads(teamsize(n))
    for (int32_t b = 0; b < n; ++b) fn(ctx, b);
}

} // namespace

void useopenmpblocks() { setblockrunner(&ompblocks); }

maincore::maincore() { useopenmpblocks(); }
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

int32_t maincore::substripes() const {
    if (thstp <= 0) return 1;
    return std::max(1, omp_get_max_threads() / thstp);
}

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

// Claims of one row: entries x0 .. x1-1 whose sample point is inside take me when it is larger.
void claimrow_plain(uint64_t* row, const uvrow& ur, int32_t x0, int32_t x1, float thr,
                    uint64_t me) {
    for (int32_t x = x0; x < x1; ++x)
        if (insidetri(ur.at(x), thr) && row[x] < me) row[x] = me;
}

#if defined(MORVANE_AVX2_CLAIMS)
// The same four entries at a time, without a branch per entry: the inside test flips at both
// ends of every row and the owner test along shared edges, too often for branches. The lanes
// do uvrow::at's and insidetri's float and double operations, so they decide alike. An entry
// is rewritten unchanged when not claimed; only this thread touches the band's entries.
__attribute__((target("avx2"))) void claimrow_avx2(uint64_t* row, const uvrow& ur, int32_t x0,
                                                   int32_t x1, float thr, uint64_t me) {
    const __m256d ox = _mm256_set1_pd(ur.ox), xx = _mm256_set1_pd(ur.xx);
    const __m256d oy = _mm256_set1_pd(ur.oy), xy = _mm256_set1_pd(ur.xy);
    const __m256d ru = _mm256_set1_pd(ur.ru), rv = _mm256_set1_pd(ur.rv);
    const __m128 off = _mm_set1_ps(ur.off), zero = _mm_setzero_ps(), th = _mm_set1_ps(thr);
    // Tags stay far below 2^63, so the signed compare orders them as unsigned numbers.
    const __m256i mev = _mm256_set1_epi64x(int64_t(me));
    int32_t x = x0;
    for (; x + 4 <= x1; x += 4) {
        const __m128 fx = _mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3));
        const __m256d cx = _mm256_cvtps_pd(_mm_add_ps(fx, off));
        const __m256d pu = _mm256_add_pd(_mm256_add_pd(ox, _mm256_mul_pd(xx, cx)), ru);
        const __m256d pv = _mm256_add_pd(_mm256_add_pd(oy, _mm256_mul_pd(xy, cx)), rv);
        const __m128 u = _mm256_cvtpd_ps(pu), v = _mm256_cvtpd_ps(pv);
        const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmp_ps(u, zero, _CMP_GE_OQ),
                                                _mm_cmp_ps(v, zero, _CMP_GE_OQ)),
                                     _mm_cmp_ps(_mm_add_ps(u, v), th, _CMP_LT_OQ));
        __m256i* p = reinterpret_cast<__m256i*>(row + x);
        const __m256i cur = _mm256_loadu_si256(p);
        const __m256i take = _mm256_and_si256(_mm256_cvtepi32_epi64(_mm_castps_si128(in)),
                                              _mm256_cmpgt_epi64(mev, cur));
        _mm256_storeu_si256(p, _mm256_blendv_epi8(cur, mev, take));
    }
    claimrow_plain(row, ur, x, x1, thr, me);
}
#endif

using claimrowfn = void (*)(uint64_t*, const uvrow&, int32_t, int32_t, float, uint64_t);

claimrowfn bestclaimrow() {
#if defined(MORVANE_AVX2_CLAIMS)
    if (__builtin_cpu_supports("avx2")) return claimrow_avx2;
#endif
    return claimrow_plain;
}

// Claims of triangle n (record c) in rows [y0, y1) of a picture w wide, for sample points
// (x + off, y + off).
void claimrows(ownermap& owners, uint64_t tag, const mshcel& c, int32_t n, int32_t w, int32_t y0,
               int32_t y1, float off, float thr) {
    const int32_t bx0 = std::max(c.x0, 0), bx1 = std::min(c.x1 + 1, w);
    const uint64_t me = tag | uint64_t(uint32_t(n));
    static const claimrowfn claimrow = bestclaimrow();
    for (int32_t y = y0; y < y1; ++y) {
        int32_t x0, x1;
        rowspan(c.inv, y, off, thr, bx0, bx1, x0, x1);
        // Rows lie far apart in memory; fetching the entries two rows ahead keeps the waits short.
        if (y + 2 < y1) prefetchspan(owners.row(y + 2) + x0, owners.row(y + 2) + x1, 1);
        claimrow(owners.row(y), uvrow(c.inv, y, off), x0, x1, thr, me);
    }
}

// True when work record t lets triangle n through (the passes' skip rule).
inline bool processed(const thdd& t, int32_t n) {
    return t.trch != 2 || (t.tr && (t.tr[n] != 0 || t.tr[partner(n)] != 0));
}

} // namespace

void maincore::runpass(void (maincore::*pass)(const thdd&, int32_t), const thdd& t, int32_t first,
                       int32_t nstripes, const mshch& mch, int32_t w, int32_t h, float off) {
    claimpass(t, first, nstripes, mch, w, h, off);
    runtri(pass, t, first, nstripes);
}

namespace {

// One claim step cut into bands of rows: each band is claimed by one thread over every triangle
// of the pass that reaches into it, so all threads take part and no claim needs a locked
// instruction. The owners are the same as if the stripes claimed their own triangles.
struct claimplan {
    ownermap* map = nullptr;
    const thdd* t = nullptr;
    const mshch* mch = nullptr;
    uint64_t tag = 0;
    int32_t first = 0, nstripes = 0, stop = 0, w = 0;
    float off = 0, thr = 0;
    int32_t top = 0, bottom = 0, nbands = 0, bh = 0;

    // Starts a pass of map over w x h and plans its claims; no bands when nothing is claimed.
    claimplan(ownermap& m, const thdd& tt, int32_t f, int32_t ns, const mshch& mc, int32_t ww,
              int32_t h, float o, float th)
        : map(&m), t(&tt), mch(&mc), tag(m.begin(ww, h)), first(f), nstripes(ns), w(ww), off(o),
          thr(th) {
        const int32_t ntri = mc.ntri();
        if (tt.step <= 0 || ww <= 0 || h <= 0 || ntri <= 0 || mc.mshset.size() < size_t(ntri))
            return;
        stop = std::min(tt.stop, ntri);
        // Rows the pass reaches, cut into bands of at least 16 rows, four per thread at most.
        top = h;
        for (int32_t k = 0; k < nstripes; ++k)
            for (int32_t n = first + k; n < stop; n += tt.step) {
                if (n < 0 || !processed(tt, n)) continue;
                const mshcel& c = mc.mshset[size_t(n)];
                top = std::min(top, std::max(c.y0, 0));
                bottom = std::max(bottom, std::min(c.y1 + 1, h));
            }
        const int32_t rows = bottom - top;
        nbands = rows > 0 ? std::clamp(rows / 16, 1, 4 * std::max(omp_get_max_threads(), 1)) : 0;
        bh = nbands > 0 ? (rows + nbands - 1) / nbands : 0;
    }

    void band(int32_t b) const {
        const int32_t ry0 = top + b * bh, ry1 = std::min(bottom, ry0 + bh);
        for (int32_t k = 0; k < nstripes; ++k)
            for (int32_t n = first + k; n < stop; n += t->step) {
                if (n < 0 || !processed(*t, n)) continue;
                const mshcel& c = mch->mshset[size_t(n)];
                const int32_t y0 = std::max({c.y0, ry0, 0}), y1 = std::min(c.y1 + 1, ry1);
                if (y0 < y1) claimrows(*map, tag, c, n, w, y0, y1, off, thr);
            }
    }
};

// Copies the pixels of rows [y0, y1) (w wide) that nobody owns in the pass tagged tag: entries
// below the tag are left from earlier passes.
void copyunownedrows(const ownermap& owners, uint64_t tag, hsvclr* const* src, hsvclr* const* dst,
                     int32_t w, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
        const uint64_t* own = owners.row(y);
        int32_t x = 0;
        while (x < w) {
            while (x < w && own[x] >= tag) ++x;
            const int32_t x0 = x;
            while (x < w && own[x] < tag) ++x;
            if (x > x0) std::memcpy(dst[y] + x0, src[y] + x0, sizeof(hsvclr) * size_t(x - x0));
        }
    }
}

// Row blocks of the side copies: enough that the spare threads share them evenly.
constexpr int32_t copyblockrows = 32;

} // namespace

void maincore::claimpass(const thdd& t, int32_t first, int32_t nstripes, const mshch& mch,
                         int32_t w, int32_t h, float off) {
    const claimplan cp(owners, t, first, nstripes, mch, w, h, off, thrshd);
    passtag = cp.tag;
#pragma omp parallel for schedule(static, 1) num_threads(teamsize(cp.nbands))
    for (int32_t b = 0; b < cp.nbands; ++b) cp.band(b);
}

void maincore::copyunowned(hsvclr* const* src, hsvclr* const* dst, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
#pragma omp parallel for schedule(static)
    for (int32_t y = 0; y < h; ++y) copyunownedrows(owners, passtag, src, dst, w, y, y + 1);
}

// The stripes of a pass on threads 0 .. nstripes-1, one each as runtri deals them, beside jobs
// 0 .. njobs-1 of side(j), work that touches nothing the pass reads or writes. The jobs are
// taken in turn by the threads beyond the stripes from the start and by the stripes' threads
// when their stripes are done, so that neither kind of work waits for the other.
template <typename F>
void maincore::runtriside(void (maincore::*pass)(const thdd&, int32_t), const thdd& t,
                          int32_t nstripes, int32_t njobs, const F& side) {
    const size_t nt = size_t(std::max(omp_get_max_threads(), 1));
    if (threadbufs.size() < nt) threadbufs.resize(nt);
    for (auto& b : threadbufs)
        if (!b) b = std::make_unique<scratch>();
    std::atomic<int32_t> next{0};
#pragma omp parallel num_threads(int(nt))
    {
        const int32_t id = omp_get_thread_num(), n = omp_get_num_threads();
        const int32_t ws = std::clamp(nstripes, 0, n);
        if (id < ws)
            for (int32_t k = id; k < nstripes; k += ws) (this->*pass)(t, k);
        for (int32_t j = next.fetch_add(1, std::memory_order_relaxed); j < njobs;
             j = next.fetch_add(1, std::memory_order_relaxed))
            side(j);
    }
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

// True when a full warp pass of destination d writes every pixel claimed for it (it returns
// early on nothing else), so that the copy underneath it may leave those pixels out.
bool warpwritesowned(const dtm& d) {
    const mshch& m = d.msh->mch;
    const size_t n = size_t(m.ntri());
    return m.mshseu.size() >= n && m.mshmsk.size() >= n;
}

// The same for a full colour pass of document d over its picture imd.
bool colourwritesowned(const dtm& d) {
    const imgd* in = d.type == 1 ? d.imt.get() : d.img.get();
    const mshch& m = d.msh->mch;
    return rowsof(in) && rowsof(d.imd.get()) && in->x >= d.imd->x && in->y >= d.imd->y &&
           m.clrc.size() >= size_t(m.ntri());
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

bool maincore::lockbitmap(imgd& im, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1,
                          int32_t nstripes, thimg& t) {
    if (!im.img || im.img->isNull() || !im.hasrows() || nstripes <= 0) return false;
    QImage& bm = *im.img;
    if (bm.format() != QImage::Format_RGB32 && bm.format() != QImage::Format_ARGB32 &&
        bm.format() != QImage::Format_ARGB32_Premultiplied) {
        bm = bm.convertToFormat(QImage::Format_RGB32);
        if (bm.isNull()) return false;
    }
    ix0 = std::max(ix0, 0);
    iy0 = std::max(iy0, 0);
    ix1 = std::min({ix1, im.x - 1, int32_t(bm.width()) - 1});
    iy1 = std::min({iy1, im.y - 1, int32_t(bm.height()) - 1});
    if (ix0 > ix1 || iy0 > iy1) return false;

    // "Locking": the bitmap is detached here, on the calling thread, before the stripes write.
    t.img = &im;
    t.step = nstripes;
    t.ix0 = ix0;
    t.ix1 = ix1;
    t.iy0 = iy0;
    t.iy1 = iy1;
    t.lock.stride = bm.bytesPerLine();
    t.lock.scan0 = bm.bits() + qsizetype(iy0) * t.lock.stride + 4 * qsizetype(ix0);
    return true;
}

void maincore::writeback(imgd& im, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1,
                         int32_t nstripes) {
    thimg t;
    if (!lockbitmap(im, ix0, ix1, iy0, iy1, nstripes, t)) return;
#pragma omp parallel for schedule(static) num_threads(teamsize(nstripes))
    for (int32_t k = 0; k < nstripes; ++k) hsv2img(t, k);
}

void maincore::hsv2imgunowned(const thimg& t, int32_t y0, int32_t y1) const {
    const uint64_t tag = passtag;
    bitmapruns(t, t.ix0, t.ix1 + 1, y0, y1, [tag](uint64_t e) { return e < tag; });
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

    // Each of the thstp stripes is shared by substripes() threads, which take its triangles in
    // turn: the stripe's triangles s, s + thstp, s + 2 thstp ... go to the sub-stripes
    // s + k thstp. Every pixel has one owner whatever the split, so the pictures and the
    // statistics are the same as with one thread per stripe.
    const int32_t nstripes = thstp * substripes();
    thdd t;
    t.step = nstripes;
    t.stop = mch.ntri();
    t.trch = 1;
    // The warp and colour passes run on the sub-stripes' threads; the threads beyond them
    // meanwhile make the copies underneath the passes and the colour claims (into the spare
    // owner map). The claims come first, so the copies need only the pixels that no pass
    // writes.
    const imgd* bg = backgroundpic(*this);
    t.bckptr = bg ? bg->hsvptr.data() : nullptr;
    thdd tc = t;
    tc.ds = d;
    tc.bckptr = nullptr;
    const bool cown = colourwritesowned(*d);
    if (bg) {
        claimpass(t, 0, nstripes, mch, imt.x, imt.y, 0.5f);
        const claimplan cp(spare, tc, 0, nstripes, mch, imd.x, imd.y, 0.0f, thrshd);
        const bool wown = warpwritesowned(*d);
        hsvclr* const* trows = imt.hsvptr.data();
        if (!wown) copyrows(t.bckptr, trows, imt.x, imt.y);
        const int32_t nblk = wown ? (imt.y + copyblockrows - 1) / copyblockrows : 0;
        runtriside(&maincore::transfline, t, nstripes, cp.nbands + nblk, [&](int32_t j) {
            if (j < cp.nbands) return cp.band(j);
            const int32_t y0 = (j - cp.nbands) * copyblockrows;
            const int32_t y1 = std::min(imt.y, y0 + copyblockrows);
            copyunownedrows(owners, passtag, t.bckptr, trows, imt.x, y0, y1);
        });
        std::swap(owners, spare);
        passtag = cp.tag;
    } else {
        claimpass(tc, 0, nstripes, mch, imd.x, imd.y, 0.0f);
    }

    // The write-back has no stripes of triangles: every thread takes rows. The pixels the
    // colour pass leaves alone are final once copied, so they go into the bitmap beside the
    // pass; the others after it.
    const int32_t nt = omp_get_max_threads();
    if (cown) {
        hsvclr* const* trows = imt.hsvptr.data();
        hsvclr* const* drows = imd.hsvptr.data();
        thimg wb;
        const bool tobitmap = lockbitmap(imd, 0, imd.x - 1, 0, imd.y - 1, nt, wb);
        // Each triangle writes the pixels it owns into the bitmap as soon as they are done.
        tc.wb = tobitmap ? &wb : nullptr;
        const int32_t nblk = (imd.y + copyblockrows - 1) / copyblockrows;
        runtriside(&maincore::transfclr, tc, nstripes, nblk, [&](int32_t j) {
            const int32_t y0 = j * copyblockrows, y1 = std::min(imd.y, y0 + copyblockrows);
            copyunownedrows(owners, passtag, trows, drows, imd.x, y0, y1);
            if (tobitmap) hsv2imgunowned(wb, y0, y1);
        });
    } else {
        copypicture(imt, imd);
        runtri(&maincore::transfclr, tc, 0, nstripes);
        writeback(imd, 0, imd.x - 1, 0, imd.y - 1, nt);
    }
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
    claimpass(t, 0, thstp, mch, imd.x, imd.y, 0.0f);
    if (colourwritesowned(ds))
        copyunowned(ds.img->hsvptr.data(), imd.hsvptr.data(), imd.x, imd.y);
    else
        copypicture(*ds.img, imd);
    runtri(&maincore::transfclr, t, 0, thstp);
    writeback(imd, 0, imd.x - 1, 0, imd.y - 1, omp_get_max_threads());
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
