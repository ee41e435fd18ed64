/*
 * Chooses between the SSE and AVX routines and publishes the choice for the whole process. A
 * request is first reduced to what the processor supports, then stored as a level together with
 * the matching pair of pointers. Operations read that level once and derive their routines from
 * it.
 */
#include "jni/volblur/VolblurCapability.h"

#include "jni/common/CpuFeatures.h"

namespace {

// Must stay above the two pointers: initialisers in one file run in order, and theirs read it.
std::atomic<int> level{validateCapability(1)};

}  // namespace

// Initialised at load, before the host can call any entry.
std::atomic<MapKernelFunction> mapKernel{getMapFunction(level.load())};
std::atomic<ConvolFunction> convol{getConvolFunction(level.load())};

int validateCapability(int requested, const CpuQuery& cpu) {
    return requested != 0 && cpufeatures::hasAVX(cpu) ? 1 : 0;
}

MapKernelFunction getMapFunction(int requested) {
    return requested == 1 ? &mapKernelAVX : &mapKernelSSE;
}

ConvolFunction getConvolFunction(int requested) {
    return requested == 1 ? &avxConvol : &sseConvol;
}

ConvolColumnsFunction getConvolColumnsFunction(int requested) {
    return requested == 1 ? &avxConvolColumns : &sseConvolColumns;
}

int setCapability(int requested, const CpuQuery& cpu) {
    const int granted = validateCapability(requested, cpu);
    level.store(granted, std::memory_order_relaxed);
    mapKernel.store(getMapFunction(granted), std::memory_order_relaxed);
    convol.store(getConvolFunction(granted), std::memory_order_relaxed);
    return granted;
}

int currentSmoothingLevel() {
    return level.load(std::memory_order_relaxed);
}
