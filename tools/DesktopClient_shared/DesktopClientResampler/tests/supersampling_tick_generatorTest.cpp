/*
 * Checks the offsets, relative to a tick, at which supersampling_tick_generator places
 * sub-samples, given the distances to the neighbouring ticks. A table covers interior and edge
 * ticks for several n, and a second test covers the refused distances with their exact messages.
 */
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopClientResampler/supersampling_tick_generator.h"

namespace resample3d {
namespace {

struct offsets_case {
    unsigned n;
    double left, right;
    std::vector<double> expected;
};

void PrintTo(const offsets_case& c, std::ostream* os) {
    *os << "n=" << c.n << " left=" << c.left << " right=" << c.right;
}

class SupersamplingTickGenerator : public ::testing::TestWithParam<offsets_case> {};

// The expected values follow a step of distance / (n + 1) on each side. Odd n puts samples at half
// steps: n=3 with left 8 has step 2 and gives -3, -1. Even n uses whole steps plus the tick
// itself: n=2 with 3 and 6 gives -1, 2, 0. A side of distance zero adds no offsets of its own, and
// the tick then appears once. Order counts: left side, right side, then 0, the farther offset
// first on a side.
TEST_P(SupersamplingTickGenerator, PlacesSubSamplesAtTheCentresOfEqualParts) {
    const offsets_case& c = GetParam();
    const std::vector<double> got = supersampling_tick_generator(c.n, c.left, c.right);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], c.expected[i], 1e-15) << i;
    }
}

// Interior ticks with left distance 3 and right distance 6, first and last ticks.
INSTANTIATE_TEST_SUITE_P(
    Table, SupersamplingTickGenerator,
    ::testing::Values(offsets_case{0, 3, 6, {0}}, offsets_case{0, 0, 6, {0}},
                      offsets_case{1, 3, 6, {-0.75, 1.5}}, offsets_case{1, 0, 6, {1.5, 0}},
                      offsets_case{1, 3, 0, {-0.75, 0}}, offsets_case{2, 3, 6, {-1, 2, 0}},
                      offsets_case{2, 0, 6, {2, 0}}, offsets_case{2, 3, 0, {-1, 0}},
                      offsets_case{3, 8, 16, {-3, -1, 6, 2}}, offsets_case{3, 0, 16, {6, 2, 0}},
                      offsets_case{3, 8, 0, {-3, -1, 0}}));

TEST(SupersamplingTickGenerator, RefusesNegativeAndMissingDistances) {
    // One zero distance is legal, as at the first or last tick; a negative one, or two zeros, is
    // refused.
    const struct {
        double left, right;
        const char* text;
    } cases[] = {
        {-1, 2,
         "supersampling_tick_generator: distance to the left must be greater than zero, got -1"},
        {2, -0.5,
         "supersampling_tick_generator: distance to the right must be greater than zero, got -0.5"},
        {0, 0,
         "supersampling_tick_generator: supersampling cannot be used if the tick mark is not "
         "surrounded by spaces, all sides were zero"},
    };
    for (const auto& c : cases) {
        try {
            supersampling_tick_generator(2, c.left, c.right);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

}  // namespace
}  // namespace resample3d
