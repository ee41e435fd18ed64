/*
 * Checks the SSE and AVX row convolutions bit for bit against a plain ordered sum, and the
 * broadcast kernels they take. Each form's map function builds a broadcast kernel from the plain
 * weights, the convolution receives both, and the caller releases the broadcast copy with
 * aligned_free. Forms the processor cannot run are skipped.
 */
#include "jni/volblur/Convol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "jni/common/CpuFeatures.h"
#include "jni/volblur/AlignedMemory.h"

namespace {

// Comparing the bits tells 0.0 from -0.0, which == would not. Any two NaNs count as equal,
// whatever their payload.
bool sameBits(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    std::uint32_t ua, ub;
    std::memcpy(&ua, &a, 4);
    std::memcpy(&ub, &b, 4);
    return ua == ub;
}

struct Form {
    const char* name;
    MapKernelFunction map;
    ConvolFunction convol;
    bool available;
};

// The AVX functions are always listed, since taking an address runs nothing; the flag decides
// whether they may be called.
std::vector<Form> forms() {
    return {{"sse", &mapKernelSSE, &sseConvol, true},
            {"avx", &mapKernelAVX, &avxConvol, cpufeatures::hasAVX() == 1}};
}

std::vector<float> randomValues(std::size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<float> any(-100.0f, 100.0f);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = any(rng);
    }
    return v;
}

// Ends from start to start + 19 give 0 to 19 outputs, so the empty range and every remainder after
// steps of 4 or 8 occur, from even and odd starts.
TEST(ConvolTests, EveryFormGivesTheOrderedSumForEveryKernelLengthAndRemainder) {
    std::mt19937 rng(3);
    for (const Form& f : forms()) {
        if (!f.available) {
            continue;
        }
        for (int length = 1; length <= 31; ++length) {
            const auto kernel = randomValues(static_cast<std::size_t>(length), rng);
            float* broadcast = f.map(kernel.data(), length);
            ASSERT_NE(broadcast, nullptr);
            for (int start : {0, 1, 3, 5}) {
                for (int end = start; end <= start + 19; ++end) {
                    // Exactly the samples the outputs need, so any overread is an ASan report.
                    const std::size_t need = static_cast<std::size_t>(end + length - 1);
                    std::unique_ptr<float[]> src(new float[need]);
                    const auto values = randomValues(need, rng);
                    std::copy(values.begin(), values.end(), src.get());
                    std::unique_ptr<float[]> dst(new float[static_cast<std::size_t>(end)]);
                    for (int i = 0; i < end; ++i) {
                        // The marker -7 shows a write below start; the buffer ends exactly at end,
                        // so a write beyond it leaves the allocation.
                        dst[static_cast<std::size_t>(i)] = -7.0f;
                    }
                    f.convol(src.get(), dst.get(), start, end, kernel.data(), broadcast, length);
                    for (int i = 0; i < end; ++i) {
                        float want = -7.0f;
                        if (i >= start) {
                            want = 0.0f;
                            for (int k = 0; k < length; ++k) {
                                // The product is rounded first and then added, in rising k from 0.
                                // Fusing or reordering these steps could change the last bit and
                                // fail the comparison.
                                const float product = src[static_cast<std::size_t>(i + k)] *
                                                      kernel[static_cast<std::size_t>(k)];
                                want = want + product;
                            }
                        }
                        ASSERT_TRUE(sameBits(dst[static_cast<std::size_t>(i)], want))
                            << f.name << " L=" << length << " [" << start << ", " << end
                            << ") i=" << i;
                    }
                }
            }
            aligned_free(broadcast);
        }
    }
}

TEST(ConvolTests, BroadcastKernelsAreAlignedAndRefuseEmptyKernels) {
    const float kernel[3] = {1.0f, 2.0f, 3.0f};
    for (const Form& f : forms()) {
        if (!f.available) {
            continue;
        }
        // A kernel without taps yields null, so there is nothing to free.
        EXPECT_EQ(f.map(kernel, 0), nullptr);
        float* b = f.map(kernel, 3);
        ASSERT_NE(b, nullptr);
        const int lanes = f.map == &mapKernelAVX ? 8 : 4;
        // The boundary is one full vector in bytes: 4 * 4 = 16 for SSE and 4 * 8 = 32 for AVX.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % (4u * static_cast<unsigned>(lanes)), 0u);
        for (int k = 0; k < 3; ++k) {
            for (int l = 0; l < lanes; ++l) {
                // Each weight fills one whole vector: with 8 lanes, b[8] to b[15] all hold
                // kernel[1] = 2.
                EXPECT_EQ(b[k * lanes + l], kernel[k]);
            }
        }
        aligned_free(b);
    }
}

}  // namespace
