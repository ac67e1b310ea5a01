// The engine half of the main control object: start-up documents, render settings and the
// render entry points that run the warp and colour passes and write the result back into the
// bitmaps.
#include "render/maincore.h"

#include "core/blocks.h"
#include "render/geom.h"
#include "render/rowspan.h"
#include "render/scratch.h"
#include "render/workpool.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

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

workpool& pool() {
    return workpool::shared();
}

bool rowsof(const imgd* im) {
    return im && im->hasrows() && im->x > 0 && im->y > 0;
}

// Copies the w x h top-left part of src into dst, rows dealt out to all threads.
void copyrows(hsvclr* const* src, hsvclr* const* dst, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    const size_t bytes = sizeof(hsvclr) * size_t(w);
    constexpr int32_t rows = 16;
    pool().each((h + rows - 1) / rows, [&](int32_t b) {
        for (int32_t y = b * rows; y < std::min(h, (b + 1) * rows); ++y)
            std::memcpy(dst[y], src[y], bytes);
    });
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

// The mesh recomputations' blocks on the threads the passes use.
void ompblocks(int32_t n, void (*fn)(void*, int32_t), void* ctx) {
    pool().each(n, [&](int32_t b) { fn(ctx, b); });
}

} // namespace

void useopenmpblocks() {
    setblockrunner(&ompblocks);
}

maincore::maincore() {
    useopenmpblocks();
}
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
    // The drivers made a buffer for every thread a job can have before it started.
    return *threadbufs[size_t(workpool::self())];
}

void maincore::makethreadbufs() {
    const size_t nt = size_t(workpool::maxthreads());
    if (threadbufs.size() < nt) threadbufs.resize(nt);
    for (auto& b : threadbufs)
        if (!b) b = std::make_unique<scratch>();
}

namespace {

// True when work record t lets triangle n through (the passes' skip rule).
inline bool processed(const thdd& t, int32_t n) {
    return t.trch != 2 || (t.tr && (t.tr[n] != 0 || t.tr[partner(n)] != 0));
}

} // namespace

void maincore::picktris(const thdd& t, int32_t first, int32_t nstripes, int32_t ntri) {
    passtris.clear();
    const int32_t stop = std::min(t.stop, ntri);
    if (t.step <= 0 || nstripes <= 0) return;
    // Stripes wider than the step would visit triangles twice; each is taken once.
    const int32_t ns = std::min(nstripes, t.step);
    if (ns == t.step && t.trch != 2) { // every triangle from first on (a full render)
        const int32_t a = std::max(first, 0);
        if (a >= stop) return;
        passtris.resize(size_t(stop - a));
        std::iota(passtris.begin(), passtris.end(), a);
        return;
    }
    for (int32_t b = first; b < stop; b += t.step)
        for (int32_t n = std::max(b, 0); n < std::min(b + ns, stop); ++n)
            if (processed(t, n)) passtris.push_back(n);
}

namespace {

using entry = ownermap::entry;

// Claims of one row: entries x0 .. x1-1 whose sample point is inside take me when it is larger.
void claimrow_plain(entry* row, const uvrow& ur, int32_t x0, int32_t x1, float thr, entry me) {
    for (int32_t x = x0; x < x1; ++x)
        if (insidetri(ur.at(x), thr) && row[x] < me) row[x] = me;
}

#if defined(MORVANE_AVX2_CLAIMS)
// The same four entries at a time, without a branch per entry: the inside test flips at both
// ends of every row and the owner test along shared edges, too often for branches. The lanes
// do uvrow::at's and insidetri's float and double operations, so they decide alike. An entry
// is rewritten unchanged when not claimed; only this thread touches the band's entries.
__attribute__((target("avx2"))) void claimrow_avx2(entry* row, const uvrow& ur, int32_t x0,
                                                   int32_t x1, float thr, entry me) {
    const __m256d ox = _mm256_set1_pd(ur.ox), xx = _mm256_set1_pd(ur.xx);
    const __m256d oy = _mm256_set1_pd(ur.oy), xy = _mm256_set1_pd(ur.xy);
    const __m256d ru = _mm256_set1_pd(ur.ru), rv = _mm256_set1_pd(ur.rv);
    const __m128 off = _mm_set1_ps(ur.off), zero = _mm_setzero_ps(), th = _mm_set1_ps(thr);
    const __m128i mev = _mm_set1_epi32(int32_t(me));
    int32_t x = x0;
    for (; x + 4 <= x1; x += 4) {
        const __m128 fx = _mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3));
        const __m256d cx = _mm256_cvtps_pd(_mm_add_ps(fx, off));
        const __m256d pu = _mm256_add_pd(_mm256_add_pd(ox, _mm256_mul_pd(xx, cx)), ru);
        const __m256d pv = _mm256_add_pd(_mm256_add_pd(oy, _mm256_mul_pd(xy, cx)), rv);
        const __m128 u = _mm256_cvtpd_ps(pu), v = _mm256_cvtpd_ps(pv);
        const __m128 in =
            _mm_and_ps(_mm_and_ps(_mm_cmp_ps(u, zero, _CMP_GE_OQ), _mm_cmp_ps(v, zero, _CMP_GE_OQ)),
                       _mm_cmp_ps(_mm_add_ps(u, v), th, _CMP_LT_OQ));
        __m128i* p = reinterpret_cast<__m128i*>(row + x);
        const __m128i cur = _mm_loadu_si128(p);
        // The larger of the entry and me (unsigned), where the sample is inside.
        _mm_storeu_si128(p, _mm_blendv_epi8(cur, _mm_max_epu32(cur, mev), _mm_castps_si128(in)));
    }
    claimrow_plain(row, ur, x, x1, thr, me);
}
#endif

#if defined(MORVANE_AVX2_CLAIMS)
// u or v of eight lanes whose columns are lo and hi: the double sums of uvrow::at, each half
// rounded to float.
__attribute__((target("avx2"), always_inline)) inline __m256 coord8(__m256d o, __m256d k, __m256d r,
                                                                    __m256d lo, __m256d hi) {
    const __m128 a = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(o, _mm256_mul_pd(k, lo)), r));
    const __m128 b = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(o, _mm256_mul_pd(k, hi)), r));
    return _mm256_set_m128(b, a);
}

