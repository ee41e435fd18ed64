#pragma once

#include <cstdint>

#include "jni/common/CpuQuery.h"

// Feature tests shared by the volume libraries. Every call asks the processor anew; callers run
// them at load time and on a level change, never per kernel call.
namespace cpufeatures {

// Executes CPUID for (leaf, subleaf) into the four outputs and returns 1, or returns 0 without
// writing them when the highest leaf of the leaf's range is 0 or below the leaf.
int get_cpuid_count(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t* eax,
                    std::uint32_t* ebx, std::uint32_t* ecx, std::uint32_t* edx,
                    const CpuQuery& cpu = CpuQuery::hardware());

// Extended control register `index` (EDX high, EAX low).
std::uint64_t _xgetbv(std::uint32_t index, const CpuQuery& cpu = CpuQuery::hardware());

int hasSSE41(const CpuQuery& cpu = CpuQuery::hardware());
// AVX usable: the processor has it and the operating system saves the XMM and YMM state.
int hasAVX(const CpuQuery& cpu = CpuQuery::hardware());
int hasAVX2(const CpuQuery& cpu = CpuQuery::hardware());

}  // namespace cpufeatures
