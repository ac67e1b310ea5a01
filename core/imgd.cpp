// The image buffer: bitmap creation and loading, the four constructors, and the whole-picture
// conversions between the bitmap and the colour-space rows.
#include "core/imgd.h"

#include "core/blocks.h"
#include "core/membudget.h"
#include "core/quietstderr.h"
#include "core/textfmt.h"

#include <QFile>
#include <QFileInfo>

#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__)
#define MORVANE_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace morvane {

namespace {

const QString temporaryname = QStringLiteral("(temporary)");

// 4 * ix without overflow, for sizes no picture can have.
int32_t fourx(int32_t ix) {
    // The product is formed in 64 bits and then clamped: 4 * 600000000 = 2400000000 does not fit
    // an int32_t and becomes 2147483647, where a plain int product would be undefined behaviour.
    return int32_t(std::clamp<int64_t>(4 * int64_t(ix), std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Decoders refuse pictures above this many megabytes; Qt's default (128 or 256) rejects a
// 100-megapixel photo.
constexpr int decodelimitmb = 4096;

const QString cutoff = QStringLiteral("the file is cut off");

// While one lives on a thread, the messages Qt's decoders print on that thread are kept here
// instead of reaching standard error; messages of other threads pass on as before.
class decodernotes {
  public:
    decodernotes() {
        const std::lock_guard<std::mutex> l(lock);
        // The lock covers the count and the installation together. With threads A and B
        // overlapping, A installs, B only raises the count to 2, A's exit leaves it at 1, and B's
        // exit restores the former handler, whichever of them leaves first.
        if (users++ == 0) previous = qInstallMessageHandler(handler);
        current = this;
    }
    ~decodernotes() {
        // Cleared before the count goes down, so that a later message on this thread cannot be
        // appended to notes that are being destroyed. It is set to null and not to an earlier
        // object, so a thread should hold one of these at a time.
        current = nullptr;
        const std::lock_guard<std::mutex> l(lock);
        if (--users == 0) qInstallMessageHandler(previous.load());
    }
    // A copy would lower users a second time in its destructor and take the handler away while
    // another object still relies on it.
    decodernotes(const decodernotes&) = delete;
    decodernotes& operator=(const decodernotes&) = delete;

    // libjpeg's "Premature end of JPEG file" and libpng's "Read Error" both mean the data ran
    // out before the picture was complete.
    bool cutoff() const {
        // The wording is matched without regard to case, because the messages come from different
        // libraries. A decoder message phrased in another way goes unnoticed here.
        for (const QString& n : notes)
            if (n.contains(QLatin1String("premature end"), Qt::CaseInsensitive) ||
                n.contains(QLatin1String("read error"), Qt::CaseInsensitive) ||
                n.contains(QLatin1String("unexpected end"), Qt::CaseInsensitive))
                return true;
        return false;
    }
    bool overlimit() const {
        for (const QString& n : notes)
            if (n.contains(QLatin1String("allocation limit"))) return true;
        return false;
    }

  private:
    QStringList notes;
    static inline std::mutex lock;
    static inline int users = 0;
    // Atomic because the handler reads it on any thread without taking the lock.
    static inline std::atomic<QtMessageHandler> previous{nullptr};
    static inline thread_local decodernotes* current = nullptr;

    static void handler(QtMsgType t, const QMessageLogContext& c, const QString& m) {
        // A fatal message is passed on even while notes are being kept: the program is about to
        // end and the text must not vanish with the notes.
        if (current && t != QtFatalMsg) {
            current->notes.push_back(m);
            return;
        }
        // Loaded once into p, so that the null test and the call work on the same pointer even if
        // another thread changes it in between.
        if (const QtMessageHandler p = previous.load()) p(t, c, m);
    }
};

// Little-endian read built from single bytes, so neither the alignment of the offset nor the byte
// order of the machine matters: 36 04 00 00 (hex) gives 0x436 = 1078. A field past the end of the
// data reads as 0, and callers that must tell the two apart check the size first.
uint32_t le32(const QByteArray& b, int at) {
    if (b.size() < at + 4) return 0;
    // The uchar casts come first because char may be signed: a byte of 0x80 or more would
    // otherwise be sign-extended and set the higher bits of the result.
    return uint32_t(uchar(b[at])) | uint32_t(uchar(b[at + 1])) << 8 |
           uint32_t(uchar(b[at + 2])) << 16 | uint32_t(uchar(b[at + 3])) << 24;
}
uint16_t le16(const QByteArray& b, int at) {
    if (b.size() < at + 2) return 0;
    return uint16_t(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

// A PNG whose chunks run past the end of the file, or that ends before its last chunk.
bool pngcutoff(const QString& path) {
    QFile f(path);
    // A file that cannot be opened, or lacks the signature, is not called cut off: the decoder
    // then decides what is wrong with it.
    if (!f.open(QIODevice::ReadOnly)) return false;
    const int64_t size = f.size();
    if (f.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return false;
    int64_t at = 8;
    // A chunk takes at least 12 bytes: 4 of length, 4 of type and 4 of checksum. When fewer remain
    // and IEND has not been met, the loop ends and the file counts as cut off.
    while (at + 12 <= size) {
        if (!f.seek(at)) return false;
        const QByteArray h = f.read(8);
        if (h.size() < 8) return true;
        // The length is big-endian and covers only the chunk's data. An IHDR at offset 8 with
        // length 13 moves at to 8 + 12 + 13 = 33. Being held in 64 bits, a huge length cannot wrap
        // round to a small offset.
        const int64_t len = int64_t(uchar(h[0])) << 24 | int64_t(uchar(h[1])) << 16 |
                            int64_t(uchar(h[2])) << 8 | int64_t(uchar(h[3]));
        at += 12 + len;
        // Tested before the type, so an IEND whose own checksum is missing still counts as cut
        // off. Data after a complete IEND are not looked at.
        if (at > size) return true;
        if (h.mid(4, 4) == "IEND") return false;
    }
    return true;
}

// A BMP whose file is shorter than its header says: the pixel data start beyond the end, or
// the rows of an uncompressed picture (or the data size of a compressed one) do not fit.
// Qt's reader fills what is missing with black and reports success.
bool bmpcutoff(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const int64_t size = f.size();
    const QByteArray h = f.read(54);
    if (h.size() < 26 || h[0] != 'B' || h[1] != 'M') return false;
    const int64_t off = le32(h, 10);
    const uint32_t dib = le32(h, 14);
    int64_t w = 0, ht = 0, bits = 0, comp = 0, datasize = 0;
    // The 12-byte header has 16-bit sides and no compression field, so comp stays 0 and the rows
    // are checked as uncompressed. The longer headers have 32-bit sides.
    if (dib == 12) {
        w = le16(h, 18);
        ht = int16_t(le16(h, 20));
        bits = le16(h, 24);
    } else if (dib >= 40 && h.size() >= 38) {
        w = int32_t(le32(h, 18));
        // The height is signed: a negative one means that the rows are stored from the top down.
        // The size check below therefore uses its absolute value.
        ht = int32_t(le32(h, 22));
        bits = le16(h, 28);
        comp = le32(h, 30);
        datasize = le32(h, 34);
    } else {
        return false;
    }
    if (off >= size) return true;
    if (comp == 0 || comp == 3 || comp == 6) {
        // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) /
        // 32 = 3 words, so 12 bytes instead of 9.
        const int64_t row = (std::abs(w) * bits + 31) / 32 * 4;
        return off + row * std::abs(ht) > size;
    }
    // A stated data size of 0 gives nothing to compare with, so such a file passes this check.
    return datasize > 0 && off + datasize > size;
}

// Formats whose pixels already are blue, green, red and a fourth byte in memory.
bool is32bit(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32;
}

// An uninitialised Format_RGB32 bitmap, or null when it cannot be allocated.
std::shared_ptr<QImage> rawbitmap(int32_t ix, int32_t iy) {
    // The sides are checked before anything is allocated, so later size arithmetic works with
    // values from 1 to imgsidemax.
    if (ix <= 0 || iy <= 0 || ix > imgsidemax || iy > imgsidemax) return nullptr;
    try {
        auto bm = std::make_shared<QImage>(ix, iy, QImage::Format_RGB32);
        // QImage reports failed pixel storage by being null, while make_shared throws when its own
        // allocation fails. Both ends become a null pointer for the caller.
        if (bm->isNull()) return nullptr;
        return bm;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Row conversions. Every path takes the same products and sums, in the same order, as bgr2hsv
// and hsv2pix, so its results are bit-identical to those functions; the vector paths only do
// several pixels at a time, and the pixels left at the end of a row go through the functions.

void fwdrow_plain(const uint32_t* src, hsvclr* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = pix2hsv(src[i]);
}

void bwdrow_plain(const hsvclr* src, uint32_t* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = hsv2pix(src[i]);
}

#if defined(MORVANE_X86_KERNELS)

// SSE2, four pixels at a time.

void fwdrow_sse2(const uint32_t* src, hsvclr* dst, int32_t n) {
    const hsvconst& k = hsvk;
    const __m128 rc0 = _mm_set1_ps(k.rbg2hsv0.rc), gb0 = _mm_set1_ps(k.rbg2hsv0.gb),
                 v0 = _mm_set1_ps(k.rbg2hsv0.v);
    const __m128 rc1 = _mm_set1_ps(k.rbg2hsv1.rc), gb1 = _mm_set1_ps(k.rbg2hsv1.gb),
                 v1 = _mm_set1_ps(k.rbg2hsv1.v);
    const __m128 rc2 = _mm_set1_ps(k.rbg2hsv2.rc), gb2 = _mm_set1_ps(k.rbg2hsv2.gb),
                 v2 = _mm_set1_ps(k.rbg2hsv2.v);
    const __m128 rc3 = _mm_set1_ps(k.rbg2hsv3.rc), gb3 = _mm_set1_ps(k.rbg2hsv3.gb),
                 v3 = _mm_set1_ps(k.rbg2hsv3.v);
    const __m128 sft = _mm_set1_ps(chrsft);
    const __m128i lo = _mm_set1_epi32(0xFF);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // The pixel is taken apart as a 32-bit number: 0xFF204060 gives blue 0x60 = 96, green 0x40
        // = 64 and red 0x20 = 32. The top byte is dropped.
        const __m128 fb = _mm_cvtepi32_ps(_mm_and_si128(p, lo));
        const __m128 fg = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 8), lo));
        const __m128 fr = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 16), lo));
        // Constant, blue, green, red is the order of the sums. Float addition is not associative,
        // so regrouping these lines for speed could change the last bit and break the match with
        // pix2hsv.
        __m128 rc = _mm_add_ps(rc0, _mm_mul_ps(rc1, fb));
        __m128 gb = _mm_add_ps(gb0, _mm_mul_ps(gb1, fb));
        __m128 v = _mm_add_ps(v0, _mm_mul_ps(v1, fb));
        rc = _mm_add_ps(rc, _mm_mul_ps(rc2, fg));
        gb = _mm_add_ps(gb, _mm_mul_ps(gb2, fg));
        v = _mm_add_ps(v, _mm_mul_ps(v2, fg));
        rc = _mm_add_ps(rc, _mm_mul_ps(rc3, fr));
        gb = _mm_add_ps(gb, _mm_mul_ps(gb3, fr));
        v = _mm_add_ps(v, _mm_mul_ps(v3, fr));
        const __m128 s = _mm_add_ps(v, sft);
        // rc and gb are stored relative to v + chrsft; the way back multiplies by the same sum. v
        // itself is stored undivided.
        rc = _mm_div_ps(rc, s);
        gb = _mm_div_ps(gb, s);
        __m128 w = _mm_setzero_ps();
        // Turns four vectors of one component each into four whole pixels. Afterwards the variable
        // rc holds pixel 0, gb pixel 1, v pixel 2 and w pixel 3, which is why they are stored in
        // that order. The fourth entry of each pixel is 0.
        _MM_TRANSPOSE4_PS(rc, gb, v, w);
        float* o = &dst[i].rc;
        _mm_store_ps(o, rc);
        _mm_store_ps(o + 4, gb);
        _mm_store_ps(o + 8, v);
        _mm_store_ps(o + 12, w);
    }
    for (; i < n; ++i) dst[i] = pix2hsv(src[i]);
}

// Clamp to 0..255, then round half away from zero, as clampround8 does.
inline __m128i clampround_sse2(__m128 o) {
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    // andnot clears the lanes where the mask is set, which turns negative values into 0. The
    // comparison is false for a NaN, which passes through unchanged.
    o = _mm_andnot_ps(_mm_cmplt_ps(o, zero), o);
    const __m128 over = _mm_cmpgt_ps(o, top);
    o = _mm_or_ps(_mm_and_ps(over, top), _mm_andnot_ps(over, o));
    const __m128i i = _mm_cvttps_epi32(o);
    const __m128 up = _mm_cmpge_ps(_mm_sub_ps(o, _mm_cvtepi32_ps(i)), half);
    return _mm_sub_epi32(i, _mm_castps_si128(up)); // the mask is -1 where rounding up
}

// Undoes fwdrow_sse2: the chroma is scaled up by the brightness, the second matrix gives blue,
// green and red, and these are clamped and packed. The source rows must lie on 16-byte boundaries
// for the aligned loads; the bitmap row need not.
void bwdrow_sse2(const hsvclr* src, uint32_t* dst, int32_t n) {
    const hsvconst& k = hsvk;
    const __m128 b0 = _mm_set1_ps(k.hsv2rbg0.rc), g0 = _mm_set1_ps(k.hsv2rbg0.gb),
                 r0 = _mm_set1_ps(k.hsv2rbg0.v);
    const __m128 b1 = _mm_set1_ps(k.hsv2rbg1.rc), g1 = _mm_set1_ps(k.hsv2rbg1.gb),
                 r1 = _mm_set1_ps(k.hsv2rbg1.v);
    const __m128 b2 = _mm_set1_ps(k.hsv2rbg2.rc), g2 = _mm_set1_ps(k.hsv2rbg2.gb),
                 r2 = _mm_set1_ps(k.hsv2rbg2.v);
    const __m128 b3 = _mm_set1_ps(k.hsv2rbg3.rc), g3 = _mm_set1_ps(k.hsv2rbg3.gb),
                 r3 = _mm_set1_ps(k.hsv2rbg3.v);
    const __m128 sft = _mm_set1_ps(chrsft);
    const __m128i fourth = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const float* in = &src[i].rc;
        __m128 rc = _mm_load_ps(in), gb = _mm_load_ps(in + 4), v = _mm_load_ps(in + 8),
               w = _mm_load_ps(in + 12);
        _MM_TRANSPOSE4_PS(rc, gb, v, w);
        const __m128 s = _mm_add_ps(sft, v);
        // Takes back the division by v + chrsft made in the forward path, before the matrix is
        // applied.
        const __m128 r = _mm_mul_ps(rc, s);
        const __m128 g = _mm_mul_ps(gb, s);
        __m128 ob = _mm_add_ps(b0, _mm_mul_ps(b1, r));
        __m128 og = _mm_add_ps(g0, _mm_mul_ps(g1, r));
        __m128 orr = _mm_add_ps(r0, _mm_mul_ps(r1, r));
        ob = _mm_add_ps(ob, _mm_mul_ps(b2, g));
        og = _mm_add_ps(og, _mm_mul_ps(g2, g));
        orr = _mm_add_ps(orr, _mm_mul_ps(r2, g));
        ob = _mm_add_ps(ob, _mm_mul_ps(b3, v));
        og = _mm_add_ps(og, _mm_mul_ps(g3, v));
        orr = _mm_add_ps(orr, _mm_mul_ps(r3, v));
        // clampround_sse2 returns 0..255 for ordinary numbers, so the shifted values do not
        // overlap and can be joined with or. The top byte is set to 0xFF, as Format_RGB32 expects.
        __m128i p = _mm_or_si128(fourth, _mm_slli_epi32(clampround_sse2(orr), 16));
        p = _mm_or_si128(p, _mm_slli_epi32(clampround_sse2(og), 8));
        p = _mm_or_si128(p, clampround_sse2(ob));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), p);
    }
    for (; i < n; ++i) dst[i] = hsv2pix(src[i]);
}

