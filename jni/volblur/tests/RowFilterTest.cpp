/*
 * Checks the row filter and the XY and Z volume smoothing, for floats and bytes, against
 * hand-worked values and a scalar reference. The reference filters one line at a time, repeats the
 * edge samples, and converts to bytes after each pass. Most comparisons are bit for bit. The code
 * paths are chosen by a process-wide capability level, so the fixture sets that level before each
 * test and puts it back afterwards; smoothing works in place, so expected values are computed from
 * copies or before the call.
 */
#include "jni/volblur/RowFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "jni/common/CpuFeatures.h"
#include "jni/volblur/VolblurCapability.h"
#include "jni/volblur/VolumeSmoothing.h"

namespace {

// Byte conversion of a filtered value, from its definition.
std::int8_t byteOf(float v) {
    // NaN must be caught first: it fails both range tests below and would reach the cast, where
    // its conversion is undefined.
    if (std::isnan(v)) {
        return 0;
    }
    // Limits are applied before the cast because converting an out-of-range float to an integer is
    // undefined.
    if (v >= 127.0f) {
        return 127;
    }
    if (v <= -128.0f) {
        return -128;
    }
    // Truncation goes toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
    return static_cast<std::int8_t>(std::trunc(v));
}

// Computes each output as an ordered sum over the kernel, where h is the tap that lies over the
// output position. Callers pass length / 2 for the row filter and any centre for Z. The line must
// hold at least one sample.
template <typename T>
std::vector<float> referenceLine(const T* line, int n, const std::vector<float>& kernel, int h) {
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < kernel.size(); ++k) {
            int j = i + static_cast<int>(k) - h;
            // Positions beyond the line repeat its first or last sample. With h = 1, output 0
            // reads j = -1 for tap 0 and takes line[0] instead.
            j = j < 0 ? 0 : j > n - 1 ? n - 1 : j;
            // Keeping the product apart from the sum mirrors a multiply followed by an add, each
            // rounded, which the bit comparison relies on.
            const float product = static_cast<float>(line[j]) * kernel[k];
            sum = sum + product;
        }
        out[static_cast<std::size_t>(i)] = sum;
    }
    return out;
}

// Signed zeros count as different and all NaNs as equal, since a NaN's payload is not part of the
// expected result.
bool sameBits(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    std::uint32_t ua, ub;
    std::memcpy(&ua, &a, 4);
    std::memcpy(&ub, &b, 4);
    return ua == ub;
}

// Runs each test once per capability level. The level is global state, so tests using it must not
// run at the same time within one process.
class AtEveryLevel : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // setCapability returns the level it granted. Asking for 1 without usable AVX gives 0, and
        // the test is skipped rather than run on the SSE path under the wrong name.
        if (setCapability(GetParam()) != GetParam()) {
            GTEST_SKIP() << "level " << GetParam() << " is not available here";
        }
    }
    // Asks for the best level again, also after a skip, so later tests do not inherit level 0.
    void TearDown() override { setCapability(1); }
};

struct LineCase {
    std::vector<float> kernel;
    std::vector<float> line;
    std::vector<float> want;
};

// The weights are 0, 1 or fractions that floats hold exactly, so plain equality is enough. For the
// two-tap case, output 0 is 0.25 * 5 + 0.5 * 5 = 3.75 and output 1 is 0.25 * 5 + 0.5 * 1 = 1.75.
TEST_P(AtEveryLevel, RowFilterGivesTheDocumentedValuesOfSmallKernels) {
    const std::vector<float> line = {5.0f, 1.0f, 7.0f, -2.0f, 3.0f};
    const LineCase cases[] = {
        {{1.0f}, line, line},
        {{0.0f, 1.0f, 0.0f}, line, line},
        // h = 1: each line shifts toward higher indices, repeating its first sample.
        {{1.0f, 0.0f, 0.0f}, line, {5.0f, 5.0f, 1.0f, 7.0f, -2.0f}},
        // Two taps, h = 1: kernel[0] * sample(i - 1) + kernel[1] * sample(i).
        {{0.25f, 0.5f}, line, {3.75f, 1.75f, 3.75f, 0.75f, 1.0f}},
    };
    for (const LineCase& c : cases) {
        std::vector<float> dst(c.line.size());
        // With a single row and a pitch of 1, the transposed outputs lie next to each other, so
        // dst can be compared as a line.
        ASSERT_TRUE(applyKernelTransposeXYFloat(
            c.line.data(), dst.data(), c.kernel.data(), static_cast<int>(c.kernel.size()),
            static_cast<int>(c.line.size()), 1, 0, static_cast<int>(c.line.size()), 0, 1));
        EXPECT_EQ(dst, c.want);
    }
}

