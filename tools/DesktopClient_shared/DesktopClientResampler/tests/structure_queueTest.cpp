/*
 * Runs structure_queue::run with made-up tasks and checks what it promises about starting,
 * sharing, budgeting and failing. The parameterised test records, under one mutex, what each task
 * sees from inside its body, and compares the records after run has returned. A
 * processor_count_override fixes the worker count for a test's scope, so the expected shares don't
 * depend on the machine. The failure tests need tasks to start by descending weight, and use the
 * weights to choose which tasks run side by side.
 */
#include "DesktopClientResampler/structure_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DesktopClientResampler/thread_split.h"
#include "support/failure_order.h"

using resample3d::structure_queue;
using resample3d::thread_split;

namespace {

// weights and voxels are parallel arrays with one entry per task; the task body indexes voxels by
// the index that run hands it, so both need the same length.
struct QueueCase {
    const char* name;
    unsigned processors;
    std::vector<double> weights;
    std::vector<std::size_t> voxels;  // reserved by each task
    std::size_t budget;
};

void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

class StructureQueue : public ::testing::TestWithParam<QueueCase> {};

// Every task runs once; the tasks in work never hold more than the budget together, unless one
// holds more alone; a task's own splits get a share of the workers by its weight.
TEST_P(StructureQueue, RunsEveryTaskOnceWithinTheBudget) {
    const QueueCase c = GetParam();
    // Must be in place before worker_count() is read: 9 processors give 8 workers, 1 processor
    // still gives 1.
    const thread_split::processor_count_override seam(c.processors);
    const unsigned workers = thread_split::worker_count();
    double total = 0;
    for (double w : c.weights) {
        total += w;
    }
    std::mutex m;
    std::vector<int> runs(c.weights.size(), 0);
    std::vector<unsigned> shares(c.weights.size(), 0);
    std::set<std::thread::id> threads;
    std::size_t held = 0;
    std::size_t most_held = 0;
    bool over_budget_with_others = false;
    structure_queue::run(c.weights, c.budget,
                         [&](std::size_t index, const structure_queue::reserve_function& reserve) {
                             // Called before the mutex is taken: a task waiting here for room
                             // while holding the mutex would keep the others from finishing and
                             // giving room back.
                             reserve(c.voxels[index]);
                             {
                                 std::lock_guard<std::mutex> lock(m);
                                 ++runs[index];
                                 shares[index] = thread_split::worker_count();
                                 threads.insert(std::this_thread::get_id());
                                 // A task that finds nothing held may exceed the budget alone. In
                                 // one_over_the_budget the 200 voxels pass against a budget of 100
                                 // when held is 0, but 200 joining a held 30 sets the flag, and so
                                 // does 30 joining a held 200.
                                 if (held > 0 && held + c.voxels[index] > c.budget) {
                                     over_budget_with_others = true;
                                 }
                                 held += c.voxels[index];
                                 most_held = std::max(most_held, held);
                             }
                             // Keeps tasks in work long enough to overlap; if each ended at once,
                             // held would mostly be 0 and the budget check would have little to
                             // catch.
                             std::this_thread::sleep_for(std::chrono::milliseconds(2));
                             // The voxels are taken off before the task returns, so the span
                             // counted here lies inside the task's own run and a successor can't
                             // be blamed for a finished task.
                             std::lock_guard<std::mutex> lock(m);
                             held -= c.voxels[index];
                         });
    EXPECT_FALSE(over_budget_with_others);
    EXPECT_LE(threads.size(), std::min<std::size_t>(workers, c.weights.size()));
    // Holds for one worker too: the tasks run on a thread of the queue, not on the caller's.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i], 1) << "task " << i;
        // Weights that sum to zero count as equal, which also avoids dividing by zero.
        const double part = total > 0 ? c.weights[i] / total : 1.0 / c.weights.size();
        // Rounded to nearest, then kept between 1 and the worker count. Weights 3, 2, 1 on 8
        // workers give 4.5, 3.17 and 1.83, cut to 4, 3 and 1; a weight of 1 in 106 gives 0.58, cut
        // to 0 and raised to 1.
        const unsigned expected =
            std::min(workers, std::max(1u, static_cast<unsigned>(part * workers + 0.5)));
        EXPECT_EQ(shares[i], expected) << "task " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StructureQueue,
    ::testing::Values(
        QueueCase{"one_large_among_small", 9, {100, 1, 1, 1, 1, 2}, {50, 5, 5, 5, 5, 10}, 60},
        QueueCase{"many_equal", 5, std::vector<double>(40, 1.0), std::vector<std::size_t>(40, 10),
                  25},
        QueueCase{"one_over_the_budget", 9, {3, 2, 1}, {200, 30, 30}, 100},
        QueueCase{"no_weights", 9, {0, 0, 0}, {1, 1, 1}, 2},
        QueueCase{"one_processor", 1, {5, 4, 3}, {1, 1, 1}, 1},
        QueueCase{"single_task", 9, {7}, {1000}, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StructureQueue, NoTasksReturnsAtOnce) {
    bool called = false;
    structure_queue::run(
        {}, 10, [&](std::size_t, const structure_queue::reserve_function&) { called = true; });
    EXPECT_FALSE(called);
}

// The failure of lowest index is raised, as running the tasks in index order would; on one
// worker the tasks after it are left out.
TEST(StructureQueue, RaisesTheFailureOfLowestIndex) {
    // These give 1, 4 and 8 workers.
    for (const unsigned processors : {2u, 5u, 9u}) {
        const thread_split::processor_count_override seam(processors);
        std::atomic<int> after_first_failure{0};
        // Descending weights: the tasks start in index order.
        std::vector<double> weights(30);
        for (std::size_t i = 0; i < weights.size(); ++i) {
            weights[i] = static_cast<double>(weights.size() - i);
        }
        try {
            structure_queue::run(
                weights, 100, [&](std::size_t index, const structure_queue::reserve_function&) {
                    if (index > 7) {
                        ++after_first_failure;
                    }
                    if (index == 7 || index == 12) {
                        // Task 7 fails late on purpose, so that with several workers task 12 can
                        // fail before it and the queue still has to raise task 7.
                        std::this_thread::sleep_for(std::chrono::milliseconds(index == 7 ? 20 : 0));
                        throw std::out_of_range("task " + std::to_string(index));
                    }
                });
            FAIL() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "task 7") << processors << " processors";
        }
        // One worker takes the tasks strictly in order, so none past 7 may start. With more
        // workers some are already running when 7 fails, so no count is checked.
        if (processors == 2) {
            EXPECT_EQ(after_first_failure.load(), 0);
        }
    }
}

// Of two failing tasks, the lower-numbered one's error is raised whichever fails first: tasks
// 5 and 9 weigh most, so the two workers run them side by side, and each takes its turn to
// fail.
TEST(StructureQueue, SeveralFailingTasksRaiseTheLowestNumberedErrorInAnyOrder) {
    for (const bool low_first : {true, false}) {
        const thread_split::processor_count_override seam(3);
        // failure_order waits for both failing tasks to be running at once; with another worker
        // count those waits could run into their time limit.
        ASSERT_EQ(thread_split::worker_count(), 2u);
        resample3d_test::failure_order order(5, 9, low_first);
        // Tasks 0 to 4 have lower indices than both failing tasks, so the queue still has to run
        // them after a failure; one of them starting is what releases the second failing task.
        std::vector<double> weights(12, 1.0);
        weights[5] = 100;
        weights[9] = 90;
        try {
            structure_queue::run(weights, 100,
                                 [&](std::size_t index, const structure_queue::reserve_function&) {
                                     if (order.fails(index)) {
                                         order.fail(index);
                                     }
                                     order.start();
                                 });
            // Unlike FAIL, this doesn't leave the test, so the other order is still tried.
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "region 5") << (low_first ? "5" : "9") << " failed first";
        }
        // A timed-out wait means the failures didn't come in the wanted order, so the right error
        // text alone would prove nothing.
        EXPECT_FALSE(order.timed_out()) << (low_first ? "5" : "9") << " failed first";
    }
}

}  // namespace