// AVX2, eight pixels at a time. Besides the width, the VEX encoding keeps these loops at full
// speed when code elsewhere (the drawing library's own AVX routines) has left the upper halves
// of the vector registers dirty, which slows legacy SSE instructions several times over.

#define MORVANE_AVX2 __attribute__((target("avx2")))

// The attribute allows AVX2 in this function alone, so the rest still runs on processors without
// it, and it may be called only after the check in availableconv. FMA is deliberately absent from
// the target: a fused multiply-add rounds once instead of twice and would break the bit-identical
// results.
MORVANE_AVX2 void fwdrow_avx2(const uint32_t* src, hsvclr* dst, int32_t n) {
    const hsvconst& k = hsvk;
    const __m256 rc0 = _mm256_set1_ps(k.rbg2hsv0.rc), gb0 = _mm256_set1_ps(k.rbg2hsv0.gb),
                 v0 = _mm256_set1_ps(k.rbg2hsv0.v);
    const __m256 rc1 = _mm256_set1_ps(k.rbg2hsv1.rc), gb1 = _mm256_set1_ps(k.rbg2hsv1.gb),
                 v1 = _mm256_set1_ps(k.rbg2hsv1.v);
    const __m256 rc2 = _mm256_set1_ps(k.rbg2hsv2.rc), gb2 = _mm256_set1_ps(k.rbg2hsv2.gb),
                 v2 = _mm256_set1_ps(k.rbg2hsv2.v);
    const __m256 rc3 = _mm256_set1_ps(k.rbg2hsv3.rc), gb3 = _mm256_set1_ps(k.rbg2hsv3.gb),
                 v3 = _mm256_set1_ps(k.rbg2hsv3.v);
    const __m256 sft = _mm256_set1_ps(chrsft);
    const __m256i lo = _mm256_set1_epi32(0xFF);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256 fb = _mm256_cvtepi32_ps(_mm256_and_si256(p, lo));
        const __m256 fg = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), lo));
        const __m256 fr = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), lo));
        __m256 rc = _mm256_add_ps(rc0, _mm256_mul_ps(rc1, fb));
        __m256 gb = _mm256_add_ps(gb0, _mm256_mul_ps(gb1, fb));
        __m256 v = _mm256_add_ps(v0, _mm256_mul_ps(v1, fb));
        rc = _mm256_add_ps(rc, _mm256_mul_ps(rc2, fg));
        gb = _mm256_add_ps(gb, _mm256_mul_ps(gb2, fg));
        v = _mm256_add_ps(v, _mm256_mul_ps(v2, fg));
        rc = _mm256_add_ps(rc, _mm256_mul_ps(rc3, fr));
        gb = _mm256_add_ps(gb, _mm256_mul_ps(gb3, fr));
        v = _mm256_add_ps(v, _mm256_mul_ps(v3, fr));
        const __m256 s = _mm256_add_ps(v, sft);
        rc = _mm256_div_ps(rc, s);
        gb = _mm256_div_ps(gb, s);
        const __m256 w = _mm256_setzero_ps();
        // Four entries per 128-bit lane: pixels 0..3 in the low lanes, 4..7 in the high ones.
        const __m256 t0 = _mm256_unpacklo_ps(rc, gb), t1 = _mm256_unpackhi_ps(rc, gb);
        const __m256 t2 = _mm256_unpacklo_ps(v, w), t3 = _mm256_unpackhi_ps(v, w);
        const __m256 q0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)); // pixels 0, 4
        const __m256 q1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)); // 1, 5
        const __m256 q2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)); // 2, 6
        const __m256 q3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)); // 3, 7
        float* o = &dst[i].rc;
        // Selector 0x20 joins the low lanes and 0x31 the high ones. With q0 holding pixels 0 and 4
        // and q1 pixels 1 and 5, the four stores write pixels 0-1, 2-3, 4-5 and 6-7. They are
        // unaligned stores, because these rows are only relied on to be aligned to 16 bytes.
        _mm256_storeu_ps(o, _mm256_permute2f128_ps(q0, q1, 0x20));
        _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(q2, q3, 0x20));
        _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(q0, q1, 0x31));
        _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(q2, q3, 0x31));
    }
    for (; i < n; ++i) dst[i] = pix2hsv(src[i]);
}