TEST_P(AtEveryLevel, RowFilterWritesPositionsStartToEndTransposed) {
    // Three rows of 6; outputs 2, 3, 4 of row r go to r, r + 7, r + 14.
    std::vector<float> src(18);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<float>(i);
    }
    const float kernel[1] = {1.0f};
    // The last write is row 2, position 4, at 2 + 2 * 7 = 16, so 17 elements suffice and any write
    // further on leaves the buffer.
    std::vector<float> dst(3 + 2 * 7, -1.0f);  // exactly the highest index written plus one
    ASSERT_TRUE(applyKernelTransposeXYFloat(src.data(), dst.data(), kernel, 1, 6, 7, 2, 5, 0, 3));
    for (int r = 0; r < 3; ++r) {
        for (int i = 2; i < 5; ++i) {
            // Positions are counted from the start of the range: row 1, position 3 holds 1 * 6 + 3
            // = 9 and lands at 1 + (3 - 2) * 7 = 8.
            EXPECT_EQ(dst[static_cast<std::size_t>(r + (i - 2) * 7)],
                      static_cast<float>(r * 6 + i));
        }
    }
    // The pitch of 7 is wider than the 3 rows, so elements 3 to 6 are a gap that must keep its
    // marker.
    EXPECT_EQ(dst[3], -1.0f);
}

TEST_P(AtEveryLevel, ByteResultsSaturateTruncateAndMapNotANumberToZero) {
    const std::int8_t src[5] = {100, -100, 1, -1, 0};
    struct ByteCase {
        float weight;
        std::int8_t want[5];
    };
    // The weight 2.7 separates truncation from rounding: 1 * 2.7 must give 2, not 3. With an
    // infinite weight, nonzero samples go to the limit of their sign.
    const ByteCase cases[] = {
        {2.0f, {127, -128, 2, -2, 0}},
        {2.7f, {127, -128, 2, -2, 0}},
        {std::numeric_limits<float>::infinity(), {127, -128, 127, -128, 0}},  // inf * 0 is NaN
        {std::numeric_limits<float>::quiet_NaN(), {0, 0, 0, 0, 0}},
    };
    for (const ByteCase& c : cases) {
        std::int8_t dst[5];
        // The address of the weight serves as a kernel of one tap, so each output is just its own
        // sample times the weight.
        ASSERT_TRUE(applyKernelTransposeXYByte(src, dst, &c.weight, 1, 5, 1, 0, 5, 0, 1));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(dst[i], c.want[i]) << "weight " << c.weight << " i " << i;
        }
    }
}

