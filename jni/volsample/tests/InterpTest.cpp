/*
 * Checks the scalar, SSE4.1 and AVX2 interpolation kernels bit for bit against a plain reference.
 * For each volume shape the parameterised tests draw random samples and coordinates, run every
 * usable kernel over many row lengths and alignments, and compare each output with referencePoint.
 * Three further tests pin down hand-computed edge cases. Random data comes from generators seeded
 * by the volume's dimensions, so a failure repeats on the next run.
 */
#include "jni/volsample/Interp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "jni/common/CpuFeatures.h"

namespace {

// Trilinear interpolation written out from its definition, independent of the kernels.
template <typename T>
float referencePoint(const int dims[3], const std::vector<std::vector<T>>& vol, float x, float y,
                     float z) {
    int lo[3], hi[3];
    float t[3];
    const float v[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        // NaN has to be replaced before the clamp, as comparisons with NaN are false and would not
        // settle it.
        float c = std::isnan(v[a]) ? 0.0f : v[a];
        c = std::max(0.0f, std::min(c, static_cast<float>(dims[a] - 1)));
        // With a single sample both corners are that sample, and the clamp has already made c, and
        // so the fraction, 0.
        if (dims[a] == 1) {
            lo[a] = hi[a] = 0;
            t[a] = c;
        } else {
            // The last sample belongs to the cell before it: with 3 samples, c = 2 gives lo = 1,
            // hi = 2 and fraction 1.
            lo[a] = std::min(static_cast<int>(std::floor(c)), dims[a] - 2);
            hi[a] = lo[a] + 1;
            t[a] = c - static_cast<float>(lo[a]);
        }
    }
    auto s = [&](int xi, int yi, int zi) {
        return static_cast<float>(vol[zi][static_cast<std::size_t>(xi + dims[0] * yi)]);
    };
    // Results are compared by bits, so the operations must keep the kernels' order: difference,
    // product, sum. A form such as a * (1 - f) + b * f would round differently.
    auto lerp = [](float a, float b, float f) {
        const float d = b - a;
        const float m = d * f;
        return m + a;
    };
    const float p00 = lerp(s(lo[0], lo[1], lo[2]), s(hi[0], lo[1], lo[2]), t[0]);
    const float p10 = lerp(s(lo[0], hi[1], lo[2]), s(hi[0], hi[1], lo[2]), t[0]);
    const float p01 = lerp(s(lo[0], lo[1], hi[2]), s(hi[0], lo[1], hi[2]), t[0]);
    const float p11 = lerp(s(lo[0], hi[1], hi[2]), s(hi[0], hi[1], hi[2]), t[0]);
    return lerp(lerp(p00, p10, t[1]), lerp(p01, p11, t[1]), t[2]);
}

// Any NaN matches any other, whatever its sign or payload. Everything else must agree exactly, so
// 0 and -0 differ here although == calls them equal.
bool sameBits(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    std::uint32_t ua, ub;
    std::memcpy(&ua, &a, 4);
    std::memcpy(&ub, &b, 4);
    return ua == ub;
}

// Coordinates along an axis of dimension d: inside, on and beyond the edges, non-finite.
std::vector<float> coordinates(int d, int count, std::mt19937& rng) {
    const float top = static_cast<float>(d - 1);
    const float special[] = {0.0f,
                             -0.0f,
                             top,
                             std::nextafter(top, 0.0f),
                             top + 0.25f,
                             -0.75f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             1e-30f,
                             top * 0.5f,
                             1e30f};
    // The range runs 1.5 past both ends, so that random points are clamped as well.
    std::uniform_real_distribution<float> any(-1.5f, top + 1.5f);
    std::vector<float> c(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Picks 0 to 11 index the special values, 12 to 15 give whole sample positions and 16 to
        // 23 a random point. The bound 12 must stay equal to the length of the table.
        const unsigned pick = rng() % 24;
        c[static_cast<std::size_t>(i)] = pick < 12   ? special[pick]
                                         : pick < 16 ? static_cast<float>(rng() % d)
                                                     : any(rng);
    }
    return c;
}

template <typename T>
std::vector<std::vector<T>> volume(const int dims[3], std::mt19937& rng, bool nonFinite) {
    std::vector<std::vector<T>> vol(static_cast<std::size_t>(dims[2]));
    for (auto& slice : vol) {
        // Exactly nx * ny samples, so that AddressSanitizer sees any read beyond a slice.
        slice.resize(static_cast<std::size_t>(dims[0]) * static_cast<std::size_t>(dims[1]));
        for (auto& s : slice) {
            // An ordinary if: both branches compile for both sample types, which is why each value
            // is cast to T.
            if (std::is_same<T, short>::value) {
                const int pick = static_cast<int>(rng() % 8);
                // Each extreme is forced about one time in eight, so neighbours often differ by
                // the full 65535.
                s = static_cast<T>(pick == 0   ? -32768
                                   : pick == 1 ? 32767
                                               : static_cast<int>(rng() % 65536) - 32768);
            } else {
                s = static_cast<T>(std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng));
                // Infinite neighbours bring NaN into the arithmetic, from infinity minus infinity
                // or infinity times a zero fraction. The flag has no effect on short volumes.
                if (nonFinite && rng() % 5 == 0) {
                    s = static_cast<T>(rng() % 2 ? std::numeric_limits<float>::infinity()
                                                 : -std::numeric_limits<float>::infinity());
                }
            }
        }
    }
    return vol;
}

