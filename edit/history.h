// The undo history: every committed edit is one named step that holds what the edit changed,
// as it was before and after (the slot table's entries, the counters and settings, the mesh
// contents, and what the edit's renders rewrote in the pictures). Bounded by a number of steps
// and a number of bytes; the oldest steps go first.
#pragma once

#include "core/hsvclr.h"
#include "core/imgd.h"
#include "core/types.h"
#include "mesh/dtm.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

// One slot of the slot table as an edit may change it.
struct docstate {
    std::shared_ptr<dtm> d;
    std::shared_ptr<imgd> img, imd, imt;
    std::shared_ptr<mshp> msh;
    QString imgname, imdname;
    std::optional<magnfd> mgn;
    bool operator==(const docstate& o) const;
};

// The slot table with the counters and the render settings.
struct tablestate {
    std::array<std::array<docstate, imgmax>, 2> docs;
    int32_t imgprsnm = 0, dstprsnm = 0, dstimgnm = 0;
    float mskwd = 0;
    uint8_t antialiasch = 0, thindiffusionch = 0;
    bool operator==(const tablestate& o) const;
};

// A triangle's records as an edit found or left them: the first, which holds the statistics a
// render writes, kept as bytes (a list of records aligned to cache lines would be a slower,
// aligned allocation at every step), and the two others where its corners moved.
struct trianglestate {
    int32_t n = 0;
    unsigned char bytes[sizeof(mshcel)];
    trianglestate(int32_t k, const mshcel& c) : n(k) { std::memcpy(bytes, &c, sizeof(bytes)); }
    mshcel cel() const {
        mshcel c;
        std::memcpy(static_cast<void*>(&c), bytes, sizeof(bytes));
        return c;
    }
};
struct triangleshape {
    int32_t n = 0;
    mshcem msk;
    mshcen seu;
};

// A whole mesh bundle, copied.
struct bundlecopy {
    mshbs msh;
    seld sel;
    mshch mch;
};

// A mesh bundle as it was: the mesh, the selection and the per-triangle data (with the
// statistics the renders left in it), so that a restored bundle is the one the edit found.
// A part holds only what a move of points and its renders change, the rest of the bundle
// being as the edit found it: the points with their fit and the selection (where points is
// set), the records of the triangles with a moved corner and the statistics of those the
// renders drew and changed (a drag on a 20 x 20 mesh then keeps about 15 KB, not the bundle's
// 0.9 MB).
struct meshstate {
    bool part = false;
    std::unique_ptr<const bundlecopy> whole; // the whole bundle, unless part
    bool points = false;
    std::vector<std::pair<int32_t, posflt>> moved; // the moved points: index and position
    std::shared_ptr<const seld> psel;              // shared by both sides when alike
    mtrxdt avg[2]{};
    posflt avgbox[4]{};
    std::vector<trianglestate> cels;
    std::vector<triangleshape> shapes; // the triangles with a moved corner
    size_t bytes() const;
};

// Storage whose new elements are left as they are: a box's pixels are all copied in at once,
// so clearing them first would only double the writes.
template <typename T> struct uninitialised : std::allocator<T> {
    template <typename U> struct rebind { using other = uninitialised<U>; };
    uninitialised() = default;
    template <typename U> uninitialised(const uninitialised<U>&) noexcept {}
    template <typename U> void construct(U*) noexcept {}
    template <typename U, typename... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// A box of a picture: colour-space rows and, where the picture has one, its bitmap.
struct pixelbox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // [x0, x1) x [y0, y1)
    std::vector<hsvclr, uninitialised<hsvclr>> hsv;
    std::vector<uint32_t, uninitialised<uint32_t>> bits;
    size_t bytes() const { return hsv.size() * sizeof(hsvclr) + bits.size() * sizeof(uint32_t); }
};

// Shared, so that a later step that draws the composite again through these states (a
// replay) needs no copies of them.
struct meshchange {
    std::shared_ptr<mshp> b;
    std::shared_ptr<const meshstate> before, after;
};

