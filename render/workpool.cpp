// The render threads and their jobs.
#include "render/workpool.h"

#include <omp.h>

#include <algorithm>
#include <exception>

namespace morvane {

namespace {

thread_local int32_t threadid = 0;
thread_local bool injob = false;

// Spins this many rounds before sleeping: a job that follows at once (the next step of the
// same render) is caught without a sleep, and a longer wait costs no processor.
constexpr int spinrounds = 2000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

workpool& workpool::shared() {
    static workpool p;
    return p;
}

int32_t workpool::maxthreads() {
    return std::max(1, omp_get_max_threads());
}

int32_t workpool::self() {
    return threadid;
}

bool workpool::nested() {
    return injob;
}

workpool::~workpool() {
    stopping.store(true);
    gen.fetch_add(2, std::memory_order_release);
    gen.notify_all();
    for (std::thread& t : workers) t.join();
}

void workpool::work(int32_t id, uint32_t seen) {
    threadid = id;
    injob = true;
    for (;;) {
        uint32_t g = gen.load(std::memory_order_acquire);
        for (int i = 0; g == seen && i < spinrounds; ++i) {
            relax();
            g = gen.load(std::memory_order_acquire);
        }
        while (g == seen) {
            gen.wait(seen, std::memory_order_acquire);
            g = gen.load(std::memory_order_acquire);
        }
        if (stopping.load(std::memory_order_acquire)) return;
        if (g & 1) { // a job being written
            relax();
            continue;
        }
        const int32_t w = width.load(std::memory_order_acquire);
        const jobfn f = fn.load(std::memory_order_acquire);
        const void* c = ctx.load(std::memory_order_acquire);
        // A job that began meanwhile (this worker had no part in the one before): read again.
        if (gen.load(std::memory_order_acquire) != g) continue;
        seen = g;
        if (id < w) {
            f(c, id);
            if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) left.notify_one();
        }
    }
}

void workpool::dispatch(int32_t n, jobfn f, const void* c) {
    std::lock_guard<std::mutex> job(runlock);
    try {
        while (int32_t(workers.size()) < n - 1) {
            const int32_t id = int32_t(workers.size()) + 1;
            // A new worker starts having seen every job so far.
            workers.emplace_back([this, id, g0 = gen.load()] { work(id, g0); });
        }
    } catch (const std::exception&) {
        // No more threads to be had: the caller takes the ids beyond the workers.
    }
    const int32_t wide = std::min(n, int32_t(workers.size()) + 1);
    // gen is odd while the job is written, so a worker never takes half of one job and half of
    // the next.
    gen.fetch_add(1, std::memory_order_acq_rel);
    fn.store(f, std::memory_order_release);
    ctx.store(c, std::memory_order_release);
    width.store(wide, std::memory_order_release);
    left.store(wide - 1, std::memory_order_release);
    gen.fetch_add(1, std::memory_order_release);
    gen.notify_all();

    injob = true;
    f(c, 0);
    for (int32_t id = wide; id < n; ++id) f(c, id);
    injob = false;

    int32_t l = left.load(std::memory_order_acquire);
    for (int i = 0; l != 0 && i < spinrounds; ++i) {
        relax();
        l = left.load(std::memory_order_acquire);
    }
    while (l != 0) {
        left.wait(l, std::memory_order_acquire);
        l = left.load(std::memory_order_acquire);
    }
}

} // namespace morvane
