// Large blocks of zeroed memory whose pages are made present on all threads before use: the
// system hands a large block out as untouched pages, and the first touch of each would
// otherwise stop the thread that meets it, one page at a time, in the middle of a render.
#pragma once

#include <cstddef>
#include <utility>

namespace morvane {

class zeroblock {
  public:
    zeroblock() = default;
    // bytes of zeros; empty (data() null) when the memory cannot be had.
    explicit zeroblock(size_t bytes);
    ~zeroblock();
    zeroblock(zeroblock&& o) noexcept;
    zeroblock& operator=(zeroblock&& o) noexcept;
    zeroblock(const zeroblock&) = delete;
    zeroblock& operator=(const zeroblock&) = delete;

    void* data() const { return ptr; }
    size_t size() const { return bytes; }
    explicit operator bool() const { return ptr != nullptr; }
    void swap(zeroblock& o) noexcept {
        std::swap(ptr, o.ptr);
        std::swap(bytes, o.bytes);
        std::swap(mapped, o.mapped);
    }

  private:
    void* ptr = nullptr;
    size_t bytes = 0;
    bool mapped = false; // from mmap, else from calloc
    void release();
};

} // namespace morvane