struct replaychain;

// The composite's pictures (or a source's working picture) as they were at one moment,
// copied while the user paused between edits: the start of the chains of steps after it,
// which then keep no pixels of their own. Its copies come from the spare pixels and go back
// there when the last holder lets go, or when a newer copy takes over: then only the boxes
// the steps holding it need are kept.
struct pixelanchor {
    bool composite = true;              // else a copy of a source's working picture imd
    std::weak_ptr<imgd> imd, imt;       // the pictures copied
    std::shared_ptr<imgd> rows, warped; // copies of imd (rows and bitmap) and of imt (rows)
    struct part {
        pixelbox imd, imt;
    };
    std::vector<part> parts; // once cut down: boxes of both, as they were
    uint64_t state = 0;      // the composite's state the copies hold
    bool whole() const { return rows && (warped || !composite); }
    size_t bytes() const;
};

// What one render of an edit rewrote in one picture. A render that rewrites the picture whole
// wrote into spare pixels while the step took the picture's own (whole, exchanged again on undo
// and on redo: nothing is copied); a render of a part leaves the box it can write, as it was
// before (and after, only where the render cannot be run again).
struct picturechange {
    std::shared_ptr<imgd> im;
    bool bitmap = false;         // the bitmap belongs to what was rewritten, beside the rows
    std::shared_ptr<imgd> whole; // the other side's pixels of a whole rewrite, or null
    // The picture was, before the edit, what a full render of the model before gives: an undo
    // renders it whole again instead of keeping its pixels; with a chain, what the chain gives.
    bool redraw = false;
    std::shared_ptr<const replaychain> chain;
    // A source's working picture that was, before the render, what this copy holds: an undo
    // puts the copy back over the render's box.
    std::shared_ptr<const pixelanchor> from;
    pixelbox before, after;
    size_t bytes() const;
};

// One render an edit ran, with what it rewrote. A redo runs the render again on the pictures
// the undo gave back (the same input gives the same pixels, bit for bit), unless all it wrote
// was exchanged whole or its document is not in the table.
struct renderrec {
    enum class kind { full, ring, drag, sourcefull, sourcering, sourcedrag };
    kind k = kind::full;
    std::shared_ptr<dtm> d; // the document whose selection or points the render follows
    int32_t q = 1;          // its row
    posint ips{0, 0};       // the dragged grid point of a drag render
    bool again = true;      // a redo renders again (else it puts the after boxes)
    // The box a render of a part can write, [x0, x1) x [y0, y1): of the composite, or of the
    // source's working picture for a source's render.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<picturechange> pictures;

    // The render alone, without what it rewrote: for a chain that runs it again. A field
    // added above belongs here too.
    renderrec unpictured() const {
        renderrec c;
        c.k = k;
        c.d = d;
        c.q = q;
        c.ips = ips;
        c.again = again;
        c.x0 = x0;
        c.y0 = y0;
        c.x1 = x1;
        c.y1 = y1;
        return c;
    }
};

// How a composite that partial renders made comes back: from a model where a full render made
// it (the destination's bundle as it was then), a full render, then the renders of the steps
// after it, each on the destination's bundle as the step left it. With pixels, the start is
// those pixels put back over every box the renders since can have written instead.
struct replaychain {
    std::shared_ptr<const pixelanchor> pixels;
    struct link {
        // The bundle as the step found and left it; null: the step left it as it was. Put
        // back newest first, the befores lead to the bundle as it was at the chain's start.
        std::shared_ptr<const meshstate> before, after;
        std::vector<renderrec> renders; // without their pictures
    };
    std::vector<link> links;
};

// A picture known to be what a full render of the model gives, for the model of print.
struct exactpicture {
    std::weak_ptr<imgd> im;
    uint64_t print = 0;
};

