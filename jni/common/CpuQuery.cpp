#include "jni/common/CpuQuery.h"

#if !defined(__x86_64__) && !defined(__i386__)
#error "The volume kernels need an x86 processor"
#endif

#include <cpuid.h>

namespace {

// Answers the queries from the running processor with inline assembly; it has no fields, so one
// shared constant instance serves all callers.
class HardwareCpuQuery final : public CpuQuery {
public:
    void cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t regs[4]) const override {
        unsigned int a = 0, b = 0, c = 0, d = 0;
        __cpuid_count(leaf, subleaf, a, b, c, d);
        regs[0] = a;
        regs[1] = b;
        regs[2] = c;
        regs[3] = d;
    }

    std::uint64_t xgetbv(std::uint32_t index) const override {
        std::uint32_t eax = 0, edx = 0;
        // Encoded as bytes so that old assemblers and compilers without -mxsave accept it.
        __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(index));
        // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
        return (static_cast<std::uint64_t>(edx) << 32) | eax;
    }
};

}  // namespace

const CpuQuery& CpuQuery::hardware() {
    // Created on first use and kept until exit, so the returned reference stays valid.
    static const HardwareCpuQuery query;
    return query;
}
