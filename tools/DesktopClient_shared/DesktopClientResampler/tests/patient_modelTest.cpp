/*
 * Builds patient models from synthetic CT images and contour regions and checks the densities,
 * per-region voxel lists, properties and cleared volume that come out. The helpers give inputs
 * whose geometry is known exactly, so a test can derive its expectation by hand, from the plain
 * resamplers, or from a second model built with one thing changed. No mutable state is shared
 * between tests: inputs are made anew, the constructor does the work and writes the cleared volume
 * into a float passed by reference, and the getters are read afterwards. The order of the regions
 * in the input vector counts, as the tests on repeated names and on boxes show.
 */
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopClientResampler/cast_result.h"
#include "DesktopClientResampler/patient_model.h"
#include "DesktopClientResampler/resampler.h"
#include "DesktopClientResampler/rotation.h"
#include "DesktopClientResampler/tests/support/expect_error.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"
#include "DesktopClientResampler/thread_split.h"
#include "DesktopClientResampler/trilinear_interpolator.h"
#include "tests/support/LogCapture.h"

namespace resample3d {
namespace {

using namespace testing;
using mask_resampler = resampler<bool, float, cast_result, trilinear_interpolator>;
using float_resampler = resampler<float, float, cast_result, trilinear_interpolator>;

// CT: 40 x 40 pixels of 1 mm, 10 slices 2 mm apart; a water disk of radius 15 mm around
// (20, 20) in air of 0.0012 g/cm³.
system_ptr ct_system() {
    // Each triple is origin, spacing and index of the last tick, so {0, 1, 39} gives 40 ticks from
    // 0 to 39 mm and {0, 2, 9} gives 10 ticks from 0 to 18 mm. A tick count in third place would
    // add one pixel too many.
    return regular_system({0, 1, 39}, {0, 1, 39}, {0, 2, 9});
}

// The lambda works on positions in mm, and the disk edge is inclusive: at y = 20 the pixel x = 5
// is water at distance 15, while x = 4 is air. The default air density lies below the 0.01 density
// floor the models are given, so kept air shows up as 0.01 and cleared air as 0.
density_node ct_image(float inside = 1.0f, float air = 0.0012f) {
    return imported(float_image(ct_system(), [=](double x, double y, double) {
        return std::hypot(x - 20, y - 20) <= 15 ? inside : air;
    }));
}

// Covers the CT with the same slices but pixels twice as wide: 20 x 20 x 10 voxels centred at 0, 2
// ... 38 mm in x and y. A region border can therefore cut through a voxel and give it a fractional
// occupancy.
system_ptr calc_system() {
    return regular_system({0, 2, 19}, {0, 2, 19}, {0, 2, 9});
}

// An axis-parallel rectangle in mm, not necessarily a square; the lower corner comes first, so x0
// < x1 and y0 < y1.
struct square {
    double x0, y0, x1, y1;
};

// Repeats one outline at every given height. A density of -1 marks a region that leaves the image
// densities as they are, a positive one overrides them. The default heights stop at 14 mm, so the
// CT slices at 0, 16 and 18 mm stay outside a region unless the caller lists them.
contour_node roi(const std::string& name, float density, bool priority, square s,
                 std::vector<double> slices = {2, 4, 6, 8, 10, 12, 14}) {
    auto storage = boost::make_shared<std::deque<contour>>();
    for (const double z : slices) {
        // The outline is closed explicitly: the first corner is repeated as the fifth point.
        storage->push_back(
            {z, {{s.x0, s.y0}, {s.x1, s.y0}, {s.x1, s.y1}, {s.x0, s.y1}, {s.x0, s.y0}}});
    }
    return imported(
        boost::make_shared<contour_stack>(storage, ct_system()->z(), density, priority, name));
}

// The model keeps its density stack, so the grid outlives the call.
const Grid3D<float>& densities(const patient_model& m) {
    return *m.getDensities()->grid();
}

// Takes x, y, z, but the storage is indexed slice first, then row, then column. Nothing checks the
// range here, so callers must keep to the grid.
float at(const Grid3D<float>& g, int x, int y, int z) {
    return g.slices[z][y][x];
}

// Image and contours both have to arrive untransformed, and a shift of 3 mm along x is enough to
// be refused. The lambdas only construct a temporary model, so the error has to come from the
// constructor and not from a later getter.
TEST(PatientModel, RefusesInputsThatCarryATransformation) {
    const auto turned = boost::make_shared<rotation<image_stack<float>>>(
        ct_image(), matrix_from_rows({{1, 0, 0, 3}}));
    const auto moved_contour = boost::make_shared<rotation<contour_stack>>(
        roi("a", -1, false, {5, 5, 30, 30}), matrix_from_rows({{1, 0, 0, 3}}));
    float ignored = 0;
    const std::string image_text =
        "Image set was not given in base coordinate system, contained some transformation";
    EXPECT_TRUE(resample3d_test::throws_exactly<std::runtime_error>(
        [&] { patient_model(turned, calc_system(), 0.01f, -1, {}); }, image_text));
    // The contours are valid here, which leaves the image as the reason for the refusal, with the
    // same text as from the constructor without contours.
    EXPECT_TRUE(resample3d_test::throws_exactly<std::runtime_error>(
        [&] {
            patient_model(turned, {roi("a", -1, false, {5, 5, 30, 30})}, calc_system(), 0, 0.01f,
                          -1, ignored, {});
        },
        image_text));
    // An empty region list is an error for this constructor; a model without regions is built with
    // the one that takes neither a list nor a cleared volume.
    EXPECT_TRUE(resample3d_test::throws_exactly<std::runtime_error>(
        [&] { patient_model(ct_image(), {}, calc_system(), 0, 0.01f, -1, ignored, {}); },
        "Attempt to construct patient model without ROI contours"));
    // The shifted contour stands behind a valid one, so a check of the first entry alone would let
    // it through.
    EXPECT_TRUE(resample3d_test::throws_exactly<std::runtime_error>(
        [&] {
            patient_model(ct_image(), {roi("a", -1, false, {5, 5, 30, 30}), moved_contour},
                          calc_system(), 0, 0.01f, -1, ignored, {});
        },
        "Contour set was not given in base coordinate system, contained some transformation"));
}

// Calculation voxel (i, j, k) is centred at (2i, 2j, 2k).
TEST(PatientModel, NegativeThresholdRestrictsTheDensitiesToTheRegions) {
    // No cleared volume can be -1, so the comparison below also fails if the constructor leaves
    // the variable unwritten.
    float ignored = -1;
    // Has to exist before the model is built, or messages logged during construction would not be
    // recorded.
    LogCapture log;
    const patient_model m(ct_image(), {roi("box", -1, false, {10, 10, 30, 30})}, calc_system(), 0,
                          0.01f, -1, ignored, {});
    const Grid3D<float>& g = densities(m);
    EXPECT_EQ(at(g, 10, 10, 3), 1.0f);  // inside the box
    // Column 3 is x = 6 mm: 14 mm from the disk axis and so still water, but 4 mm left of the box
    // edge.
    EXPECT_EQ(at(g, 3, 10, 3), 0.0f);   // water of the disk outside the box
    EXPECT_EQ(at(g, 0, 0, 3), 0.0f);    // air
    // Slice 9 lies at 18 mm and the contours end at 14 mm. The point (20, 20) is inside the
    // outline, so it is the height alone that clears this voxel.
    EXPECT_EQ(at(g, 10, 10, 9), 0.0f);  // above the highest contour
    // Water cleared outside the box: the disk minus the box, 2 mm slices over all 10 slices.
    const density_node ct_node = ct_image();
    const Grid3D<float>& ct = *ct_node->result()->grid();
    int dense_outside = 0;
    for (int z = 0; z < 10; ++z) {
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                // With 1 mm pixels the x and y indices equal millimetres, and slices 1 to 7 are
                // the contour heights 2 to 14 mm. The bounds are inclusive: a pixel centred on the
                // outline at x = 10 or x = 30 belongs to the box and must not be counted.
                const bool in_box = x >= 10 && x <= 30 && y >= 10 && y <= 30 && z >= 1 && z <= 7;
                // 0.5 separates water at 1.0 from air at 0.0012. Air outside the box is cleared as
                // well but does not enter the reported volume.
                if (!in_box && ct.slices[z][y][x] > 0.5f) {
                    ++dense_outside;
                }
            }
        }
    }
    // One CT voxel is 1 x 1 x 2 mm, that is 2 mm³ or 0.002 cm³. The volume is counted on the CT
    // grid; a calculation voxel would be 8 mm³.
    EXPECT_FLOAT_EQ(ignored, dense_outside * 0.002f);
    EXPECT_TRUE(log.records().empty());
}

