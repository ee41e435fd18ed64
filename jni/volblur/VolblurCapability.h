#pragma once

#include <atomic>

#include "jni/common/CpuQuery.h"
#include "jni/volblur/Convol.h"

// Kernel levels of the smoothing library: 0 SSE, 1 AVX.
//
// The selected pair is process-wide; each pointer is one relaxed atomic. The broadcast layouts
// of the two levels differ, so an operation must take both routines of one level: it reads
// the level once with currentSmoothingLevel() and derives both from it.
extern std::atomic<MapKernelFunction> mapKernel __attribute__((visibility("default")));
extern std::atomic<ConvolFunction> convol __attribute__((visibility("default")));

// 1 when `level` is not 0 and the processor and operating system support AVX, otherwise 0.
int validateCapability(int level, const CpuQuery& cpu = CpuQuery::hardware());

// mapKernelAVX / avxConvol for 1, the SSE forms for any other value.
MapKernelFunction getMapFunction(int level);
ConvolFunction getConvolFunction(int level);
// avxConvolColumns for 1, sseConvolColumns otherwise: the block form of the same level.
ConvolColumnsFunction getConvolColumnsFunction(int level);

// Validates `level`, installs the pair of the resulting level and returns that level.
int setCapability(int level, const CpuQuery& cpu = CpuQuery::hardware());

// The level whose pair is in force.
int currentSmoothingLevel();
