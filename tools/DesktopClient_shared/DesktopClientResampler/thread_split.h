#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace resample3d {

// Splits a half-open range of z indices into contiguous slabs and runs one worker thread per
// slab. The processor count is what the calling thread may run on (its affinity mask) unless a
// test has set it.
class thread_split {
public:
    using slab = std::pair<unsigned, unsigned>;  // [first, end)
    using slab_function = std::function<void(unsigned first, unsigned end)>;

    // Processors in the calling thread's affinity mask (at least 1; the platform's count where
    // the mask cannot be read), or the count set by a test.
    static unsigned processor_count();
    // p - 1 workers on p >= 2 processors, else 1: the evaluating thread only waits. Inside a
    // worker_share on the calling thread, at most that share.
    static unsigned worker_count();

    // Slabs of [from, to) for the given number of workers (at least 1): equal sizes, the
    // remainder one index each on the first slabs, in ascending order without gaps. Empty
    // slabs are kept so that every worker has one. from > to throws std::logic_error.
    static std::vector<slab> slabs(unsigned from, unsigned to, unsigned workers);

    // Runs fn(first, end) for every slab of [from, to) over worker_count() threads, one thread
    // per slab (empty slabs included); nothing runs when from == to. Inside a worker_share of
    // one, the single slab runs on the calling thread. Every thread is joined
    // before this returns; the first exception thrown by any worker is then rethrown here.
    static void run(unsigned from, unsigned to, const slab_function& fn);
    static void run(unsigned from, unsigned to, unsigned workers, const slab_function& fn);

    // While one lives, the runs started on the thread that made it use at most `workers` threads
    // (at least 1), and a run of one slab calls it on that thread: for work that is itself one
    // of many tasks on the workers.
    class worker_share {
    public:
        explicit worker_share(unsigned workers);
        ~worker_share();
        worker_share(const worker_share&) = delete;
        worker_share& operator=(const worker_share&) = delete;

    private:
        unsigned previous_;
    };

    // Test seam: fixes the processor count for its lifetime, then restores the previous one.
    class processor_count_override {
    public:
        explicit processor_count_override(unsigned processors);
        ~processor_count_override();
        processor_count_override(const processor_count_override&) = delete;
        processor_count_override& operator=(const processor_count_override&) = delete;

    private:
        unsigned previous_;
    };
};

}  // namespace resample3d