// A threshold above zero selects by density instead of by region: 0.2 lies between the air at
// 0.0012 and the water at 1.0. No water is lost, so the reported volume is 0 even though the disk
// reaches beyond the box.
TEST(PatientModel, PositiveThresholdClearsTheAirButKeepsEverythingElse) {
    float ignored = -1;
    const patient_model m(ct_image(), {roi("box", -1, false, {10, 10, 30, 30})}, calc_system(), 0,
                          0.01f, 0.2f, ignored, {});
    const Grid3D<float>& g = densities(m);
    EXPECT_EQ(ignored, 0.0f);
    EXPECT_EQ(at(g, 10, 10, 3), 1.0f);
    EXPECT_EQ(at(g, 4, 10, 3), 1.0f);  // water outside the box stays
    EXPECT_EQ(at(g, 0, 0, 3), 0.0f);   // air connected to the border is vacuum
}

// Threshold 0 clears nothing: both constructors give the plain resampled image, lifted.
TEST(PatientModel, ZeroThresholdLeavesTheDensitiesAsResampled) {
    float ignored = -1;
    const patient_model without(ct_image(), calc_system(), 0.01f, 0.0f, {});
    const patient_model with(ct_image(), {roi("box", -1, false, {10, 10, 30, 30})}, calc_system(),
                             0, 0.01f, 0.0f, ignored, {});
    float_resampler plain(ct_image(), calc_system(), 2, 0.0f);
    // Kept in a variable so that the grid referenced below has an owner for as long as the loops
    // read it.
    const auto expected_stack = plain.result();
    const Grid3D<float>& expected = *expected_stack->grid();
    for (const patient_model* m : {&without, &with}) {
        const Grid3D<float>& g = densities(*m);
        ASSERT_EQ(g.size(), expected.size());
        for (std::size_t i = 0; i < g.size(); ++i) {
            const float e = expected.values[i];
            // Exactly 0 stays 0 and everything else is raised to at least the floor: air resampled
            // to 0.0012 is expected as 0.01, water at 1.0 is unchanged.
            ASSERT_EQ(g.values[i], e == 0 ? 0.0f : std::max(e, 0.01f)) << i;
        }
    }
}

