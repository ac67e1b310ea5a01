// One owner per pixel and pass. A pass first lets every triangle claim the pixels it covers
// (the largest triangle index wins), then each triangle writes only the pixels it owns, so a
// pixel on an edge shared by two triangles gets the same value whatever the thread count, and
// no two threads ever write it. Entries are 4 bytes: a pass tag in the high bits above as many
// bits as the pass's triangle indices need. Every tag is above every entry of earlier passes,
// so nothing is cleared between passes; only when the tags run out is the map cleared, on all
// threads. The driver claims in bands of rows, one thread per band, so an entry is only ever
// touched by one thread during the claims, and only read after them.
#pragma once

#include "core/zeroblock.h"

#include <cstdint>

namespace morvane {

class ownermap {
  public:
    using entry = uint32_t;

    // Starts a pass over a picture of w x h pixels whose triangle indices are below ntri and
    // returns its tag; the claim step stores tag | triangle index through row().
    entry begin(int32_t w, int32_t h, int32_t ntri);

    // True when triangle n owns pixel (x, y) in the pass tagged tag (read after the claims).
    bool owns(entry tag, int32_t x, int32_t y, int32_t n) const {
        return cells[size_t(y) * size_t(width) + size_t(x)] == (tag | entry(n));
    }

    // Row pointer for tight loops: entry x of row y.
    entry* row(int32_t y) const { return cells + size_t(y) * size_t(width); }

  private:
    zeroblock block;
    entry* cells = nullptr;
    size_t capacity = 0;
    int32_t width = 0;
    uint64_t top = 0; // largest entry any pass so far can have stored
    // Zeroes the first n entries, pieces of them on all threads.
    void clear(size_t n);
};

} // namespace morvane
