#include "DesktopClientResampler/slab_queue.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "DesktopClientResampler/private/region_weights.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {

namespace {

// Enough slabs per worker that the last ones to end leave little idle time behind them.
constexpr double slabs_per_worker = 4.0;
// The same for the regions that the budget lets run side by side.
constexpr double slabs_per_worker_within_budget = 2.0;

}  // namespace

std::uint32_t slab_queue::slab_count(double part, std::size_t voxels, std::size_t budget,
                                     std::uint32_t extent, unsigned workers) {
    if (extent == 0) {
        return 0;
    }
    const double w = std::max(workers, 1u);
    double wanted = std::ceil(part * slabs_per_worker * w);
    if (budget > 0) {
        wanted =
            std::max(wanted, std::ceil(static_cast<double>(voxels) / static_cast<double>(budget) *
                                       slabs_per_worker_within_budget * w));
    }
    if (!(wanted >= 1.0)) {
        return 1;
    }
    return wanted >= static_cast<double>(extent) ? extent : static_cast<std::uint32_t>(wanted);
}

std::size_t slab_queue::slab_voxels(std::size_t voxels, std::uint32_t length,
                                    std::uint32_t extent) {
    if (extent == 0) {
        return 0;
    }
    const long double share = static_cast<long double>(voxels) * length / extent;
    return static_cast<std::size_t>(std::ceil(share));
}

