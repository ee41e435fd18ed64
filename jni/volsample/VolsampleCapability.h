#pragma once

#include <atomic>

#include "jni/common/CpuQuery.h"
#include "jni/volsample/Interp.h"

// Kernel levels of the interpolation library: 0 scalar, 1 SSE4.1, 2 AVX2.
//
// The selected routines are process-wide. Each is read and written as one relaxed atomic
// pointer, so a kernel call that overlaps a level change runs either the old or the new
// routine; both give the same bits. Callers read a pointer once per row of points.
extern std::atomic<InterpFunction<float>> interpInternalF __attribute__((visibility("default")));
extern std::atomic<InterpFunction<short>> interpInternalS __attribute__((visibility("default")));

// The level a request for `level` gets on this processor: a negative request counts as 2,
// and a request never gets more than it asked for nor more than the processor offers.
int validateCapability(int level, const CpuQuery& cpu = CpuQuery::hardware());

// 2 gives the AVX2 routine, 1 the SSE4.1 routine, any other value the scalar routine.
InterpFunction<float> getInterpFunctionF(int level);
InterpFunction<short> getInterpFunctionS(int level);

// Validates `level`, installs the routines of the resulting level and returns that level.
int setCapability(int level, const CpuQuery& cpu = CpuQuery::hardware());