struct finalize_case {
    float density;
    float expected;
};

class FinalizeTest : public ::testing::TestWithParam<finalize_case> {};

// In a uniform image one inner voxel can stand for the rest. Without regions a threshold of -1 has
// no outline to restrict the densities to, so 1.5 comes back as 1.5 and not as 0.
TEST_P(FinalizeTest, LiftsLowDensitiesAndKeepsVacuum) {
    const density_node image = imported(
        float_image(ct_system(), [](double, double, double) { return GetParam().density; }));
    const patient_model m(image, calc_system(), 0.01f, -1, {});
    EXPECT_EQ(at(densities(m), 5, 5, 5), GetParam().expected);
}

// The cases lie below the floor, at vacuum, on the floor and above it. 0.004 rises to 0.01, but 0
// must not, or vacuum would turn into thin matter.
INSTANTIATE_TEST_SUITE_P(Values, FinalizeTest,
                         ::testing::Values(finalize_case{0.004f, 0.01f}, finalize_case{0.0f, 0.0f},
                                           finalize_case{0.01f, 0.01f}, finalize_case{1.5f, 1.5f}));

struct occupancy_case {
    const char* name;
    float minimum;
    square region;
    std::vector<double> slices;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages
// instead of dumping the bytes of the struct.
void PrintTo(const occupancy_case& c, std::ostream* os) {
    *os << c.name << ", minimum " << c.minimum;
}

// The voxel lists hold exactly the occupancies that resampling the mask onto the whole
// calculation grid gives, above the minimum occupancy, wherever the region lies on the grid.
class OccupancyTest : public ::testing::TestWithParam<occupancy_case> {};

TEST_P(OccupancyTest, VoxelListsEqualTheFullGridOccupancies) {
    const occupancy_case& c = GetParam();
    const float minimum = c.minimum;
    const contour_node disk_part = roi("part", -1, false, c.region, c.slices);
    float ignored = 0;
    const patient_model m(ct_image(), {disk_part}, calc_system(), minimum, 0.01f, -1, ignored, {});
    const auto lists = m.getROIvoxelLists();
    ASSERT_EQ(lists->count("part"), 1u);

    // The reference starts from the same contours and the same CT, but its mask is resampled over
    // the whole calculation grid. There is one region, so its mask is masks[0].
    const std::vector<mask_node> masks = createROImasks({disk_part}, ct_image());
    const auto reference = boost::make_shared<mask_resampler>(masks[0], calc_system(), 2, false);
    const Grid3D<float>& full = *reference->result()->grid();
    std::vector<std::pair<unsigned, float>> expected;
    // Guards the case itself: without fractions below 0.4, a list filtered with minimum 0.4 could
    // not be told from an unfiltered one.
    bool some_fraction_below = false;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const float v = full.values[i];
        if (v > 0 && v < 0.4f) {
            some_fraction_below = true;
        }
        // With minimum 0 each voxel with any occupancy stays. With 0.4 a voxel of 0.3 is dropped
        // and one of exactly 0.4 is kept, because the comparison is strict. Walking the grid in
        // storage order also makes ascending voxel index part of the expectation.
        if (v > 0 && !(minimum > 0 && v < minimum)) {
            expected.emplace_back(static_cast<unsigned>(i), v);
        }
    }
    ASSERT_TRUE(some_fraction_below);
    EXPECT_EQ(*lists->at("part"), expected);
}