// The same rounding as clampround_sse2, with the clamp done by min and max. Their operand order
// matters: swapped, a NaN would become 0 or 255 and no longer match the plain path.
MORVANE_AVX2 inline __m256i clampround_avx2(__m256 o) {
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f),
                 half = _mm256_set1_ps(0.5f);
    // max and min give their second operand where the first does not win: a NaN, -0 and
    // 0..255 stay as they are, as clampround8's comparisons leave them.
    o = _mm256_min_ps(top, _mm256_max_ps(zero, o));
    const __m256i i = _mm256_cvttps_epi32(o);
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(o, _mm256_cvtepi32_ps(i)), half, _CMP_GE_OQ);
    return _mm256_sub_epi32(i, _mm256_castps_si256(up));
}

// nt: the pixels go to the bitmap with stores around the caches, eight at a time from the
// first pixel on a 32-byte boundary (those before it one by one), ended by a fence so that
// whoever is told of the row afterwards sees it.
template <bool nt> MORVANE_AVX2 void bwdrow_avx2t(const hsvclr* src, uint32_t* dst, int32_t n) {
    const hsvconst& k = hsvk;
    const __m256 b0 = _mm256_set1_ps(k.hsv2rbg0.rc), g0 = _mm256_set1_ps(k.hsv2rbg0.gb),
                 r0 = _mm256_set1_ps(k.hsv2rbg0.v);
    const __m256 b1 = _mm256_set1_ps(k.hsv2rbg1.rc), g1 = _mm256_set1_ps(k.hsv2rbg1.gb),
                 r1 = _mm256_set1_ps(k.hsv2rbg1.v);
    const __m256 b2 = _mm256_set1_ps(k.hsv2rbg2.rc), g2 = _mm256_set1_ps(k.hsv2rbg2.gb),
                 r2 = _mm256_set1_ps(k.hsv2rbg2.v);
    const __m256 b3 = _mm256_set1_ps(k.hsv2rbg3.rc), g3 = _mm256_set1_ps(k.hsv2rbg3.gb),
                 r3 = _mm256_set1_ps(k.hsv2rbg3.v);
    const __m256 sft = _mm256_set1_ps(chrsft);
    const __m256i fourth = _mm256_set1_epi32(int32_t(0xFF000000u));
    // Source lane entries for pixels 0 to 7: the low lane holds 0, 2, 4, 6 and the high one 1, 3,
    // 5, 7, so entry 0, then 4, then 1, then 5 and so on gives ascending pixels.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t i = 0;
    // A streaming store faults unless its address is a multiple of 32. For a row starting 20 bytes
    // past such a boundary, (32 - 20) / 4 = 3 pixels are converted singly first. This needs a row
    // aligned to whole pixels, as QImage's scan lines are; a short row may end here altogether.
    if (nt)
        for (; i < n && (reinterpret_cast<uintptr_t>(dst + i) & 31) != 0; ++i)
            dst[i] = hsv2pix(src[i]);
    for (; i + 8 <= n; i += 8) {
        const float* in = &src[i].rc;
        // Pixels 0, 1 / 2, 3 / 4, 5 / 6, 7, transposed within each 128-bit lane: the low lanes
        // take pixels 0, 2, 4, 6 and the high ones 1, 3, 5, 7, put in order at the end.
        const __m256 a0 = _mm256_loadu_ps(in), a1 = _mm256_loadu_ps(in + 8),
                     a2 = _mm256_loadu_ps(in + 16), a3 = _mm256_loadu_ps(in + 24);
        const __m256 t0 = _mm256_unpacklo_ps(a0, a1), t1 = _mm256_unpackhi_ps(a0, a1);
        const __m256 t2 = _mm256_unpacklo_ps(a2, a3), t3 = _mm256_unpackhi_ps(a2, a3);
        const __m256 rc = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 gb = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 v = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 s = _mm256_add_ps(sft, v);
        const __m256 r = _mm256_mul_ps(rc, s);
        const __m256 g = _mm256_mul_ps(gb, s);
        __m256 ob = _mm256_add_ps(b0, _mm256_mul_ps(b1, r));
        __m256 og = _mm256_add_ps(g0, _mm256_mul_ps(g1, r));
        __m256 orr = _mm256_add_ps(r0, _mm256_mul_ps(r1, r));
        ob = _mm256_add_ps(ob, _mm256_mul_ps(b2, g));
        og = _mm256_add_ps(og, _mm256_mul_ps(g2, g));
        orr = _mm256_add_ps(orr, _mm256_mul_ps(r2, g));
        ob = _mm256_add_ps(ob, _mm256_mul_ps(b3, v));
        og = _mm256_add_ps(og, _mm256_mul_ps(g3, v));
        orr = _mm256_add_ps(orr, _mm256_mul_ps(r3, v));
        __m256i p = _mm256_or_si256(fourth, _mm256_slli_epi32(clampround_avx2(orr), 16));
        p = _mm256_or_si256(p, _mm256_slli_epi32(clampround_avx2(og), 8));
        p = _mm256_or_si256(p, clampround_avx2(ob));
        p = _mm256_permutevar8x32_epi32(p, order);
        if (nt)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), p);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), p);
    }
    for (; i < n; ++i) dst[i] = hsv2pix(src[i]);
    // Streaming stores are weakly ordered: without the fence another thread could see a signal
    // that the row is done before it sees the pixels.
    if (nt) _mm_sfence();
}

