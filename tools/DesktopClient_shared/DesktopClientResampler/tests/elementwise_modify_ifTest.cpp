/*
 * Checks the nodes that change voxels only where a second container's condition holds, and the
 * tick matching that relates two grids of different extent. Images and masks are built from
 * lambdas over voxel coordinates, wrapped as nodes and evaluated through result(), so the expected
 * voxel can be recomputed from its indices. The node tests repeat the run for several worker
 * counts, as the outcome must not depend on the split. The tick tests need no nodes: match_ticks
 * maps source ticks to target indices, and matched_span reduces that map to the index range that
 * has matches.
 */
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "DesktopClientResampler/elementwise_modify_if.h"
#include "DesktopClientResampler/match_ticks.h"
#include "DesktopClientResampler/rotation.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {
namespace {

using namespace testing;

// The third number of an axis counts steps, not ticks, so this grid has 10 x 10 x 5 voxels.
system_ptr image_system() {
    return regular_system({0, 1, 9}, {0, 1, 9}, {0, 1, 4});
}

TEST(ElementwiseModifyIf, DifferentPendingTransformationsFailInTheConstructor) {
    // The image carries a pending rotation of 90 degrees and the mask none, so equal voxel indices
    // no longer mean the same place in both.
    const auto data = boost::make_shared<rotation<image_stack<float>>>(
        imported(float_image(image_system(), [](double, double, double) { return 1.0f; })),
        rotation_about_z(90));
    const auto condition =
        imported(mask_image(image_system(), [](double, double, double) { return true; }));
    // The message is compared too, and FAIL() covers the case that nothing is thrown. No result is
    // requested here, so the mismatch has to be found on construction.
    try {
        density_override node(data, condition, assign_where{true, 1.2f});
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "elementwise_modify_if: the transformations of the data container and "
                     "modifying condition container do not match");
    }
}

// The parameter is the flag given to assign_where: the mask bit value that selects a voxel for
// overwriting.
class DensityOverride : public ::testing::TestWithParam<bool> {};

