/*
 * Turns a requested kernel level into one the processor supports and publishes the matching float
 * and short routines through two atomic pointers. Both pointers start at the best supported level;
 * setCapability later replaces them, validating first so that an unsupported routine is not
 * installed.
 */
#include "jni/volsample/VolsampleCapability.h"

#include "jni/common/CpuFeatures.h"

namespace {

int bestLevel() {
    return validateCapability(-1);
}

}  // namespace

// Initialised at load, before the host can call any entry.
std::atomic<InterpFunction<float>> interpInternalF{getInterpFunctionF(bestLevel())};
std::atomic<InterpFunction<short>> interpInternalS{getInterpFunctionS(bestLevel())};

int validateCapability(int level, const CpuQuery& cpu) {
    if (level < 0) {
        level = 2;
    }
    if (level >= 2) {
        if (cpufeatures::hasAVX2(cpu)) {
            return 2;
        }
        // A request for 2 without AVX2 falls to 1, or to 0 if SSE4.1 is missing too.
        return cpufeatures::hasSSE41(cpu) ? 1 : 0;
    }
    if (level == 1) {
        return cpufeatures::hasSSE41(cpu) ? 1 : 0;
    }
    return 0;
}

InterpFunction<float> getInterpFunctionF(int level) {
    switch (level) {
        case 2:
            return &interpAVX2<float>;
        case 1:
            return &interpSSE4<float>;
        default:
            return &interp<float>;
    }
}

InterpFunction<short> getInterpFunctionS(int level) {
    switch (level) {
        case 2:
            return &interpAVX2<short>;
        case 1:
            return &interpSSE4<short>;
        default:
            return &interp<short>;
    }
}

int setCapability(int level, const CpuQuery& cpu) {
    const int granted = validateCapability(level, cpu);
    // The two stores are separate, so a reader may briefly see different levels for float and
    // short.
    interpInternalF.store(getInterpFunctionF(granted), std::memory_order_relaxed);
    interpInternalS.store(getInterpFunctionS(granted), std::memory_order_relaxed);
    return granted;
}
