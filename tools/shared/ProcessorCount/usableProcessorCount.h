#pragma once

#include <sched.h>

#include <cerrno>
#include <cstddef>
#include <thread>

// The processors the calling thread may run on: its affinity mask, which a pinned process
// (taskset, a container's cpuset) holds smaller than the machine; what the platform reports
// when the mask cannot be read; at least 1.
inline unsigned usableProcessorCount() {
    // The mask grows until it covers every processor the kernel knows of.
    for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
        if (set == nullptr)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int error = errno;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read && count > 0)
            return static_cast<unsigned>(count);
        if (read || error != EINVAL)
            break;
    }
    const unsigned reported = std::thread::hardware_concurrency();
    return reported == 0 ? 1 : reported;
}