// The rows [y0, y1) of one triangle as claimrow_avx2 claims them, with the row-independent
// values set up once: the small triangles of a fine mesh have rows of a few pixels, so the
// lanes go eight at a time (a row of up to eight columns is one group), four at the row's end.
// The last group of a row takes only the lanes below the span's end; its other entries, of
// the same band, are written back as they were.
__attribute__((target("avx2"))) void claimtri_avx2(ownermap& owners, const mtrxdt& inv,
                                                   const spanplan& sp, int32_t y0, int32_t y1,
                                                   int32_t w, float off, float thr, entry me) {
    const __m256d ox = _mm256_set1_pd(inv.org.x), xx = _mm256_set1_pd(inv.vx.x);
    const __m256d oy = _mm256_set1_pd(inv.org.y), xy = _mm256_set1_pd(inv.vx.y);
    const __m256d yx = _mm256_set1_pd(inv.vy.x), yy = _mm256_set1_pd(inv.vy.y);
    const __m256 zero = _mm256_setzero_ps(), th = _mm256_set1_ps(thr);
    const __m256i mev = _mm256_set1_epi32(int32_t(me));
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // float(x + k) + off, exact for the columns of any picture, as float(x) + (k + off).
    const __m256 koff = _mm256_add_ps(_mm256_cvtepi32_ps(step), _mm256_set1_ps(off));
    int32_t xs0[spanplan::maxrows + 4], xs1[spanplan::maxrows + 4];
    // The spans of the rows come a chunk at a time, with two rows more to fetch ahead.
    for (int32_t c0 = y0; c0 < y1; c0 += spanplan::maxrows - 2) {
        sp.rows(c0, std::min(spanplan::maxrows, y1 - c0), xs0, xs1);
        const int32_t n = std::min(spanplan::maxrows - 2, y1 - c0);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t y = c0 + i;
            const int32_t x0 = xs0[i], x1 = xs1[i];
            if (y + 2 < y1)
                prefetchspan(owners.row(y + 2) + xs0[i + 2], owners.row(y + 2) + xs1[i + 2], 1);
            if (x0 >= x1) continue;
            // uvrow's row terms: the row's sample y, float(y) + off, times the map's y column.
            const __m256d cy = _mm256_set1_pd(double(float(y) + off));
            const __m256d ru = _mm256_mul_pd(yx, cy), rv = _mm256_mul_pd(yy, cy);
            entry* row = owners.row(y);
            int32_t x = x0;
            for (; x < x1 && x + 8 <= w; x += 8) {
                const __m256 fx = _mm256_add_ps(_mm256_set1_ps(float(x)), koff);
                const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(fx));
                const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(fx, 1));
                const __m256 u = coord8(ox, xx, ru, lo, hi), v = coord8(oy, xy, rv, lo, hi);
                const __m256 lanes =
                    _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(x1 - x), step));
                const __m256 in =
                    _mm256_and_ps(_mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OQ),
                                                              _mm256_cmp_ps(v, zero, _CMP_GE_OQ)),
                                                _mm256_cmp_ps(_mm256_add_ps(u, v), th, _CMP_LT_OQ)),
                                  lanes);
                __m256i* p = reinterpret_cast<__m256i*>(row + x);
                const __m256i cur = _mm256_loadu_si256(p);
                _mm256_storeu_si256(p, _mm256_blendv_epi8(cur, _mm256_max_epu32(cur, mev),
                                                          _mm256_castps_si256(in)));
            }
            if (x < x1) claimrow_avx2(row, uvrow(inv, y, off), x, x1, thr, me); // the row's end
        }
    }
}
#endif

using claimrowfn = void (*)(entry*, const uvrow&, int32_t, int32_t, float, entry);

claimrowfn bestclaimrow() {
#if defined(MORVANE_AVX2_CLAIMS)
    if (__builtin_cpu_supports("avx2")) return claimrow_avx2;
#endif
    return claimrow_plain;
}

// Claims of triangle n (record c) in rows [y0, y1) of a picture w wide, for sample points
// (x + off, y + off).
void claimrows(ownermap& owners, entry tag, const mshcel& c, int32_t n, int32_t w, int32_t y0,
               int32_t y1, float off, float thr) {
    const int32_t bx0 = std::max(c.x0, 0), bx1 = std::min(c.x1 + 1, w);
    const entry me = tag | entry(n);
    static const claimrowfn claimrow = bestclaimrow();
    const spanplan sp(c.inv, off, thr, bx0, bx1);
#if defined(MORVANE_AVX2_CLAIMS)
    if (claimrow == claimrow_avx2) return claimtri_avx2(owners, c.inv, sp, y0, y1, w, off, thr, me);
#endif
    for (int32_t y = y0; y < y1; ++y) {
        int32_t x0, x1;
        sp.row(y, x0, x1);
        // Rows lie far apart in memory; fetching the entries two rows ahead keeps the waits short.
        if (y + 2 < y1) prefetchspan(owners.row(y + 2) + x0, owners.row(y + 2) + x1, 1);
        claimrow(owners.row(y), uvrow(c.inv, y, off), x0, x1, thr, me);
    }
}

// How many triangles ahead the loops over the triangles' records ask for them.
constexpr int32_t recordsahead = 8;

// The triangles of a pass sorted into bands of rows of a picture h high: each band lists, in
// increasing order, the triangles that reach into it. Two claim steps over the same triangles
// and rows (the warp's and the colour pass's) share one.
struct bandlists {
    int32_t top = 0, bottom = 0, nbands = 0, bh = 0, h = 0;
    // The pass's list cut into nch chunks; chunk c's triangles reaching into band b are
    // items[c][at[c * (nbands + 1) + b] .. at[c * (nbands + 1) + b + 1]), and the chunks in
    // their order give the band's triangles in increasing order.
    int32_t nch = 0;
    std::vector<int32_t> at;
    std::vector<std::vector<int32_t>> items;

    // Calls f with each triangle of band b, in increasing order.
    template <typename F> void each(int32_t b, const F& f) const {
        const size_t stride = size_t(nbands) + 1;
        for (int32_t c = 0; c < nch; ++c) {
            const int32_t* a = at.data() + size_t(c) * stride + size_t(b);
            const int32_t* it = items[size_t(c)].data();
            for (int32_t i = a[0]; i < a[1]; ++i) f(it[i]);
        }
    }

