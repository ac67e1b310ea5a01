// The per-pixel owner map of the render passes.
#include "render/ownermap.h"

#include "render/workpool.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>

namespace morvane {

void ownermap::clear(size_t n) {
    constexpr size_t chunk = size_t(1) << 16; // entries per piece of work
    const size_t pieces = (n + chunk - 1) / chunk;
    entry* c = cells;
    // Pieces in int32_t steps: a map of 2^31 pieces of 2^16 entries is far beyond any memory.
    workpool::shared().each(int32_t(std::min<size_t>(pieces, INT32_MAX)), [&](int32_t i) {
        const size_t a = size_t(i) * chunk, b = std::min(n, a + chunk);
        std::memset(c + a, 0, (b - a) * sizeof(entry));
    });
}

ownermap::entry ownermap::begin(int32_t w, int32_t h, int32_t ntri) {
    const size_t need = (w > 0 && h > 0) ? size_t(w) * size_t(h) : 0;
    if (need > capacity) {
        // Zeroed memory, its pages made present on all threads: every entry is below any tag,
        // so the first claim always wins.
        block = zeroblock(); // the old map goes before the new one comes
        cells = nullptr;
        capacity = 0;
        block = zeroblock(need * sizeof(entry));
        if (!block) throw std::bad_alloc();
        cells = static_cast<entry*>(block.data());
        capacity = need;
        top = 0;
    }
    width = w > 0 ? w : 0;
    const uint32_t nidx = uint32_t(std::max(ntri, 1));
    const int bits = std::max(1, int(std::bit_width(nidx - 1)));
    const uint64_t span = uint64_t(1) << bits;
    // The smallest multiple of span above every entry stored so far.
    uint64_t tag = (top / span + 1) * span;
    if (tag + span - 1 > UINT32_MAX) {
        clear(capacity);
        tag = span;
    }
    top = tag + span - 1;
    return entry(tag);
}

} // namespace morvane
