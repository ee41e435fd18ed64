#pragma once

#include <cstdint>

// The processor queries behind the capability tests. The hardware form executes CPUID and
// XGETBV; tests substitute a described processor, so every selection case runs on any machine.
class CpuQuery {
public:
    virtual ~CpuQuery() = default;

    // Executes CPUID for (leaf, subleaf); regs receives EAX, EBX, ECX, EDX.
    virtual void cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) const = 0;

    // Extended control register `index`. Only legal once CPUID has reported OSXSAVE.
    virtual std::uint64_t xgetbv(std::uint32_t index) const = 0;

    // The processor this code runs on.
    static const CpuQuery& hardware();
};
