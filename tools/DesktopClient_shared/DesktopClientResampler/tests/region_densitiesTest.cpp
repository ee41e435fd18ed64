/*
 * Checks how regions, given as voxel masks, overwrite the densities of an image. isContainedIn
 * compares two masks by voxel counts, setROIdensities uses containment, list order and priority
 * flags to fix the order of writing, and density_overrides writes many regions in one pass.
 * alignMaskSlices moves a mask onto the slices of an image before use. Images and masks are nodes
 * whose data is read through result(), and the notifications are captured in a log and compared
 * along with the voxels.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include "DesktopClientResampler/density_overrides.h"
#include "DesktopClientResampler/elementwise_modify_if.h"
#include "DesktopClientResampler/region_densities.h"
#include "DesktopClientResampler/rotation.h"
#include "DesktopClientResampler/tests/support/expect_error.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"
#include "DesktopClientResampler/thread_split.h"
#include "tests/support/LogCapture.h"

namespace resample3d {
namespace {

using namespace testing;

// A 30 x 30 x 10 grid of 1 mm voxels; boxes are given as inclusive voxel index ranges.
system_ptr grid_system() {
    // Each triple is origin, step and number of intervals, so 29 intervals give 30 voxels.
    return regular_system({0, 1, 29}, {0, 1, 29}, {0, 1, 9});
}

// Both bounds belong to the box, so 0 to 9 spans 10 voxels. The test is on positions, which equal
// voxel indices on grids that start at 0 with step 1; on a shifted grid the numbers still mean
// positions.
struct voxel_box {
    int x0, x1, y0, y1, z0, z1;
    bool holds(double x, double y, double z) const {
        return x0 <= x && x <= x1 && y0 <= y && y <= y1 && z0 <= z && z <= z1;
    }
};

// A voxel is set if at least one box holds it, so boxes may overlap, and an empty list gives an
// empty mask. The boxes are captured by copy, so the function does not depend on the lifetime of
// the argument.
mask_node box_mask(const std::vector<voxel_box>& boxes, const system_ptr& cs = grid_system()) {
    return imported(mask_image(cs, [boxes](double x, double y, double z) {
        for (const voxel_box& b : boxes) {
            if (b.holds(x, y, z)) {
                return true;
            }
        }
        return false;
    }));
}

density_node uniform_image(float value, const system_ptr& cs = grid_system()) {
    return imported(float_image(cs, [value](double, double, double) { return value; }));
}

// The slices are indexed z first and x last, the reverse of the argument order.
float value_at(const density_node& image, int x, int y, int z) {
    return image->result()->grid()->slices[z][y][x];
}

// A: the 10 x 10 x 10 block at the origin (1000 voxels). B holds all of A but `outside` voxels
// of its column x = 9, and further voxels up to 2000 in all.
struct containment_case {
    // An empty record means that the call must log nothing.
    const char* name;
    int outside;
    bool contained;
    const char* record;
};

class ContainmentTest : public ::testing::TestWithParam<containment_case> {};

// Voxels outside B are taken from A's column x = 9 in the order y + 10 * z. Leaving out 40 of 1000
// keeps 96 per cent, which still counts as contained; leaving out 70 keeps 93 per cent, which does
// not.
TEST_P(ContainmentTest, DecidesFromVoxelCounts) {
    const containment_case& c = GetParam();
    const mask_node a = box_mask({{0, 9, 0, 9, 0, 9}});
    const auto b_image = mask_image(grid_system(), [&](double x, double y, double z) {
        if (x <= 9 && y <= 9) {
            const int index = static_cast<int>(y) + 10 * static_cast<int>(z);  // 100 per column
            return !(x == 9 && index < c.outside);
        }
        return false;
    });
    // Top up B outside A to 2000 voxels.
    Grid3D<bool>& g = *b_image->grid();
    // B holds 1000 - outside voxels so far, so 40 outside leave 1040 to add. They start at x = 12,
    // clear of A's last column at 9, so the share of A inside B stays as set. One slice takes 18 *
    // 30 = 540, so two slices are enough.
    int missing = 2000 - static_cast<int>(g.count_set());
    for (int z = 0; z < 10 && missing > 0; ++z) {
        for (int y = 0; y < 30 && missing > 0; ++y) {
            for (int x = 12; x < 30 && missing > 0; ++x, --missing) {
                g.set(x, y, z, true);
            }
        }
    }
    // Guards the setup: the expected results hold for B at twice the size of A.
    ASSERT_EQ(g.count_set(), 2000u);
    // Created after the masks are set up, so that the records come from the call under test.
    LogCapture log;
    EXPECT_EQ(isContainedIn(a, imported(b_image), "A", "B"), c.contained);
    if (c.record[0] != '\0') {
        EXPECT_EQ(log.records(), std::vector<std::string>{c.record});
    } else {
        EXPECT_TRUE(log.records().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ContainmentTest,
    ::testing::Values(
        containment_case{"WhollyInside", 0, true,
                         "\t<Notification>ROI 'A' is contained in ROI 'B', causing a swap of order "
                         "in mass density overwrite</Notification>"},
        containment_case{"FortyOutside", 40, true,
                         "\t<Notification>ROI 'A' is contained in ROI 'B' to 96 per cent, causing "
                         "a swap of order in mass density overwrite</Notification>"},
        containment_case{"SeventyOutside", 70, false, ""}),
    [](const ::testing::TestParamInfo<containment_case>& info) {
        return std::string(info.param.name);
    });

TEST(Containment, DisjointAndEmptyMasksAreNotContained) {
    LogCapture log;
    EXPECT_FALSE(isContainedIn(box_mask({{0, 3, 0, 3, 0, 3}}), box_mask({{10, 12, 10, 12, 0, 3}}),
                               "A", "B"));
    EXPECT_FALSE(isContainedIn(box_mask({{0, 3, 0, 3, 0, 3}}), box_mask({}), "A", "B"));
    // An empty first mask has no voxels of which a share could be taken, and the answer must be
    // false, not a result of dividing by zero.
    EXPECT_FALSE(isContainedIn(box_mask({}), box_mask({{0, 3, 0, 3, 0, 3}}), "A", "B"));
    EXPECT_TRUE(log.records().empty());
}

// Both masks have the same voxels, but the second is wrapped in a node with a shift of 5 along x.
// Counting voxels by index would call them identical, so the mismatch has to raise an error
// instead of giving an answer.
TEST(Containment, RefusesMasksWithDifferentTransformations) {
    const mask_node a = box_mask({{0, 3, 0, 3, 0, 3}});
    const mask_node b = boost::make_shared<rotation<image_stack<bool>>>(
        box_mask({{0, 3, 0, 3, 0, 3}}), matrix_from_rows({{1, 0, 0, 5}}));
    EXPECT_TRUE(resample3d_test::throws_exactly<std::runtime_error>(
        [&] { isContainedIn(a, b, "A", "B"); },
        "isContained: the transformations of the data containers do not match"));
}

// One region as input to setROIdensities; a negative density means that the region has no setting.
struct region {
    std::string name;
    std::vector<voxel_box> boxes;
    float density;
    bool priority;
};

// The probes check the final voxels and the records the messages in order, which also pins the
// order of writing where the probes alone would not show it.
struct override_case {
    const char* name;
    std::vector<region> regions;
    // Expected density at probe voxels (x, y, z).
    std::vector<std::pair<std::array<int, 3>, float>> probes;
    std::vector<std::string> records;
};

class OverrideOrderTest : public ::testing::TestWithParam<override_case> {};

// The region list is split into four parallel vectors, so entry i of each describes the same
// region. The background is 1, a value no region assigns, so an untouched voxel can be told apart.
TEST_P(OverrideOrderTest, WritesRegionsInContainmentAndPriorityOrder) {
    const override_case& c = GetParam();
    std::vector<mask_node> masks;
    std::vector<float> densities;
    std::vector<bool> priorities;
    std::vector<std::string> names;
    for (const region& r : c.regions) {
        masks.push_back(box_mask(r.boxes));
        densities.push_back(r.density);
        priorities.push_back(r.priority);
        names.push_back(r.name);
    }
    const density_node image = uniform_image(1.0f);
    LogCapture log;
    const density_node result = setROIdensities(masks, densities, priorities, names, image);
    for (const auto& probe : c.probes) {
        EXPECT_EQ(value_at(result, probe.first[0], probe.first[1], probe.first[2]), probe.second)
            << "at " << probe.first[0] << ", " << probe.first[1] << ", " << probe.first[2];
    }
    EXPECT_EQ(log.records(), c.records);
}

const char* contained_ab =
    "\t<Notification>ROI 'A' is contained in ROI 'B', causing a swap of order in mass density "
    "overwrite</Notification>";

// By default regions are written from last to first, so the earlier of two overlapping regions
// keeps the overlap: 'second' writes 3, then 'first' writes 2 at x = 7. If one contains the other,
// the container goes first, or it would cover the inner region. Priority regions follow the rest,
// so P ends up over N and B without a containment message. If both carry the flag, the containment
// order still applies and a second message warns. Density 0 is a real setting and gets written,
// while -1 is skipped.
INSTANTIATE_TEST_SUITE_P(
    Regions, OverrideOrderTest,
    ::testing::Values(
        override_case{
            "ContainerWrittenFirst",
            {{"B", {{0, 19, 0, 19, 0, 9}}, 2.0f, false}, {"A", {{5, 9, 5, 9, 2, 5}}, 0.5f, false}},
            {{{6, 6, 3}, 0.5f}, {{15, 15, 3}, 2.0f}, {{25, 25, 3}, 1.0f}},
            {contained_ab, "\t<Notification>ROI 'B' was assigned to mass density 2</Notification>",
             "\t<Notification>ROI 'A' was assigned to mass density 0.5</Notification>"}},
        override_case{"PriorityWrittenAfterItsContainer",
                      {{"B", {{0, 19, 0, 19, 0, 9}}, 2.0f, false},
                       {"P", {{5, 9, 5, 9, 2, 5}}, 0.25f, true},
                       {"N", {{3, 12, 3, 12, 1, 6}}, 3.0f, false}},
                      {{{6, 6, 3}, 0.25f}, {{11, 11, 3}, 3.0f}, {{15, 15, 3}, 2.0f}},
                      {"\t<Notification>ROI 'N' is contained in ROI 'B', causing a swap of order "
                       "in mass density overwrite</Notification>",
                       "\t<Notification>ROI 'B' was assigned to mass density 2</Notification>",
                       "\t<Notification>ROI 'N' was assigned to mass density 3</Notification>",
                       "\t<Notification>ROI 'P' was assigned to mass density 0.25</Notification>"}},
        override_case{
            "TwoPriorityRegionsInnerLast",
            {{"B", {{0, 19, 0, 19, 0, 9}}, 2.0f, true}, {"A", {{5, 9, 5, 9, 2, 5}}, 0.5f, true}},
            {{{6, 6, 3}, 0.5f}, {{15, 15, 3}, 2.0f}},
            {contained_ab,
             "\t<Notification>Two overlapping ROIs, 'A' and 'B' both carried the "
             "priority flag. Result of density overwrite could be random</Notification>",
             "\t<Notification>ROI 'B' was assigned to mass density 2</Notification>",
             "\t<Notification>ROI 'A' was assigned to mass density 0.5</Notification>"}},
        override_case{
            "EarlierOfTwoOverlappingKeepsTheOverlap",
            {{"first", {{0, 9, 0, 9, 0, 9}}, 2.0f, false},
             {"second", {{5, 14, 0, 9, 0, 9}}, 3.0f, false}},
            {{{7, 5, 5}, 2.0f}, {{2, 5, 5}, 2.0f}, {{12, 5, 5}, 3.0f}},
            {"\t<Notification>ROI 'second' was assigned to mass density "
             "3</Notification>",
             "\t<Notification>ROI 'first' was assigned to mass density 2</Notification>"}},
        override_case{"NegativeSettingSkippedZeroWritten",
                      {{"skip", {{0, 9, 0, 9, 0, 9}}, -1.0f, false},
                       {"air", {{5, 14, 0, 9, 0, 9}}, 0.0f, false}},
                      {{{2, 5, 5}, 1.0f}, {{7, 5, 5}, 0.0f}},
                      {"\t<Notification>ROI 'air' was assigned to mass density 0</Notification>"}},
        override_case{"NamesAreEscaped",
                      {{"a&<b>", {{0, 9, 0, 9, 0, 9}}, 2.0f, false}},
                      {{{2, 5, 5}, 2.0f}},
                      {"\t<Notification>ROI 'a&#38;&#60;b&#62;' was assigned to mass density "
                       "2</Notification>"}}),
    [](const ::testing::TestParamInfo<override_case>& info) {
        return std::string(info.param.name);
    });

// With nothing to write, the very same node must come back, not an equal copy, and nothing is
// logged.
TEST(Overrides, NoRegionWithASettingReturnsTheImageNode) {
    std::vector<mask_node> masks = {box_mask({{0, 3, 0, 3, 0, 3}})};
    const density_node image = uniform_image(1.0f);
    LogCapture log;
    EXPECT_EQ(setROIdensities(masks, {-1.0f}, {false}, {"x"}, image), image);
    EXPECT_TRUE(log.records().empty());
}

// NaN is not less than zero, so a test for negative values would not skip it; it needs its own
// refusal, or it would be written into the voxels.
TEST(Overrides, RefusesADensityThatIsNotANumber) {
    std::vector<mask_node> masks = {box_mask({{0, 3, 0, 3, 0, 3}})};
    EXPECT_THROW(setROIdensities(masks, {std::nanf("")}, {false}, {"x"}, uniform_image(1.0f)),
                 std::out_of_range);
}

// The one-pass overrides give exactly what a chain of one node per region gives, on any
// number of workers.
TEST(Overrides, OnePassEqualsTheChainOfSingleOverrides) {
    const system_ptr cs = grid_system();
    // The value varies along all three axes, so a voxel that is changed or moved by mistake is
    // likely to show.
    const density_node image = imported(float_image(
        cs, [](double x, double y, double z) { return static_cast<float>(x * 0.37 + y - z); }));
    // The first three regions overlap, so the order of writing matters, and one value is 0. The
    // last mask has its own smaller grid with x from 5 to 15, y from 3 to 15 and z from 2 to 7, so
    // its indices must be shifted to match the image.
    const std::vector<mask_node> masks = {
        box_mask({{0, 19, 0, 19, 0, 9}}), box_mask({{5, 9, 5, 9, 2, 5}, {20, 25, 3, 4, 0, 0}}),
        box_mask({{3, 12, 3, 12, 1, 6}}),
        box_mask({{6, 12, 4, 9, 3, 5}, {14, 15, 13, 14, 6, 6}},
                 regular_system({5, 1, 10}, {3, 1, 12}, {2, 1, 5}))};
    const std::vector<float> values = {2.0f, 0.0f, 3.5f, 1.25f};
    // The reference result: each node takes the one before as its input, so later regions
    // overwrite earlier ones.
    density_node chain = image;
    for (std::size_t i = 0; i < masks.size(); ++i) {
        chain =
            boost::make_shared<density_override>(chain, masks[i], assign_where{true, values[i]});
    }
    const Grid3D<float>& a = *chain->result()->grid();
    // 9 does not divide the 10 slices evenly and 20 exceeds them, so uneven and surplus workers
    // are covered as well as a single one.
    for (const unsigned processors : {1u, 2u, 4u, 9u, 20u}) {
        // Needs a name to stay alive until the end of the loop body, because the count has to be
        // in force when result() is called below.
        const thread_split::processor_count_override seam(processors);
        const auto fused = boost::make_shared<density_overrides>(image);
        for (std::size_t i = 0; i < masks.size(); ++i) {
            fused->add(masks[i], values[i]);
        }
        const Grid3D<float>& b = *fused->result()->grid();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Exact equality, because the overrides assign values and calculate none. Stopping at
            // the first difference avoids thousands of messages.
            ASSERT_EQ(a.values[i], b.values[i]) << "voxel " << i << ", " << processors;
        }
    }
}

// Once its result exists the one-pass node holds neither the image nor the masks, so their
// grids can go while the overrides live on.
TEST(Overrides, OnePassLetsItsInputsGoOnceEvaluated) {
    density_node image = uniform_image(1.0f);
    mask_node mask = box_mask({{0, 3, 0, 3, 0, 3}});
    // Weak pointers watch the inputs without keeping them alive.
    const boost::weak_ptr<algorithm<image_stack<float>>> image_alive = image;
    const boost::weak_ptr<algorithm<image_stack<bool>>> mask_alive = mask;
    const auto fused = boost::make_shared<density_overrides>(image);
    fused->add(mask, 2.0f);
    // The test gives up its own references, so from here on the one-pass node is what keeps the
    // inputs alive. They must still exist before evaluation and be gone after it, while the node
    // itself lives on.
    image.reset();
    mask.reset();
    EXPECT_FALSE(image_alive.expired());
    EXPECT_EQ(fused->result()->grid()->slices[1][1][1], 2.0f);
    EXPECT_TRUE(image_alive.expired());
    EXPECT_TRUE(mask_alive.expired());
}

// Comparing node pointers shows that no resampling step was put in between when the slices already
// match.
TEST(AlignMaskSlices, MaskOnTheImageSlicesIsUsedUnchanged) {
    const mask_node mask = box_mask({{0, 3, 0, 3, 2, 5}});
    EXPECT_EQ(alignMaskSlices(mask, uniform_image(1.0f)), mask);
}

TEST(AlignMaskSlices, MisalignedMaskIsResampledOntoTheImageSlices) {
    // Mask slices at 0.5, 1.5, ... between the image's slices at 0, 1, ...
    const system_ptr mask_cs = regular_system({0, 1, 29}, {0, 1, 29}, {0.5, 1, 5});
    const mask_node mask =
        imported(mask_image(mask_cs, [](double x, double, double) { return x < 5; }));
    const mask_node aligned = alignMaskSlices(mask, uniform_image(1.0f));
    ASSERT_NE(aligned, mask);
    const auto z = aligned->result()->coordinate_system()->z();
    ASSERT_EQ(z->number_of_ticks(), 5u);  // image slices 1 ... 5 lie within 0.5 ... 5.5
    EXPECT_DOUBLE_EQ(z->origin(), 1.0);
    EXPECT_DOUBLE_EQ(z->end(), 5.0);
    // x = 2 and x = 7 lie on either side of the edge at 5. Slice 0 of the aligned mask is the
    // image slice at 1, half-way between the mask slices at 0.5 and 1.5, so the shape has to
    // survive interpolation.
    EXPECT_TRUE(aligned->result()->grid()->get(2, 2, 0));
    EXPECT_FALSE(aligned->result()->grid()->get(7, 2, 0));
}

struct single_slice_case {
    double image_slice;
    double second_tick;
};

class SingleSliceTest : public ::testing::TestWithParam<single_slice_case> {};

// One image slice within a misaligned mask: the target axis gets a second tick above it.
TEST_P(SingleSliceTest, GetsASecondTickAbove) {
    const single_slice_case& c = GetParam();
    // The image slices are 10 apart and the mask reaches from 0.4 below the first to 0.4 above it,
    // so exactly one image slice falls within. An axis needs at least two ticks, hence the extra
    // one.
    const system_ptr image_cs = regular_system({0, 1, 9}, {0, 1, 9}, {c.image_slice, 10, 2});
    const system_ptr mask_cs =
        regular_system({0, 1, 9}, {0, 1, 9}, {c.image_slice - 0.4, 0.8, 1});  // straddles it
    const mask_node mask =
        imported(mask_image(mask_cs, [](double, double, double) { return true; }));
    const mask_node aligned = alignMaskSlices(mask, uniform_image(1.0f, image_cs));
    const auto z = aligned->result()->coordinate_system()->z();
    ASSERT_EQ(z->number_of_ticks(), 2u);
    EXPECT_DOUBLE_EQ(z->origin(), c.image_slice);
    EXPECT_DOUBLE_EQ(z->end(), c.second_tick);
}

// The gap is one hundredth of the distance from zero, 0.5 at both 50 and -50. At 0 that would
// leave no gap, so 0.01 is used. For -50 the gap must be added to give -49.5; scaling the position
// by 1.01 would give -50.5, below the first tick, and the ticks would not ascend.
INSTANTIATE_TEST_SUITE_P(Positions, SingleSliceTest,
                         ::testing::Values(single_slice_case{50.0, 50.5},
                                           single_slice_case{0.0, 0.01},
                                           single_slice_case{-50.0, -49.5}));

}  // namespace
}  // namespace resample3d
