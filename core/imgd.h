// The program's image: a 32-bit bitmap for display and files, and beside it the same
// picture as rows of hsvclr in the program's colour space.
#pragma once

#include "core/hsvclr.h"
#include "core/imgorigin.h"
#include "core/zeroblock.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

class imgd {
  public:
    int32_t x = 0;     // width in pixels
    int32_t y = 0;     // height in pixels
    int32_t w = 0;     // bytes per bitmap row: 4*x when built, the stride after img2hsv
    float dx = 0;      // width as float
    float dy = 0;      // height as float
    uint8_t tmp = 100; // 0 file, 1 temporary, 3 working copy, >= 100 empty placeholder
    QColor clr;        // background colour
    QString name;      // full path, or empty
    QString safe;      // display name: file name without directory, or "(temporary)"

    // The bitmap, Format_RGB32. Null when absent. Pictures that share a bitmap hold the same
    // object; a copy of the QImage value would detach on the first write and is not sharing.
    std::shared_ptr<QImage> img;

    // Colour-space rows: y pointers to rows of x entries, empty until built. The rows live in
    // one block owned by this picture.
    std::vector<hsvclr*> hsvptr;

    // For a picture made from a file as it was read: the file and how the picture was made
    // from it. Set by the file dialog; no constructor copies it.
    std::optional<imgorigin> origin;

    // Blank picture ix x iy cleared to cl (tmp 1), or the empty placeholder when ix*iy = 0.
    imgd(int32_t ix, int32_t iy, const QColor& cl);
    // Shell without bitmap or rows; st empty gives a temporary, else a file picture named st.
    imgd(int32_t ix, int32_t iy, const QString& st, const QColor& cl);
    // Copy of d: s = 0 shares d's bitmap, s != 0 draws it into a new one; t = 1 copies rows.
    imgd(const imgd& d, int32_t s, int32_t t);
    // d turned by orientation rt (0..7) inside margins w0 (left), w1 (right), h0 (top),
    // h1 (bottom) of colour cl. Always ends with a bitmap and rows.
    imgd(const imgd& d, int32_t w0, int32_t w1, int32_t h0, int32_t h1, int32_t rt,
         const QColor& cl);

    imgd(const imgd&) = delete;
    imgd& operator=(const imgd&) = delete;
    ~imgd() = default;

    bool hasrows() const { return !hsvptr.empty(); }

    // Builds the rows if absent and converts the whole bitmap into them.
    void img2hsv();
    // Converts every row entry back into the bitmap; rows must exist.
    void hsv2img();
    // Builds the rows if absent without filling them.
    void addhsv();
    // Releases the rows and this picture's reference to the bitmap.
    void Dispose();

    // Attaches a decoded bitmap (converted to Format_RGB32) and takes its size.
    void attach(std::shared_ptr<QImage> bm);

    // Exchanges the colour-space rows with o's and, when bitmap is set, the contents of the two
    // bitmaps (each picture keeps its own bitmap object, so whoever holds it sees the new
    // pixels). Nothing is copied. False, and nothing changes, unless both pictures have rows of
    // the same size and, for the bitmaps, bitmaps of the same size, format and row length.
    bool swappixels(imgd& o, bool bitmap);

  private:
    zeroblock rowblock;
    // Allocates the row block and pointer table without throwing; false when out of memory.
    bool allocrows();
    // Turns this picture into the empty placeholder: no bitmap, no rows, size 0, tmp 100.
    void mkempty();
};

// One implementation of the row conversions behind img2hsv and hsv2img: fwd converts n 32-bit
// pixels forward into n entries, bwd n entries backward into n pixels with the fourth byte
// set. All give results bit-identical to pix2hsv and hsv2pix.
struct rowconv {
    const char* name;
    void (*fwd)(const uint32_t* src, hsvclr* dst, int32_t n);
    void (*bwd)(const hsvclr* src, uint32_t* dst, int32_t n);
};

// The implementations this processor can run, from the plain per-pixel loop to the widest
// vector code; img2hsv and hsv2img use the last.
const std::vector<rowconv>& rowconversions();

// The implementation for whole rows of a bitmap that nothing reads soon (a render's result):
// the widest code, storing the pixels around the caches where the processor can, so that the
// rows are not first read in from memory.
const rowconv& bitmapconversion();

// Bytes the documents hold per pixel of a picture: its bitmap alone; a source's bitmap and
// colour rows with a working copy of both; the destination's, which adds the warped rows.
inline constexpr int64_t bitmappixelbytes = 4;
inline constexpr int64_t sourcepixelbytes = 2 * (bitmappixelbytes + int64_t(sizeof(hsvclr)));
inline constexpr int64_t backgroundpixelbytes = sourcepixelbytes + int64_t(sizeof(hsvclr));
// The longest side a picture may have, so that every size and row length stays an int32.
inline constexpr int32_t imgsidemax = 1 << 24;

// Decodes a BMP, JPEG or PNG file into a Format_RGB32 bitmap, honouring orientation tags.
// Before decoding, the picture's size from the file's header times pixelbytes is checked
// against the memory budget (core/membudget.h). Returns null when the file is missing, is not
// an image, ends early, does not fit the budget or cannot be allocated; reason (when given)
// then says which ("no such file", "the file is cut off", "needs 21.7 GB, more than ...").
// The decoders' own warnings never reach standard error; they become the reason.
std::shared_ptr<QImage> loadbitmap(const QString& path, QString* reason = nullptr,
                                   int64_t pixelbytes = bitmappixelbytes);

// True when a w x h picture of pixelbytes per pixel fits the sides and the memory budget;
// else reason says why.
bool picturefits(int64_t w, int64_t h, int64_t pixelbytes, QString* reason = nullptr);

// Fills bm with cl as QImage::fill does, the rows of a 32-bit bitmap on all threads.
void fillbitmap(QImage& bm, const QColor& cl);

// A new Format_RGB32 bitmap of the size cleared to cl; null when it cannot be allocated.
std::shared_ptr<QImage> newbitmap(int32_t ix, int32_t iy, const QColor& cl);

} // namespace morvane