// A copy of `values` that starts `shift` % 8 floats past a 32-byte boundary and ends exactly
// with them, so that AddressSanitizer sees any access beyond.
class Shifted {
public:
    Shifted(const std::vector<float>& values, int shift)
        : offset_(static_cast<std::size_t>(shift % 8)),
          storage_(static_cast<float*>(
              ::operator new[]((offset_ + values.size()) * sizeof(float), std::align_val_t(32)))) {
        std::copy(values.begin(), values.end(), storage_.get() + offset_);
    }
    float* data() { return storage_.get() + offset_; }

private:
    // Memory from the aligned operator new must go back through the aligned delete with the same
    // alignment; the default deleter would not do that.
    struct Free {
        void operator()(float* p) const { ::operator delete[](p, std::align_val_t(32)); }
    };
    // Must stay declared before storage_: members are initialised in declaration order, and the
    // allocation size uses offset_.
    std::size_t offset_;
    std::unique_ptr<float[], Free> storage_;
};

struct Level {
    const char* name;
    bool available;
    bool needsTwo;
};

struct VolumeCase {
    std::string name;
    int dims[3];
    bool nonFinite;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.name;
}

class InterpKernelTests : public ::testing::TestWithParam<VolumeCase> {
protected:
    template <typename T>
    void checkAllLevels() {
        const VolumeCase& c = GetParam();
        // Depends on the dimensions alone: {3, 2, 5} gives 393 + 34 + 5 = 432.
        std::mt19937 rng(static_cast<unsigned>(c.dims[0] * 131 + c.dims[1] * 17 + c.dims[2]));
        const auto vol = volume<T>(c.dims, rng, c.nonFinite);
        std::vector<const T*> slices;
        for (const auto& s : vol) {
            slices.push_back(s.data());
        }
        // The vector kernels read a second sample along each axis, so a volume with a dimension of
        // 1 runs through the scalar routine only.
        const bool allTwo = c.dims[0] >= 2 && c.dims[1] >= 2 && c.dims[2] >= 2;
        // The position in this array is the level number, and available must keep the same order.
        const InterpFunction<T> kernels[] = {&interp<T>, &interpSSE4<T>, &interpAVX2<T>};
        const bool available[] = {true, allTwo && cpufeatures::hasSSE41() == 1,
                                  allTwo && cpufeatures::hasAVX2() == 1};
        // Every remainder of the 4- and 8-point groups, and rows of several groups.
        const int counts[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                              11, 12, 13, 14, 15, 16, 17, 23, 64, 67, 131};
        for (int count : counts) {
            // Drawn once per count, outside the level loop, so that all kernels get the same
            // points.
            const auto x = coordinates(c.dims[0], count, rng);
            const auto y = coordinates(c.dims[1], count, rng);
            const auto z = coordinates(c.dims[2], count, rng);
            // Long rows also start 1 to 7 floats past a 32-byte boundary, each stream its own
            // distance, so that every way of peeling points off for alignment is taken.
            const int shifts = count >= 64 ? 8 : 1;
            for (int shift = 0; shift < shifts; ++shift) {
                const std::size_t n = static_cast<std::size_t>(count);
                // The factors are odd, so the streams spread out. Shift 1 puts x, y, z and out 1,
                // 3, 5 and 7 floats past a boundary, where no two can be aligned together; shift 4
                // puts all of them 4 past it, where one peel aligns them all.
                Shifted xs(x, shift), ys(y, 3 * shift), zs(z, 5 * shift);
                for (int level = 0; level < 3; ++level) {
                    if (!available[level]) {
                        continue;
                    }
                    // Exactly `count` outputs, plus nothing: a write beyond them is an ASan
                    // report.
                    Shifted out(std::vector<float>(n + 1, -12345.0f), 7 * shift);
                    kernels[level](c.dims, slices.data(), xs.data(), ys.data(), zs.data(),
                                   out.data(), count);
                    // Slot n lies inside the allocation, so a write one past the last point shows
                    // up here as a lost marker value. With a count of 0 it is the only slot.
                    EXPECT_EQ(out.data()[n], -12345.0f)
                        << "level " << level << " wrote beyond " << count << " points";
                    for (std::size_t k = 0; k < n; ++k) {
                        const float want = referencePoint(c.dims, vol, x[k], y[k], z[k]);
                        // ASSERT leaves the function at the first wrong point, which avoids
                        // thousands of follow-up messages.
                        ASSERT_TRUE(sameBits(out.data()[k], want))
                            << "level " << level << " count " << count << " shift " << shift
                            << " point " << k << " (" << x[k] << ", " << y[k] << ", " << z[k]
                            << "): " << out.data()[k] << " vs " << want;
                    }
                }
            }
        }
    }
};