void bwdrow_avx2(const hsvclr* src, uint32_t* dst, int32_t n) {
    bwdrow_avx2t<false>(src, dst, n);
}

// Instantiated under a name of its own so that its address can stand in the conversion table and
// be compared with streamingbwd.
void bwdrow_avx2nt(const hsvclr* src, uint32_t* dst, int32_t n) {
    bwdrow_avx2t<true>(src, dst, n);
}

#undef MORVANE_AVX2

// The order carries meaning: bestconv takes the last entry. The streaming variant therefore stands
// before the ordinary avx2 one and is picked only by bitmapconversion, which searches for it by
// address. A new path belongs at the place its speed deserves.
std::vector<rowconv> availableconv() {
    std::vector<rowconv> v = {{"plain", fwdrow_plain, bwdrow_plain},
                              {"sse2", fwdrow_sse2, bwdrow_sse2}};
    // Fills in the processor data that __builtin_cpu_supports reads; it is needed if this runs
    // during static initialisation, and harmless when repeated.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        v.push_back({"avx2, bitmap stored around the caches", fwdrow_avx2, bwdrow_avx2nt});
        v.push_back({"avx2", fwdrow_avx2, bwdrow_avx2});
    }
    return v;
}

// Only an address to search for: naming it here does not mean that the processor can run it.
// bitmapconversion uses it only if availableconv has listed it.
const auto streamingbwd = bwdrow_avx2nt;

