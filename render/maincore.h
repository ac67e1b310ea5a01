// The engine half of the main control object: the slot table of documents, the process-wide
// counters, the render settings, the start-up documents, and the render entry points with
// their parallel passes. The window half derives from it.
#pragma once

#include "core/imgd.h"
#include "core/types.h"
#include "mesh/dtm.h"
#include "render/ownermap.h"
#include "render/workrec.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace morvane {

// Lets the picture and mesh layers run their blocks on the render threads; every maincore does it
// when it is made.
void useopenmpblocks();

class maincore {
  public:
    maincore();
    virtual ~maincore();
    maincore(const maincore&) = delete;
    maincore& operator=(const maincore&) = delete;

    // Slot table; handed by reference to every window.
    slottable dt;

    // Process-wide counters.
    int32_t imgprsnm = 0; // occupied source slots
    int32_t dstprsnm = 0; // occupied slots of row 1
    int32_t dstimgnm = 0; // background of the composite: 0 own picture, 1..3 a reference
    int32_t gmshx = 20;   // mesh columns of the start-up documents
    int32_t gmshy = 20;   // mesh rows of the start-up documents

    // Render settings.
    float thrshd = 1.00003f;
    float mskwd = 2;
    float thindifst = 0.35f;
    // Stripes of the passes, kept as a setting: the threads take the triangles as they come.
    int32_t thstp = 6;
    uint8_t antialiasch = 0;
    uint8_t thindiffusionch = 1;
    // Set where the composite's bitmap is all anyone reads of a render (the command line).
    // With neutral destination planes the colour pass would only copy the warp's rows into
    // imd (a zero's sign aside, which the bitmap drops), so the full render then writes the
    // bitmap straight from those rows and leaves imd and the colour statistics as they were.
    bool bitmaponly = false;

    int32_t mskwdch() const;
    uint8_t antialch() const { return antialiasch; }
    uint8_t thindifch() const { return thindiffusionch; }

    // Start-up picture: 640 x 480 in clr; ch = 0 draws the source picture's two texts.
    static std::shared_ptr<imgd> makeinitialimage(const QColor& clr, int32_t ch);
    // Builds source 0 and the destination, renders both (steps 2 to 4 of start-up).
    void makestartdocs();

    // Render entry points.
    void transfrma();
    void transfrm(dtm& ds, int32_t dq);
    void transfrmp(posint ips);
    void transfrmca(dtm& ds);
    void transfrmc(dtm& ds);
    void transfrmcp(dtm& ds, posint ips);

    // Setters of the program-wide render settings: set, re-render the composite, then tell
    // the other mesh windows (settingchanged, empty here).
    void maskwidth(int32_t c, int32_t nm);
    void antialset(int32_t c, int32_t nm);
    void thindifset(int32_t c, int32_t nm);

    // The passes over the triangles tris[0 .. count - 1] of the pass being run (increasing
    // indices, already through the pass's skip rule). Public so tests can drive a few.
    void transfline(const thdd& t, const int32_t* tris, int32_t count);
    void transfclr(const thdd& t, const int32_t* tris, int32_t count);

    // True when every colour plane of d's mesh holds its neutral value (no diffusion, no
    // adjustment), so that a colour pass over freshly copied working rows leaves them as they
    // are: where nobody reads the pass's statistics or bitmap it need not run.
    static bool neutralcolours(const dtm& d);

    // The background rows of the composite (the destination's picture or the chosen reference).
    hsvclr* const* backgroundrows() const;

    // Told on the calling thread before a colour pass writes the statistics of triangles tris
    // of bundle data mch.
    std::function<void(const mshch& mch, const std::vector<int32_t>& tris)> beforestats;
    // Counts full and partial destination renders; windows and tests read it.
    int64_t rendercount = 0;
    // Counts the renders of the sources' working pictures.
    int64_t sourcerendercount = 0;

  protected:
    enum class setting { maskwidth, antialias, thindiffusion };
    // Called by the setters after the re-render; the window half forwards to the other windows.
    virtual void settingchanged(setting, int32_t /*c*/, int32_t /*nm*/) {}

