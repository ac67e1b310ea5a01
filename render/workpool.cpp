// The render threads and their jobs.
#include "render/workpool.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace morvane {

namespace {

thread_local int32_t threadid = 0;
thread_local bool injob = false;

// A worker spins this long after a job before it sleeps: the next job of the same render
// follows within a fraction of that (the caller's steps between its jobs), and is caught
// without a sleep; on a busy machine a sleeping worker can take milliseconds to get a
// processor back. A longer wait costs no processor. The caller waits for the workers of a job
// the same way.
constexpr int64_t spinns = 100'000;
// After rouse() the workers spin up to this long for the render's first job.
constexpr int64_t rousens = 2'000'000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int64_t nowns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Spins until done() holds or the clock passes until; true when done() held.
template <typename D> bool spinuntil(int64_t until, const D& done) {
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
            relax();
        }
        if (nowns() >= until) return done();
    }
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
        if (g == seen) {
            const int64_t until =
                std::max(nowns() + spinns, awakeuntil.load(std::memory_order_relaxed));
            spinuntil(until, [&] { return (g = gen.load(std::memory_order_acquire)) != seen; });
        }
        bool slept = false;
        while (g == seen) {
            gen.wait(seen, std::memory_order_acquire);
            g = gen.load(std::memory_order_acquire);
            slept = true;
        }
        // A job's caller wakes one sleeping worker and goes on with its own work; that worker
        // wakes the others (waking many takes the waker a tenth of a millisecond).
        if (slept) gen.notify_all();
        if (stopping.load(std::memory_order_acquire)) return;
        if (g & 1) { // a job being written
            relax();
            continue;
        }
        const int32_t w = width.load(std::memory_order_acquire);
        const jobfn f = fn.load(std::memory_order_acquire);
        const void* c = ctx.load(std::memory_order_acquire);
        const bool opt = optional.load(std::memory_order_acquire);
        // A job that began meanwhile (this worker had no part in the one before): read again.
        if (gen.load(std::memory_order_acquire) != g) continue;
        seen = g;
        if (id >= w) continue;
        if (!opt) {
            f(c, id);
            if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) left.notify_one();
            continue;
        }
        // Entering an optional job: counted first, then the job checked still open and still
        // this one (all in one order with the caller's closing, so either the caller sees
        // this worker inside or the worker sees the job closed).
        inside.fetch_add(1, std::memory_order_seq_cst);
        if (open.load(std::memory_order_seq_cst) && gen.load(std::memory_order_seq_cst) == g)
            f(c, id);
        if (inside.fetch_sub(1, std::memory_order_seq_cst) == 1) inside.notify_all();
    }
}

void workpool::rouse() {
    if (nested()) return;
    // A job under way has its workers awake already.
    std::unique_lock<std::mutex> job(runlock, std::try_to_lock);
    if (!job.owns_lock() || workers.empty()) return;
    // A job that no worker takes part in: each sees it, skips it and spins for the next, up to
    // the rouse's time.
    awakeuntil.store(nowns() + rousens, std::memory_order_relaxed);
    gen.fetch_add(1, std::memory_order_acq_rel);
    width.store(1, std::memory_order_release);
    gen.fetch_add(1, std::memory_order_release);
    // All at once, from here: on a busy machine a worker may wait milliseconds for a processor,
    // and the others would wait behind it; the render's setup follows anyway.
    gen.notify_all();
}

void workpool::dispatch(int32_t n, jobfn f, const void* c, bool opt) {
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
    optional.store(opt, std::memory_order_release);
    open.store(opt, std::memory_order_seq_cst);
    left.store(opt ? 0 : wide - 1, std::memory_order_release);
    gen.fetch_add(1, std::memory_order_release);
    gen.notify_one();

    // The render's first job has come; from here on the spin after each job covers the
    // caller's steps between them.
    awakeuntil.store(0, std::memory_order_relaxed);
    injob = true;
    f(c, 0);
    if (!opt)
        for (int32_t id = wide; id < n; ++id) f(c, id);
    injob = false;

    if (opt) {
        // Closed: a worker that has not entered yet stays out; those inside are waited for.
        open.store(false, std::memory_order_seq_cst);
        int32_t v = inside.load(std::memory_order_seq_cst);
        if (v != 0)
            spinuntil(nowns() + spinns,
                      [&] { return (v = inside.load(std::memory_order_seq_cst)) == 0; });
        while (v != 0) {
            inside.wait(v, std::memory_order_seq_cst);
            v = inside.load(std::memory_order_seq_cst);
        }
        return;
    }

    int32_t l = left.load(std::memory_order_acquire);
    if (l != 0)
        spinuntil(nowns() + spinns,
                  [&] { return (l = left.load(std::memory_order_acquire)) == 0; });
    while (l != 0) {
        left.wait(l, std::memory_order_acquire);
        l = left.load(std::memory_order_acquire);
    }
}

} // namespace morvane