TEST_P(InterpKernelTests, FloatVolumesGiveTheReferenceBitsAtEveryLevel) {
    checkAllLevels<float>();
}

TEST_P(InterpKernelTests, ShortVolumesGiveTheReferenceBitsAtEveryLevel) {
    checkAllLevels<short>();
}

INSTANTIATE_TEST_SUITE_P(Volumes, InterpKernelTests,
                         ::testing::Values(VolumeCase{"Single", {1, 1, 1}, false},
                                           VolumeCase{"SmallestCube", {2, 2, 2}, false},
                                           VolumeCase{"OddSmall", {3, 2, 5}, false},
                                           VolumeCase{"FlatInX", {1, 4, 3}, false},
                                           VolumeCase{"LineInX", {5, 1, 1}, false},
                                           VolumeCase{"FlatInZ", {4, 3, 1}, false},
                                           VolumeCase{"Odd", {7, 6, 5}, false},
                                           VolumeCase{"Wide", {33, 17, 4}, false},
                                           VolumeCase{"NonFiniteSamples", {5, 4, 3}, true}),
                         [](const ::testing::TestParamInfo<VolumeCase>& info) {
                             // GoogleTest builds the test name from this, so names must be unique
                             // and free of spaces and punctuation.
                             return info.param.name;
                         });

TEST(InterpValueTests, SingleSampleVolumeReturnsItsSampleEverywhere) {
    const int dims[3] = {1, 1, 1};
    const float sample = 3.25f;
    // There is just one slice of one sample, so every corner has to come from that address,
    // whatever the coordinate.
    const float* slices[] = {&sample};
    const float x[] = {0.0f, -4.0f, 9.0f, std::numeric_limits<float>::quiet_NaN()};
    float out[4];
    interp<float>(dims, slices, x, x, x, out, 4);
    for (float v : out) {
        EXPECT_EQ(v, sample);
    }
}

TEST(InterpValueTests, ShortExtremesConvertExactlyBeforeTheDifference) {
    const int dims[3] = {2, 2, 2};
    const short s[4] = {-32768, 32767, -32768, 32767};
    const short* slices[] = {s, s};
    const float x[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const float zero[8] = {};
    float out[8];
    interp<short>(dims, slices, x, zero, zero, out, 1);
    // The difference is 65535, half of it 32767.5, and adding -32768 gives -0.5, with each step
    // exact in float.
    EXPECT_EQ(out[0], -0.5f);
    if (cpufeatures::hasAVX2()) {
        // Eight points fill one vector group, and a row this short is not peeled, so the AVX2 loop
        // computes all of them.
        interpAVX2<short>(dims, slices, x, zero, zero, out, 8);
        for (float v : out) {
            EXPECT_EQ(v, -0.5f);
        }
    }
}

TEST(InterpValueTests, LastSampleUsesTheLastCellWithFractionOne) {
    const int dims[3] = {3, 1, 1};
    const float s[3] = {1.0f, 0.1f, 0.7f};
    const float* slices[] = {s};
    const float x[2] = {2.0f, 7.0f};
    const float zero[2] = {};
    float out[2];
    interp<float>(dims, slices, x, zero, zero, out, 2);
    // Computed with the kernel's formula rather than written as s[2], because (0.7 - 0.1) + 0.1
    // may round to a neighbour of 0.7. The coordinate 7 is clamped to 2 and must give the same
    // value.
    const float want = (s[2] - s[1]) * 1.0f + s[1];
    EXPECT_EQ(out[0], want);
    EXPECT_EQ(out[1], want);
}

}  // namespace