// Covers kernel lengths 1 to 31 with lines of 1 to 40 samples. Many lines are shorter than the
// kernel, so one window can repeat samples at both ends.
TEST_P(AtEveryLevel, RowFilterMatchesTheReferenceForEveryKernelLength) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> any(-50.0f, 50.0f);
    for (int length = 1; length <= 31; ++length) {
        std::vector<float> kernel(static_cast<std::size_t>(length));
        for (auto& k : kernel) {
            k = any(rng) / 50.0f;
        }
        for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 40}) {
            const int rows = 3;
            std::vector<float> src(static_cast<std::size_t>(rows * n));
            std::vector<std::int8_t> bsrc(src.size());
            for (std::size_t i = 0; i < src.size(); ++i) {
                src[i] = any(rng);
                // Spans the whole signed byte range, -128 to 127, so sums often pass the limits
                // and exercise saturation.
                bsrc[i] = static_cast<std::int8_t>(static_cast<int>(rng() % 256) - 128);
            }
            std::vector<float> dst(src.size());
            std::vector<std::int8_t> bdst(src.size());
            // A pitch equal to the row count packs the transpose without gaps: output i of row r
            // is at r + i * rows, the index used below.
            ASSERT_TRUE(applyKernelTransposeXYFloat(src.data(), dst.data(), kernel.data(), length,
                                                    n, rows, 0, n, 0, rows));
            ASSERT_TRUE(applyKernelTransposeXYByte(bsrc.data(), bdst.data(), kernel.data(), length,
                                                   n, rows, 0, n, 0, rows));
            for (int r = 0; r < rows; ++r) {
                const auto want = referenceLine(src.data() + r * n, n, kernel, length / 2);
                // The byte reference sums in float and converts once at the end; limiting partial
                // sums would give other values.
                const auto bwant = referenceLine(bsrc.data() + r * n, n, kernel, length / 2);
                for (int i = 0; i < n; ++i) {
                    const std::size_t at = static_cast<std::size_t>(r + i * rows);
                    ASSERT_TRUE(sameBits(dst[at], want[static_cast<std::size_t>(i)]))
                        << "L=" << length << " n=" << n;
                    ASSERT_EQ(bdst[at], byteOf(bwant[static_cast<std::size_t>(i)]))
                        << "L=" << length << " n=" << n;
                }
            }
        }
    }
}

TEST_P(AtEveryLevel, ByteXYClampsTheXPassBeforeTheYPass) {
    // 2 x 2 slice of 100; kernels of two taps of weight 1 give 200 after X, clamped to 127,
    // and 254 -> 127 after Y; float smoothing would give 400.
    std::int8_t b[4] = {100, 100, 100, 100};
    std::int8_t* bs[1] = {b};
    float f[4] = {100.0f, 100.0f, 100.0f, 100.0f};
    float* fs[1] = {f};
    const float k[2] = {1.0f, 1.0f};
    const float half[2] = {0.5f, 0.5f};
    // X uses the weights 1, 1 and Y the weights 0.5, 0.5. For bytes, X gives 200, stored as 127,
    // and Y gives 63.5 + 63.5 = 127.
    ASSERT_TRUE(smoothXY(bs, 0, 1, 2, 2, k, 2, half, 2));
    // Floats have no limit between the passes: X gives 200 and Y gives 100 + 100 = 200.
    ASSERT_TRUE(smoothXY(fs, 0, 1, 2, 2, k, 2, half, 2));
    EXPECT_EQ(b[0], 127);
    EXPECT_EQ(f[0], 200.0f);
}

// Filters the same samples twice, once along z in the volume and once as lines along x, and
// expects equal bits. Length 12 exceeds the depth of 11, so its windows always run past an end of
// the line.
TEST_P(AtEveryLevel, ZWithCentreHalfTheKernelSmoothsAsTheRowFilterDoes) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> any(-10.0f, 10.0f);
    for (int length : {1, 2, 3, 6, 7, 12}) {
        std::vector<float> kernel(static_cast<std::size_t>(length));
        for (auto& k : kernel) {
            k = any(rng);
        }
        const int depth = 11, width = 3, rows = 2;
        // Slices of exactly rows * width elements.
        std::vector<std::vector<float>> slices(depth, std::vector<float>(rows * width));
        std::vector<float*> pointers;
        for (auto& s : slices) {
            for (auto& v : s) {
                v = any(rng);
            }
            pointers.push_back(s.data());
        }
        // The same data laid out as lines along x: line e holds slice z at position z.
        std::vector<float> lines(static_cast<std::size_t>(depth * rows * width));
        // This copy has to be made before smoothZ runs, because smoothZ overwrites the slices.
        for (int e = 0; e < rows * width; ++e) {
            for (int z = 0; z < depth; ++z) {
                lines[static_cast<std::size_t>(e * depth + z)] =
                    slices[z][static_cast<std::size_t>(e)];
            }
        }
        std::vector<float> filtered(lines.size());
        // Each of the rows * width elements becomes one line of depth samples. The output is
        // transposed with that pitch, so position z of line e is at e + z * rows * width.
        ASSERT_TRUE(applyKernelTransposeXYFloat(lines.data(), filtered.data(), kernel.data(),
                                                length, depth, rows * width, 0, depth, 0,
                                                rows * width));
        ASSERT_TRUE(
            smoothZ(pointers.data(), depth, width, kernel.data(), length, length / 2, 0, rows));
        for (int e = 0; e < rows * width; ++e) {
            for (int z = 0; z < depth; ++z) {
                ASSERT_TRUE(sameBits(slices[z][static_cast<std::size_t>(e)],
                                     filtered[static_cast<std::size_t>(e + z * rows * width)]))
                    << "L=" << length;
            }
        }
    }
}