void slab_queue::run(const std::vector<double>& weights, const std::vector<std::size_t>& voxels,
                     std::size_t budget, const open_function& open, const slab_function& slab,
                     const close_function& close) {
    const std::size_t count = weights.size();
    if (voxels.size() != count) {
        throw std::logic_error("slab_queue::run Every region needs its weight and its voxels");
    }
    if (count == 0) {
        return;
    }
    const detail::region_weights weighed(weights);
    const std::vector<std::size_t>& order = weighed.order();
    const unsigned workers = thread_split::worker_count();

    struct region_state {
        std::vector<thread_split::slab> slabs;
        std::uint32_t extent = 0;
        std::size_t next = 0;     // first slab not taken
        std::size_t running = 0;  // slabs taken that have not ended
        bool opened = false;
        bool failed = false;
        bool skipped = false;  // slabs left out after a failure of lower index
        bool ended = false;
    };

    std::mutex lock;  // guards every variable below
    std::condition_variable changed;
    std::vector<region_state> regions(count);
    std::vector<std::size_t> open_regions;  // opened, with slabs not taken, in opening order
    std::size_t next = 0;                   // position in `order` of the next to open
    std::size_t opening = 0;                // regions in their open function
    std::size_t held = 0;                   // by the slabs and batches running
    std::size_t failed_index = count;       // lowest index that failed; count while none has
    std::vector<std::exception_ptr> errors(count);

    const auto fail = [&](std::size_t index, std::exception_ptr error) {
        if (!errors[index]) {
            errors[index] = std::move(error);
        }
        regions[index].failed = true;
        failed_index = std::min(failed_index, index);
    };

    const auto fits = [&](std::size_t voxels_wanted) {
        return held == 0 || held + voxels_wanted <= budget;
    };

    // Closes region `index` when nothing of it is left to run.
    const auto end_if_done = [&](std::unique_lock<std::mutex>& guard, std::size_t index) {
        region_state& r = regions[index];
        if (!r.opened || r.ended || r.next < r.slabs.size() || r.running > 0) {
            return;
        }
        r.ended = true;
        if (!r.failed && !r.skipped) {
            guard.unlock();
            std::exception_ptr error;
            try {
                close(index);
            } catch (...) {
                error = std::current_exception();
            }
            guard.lock();
            if (error) {
                fail(index, error);
            }
        }
    };

    const auto part_voxels = [&](std::size_t index, const thread_split::slab& part) {
        return slab_voxels(voxels[index], part.second - part.first, regions[index].extent);
    };

    // Runs the first slab not yet taken of the open regions when it fits the budget. Returns
    // 1 when it ran one, 0 when there is none, -1 when there is one that does not fit.
    const auto run_one = [&](std::unique_lock<std::mutex>& guard) {
        std::size_t index = count;
        thread_split::slab part;
        for (std::size_t n = 0; n < open_regions.size();) {
            const std::size_t i = open_regions[n];
            region_state& r = regions[i];
            if ((r.failed || i > failed_index) && r.next < r.slabs.size()) {
                r.skipped = true;
                r.next = r.slabs.size();
                end_if_done(guard, i);  // a skipped region is not closed: the lock stays
            }
            if (r.next == r.slabs.size()) {
                open_regions.erase(open_regions.begin() + static_cast<std::ptrdiff_t>(n));
                continue;
            }
            if (!fits(part_voxels(i, r.slabs[r.next]))) {
                return -1;
            }
            index = i;
            part = r.slabs[r.next++];
            ++r.running;
            break;
        }
        if (index == count) {
            return 0;
        }
        const std::size_t holds = part_voxels(index, part);
        held += holds;
        guard.unlock();
        std::exception_ptr error;
        try {
            slab(index, part.first, part.second);
        } catch (...) {
            error = std::current_exception();
        }
        guard.lock();
        held -= holds;
        --regions[index].running;
        if (error) {
            fail(index, error);
        }
        end_if_done(guard, index);
        changed.notify_all();
        return 1;
    };

    // A region of one slab whose weight is a small part of a slab's: such regions are opened,
    // sampled and closed in batches on one worker, a batch weighing about one slab.
    const double batch_part = 1.0 / (slabs_per_worker * std::max(workers, 1u));
    const auto small = [&](std::size_t index) {
        return slab_count(weighed.part(index), voxels[index], budget, 2, workers) == 1;
    };

    // Opens, samples and closes the small regions of a batch, in order, without the lock; after
    // a failure only those of lower index go on.
    const auto run_batch = [&](std::unique_lock<std::mutex>& guard,
                               const std::vector<std::size_t>& batch, std::size_t holds) {
        std::vector<std::exception_ptr> batch_errors(batch.size());
        std::size_t lowest_failed = count;
        held += holds;
        opening += batch.size();
        guard.unlock();
        for (std::size_t n = 0; n < batch.size(); ++n) {
            const std::size_t index = batch[n];
            if (index > lowest_failed) {
                continue;
            }
            try {
                const z_range range = open(index);
                if (range.from > range.to) {
                    std::ostringstream text;
                    text << "slab_queue::run Cannot parallelize from " << range.from << " to "
                         << range.to << " - second must be larger";
                    throw std::logic_error(text.str());
                }
                if (range.from < range.to) {
                    slab(index, range.from, range.to);
                }
                close(index);
            } catch (...) {
                batch_errors[n] = std::current_exception();
                lowest_failed = std::min(lowest_failed, index);
            }
        }
        guard.lock();
        held -= holds;
        opening -= batch.size();
        for (std::size_t n = 0; n < batch.size(); ++n) {
            region_state& r = regions[batch[n]];
            if (batch_errors[n]) {
                fail(batch[n], batch_errors[n]);
            } else if (batch[n] > lowest_failed) {
                r.skipped = true;
            }
            r.opened = true;
            r.ended = true;
        }
        changed.notify_all();
    };

    const auto work = [&](unsigned, unsigned) {
        const thread_split::worker_share alone(1);
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            const int ran = run_one(guard);
            if (ran == 1) {
                continue;
            }
            while (next < count && order[next] > failed_index) {
                ++next;
            }
            if (ran == -1 || next == count) {
                if (ran == 0 && opening == 0) {
                    return;
                }
                // A slab that ends makes room; a region being opened brings slabs.
                changed.wait(guard);
                continue;
            }
            const std::size_t index = order[next];
            if (small(index)) {
                if (!fits(voxels[index])) {
                    changed.wait(guard);
                    continue;
                }
                // It and the small ones after it, as far as they fit beside it.
                std::vector<std::size_t> batch = {index};
                double weight = weighed.part(index);
                std::size_t holds = voxels[index];
                for (++next; next < count; ++next) {
                    const std::size_t i = order[next];
                    weight += weighed.part(i);
                    if (i > failed_index || !small(i) || weight > batch_part ||
                        held + holds + voxels[i] > budget) {
                        break;
                    }
                    holds += voxels[i];
                    batch.push_back(i);
                }
                run_batch(guard, batch, holds);
                continue;
            }
            ++next;
            ++opening;
            region_state& r = regions[index];
            guard.unlock();
            z_range range;
            std::exception_ptr error;
            try {
                range = open(index);
                if (range.from > range.to) {
                    std::ostringstream text;
                    text << "slab_queue::run Cannot parallelize from " << range.from << " to "
                         << range.to << " - second must be larger";
                    throw std::logic_error(text.str());
                }
            } catch (...) {
                error = std::current_exception();
            }
            guard.lock();
            --opening;
            if (error) {
                fail(index, error);
            } else if (range.from < range.to) {
                r.extent = range.to - range.from;
                r.slabs = thread_split::slabs(
                    range.from, range.to,
                    slab_count(weighed.part(index), voxels[index], budget, r.extent, workers));
                open_regions.push_back(index);
            }
            r.opened = true;
            end_if_done(guard, index);
            changed.notify_all();
        }
    };
    thread_split::run(0, workers, workers, work);
    if (failed_index < count) {
        std::rethrow_exception(errors[failed_index]);
    }
}

}  // namespace resample3d
