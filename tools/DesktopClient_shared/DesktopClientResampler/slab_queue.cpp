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

namespace {

// A range of which `from` lies above `to` is the open function's fault, not an empty region.
slab_queue::z_range checked(const slab_queue::z_range& range) {
    if (range.from > range.to) {
        std::ostringstream text;
        text << "slab_queue::run Cannot parallelize from " << range.from << " to " << range.to
             << " - second must be larger";
        throw std::logic_error(text.str());
    }
    return range;
}

// One slab_queue::run: the state its workers share and the steps each of them takes. The
// members from `lock_` on are guarded by it. A member function that takes a `lock_held` runs
// with that lock held (and lets go of it only around the caller's functions); the others read
// only what is fixed at construction.
class slab_run {
public:
    slab_run(const std::vector<double>& weights, const std::vector<std::size_t>& voxels,
             std::size_t budget, const slab_queue::open_function& open,
             const slab_queue::slab_function& slab, const slab_queue::close_function& close)
        : voxels_(voxels),
          budget_(budget),
          open_(open),
          slab_(slab),
          close_(close),
          count_(weights.size()),
          weighed_(weights),
          workers_(thread_split::worker_count()),
          batch_part_(1.0 / (slabs_per_worker * std::max(workers_, 1u))),
          regions_(count_),
          failed_index_(count_),
          errors_(count_) {}

    unsigned workers() const { return workers_; }

    // One worker's part: runs slabs, batches and openings until nothing is left to run.
    void work();

    // Raises the exception of the failed region of lowest index, if one failed.
    void rethrow_first_error();

private:
    using lock_held = std::unique_lock<std::mutex>;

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

    // What a worker found among the open regions' slabs.
    enum class taking { taken, none_left, none_fits };

    // Small regions run one after the other on one worker, and the voxels they hold together.
    struct batch {
        std::vector<std::size_t> regions;
        std::size_t holds = 0;
    };

    const std::vector<std::size_t>& order() const { return weighed_.order(); }
    // A region of one slab whose weight is a small part of a slab's: such regions are opened,
    // sampled and closed in batches on one worker, a batch weighing about one slab.
    bool small(std::size_t index) const {
        return slab_queue::slab_count(weighed_.part(index), voxels_[index], budget_, 2, workers_) ==
               1;
    }

    void fail(const lock_held&, std::size_t index, std::exception_ptr error);
    bool fits(const lock_held&, std::size_t voxels_wanted) const;
    std::size_t part_voxels(const lock_held&, std::size_t index,
                            const thread_split::slab& part) const;
    void end_if_done(lock_held& guard, std::size_t index);
    taking take_slab(lock_held& guard, std::size_t& index, thread_split::slab& part);
    void run_slab(lock_held& guard, std::size_t index, const thread_split::slab& part);
    void skip_failed_order(const lock_held&);
    batch take_batch(const lock_held&);
    void run_batch(lock_held& guard, const batch& small_regions);
    void open_region(lock_held& guard, std::size_t index);

    const std::vector<std::size_t>& voxels_;
    const std::size_t budget_;
    const slab_queue::open_function& open_;
    const slab_queue::slab_function& slab_;
    const slab_queue::close_function& close_;
    const std::size_t count_;
    const detail::region_weights weighed_;
    const unsigned workers_;
    const double batch_part_;

