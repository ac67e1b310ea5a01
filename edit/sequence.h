// Morph sequences: keys (saved states of the work), the frames between them, the morph preset,
// and the rendering of a frame into an engine.
#pragma once

#include "core/imgd.h"
#include "core/types.h"
#include "mesh/mshbs.h"
#include "render/maincore.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

// One document of a key. Pictures are shared with the work they were taken from (they are
// never changed in place); the mesh is a copy of its own.
struct keydoc {
    int32_t q = 0, p = 0; // slot
    uint8_t type = 0;     // 0 source, 1 destination, 2 reference
    std::shared_ptr<imgd> img;
    std::shared_ptr<const mshbs> msh; // sources and the destination; none for references
    std::optional<magnfd> mgn;        // references: placement on the canvas
    QString imgname, imdname;
};

// A saved state of the work: every document with its mesh (points, mask, colour planes), the
// background choice and the render settings.
struct seqkey {
    QString name;             // how the key is listed
    std::vector<keydoc> docs; // in slot order: row 0 then row 1, by column
    int32_t dstimgnm = 0;
    float mskwd = 2;
    uint8_t antialiasch = 0;
    uint8_t thindiffusionch = 1;

    const keydoc* doc(int32_t q, int32_t p) const;
    keydoc* doc(int32_t q, int32_t p);
};

// The state of the work held by mc.
seqkey takekey(const maincore& mc, const QString& name);

// Why keys a and b (numbered na and nb in the messages, from 1) cannot be blended, or empty
// when they have the same documents and cell counts.
QString keymismatch(const seqkey& a, const seqkey& b, int32_t na, int32_t nb);

// The blend of a and b at t: every mesh point (1 - t)·a + t·b, every colour-plane value the
// same (a value both keys share stays exactly); masks, pictures, placements and settings from a. t
// = 0 gives a, t = 1 gives b exactly. The keys must match (keymismatch empty).
seqkey blendkeys(const seqkey& a, const seqkey& b, float t);

enum class easing { linear, smooth };

// Eased time: linear leaves t, smooth is the in-out curve 3t² - 2t³.
float ease(easing e, float t);

// Keys, frame count and easing. With more than two keys each pair of neighbours takes its
// share of the frames: frame 0 is the first key, frame n - 1 the last, and the keys between
// fall on the frames where their share begins when the count allows.
struct sequence {
    std::vector<seqkey> keys;
    int32_t frames = 30;
    easing ease = easing::linear;

    // Why the sequence cannot be rendered, or empty.
    QString check() const;
    // The key pair (first key's index) and eased local time of frame f.
    void framepos(int32_t f, int32_t& pair, float& t) const;
    // The state of frame f; the sequence must pass check().
    seqkey frame(int32_t f) const;
};

// "Morph src0 -> src1": from the work in mc (two sources at least), key A with the
// destination's points at source 0's mesh, source 0's mix rate 1 and source 1's 0, and key B
// with them at source 1's mesh, mixes 0 and 1. Everything else is the work as it is. False
// with why when the work has no two sources or their meshes differ from the destination's.
bool morphkeys(const maincore& mc, seqkey& a, seqkey& b, QString* why);

// What applykey did to the slot table.
struct applied {
    bool rebuilt = false; // documents were replaced; otherwise the meshes were set in place
    // Per slot: the document object before and after (for the windows' announcements).
    slottable before;
};

// Whether the slot table of mc holds k's documents (same pictures, placements and cell
// counts), so that putting k into it only changes meshes.
bool holdsdocs(const maincore& mc, const seqkey& k);

// Puts the state k into the engine mc and renders the composite. When the slot table already
// holds k's documents (same pictures, placements and cell counts) only the meshes change, in
// place, and only the sources whose colour input changed are rendered again; otherwise the
// documents are made anew from k.
applied applykey(maincore& mc, const seqkey& k);

// The engine's composite as a picture of its own.
QImage composite(const maincore& mc);

// Renders frames of a sequence on an engine of its own, built once from the first key.
class framerender {
  public:
    explicit framerender(const sequence& s);
    // The composite of frame f.
    QImage render(int32_t f);
    maincore& engine() { return core; }

  private:
    const sequence& seq;
    maincore core;
};

} // namespace morvane