const std::vector<double> all_slices = {2, 4, 6, 8, 10, 12, 14};

// Edges such as 7.5 or 24.7 cut through voxels and so produce fractions. The placements touch the
// low and high corners, both x borders, and the first and last slice, where a voxel lacks
// neighbours on one side.
INSTANTIATE_TEST_SUITE_P(
    Placements, OccupancyTest,
    ::testing::Values(occupancy_case{"inside", 0.0f, {7.5, 9.3, 24.7, 31.1}, all_slices},
                      occupancy_case{"inside", 0.4f, {7.5, 9.3, 24.7, 31.1}, all_slices},
                      occupancy_case{"low_corner", 0.0f, {0, 0, 5.3, 6.7}, {0, 2, 4}},
                      occupancy_case{"low_corner", 0.4f, {0, 0, 5.3, 6.7}, {0, 2, 4}},
                      occupancy_case{"high_corner", 0.0f, {33.3, 32.7, 39, 39}, {14, 16, 18}},
                      occupancy_case{"edge_across_x", 0.0f, {0, 10.3, 39, 13.7}, all_slices},
                      occupancy_case{"one_slice_at_the_top", 0.0f, {10.3, 10.3, 20.7, 20.7}, {18}},
                      occupancy_case{
                          "one_slice_at_the_bottom", 0.4f, {10.3, 10.3, 20.7, 20.7}, {0}}),
    [](const auto& info) {
        // GoogleTest needs unique names, and some placements run with and without a minimum:
        // "inside" becomes "inside" and "inside_minimum".
        return std::string(info.param.name) + (info.param.minimum > 0 ? "_minimum" : "");
    });