#else

const auto streamingbwd = bwdrow_plain;

std::vector<rowconv> availableconv() {
    return {{"plain", fwdrow_plain, bwdrow_plain}};
}

#endif

const rowconv& bestconv() {
    static const rowconv best = rowconversions().back();
    return best;
}

} // namespace

// Built on the first call and kept until the program ends. The initialisation of a local static is
// thread-safe, so the first call may come from any thread.
const std::vector<rowconv>& rowconversions() {
    static const std::vector<rowconv> all = availableconv();
    return all;
}

// For writing whole pictures to the bitmap, where the streaming stores apply. On an x86 processor
// without AVX2 the search finds nothing and bestconv gives sse2; in a build without the vector
// paths it finds plain.
const rowconv& bitmapconversion() {
    // The result is a reference into the static list or to bestconv's static copy. The lambda
    // needs its explicit return type, as it would otherwise return a copy.
    static const rowconv& conv = []() -> const rowconv& {
        for (const rowconv& k : rowconversions())
            if (k.bwd == streamingbwd) return k;
        return bestconv();
    }();
    return conv;
}

// Other formats are left to QImage::fill, because the row loop below writes 32-bit pixels
// directly.
void fillbitmap(QImage& bm, const QColor& cl) {
    if (bm.isNull()) return;
    if (bm.format() != QImage::Format_RGB32) {
        bm.fill(cl);
        return;
    }
    // The pixel QImage::fill stores for cl, then the rows on all threads.
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(cl);
    const uint32_t px = *reinterpret_cast<const uint32_t*>(one.constScanLine(0));
    const int32_t wd = int32_t(bm.width());
    const qsizetype stride = bm.bytesPerLine();
    // bits() makes a private copy of the pixels if another QImage shares them. It is called once,
    // before the rows are handed out, so that the threads neither set off that copy nor write to a
    // shared buffer.
    uchar* base = bm.bits();
    // The lambda holds references to locals of this function, so it relies on runrows returning
    // only after the rows are done. Each call gets the half-open range y0 to y1 - 1.
    runrows(int32_t(bm.height()), wd, [&](int32_t y0, int32_t y1) {
        for (int32_t r = y0; r < y1; ++r) {
            auto* row = reinterpret_cast<uint32_t*>(base + qsizetype(r) * stride);
            std::fill(row, row + wd, px);
        }
    });
}

std::shared_ptr<QImage> newbitmap(int32_t ix, int32_t iy, const QColor& cl) {
    auto bm = rawbitmap(ix, iy);
    if (bm) fillbitmap(*bm, cl);
    return bm;
}

// reason may be null and is written here only on refusal. The sides are tested before the memory,
// so memoryneed is asked only about sides from 1 to imgsidemax.
bool picturefits(int64_t w, int64_t h, int64_t pixelbytes, QString* reason) {
    if (w <= 0 || h <= 0) {
        if (reason) *reason = QStringLiteral("the picture has no pixels");
        return false;
    }
    if (w > imgsidemax || h > imgsidemax) {
        if (reason)
            *reason = QStringLiteral("%1 x %2 pixels is too large (at most %3 on a side)")
                          .arg(w)
                          .arg(h)
                          .arg(imgsidemax);
        return false;
    }
    return memoryfits(memoryneed(w, h, pixelbytes), reason);
}

