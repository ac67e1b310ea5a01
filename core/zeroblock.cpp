// Zeroed blocks: small ones from the heap, large ones mapped from the system and made present
// in pieces on all threads.
#include "core/zeroblock.h"

#include "core/blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/mman.h>

namespace morvane {

namespace {

// Below this a block comes from the heap, whose memory is mostly present already.
constexpr size_t mapfrom = size_t(1) << 20;
// One request to the system per piece: it fills in a piece's pages in one go, and the pieces
// spread over the threads.
constexpr size_t piece = size_t(2) << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Makes the pages of [p, p + n) present and writable; a system without the request gets them
// by writing zeros, which the fresh pages hold already.
void populate(char* p, size_t n) {
    if (::madvise(p, n, MADV_POPULATE_WRITE) != 0) std::memset(p, 0, n);
}

} // namespace

zeroblock::zeroblock(size_t n) {
    if (n == 0) return;
    if (n < mapfrom) {
        ptr = std::calloc(n, 1);
        if (ptr) bytes = n;
        return;
    }
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    ptr = p;
    bytes = n;
    mapped = true;
    char* base = static_cast<char*>(p);
    const size_t pieces = (n + piece - 1) / piece;
    runblocks(int32_t(std::min<size_t>(pieces, INT32_MAX)), [&](int32_t i) {
        const size_t a = size_t(i) * piece;
        populate(base + a, std::min(n, a + piece) - a);
    });
}

zeroblock::~zeroblock() {
    release();
}

zeroblock::zeroblock(zeroblock&& o) noexcept
    : ptr(std::exchange(o.ptr, nullptr)), bytes(std::exchange(o.bytes, 0)),
      mapped(std::exchange(o.mapped, false)) {}

zeroblock& zeroblock::operator=(zeroblock&& o) noexcept {
    if (this != &o) {
        release();
        ptr = std::exchange(o.ptr, nullptr);
        bytes = std::exchange(o.bytes, 0);
        mapped = std::exchange(o.mapped, false);
    }
    return *this;
}

void zeroblock::release() {
    if (!ptr) return;
    if (mapped)
        ::munmap(ptr, bytes);
    else
        std::free(ptr);
    ptr = nullptr;
    bytes = 0;
    mapped = false;
}

} // namespace morvane
