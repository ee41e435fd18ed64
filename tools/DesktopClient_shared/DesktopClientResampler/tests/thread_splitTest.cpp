/*
 * Tests how thread_split divides a range into slabs, counts processors and workers, and runs a
 * function over the slabs. Worker counts come from the affinity mask unless a scoped
 * processor_count_override replaces it, and a scoped worker_share then lowers the count for the
 * current thread. The run tests collect thread ids and per-index hits under a mutex and check them
 * once run has returned.
 */
#include "DesktopClientResampler/thread_split.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sched.h>

using resample3d::thread_split;

namespace {

// Slabs are half-open, [from, to).
struct SplitCase {
    unsigned from, to, workers;
    std::vector<thread_split::slab> expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << "[" << c.from << "," << c.to << ") over " << c.workers;
}

class SlabSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SlabSplit, GivesContiguousSlabsWithRemainderOnFirstWorkers) {
    const SplitCase c = GetParam();
    EXPECT_EQ(thread_split::slabs(c.from, c.to, c.workers), c.expected);
}

// Ten items over 4 workers are 2 each with 2 left over, so the first two slabs get 3. With fewer
// items than workers the list still has one slab per worker, the last ones empty at the end of the
// range, as {2, 2}.
INSTANTIATE_TEST_SUITE_P(
    Splits, SlabSplit,
    ::testing::Values(SplitCase{0, 10, 4, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
                      SplitCase{5, 15, 4, {{5, 8}, {8, 11}, {11, 13}, {13, 15}}},
                      SplitCase{0, 2, 4, {{0, 1}, {1, 2}, {2, 2}, {2, 2}}},
                      SplitCase{3, 3, 2, {{3, 3}, {3, 3}}}, SplitCase{0, 7, 1, {{0, 7}}},
                      SplitCase{0, 8, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}}));

// Zero workers is refused like an inverted range, while an equal from and to is valid and gives
// empty slabs.
TEST(SlabSplit, InvertedRangeIsRefused) {
    EXPECT_THROW(thread_split::slabs(4, 3, 2), std::logic_error);
    EXPECT_THROW(thread_split::slabs(0, 3, 0), std::logic_error);
}

struct CountCase {
    unsigned processors, workers;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.processors << " processors";
}

class WorkerCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(WorkerCount, IsOneLessThanProcessorsButAtLeastOne) {
    const CountCase c = GetParam();
    thread_split::processor_count_override seam(c.processors);
    EXPECT_EQ(thread_split::processor_count(), c.processors);
    EXPECT_EQ(thread_split::worker_count(), c.workers);
}

// One processor is left free where there are at least two: 8 give 7 workers, while 1 and 2 both
// give 1.
INSTANTIATE_TEST_SUITE_P(Counts, WorkerCount,
                         ::testing::Values(CountCase{1, 1}, CountCase{2, 1}, CountCase{3, 2},
                                           CountCase{8, 7}, CountCase{15, 14}));

// The processors of the calling thread's affinity mask, in ascending order.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one. The 0 means the calling thread.
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

TEST(WorkerCount, ComesFromAffinityMaskWithoutOverride) {
    const unsigned allowed = static_cast<unsigned>(allowedCpus().size());
    EXPECT_EQ(thread_split::processor_count(), allowed);
    {
        // The inner scope ends the override, so the check after it shows that the mask counts
        // again.
        thread_split::processor_count_override seam(5);
        EXPECT_EQ(thread_split::processor_count(), 5u);
    }
    EXPECT_EQ(thread_split::processor_count(), allowed);
}

// How many of the allowed processors a thread is pinned to; 0 stands for all of them.
class PinnedAffinity : public ::testing::TestWithParam<unsigned> {};

TEST_P(PinnedAffinity, ProcessorCountFollowsTheMaskNotTheMachine) {
    const std::vector<int> cpus = allowedCpus();
    const unsigned pinned = GetParam() == 0 ? static_cast<unsigned>(cpus.size()) : GetParam();
    // Skipped rather than failed on a small machine; it also keeps the loop below within cpus.
    if (pinned > cpus.size()) {
        GTEST_SKIP() << "only " << cpus.size() << " processors allowed";
    }
    // Pinned in a thread of its own, so that the test process keeps its mask.
    int pinStatus = -1;
    unsigned processors = 0;
    unsigned workers = 0;
    std::thread probe([&]() {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (unsigned i = 0; i < pinned; ++i) {
            CPU_SET(cpus[i], &set);
        }
        // Must come before the two counts, which are meant to see the narrowed mask. The results
        // are checked after join, back on the test's own thread.
        pinStatus = sched_setaffinity(0, sizeof set, &set);
        processors = thread_split::processor_count();
        workers = thread_split::worker_count();
    });
    probe.join();
    ASSERT_EQ(pinStatus, 0);
    EXPECT_EQ(processors, pinned);
    EXPECT_EQ(workers, pinned >= 2 ? pinned - 1 : 1u);
}

