// Tests of the zeroed blocks: zeros from the heap and from the system, with and without the
// threads of a block runner, moves and swaps, and sizes that cannot be had.
#include "core/zeroblock.h"

#include "core/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace morvane {
namespace {

void threeblocksatonce(int32_t n, void (*fn)(void*, int32_t), void* ctx) {
    std::vector<std::thread> ts;
    for (int k = 0; k < 3; ++k)
        ts.emplace_back([=] {
            for (int32_t b = k; b < n; b += 3) fn(ctx, b);
        });
    for (std::thread& t : ts) t.join();
}

bool allzero(const zeroblock& b) {
    const auto* p = static_cast<const unsigned char*>(b.data());
    return std::all_of(p, p + b.size(), [](unsigned char c) { return c == 0; });
}

TEST(zeroblock, SmallAndLargeBlocksHoldZerosOnAnyThreads) {
    // A large block an odd number of bytes long has a short last piece.
    for (const bool threads : {false, true}) {
        setblockrunner(threads ? &threeblocksatonce : nullptr);
        for (const size_t n : {size_t(1), size_t(4096), size_t(1) << 20, (size_t(9) << 20) + 77}) {
            SCOPED_TRACE(testing::Message() << n << " bytes, threads " << threads);
            zeroblock b(n);
            ASSERT_TRUE(b);
            EXPECT_EQ(b.size(), n);
            EXPECT_TRUE(allzero(b));
            static_cast<unsigned char*>(b.data())[n - 1] = 5; // writable to the end
        }
    }
    setblockrunner(nullptr);
}

TEST(zeroblock, MovesAndSwapsHandTheMemoryOnAndImpossibleSizesGiveNone) {
    zeroblock a(size_t(3) << 20);
    void* const p = a.data();
    zeroblock b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.data(), p);
    zeroblock c(16);
    c = std::move(b);
    EXPECT_EQ(c.data(), p);
    EXPECT_EQ(c.size(), size_t(3) << 20);
    zeroblock d(8);
    d.swap(c);
    EXPECT_EQ(d.data(), p);
    EXPECT_EQ(c.size(), 8u);
    EXPECT_FALSE(zeroblock(0));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_FALSE(zeroblock(size_t(1) << 62));
#endif
}

} // namespace
} // namespace morvane