// A region without occupied voxels is missing from the lists but still has its properties. Of two
// regions with the same name, the list of the first is the one that stays.
TEST(PatientModel, RegionsWithoutOccupiedVoxelsAndRepeatedNamesInTheLists) {
    float ignored = 0;
    // "far" lies on slices beyond the calculation grid's z range (0 ... 18 mm).
    const patient_model m(ct_image(),
                          {roi("twice", -1, false, {10, 10, 14, 14}),
                           roi("far", 1.0f, false, {10, 10, 14, 14}, {24, 26}),
                           roi("twice", -1, false, {10, 10, 30, 30})},
                          calc_system(), 0, 0.01f, 0.2f, ignored, {});
    const auto lists = m.getROIvoxelLists();
    EXPECT_EQ(lists->count("far"), 0u);
    ASSERT_EQ(lists->count("twice"), 1u);
    const auto twice = lists->at("twice");
    for (const auto& entry : *twice) {
        // The flat index runs fastest in x over rows of 20, so the remainder is the column. The
        // first region ends at 14 mm, column 7, and a limit of 8 leaves room for a partly covered
        // neighbour; the second reaches 30 mm, column 15, and would break it.
        const unsigned x = entry.first % 20;
        EXPECT_LE(x, 8u) << "entry of the larger second region";
    }
    const auto properties = m.getROIproperties();
    // Three regions but two names. A region given with density -1 reports density 0 and volume -1.
    ASSERT_EQ(properties->size(), 2u);
    EXPECT_EQ(properties->at("far").name, "far");
    EXPECT_EQ(properties->at("twice").density, 0.0f);
    EXPECT_EQ(properties->at("twice").volume, -1.0f);
}

// The getters are dereferenced directly, so without regions they have to return empty containers
// and not null.
TEST(PatientModel, WithoutContoursTheListsAndPropertiesAreEmpty) {
    const patient_model m(ct_image(), calc_system(), 0.01f, -1, {});
    EXPECT_TRUE(m.getROIvoxelLists()->empty());
    EXPECT_TRUE(m.getROIproperties()->empty());
    EXPECT_TRUE(m.names().empty());
}

// The {} in the first call is a null matrix pointer, the second passes a real identity. Values are
// compared exactly, so the identity must not bring in any rounding of its own.
TEST(PatientModel, IdentityMatrixGivesTheSameModelAsNone) {
    float ignored = 0;
    const auto identity = boost::make_shared<const transformation_matrix>();
    const patient_model a(ct_image(), {roi("box", -1, false, {10, 10, 30, 30})}, calc_system(), 0,
                          0.01f, -1, ignored, {});
    const patient_model b(ct_image(), {roi("box", -1, false, {10, 10, 30, 30})}, calc_system(), 0,
                          0.01f, -1, ignored, identity);
    const Grid3D<float>& ga = densities(a);
    const Grid3D<float>& gb = densities(b);
    for (std::size_t i = 0; i < ga.size(); ++i) {
        ASSERT_EQ(ga.values[i], gb.values[i]);
    }
    EXPECT_EQ(*a.getROIvoxelLists()->at("box"), *b.getROIvoxelLists()->at("box"));
}

// A shift of 4 mm along x moves densities and occupancies by two calculation voxels (away from
// the first column, whose sub-samples differ from an inner column's).
TEST(PatientModel, MatrixMovesDensitiesAndRegionsTogether) {
    float ignored = 0;
    // The matrix leads from a calculation point to the CT point it reads, x to x + 4. Voxel i at
    // 2i mm thus reads what the plain model has at 2i + 4, its voxel i + 2, and the content
    // appears two columns lower.
    const auto shift = boost::make_shared<const transformation_matrix>(
        matrix_from_rows({{1, 0, 0, 4}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}));
    const patient_model plain(ct_image(), {roi("box", -1, false, {10, 10, 30, 30})}, calc_system(),
                              0, 0.01f, 0.2f, ignored, {});
    const patient_model moved(ct_image(), {roi("box", -1, false, {10, 10, 30, 30})}, calc_system(),
                              0, 0.01f, 0.2f, ignored, shift);
    const Grid3D<float>& a = densities(plain);
    const Grid3D<float>& b = densities(moved);
    for (int k = 0; k < 10; ++k) {
        for (int j = 0; j < 20; ++j) {
            for (int i = 1; i + 2 < 20; ++i) {
                ASSERT_NEAR(at(b, i, j, k), at(a, i + 2, j, k), 1e-5) << i << " " << j << " " << k;
            }
        }
    }
    const auto plain_lists = plain.getROIvoxelLists();
    const auto moved_lists = moved.getROIvoxelLists();
    std::map<unsigned, float> shifted;
    for (const auto& e : *plain_lists->at("box")) {
        // Subtracting 2 from the flat index moves an entry two columns within its row. In columns
        // 0 and 1 it would slip into the previous row, but the box begins at 10 mm, column 5.
        shifted[e.first - 2] = e.second;
    }
    for (const auto& e : *moved_lists->at("box")) {
        // Column 0 is left out here as in the density loop above.
        if (e.first % 20 == 0) {
            continue;
        }
        ASSERT_EQ(shifted.count(e.first), 1u) << e.first;
        EXPECT_NEAR(shifted[e.first], e.second, 1e-5);
    }
}