    bandlists(const std::vector<int32_t>& tris, const mshch& mc, int32_t hh) : h(hh) {
        const int32_t ntri = mc.ntri();
        if (h <= 0 || ntri <= 0 || mc.mshset.size() < size_t(ntri) || tris.empty()) return;
        // The list cut into chunks of at least 2048 triangles, on all threads for a fine mesh:
        // a job's end waits for every thread in it, which on a busy machine may be a stopped
        // one, so a few thousand triangles stay on this thread, and a fine mesh over the whole
        // picture takes one job.
        const int32_t count = int32_t(tris.size());
        nch = std::clamp(count / 2048, 1, workpool::maxthreads());
        const int32_t len = (count + nch - 1) / nch;
        const auto chunks = [&](auto&& f) {
            if (nch == 1)
                f(0);
            else
                workpool::shared().each(nch, f);
        };
        // The bands of the rows [t, b): the pass's rows cut into bands of at least 8 rows,
        // two per thread at most, so that the claims of a partial render, whose triangles
        // reach a few dozen rows, are spread over the threads as well as those of a whole
        // picture. A triangle reaching into two bands is claimed in each, and the shorter the
        // bands the more of a fine mesh's triangles (a few rows each) do: with four bands per
        // thread over 40 % of those of 160 x 160 cells at 1920 x 1080 at 15 threads were
        // (about a fifth with two), and the full render took about a tenth longer.
        const auto cut = [&](int32_t t, int32_t b) {
            top = t;
            bottom = b;
            const int32_t span = bottom - top;
            const int32_t nmax = std::clamp(span / 8, 1, 2 * workpool::maxthreads());
            bh = (span + nmax - 1) / nmax;
            nbands = (span + bh - 1) / bh;
        };
        // Chunk c's triangles into the bands they reach, counted, then placed after the
        // chunk's earlier bands.
        const auto place = [&](int32_t c, const int32_t* rows) {
            const size_t stride = size_t(nbands) + 1;
            int32_t* a = at.data() + size_t(c) * stride;
            std::fill(a, a + stride, 0);
            const int32_t i0 = c * len, i1 = std::min(count, (c + 1) * len);
            for (int32_t i = i0; i < i1; ++i) {
                const int32_t y0 = rows[2 * size_t(i)], y1 = rows[2 * size_t(i) + 1];
                if (y0 >= y1) continue;
                for (int32_t k = (y0 - top) / bh; k <= (y1 - 1 - top) / bh; ++k) ++a[k + 1];
            }
            for (size_t k = 1; k < stride; ++k) a[k] += a[k - 1];
            std::vector<int32_t>& it = items[size_t(c)];
            it.resize(size_t(a[stride - 1]));
            std::vector<int32_t> pos(a, a + stride - 1);
            for (int32_t i = i0; i < i1; ++i) {
                const int32_t y0 = rows[2 * size_t(i)], y1 = rows[2 * size_t(i) + 1];
                if (y0 >= y1) continue;
                for (int32_t k = (y0 - top) / bh; k <= (y1 - 1 - top) / bh; ++k)
                    it[size_t(pos[size_t(k)]++)] = tris[size_t(i)];
            }
        };
        // The rows of each triangle within the picture, read once from the records into a
        // compact list, and the first and last rows the pass reaches. The triangles are placed
        // at once into the bands of the whole picture, which are those of a mesh over the whole
        // frame; where the pass reaches fewer rows they are placed again.
        std::vector<int32_t> rows(2 * size_t(count));
        const mshcel* cel = mc.mshset.data();
        std::vector<int32_t> tops(size_t(nch), h), bottoms(size_t(nch), 0);
        items.resize(size_t(nch));
        cut(0, h);
        at.resize(size_t(nch) * (size_t(nbands) + 1));
        chunks([&](int32_t c) {
            int32_t t = h, b = 0;
            const int32_t i1 = std::min(count, (c + 1) * len);
            for (int32_t i = c * len; i < i1; ++i) {
                // The records lie three cache lines apart, a stride the processor does not
                // follow on its own.
                if (i + recordsahead < i1) __builtin_prefetch(&cel[tris[size_t(i + recordsahead)]]);
                const mshcel& e = cel[tris[size_t(i)]];
                const int32_t y0 = std::max(e.y0, 0), y1 = std::min(e.y1 + 1, h);
                rows[2 * size_t(i)] = y0;
                rows[2 * size_t(i) + 1] = y1;
                if (y0 >= y1) continue;
                t = std::min(t, y0);
                b = std::max(b, y1);
            }
            tops[size_t(c)] = t;
            bottoms[size_t(c)] = b;
            place(c, rows.data());
        });
        const int32_t t = *std::min_element(tops.begin(), tops.end());
        const int32_t b = *std::max_element(bottoms.begin(), bottoms.end());
        if (b <= t) {
            top = t;
            bottom = b;
            nbands = bh = 0;
            nch = 0;
            return;
        }
        if (t == top && b == bottom) return;
        cut(t, b);
        at.assign(size_t(nch) * (size_t(nbands) + 1), 0);
        chunks([&](int32_t c) { place(c, rows.data()); });
    }
};

// One claim step cut into bands of rows: each band is claimed by one thread over every triangle
// of the pass that reaches into it, so all threads take part and no claim needs a locked
// instruction. The owners are the same as if each triangle claimed on its own.
struct claimplan {
    ownermap* map = nullptr;
    const mshch* mch = nullptr;
    entry tag = 0;
    int32_t w = 0;
    float off = 0, thr = 0;
    std::shared_ptr<const bandlists> lists;
    int32_t top = 0, bottom = 0, nbands = 0, bh = 0;

    // Starts a pass of map over w x h and plans the claims of tris; no bands when nothing is
    // claimed.
    claimplan(ownermap& m, const std::vector<int32_t>& tris, const mshch& mc, int32_t ww, int32_t h,
              float o, float th)
        : claimplan(m, mc, ww, h, o, th, nullptr, &tris) {}
    // The same for the triangles of other, whose band lists serve when it has as many rows.
    claimplan(ownermap& m, const claimplan& other, const std::vector<int32_t>& tris, int32_t ww,
              int32_t h, float o)
        : claimplan(m, *other.mch, ww, h, o, other.thr,
                    other.lists && other.lists->h == h ? other.lists : nullptr, &tris) {}

    void band(int32_t b) const {
        const int32_t ry0 = top + b * bh, ry1 = std::min(bottom, ry0 + bh);
        lists->each(b, [&](int32_t n) {
            const mshcel& c = mch->mshset[size_t(n)];
            const int32_t y0 = std::max({c.y0, ry0, 0}), y1 = std::min(c.y1 + 1, ry1);
            if (y0 < y1) claimrows(*map, tag, c, n, w, y0, y1, off, thr);
        });
    }

  private:
    claimplan(ownermap& m, const mshch& mc, int32_t ww, int32_t h, float o, float th,
              std::shared_ptr<const bandlists> shared, const std::vector<int32_t>* tris)
        : map(&m), mch(&mc), tag(m.begin(ww, h, mc.ntri())), w(ww), off(o), thr(th) {
        if (ww <= 0 || h <= 0) return;
        lists = shared ? std::move(shared) : std::make_shared<const bandlists>(*tris, mc, h);
        top = lists->top;
        bottom = lists->bottom;
        nbands = lists->nbands;
        bh = lists->bh;
    }
};

// The bands of a claim step that have been claimed, so that work on rows can start as soon as
// the bands under them are done instead of after the whole step.
class bandsdone {
  public:
    explicit bandsdone(const claimplan& p)
        : plan(p), flags(new std::atomic<bool>[size_t(std::max(p.nbands, 1))]) {
        for (int32_t b = 0; b < p.nbands; ++b) flags[size_t(b)].store(false);
    }
    // Claims band b and marks it done, waking any thread asleep on it.
    void claim(int32_t b) const {
        plan.band(b);
        flags[size_t(b)].store(true, std::memory_order_release);
        flags[size_t(b)].notify_all();
    }
    // True when every band under rows [y0, y1) is claimed.
    bool ready(int32_t y0, int32_t y1) const {
        y0 = std::max(y0, plan.top);
        y1 = std::min(y1, plan.bottom);
        if (plan.nbands == 0 || y0 >= y1) return true;
        for (int32_t b = (y0 - plan.top) / plan.bh; b <= (y1 - 1 - plan.top) / plan.bh; ++b)
            if (!flags[size_t(b)].load(std::memory_order_acquire)) return false;
        return true;
    }
    // Waits until every band under rows [y0, y1) is claimed. The bands are handed out before
    // any work that waits, to threads that wait for nothing, so each wait ends. A wait spins
    // briefly, then sleeps: on a busy machine the thread claiming the band may be without a
    // processor, and a waiter that kept spinning would keep one from it.
    void wait(int32_t y0, int32_t y1) const {
        y0 = std::max(y0, plan.top);
        y1 = std::min(y1, plan.bottom);
        if (plan.nbands == 0 || y0 >= y1) return;
        for (int32_t b = (y0 - plan.top) / plan.bh; b <= (y1 - 1 - plan.top) / plan.bh; ++b) {
            const std::atomic<bool>& f = flags[size_t(b)];
            for (int i = 0; i < 1000 && !f.load(std::memory_order_acquire); ++i) relax();
            while (!f.load(std::memory_order_acquire)) f.wait(false, std::memory_order_acquire);
        }
    }

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

