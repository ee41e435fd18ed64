#include "DesktopClientResampler/slab_queue.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <mutex>
#include <set>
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
        std::size_t next = 0;     // first slab not taken
        std::size_t running = 0;  // slabs taken that have not ended
        bool holds = false;       // its voxels count in `held`
        bool opened = false;
        bool failed = false;
        bool skipped = false;  // slabs left out after a failure of lower index
        bool ended = false;
    };

    std::mutex lock;  // guards every variable below
    std::condition_variable changed;
    std::vector<region_state> regions(count);
    std::vector<std::size_t> open_regions;  // opened, with slabs not taken, in opening order
    std::vector<std::size_t> holding;       // positions in `order` of the regions that hold
    std::set<std::size_t> waiting;          // positions in `order` of those not opened
    std::size_t opening = 0;                // regions in their open function
    std::size_t held = 0;
    std::size_t failed_index = count;  // lowest index that failed; count while none has
    std::vector<std::exception_ptr> errors(count);

    const auto fail = [&](std::size_t index, std::exception_ptr error) {
        if (!errors[index]) {
            errors[index] = std::move(error);
        }
        regions[index].failed = true;
        failed_index = std::min(failed_index, index);
    };

    const auto release = [&](std::size_t index) {
        region_state& r = regions[index];
        if (r.holds) {
            r.holds = false;
            held -= voxels[index];
            for (std::size_t n = 0; n < holding.size(); ++n) {
                if (order[holding[n]] == index) {
                    holding.erase(holding.begin() + static_cast<std::ptrdiff_t>(n));
                    break;
                }
            }
        }
        changed.notify_all();
    };

    // Closes region `index` when nothing of it is left to run, and lets its voxels go.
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
        release(index);
    };

    // Runs one slab not yet taken of an open region; false when there is none.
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
            index = i;
            part = r.slabs[r.next++];
            ++r.running;
            break;
        }
        if (index == count) {
            return false;
        }
        guard.unlock();
        std::exception_ptr error;
        try {
            slab(index, part.first, part.second);
        } catch (...) {
            error = std::current_exception();
        }
        guard.lock();
        --regions[index].running;
        if (error) {
            fail(index, error);
        }
        end_if_done(guard, index);
        return true;
    };

    const auto fits = [&](std::size_t index, std::size_t beside) {
        return held == 0 || (held + voxels[index] <= budget && beside + voxels[index] <= budget);
    };

    // The region to open now: the first waiting one when it fits; else a later one that fits
    // and leaves the first room beside the regions that went ahead of it. `position` is count
    // when none may be opened.
    struct choice {
        std::size_t position = 0;  // in `order`
        bool ahead_of_first = false;
        std::size_t ahead = 0;   // held by regions after the first waiting one
        std::size_t needed = 0;  // by the first waiting one
    };
    const auto choose = [&]() {
        choice c;
        c.position = count;
        while (!waiting.empty() && order[*waiting.begin()] > failed_index) {
            waiting.erase(waiting.begin());
        }
        if (waiting.empty()) {
            return c;
        }
        const std::size_t first = *waiting.begin();
        if (fits(order[first], 0)) {
            c.position = first;
            return c;
        }
        c.needed = voxels[order[first]];
        if (c.needed > budget) {
            return c;  // it runs alone: nothing goes ahead of it
        }
        for (const std::size_t position : holding) {
            if (position > first) {
                c.ahead += voxels[order[position]];
            }
        }
        for (auto it = std::next(waiting.begin()); it != waiting.end();) {
            const std::size_t i = order[*it];
            if (i > failed_index) {
                it = waiting.erase(it);
                continue;
            }
            if (fits(i, c.ahead) && c.ahead + voxels[i] + c.needed <= budget) {
                c.position = *it;
                c.ahead_of_first = true;
                return c;
            }
            ++it;
        }
        return c;
    };

    // A region of one slab whose weight is a small part of a slab's: such regions are opened,
    // sampled and closed in batches on one worker, a batch weighing about one slab.
    const double batch_part = 1.0 / (slabs_per_worker * std::max(workers, 1u));
    const auto small = [&](std::size_t index) {
        return slab_count(weighed.part(index), voxels[index], budget, 2, workers) == 1;
    };

    const auto hold = [&](std::size_t position) {
        const std::size_t index = order[position];
        waiting.erase(position);
        regions[index].holds = true;
        held += voxels[index];
        holding.push_back(position);
        ++opening;
    };

    // Opens, samples and closes the small regions of a batch, in order, without the lock; after
    // a failure only those of lower index go on.
    const auto run_batch = [&](std::unique_lock<std::mutex>& guard,
                               const std::vector<std::size_t>& batch) {
        std::vector<std::exception_ptr> batch_errors(batch.size());
        std::size_t lowest_failed = count;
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
        for (std::size_t n = 0; n < batch.size(); ++n) {
            region_state& r = regions[batch[n]];
            if (batch_errors[n]) {
                fail(batch[n], batch_errors[n]);
            } else if (batch[n] > lowest_failed) {
                r.skipped = true;
            }
            r.opened = true;
            r.ended = true;
            --opening;
            release(batch[n]);
        }
    };

    for (std::size_t position = 0; position < count; ++position) {
        waiting.insert(waiting.end(), position);
    }

    const auto work = [&](unsigned, unsigned) {
        const thread_split::worker_share alone(1);
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (run_one(guard)) {
                continue;
            }
            const choice chosen = choose();
            const std::size_t position = chosen.position;
            if (position == count) {
                if (waiting.empty() && opening == 0) {
                    return;
                }
                // A region being opened brings slabs; one that closes, room.
                changed.wait(guard);
                continue;
            }
            const std::size_t index = order[position];
            if (small(index)) {
                // More small ones that come next and fit as the first did.
                std::vector<std::size_t> batch = {index};
                double weight = weighed.part(index);
                std::size_t ahead = chosen.ahead + voxels[index];
                hold(position);
                for (auto it = waiting.upper_bound(position); it != waiting.end();) {
                    const std::size_t i = order[*it];
                    weight += weighed.part(i);
                    if (i > failed_index || !small(i) || weight > batch_part ||
                        held + voxels[i] > budget ||
                        (chosen.ahead_of_first && ahead + voxels[i] + chosen.needed > budget)) {
                        break;
                    }
                    ahead += voxels[i];
                    batch.push_back(i);
                    const std::size_t next_position = *it;
                    ++it;
                    hold(next_position);
                }
                run_batch(guard, batch);
                continue;
            }
            region_state& r = regions[index];
            hold(position);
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
                r.slabs = thread_split::slabs(range.from, range.to,
                                              slab_count(weighed.part(index), voxels[index], budget,
                                                         range.to - range.from, workers));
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