// An override region reaching beyond the CT grows the image; added voxels are vacuum unless
// the region writes them.
TEST(PatientModel, ContoursBeyondTheImageGrowItsGrid) {
    float ignored = 0;
    // 25 columns from -10 to 38 mm; the first five, at -10 to -2, lie left of the CT, which begins
    // at 0.
    const auto calc = regular_system({-10, 2, 24}, {0, 2, 19}, {0, 2, 9});
    const patient_model m(
        ct_image(),
        {roi("bolus", 1.0f, false, {-8, 10, 2, 20}),
         roi("body", -1, false, {-9, 0, 39, 39}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18})},
        calc, 0, 0.01f, -1, ignored, {});
    // The boxes follow the order of the regions, so entry 0 is the bolus with its left edge at -8
    // mm.
    ASSERT_EQ(m.boxes().size(), 2u);
    EXPECT_DOUBLE_EQ(m.boxes()[0]->min(0), -8.0);
    const Grid3D<float>& g = densities(m);
    EXPECT_EQ(at(g, 2, 7, 3), 1.0f);  // x = -6, inside the bolus outside the CT
    // Row 2 is y = 4 mm. The point lies within the body outline, but the body carries no density
    // to write, so the added voxel stays 0.
    EXPECT_EQ(at(g, 2, 2, 3), 0.0f);  // x = -6, outside the bolus and the CT
}

struct workers_case {
    const char* name;
    float threshold;
    bool turned;     // a 20 degree turn about z
    int small_ones;  // more regions of a few voxels each, and two more large ones
};

void PrintTo(const workers_case& c, std::ostream* os) {
    *os << c.name;
}

// Regions of every kind (overrides with and without priority, nested, plain, one beyond the
// image, one without occupied voxels; many small ones beside a few large ones, whose slabs the
// workers share) give the same densities, voxel lists and cleared volume, bit for bit, on any
// number of workers as on one.
class WorkersTest : public ::testing::TestWithParam<workers_case> {};

