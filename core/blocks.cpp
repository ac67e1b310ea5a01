// The block runner installed for the picture and mesh layers.
#include "core/blocks.h"

#include <atomic>

namespace morvane {

namespace {

std::atomic<blockrunner> runner{nullptr};

} // namespace

void setblockrunner(blockrunner r) {
    runner.store(r, std::memory_order_release);
}

blockrunner getblockrunner() {
    return runner.load(std::memory_order_acquire);
}

} // namespace morvane