  private:
    const claimplan& plan;
    std::unique_ptr<std::atomic<bool>[]> flags;
};

#if defined(MORVANE_AVX2_CLAIMS)
__attribute__((target("avx2"))) int32_t skipowned_avx2(const entry* own, int32_t x, int32_t w,
                                                       entry tag) {
    const __m256i t = _mm256_set1_epi32(int32_t(tag));
    for (; x + 8 <= w; x += 8) {
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + x));
        // e >= tag (unsigned) where max(e, tag) == e.
        const __m256i ge = _mm256_cmpeq_epi32(_mm256_max_epu32(e, t), e);
        const uint32_t m = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(ge)));
        if (m != 0xffu) return x + std::countr_one(m);
    }
    while (x < w && own[x] >= tag) ++x;
    return x;
}
#endif

} // namespace

// The first column from x on (below w) that no triangle owns in the pass tagged tag, or w. A
// whole-frame mesh owns every pixel, and these scans then cover the whole picture.
int32_t maincore::skipowned(const entry* own, int32_t x, int32_t w, entry tag) {
#if defined(MORVANE_AVX2_CLAIMS)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return skipowned_avx2(own, x, w, tag);
#endif
    while (x < w && own[x] >= tag) ++x;
    return x;
}

namespace {

// Copies the pixels of rows [y0, y1) (w wide) that nobody owns in the pass tagged tag: entries
// below the tag are left from earlier passes.
void copyunownedrows(const ownermap& owners, entry tag, hsvclr* const* src, hsvclr* const* dst,
                     int32_t w, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
        const entry* own = owners.row(y);
        int32_t x = 0;
        while (x < w) {
            x = maincore::skipowned(own, x, w, tag);
            const int32_t x0 = x;
            while (x < w && own[x] < tag) ++x;
            if (x > x0) std::memcpy(dst[y] + x0, src[y] + x0, sizeof(hsvclr) * size_t(x - x0));
        }
    }
}

// Row blocks of the copies and write-backs: small enough that the threads share them evenly.
constexpr int32_t copyblockrows = 16;

int32_t rowblocks(int32_t rows) {
    return rows > 0 ? (rows + copyblockrows - 1) / copyblockrows : 0;
}

// Pieces of a pass of count triangles: small enough that a busy or slow thread holds up the
// others for a few triangles at most (16 pieces per thread, up to 32 triangles), large enough
// that taking one costs little. Over a picture of pixels pixels the tiny triangles of a fine
// mesh go up to 128 to a piece, about 4096 pixels in all, so that the job's items stay few.
int32_t piecesize(int32_t count, int64_t pixels = 0) {
    int32_t most = 32;
    if (pixels > 0 && count > 0)
        most = int32_t(std::clamp<int64_t>(int64_t(4096) * count / pixels, 32, 128));
    return std::clamp(count / (16 * workpool::maxthreads()), 1, most);
}

// The rows of one piece of the full render: those of the composite's working picture (h high)
// its triangles reach, for the warp, and, for the colour pass over a picture dh high, those it
// reads: its triangles' boxes widened by the reach of a diffusion radius that is the same over
// the triangle (dfac the sampling factor), or every row where it is not. A triangle without
// rows in the picture counts for neither. Empty ranges have y0 >= y1.
struct piecerows {
    int32_t y0, y1; // rows of the warp
    int32_t ia, ib; // rows of the warp's picture the colour pass reads

    static piecerows of(const mshcel* cel, const int32_t* tris, int32_t n, int32_t h, int32_t dh,
                        bool reads, float dfac) {
        piecerows r{h, 0, dh, 0};
        for (int32_t k = 0; cel && k < n; ++k) {
            if (k + recordsahead < n) __builtin_prefetch(&cel[tris[k + recordsahead]]);
            const mshcel& c = cel[tris[k]];
            const int32_t a = std::max(c.y0, 0), b = std::min(c.y1 + 1, h);
            if (a >= b) continue;
            r.y0 = std::min(r.y0, a);
            r.y1 = std::max(r.y1, b);
            if (!reads) continue;
            const int32_t da = a, db = std::min(b, dh);
            if (da >= db) continue;
            int32_t reach = dh;
            if (c.dif.c1 == 0 && c.dif.c2 == 0 && c.dif.c3 == 0) {
                float rr = c.dif.c0;
                if (!(rr > 0)) rr = 0;
                if (rr > 1e30f) rr = 1e30f;
                const float sf = std::floor(rr * dfac + 1.0f);
                const float rf = std::floor(rr / sf) * sf;
                reach = rf < float(dh) ? int32_t(rf) : dh;
            }
            r.ia = std::min(r.ia, std::max(da - reach, 0));
            r.ib = std::max(r.ib, std::min(db + reach, dh));
        }
        return r;
    }
};