TEST_P(WorkersTest, ModelIsTheSameOnAnyNumberOfWorkers) {
    const workers_case c = GetParam();
    const auto model = [&](unsigned processors, float& ignored) {
        // Lives until the lambda returns, so the whole construction of the model runs under the
        // requested processor count.
        const thread_split::processor_count_override seam(processors);
        // inside_lung lies within lung on two of its four heights, and the bolus starts 4 mm left
        // of the CT. The sliver is 0.1 mm wide and falls between the pixel centres at 20 and 21,
        // so it marks no pixel.
        std::vector<contour_node> regions = {
            roi("body", -1, false, {2, 2, 38, 38}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}),
            roi("bone", 1.8f, true, {12, 14, 18, 22}),
            roi("lung", 0.25f, false, {22, 8, 33, 30}, {4, 6, 8, 10}),
            roi("inside_lung", 0.5f, false, {25, 12, 30, 20}, {6, 8}),
            roi("small", -1, false, {7.5, 9.3, 11.7, 12.1}, {10, 12}),
            roi("bolus", 1.0f, false, {-4, 10, 3, 20}),
            roi("sliver", -1, false, {20.1, 20.1, 20.2, 20.2}, {8}),
        };
        // Twelve 4 mm squares step diagonally across the image over changing pairs of slices. For
        // r = 5 the square spans x 16.5 to 20.5 and y 22.5 to 26.5 on the slices at 4 and 6 mm,
        // without an override.
        for (int r = 0; r < 12; ++r) {
            regions.push_back(roi("ring" + std::to_string(r), r % 3 == 0 ? 0.9f : -1, false,
                                  {4.0 + 2.5 * r, 30.0 - 1.5 * r, 8.0 + 2.5 * r, 34.0 - 1.5 * r},
                                  {2.0 + 2 * (r % 4), 4.0 + 2 * (r % 4)}));
        }
        // The remainders spread position, size and height reproducibly, without random numbers.
        // For r = 8: x = 8.3, y = 16.4, side 2.5 and contours at 6 and 10 mm; r % 7 is 1, so there
        // is no override.
        for (int r = 0; r < c.small_ones; ++r) {
            const double x = 8.0 + (r * 7) % 14 + 0.1 * (r % 5);
            const double y = 12.0 + (r * 11) % 14 + 0.2 * (r % 3);
            const double side = 1.0 + 0.5 * (r % 5);
            const double first = 2.0 * (1 + r % 6);
            regions.push_back(roi("small" + std::to_string(r), r % 7 == 0 ? 0.7f : -1, false,
                                  {x, y, x + side, y + side},
                                  r % 3 == 0 ? std::vector<double>{first}
                                             : std::vector<double>{first, first + 2 * (r % 3)}));
        }
        // The two large regions overlap between x = 12 and x = 26, and only the right one
        // overrides densities.
        if (c.small_ones > 0) {
            regions.push_back(roi("large_left", -1, false, {1, 1, 26, 37}));
            regions.push_back(roi("large_right", 1.1f, false, {12, 3, 38, 36},
                                  {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
        }
        const auto turn =
            c.turned ? boost::make_shared<const transformation_matrix>(rotation_about_z(20))
                     : patient_model::matrix_ptr();
        return std::make_unique<patient_model>(ct_image(), regions,
                                               regular_system({-6, 2, 24}, {0, 2, 19}, {0, 2, 9}),
                                               0.05f, 0.01f, c.threshold, ignored, turn);
    };
    float serial_ignored = 0;
    const auto serial = model(1, serial_ignored);
    const Grid3D<float>& expected = densities(*serial);
    const auto expected_lists = serial->getROIvoxelLists();
    // Makes sure there are lists to compare; with none, the loop over them below would pass
    // without checking anything.
    ASSERT_GT(expected_lists->size(), 5u);
    for (const unsigned processors : {2u, 3u, 9u, 16u}) {
        float ignored = -1;
        const auto parallel = model(processors, ignored);
        const Grid3D<float>& g = densities(*parallel);
        ASSERT_EQ(g.size(), expected.size());
        for (std::size_t i = 0; i < g.size(); ++i) {
            // Compares bits because == would accept 0.0 for -0.0 and would reject a NaN that is
            // identical in both.
            ASSERT_EQ(std::memcmp(&g.values[i], &expected.values[i], sizeof(float)), 0)
                << "voxel " << i << ", " << processors << " processors";
        }
        const auto lists = parallel->getROIvoxelLists();
        // Equal sizes, together with finding each expected name below, mean that both models have
        // exactly the same set of names.
        ASSERT_EQ(lists->size(), expected_lists->size());
        for (const auto& entry : *expected_lists) {
            ASSERT_EQ(lists->count(entry.first), 1u) << entry.first;
            const roi_voxel_list& got = *lists->at(entry.first);
            const roi_voxel_list& want = *entry.second;
            ASSERT_EQ(got.size(), want.size()) << entry.first;
            for (std::size_t v = 0; v < got.size(); ++v) {
                ASSERT_EQ(got[v].first, want[v].first) << entry.first;
                ASSERT_EQ(std::memcmp(&got[v].second, &want[v].second, sizeof(float)), 0)
                    << entry.first << " voxel " << got[v].first;
            }
        }
        EXPECT_EQ(std::memcmp(&ignored, &serial_ignored, sizeof(float)), 0) << processors;
    }
}

// The names tell the mode: "outline" has a negative threshold, "threshold" clears by density at
// 0.2. With 160 small regions a model has 181 in total: 7 fixed, 12 rings, 160 small and 2 large.
INSTANTIATE_TEST_SUITE_P(Modes, WorkersTest,
                         ::testing::Values(workers_case{"outline", -1.0f, false, 0},
                                           workers_case{"threshold", 0.2f, false, 0},
                                           workers_case{"outline_turned", -1.0f, true, 0},
                                           workers_case{"threshold_turned", 0.2f, true, 0},
                                           workers_case{"outline_many_small", -1.0f, false, 160},
                                           workers_case{"threshold_many_small_turned", 0.2f, true,
                                                        160}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace resample3d
