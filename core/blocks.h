// Independent blocks of work of the picture and mesh layers. These layers start no threads:
// the blocks run one after the other unless a layer that keeps threads installs a runner (the
// render engine installs one on its own threads).
#pragma once

#include <algorithm>
#include <cstdint>

namespace morvane {

using blockrunner = void (*)(int32_t nblocks, void (*fn)(void* ctx, int32_t block), void* ctx);

// nullptr: one after the other on the calling thread.
void setblockrunner(blockrunner r);
blockrunner getblockrunner();

// Runs f(0) .. f(n - 1), in any order and possibly at the same time; returns when all are done.
template <typename F> void runblocks(int32_t n, const F& f) {
    const blockrunner r = getblockrunner();
    if (!r || n <= 1) {
        for (int32_t b = 0; b < n; ++b) f(b);
        return;
    }
    r(
        n, [](void* c, int32_t b) { (*static_cast<const F*>(c))(b); },
        const_cast<void*>(static_cast<const void*>(&f)));
}

// Runs f(y0, y1) over rows [0, rows) of a picture `width` pixels wide, cut into blocks of about
// 64 K pixels, so every block is worth a thread and a small picture stays on the calling one.
// The blocks write disjoint rows, so each row is first touched by the thread that fills it.
template <typename F> void runrows(int32_t rows, int32_t width, const F& f) {
    if (rows <= 0) return;
    constexpr int64_t blockpixels = int64_t(1) << 16;
    const int32_t per =
        int32_t(std::clamp<int64_t>(blockpixels / std::max<int64_t>(width, 1), 1, rows));
    runblocks((rows + per - 1) / per, [&](int32_t b) {
        const int32_t y0 = b * per;
        f(y0, std::min(rows, y0 + per));
    });
}

} // namespace morvane