// Returns a Format_RGB32 bitmap, or null with the cause in reason. The checks run from cheap to
// costly: the path, the file's structure, the size in the header, and only then the decoding.
std::shared_ptr<QImage> loadbitmap(const QString& path, QString* reason, int64_t pixelbytes) {
    // The allocation limit is a process-wide setting of QImageReader, so it is set once, on the
    // first load, through the initialisation of a static.
    static const bool limitset = [] {
        QImageReader::setAllocationLimit(decodelimitmb);
        return true;
    }();
    (void)limitset;
    auto refuse = [&](const QString& why) -> std::shared_ptr<QImage> {
        if (reason) *reason = why;
        return nullptr;
    };
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return refuse(QStringLiteral("no such file"));
    if (!info.isFile()) return refuse(QStringLiteral("not a file"));
    const QString notpicture = QStringLiteral("not a picture that can be read (BMP, JPEG or PNG)");
    try {
        // Declared before the reader, so it is destroyed after it and also keeps messages printed
        // while the reader is torn down.
        decodernotes notes;
        QImageReader rd(path);
        // Applies the orientation stored in the picture, such as a camera's quarter turn, during
        // the read.
        rd.setAutoTransform(true);
        if (!rd.canRead()) return refuse(notpicture);
        const QByteArray fmt = rd.format();
        if ((fmt == "bmp" && bmpcutoff(path)) || (fmt == "png" && pngcutoff(path)))
            return refuse(cutoff);
        QString why;
        // size() can usually be had from the header without decoding, so an oversized picture is
        // refused before its pixels are allocated. If the format gives no size, the check is made
        // on the decoded picture further down.
        QSize sz = rd.size();
        if (sz.width() <= 0 || sz.height() <= 0) sz = QSize();
        if (sz.isValid() && !picturefits(sz.width(), sz.height(), pixelbytes, &why))
            return refuse(why);
        QImage im;
        bool ok = false;
        {
            // Standard error is silenced for the shortest possible time, the read itself, and only
            // for PNG; the block ends q's life straight after it.
            const std::optional<quietstderr> q =
                fmt == "png" ? std::optional<quietstderr>(std::in_place) : std::nullopt;
            ok = rd.read(&im) && !im.isNull();
        }
        // Asked before ok, because a decoder may report success for a truncated file and hand over
        // a picture whose lower part is filler.
        if (notes.cutoff()) return refuse(cutoff);
        if (!ok) {
            if (notes.overlimit() || rd.error() == QImageReader::InvalidDataError)
                if (!picturefits(sz.width(), sz.height(), pixelbytes, &why)) return refuse(why);
            return refuse(notpicture);
        }
        if (!sz.isValid() && !picturefits(im.width(), im.height(), pixelbytes, &why))
            return refuse(why);
        // Callers can count on one format, with the pixels as 32-bit values and no transparency.
        // The conversion returns a null image if memory runs out, hence the test after it.
        if (im.format() != QImage::Format_RGB32) im = im.convertToFormat(QImage::Format_RGB32);
        if (im.isNull()) return refuse(QStringLiteral("not enough memory for the picture"));
        return std::make_shared<QImage>(std::move(im));
    } catch (const std::bad_alloc&) {
        return refuse(QStringLiteral("not enough memory for the picture"));
    }
}

// Makes a blank picture of one colour with a bitmap but no rows; addhsv or img2hsv add those.
// Failure does not throw but shows in the state: no bitmap and tmp at 100.
imgd::imgd(int32_t ix, int32_t iy, const QColor& cl)
    : x(ix), y(iy), w(fourx(ix)), dx(float(ix)), dy(float(iy)), clr(cl), safe(temporaryname) {
    // A zero side is not an error like a negative one: no bitmap is made, but x, y and w keep the
    // values passed in, whereas mkempty would zero them.
    if (ix == 0 || iy == 0) {
        tmp = 100;
        return;
    }
    if (ix < 0 || iy < 0 || ix > imgsidemax || iy > imgsidemax) {
        mkempty();
        return;
    }
    tmp = 1;
    img = newbitmap(ix, iy, cl);
    if (!img) mkempty();
}

// Sets only the sizes and names, with neither bitmap nor rows; attach can supply the bitmap later.
// An empty st gives the temporary name and tmp 1, any other a kept name and tmp 0.
imgd::imgd(int32_t ix, int32_t iy, const QString& st, const QColor& cl)
    : x(ix), y(iy), w(fourx(ix)), dx(float(ix)), dy(float(iy)), clr(cl) {
    if (st.isEmpty()) {
        safe = temporaryname;
        tmp = 1;
    } else {
        name = st;
        safe = getfilename(st);
        tmp = 0;
    }
}

// s chooses between sharing the bitmap (0) and copying it; t equal to 1 also copies the rows, if d
// has them. The rows are never shared.
imgd::imgd(const imgd& d, int32_t s, int32_t t)
    : x(d.x), y(d.y), w(fourx(d.x)), dx(d.dx), dy(d.dy), tmp(d.tmp), clr(d.clr), name(d.name),
      safe(d.safe) {
    if (s == 0) {
        // Both objects now hold the same QImage, so pixels written through one show in the other.
        img = d.img;
    } else if (x > 0 && y > 0) {
        // A 32-bit bitmap of the same size draws as a plain copy of its bytes: rows on all
        // threads. Any other is drawn, scaled to the size, over the background colour.
        const bool same = d.img && d.img->format() == QImage::Format_RGB32 && d.img->width() == x &&
                          d.img->height() == y;
        // The uninitialised bitmap is enough for a plain copy, since every pixel is overwritten. A
        // drawn one needs the background first, for sources with transparency or no bitmap at all.
        img = same ? rawbitmap(x, y) : newbitmap(x, y, clr);
        if (!img) {
            mkempty();
            return;
        }
        if (same) {
            const QImage& from = *d.img;
            QImage& to = *img;
            // The strides are taken from each bitmap separately, and only 4 * x bytes of a row are
            // copied, so any padding at the row ends is left alone.
            const qsizetype fs = from.bytesPerLine(), ts = to.bytesPerLine();
            const uchar* fb = from.constBits();
            uchar* tb = to.bits();
            runrows(y, x, [&](int32_t y0, int32_t y1) {
                for (int32_t r = y0; r < y1; ++r)
                    std::memcpy(tb + qsizetype(r) * ts, fb + qsizetype(r) * fs, 4 * size_t(x));
            });
        } else if (d.img) {
            QPainter pt(img.get());
            pt.drawImage(QRect(0, 0, x, y), *d.img);
        }
    }
    if (t == 1 && d.hasrows()) {
        if (!allocrows()) {
            mkempty();
            return;
        }
        runrows(int32_t(hsvptr.size()), x, [&](int32_t y0, int32_t y1) {
            for (int32_t r = y0; r < y1; ++r)
                std::memcpy(hsvptr[size_t(r)], d.hsvptr[size_t(r)], sizeof(hsvclr) * size_t(x));
        });
    }
}

