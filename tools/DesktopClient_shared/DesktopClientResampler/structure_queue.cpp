/*
 * Every worker loops over one shared queue: it takes the next index under the lock, runs the task
 * without it, then gives back what the task reserved and records its error. Reservations, the
 * queue position and the lowest failed index share one mutex, and the condition variable wakes
 * tasks waiting for budget. The caller sees an error only after all workers have returned.
 */
#include "DesktopClientResampler/structure_queue.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "DesktopClientResampler/private/region_weights.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {

void structure_queue::run(const std::vector<double>& weights, std::size_t budget, const task& fn) {
    const std::size_t count = weights.size();
    if (count == 0) {
        return;
    }
    const detail::region_weights weighed(weights);
    const std::vector<std::size_t>& order = weighed.order();

    // A task's own splits use a share of the workers in proportion to its weight, so that one
    // large region among small ones still runs on several.
    const unsigned all_workers = thread_split::worker_count();
    // With 8 workers, a part of 0.5 gives 4, while 0.01 rounds to 0 and is raised to 1.
    const auto share_of = [&](std::size_t index) {
        return static_cast<unsigned>(std::max(1.0, std::round(weighed.part(index) * all_workers)));
    };

    std::mutex lock;  // guards every variable below
    std::condition_variable released;
    std::size_t next = 0;
    std::size_t held = 0;
    std::size_t failed_index = count;  // lowest index that failed; count while none has
    std::vector<std::exception_ptr> errors(count);

    const auto work = [&](unsigned, unsigned) {
        for (;;) {
            std::size_t index = 0;
            {
                std::lock_guard<std::mutex> guard(lock);
                // Lower indices still run after a failure, since one of them may fail too and then
                // its error must win.
                while (next < count && order[next] > failed_index) {
                    ++next;
                }
                if (next == count) {
                    return;
                }
                index = order[next++];
            }
            std::size_t reserved = 0;
            const reserve_function reserve = [&](std::size_t voxels) {
                std::unique_lock<std::mutex> guard(lock);
                // The `held == 0` case lets a task larger than the whole budget start alone
                // instead of waiting forever.
                released.wait(guard, [&]() { return held == 0 || held + voxels <= budget; });
                held += voxels;
                reserved += voxels;
            };
            std::exception_ptr error;
            try {
                const thread_split::worker_share share(share_of(index));
                fn(index, reserve);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                // Runs after a failure too; otherwise the failed task's voxels would block the
                // waiting ones.
                held -= reserved;
                if (error) {
                    errors[index] = error;
                    failed_index = std::min(failed_index, index);
                }
            }
            // Waiters want different amounts, so all must recheck.
            released.notify_all();
        }
    };
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(all_workers, count));
    thread_split::run(0, workers, workers, work);
    if (failed_index < count) {
        std::rethrow_exception(errors[failed_index]);
    }
}

}  // namespace resample3d
