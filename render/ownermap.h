// One owner per pixel and pass. A pass first lets every triangle claim the pixels it covers
// (the largest triangle index wins), then each triangle writes only the pixels it owns, so a
// pixel on an edge shared by two triangles gets the same value whatever the thread count, and
// no two threads ever write it. Entries carry a pass generation, so nothing is cleared between
// passes. The driver claims in bands of rows, one thread per band, so an entry is only ever
// touched by one thread during the claims, and only read after them.
#pragma once

#include <cstdint>
#include <memory>

namespace morvane {

class ownermap {
public:
    // Starts a pass over a picture of w x h pixels and returns its tag; the claim step stores
    // tag | triangle index through row().
    uint64_t begin(int32_t w, int32_t h);

    // True when triangle n owns pixel (x, y) in the pass tagged tag (read after the claims).
    bool owns(uint64_t tag, int32_t x, int32_t y, int32_t n) const {
        return cells[size_t(y) * size_t(width) + size_t(x)] == (tag | uint64_t(uint32_t(n)));
    }

    // Row pointer for tight loops: entry x of row y.
    uint64_t* row(int32_t y) const { return cells + size_t(y) * size_t(width); }

private:
    std::unique_ptr<uint64_t[]> block;
    uint64_t* cells = nullptr;
    size_t capacity = 0;
    int32_t width = 0;
    uint64_t generation = 0;
};

} // namespace morvane