// Builds a turned or mirrored copy of d with margins: w0 left, w1 right, h0 above and h1 below. If
// d has rows they are the source and the bitmap is computed from them; otherwise d's bitmap is
// drawn and the rows are computed from the result.
imgd::imgd(const imgd& d, int32_t w0, int32_t w1, int32_t h0, int32_t h1, int32_t rt,
           const QColor& cl)
    : tmp(d.tmp), clr(cl), name(d.name), safe(d.safe) {
    // Negative margins would address outside the rows; the dialog never passes them.
    w0 = w0 > 0 ? w0 : 0;
    w1 = w1 > 0 ? w1 : 0;
    h0 = h0 > 0 ? h0 : 0;
    h1 = h1 > 0 ? h1 : 0;
    // Odd orientations swap the sides. A 300 x 200 source with rt = 1 and margins of 10 has a
    // content area of 200 x 300 and gives a picture of 220 x 320.
    const bool odd = (rt & 1) != 0;
    const int32_t cw = odd ? d.y : d.x;
    const int32_t ch = odd ? d.x : d.y;
    // Sizes typed into a dialog can be anything: work them out wide, and a picture beyond the
    // largest side is none.
    const int64_t nx = int64_t(w0) + cw + w1, ny = int64_t(h0) + ch + h1;
    if (nx <= 0 || ny <= 0 || nx > imgsidemax || ny > imgsidemax) {
        mkempty();
        return;
    }
    x = int32_t(nx);
    y = int32_t(ny);
    w = 4 * x;
    dx = float(x);
    dy = float(y);
    if (x <= 0 || y <= 0) {
        mkempty();
        return;
    }

    if (d.hasrows()) {
        img = rawbitmap(x, y);
        if (!img || !allocrows()) {
            mkempty();
            return;
        }
        // Source column and row as sc = a0 + ac*c + ar*r, sr = b0 + bc*c + br*r for content
        // position (c, r), one line per orientation.
        const int32_t W = d.x, H = d.y;
        struct lin {
            int32_t a0, ac, ar, b0, bc, br;
        };
        // Indexed by the low three bits of rt, and must agree with the corner formulas used for
        // drawing below. For a source 3 wide and 2 high and rt = 1, content position (0, 0) reads
        // column 0, row 2 - 1 = 1: the lower-left pixel moves to the upper left, a clockwise turn.
        const lin tab[8] = {
            {0, 1, 0, 0, 0, 1},           // unchanged
            {0, 0, 1, H - 1, -1, 0},      // quarter turn clockwise
            {W - 1, -1, 0, H - 1, 0, -1}, // half turn
            {W - 1, 0, -1, 0, 1, 0},      // quarter turn anticlockwise
            {W - 1, -1, 0, 0, 0, 1},      // mirrored left-right
            {0, 0, 1, 0, 1, 0},           // transposed
            {0, 1, 0, H - 1, 0, -1},      // mirrored top-bottom
            {W - 1, 0, -1, H - 1, -1, 0}, // mirrored about the other diagonal
        };
        const lin& m = tab[rt & 7];
        // The margin colour is converted once, before the threads start, and then copied as a
        // ready entry.
        const hsvclr mc = clr2hsv(cl);
        runrows(y, x, [&](int32_t y0, int32_t y1) {
            for (int32_t r = y0; r < y1; ++r) {
                hsvclr* o = hsvptr[size_t(r)];
                if (r < h0 || r >= y - h1) {
                    for (int32_t c = 0; c < x; ++c) o[c] = mc;
                    continue;
                }
                const int32_t cr = r - h0;
                for (int32_t c = 0; c < w0; ++c) o[c] = mc;
                for (int32_t c = 0; c < cw; ++c) {
                    const int32_t sc = m.a0 + m.ac * c + m.ar * cr;
                    const int32_t sr = m.b0 + m.bc * c + m.br * cr;
                    o[w0 + c] = d.hsvptr[size_t(sr)][sc];
                }
                for (int32_t c = w0 + cw; c < x; ++c) o[c] = mc;
            }
        });
        hsv2img();
        return;
    }

    img = newbitmap(x, y, cl);
    if (!img) {
        mkempty();
        return;
    }
    if (d.img && cw > 0 && ch > 0) {
        // Corners of the content rectangle: top-left, top-right, bottom-right, bottom-left.
        const QPointF p[4] = {QPointF(w0, h0), QPointF(w0 + cw, h0), QPointF(w0 + cw, h0 + ch),
                              QPointF(w0, h0 + ch)};
        // Where the source's upper-left, upper-right and lower-left corners go.
        const int32_t k = rt & 7;
        // For k = 1 the source's upper-left corner goes to p[1], its upper-right to p[2] and its
        // lower-left to p[0], a clockwise turn. For k = 4 they go to p[1], p[0] and p[2], which
        // mirrors left and right.
        const QPointF ul = k < 4 ? p[k] : p[(9 - k) % 4];
        const QPointF ur = k < 4 ? p[(k + 1) % 4] : p[(8 - k) % 4];
        const QPointF ll = k < 4 ? p[(k + 3) % 4] : p[(10 - k) % 4];
        // The step in the new picture for one source pixel to the right; uy is the step for one
        // pixel down. For a 300 x 200 source turned clockwise ux is (0, 1) and uy (-1, 0).
        // Dividing by the bitmap's own size makes it fill the content area even if that differs
        // from d.x and d.y.
        const QPointF ux = (ur - ul) / qreal(d.img->width());
        const QPointF uy = (ll - ul) / qreal(d.img->height());
        QPainter pt(img.get());
        // Without smoothing, whole-pixel steps carry the source pixels over unblended, in keeping
        // with the row path above.
        pt.setRenderHint(QPainter::SmoothPixmapTransform, false);
        pt.setTransform(QTransform(ux.x(), ux.y(), uy.x(), uy.y(), ul.x(), ul.y()));
        pt.drawImage(QPointF(0, 0), *d.img);
    }
    img2hsv();
}

