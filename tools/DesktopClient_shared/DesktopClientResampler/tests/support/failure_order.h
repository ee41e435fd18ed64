#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>

namespace resample3d_test {

// Two failing tasks of a queue on exactly two workers, made to fail in a set order while both
// run: the one named first throws once both have started; the other throws once a further task
// has started after that, which only the first one's worker can start after the queue has
// taken in its failure. Each throws std::out_of_range("region <index>").
class failure_order {
public:
    failure_order(std::size_t low, std::size_t high, bool low_first)
        : low_(low), high_(high), low_first_(low_first) {}

    bool fails(std::size_t index) const { return index == low_ || index == high_; }

    // For a failing task: waits for its turn, then throws.
    void fail(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++started_;
        changed_.notify_all();
        wait(lock, [this]() { return started_ == 2; });
        if ((index == low_) != low_first_) {
            wait(lock, [this]() { return later_started_; });
        } else {
            first_thrown_ = true;
        }
        throw std::out_of_range("region " + std::to_string(index));
    }

    // For every other task, when it starts.
    void start() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (first_thrown_) {
            later_started_ = true;
            changed_.notify_all();
        }
    }

    // A wait that did not end in its turn (the queue ran the tasks otherwise than on two
    // workers side by side): the order was not the one asked for.
    bool timed_out() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timed_out_;
    }

private:
    template <class Predicate>
    void wait(std::unique_lock<std::mutex>& lock, Predicate ready) {
        if (!changed_.wait_for(lock, std::chrono::seconds(30), ready)) {
            timed_out_ = true;
        }
    }

    const std::size_t low_;
    const std::size_t high_;
    const bool low_first_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool first_thrown_ = false;
    bool later_started_ = false;
    bool timed_out_ = false;
};

}  // namespace resample3d_test
