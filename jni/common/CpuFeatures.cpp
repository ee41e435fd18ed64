/*
 * Derives yes-or-no answers from raw processor registers. Each test reads its leaf through
 * get_cpuid_count, which checks the range first, and the AVX2 test builds on the AVX test. Nothing
 * is cached.
 */
#include "jni/common/CpuFeatures.h"

namespace cpufeatures {

namespace {

constexpr std::uint32_t ECX_SSE41 = 1u << 19;
constexpr std::uint32_t ECX_OSXSAVE = 1u << 27;
constexpr std::uint32_t ECX_AVX = 1u << 28;
constexpr std::uint32_t EBX_AVX2 = 1u << 5;
constexpr std::uint64_t XCR0_XMM_YMM = (1u << 1) | (1u << 2);

}  // namespace

int get_cpuid_count(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t* eax,
                    std::uint32_t* ebx, std::uint32_t* ecx, std::uint32_t* edx,
                    const CpuQuery& cpu) {
    std::uint32_t regs[4] = {0, 0, 0, 0};
    // Keeping only the top bit finds the base of the leaf's range, whose EAX holds the highest
    // leaf: 7 asks leaf 0, 0x80000001 asks 0x80000000.
    cpu.cpuid(leaf & 0x80000000u, 0, regs);
    const std::uint32_t highest = regs[0];
    if (highest == 0 || highest < leaf) {
        return 0;
    }
    cpu.cpuid(leaf, subleaf, regs);
    *eax = regs[0];
    *ebx = regs[1];
    *ecx = regs[2];
    *edx = regs[3];
    return 1;
}

std::uint64_t _xgetbv(std::uint32_t index, const CpuQuery& cpu) {
    return cpu.xgetbv(index);
}

int hasSSE41(const CpuQuery& cpu) {
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    if (!get_cpuid_count(1, 0, &a, &b, &c, &d, cpu)) {
        return 0;
    }
    return (c & ECX_SSE41) != 0 ? 1 : 0;
}

int hasAVX(const CpuQuery& cpu) {
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    if (!get_cpuid_count(1, 0, &a, &b, &c, &d, cpu)) {
        return 0;
    }
    // XGETBV raises #UD unless the operating system has set OSXSAVE, so it comes last.
    if ((c & (ECX_OSXSAVE | ECX_AVX)) != (ECX_OSXSAVE | ECX_AVX)) {
        return 0;
    }
    // Both bits are required: a value of 3 has the XMM bit but lacks the YMM bit, so the answer is
    // 0.
    return (_xgetbv(0, cpu) & XCR0_XMM_YMM) == XCR0_XMM_YMM ? 1 : 0;
}

int hasAVX2(const CpuQuery& cpu) {
    // The AVX2 bit alone says nothing about saved YMM state.
    if (!hasAVX(cpu)) {
        return 0;
    }
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    if (!get_cpuid_count(7, 0, &a, &b, &c, &d, cpu)) {
        return 0;
    }
    return (b & EBX_AVX2) != 0 ? 1 : 0;
}

}  // namespace cpufeatures
