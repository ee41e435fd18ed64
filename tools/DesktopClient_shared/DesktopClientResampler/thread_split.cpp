/*
 * Cuts an index range into slabs, runs a thread for each, waits for them all and hands the first
 * failure to the caller. The thread count comes from two settings: a processor count shared by the
 * whole process and a limit that belongs to the calling thread. The two scope types change these
 * settings and put the old value back, so nested scopes must end in reverse order.
 */
#include "DesktopClientResampler/thread_split.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/thread/thread.hpp>

#include "ProcessorCount/usableProcessorCount.h"

namespace resample3d {

namespace {

// 0 means: ask the platform.
std::atomic<unsigned> processor_count_setting{0};

// The calling thread's worker_share; 0 outside one.
thread_local unsigned worker_share_setting = 0;

}  // namespace

unsigned thread_split::processor_count() {
    const unsigned set = processor_count_setting.load();
    if (set != 0) {
        return set;
    }
    return usableProcessorCount();
}

unsigned thread_split::worker_count() {
    const unsigned p = processor_count();
    const unsigned workers = p >= 2 ? p - 1 : 1;
    // On 8 processors this gives 7 workers; a share of 3 lowers that to 3, while a share of 20
    // leaves it at 7.
    return worker_share_setting == 0 ? workers : std::min(workers, worker_share_setting);
}

std::vector<thread_split::slab> thread_split::slabs(unsigned from, unsigned to, unsigned workers) {
    if (from > to) {
        std::ostringstream text;
        text << "thread_split::slabs Cannot parallelize from " << from << " to " << to
             << " - second must be larger";
        throw std::logic_error(text.str());
    }
    if (workers == 0) {
        throw std::logic_error("thread_split::slabs The number of workers must be at least 1");
    }
    const unsigned chunk = (to - from) / workers;
    // For [0, 10) and 4 workers, chunk and rest are both 2, giving [0, 3), [3, 6), [6, 8) and [8,
    // 10).
    const unsigned rest = (to - from) % workers;
    std::vector<slab> result;
    result.reserve(workers);
    unsigned first = from;
    for (unsigned i = 0; i < workers; ++i) {
        const unsigned end = first + chunk + (i < rest ? 1u : 0u);
        result.emplace_back(first, end);
        first = end;
    }
    return result;
}

void thread_split::run(unsigned from, unsigned to, const slab_function& fn) {
    run(from, to, worker_count(), fn);
}

void thread_split::run(unsigned from, unsigned to, unsigned workers, const slab_function& fn) {
    const std::vector<slab> parts = slabs(from, to, workers);
    // Comes after slabs(), so a worker count of zero throws even for an empty range.
    if (from == to) {
        return;
    }
    // An exception from fn passes straight through here. Threads started below do not inherit the
    // share, because it is thread-local.
    if (worker_share_setting != 0 && parts.size() == 1) {
        fn(from, to);
        return;
    }
    // An exception must not leave a worker thread (that would end the process): keep the first
    // one, let every worker finish, and raise it on the calling thread.
    std::mutex error_mutex;
    std::exception_ptr first_error;
    boost::thread_group group;
    try {
        for (const slab& part : parts) {
            group.create_thread([&fn, &error_mutex, &first_error, part]() {
                try {
                    fn(part.first, part.second);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(error_mutex);
                    if (!first_error) {
                        first_error = std::current_exception();
                    }
                }
            });
        }
    } catch (...) {
        // Starting a thread failed: the ones already running still use this frame.
        group.join_all();
        throw;
    }
    group.join_all();
    // Read without the lock: after the join no worker can still write it.
    if (first_error) {
        std::rethrow_exception(first_error);
    }
}

thread_split::worker_share::worker_share(unsigned workers) : previous_(worker_share_setting) {
    // Zero would mean that no share is set, so it is raised to 1.
    worker_share_setting = std::max(workers, 1u);
}

thread_split::worker_share::~worker_share() {
    // Must run on the thread that constructed the object, since the setting is thread-local.
    worker_share_setting = previous_;
}

// Passing 0 brings back the platform's count for the lifetime of the object.
thread_split::processor_count_override::processor_count_override(unsigned processors)
    : previous_(processor_count_setting.exchange(processors)) {}

thread_split::processor_count_override::~processor_count_override() {
    processor_count_setting.store(previous_);
}

}  // namespace resample3d