TEST_P(AtEveryLevel, ZLeavesRowsOutsideTheRangeUntouched) {
    const int depth = 4, width = 2;
    std::vector<std::vector<float>> slices(depth, std::vector<float>(3 * width, 1.0f));
    std::vector<float*> pointers;
    for (int z = 0; z < depth; ++z) {
        // With a width of 2, row 1 is elements 2 and 3 of each slice.
        slices[z][2] = slices[z][3] = static_cast<float>(z);  // row 1 varies along z
        pointers.push_back(slices[z].data());
    }
    const float kernel[3] = {1.0f, 0.0f, 0.0f};  // with centre 1: shift by one along z
    ASSERT_TRUE(smoothZ(pointers.data(), depth, width, kernel, 3, 1, 1, 2));
    // Each slice takes the value of the one before it, and slice 0 repeats itself: inputs 0, 1, 2,
    // 3 become 0, 0, 1, 2.
    const float want[4] = {0.0f, 0.0f, 1.0f, 2.0f};
    for (int z = 0; z < depth; ++z) {
        EXPECT_EQ(slices[z][0], 1.0f);
        EXPECT_EQ(slices[z][2], want[z]);
        EXPECT_EQ(slices[z][5], 1.0f);
    }
}

// The general template has no body, so a sample type without its own specialization fails to link
// instead of converting silently.
template <typename T>
T fromFilter(float v);
template <>
float fromFilter<float>(float v) {
    return v;
}
template <>
std::int8_t fromFilter<std::int8_t>(float v) {
    return byteOf(v);
}

// X then Y smoothing of one slice, line by line from the definition.
template <typename T>
std::vector<T> referenceXY(const std::vector<T>& slice, int w, int h, const std::vector<float>& kx,
                           const std::vector<float>& ky) {
    std::vector<T> afterX(slice.size()), out(slice.size());
    for (int y = 0; y < h; ++y) {
        const auto f = referenceLine(slice.data() + y * w, w, kx, static_cast<int>(kx.size()) / 2);
        for (int x = 0; x < w; ++x) {
            // Converting here, between the passes, makes the byte reference feed Y with truncated
            // and limited values, while floats pass on unchanged.
            afterX[static_cast<std::size_t>(y * w + x)] =
                fromFilter<T>(f[static_cast<std::size_t>(x)]);
        }
    }
    std::vector<T> column(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            // Samples of a column are w apart, so they are gathered into a contiguous line, which
            // is what referenceLine reads.
            column[static_cast<std::size_t>(y)] = afterX[static_cast<std::size_t>(y * w + x)];
        }
        const auto f = referenceLine(column.data(), h, ky, static_cast<int>(ky.size()) / 2);
        for (int y = 0; y < h; ++y) {
            out[static_cast<std::size_t>(y * w + x)] =
                fromFilter<T>(f[static_cast<std::size_t>(y)]);
        }
    }
    return out;
}

