#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace resample3d {

// Runs one task per region of interest on the workers of thread_split, so that many small
// regions do not wait for each other on one thread. Tasks start in the order of descending
// weight (a large region first keeps the workers busy to the end) and reserve the voxels they
// are about to hold: a reservation waits while others hold so many that the sum would exceed
// the budget, so the regions in work never hold more than the budget together (one that alone
// exceeds it runs when nothing else is held). A task's own thread splits use a share of the
// workers in proportion to its weight, at least one.
class structure_queue {
public:
    using reserve_function = std::function<void(std::size_t voxels)>;
    // Task `index`; it may call `reserve` once, before it allocates.
    using task = std::function<void(std::size_t index, const reserve_function& reserve)>;

    // Runs task(i) for every i < weights.size() and returns when all have ended. When tasks
    // fail, the tasks of higher index that have not started are skipped, and the exception of
    // the failed task of lowest index is raised here: the error a run in index order gives.
    static void run(const std::vector<double>& weights, std::size_t budget, const task& fn);
};

}  // namespace resample3d