// Two lists of work in one job, where the items of the second wait for items of the first: a
// thread free for work takes an item of the second list that ready says can start, looking at
// the first few not yet taken, else the next item of the first. Once the first list is all
// taken the threads take the items of the second as they become ready, and sleep while none
// is: each item of the first that ends wakes them. All that such an item waits for has then been
// taken, so every wait ends, on one thread as on many. A thread the system stops in the middle
// of an item holds up only the items that wait for that one, and no thread spins for long.
template <typename A, typename B, typename R>
void twolists(int32_t na, int32_t nb, const A& runa, const B& runb, const R& ready) {
    const int32_t nt = std::min(na + nb, workpool::maxthreads());
    if (nt <= 0) return;
    constexpr int32_t window = 64, misses = 8;
    std::unique_ptr<std::atomic<bool>[]> taken(new std::atomic<bool>[size_t(std::max(nb, 1))]);
    for (int32_t i = 0; i < nb; ++i) taken[size_t(i)].store(false, std::memory_order_relaxed);
    std::atomic<int32_t> ia{0};
    std::atomic<int32_t> low{0}; // every item of the second list below it is taken
    // Raised as each item of the first list ends, and to hand a wake on; the threads with
    // nothing ready sleep on it.
    std::atomic<uint32_t> ends{0};
    std::atomic<int32_t> sleepers{0};
    // Wakes one sleeper, or all of them once nothing is left to take. One at a time: a thread
    // woken that finds an item wakes the next, so only as many wake as there are items, and
    // no crowd of woken threads, most of which would find nothing, takes processors from the
    // threads still at work on a busy machine.
    const auto wake = [&](bool all) {
        ends.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) == 0) return;
        if (all)
            ends.notify_all();
        else
            ends.notify_one();
    };
    const auto take = [&](int32_t i) {
        std::atomic<bool>& f = taken[size_t(i)];
        return !f.load(std::memory_order_relaxed) && !f.exchange(true, std::memory_order_relaxed);
    };
    // The first item from lo on not yet taken that is ready, taken; -1 when there is none
    // below end or misses items were not ready, and nb when every item from lo on is taken.
    // The items become ready about in their order, so beside the first list a few that are
    // not say that those after them are not either.
    const auto takeready = [&](int32_t lo, int32_t end, int32_t misses) {
        bool open = false;
        for (int32_t b = lo; b < end; ++b) {
            if (taken[size_t(b)].load(std::memory_order_relaxed)) continue;
            if (!ready(b)) {
                open = true;
                if (--misses == 0) return -1;
            } else if (take(b)) {
                return b; // else another thread took it first
            }
        }
        return open || end < nb ? -1 : nb;
    };
    // Each thread takes items until none is left, so a worker that comes late is not waited
    // for.
    pool().share(nt, [&](int32_t) {
        bool woken = false; // woken from a sleep, not yet having handed the wake on
        for (;;) {
            int32_t lo = low.load(std::memory_order_relaxed);
            while (lo < nb && taken[size_t(lo)].load(std::memory_order_relaxed)) ++lo;
            for (int32_t seen = low.load(std::memory_order_relaxed);
                 seen < lo && !low.compare_exchange_weak(seen, lo, std::memory_order_relaxed);) {
            }
            if (lo >= nb && ia.load(std::memory_order_relaxed) >= na) return wake(true);
            const uint32_t e = ends.load(std::memory_order_seq_cst);
            const int32_t first = ia.load(std::memory_order_relaxed) < na;
            const int32_t b =
                first ? takeready(lo, std::min(nb, lo + window), misses) : takeready(lo, nb, nb);
            if (b >= 0 && b < nb) {
                if (woken) wake(false);
                woken = false;
                runb(b);
                continue;
            }
            if (first) {
                const int32_t a = ia.fetch_add(1, std::memory_order_relaxed);
                if (a < na) {
                    runa(a);
                    wake(false);
                }
                continue;
            }
            if (b == nb) return wake(true); // all taken
            woken = false;
            // Nothing ready: wait for the next item of the first list to end, briefly spinning.
            uint32_t now = ends.load(std::memory_order_seq_cst);
            for (int i = 0; now == e && i < 1000; ++i) {
                bandsdone::relax();
                now = ends.load(std::memory_order_seq_cst);
            }
            if (now != e) continue;
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            ends.wait(e, std::memory_order_seq_cst);
            sleepers.fetch_sub(1, std::memory_order_seq_cst);
            woken = true;
        }
    });
}

} // namespace

template <typename F>
void maincore::runqueue(passfn pass, const thdd& t, int32_t njobs, const F& side) {
    if (pass == &maincore::transfclr && beforestats && t.ds && t.ds->msh)
        beforestats(t.ds->msh->mch, passtris);
    makethreadbufs();
    const int32_t count = int32_t(passtris.size());
    const int32_t ps = piecesize(count);
    const int32_t npieces = (count + ps - 1) / ps;
    const int32_t items = npieces + std::max(njobs, 0);
    if (items == 0) return;
    const int32_t* tris = passtris.data();
    pool().each(items, [&](int32_t i) {
        if (i < npieces)
            (this->*pass)(t, tris + size_t(i) * size_t(ps), std::min(ps, count - i * ps));
        else
            side(i - npieces);
    });
}

void maincore::claimpass(const mshch& mch, int32_t w, int32_t h, float off) {
    const claimplan cp(owners, passtris, mch, w, h, off, thrshd);
    passtag = cp.tag;
    pool().each(cp.nbands, [&](int32_t b) { cp.band(b); });
}

void maincore::runpass(passfn pass, const thdd& t, int32_t first, int32_t nstripes,
                       const mshch& mch, int32_t w, int32_t h, float off) {
    picktris(t, first, nstripes, mch.ntri());
    claimpass(mch, w, h, off);
    runqueue(pass, t, 0, [](int32_t) {});
}

