// The render threads: every id of a job and every index of a loop exactly once, jobs of
// changing widths one after the other, loops that late workers never enter once they ended,
// nesting, waking the workers without work and after they fell asleep, and the thread count
// taken from OpenMP.
#include "render/workpool.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace morvane {
namespace {

class workpooltest : public ::testing::Test {
  protected:
    int saved = omp_get_max_threads();
    void TearDown() override { omp_set_num_threads(saved); }
};

TEST_F(workpooltest, EveryIdOnceOnItsOwnThreadTheCallerTakingTheFirst) {
    workpool& p = workpool::shared();
    for (int32_t n : {1, 2, 5, 15}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(n));
        std::vector<std::thread::id> who(static_cast<size_t>(n));
        p.run(n, [&](int32_t id) {
            runs[size_t(id)].fetch_add(1);
            who[size_t(id)] = std::this_thread::get_id();
            EXPECT_EQ(workpool::self(), id);
        });
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(runs[size_t(i)].load(), 1) << n << " " << i;
        EXPECT_EQ(who[0], std::this_thread::get_id());
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j) EXPECT_NE(who[size_t(i)], who[size_t(j)]);
    }
    EXPECT_EQ(workpool::self(), 0);
}

TEST_F(workpooltest, JobsOfChangingWidthsNeverRunAnIdTwiceOrLeaveOneOut) {
    // Workers left out of a narrow job must not take part of the next wide one twice.
    workpool& p = workpool::shared();
    std::atomic<int64_t> total{0};
    int64_t want = 0;
    for (int k = 0; k < 3000; ++k) {
        const int32_t n = (k % 3 == 0) ? 15 : (k % 3 == 1 ? 2 : 7);
        p.run(n, [&](int32_t id) { total.fetch_add(int64_t(id) + 1); });
        want += int64_t(n) * (n + 1) / 2;
    }
    EXPECT_EQ(total.load(), want);
}

TEST_F(workpooltest, EachTakesEveryIndexOnceOnAsManyThreadsAsSet) {
    workpool& p = workpool::shared();
    for (int nt : {1, 3, 15}) {
        omp_set_num_threads(nt);
        EXPECT_EQ(workpool::maxthreads(), nt);
        std::vector<std::atomic<int>> hits(1000);
        std::atomic<int32_t> maxid{0};
        p.each(1000, [&](int32_t i) {
            hits[size_t(i)].fetch_add(1);
            int32_t m = maxid.load();
            while (workpool::self() > m && !maxid.compare_exchange_weak(m, workpool::self())) {
            }
        });
        for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
        EXPECT_LT(maxid.load(), nt);
    }
    p.each(0, [](int32_t) { FAIL(); });
}

TEST_F(workpooltest, EachNeverRunsAfterItReturnedWhateverWorkersComeLate) {
    // Short loops end before most workers are awake; a worker that comes late must find the
    // loop closed and never call into it, or into the loop or job that follows.
    workpool& p = workpool::shared();
    omp_set_num_threads(15);
    std::atomic<int32_t> current{-1};
    std::atomic<int64_t> stray{0}, total{0}, want{0};
    for (int32_t k = 0; k < 3000; ++k) {
        const int32_t count = 1 + k % 5;
        std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
        current.store(k);
        p.each(count, [&](int32_t i) {
            if (current.load() != k) stray.fetch_add(1);
            hits[size_t(i)].fetch_add(1);
        });
        current.store(-1);
        for (const auto& h : hits) ASSERT_EQ(h.load(), 1) << k;
        if (k % 7 == 0) { // a job that needs every id between the loops
            p.run(15, [&](int32_t id) { total.fetch_add(id + 1); });
            want.fetch_add(15 * 16 / 2);
        }
    }
    EXPECT_EQ(stray.load(), 0);
    EXPECT_EQ(total.load(), want.load());
}

TEST_F(workpooltest, AJobInsideAJobRunsOnTheCallingThread) {
    workpool& p = workpool::shared();
    std::atomic<int> inner{0};
    p.run(4, [&](int32_t) {
        const std::thread::id me = std::this_thread::get_id();
        p.run(3, [&](int32_t) {
            EXPECT_EQ(std::this_thread::get_id(), me);
            inner.fetch_add(1);
        });
    });
    EXPECT_EQ(inner.load(), 12);
}

TEST_F(workpooltest, WakingTheWorkersBetweenAndInsideJobsChangesNoJob) {
    // A rouse is a job no worker takes part in: jobs before and after it, from several callers
    // and from inside a job (where it does nothing), each run every id and index once.
    std::atomic<int64_t> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&, c] {
            workpool& p = workpool::shared();
            for (int k = 0; k < 300; ++k) {
                p.rouse();
                if ((k + c) % 2 == 0) {
                    p.run(7, [&](int32_t id) {
                        if (id == 3) p.rouse();
                        total.fetch_add(id + 1);
                    });
                } else {
                    p.each(40, [&](int32_t i) { total.fetch_add(i % 4 == 0 ? 1 : 0); });
                }
            }
        });
    for (std::thread& t : callers) t.join();
    int64_t want = 0;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 300; ++k) want += (k + c) % 2 == 0 ? 28 : 10;
    EXPECT_EQ(total.load(), want);
}

TEST_F(workpooltest, JobsAfterTheWorkersFellAsleepWakeEveryOne) {
    // After a pause the workers sleep; the caller wakes one and that one the others, so a job
    // that needs every worker (each id on a thread of its own) still gets them all, after a
    // rouse or without one.
    workpool& p = workpool::shared();
    omp_set_num_threads(15);
    for (int k = 0; k < 12; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        if (k % 2) p.rouse();
        std::vector<std::atomic<int>> runs(15);
        std::vector<std::thread::id> who(15);
        p.run(15, [&](int32_t id) {
            runs[size_t(id)].fetch_add(1);
            who[size_t(id)] = std::this_thread::get_id();
        });
        for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(runs[size_t(i)].load(), 1) << k << " " << i;
        for (int32_t i = 0; i < 15; ++i)
            for (int32_t j = i + 1; j < 15; ++j) EXPECT_NE(who[size_t(i)], who[size_t(j)]) << k;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        std::atomic<int32_t> sum{0};
        p.each(200, [&](int32_t i) { sum.fetch_add(i); });
        EXPECT_EQ(sum.load(), 199 * 200 / 2) << k;
    }
}

TEST_F(workpooltest, CallersOnSeveralThreadsTakeTurns) {
    std::atomic<int64_t> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&] {
            for (int k = 0; k < 200; ++k)
                workpool::shared().run(5, [&](int32_t id) { total.fetch_add(id + 1); });
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(total.load(), int64_t(3) * 200 * 15);
}

} // namespace
} // namespace morvane
