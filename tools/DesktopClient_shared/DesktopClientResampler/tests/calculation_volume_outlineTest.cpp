/*
 * Checks two operations on density images: clearing low density that is connected to the
 * surroundings, and clearing what lies outside a union of masks while measuring the dense volume
 * removed. The threshold tests draw a slice as text, turn it into an image node with slice_image,
 * run the operation and read it back with picture, so that input and expectation can be compared
 * by eye. The mask tests build images and masks from functions of the coordinates and compare
 * voxel by voxel. Values are compared exactly, since an operation either keeps a voxel or sets it
 * to zero.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopClientResampler/calculation_volume_outline.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {
namespace {

using namespace testing;

// One slice drawn as characters: '#' 1.0 (dense), 'o' 0.1 (low density), '.' 0 (vacuum),
// 'x' 0.6 (dense but below a threshold of 0.8).
density_node slice_image(const std::vector<std::string>& rows, int slices = 1) {
    // The first row sets the width, so there must be at least one row and the others must be no
    // shorter than the first.
    const int ny = static_cast<int>(rows.size());
    const int nx = static_cast<int>(rows[0].size());
    // Each axis is given as origin, spacing and number of intervals, so nx voxels need nx - 1
    // intervals. With spacing 1 a coordinate equals its index, which lets the lambda below index
    // the text directly. The z axis gets at least one interval, so even slices = 1 yields two
    // slices with the same picture.
    const system_ptr cs = regular_system(
        {0, 1, static_cast<std::uint32_t>(nx - 1)}, {0, 1, static_cast<std::uint32_t>(ny - 1)},
        {0, 2, static_cast<std::uint32_t>(std::max(slices - 1, 1))});
    return imported(float_image(cs, [&rows](double x, double y, double) {
        switch (rows[static_cast<int>(y)][static_cast<int>(x)]) {
            case '#':
                return 1.0f;
            case 'o':
                return 0.1f;
            case 'x':
                return 0.6f;
            default:
                return 0.0f;
        }
    }));
}

std::vector<std::string> picture(const density_node& image, int z = 0) {
    const Grid3D<float>& g = *image->result()->grid();
    std::vector<std::string> rows;
    for (int y = 0; y < g.ny; ++y) {
        std::string row;
        for (int x = 0; x < g.nx; ++x) {
            // Exact comparison works because slice_image writes the same float literals. Any other
            // value becomes '?', so a voxel that was altered rather than kept or cleared fails the
            // comparison visibly.
            const float v = g.slices[z][y][x];
            row += v == 1.0f ? '#' : v == 0.1f ? 'o' : v == 0.6f ? 'x' : v == 0.0f ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

struct threshold_case {
    const char* name;
    float threshold;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

class ThresholdTest : public ::testing::TestWithParam<threshold_case> {};

// Reads back slice 0 alone, the default of picture.
TEST_P(ThresholdTest, ClearsTheLowDensitySurroundings) {
    const threshold_case& c = GetParam();
    EXPECT_EQ(picture(applyExternalDensityThreshold(slice_image(c.before), c.threshold)), c.after);
}

// Low density goes if a path of low voxels joins it to the surroundings, and stays if dense voxels
// or vacuum cut it off. In VacuumStopsTheFill the '.' in column 5 separates the channel: the part
// to its right is cleared, while the "oo" to its left keeps 0.1. In DenseBelowThresholdIsCleared
// 0.6 is under 0.8, so the 'x' border goes but the enclosed "xx" remains.
INSTANTIATE_TEST_SUITE_P(
    Slices, ThresholdTest,
    ::testing::Values(
        threshold_case{"EnclosedCavityKeepsItsValues",
                       0.5f,
                       {"oooooooooo", "o########o", "o########o", "o##oooo##o", "o##oooo##o",
                        "o########o", "o########o", "oooooooooo"},
                       {"..........", ".########.", ".########.", ".##oooo##.", ".##oooo##.",
                        ".########.", ".########.", ".........."}},
        threshold_case{"ConnectedLowRegionIsCleared",
                       0.5f,
                       {"oooooooooo", "o########o", "o########o", "o##ooooooo", "o##oooo##o",
                        "o########o", "o########o", "oooooooooo"},
                       {"..........", ".########.", ".########.", ".##.......", ".##....##.",
                        ".########.", ".########.", ".........."}},
        threshold_case{"VacuumStopsTheFill",
                       0.5f,
                       {"oooooooooo", "o########o", "o########o", "o##oo.oooo", "o##oo.o##o",
                        "o########o", "o########o", "oooooooooo"},
                       {"..........", ".########.", ".########.", ".##oo.....", ".##oo..##.",
                        ".########.", ".########.", ".........."}},
        threshold_case{
            "DenseBelowThresholdIsCleared",
            0.8f,
            {"xxxxxxxx", "x######x", "x######x", "x##xx##x", "x######x", "x######x", "xxxxxxxx"},
            {"........", ".######.", ".######.", ".##xx##.", ".######.", ".######.", "........"}},
        // The outline edge and a plug in a channel from the seed line are
        // exactly at the threshold: both count as dense.
        threshold_case{"VoxelAtTheThresholdIsDense",
                       0.6f,
                       {"oooooooooo", "oxxxxxxxxo", "ox#o####xo", "ox#x####xo", "ox#oo###xo",
                        "ox######xo", "ox######xo", "oxxxxxxxxo", "oooooooooo"},
                       {"..........", ".xxxxxxxx.", ".x#.####x.", ".x#x####x.", ".x#oo###x.",
                        ".x######x.", ".x######x.", ".xxxxxxxx.", ".........."}},
        // A channel from its only seed on the line above the bottom that runs
        // up, right, down and left: the fill must step in all four directions.
        threshold_case{"FillStepsInEveryDirection",
                       0.5f,
                       {"oooooooooooooo", "o############o", "o############o", "o############o",
                        "o###ooooo####o", "o###o###o####o", "o###o###o####o", "o###o#ooo####o",
                        "o###o########o", "o###o########o", "o############o", "oooooooooooooo"},
                       {"..............", ".############.", ".############.", ".############.",
                        ".###.....####.", ".###.###.####.", ".###.###.####.", ".###.#...####.",
                        ".###.########.", ".###.########.", ".############.", ".............."}},
        threshold_case{"SliceWithoutDenseVoxelsBecomesVacuum",
                       0.5f,
                       {"oooo", "oooo", "oooo"},
                       {"....", "....", "...."}}),
    [](const ::testing::TestParamInfo<threshold_case>& info) {
        return std::string(info.param.name);
    });

TEST(Threshold, ZeroOrBelowReturnsTheImageNode) {
    // Comparing the nodes themselves, not their voxels, shows that no new node is put in front of
    // the image for these thresholds.
    const density_node image = slice_image({"oo", "o#"});
    for (const float t : {0.0f, -1.0f}) {
        EXPECT_EQ(applyExternalDensityThreshold(image, t), image) << t;
    }
}

TEST(Threshold, RefusesAThresholdThatIsNotANumber) {
    // NaN compares false with every number, so a plain "zero or below" test does not catch it and
    // it needs a refusal of its own.
    EXPECT_THROW(applyExternalDensityThreshold(slice_image({"oo", "o#"}), std::nanf("")),
                 std::out_of_range);
}

TEST(Threshold, LeavesTheInputUntouched) {
    const density_node image = slice_image({"ooo", "o#o", "ooo"});
    // The returned node is dropped on purpose; what matters is that the source image still shows
    // its old values afterwards.
    applyExternalDensityThreshold(image, 0.5f);
    EXPECT_EQ(picture(image), (std::vector<std::string>{"ooo", "o#o", "ooo"}));
}

TEST(ClearLowDensityRegion, ClearsTheFourConnectedRegionOfTheSeed) {
    const density_node image = slice_image({"oo.o", "o#.o", "...o"});
    // The fill writes into the grid it is given, so it gets a copy and not the grid held by the
    // node.
    Grid3D<float> grid = *image->result()->grid();
    std::vector<std::pair<int, int>> stack;
    // The seed is voxel (0, 0, 0). From there the fill reaches (1, 0) and (0, 1) in x and y, is
    // stopped by the dense voxel at (1, 1), and cannot pass the vacuum in column 2 and row 2. The
    // caller supplies the stack, which must be empty again on return.
    clearLowDensityRegion(grid, 0, 0, 0, 0.5f, stack);
    EXPECT_EQ(grid.slices[0][0][0], 0.0f);
    EXPECT_EQ(grid.slices[0][0][1], 0.0f);
    EXPECT_EQ(grid.slices[0][1][0], 0.0f);
    EXPECT_EQ(grid.slices[0][1][1], 1.0f);
    EXPECT_EQ(grid.slices[0][0][3], 0.1f);  // cut off by vacuum
    EXPECT_TRUE(stack.empty());
}

// 40 x 30 voxels of 1 mm, 3 slices 2 mm apart; the mask covers x < 10.
TEST(RoiOutline, ClearsOutsideTheMasksAndMeasuresTheDenseVolume) {
    const system_ptr cs = regular_system({0, 1, 39}, {0, 1, 29}, {0, 2, 2});
    // Outside the mask: columns 10 ... 19 dense (10 x 30 x 3 = 900 voxels above 0.5), columns
    // 20 ... 29 exactly 0.5 (not counted), columns 30 ... 39 at 0.2.
    const density_node image = imported(float_image(cs, [](double x, double, double) {
        return x < 20 ? 1.0f : x < 30 ? 0.5f : 0.2f;
    }));
    // Neither mask covers x < 10 alone: one ends before x = 5 and the other starts there. Keeping
    // all ten columns therefore requires the union of the two.
    std::vector<mask_node> masks = {
        imported(mask_image(cs, [](double x, double y, double) { return x < 5 && y < 30; })),
        imported(mask_image(cs, [](double x, double, double) { return x >= 5 && x < 10; }))};
    // A volume cannot be negative, so the starting value -1 would reveal a call that does not
    // write its result.
    float volume = -1;
    const density_node result = applyROIoutline(masks, image, volume);
    const Grid3D<float>& g = *result->result()->grid();
    for (int z = 0; z < g.nz; ++z) {
        for (int y = 0; y < g.ny; ++y) {
            for (int x = 0; x < g.nx; ++x) {
                ASSERT_EQ(g.slices[z][y][x], x < 10 ? 1.0f : 0.0f) << x << " " << y << " " << z;
            }
        }
    }
    // The 900 cleared dense voxels measure 1 x 1 x 2 mm each, which makes 1800 cubic millimetres;
    // the factor 0.001 turns that into 1.8 cubic centimetres. Columns 0 to 9 are dense too but are
    // kept, so they do not count.
    EXPECT_FLOAT_EQ(volume, 900 * 1 * 1 * 2 * 0.001f);
}

TEST(RoiOutline, FifteenHundredDenseVoxelsOnTwoMillimetreSlicesAreThreeCubicCentimetres) {
    const system_ptr cs = regular_system({0, 1, 24}, {0, 1, 19}, {10, 2, 2});  // 500 per slice
    const density_node image =
        imported(float_image(cs, [](double, double, double) { return 1.5f; }));
    // The mask starts at x = 100 while the image ends at x = 24, so it protects no voxel and the
    // whole image is cleared and measured.
    std::vector<mask_node> masks = {
        imported(mask_image(regular_system({100, 1, 1}, {0, 1, 1}, {10, 2, 2}),
                            [](double, double, double) { return true; }))};
    float volume = 0;
    applyROIoutline(masks, image, volume);
    // 25 x 20 voxels on 3 slices are 1500 voxels of 2 cubic millimetres, thus 3000 cubic
    // millimetres or 3 cubic centimetres.
    EXPECT_FLOAT_EQ(volume, 3.0f);
}

// Masks on parts of the image's grid (one reaching beyond it): the outline keeps exactly the
// voxels of their union and counts the dense ones it clears, on any number of workers.
TEST(RoiOutline, KeepsTheUnionOfMasksOnPartsOfTheGridOnAnyNumberOfWorkers) {
    const system_ptr cs = regular_system({0, 1, 30}, {0, 1, 22}, {0, 2, 12});
    // The fractional part gives values from 0 up to but not including 1 that vary along all three
    // axes, so a voxel taken from a wrong place is likely to show.
    const auto density = [](double x, double y, double z) {
        return static_cast<float>(std::fmod(x * 0.37 + y * 0.11 + z * 0.05, 1.0));
    };
    // The three axis specs give the mask its own small grid, which is cut further by the ball.
    struct part {
        axis_spec x, y, z;
        double cx, cy, cz, r;  // the mask is the ball of radius r about (cx, cy, cz)
    };
    // The second part runs to x = 34, y = 26 and z = 30, past the image's 30, 22 and 24. The third
    // part's ball has radius 30 and contains its whole box, so that mask is a full block. It
    // overlaps the first part, for example at (12, 8, 10), where a voxel must still be treated as
    // kept once.
    const std::vector<part> parts = {{{3, 1, 10}, {2, 1, 12}, {4, 2, 5}, 8, 8, 10, 6},
                                     {{20, 1, 14}, {10, 1, 16}, {14, 2, 8}, 28, 18, 20, 9},
                                     {{12, 1, 4}, {0, 1, 22}, {0, 2, 12}, 14, 11, 12, 30}};
    // Repeats the mask test independently of the grids: a point must lie within the part's box,
    // ends included, and within its ball. The box test matters for the third part, whose ball is
    // far larger than its box.
    const auto in_part = [](const part& p, double x, double y, double z) {
        const double dx = x - p.cx, dy = y - p.cy, dz = z - p.cz;
        return x >= p.x.origin && x <= p.x.origin + p.x.spacing * p.x.intervals &&
               y >= p.y.origin && y <= p.y.origin + p.y.spacing * p.y.intervals &&
               z >= p.z.origin && z <= p.z.origin + p.z.spacing * p.z.intervals &&
               dx * dx + dy * dy + dz * dz <= p.r * p.r;
    };
    std::uint64_t cleared_dense = 0;
    const density_node image = imported(float_image(cs, density));
    const Grid3D<float>& before = *image->result()->grid();
    std::vector<float> expected(before.size());
    std::size_t index = 0;
    for (int k = 0; k < before.nz; ++k) {
        for (int j = 0; j < before.ny; ++j) {
            // index runs along with x fastest, then y, then z, the order in which the flat values
            // array is read here. Changing the nesting of the loops would pair voxels with the
            // wrong coordinates.
            for (int i = 0; i < before.nx; ++i, ++index) {
                const double x = cs->x()->tick(i), y = cs->y()->tick(j), z = cs->z()->tick(k);
                bool inside = false;
                for (const part& p : parts) {
                    inside = inside || in_part(p, x, y, z);
                }
                expected[index] = inside ? before.values[index] : 0.0f;
                // Strictly above 0.5 counts as dense, matching the test above in which voxels of
                // exactly 0.5 are left out of the volume.
                cleared_dense += !inside && before.values[index] > 0.5f ? 1 : 0;
            }
        }
    }
    // Without a cleared dense voxel the volume checks below would compare zero with zero and prove
    // nothing.
    ASSERT_GT(cleared_dense, 0u);
    // The image has 13 slices, so these counts include an uneven division of them and, with 20,
    // more processors than slices.
    for (const unsigned processors : {1u, 2u, 4u, 9u, 20u}) {
        // The override is a local object of the loop body, so it covers building the masks, the
        // outline and the checks of one turn. It has to be created before applyROIoutline runs.
        const thread_split::processor_count_override seam(processors);
        std::vector<mask_node> masks;
        for (const part& p : parts) {
            masks.push_back(imported(
                mask_image(regular_system(p.x, p.y, p.z),
                           [&](double x, double y, double z) { return in_part(p, x, y, z); })));
        }
        float volume = -1;
        const density_node result = applyROIoutline(masks, image, volume);
        const Grid3D<float>& g = *result->result()->grid();
        ASSERT_EQ(g.size(), expected.size());
        for (std::size_t v = 0; v < expected.size(); ++v) {
            // The expected values were computed once by the plain loops above, so each processor
            // count is held to the same result, not just to agreement with the others.
            ASSERT_EQ(g.values[v], expected[v]) << "voxel " << v << ", " << processors;
        }
        // Voxels are 1 x 1 x 2 mm, hence the factor 2; 0.001 converts to cubic centimetres.
        EXPECT_FLOAT_EQ(volume, static_cast<float>(cleared_dense * 2 * 0.001)) << processors;
    }
}

}  // namespace
}  // namespace resample3d