INSTANTIATE_TEST_SUITE_P(Masks, PinnedAffinity, ::testing::Values(1u, 2u, 3u, 8u, 0u));

class RunOverWorkers : public ::testing::TestWithParam<unsigned> {};

// With 15 processors there are 14 workers for 10 items, so four slabs are empty and still get
// their call and thread. Without a worker share even a single worker is a thread other than the
// caller's.
TEST_P(RunOverWorkers, CallsEverySlabOnceOnItsOwnThread) {
    thread_split::processor_count_override seam(GetParam());
    const unsigned workers = thread_split::worker_count();
    std::mutex m;
    std::vector<thread_split::slab> seen;
    std::set<std::thread::id> threads;
    std::vector<int> hits(10, 0);
    thread_split::run(0, 10, [&](unsigned first, unsigned end) {
        std::lock_guard<std::mutex> lock(m);
        seen.emplace_back(first, end);
        threads.insert(std::this_thread::get_id());
        for (unsigned k = first; k < end; ++k) {
            ++hits[k];
        }
    });
    EXPECT_EQ(seen.size(), workers);  // empty slabs get a thread too
    EXPECT_EQ(threads.size(), workers);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    for (int h : hits) {
        EXPECT_EQ(h, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Processors, RunOverWorkers, ::testing::Values(1u, 2u, 4u, 8u, 15u));

// An empty range makes no calls at all, although slabs of a non-empty range may be empty and are
// still called.
TEST(Run, EmptyRangeStartsNothing) {
    std::atomic<int> calls{0};
    thread_split::run(4, 4, 3, [&](unsigned, unsigned) { ++calls; });
    EXPECT_EQ(calls.load(), 0);
}

TEST(Run, WorkerExceptionReachesCallerAfterAllWorkersFinished) {
    std::atomic<int> finished{0};
    try {
        // The slabs start at 0, 2, 4 and 6, so the second and fourth throw. Both use the same
        // text, because the test leaves open which of the two is raised.
        thread_split::run(0, 8, 4, [&](unsigned first, unsigned) {
            if (first == 2 || first == 6) {
                // Counted before the throw, so a total of 4 shows that the exception came out
                // after all slabs had run.
                ++finished;
                throw std::out_of_range("worker failed");
            }
            ++finished;
        });
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "worker failed");
    }
    EXPECT_EQ(finished.load(), 4);
}

// workers is the expected count after the share is applied: with 8 available, a share of 3 gives
// 3, 20 is cut to 8 and 0 is raised to 1.
struct ShareCase {
    unsigned processors, share, workers;
};

void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.processors << " processors, share " << c.share;
}

class WorkerShare : public ::testing::TestWithParam<ShareCase> {};

// Inside a share, runs use at most that many threads, a share of one runs on the calling thread,
// and the share ends with its scope.
TEST_P(WorkerShare, CapsTheWorkersOfTheRunsOnItsThread) {
    const ShareCase c = GetParam();
    thread_split::processor_count_override seam(c.processors);
    const unsigned outside = thread_split::worker_count();
    {
        const thread_split::worker_share share(c.share);
        EXPECT_EQ(thread_split::worker_count(), c.workers);
        std::mutex m;
        std::set<std::thread::id> threads;
        std::vector<int> hits(10, 0);
        thread_split::run(0, 10, [&](unsigned first, unsigned end) {
            std::lock_guard<std::mutex> lock(m);
            threads.insert(std::this_thread::get_id());
            for (unsigned k = first; k < end; ++k) {
                ++hits[k];
            }
        });
        EXPECT_EQ(threads.size(), c.workers);
        // One worker under a share means the caller's own thread, unlike a run without a share.
        EXPECT_EQ(threads.count(std::this_thread::get_id()), c.workers == 1 ? 1u : 0u);
        for (int h : hits) {
            EXPECT_EQ(h, 1);
        }
        // Another thread keeps its own count.
        unsigned elsewhere = 0;
        // The probe sees the processor override but not the share, which belongs to the thread
        // that made it.
        std::thread probe([&]() { elsewhere = thread_split::worker_count(); });
        probe.join();
        EXPECT_EQ(elsewhere, outside);
    }
    EXPECT_EQ(thread_split::worker_count(), outside);
}

INSTANTIATE_TEST_SUITE_P(Shares, WorkerShare,
                         ::testing::Values(ShareCase{9, 1, 1}, ShareCase{9, 3, 3},
                                           ShareCase{9, 8, 8}, ShareCase{9, 20, 8},
                                           ShareCase{9, 0, 1}, ShareCase{1, 4, 1}));

// No worker thread has to hand the exception over here; it must still leave run with its type
// intact. A share of one gives one worker on any machine, so no override is needed.
TEST(WorkerShare, AShareOfOneRaisesItsSlabsExceptionOnTheCallingThread) {
    const thread_split::worker_share share(1);
    EXPECT_THROW(thread_split::run(0, 3, [](unsigned, unsigned) { throw std::out_of_range("x"); }),
                 std::out_of_range);
}

}  // namespace
