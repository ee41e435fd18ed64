/*
 * Exercises a queue that cuts regions into slabs of z indices and runs them on worker threads
 * through three callbacks: open yields a region's range, the slab callback gets pieces of it, and
 * close ends it. The main test records the calls under a mutex and afterwards checks order,
 * coverage, slab counts and the voxel budget. A table checks the slab count formula by itself. The
 * failure tests fix which regions still run after an exception and which error reaches the caller;
 * they choose the processor count so that the order of work is known.
 */
#include "DesktopClientResampler/slab_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DesktopClientResampler/thread_split.h"
#include "support/failure_order.h"

using resample3d::slab_queue;
using resample3d::thread_split;

namespace {

// weights, ranges and voxels are parallel lists indexed by region, so they must have the same
// length. The budget limits the voxels held by the slabs running at one time.
struct QueueCase {
    const char* name;
    unsigned processors;
    std::vector<double> weights;
    std::vector<slab_queue::z_range> ranges;  // opened by each region
    std::vector<std::size_t> voxels;          // reserved by each region
    std::size_t budget;
};

void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<double> weights_of(std::size_t count, double weight) {
    return std::vector<double>(count, weight);
}

class SlabQueue : public ::testing::TestWithParam<QueueCase> {};

// Every region is opened once, then each index of its range runs in exactly one slab, then it
// is closed once; the slabs running never hold more than the budget together unless one holds
// more alone; a region's slabs are as many as its weight asks for; nested splits stay on their
// worker, and nothing runs on the calling thread.
TEST_P(SlabQueue, RunsEverySlabOnceBetweenOpenAndCloseWithinTheBudget) {
    const QueueCase c = GetParam();
    // Must be in place before worker_count() is read and stay until run returns, as the expected
    // slab counts are worked out from the same number of workers.
    const thread_split::processor_count_override seam(c.processors);
    const unsigned workers = thread_split::worker_count();
    const std::size_t n = c.weights.size();
    double total = 0;
    for (double w : c.weights) {
        total += w;
    }
    // The callbacks run on several threads at once, so the records below are changed only under
    // this lock while the queue runs. That holds even for entries of different regions:
    // vector<bool> packs its bits, and neighbours share memory.
    std::mutex m;
    std::vector<int> opens(n, 0), closes(n, 0);
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> slabs(n);
    std::vector<bool> slab_before_open(n, false), slab_after_close(n, false);
    std::set<std::thread::id> threads;
    // worker_count() is asked from inside a slab; a value above 1 would mean that a nested split
    // spreads over further threads.
    unsigned most_nested_workers = 0;
    // The test's own tally of the voxels in the slabs now running, kept apart from the queue's
    // accounting.
    std::size_t held = 0;
    bool over_budget_with_others = false;
    slab_queue::run(
        c.weights, c.voxels, c.budget,
        [&](std::size_t r) {
            std::lock_guard<std::mutex> lock(m);
            ++opens[r];
            threads.insert(std::this_thread::get_id());
            return c.ranges[r];
        },
        [&](std::size_t r, std::uint32_t first, std::uint32_t end) {
            // A slab holds its share of the region's voxels according to its number of indices.
            // Using the queue's own function keeps the tally and the queue at the same rounding.
            const std::size_t holds = slab_queue::slab_voxels(c.voxels[r], end - first,
                                                              c.ranges[r].to - c.ranges[r].from);
            {
                // The inner scope releases the lock before the yield. Other slabs can then start
                // while this one is still counted in held, and without that an overrun of the
                // budget would go unnoticed.
                std::lock_guard<std::mutex> lock(m);
                slab_before_open[r] = slab_before_open[r] || opens[r] == 0;
                slab_after_close[r] = slab_after_close[r] || closes[r] != 0;
                slabs[r].emplace_back(first, end);
                most_nested_workers = std::max(most_nested_workers, thread_split::worker_count());
                threads.insert(std::this_thread::get_id());
                // A slab larger than the budget is allowed when nothing else runs, hence the test
                // for held > 0.
                if (held > 0 && held + holds > c.budget) {
                    over_budget_with_others = true;
                }
                held += holds;
            }
            std::this_thread::yield();
            std::lock_guard<std::mutex> lock(m);
            held -= holds;
        },
        [&](std::size_t r) {
            std::lock_guard<std::mutex> lock(m);
            ++closes[r];
        });
    EXPECT_FALSE(over_budget_with_others);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_LE(most_nested_workers, 1u);
    for (std::size_t r = 0; r < n; ++r) {
        EXPECT_EQ(opens[r], 1) << "region " << r;
        EXPECT_EQ(closes[r], 1) << "region " << r;
        EXPECT_FALSE(slab_before_open[r]) << "region " << r;
        EXPECT_FALSE(slab_after_close[r]) << "region " << r;
        // Slabs are recorded in the order they happen to start. Sorted, each must begin where the
        // one before ended, which rules out both gaps and overlaps; the strict comparison of its
        // ends rules out empty slabs.
        std::sort(slabs[r].begin(), slabs[r].end());
        std::uint32_t covered = c.ranges[r].from;
        for (const auto& s : slabs[r]) {
            EXPECT_EQ(s.first, covered) << "region " << r;
            EXPECT_LT(s.first, s.second) << "region " << r;
            covered = s.second;
        }
        // An empty range such as {5, 5} has no slabs, so covered is still at its start and equals
        // its end.
        EXPECT_EQ(covered, c.ranges[r].to) << "region " << r;
        // When the weights are all zero there is nothing to divide by, and each region counts as
        // an equal share. For no_weights that is 1/3 of 4 * 8 = 32 slabs, cut down to the 5
        // indices of the range.
        const double part = total > 0 ? c.weights[r] / total : 1.0 / static_cast<double>(n);
        EXPECT_EQ(slabs[r].size(),
                  slab_queue::slab_count(part, c.voxels[r], c.budget,
                                         c.ranges[r].to - c.ranges[r].from, workers))
            << "region " << r;
    }
}

// Several ranges start above 0, so that an index counted from zero instead of from the range's
// start shows. In several_over_the_budget four workers meet a region of 200 voxels with a budget
// of 100: two slabs per worker and budget give 2 * 4 * 200 / 100 = 16 slabs, more than its weight
// asks for. In one_region_on_every_worker the budget would ask for 160 slabs, but the range has
// only 40 indices.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlabQueue,
    ::testing::Values(
        QueueCase{"one_region_on_every_worker", 9, {5}, {{0, 40}}, {100}, 10},
        QueueCase{"one_large_among_small",
                  9,
                  {100, 1, 1, 1, 1, 2},
                  {{3, 60}, {0, 2}, {5, 6}, {0, 9}, {1, 3}, {0, 4}},
                  {50, 5, 5, 5, 5, 10},
                  60},
        QueueCase{"many_small", 16, weights_of(300, 1.0),
                  std::vector<slab_queue::z_range>(300, {2, 7}), std::vector<std::size_t>(300, 10),
                  45},
        QueueCase{"several_over_the_budget",
                  5,
                  {3, 2, 1, 3},
                  {{0, 20}, {0, 20}, {0, 1}, {4, 30}},
                  {200, 150, 30, 120},
                  100},
        QueueCase{"empty_ranges", 9, {4, 3, 2}, {{0, 0}, {5, 5}, {0, 3}}, {1, 1, 1}, 2},
        QueueCase{"no_weights", 9, {0, 0, 0}, {{0, 5}, {0, 5}, {0, 5}}, {1, 1, 1}, 2},
        QueueCase{"one_processor", 1, {5, 4, 3}, {{0, 8}, {0, 3}, {2, 9}}, {1, 1, 1}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlabQueue, NoRegionsReturnsAtOnce) {
    // Shared by the three callbacks, so a call of whichever kind is noticed.
    bool called = false;
    slab_queue::run(
        {}, {}, 10,
        [&](std::size_t) {
            called = true;
            return slab_queue::z_range{};
        },
        [&](std::size_t, std::uint32_t, std::uint32_t) { called = true; },
        [&](std::size_t) { called = true; });
    EXPECT_FALSE(called);
}

// part is the region's fraction of the total weight, and extent the number of z indices it may be
// cut into.
struct CountCase {
    double part;
    std::size_t voxels, budget;
    std::uint32_t extent;
    unsigned workers;
    std::uint32_t expected;
};

class SlabCount : public ::testing::TestWithParam<CountCase> {};

// Four slabs per worker for the whole weight, two per worker for the whole budget, whichever
// is more; at least one, at most one per index.
TEST_P(SlabCount, IsTheShareOfTheWeightOrOfTheBudget) {
    const CountCase c = GetParam();
    EXPECT_EQ(slab_queue::slab_count(c.part, c.voxels, c.budget, c.extent, c.workers), c.expected);
}

// With 14 workers the full weight gives 56 slabs and a full budget 28. So 0.5 of the weight gives
// 28, and 300 voxels against a budget of 100 give 84 in spite of the tiny weight. A share that
// rounds to nothing still gets one slab, but an extent of 0 gives none. A zero budget occurs here
// only together with zero voxels, and then the weight alone decides.
INSTANTIATE_TEST_SUITE_P(
    Counts, SlabCount,
    ::testing::Values(CountCase{1.0, 0, 0, 200, 14, 56}, CountCase{1.0, 0, 100, 16, 14, 16},
                      CountCase{0.5, 10, 100, 200, 14, 28}, CountCase{0.001, 0, 100, 200, 14, 1},
                      CountCase{0.001, 50, 100, 200, 14, 14},
                      CountCase{0.001, 300, 100, 200, 14, 84}, CountCase{0.0, 0, 0, 200, 14, 1},
                      CountCase{0.3, 10, 10, 0, 14, 0}, CountCase{1.0, 0, 0, 200, 1, 4},
                      CountCase{0.2, 100, 100, 7, 8, 7}));

// A region that fails in its open, in a slab or in its close raises its own error; the regions
// above it that were not opened are skipped.
TEST(SlabQueue, RaisesTheErrorOfAFailingOpenSlabOrClose) {
    for (const char* where : {"open", "slab", "close"}) {
        // Two processors leave one worker, so the regions are taken one after another by falling
        // weight, 0 to 3. That makes the counts below predictable and lets the callbacks change
        // opened without a lock.
        const thread_split::processor_count_override seam(2);
        std::vector<int> opened(4, 0);
        try {
            slab_queue::run(
                {4, 3, 2, 1}, {1, 1, 1, 1}, 100,
                [&](std::size_t r) {
                    ++opened[r];
                    // where is a char pointer, so it is turned into a string to compare the text
                    // and not the address.
                    if (r == 1 && std::string(where) == "open") {
                        throw std::out_of_range(where);
                    }
                    return slab_queue::z_range{0, 3};
                },
                [&](std::size_t r, std::uint32_t, std::uint32_t) {
                    if (r == 1 && std::string(where) == "slab") {
                        throw std::out_of_range(where);
                    }
                },
                [&](std::size_t r) {
                    if (r == 1 && std::string(where) == "close") {
                        throw std::out_of_range(where);
                    }
                });
            // ADD_FAILURE lets the loop go on to the next place of failure, whereas FAIL would
            // leave the test here.
            ADD_FAILURE() << "no exception from the " << where;
        } catch (const std::out_of_range& e) {
            // Catching std::out_of_range also shows that the exception crosses from the worker to
            // the caller with its type and text intact.
            EXPECT_STREQ(e.what(), where);
        }
        EXPECT_EQ(opened[0], 1) << where;
        EXPECT_EQ(opened[1], 1) << where;
        // Region 1 fails before 2 and 3 have their turn, so neither may be opened, wherever in
        // region 1 the error arose.
        EXPECT_EQ(opened[2] + opened[3], 0) << where;
    }
}

// Small regions run in batches on one worker: one that fails stops those of higher index that
// follow it in the batch, those of lower index go on, and the lowest-numbered error is raised.
// Region 3 weighs a little more than the others, so it comes first.
TEST(SlabQueue, InABatchOfSmallRegionsTheLowestNumberedErrorIsRaised) {
    const thread_split::processor_count_override seam(2);
    std::vector<double> weights(20, 1.0);
    weights[3] = 1.1;
    std::vector<int> opened(weights.size(), 0);
    std::vector<int> closed(weights.size(), 0);
    try {
        slab_queue::run(
            weights, std::vector<std::size_t>(weights.size(), 1), 100,
            [&](std::size_t r) {
                ++opened[r];
                return slab_queue::z_range{0, 2};
            },
            [&](std::size_t r, std::uint32_t, std::uint32_t) {
                // Region 3 throws first because it is heaviest, and region 1 later. If the first
                // error in time were kept, the caller would see "region 3".
                if (r == 3 || r == 1) {
                    throw std::out_of_range("region " + std::to_string(r));
                }
            },
            [&](std::size_t r) { ++closed[r]; });
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "region 1");
    }
    // Region 3 opens and fails, which rules out the regions above it. Region 0 is lower, so it
    // still runs to its close. Region 1 then opens and fails, and from there region 2 is ruled out
    // as well. Only region 0 is closed, because a region whose slab throws does not get that far.
    const std::vector<int> expected_opened = {1, 1, 0, 1, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<int> expected_closed = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(opened, expected_opened);
    EXPECT_EQ(closed, expected_closed);
}

// Of two failing regions, the lower-numbered one's error is raised whichever fails first:
// regions 5 and 9 weigh most, so the two workers run them side by side, and each takes its turn
// to fail.
TEST(SlabQueue, SeveralFailingRegionsRaiseTheLowestNumberedError) {
    // Both orders are needed: with only one of them, a queue that kept the first error, or the
    // last, could pass by chance.
    for (const bool low_first : {true, false}) {
        const thread_split::processor_count_override seam(3);
        ASSERT_EQ(thread_split::worker_count(), 2u);
        resample3d_test::failure_order order(5, 9, low_first);
        // The twelve regions reserve 12 voxels in all against a budget of 1000, so the budget does
        // not keep regions 5 and 9 from running together.
        std::vector<double> weights(12, 1.0);
        weights[5] = 100;
        weights[9] = 90;
        try {
            slab_queue::run(
                weights, std::vector<std::size_t>(weights.size(), 1), 1000,
                [&](std::size_t r) {
                    if (!order.fails(r)) {
                        order.start();
                    }
                    // A range of one index gives a single slab, so each failing region throws
                    // exactly once.
                    return slab_queue::z_range{0, 1};
                },
                [&](std::size_t r, std::uint32_t, std::uint32_t) {
                    if (order.fails(r)) {
                        order.fail(r);
                    }
                },
                [](std::size_t) {});
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "region 5") << (low_first ? "5" : "9") << " failed first";
        }
        // The error text proves the rule only if the two failures really came in the intended
        // order, so a wait that ran out counts as a failure of the test.
        EXPECT_FALSE(order.timed_out()) << (low_first ? "5" : "9") << " failed first";
    }
}

}  // namespace
