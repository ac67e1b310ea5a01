// Independent blocks of work of the mesh recomputations. The mesh layer starts no threads: the
// blocks run one after the other unless a layer that keeps threads installs a runner (the
// render engine installs one on its OpenMP threads).
#pragma once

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

} // namespace morvane