  private:
    using passfn = void (maincore::*)(const thdd&, const int32_t*, int32_t);
    struct scratch; // per-thread work buffers, reused between renders
    std::vector<std::unique_ptr<scratch>> threadbufs;
    ownermap owners; // one owner per pixel and pass, so renders are deterministic and race-free
    ownermap spare;  // the next pass's claims while a pass reads owners
    ownermap::entry passtag = 0;   // tag of the running pass in owners; set before a pass
    std::vector<int32_t> passtris; // the triangles of the running pass, in increasing order

    // Work buffers of the calling thread (workpool::self()); the drivers size the table to
    // workpool::maxthreads() before a job starts.
    scratch& threadbuf();
    void makethreadbufs();
    // Sets passtris to the triangles first + k + m * t.step (0 <= k < nstripes, m >= 0) below
    // t.stop and ntri that t lets through.
    void picktris(const thdd& t, int32_t first, int32_t nstripes, int32_t ntri);
    // One pass of a render over a picture of w x h: a new owner tag, the claims of every
    // triangle of the pass (sample offset off), then the pass over them.
    void runpass(passfn pass, const thdd& t, int32_t first, int32_t nstripes, const mshch& mch,
                 int32_t w, int32_t h, float off);
    // The pass over passtris beside side jobs 0 .. njobs-1 (work that touches nothing the pass
    // reads or writes), all taken in small pieces by whichever thread is free.
    template <typename F> void runqueue(passfn pass, const thdd& t, int32_t njobs, const F& side);
    // The claim step of runpass alone, for passtris.
    void claimpass(const mshch& mch, int32_t w, int32_t h, float off);
    // Copies the w x h top-left part of src into dst where no triangle owns the pixel in the
    // pass just claimed; the pass itself writes all the others.
    void copyunowned(hsvclr* const* src, hsvclr* const* dst, int32_t w, int32_t h);
    // Checks and detaches the bitmap of im for a write-back of the box, clipped to it, into t;
    // false when nothing is to be written.
    bool lockbitmap(imgd& im, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1, thimg& t);
    // Write-back of rows [y0, y1) of t's box.
    void hsv2imgrows(const thimg& t, int32_t y0, int32_t y1) const;
    // Write-back of rows [y0, y1) of t, only the pixels no triangle owns in the pass of om
    // tagged tag (the pass writes the others itself).
    static void hsv2imgunowned(const thimg& t, const ownermap& om, ownermap::entry tag, int32_t y0,
                               int32_t y1);

  public:
    // The first column from x on (below w) whose entry lies below tag, or w.
    static int32_t skipowned(const ownermap::entry* own, int32_t x, int32_t w, ownermap::entry tag);

  private:
    // Backward conversion of a run of n pixels. The conversions take eight pixels at a time and
    // the rest one by one; the short runs of small triangles go through them eight at a time,
    // padded, which gives each pixel the same bits.
    static void bwdrun(const rowconv& conv, const hsvclr* src, uint32_t* dst, int32_t n) {
        const int32_t full = n & ~7;
        if (full > 0) conv.bwd(src, dst, full);
        if (n == full) return;
        hsvclr in[8] = {};
        uint32_t out[8];
        std::copy(src + full, src + n, in);
        conv.bwd(in, out, 8);
        std::copy(out, out + (n - full), dst + full);
    }
    // Bitmap write of columns [x0, x1) of rows [y0, y1) of t's box, in runs of the pixels whose
    // entry in om pick accepts.
    template <typename P>
    static void bitmapruns(const thimg& t, const ownermap& om, int32_t x0, int32_t x1, int32_t y0,
                           int32_t y1, const P& pick) {
        static const rowconv& conv = rowconversions().back();
        x0 = std::max(x0, t.ix0);
        x1 = std::min(x1, t.ix1 + 1);
        for (int32_t y = std::max(y0, t.iy0); y < std::min(y1, t.iy1 + 1); ++y) {
            const ownermap::entry* own = om.row(y);
            const hsvclr* src = t.img->hsvptr[size_t(y)];
            auto* dst =
                reinterpret_cast<uint32_t*>(t.lock.scan0 + qsizetype(y - t.iy0) * t.lock.stride) -
                t.ix0;
            int32_t x = x0;
            while (x < x1) {
                while (x < x1 && !pick(own[x])) ++x;
                const int32_t r = x;
                while (x < x1 && pick(own[x])) ++x;
                if (x > r) bwdrun(conv, src + r, dst + r, x - r);
            }
        }
    }
    void writeback(imgd& im, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1);
};

} // namespace morvane