// A window's colour backup of its displayed mesh (by the window's entry in the session).
struct backupchange {
    int32_t id = 0;
    mshbs before, after;
};

struct step {
    QString name;
    // Shared with the steps beside it while the table stays as it was (most edits leave it so);
    // both null for an edit that cannot change it (a move of points).
    std::shared_ptr<const tablestate> before, after;
    std::vector<meshchange> meshes;
    std::vector<renderrec> renders;
    std::vector<backupchange> backups;
    std::vector<exactpicture> exactbefore, exactafter;
    // The composite's state before and after (the same number: the same pixels).
    uint64_t statebefore = 0, stateafter = 0;
    // The pixel anchors the step's chains start from, and those of them whose bytes it
    // counts: each anchor is counted once, by the oldest step that holds it.
    std::vector<std::shared_ptr<const pixelanchor>> anchors, carries;
    size_t bytes = 0;
};

// Pixels of the pictures that steps no longer hold, kept for the next render that rewrites a
// picture whole, so that a session of whole-picture edits does not ask the system for fresh
// memory at every step. Bounded; the oldest go first.
class sparepool : public std::enable_shared_from_this<sparepool> {
  public:
    static constexpr size_t defaultbytes = size_t(256) << 20;
    // Pixels of im's size (rows, and a bitmap like im's when bitmap is set) to exchange with
    // im's own: kept ones, or new ones whose contents are undefined. Null when im cannot be
    // exchanged or the memory is not there. Handed back here when the last holder lets go.
    std::shared_ptr<imgd> take(const imgd& im, bool bitmap);
    size_t bytes() const { return total; }
    size_t size() const { return kept.size(); }
    void setlimit(size_t maxbytes);

  private:
    void give(imgd* s);
    std::deque<std::unique_ptr<imgd>> kept;
    size_t total = 0;
    size_t limit = defaultbytes;
};

class history {
  public:
    static constexpr size_t defaultsteps = 100;
    static constexpr size_t defaultbytes = size_t(1) << 30;

    // Takes a new step: the steps that could be redone go, then the oldest while a bound is
    // passed (the newest step stays even when it alone passes the byte bound).
    void push(step s);
    bool canundo() const { return at > 0; }
    bool canredo() const { return at < steps.size(); }
    // The step an undo or a redo would take; null when there is none.
    const step* undostep() const { return canundo() ? &steps[at - 1] : nullptr; }
    const step* redostep() const { return canredo() ? &steps[at] : nullptr; }
    // Moves the position after the caller restored the step.
    void undone() {
        if (at > 0) --at;
    }
    void redone() {
        if (at < steps.size()) ++at;
    }
    void clear();
    // The pixel anchor a now takes now bytes where it took was.
    void resized(const pixelanchor* a, size_t was, size_t now);

    void setlimits(size_t maxsteps, size_t maxbytes);
    size_t maxsteps() const { return stepsmax; }
    size_t maxbytes() const { return bytesmax; }
    size_t size() const { return steps.size(); }
    // Step k, the oldest first; null past the end.
    const step* stepat(size_t k) const { return k < steps.size() ? &steps[k] : nullptr; }
    size_t bytes() const { return total; }
    size_t position() const { return at; }

  private:
    void trim();
    // Before step s goes: the anchors it counts pass to the oldest other step holding them.
    void letgo(const step& s);
    std::deque<step> steps;
    size_t at = 0; // steps before it are done, those from it on undone
    size_t total = 0;
    size_t stepsmax = defaultsteps;
    size_t bytesmax = defaultbytes;
};

// Box capture and restore of a picture; the box is clipped to the picture.
pixelbox grabbox(const imgd& im, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool bitmap);
void putbox(imgd& im, const pixelbox& b);
// Copies the box [x0, x1) x [y0, y1) of from (rows, and bitmap when asked and both have one)
// into the same box of to, a picture of the same size; false when they do not match.
bool copybox(imgd& to, const imgd& from, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
             bool bitmap);

} // namespace morvane
