#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "jni/common/CpuQuery.h"

// A processor described by its CPUID answers and XCR0. Leaves it does not list answer zeros,
// as a real processor does for leaves beyond its highest one. Reading XCR0 before CPUID has
// reported OSXSAVE would fault on real hardware; here it is counted so tests can forbid it.
class DescribedCpu : public CpuQuery {
public:
    struct Regs {
        std::uint32_t eax, ebx, ecx, edx;
    };

    DescribedCpu& leaf(std::uint32_t leaf, std::uint32_t subleaf, Regs regs) {
        leaves_[{leaf, subleaf}] = regs;
        return *this;
    }
    DescribedCpu& xcr0(std::uint64_t value) {
        xcr0_ = value;
        return *this;
    }

    void cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) const override {
        ++cpuidCalls;
        const auto it = leaves_.find({leaf, subleaf});
        const Regs r = it == leaves_.end() ? Regs{0, 0, 0, 0} : it->second;
        regs[0] = r.eax;
        regs[1] = r.ebx;
        regs[2] = r.ecx;
        regs[3] = r.edx;
    }

    std::uint64_t xgetbv(std::uint32_t index) const override {
        ++xgetbvCalls;
        const auto it = leaves_.find({1, 0});
        if (it == leaves_.end() || (it->second.ecx & (1u << 27)) == 0) {
            ++faultingXgetbvCalls;
        }
        return index == 0 ? xcr0_ : 0;
    }

    mutable int cpuidCalls = 0;
    mutable int xgetbvCalls = 0;
    mutable int faultingXgetbvCalls = 0;

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, Regs> leaves_;
    std::uint64_t xcr0_ = 0;
};

// Named processors for the capability tables of both libraries.
namespace cpus {

constexpr std::uint32_t SSE41 = 1u << 19;
constexpr std::uint32_t OSXSAVE = 1u << 27;
constexpr std::uint32_t AVX = 1u << 28;
constexpr std::uint32_t AVX2 = 1u << 5;
constexpr std::uint64_t XMM_YMM = 0x7;

inline DescribedCpu make(std::uint32_t highest, std::uint32_t ecx1, std::uint32_t ebx7,
                         std::uint64_t xcr0) {
    DescribedCpu cpu;
    cpu.leaf(0, 0, {highest, 0, 0, 0}).xcr0(xcr0);
    if (highest >= 1) {
        cpu.leaf(1, 0, {0, 0, ecx1, 0});
    }
    if (highest >= 7) {
        cpu.leaf(7, 0, {0, ebx7, 0, 0});
    }
    return cpu;
}

inline DescribedCpu full() {
    return make(13, SSE41 | OSXSAVE | AVX, AVX2, XMM_YMM);
}
inline DescribedCpu noSse41() {
    return make(13, 0, 0, XMM_YMM);
}
inline DescribedCpu sse41Only() {
    return make(13, SSE41, 0, XMM_YMM);
}
inline DescribedCpu avxWithoutAvx2() {
    return make(13, SSE41 | OSXSAVE | AVX, 0, XMM_YMM);
}
// The operating system has not enabled the YMM state.
inline DescribedCpu ymmNotSaved() {
    return make(13, SSE41 | OSXSAVE | AVX, AVX2, 0x3);
}
inline DescribedCpu xmmNotSaved() {
    return make(13, SSE41 | OSXSAVE | AVX, AVX2, 0x5);
}
// AVX reported, but XGETBV not enabled by the operating system.
inline DescribedCpu osxsaveClear() {
    return make(13, SSE41 | AVX, AVX2, XMM_YMM);
}
// Leaf 7 lies beyond the highest leaf, although a leaf-7 answer would report AVX2.
inline DescribedCpu highestLeafSix() {
    DescribedCpu cpu = make(6, SSE41 | OSXSAVE | AVX, 0, XMM_YMM);
    cpu.leaf(7, 0, {0, AVX2, 0, 0});
    return cpu;
}
inline DescribedCpu highestLeafZero() {
    DescribedCpu cpu = make(0, 0, 0, XMM_YMM);
    cpu.leaf(1, 0, {0, 0, SSE41 | OSXSAVE | AVX, 0});
    return cpu;
}

}  // namespace cpus
