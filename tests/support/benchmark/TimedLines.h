#pragma once

// A stream buffer that keeps every line written to it with the wall time at which its end
// arrived and the processor time the process had spent by then (all its threads), so that a
// benchmark can time the stages between the records of a log and the processors busy in them.

#include <sys/resource.h>

#include <chrono>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace dosvara {
namespace bench {

// The user and system time of a resource report, in seconds.
inline double processorSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Processor time of the whole process so far, user and system, in seconds.
inline double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return processorSeconds(usage);
}

class TimedLines : public std::streambuf {
public:
    using Clock = std::chrono::steady_clock;

    struct Line {
        Clock::time_point at;
        double processor;  // processSeconds() then
        std::string text;
    };

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        std::lock_guard<std::mutex> lock(mutex_);
        if (c == '\n') {
            lines_.push_back({Clock::now(), processSeconds(), current_});
            current_.clear();
        } else {
            current_.push_back(static_cast<char>(c));
        }
        return c;
    }

private:
    mutable std::mutex mutex_;
    std::string current_;
    std::vector<Line> lines_;
};

}  // namespace bench
}  // namespace dosvara
