#pragma once

namespace Tavri {

// Processors this process may run on (its CPU affinity), at least 1. A process pinned to
// fewer CPUs than the machine has gets as many workers as it may use, not more.
unsigned usableProcessorCount();

}  // namespace Tavri
