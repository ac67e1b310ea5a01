// The per-pixel owner map of the render passes.
#include "render/ownermap.h"

#include <cstring>

namespace morvane {

uint64_t ownermap::begin(int32_t w, int32_t h) {
    const size_t need = (w > 0 && h > 0) ? size_t(w) * size_t(h) : 0;
    if (need > capacity) {
        // Zeroed memory: every entry is below any tag, so the first claim always wins.
        block = std::make_unique<uint64_t[]>(need);
        cells = block.get();
        capacity = need;
    }
    width = w > 0 ? w : 0;
    ++generation;
    return generation << 32;
}

} // namespace morvane