// The pass runs over z slabs on the workers: every worker count gives the same voxels, also
// more workers than slices.
TEST_P(DensityOverride, WritesTheValueWhereTheMaskEqualsTheFlagInsideTheMaskExtent) {
    const bool flag = GetParam();
    const auto data =
        imported(float_image(image_system(), [](double x, double, double) { return x + 0.5f; }));
    // The mask covers x 2..6, y 0..9 and z 1..3 of the image; its bit is set for x <= 4.
    const auto mask_cs = regular_system({2, 1, 4}, {0, 1, 9}, {1, 1, 2});
    const auto condition =
        imported(mask_image(mask_cs, [](double x, double, double) { return x <= 4; }));
    for (unsigned workers : {1u, 2u, 7u}) {
        // One processor is not counted as a worker, hence the + 1. Seven workers exceed the five
        // slices, so some of them get nothing to do.
        thread_split::processor_count_override processors(workers + 1);
        const auto node =
            boost::make_shared<density_override>(data, condition, assign_where{flag, 1.2f});
        const auto out = node->result();
        EXPECT_EQ(out->coordinate_system(), data->raw_result()->coordinate_system());
        const Grid3D<float>& g = *out->grid();
        for (int k = 0; k < g.nz; ++k) {
            for (int j = 0; j < g.ny; ++j) {
                for (int i = 0; i < g.nx; ++i) {
                    // Outside the mask's extent there is no bit to compare, so those voxels keep
                    // their value for either flag. In slice 2 with flag true, x = 3 becomes 1.2
                    // and x = 5 stays 5.5; with false, x = 5 becomes 1.2 and x = 3 stays 3.5. x =
                    // 8 stays 8.5 both times.
                    const bool in_mask = i >= 2 && i <= 6 && k >= 1 && k <= 3;
                    const bool bit = i <= 4;
                    const float expected = in_mask && bit == flag ? 1.2f : i + 0.5f;
                    // Exact comparison works here: a voxel is either the literal 1.2f or i + 0.5,
                    // which a float holds without rounding.
                    EXPECT_EQ(g.slices[k][j][i], expected) << i << "," << k << " " << workers;
                }
            }
        }
        EXPECT_EQ(node->raw_result(), out);
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, DensityOverride, ::testing::Bool());

TEST(ElementwiseModifyIf, MaskUnionIgnoresConditionBitsOutsideThePredecessor) {
    const auto a_cs = regular_system({0, 1, 5}, {0, 1, 5}, {0, 1, 1});
    const auto b_cs = regular_system({3, 1, 5}, {0, 1, 5}, {0, 1, 1});
    const auto a = imported(mask_image(a_cs, [](double x, double, double) { return x < 1; }));
    const auto b = imported(mask_image(b_cs, [](double, double y, double) { return y < 2; }));
    for (unsigned workers : {1u, 2u, 7u}) {
        thread_split::processor_count_override processors(workers + 1);
        const auto out = boost::make_shared<mask_unite>(a, b, mask_union{})->result();
        const Grid3D<bool>& g = *out->grid();
        EXPECT_EQ(g.nx, 6);
        for (int k = 0; k < 2; ++k) {
            for (int j = 0; j < 6; ++j) {
                for (int i = 0; i < 6; ++i) {
                    EXPECT_EQ(g.get(i, j, k), i < 1 || (i >= 3 && j < 2))
                        << i << "," << j << "," << k << " " << workers;
                }
            }
        }
    }
}

// In expected, entry i is the target index for source tick i, or no_matching_tick. As an empty
// list marks a throw, a case whose proper result is an empty map cannot be expressed here.
struct match_case {
    const char* name;
    std::vector<double> source;
    std::vector<double> target;
    tick_matching matching;
    std::vector<std::uint32_t> expected;  // empty: out_of_range expected
    std::string message_start;
};

// gtest finds this overload by argument-dependent lookup and prints the name of a failing case;
// without it the bytes of the struct would be dumped.
void PrintTo(const match_case& c, std::ostream* os) {
    *os << c.name;
}

class MatchTicks : public ::testing::TestWithParam<match_case> {};

TEST_P(MatchTicks, PairsEqualTicksWithinTheUsesTolerance) {
    const match_case& c = GetParam();
    const auto source = make_range(c.source);
    const auto target = make_range(c.target);
    if (c.expected.empty()) {
        try {
            match_ticks(source, target, c.matching);
            FAIL();
        } catch (const std::out_of_range& error) {
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            EXPECT_EQ(std::string(error.what()).rfind(c.message_start, 0), 0u) << error.what();
        }
    } else {
        const std::vector<std::uint32_t> map = match_ticks(source, target, c.matching);
        EXPECT_EQ(map, c.expected);
        // The matched ticks are contiguous: exactly those of the span have a match.
        const auto span = matched_span(map);
        for (std::uint32_t i = 0; i < map.size(); ++i) {
            EXPECT_EQ(map[i] != no_matching_tick, span.first <= i && i < span.second) << i;
        }
    }
}

constexpr std::uint32_t none = no_matching_tick;

// A tick off by 1e-10 still matches, while 3.5 lies past the last target tick and is left
// unmatched. An unmatched tick inside the target range throws instead: 2 lies between 0 and 3, and
// 3 is closer. Containment matching accepts a distance of 0.005 and refuses 0.05.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTicks,
    ::testing::Values(
        match_case{"tiny_beyond_last",
                   {0, 1, 2, 3 + 1e-10},
                   {0, 1, 2, 3},
                   masking_tick_matching,
                   {0, 1, 2, 3},
                   ""},
        match_case{"half_mm_beyond_last",
                   {1, 2, 3, 3.5},
                   {0, 1, 2, 3},
                   masking_tick_matching,
                   {1, 2, 3, none},
                   ""},
        match_case{"finer_spacing_inside",
                   {0, 2, 4, 6},
                   {0, 3, 6},
                   masking_tick_matching,
                   {},
                   "elementwise_modify_if: found a tick inside the predecessor range that does "
                   "not exist in condition range. (2 - closest in condition range 3)"},
        match_case{"containment_close",
                   {27.005, 30.005},
                   {24, 27, 30, 33},
                   containment_tick_matching,
                   {1, 2},
                   ""},
        match_case{"containment_far",
                   {27.05, 30.05},
                   {24, 27, 30, 33},
                   containment_tick_matching,
                   {},
                   "elementwise_modify_if: found a tick inside the source range that does not "
                   "exist in target range. (27.05 - closest in target range 27)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct span_case {
    std::vector<std::uint32_t> map;
    std::pair<std::uint32_t, std::uint32_t> span;
};

TEST(MatchedSpan, IsTheHalfOpenRangeOfMatchedIndices) {
    const std::uint32_t none = no_matching_tick;
    // Spans index the map, not the target: {none, 4, 5, none} gives [1, 3) whatever the matched
    // values are. A map without matches, empty or not, gives {0, 0}.
    const std::vector<span_case> cases = {{{}, {0, 0}},
                                          {{none, none}, {0, 0}},
                                          {{0, 1, 2}, {0, 3}},
                                          {{none, 4, 5, none}, {1, 3}},
                                          {{none, none, 0}, {2, 3}},
                                          {{7, none}, {0, 1}}};
    for (const span_case& c : cases) {
        EXPECT_EQ(matched_span(c.map), c.span) << c.map.size() << " indices";
    }
}

}  // namespace
}  // namespace resample3d