void maincore::copyunowned(hsvclr* const* src, hsvclr* const* dst, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    pool().each(rowblocks(h), [&](int32_t b) {
        copyunownedrows(owners, passtag, src, dst, w, b * copyblockrows,
                        std::min(h, (b + 1) * copyblockrows));
    });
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

bool maincore::neutralcolours(const dtm& d) {
    if (!d.msh) return false;
    const mshbs& m = d.msh->msh;
    // Plane 0 holds the mix rates, which only the warp reads.
    for (int k = 1; k < 9; ++k) {
        const std::vector<float>& p = m.clr[size_t(k)];
        if (p.empty()) return false;
        const uint32_t nb = std::bit_cast<uint32_t>(mshbs::neutral[k]);
        for (const float v : p)
            if (std::bit_cast<uint32_t>(v) != nb) return false;
    }
    return true;
}

hsvclr* const* maincore::backgroundrows() const {
    const imgd* b = backgroundpic(*this);
    return b ? b->hsvptr.data() : nullptr;
}

void maincore::hsv2imgrows(const thimg& t, int32_t y0, int32_t y1) const {
    static const rowconv& conv = bitmapconversion();
    const int32_t n = t.ix1 - t.ix0 + 1;
    for (int32_t r = std::max(y0, t.iy0); r < std::min(y1, t.iy1 + 1); ++r) {
        auto* dst =
            reinterpret_cast<uint32_t*>(t.lock.scan0 + qsizetype(r - t.iy0) * t.lock.stride);
        conv.bwd(t.img->hsvptr[size_t(r)] + t.ix0, dst, n);
    }
}

bool maincore::lockbitmap(imgd& im, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1, thimg& t) {
    if (!im.img || im.img->isNull() || !im.hasrows()) return false;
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

    // "Locking": the bitmap is detached here, on the calling thread, before the threads write.
    t.img = &im;
    t.step = 1;
    t.ix0 = ix0;
    t.ix1 = ix1;
    t.iy0 = iy0;
    t.iy1 = iy1;
    t.lock.stride = bm.bytesPerLine();
    t.lock.scan0 = bm.bits() + qsizetype(iy0) * t.lock.stride + 4 * qsizetype(ix0);
    return true;
}

void maincore::writeback(imgd& im, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1) {
    thimg t;
    if (!lockbitmap(im, ix0, ix1, iy0, iy1, t)) return;
    pool().each(rowblocks(t.iy1 - t.iy0 + 1), [&](int32_t b) {
        hsv2imgrows(t, t.iy0 + b * copyblockrows, t.iy0 + (b + 1) * copyblockrows);
    });
}

void maincore::hsv2imgunowned(const thimg& t, const ownermap& om, entry tag, int32_t y0,
                              int32_t y1) {
    static const rowconv& conv = rowconversions().back();
    const int32_t x1 = t.ix1 + 1;
    for (int32_t y = std::max(y0, t.iy0); y < std::min(y1, t.iy1 + 1); ++y) {
        const entry* own = om.row(y);
        const hsvclr* src = t.img->hsvptr[size_t(y)];
        auto* dst =
            reinterpret_cast<uint32_t*>(t.lock.scan0 + qsizetype(y - t.iy0) * t.lock.stride) -
            t.ix0;
        int32_t x = t.ix0;
        while (x < x1) {
            x = skipowned(own, x, x1, tag);
            const int32_t r = x;
            while (x < x1 && own[x] < tag) ++x;
            if (x > r) bwdrun(conv, src + r, dst + r, x - r);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Destination renders

void maincore::transfrma() {
    dtm* d = dt[1][0].get();
    if (!d || !d->msh || !rowsof(d->imt.get()) || !rowsof(d->imd.get())) return;
    ++rendercount;
    pool().rouse(); // the workers wake while the render sets up
    imgd& imt = *d->imt;
    imgd& imd = *d->imd;
    const mshch& mch = d->msh->mch;

    // Every triangle, taken in small pieces by whichever thread is free. Every pixel has one
    // owner whatever the split, so the pictures and the statistics are the same for any number
    // of threads.
    thdd t;
    t.step = 1;
    t.stop = mch.ntri();
    t.trch = 1;
    picktris(t, 0, 1, mch.ntri());
    // While the warp runs, the same threads make the copy underneath it and the colour claims
    // (into the spare owner map). The claims come first, so the copies need only the pixels
    // that no pass writes.
    const imgd* bg = backgroundpic(*this);
    t.bckptr = bg ? bg->hsvptr.data() : nullptr;
    thdd tc = t;
    tc.ds = d;
    tc.bckptr = nullptr;
    const bool cown = colourwritesowned(*d);
    // Where only the bitmap is read and the colour pass would copy imt as it is, the bitmap is
    // all that is made: no colour claims, no colour pass, imd left alone.
    const bool direct = bitmaponly && imt.x >= imd.x && imt.y >= imd.y && neutralcolours(*d);
    if (!direct && beforestats) beforestats(mch, passtris);
    if (bg) {
        // One job: the warp's claims in bands first, then the warp's pieces, each starting once
        // the bands under its triangles are claimed, among them the copies of the blocks and
        // the colour claims; and, where it may, the colour pass beside them.
        const claimplan wp(owners, passtris, mch, imt.x, imt.y, 0.5f, thrshd);
        passtag = wp.tag;
        const bandsdone wdone(wp);
        std::optional<claimplan> cp;
        // The colour claims take the warp's band lists where they have as many rows.
        if (!direct) cp.emplace(spare, wp, passtris, imd.x, imd.y, 0.0f);
        const int32_t cbands = cp ? cp->nbands : 0;
        std::optional<bandsdone> cdone;
        if (cp) cdone.emplace(*cp);
        // With the colour claims beside them and the colour pass writing only its own pixels,
        // the colour pass runs in the same job: each of its pieces as soon as the rows of imt it
        // reads are final, while they are still in the caches, instead of in a second sweep
        // over the whole picture. Not where the warp would read the composite it writes.
        const auto warpreads = [&](const imgd* im) {
            if (im == bg) return true;
            for (const auto& s : dt[0])
                if (s && s->imd.get() == im) return true;
            return false;
        };
        const bool fuse = cp && cown && !warpreads(d->imd.get());
        const bool wown = warpwritesowned(*d);
        hsvclr* const* trows = imt.hsvptr.data();
        if (!wown) copyrows(t.bckptr, trows, imt.x, imt.y);
        // With the bitmap all that is made, each block of rows goes into it from imt as soon as
        // its copy and the last piece of the warp over it are done, by the thread that ends last.
        thimg wb;
        const bool tobitmap = direct && lockbitmap(imd, 0, imd.x - 1, 0, imd.y - 1, wb);
        wb.img = &imt;
        const int32_t nblk = wown || tobitmap || fuse ? rowblocks(imt.y) : 0;
        makethreadbufs();
        const int32_t count = int32_t(passtris.size());
        const int32_t ps = piecesize(count, int64_t(imt.x) * int64_t(imt.y));
        const int32_t npieces = (count + ps - 1) / ps;
        const int32_t* tris = passtris.data();
        // A mesh without its triangle records renders nothing; its pieces need no rows.
        const mshcel* cel = mch.mshset.size() >= size_t(mch.ntri()) ? mch.mshset.data() : nullptr;
        // The rows of every piece, found once on all threads: each piece's triangles read from
        // their records (a cache line each) in one go rather than at each of the many places
        // that ask, which on the caller's thread alone held up all the others before the job.
        // A fine mesh has tens of thousands of triangles.
        const float dfac = thindiffusionch == 1 ? thindifst : 0.0f;
        std::vector<piecerows> prow(static_cast<size_t>(npieces));
        {
            constexpr int32_t group = 8; // pieces per item of the job
            const int32_t ih = imt.y, dh = imd.y;
            pool().each((npieces + group - 1) / group, [&](int32_t g) {
                for (int32_t j = g * group; j < std::min(npieces, (g + 1) * group); ++j)
                    prow[size_t(j)] =
                        piecerows::of(cel, tris + size_t(j) * size_t(ps),
                                      std::min(ps, count - j * ps), ih, dh, fuse, dfac);
            });
        }
        const auto piecerowsof = [&](int32_t j, int32_t& y0, int32_t& y1) {
            y0 = prow[size_t(j)].y0;
            y1 = prow[size_t(j)].y1;
        };
        // Per block: the pieces over it and its own job still to end. A block whose count is 0
        // is final in imt.
        std::unique_ptr<std::atomic<int32_t>[]> left;
        if (tobitmap || fuse) {
            std::vector<int32_t> n(size_t(nblk), 1);
            for (int32_t j = 0; j < npieces; ++j) {
                int32_t y0, y1;
                piecerowsof(j, y0, y1);
                for (int32_t b = y0 / copyblockrows; y0 < y1 && b <= (y1 - 1) / copyblockrows; ++b)
                    ++n[size_t(b)];
            }
            left.reset(new std::atomic<int32_t>[size_t(nblk)]);
            for (int32_t b = 0; b < nblk; ++b) left[size_t(b)].store(n[size_t(b)]);
        }
        const auto ended = [&](int32_t y0, int32_t y1) {
            for (int32_t b = y0 / copyblockrows; y0 < y1 && b <= (y1 - 1) / copyblockrows; ++b)
                if (left[size_t(b)].fetch_sub(1, std::memory_order_acq_rel) == 1 && tobitmap)
                    hsv2imgrows(wb, b * copyblockrows, (b + 1) * copyblockrows);
        };
        // The warp's list: its claims, then its pieces and the copies of the blocks in the order
        // of their rows, so that the blocks become final from the top down.
        std::vector<int32_t> warp;
        {
            std::vector<std::pair<int32_t, int32_t>> byrow; // (first row, item)
            for (int32_t j = 0; j < npieces; ++j) {
                int32_t y0, y1;
                piecerowsof(j, y0, y1);
                byrow.emplace_back(y0, j);
            }
            for (int32_t b = 0; b < nblk; ++b) byrow.emplace_back(b * copyblockrows, npieces + b);
            // The colour claims go beside the warp too, each band by its first row, so that the
            // bands are claimed on all threads shortly before the colour pieces read them, and
            // the last band beside the last pieces of the warp rather than after them, where the
            // last colour pieces would wait for it.
            for (int32_t k = 0; k < cbands; ++k)
                byrow.emplace_back(cp->top + k * cp->bh, npieces + nblk + k);
            std::stable_sort(byrow.begin(), byrow.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            warp.resize(size_t(wp.nbands));
            for (int32_t b = 0; b < wp.nbands; ++b) warp[size_t(b)] = b;
            for (const auto& r : byrow) warp.push_back(wp.nbands + r.second);
        }
        const auto runwarp = [&](int32_t i) {
            int32_t j = warp[size_t(i)];
            if (j < wp.nbands) return wdone.claim(j);
            j -= wp.nbands;
            if (j < npieces) {
                int32_t y0, y1;
                piecerowsof(j, y0, y1);
                wdone.wait(y0, y1);
                transfline(t, tris + size_t(j) * size_t(ps), std::min(ps, count - j * ps));
                if (left) ended(y0, y1);
                return;
            }
            j -= npieces;
            if (j >= nblk) return cdone->claim(j - nblk);
            const int32_t y0 = j * copyblockrows;
            const int32_t y1 = std::min(imt.y, y0 + copyblockrows);
            if (wown) {
                wdone.wait(y0, y1);
                copyunownedrows(owners, wp.tag, t.bckptr, trows, imt.x, y0, y1);
            }
            if (left) ended(y0, y1);
        };
        if (!fuse) {
            pool().each(int32_t(warp.size()), runwarp);
        } else {
            tc.own = &spare;
            tc.tag = cp->tag;
            // The bitmap is written by blocks of rows, each from imd as soon as the last piece
            // over it and its copy have ended, while its rows are still in the caches.
            thimg cb;
            const bool cbitmap = lockbitmap(imd, 0, imd.x - 1, 0, imd.y - 1, cb);
            hsvclr* const* drows = imd.hsvptr.data();
            const int32_t cblk = rowblocks(imd.y);
            // The colour list: its pieces and its copies of the unowned pixels by their last row.
            struct citem {
                int32_t key;
                int32_t ia, ib; // rows of imt that must be final
                int32_t ca, cb; // rows whose colour claims must be done, and that it writes
                int32_t job;    // piece, then block
            };
            std::vector<citem> col;
            for (int32_t j = 0; j < npieces; ++j) {
                const piecerows& r = prow[size_t(j)];
                citem c{0, r.ia, r.ib, r.y0, std::min(r.y1, imd.y), j};
                c.key = std::max(c.cb, 0);
                col.push_back(c);
            }
            for (int32_t b = 0; b < cblk; ++b) {
                const int32_t y0 = b * copyblockrows, y1 = std::min(imd.y, y0 + copyblockrows);
                col.push_back({y1, y0, y1, y0, y1, npieces + b});
            }
            // Per block of imd: the pieces over it and its copy still to end.
            std::unique_ptr<std::atomic<int32_t>[]> cleft(new std::atomic<int32_t>[size_t(cblk)]);
            {
                std::vector<int32_t> n(size_t(cblk), 1);
                for (const citem& c : col)
                    if (c.job < npieces)
                        for (int32_t b = c.ca / copyblockrows;
                             c.ca < c.cb && b <= (c.cb - 1) / copyblockrows; ++b)
                            ++n[size_t(b)];
                for (int32_t b = 0; b < cblk; ++b) cleft[size_t(b)].store(n[size_t(b)]);
            }
            const auto written = [&](int32_t y0, int32_t y1) {
                for (int32_t b = y0 / copyblockrows; y0 < y1 && b <= (y1 - 1) / copyblockrows; ++b)
                    if (cleft[size_t(b)].fetch_sub(1, std::memory_order_acq_rel) == 1 && cbitmap)
                        hsv2imgrows(cb, b * copyblockrows, (b + 1) * copyblockrows);
            };
            std::stable_sort(col.begin(), col.end(),
                             [](const citem& a, const citem& b) { return a.key < b.key; });
            const auto final = [&](int32_t y0, int32_t y1) {
                for (int32_t b = y0 / copyblockrows; y0 < y1 && b <= (y1 - 1) / copyblockrows; ++b)
                    if (left[size_t(b)].load(std::memory_order_acquire) != 0) return false;
                return true;
            };
            const auto ready = [&](int32_t i) {
                const citem& c = col[size_t(i)];
                return final(c.ia, c.ib) && cdone->ready(c.ca, c.cb);
            };
            const auto runcolour = [&](int32_t i) {
                const citem& c = col[size_t(i)];
                const int32_t j = c.job;
                if (j < npieces) {
                    transfclr(tc, tris + size_t(j) * size_t(ps), std::min(ps, count - j * ps));
                    return written(c.ca, c.cb);
                }
                copyunownedrows(spare, cp->tag, trows, drows, imd.x, c.ca, c.cb);
                written(c.ca, c.cb);
            };
            twolists(int32_t(warp.size()), int32_t(col.size()), runwarp, runcolour, ready);
            std::swap(owners, spare);
            passtag = cp->tag;
            return;
        }
        if (direct) return;
        if (cp) {
            std::swap(owners, spare);
            passtag = cp->tag;
        }
    } else if (!direct) {
        claimpass(mch, imd.x, imd.y, 0.0f);
    }

    if (direct) { // no background: imt as it is
        thimg wb;
        if (!lockbitmap(imd, 0, imd.x - 1, 0, imd.y - 1, wb)) return;
        wb.img = &imt; // imd's bitmap from imt's rows
        pool().each(rowblocks(wb.iy1 - wb.iy0 + 1), [&](int32_t b) {
            hsv2imgrows(wb, wb.iy0 + b * copyblockrows, wb.iy0 + (b + 1) * copyblockrows);
        });
        return;
    }

    // The pixels the colour pass leaves alone are final once copied, so they go into the
    // bitmap beside the pass; each triangle of the pass writes its own as soon as they are done.
    if (cown) {
        hsvclr* const* trows = imt.hsvptr.data();
        hsvclr* const* drows = imd.hsvptr.data();
        thimg wb;
        const bool tobitmap = lockbitmap(imd, 0, imd.x - 1, 0, imd.y - 1, wb);
        tc.wb = tobitmap ? &wb : nullptr;
        runqueue(&maincore::transfclr, tc, rowblocks(imd.y), [&](int32_t j) {
            const int32_t y0 = j * copyblockrows, y1 = std::min(imd.y, y0 + copyblockrows);
            copyunownedrows(owners, passtag, trows, drows, imd.x, y0, y1);
            if (tobitmap) hsv2imgunowned(wb, owners, passtag, y0, y1);
        });
    } else {
        copypicture(imt, imd);
        runqueue(&maincore::transfclr, tc, 0, [](int32_t) {});
        writeback(imd, 0, imd.x - 1, 0, imd.y - 1);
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
    t.step = 1;
    t.stop = mch.ntri();
    t.trch = 2;
    t.tr = s.rd.data();
    t.bckptr = backgroundrows();
    if (t.bckptr) runpass(&maincore::transfline, t, 0, 1, mch, imt.x, imt.y, 0.5f);
    t.ds = d;
    t.bckptr = nullptr;
    runpass(&maincore::transfclr, t, 0, 1, mch, imd.x, imd.y, 0.0f);

    const posflt* box = s.tavgbox;
    if (dq == 0) {
        s.xselaveragebox(d->msh->msh, 1);
        box = s.xavgbox;
    }
    pixbox b;
    if (!emptysetbox(box) && clipbox(box[2], box[3], imt.x, imt.y, b))
        writeback(imd, b.ix0, b.ix1, b.iy0, b.iy1);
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
    if (clipbox(mn, mx, imt.x, imt.y, b)) writeback(imd, b.ix0, b.ix1, b.iy0, b.iy1);
}

// ---------------------------------------------------------------------------------------------
// Source renders

void maincore::transfrmca(dtm& ds) {
    if (!ds.msh || !rowsof(ds.img.get()) || !rowsof(ds.imd.get())) return;
    ++sourcerendercount;
    pool().rouse(); // the workers wake while the render sets up
    imgd& imd = *ds.imd;
    const mshch& mch = ds.msh->mch;

    thdd t;
    t.step = 1;
    t.stop = mch.ntri();
    t.trch = 1;
    t.ds = &ds;
    picktris(t, 0, 1, mch.ntri());
    if (!colourwritesowned(ds)) {
        claimpass(mch, imd.x, imd.y, 0.0f);
        copypicture(*ds.img, imd);
        runqueue(&maincore::transfclr, t, 0, [](int32_t) {});
        writeback(imd, 0, imd.x - 1, 0, imd.y - 1);
        return;
    }
    // One job, with no barrier between the steps for a thread the system stops to hold up: the
    // claims in bands first, then, in the order of their rows, the pieces of the pass, each
    // once the bands under its triangles are claimed, and the copies of the pixels no triangle
    // owns, by blocks of rows. The thread that ends the last of them over a block converts the
    // block into the bitmap while its rows are still in the caches.
    if (beforestats) beforestats(mch, passtris);
    makethreadbufs();
    const claimplan cp(owners, passtris, mch, imd.x, imd.y, 0.0f, thrshd);
    passtag = cp.tag;
    const bandsdone done(cp);
    const int32_t count = int32_t(passtris.size());
    const int32_t ps = piecesize(count);
    const int32_t npieces = (count + ps - 1) / ps;
    const int32_t* tris = passtris.data();
    const mshcel* cel = mch.mshset.size() >= size_t(mch.ntri()) ? mch.mshset.data() : nullptr;
    std::vector<piecerows> prow(static_cast<size_t>(npieces));
    {
        constexpr int32_t group = 8; // pieces per item of the job
        pool().each((npieces + group - 1) / group, [&](int32_t g) {
            for (int32_t j = g * group; j < std::min(npieces, (g + 1) * group); ++j)
                prow[size_t(j)] =
                    piecerows::of(cel, tris + size_t(j) * size_t(ps), std::min(ps, count - j * ps),
                                  imd.y, imd.y, false, 0);
        });
    }
    const int32_t nblk = rowblocks(imd.y);
    // Per block: the pieces over it and its copy still to end.
    std::unique_ptr<std::atomic<int32_t>[]> left(new std::atomic<int32_t>[size_t(nblk)]);
    {
        std::vector<int32_t> n(size_t(nblk), 1);
        for (const piecerows& r : prow)
            for (int32_t b = r.y0 / copyblockrows; r.y0 < r.y1 && b <= (r.y1 - 1) / copyblockrows;
                 ++b)
                ++n[size_t(b)];
        for (int32_t b = 0; b < nblk; ++b) left[size_t(b)].store(n[size_t(b)]);
    }
    thimg wb;
    const bool tobitmap = lockbitmap(imd, 0, imd.x - 1, 0, imd.y - 1, wb);
    const auto ended = [&](int32_t y0, int32_t y1) {
        for (int32_t b = y0 / copyblockrows; y0 < y1 && b <= (y1 - 1) / copyblockrows; ++b)
            if (left[size_t(b)].fetch_sub(1, std::memory_order_acq_rel) == 1 && tobitmap)
                hsv2imgrows(wb, b * copyblockrows, (b + 1) * copyblockrows);
    };
    std::vector<int32_t> items(size_t(cp.nbands));
    std::iota(items.begin(), items.end(), 0);
    {
        std::vector<std::pair<int32_t, int32_t>> byrow; // (first row, piece or block)
        for (int32_t j = 0; j < npieces; ++j) byrow.emplace_back(prow[size_t(j)].y0, j);
        for (int32_t b = 0; b < nblk; ++b) byrow.emplace_back(b * copyblockrows, npieces + b);
        std::stable_sort(byrow.begin(), byrow.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& r : byrow) items.push_back(cp.nbands + r.second);
    }
    hsvclr* const* srows = ds.img->hsvptr.data();
    hsvclr* const* drows = imd.hsvptr.data();
    pool().each(int32_t(items.size()), [&](int32_t i) {
        int32_t j = items[size_t(i)];
        if (j < cp.nbands) return done.claim(j);
        j -= cp.nbands;
        if (j < npieces) {
            const piecerows& r = prow[size_t(j)];
            done.wait(r.y0, r.y1);
            transfclr(t, tris + size_t(j) * size_t(ps), std::min(ps, count - j * ps));
            return ended(r.y0, r.y1);
        }
        const int32_t y0 = (j - npieces) * copyblockrows;
        const int32_t y1 = std::min(imd.y, y0 + copyblockrows);
        done.wait(y0, y1);
        copyunownedrows(owners, cp.tag, srows, drows, imd.x, y0, y1);
        ended(y0, y1);
    });
}

void maincore::transfrmc(dtm& ds) {
    if (!ds.msh || !rowsof(ds.img.get()) || !rowsof(ds.imd.get())) return;
    imgd& imd = *ds.imd;
    const mshch& mch = ds.msh->mch;
    seld& s = ds.msh->sel;
    if (s.rd.size() < size_t(mch.ntri())) return;
    ++sourcerendercount;

    thdd t;
    t.step = 1;
    t.stop = mch.ntri();
    t.trch = 2;
    t.tr = s.rd.data();
    t.ds = &ds;
    runpass(&maincore::transfclr, t, 0, 1, mch, imd.x, imd.y, 0.0f);

    pixbox b;
    if (!emptysetbox(s.tavgbox) && clipbox(s.tavgbox[2], s.tavgbox[3], imd.x, imd.y, b))
        writeback(imd, b.ix0, b.ix1, b.iy0, b.iy1);
}

void maincore::transfrmcp(dtm& ds, posint ips) {
    if (!ds.msh || !rowsof(ds.img.get()) || !rowsof(ds.imd.get())) return;
    imgd& imd = *ds.imd;
    const mshbs& m = ds.msh->msh;
    const mshch& mch = ds.msh->mch;
    const int32_t wd = mch.wd, ht = mch.ht;
    if (wd <= 0 || ht <= 0 || m.wd != wd || m.ht != ht || !m.hascells()) return;
    ++sourcerendercount;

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
    if (clipbox(mn, mx, imd.x, imd.y, b)) writeback(imd, b.ix0, b.ix1, b.iy0, b.iy1);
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
