// The render threads: workers kept between renders that wait for work asleep, not spinning,
// so that on a busy machine a waiting thread leaves its processor to the threads that still
// work. The number of threads a job uses follows OpenMP's setting (omp_set_num_threads, the
// OMP_NUM_THREADS variable), so the program and the tests choose it as before.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane {

class workpool {
  public:
    // The process's pool.
    static workpool& shared();

    // Threads a job may use: OpenMP's setting, at least 1.
    static int32_t maxthreads();

    // Slot of the calling thread: 0 for the caller of run() and outside jobs, else the worker's
    // id, so per-thread buffers can be picked by it.
    static int32_t self();

    // Runs f(id) for every id in [0, n), each on a thread of its own, the calling thread taking
    // id 0; returns when all have returned. Called from inside a job it runs the ids one after
    // the other on the calling thread, and so do the ids for which no thread can be made. Jobs of
    // several callers run one after the other.
    template <typename F> void run(int32_t n, const F& f) {
        if (n <= 1 || nested()) {
            for (int32_t i = 0; i < n; ++i) f(i);
            return;
        }
        const auto call = [](const void* c, int32_t id) { (*static_cast<const F*>(c))(id); };
        dispatch(n, call, &f, false);
    }

    // Runs f(i) for every i in [0, count) on up to min(count, maxthreads()) threads, each
    // taking the next index as it becomes free. It returns as soon as every index is done: a
    // worker that comes to the job after the last index was taken (asleep, or without a
    // processor on a busy machine) is not waited for and takes no part.
    template <typename F> void each(int32_t count, const F& f) {
        if (count <= 0) return;
        std::atomic<int32_t> next{0};
        share(std::min(count, maxthreads()), [&](int32_t) {
            for (int32_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
                 i = next.fetch_add(1, std::memory_order_relaxed))
                f(i);
        });
    }

    // Runs f(id) on the calling thread (id 0) and on each of up to n - 1 workers that comes to
    // the job before the caller's call has returned; then waits for those. For loops that take
    // work from a common store until none is left, where a worker that comes late (asleep, or
    // without a processor on a busy machine) would find nothing: it is not waited for.
    template <typename F> void share(int32_t n, const F& f) {
        if (n <= 1 || nested()) return f(0);
        const auto call = [](const void* c, int32_t id) { (*static_cast<const F*>(c))(id); };
        dispatch(n, call, &f, true);
    }

    // Wakes the workers that sleep, with no work for them, so that a job that follows shortly
    // finds them awake: for a caller whose first steps before its first job take about as
    // long as a sleeping worker takes to wake. They spin for that job up to 2 ms, then sleep.
    void rouse();

    workpool() = default;
    ~workpool();
    workpool(const workpool&) = delete;
    workpool& operator=(const workpool&) = delete;

  private:
    using jobfn = void (*)(const void*, int32_t);
    static bool nested();
    // Runs fn(ctx, id) on n threads. With optional set the ids beyond 0 may be left out: the
    // caller, once its own call has returned, closes the job and waits only for the workers
    // that have entered it.
    void dispatch(int32_t n, jobfn fn, const void* ctx, bool optional);
    void work(int32_t id, uint32_t seen);

    std::mutex runlock;               // one job at a time
    std::vector<std::thread> workers; // worker i has id i + 1
    // The job: written before gen is raised; a worker reads it between two equal reads of gen.
    std::atomic<jobfn> fn{nullptr};
    std::atomic<const void*> ctx{nullptr};
    std::atomic<int32_t> width{0};      // ids [0, width) take part
    std::atomic<uint32_t> gen{0};       // raised by two for each job; the workers sleep on it
    std::atomic<int32_t> left{0};       // workers of the job still running; the caller sleeps on it
    std::atomic<bool> optional{false};  // the job's ids beyond 0 may be left out
    std::atomic<bool> open{false};      // an optional job still takes workers
    std::atomic<int32_t> inside{0};     // workers entering or in an optional job; ditto
    std::atomic<int64_t> awakeuntil{0}; // after rouse(): the workers spin for a job until then
    std::atomic<bool> stopping{false};
};

} // namespace morvane