    std::mutex lock_;  // guards every member below
    std::condition_variable changed_;
    std::vector<region_state> regions_;
    std::vector<std::size_t> open_regions_;  // opened, with slabs not taken, in opening order
    std::size_t next_ = 0;                   // position in `order()` of the next to open
    std::size_t opening_ = 0;                // regions in their open function
    std::size_t held_ = 0;                   // by the slabs and batches running
    std::size_t failed_index_;               // lowest index that failed; count_ while none has
    std::vector<std::exception_ptr> errors_;
};

void slab_run::fail(const lock_held&, std::size_t index, std::exception_ptr error) {
    if (!errors_[index]) {
        errors_[index] = std::move(error);
    }
    regions_[index].failed = true;
    failed_index_ = std::min(failed_index_, index);
}

bool slab_run::fits(const lock_held&, std::size_t voxels_wanted) const {
    return held_ == 0 || held_ + voxels_wanted <= budget_;
}

std::size_t slab_run::part_voxels(const lock_held&, std::size_t index,
                                  const thread_split::slab& part) const {
    return slab_queue::slab_voxels(voxels_[index], part.second - part.first,
                                   regions_[index].extent);
}

// Closes region `index` when nothing of it is left to run.
void slab_run::end_if_done(lock_held& guard, std::size_t index) {
    region_state& r = regions_[index];
    if (!r.opened || r.ended || r.next < r.slabs.size() || r.running > 0) {
        return;
    }
    r.ended = true;
    if (!r.failed && !r.skipped) {
        guard.unlock();
        std::exception_ptr error;
        try {
            close_(index);
        } catch (...) {
            error = std::current_exception();
        }
        guard.lock();
        if (error) {
            fail(guard, index, error);
        }
    }
}

// Takes the first slab not yet taken of the open regions into `index` and `part` when it fits
// the budget, leaving out the slabs of failed regions and of those above the lowest failed.
slab_run::taking slab_run::take_slab(lock_held& guard, std::size_t& index,
                                     thread_split::slab& part) {
    for (std::size_t n = 0; n < open_regions_.size();) {
        const std::size_t i = open_regions_[n];
        region_state& r = regions_[i];
        if ((r.failed || i > failed_index_) && r.next < r.slabs.size()) {
            r.skipped = true;
            r.next = r.slabs.size();
            end_if_done(guard, i);  // a skipped region is not closed: the lock stays
        }
        if (r.next == r.slabs.size()) {
            open_regions_.erase(open_regions_.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        if (!fits(guard, part_voxels(guard, i, r.slabs[r.next]))) {
            return taking::none_fits;
        }
        index = i;
        part = r.slabs[r.next++];
        ++r.running;
        return taking::taken;
    }
    return taking::none_left;
}

// Runs a taken slab without the lock, holding its voxels of the budget meanwhile.
void slab_run::run_slab(lock_held& guard, std::size_t index, const thread_split::slab& part) {
    const std::size_t holds = part_voxels(guard, index, part);
    held_ += holds;
    guard.unlock();
    std::exception_ptr error;
    try {
        slab_(index, part.first, part.second);
    } catch (...) {
        error = std::current_exception();
    }
    guard.lock();
    held_ -= holds;
    --regions_[index].running;
    if (error) {
        fail(guard, index, error);
    }
    end_if_done(guard, index);
    changed_.notify_all();
}

// Passes over the regions not yet opened above the lowest failed one: they are not opened.
void slab_run::skip_failed_order(const lock_held&) {
    while (next_ < count_ && order()[next_] > failed_index_) {
        ++next_;
    }
}

// The small region next to open and the small ones after it, as far as they fit beside it.
slab_run::batch slab_run::take_batch(const lock_held&) {
    const std::size_t index = order()[next_];
    batch taken;
    taken.regions.push_back(index);
    taken.holds = voxels_[index];
    double weight = weighed_.part(index);
    for (++next_; next_ < count_; ++next_) {
        const std::size_t i = order()[next_];
        weight += weighed_.part(i);
        if (i > failed_index_ || !small(i) || weight > batch_part_ ||
            held_ + taken.holds + voxels_[i] > budget_) {
            break;
        }
        taken.holds += voxels_[i];
        taken.regions.push_back(i);
    }
    return taken;
}

// Opens, samples and closes the small regions of a batch, in order, without the lock; after a
// failure only those of lower index go on.
void slab_run::run_batch(lock_held& guard, const batch& small_regions) {
    const std::vector<std::size_t>& regions = small_regions.regions;
    std::vector<std::exception_ptr> batch_errors(regions.size());
    std::size_t lowest_failed = count_;
    held_ += small_regions.holds;
    opening_ += regions.size();
    guard.unlock();
    for (std::size_t n = 0; n < regions.size(); ++n) {
        const std::size_t index = regions[n];
        if (index > lowest_failed) {
            continue;
        }
        try {
            const slab_queue::z_range range = checked(open_(index));
            if (range.from < range.to) {
                slab_(index, range.from, range.to);
            }
            close_(index);
        } catch (...) {
            batch_errors[n] = std::current_exception();
            lowest_failed = std::min(lowest_failed, index);
        }
    }
    guard.lock();
    held_ -= small_regions.holds;
    opening_ -= regions.size();
    for (std::size_t n = 0; n < regions.size(); ++n) {
        region_state& r = regions_[regions[n]];
        if (batch_errors[n]) {
            fail(guard, regions[n], batch_errors[n]);
        } else if (regions[n] > lowest_failed) {
            r.skipped = true;
        }
        r.opened = true;
        r.ended = true;
    }
    changed_.notify_all();
}

// Opens region `index` without the lock and cuts its z range into slabs for every worker.
void slab_run::open_region(lock_held& guard, std::size_t index) {
    ++next_;
    ++opening_;
    guard.unlock();
    slab_queue::z_range range;
    std::exception_ptr error;
    try {
        range = checked(open_(index));
    } catch (...) {
        error = std::current_exception();
    }
    guard.lock();
    --opening_;
    region_state& r = regions_[index];
    if (error) {
        fail(guard, index, error);
    } else if (range.from < range.to) {
        r.extent = range.to - range.from;
        r.slabs = thread_split::slabs(range.from, range.to,
                                      slab_queue::slab_count(weighed_.part(index), voxels_[index],
                                                             budget_, r.extent, workers_));
        open_regions_.push_back(index);
    }
    r.opened = true;
    end_if_done(guard, index);
    changed_.notify_all();
}

void slab_run::work() {
    const thread_split::worker_share alone(1);
    lock_held guard(lock_);
    for (;;) {
        std::size_t index = count_;
        thread_split::slab part;
        const taking found = take_slab(guard, index, part);
        if (found == taking::taken) {
            run_slab(guard, index, part);
            continue;
        }
        skip_failed_order(guard);
        if (found == taking::none_fits || next_ == count_) {
            if (found == taking::none_left && opening_ == 0) {
                return;
            }
            // A slab that ends makes room; a region being opened brings slabs.
            changed_.wait(guard);
            continue;
        }
        index = order()[next_];
        if (!small(index)) {
            open_region(guard, index);
        } else if (!fits(guard, voxels_[index])) {
            changed_.wait(guard);
        } else {
            run_batch(guard, take_batch(guard));
        }
    }
}

void slab_run::rethrow_first_error() {
    std::exception_ptr first;
    {
        const lock_held guard(lock_);
        if (failed_index_ < count_) {
            first = errors_[failed_index_];
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace

void slab_queue::run(const std::vector<double>& weights, const std::vector<std::size_t>& voxels,
                     std::size_t budget, const open_function& open, const slab_function& slab,
                     const close_function& close) {
    if (voxels.size() != weights.size()) {
        throw std::logic_error("slab_queue::run Every region needs its weight and its voxels");
    }
    if (weights.empty()) {
        return;
    }
    slab_run queue(weights, voxels, budget, open, slab, close);
    const unsigned workers = queue.workers();
    thread_split::run(0, workers, workers, [&queue](unsigned, unsigned) { queue.work(); });
    queue.rethrow_first_error();
}

}  // namespace resample3d
