// Keeps standard error quiet while a decoder or encoder that prints there itself (libpng) runs.
#pragma once

#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace morvane {

// While one of these lives anywhere in the program, standard error goes nowhere; the last one
// to end gives it back.
class quietstderr {
  public:
    quietstderr() {
        const std::lock_guard<std::mutex> l(lock);
        if (users++ > 0) return;
        std::fflush(stderr);
        saved = ::dup(2);
        const int nul = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && nul >= 0) ::dup2(nul, 2);
        if (nul >= 0) ::close(nul);
    }
    ~quietstderr() {
        const std::lock_guard<std::mutex> l(lock);
        if (--users > 0) return;
        std::fflush(stderr);
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
        }
        saved = -1;
    }
    quietstderr(const quietstderr&) = delete;
    quietstderr& operator=(const quietstderr&) = delete;

  private:
    static inline std::mutex lock;
    static inline int users = 0;
    static inline int saved = -1;
};

} // namespace morvane