// Smooths volumes in XY and then in Z through the public functions and compares every element with
// the line-by-line reference, including the slices and rows outside the requested range.
template <typename T>
void checkVolumesWiderThanAChunk() {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> any(-1.0f, 1.5f);
    // lx, ly and lz are the kernel lengths per axis. The shapes mix odd and even lengths, a single
    // tap, and 31 taps over a depth of 3.
    struct Shape {
        int w, h, depth, lx, ly, lz;
    };
    // Widths and row runs beyond one chunk of neighbouring lines, with remainders.
    const Shape shapes[] = {
        {130, 3, 4, 7, 5, 7}, {300, 2, 3, 3, 1, 31}, {257, 9, 6, 8, 2, 4}, {1, 140, 2, 5, 9, 1}};
    for (const Shape& sh : shapes) {
        std::vector<float> kx(static_cast<std::size_t>(sh.lx)), ky(static_cast<std::size_t>(sh.ly)),
            kz(static_cast<std::size_t>(sh.lz));
        for (auto* k : {&kx, &ky, &kz}) {
            for (auto& v : *k) {
                v = any(rng);
            }
        }
        const std::size_t n = static_cast<std::size_t>(sh.w) * static_cast<std::size_t>(sh.h);
        std::vector<std::vector<T>> vol(static_cast<std::size_t>(sh.depth), std::vector<T>(n));
        std::vector<T*> pointers;
        for (auto& s : vol) {
            for (auto& v : s) {
                v = static_cast<T>(static_cast<int>(rng() % 256) - 128);
            }
            // The pointers aim into vol itself, so the calls below change vol in place.
            pointers.push_back(s.data());
        }
        // Copied before smoothing, so the reference starts from the original samples.
        auto want = vol;
        // Starts at slice 1 to match the range passed to smoothXY; slice 0 keeps its original
        // values in want and must come back unchanged.
        for (int s = 1; s < sh.depth; ++s) {
            want[static_cast<std::size_t>(s)] =
                referenceXY(want[static_cast<std::size_t>(s)], sh.w, sh.h, kx, ky);
        }
        ASSERT_TRUE(
            smoothXY(pointers.data(), 1, sh.depth, sh.w, sh.h, kx.data(), sh.lx, ky.data(), sh.ly));
        for (int s = 0; s < sh.depth; ++s) {
            for (std::size_t e = 0; e < n; ++e) {
                // Every signed byte has an exact float value, so one bit comparison serves both
                // sample types.
                ASSERT_TRUE(sameBits(static_cast<float>(vol[static_cast<std::size_t>(s)][e]),
                                     static_cast<float>(want[static_cast<std::size_t>(s)][e])))
                    << "XY " << sh.w << "x" << sh.h << " slice " << s << " element " << e;
            }
        }
        // Z over rows [1, h) with centre 0 and L - 1 and L / 2.
        for (int centre : {0, sh.lz / 2, sh.lz - 1}) {
            // Taken from the current vol, which already carries the XY result and the Z passes of
            // earlier centres. It must be rebuilt for each centre.
            auto zwant = vol;
            std::vector<T> column(static_cast<std::size_t>(sh.depth));
            // Element w is the first of row 1, so row 0 keeps its values in zwant and must not be
            // touched by the call.
            for (std::size_t e = static_cast<std::size_t>(sh.w); e < n; ++e) {
                for (int z = 0; z < sh.depth; ++z) {
                    column[static_cast<std::size_t>(z)] = vol[static_cast<std::size_t>(z)][e];
                }
                // The centre moves the window: with 0 the output combines slices z and later, with
                // lz - 1 slices z and earlier.
                const auto f = referenceLine(column.data(), sh.depth, kz, centre);
                for (int z = 0; z < sh.depth; ++z) {
                    zwant[static_cast<std::size_t>(z)][e] =
                        fromFilter<T>(f[static_cast<std::size_t>(z)]);
                }
            }
            ASSERT_TRUE(
                smoothZ(pointers.data(), sh.depth, sh.w, kz.data(), sh.lz, centre, 1, sh.h));
            for (int s = 0; s < sh.depth; ++s) {
                for (std::size_t e = 0; e < n; ++e) {
                    ASSERT_TRUE(sameBits(static_cast<float>(vol[static_cast<std::size_t>(s)][e]),
                                         static_cast<float>(zwant[static_cast<std::size_t>(s)][e])))
                        << "Z " << sh.w << "x" << sh.h << " centre " << centre << " slice " << s
                        << " element " << e;
                }
            }
        }
    }
}

TEST_P(AtEveryLevel, FloatVolumesWiderThanAChunkSmoothAsTheirLines) {
    checkVolumesWiderThanAChunk<float>();
}

TEST_P(AtEveryLevel, ByteVolumesWiderThanAChunkSmoothAsTheirLines) {
    checkVolumesWiderThanAChunk<std::int8_t>();
}

// Levels 0 and 1 become the suffixes Sse and Avx; GoogleTest requires these names to be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(Levels, AtEveryLevel, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Sse") : std::string("Avx");
                         });

}  // namespace
