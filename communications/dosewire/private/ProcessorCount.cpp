#include "dosewire/private/ProcessorCount.h"

#include <sched.h>

#include <thread>

namespace Tavri {

unsigned usableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    // No affinity to read (more CPUs than the set holds): what the platform reports.
    const unsigned reported = std::thread::hardware_concurrency();
    return reported == 0 ? 1 : reported;
}

}  // namespace Tavri