// The common end of a failed allocation or an impossible size. It gives up this object's hold on
// the bitmap, which lives on if another shares it, and keeps name, safe and clr.
void imgd::mkempty() {
    img.reset();
    hsvptr.clear();
    hsvptr.shrink_to_fit();
    rowblock = zeroblock();
    x = y = w = 0;
    dx = dy = 0;
    tmp = 100;
}

// Puts all rows into one block, with hsvptr[r] pointing r * x entries in: for x = 4, row 2 begins
// at entry 8. It reads x and y, so these must be set first. At least one entry is requested, so
// that a picture without pixels does not ask for a block of 0 bytes.
bool imgd::allocrows() {
    const size_t n = size_t(x > 0 ? x : 0) * size_t(y > 0 ? y : 0);
    zeroblock blk(sizeof(hsvclr) * (n > 0 ? n : 1));
    if (!blk) return false;
    try {
        hsvptr.resize(size_t(y > 0 ? y : 0));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Both allocations have succeeded by now, so a failure above leaves the old block in place.
    // The row pointers are set afterwards, as they must point into the new block.
    rowblock = std::move(blk);
    auto* first = static_cast<hsvclr*>(rowblock.data());
    for (size_t r = 0; r < hsvptr.size(); ++r) hsvptr[r] = first + r * size_t(x);
    return true;
}

// Supplies rows without filling them from the bitmap; img2hsv does that. If memory runs out the
// whole picture is emptied, its bitmap included.
void imgd::addhsv() {
    if (hasrows()) return;
    if (!allocrows()) mkempty();
}

// Computes the rows from the bitmap, allocating them if needed. Without a bitmap nothing changes.
void imgd::img2hsv() {
    if (!img || img->isNull()) return;
    if (!hasrows() && !allocrows()) {
        mkempty();
        return;
    }
    // The row functions read 32-bit pixels. The converted picture replaces the contents of *img
    // and not the pointer, so other holders of the same bitmap see the new format too.
    if (!is32bit(img->format())) {
        QImage c = img->convertToFormat(QImage::Format_RGB32);
        if (c.isNull()) return;
        *img = std::move(c);
    }
    const QImage& bm = *img;
    const qsizetype stride = bm.bytesPerLine();
    w = int32_t(stride < 0 ? -stride : stride);
    // Only the area common to the bitmap and the rows is converted, so neither is overrun if their
    // sizes differ.
    const int32_t nx = x < bm.width() ? x : bm.width();
    const int32_t ny = y < bm.height() ? y : bm.height();
    const rowconv& conv = bestconv();
    const uchar* base = bm.constBits();
    runrows(ny, nx, [&](int32_t y0, int32_t y1) {
        for (int32_t r = y0; r < y1; ++r) {
            const auto* src = reinterpret_cast<const uint32_t*>(base + qsizetype(r) * stride);
            conv.fwd(src, hsvptr[size_t(r)], nx);
        }
    });
}

// The counterpart of img2hsv: writes the rows into the existing bitmap and does not create one.
// Entries beyond the range of a byte are clamped on the way, so a round trip may lose them.
void imgd::hsv2img() {
    if (!img || img->isNull() || !hasrows()) return;
    if (!is32bit(img->format())) {
        QImage c = img->convertToFormat(QImage::Format_RGB32);
        if (c.isNull()) return;
        *img = std::move(c);
    }
    QImage& bm = *img;
    const qsizetype stride = bm.bytesPerLine();
    const int32_t nx = x < bm.width() ? x : bm.width();
    const int32_t ny = y < bm.height() ? y : bm.height();
    const rowconv& conv = bitmapconversion();
    // Fetched once before the threads start, since bits() may first have to detach the bitmap from
    // a copy that shares its pixels.
    uchar* base = bm.bits();
    runrows(ny, nx, [&](int32_t y0, int32_t y1) {
        for (int32_t r = y0; r < y1; ++r) {
            auto* dst = reinterpret_cast<uint32_t*>(base + qsizetype(r) * stride);
            conv.bwd(hsvptr[size_t(r)], dst, nx);
        }
    });
}

// Releases the bitmap and the rows but, unlike mkempty, leaves the sizes and tmp as they are.
void imgd::Dispose() {
    img.reset();
    hsvptr.clear();
    hsvptr.shrink_to_fit();
    rowblock = zeroblock();
}

// Exchanges the pixels of two pictures of equal size without copying them. The tests come before
// any change, so a result of false leaves both as they were.
bool imgd::swappixels(imgd& o, bool bitmap) {
    if (x != o.x || y != o.y || !hasrows() || !o.hasrows() || hsvptr.size() != o.hsvptr.size())
        return false;
    if (bitmap) {
        // Two pictures holding the same QImage are refused: swapping it with itself would change
        // nothing, while the rows would still change places and no longer belong to their bitmap.
        if (!img || !o.img || img.get() == o.img.get() || img->isNull() || o.img->isNull() ||
            img->size() != o.img->size() || img->format() != o.img->format() ||
            img->bytesPerLine() != o.img->bytesPerLine())
            return false;
        // The contents of the two QImage objects are swapped, not the shared pointers, so whoever
        // else holds one of them sees its new pixels.
        img->swap(*o.img);
    }
    // The block and the row pointers must change hands together, because the pointers lead into
    // the block.
    rowblock.swap(o.rowblock);
    hsvptr.swap(o.hsvptr);
    return true;
}

// Takes bm as the picture's bitmap and its size as the new size. A bitmap in another format is
// converted into a new QImage, so the caller's own stays as it was; a null one empties the
// picture.
void imgd::attach(std::shared_ptr<QImage> bm) {
    if (bm && !bm->isNull() && bm->format() != QImage::Format_RGB32) {
        QImage c = bm->convertToFormat(QImage::Format_RGB32);
        bm = c.isNull() ? nullptr : std::make_shared<QImage>(std::move(c));
    }
    if (!bm || bm->isNull()) {
        mkempty();
        return;
    }
    const int32_t nx = bm->width(), ny = bm->height();
    // Rows of another size would no longer match x and y, so they are dropped. Rows of the same
    // size stay, with their former contents, until img2hsv fills them from the new bitmap.
    if (hasrows() && (nx != x || ny != y)) {
        hsvptr.clear();
        rowblock = zeroblock();
    }
    img = std::move(bm);
    x = nx;
    y = ny;
    w = 4 * nx;
    dx = float(nx);
    dy = float(ny);
}

} // namespace morvane
