/*
 * Checks the resampler that carries source voxel values over unchanged, without interpolating, for
 * float images and for masks. Sources are filled with a value computed from the position, so a
 * result voxel shows where it was read. The single-axis lookup is tested by itself and then serves
 * as the reference for whole grids, with each target centre mapped through the pending matrix
 * before it is looked up. Work happens when result() is called on a node, so errors are expected
 * there and a processor count override has to be in force at that moment.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "DesktopClientResampler/nearest_cell_lookup.h"
#include "DesktopClientResampler/preserving_resampler.h"
#include "DesktopClientResampler/rotation.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {
namespace {

using namespace testing;

// Puts the position into the digits: (3, 2, 1) gives 1321. On the grids used here the value stays
// well above zero, so it cannot be mistaken for a background such as 0, -1 or 2.5.
float voxel_code(double x, double y, double z) {
    return static_cast<float>(1000 + x * 100 + y * 10 + z);
}

// 5 x 4 x 3 voxels, as the third number of each triple is the last tick index. The different
// lengths expose swapped axes.
system_ptr small_system() {
    return regular_system({0, 1, 4}, {0, 1, 3}, {0, 1, 2});
}

// A null target makes the output take the input's own grid. The first check compares pointers:
// even when nothing has to be resampled, the result must own a separate grid and not share the
// source's.
TEST(PreservingResampler, WithoutTargetAndIdentityCopiesTheGridAndKeepsTheSystem) {
    const auto source = float_image(small_system(), voxel_code);
    const auto node =
        boost::make_shared<preserving_resampler<float>>(imported(source), 0.0f, system_ptr());
    const auto out = node->result();
    EXPECT_NE(out->grid(), source->grid());
    ASSERT_EQ(out->grid()->size(), source->grid()->size());
    for (std::size_t v = 0; v < out->grid()->size(); ++v) {
        EXPECT_EQ(out->grid()->values[v], source->grid()->values[v]);
    }
    for (const auto& axis :
         {std::make_pair(out->coordinate_system()->x(), source->coordinate_system()->x()),
          std::make_pair(out->coordinate_system()->z(), source->coordinate_system()->z())}) {
        ASSERT_EQ(axis.first->number_of_ticks(), axis.second->number_of_ticks());
        for (std::uint32_t i = 0; i < axis.first->number_of_ticks(); ++i) {
            EXPECT_EQ(axis.first->tick(i), axis.second->tick(i));
        }
    }
}

TEST(PreservingResampler, LargerTargetCopiesOverlapAndFillsTheRestWithBackground) {
    const auto source = float_image(small_system(), voxel_code);
    const auto target = regular_system({-2, 1, 8}, {-1, 1, 5}, {-3, 1, 6});
    const auto out =
        boost::make_shared<preserving_resampler<float>>(imported(source), 0.0f, target)->result();
    const Grid3D<float>& g = *out->grid();
    for (int k = 0; k < g.nz; ++k) {
        for (int j = 0; j < g.ny; ++j) {
            for (int i = 0; i < g.nx; ++i) {
                // The target starts at (-2, -1, -3) with 1 mm steps, so index (2, 1, 3) is the
                // source origin and must hold 1000. The source's 60 voxels lie inside the 9 x 6 x
                // 7 target with background on every side.
                const double x = i - 2, y = j - 1, z = k - 3;
                const bool in = x >= 0 && x <= 4 && y >= 0 && y <= 3 && z >= 0 && z <= 2;
                EXPECT_EQ(g.slices[k][j][i], in ? voxel_code(x, y, z) : 0.0f) << x << y << z;
            }
        }
    }
}

struct lookup_case {
    double position;
    int index;  // -1: outside
};

void PrintTo(const lookup_case& c, std::ostream* os) {
    *os << "position " << c.position;
}

class NearestCellLookup : public ::testing::TestWithParam<lookup_case> {};

// The valid range ends at the outermost tick centres, not half a cell beyond them: 4.001 is
// outside although tick 4 is the nearest. A rounding error of 1e-11 is forgiven on both ends.
TEST_P(NearestCellLookup, SnapsWithinToleranceAndRoundsToTheNearestTick) {
    const auto source = float_image(small_system(), voxel_code);
    const nearest_cell_lookup<float> sampler(source, -1.0f);
    EXPECT_EQ(sampler.axis_index(0, GetParam().position), GetParam().index);
    const float value = sampler(GetParam().position, 1, 1);
    // The other two coordinates sit on tick 1, so only x decides. Position 1.5 is halfway and goes
    // up to tick 2, giving 1211; 1.49 goes down to tick 1, giving 1111.
    EXPECT_EQ(value, GetParam().index < 0 ? -1.0f : voxel_code(GetParam().index, 1, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, NearestCellLookup,
                         ::testing::Values(lookup_case{4 + 1e-11, 3 + 1}, lookup_case{4.001, -1},
                                           lookup_case{-1e-11, 0}, lookup_case{-0.01, -1},
                                           lookup_case{1.5, 2}, lookup_case{1.49, 1},
                                           lookup_case{2.51, 3}));

// With a constant 7 and an all-true mask, a zero or false voxel can only be background. Both node
// types must therefore draw the border of the source at the same voxels, also where a centre lies
// close to it.
TEST(PreservingResampler, FloatAndMaskNodesSetTheSameVoxelsToBackground) {
    const auto cs = regular_system({0, 1, 6}, {0, 1, 6}, {0, 1, 6});
    const auto image = float_image(cs, [](double, double, double) { return 7.0f; });
    const auto mask = mask_image(cs, [](double, double, double) { return true; });
    const auto target = regular_system({-2.5, 0.7, 15}, {1.2, 1.3, 6}, {-1, 2, 5});
    // Identity, an oblique turn, an x-y swap with z mirrored to 4 - z, and a cyclic exchange of
    // the axes. The target steps of 0.7, 1.3 and 2 mm differ from the 1 mm source.
    const transformation_matrix pendings[] = {
        transformation_matrix(), rotation_about_z(20),
        matrix_from_rows({{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 4}, {0, 0, 0, 1}}),
        matrix_from_rows({{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}})};
    for (const auto& pending : pendings) {
        const auto f =
            boost::make_shared<preserving_resampler<float>>(
                boost::make_shared<rotation<image_stack<float>>>(imported(image), pending), 0.0f,
                target)
                ->result();
        const auto m = boost::make_shared<preserving_resampler<bool>>(
                           boost::make_shared<rotation<image_stack<bool>>>(imported(mask), pending),
                           false, target)
                           ->result();
        const Grid3D<float>& gf = *f->grid();
        const Grid3D<bool>& gm = *m->grid();
        int background = 0;
        for (int k = 0; k < gf.nz; ++k) {
            for (int j = 0; j < gf.ny; ++j) {
                for (int i = 0; i < gf.nx; ++i) {
                    // The mask grid packs its voxels into words, so a single one is read with
                    // get() and not through slices.
                    EXPECT_EQ(gf.slices[k][j][i] == 0.0f, !gm.get(i, j, k));
                    background += gf.slices[k][j][i] == 0.0f;
                }
            }
        }
        // Both kinds of voxel have to occur; otherwise the equivalence above could hold without
        // the border ever being tested.
        EXPECT_GT(background, 0);
        EXPECT_LT(background, static_cast<int>(gf.size()));
    }
}

// Every target voxel centre, mapped through the pending transformation, takes the value of
// the source cell it falls in: the definition the paths must agree with.
struct permutation_case {
    const char* name;
    transformation_matrix m;
};

void PrintTo(const permutation_case& c, std::ostream* os) {
    *os << c.name;
}

class PreservingPaths : public ::testing::TestWithParam<permutation_case> {};

// The steps differ by axis and between source and target, so a mix-up of axes or spacings changes
// the values read. The matrix is applied to the target centre and yields the source position, not
// the other way round.
TEST_P(PreservingPaths, EveryVoxelTakesTheSourceCellItsMappedCentreFallsIn) {
    const auto cs = regular_system({-4, 1, 8}, {-3, 0.5, 12}, {-5, 1.25, 8});
    const auto source = float_image(cs, voxel_code);
    const auto target = regular_system({-3, 0.5, 12}, {-2.5, 1, 5}, {-2, 0.75, 6});
    const transformation_matrix& m = GetParam().m;
    const auto out =
        boost::make_shared<preserving_resampler<float>>(
            boost::make_shared<rotation<image_stack<float>>>(imported(source), m), -1.0f, target)
            ->result();
    // The same lookup whose rounding and tolerance are pinned down by the cases above, with the
    // same background as the node.
    const nearest_cell_lookup<float> sampler(source, -1.0f);
    const Grid3D<float>& g = *out->grid();
    // Counts voxels that hit the source, so a result made of background alone cannot pass.
    int inside = 0;
    for (int k = 0; k < g.nz; ++k) {
        for (int j = 0; j < g.ny; ++j) {
            for (int i = 0; i < g.nx; ++i) {
                const double p[3] = {target->x()->tick(i), target->y()->tick(j),
                                     target->z()->tick(k)};
                double q[3];
                for (unsigned r = 0; r < 3; ++r) {
                    q[r] = m(r, 0) * p[0] + m(r, 1) * p[1] + m(r, 2) * p[2] + m(r, 3);
                }
                const float expected = sampler(q[0], q[1], q[2]);
                inside += expected != -1.0f;
                EXPECT_EQ(g.slices[k][j][i], expected)
                    << GetParam().name << " " << i << "," << j << "," << k;
            }
        }
    }
    EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, PreservingPaths,
    ::testing::Values(
        permutation_case{"identity", transformation_matrix()},
        permutation_case{
            "flip_y",
            matrix_from_rows({{1, 0, 0, 0}, {0, -1, 0, 0.25}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        permutation_case{
            "swap_xy", matrix_from_rows({{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        permutation_case{
            "cyclic", matrix_from_rows({{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}})},
        permutation_case{"rotation_25", rotation_about_z(25)}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs of the float node with 1, 2, 7 and 14 workers (more workers than slices included) give
// the same bits as the definition above, background outside the input included: the workers
// write every voxel of a fresh output themselves.
struct worker_case {
    const char* name;
    transformation_matrix m;
    float background;
    bool with_target;  // without: the output takes the input's grid
};

void PrintTo(const worker_case& c, std::ostream* os) {
    *os << c.name;
}

class PreservingWorkers : public ::testing::TestWithParam<worker_case> {};

TEST_P(PreservingWorkers, FloatResultHasTheDefinedBitsForAnyNumberOfWorkers) {
    const worker_case& c = GetParam();
    const auto cs = regular_system({-4, 1, 8}, {-3, 0.5, 12}, {-5, 1.25, 8});
    const auto source = float_image(cs, voxel_code);
    // Reaches beyond the source on every side, x from -6 to 9 around -4 to 4 for example, so
    // background has to be written at the start and end of rows, in whole rows and in whole
    // slices.
    const auto target = regular_system({-6, 0.5, 30}, {-5, 1, 12}, {-9, 0.75, 24});
    const nearest_cell_lookup<float> sampler(source, c.background);
    for (unsigned workers : {1u, 2u, 7u, 14u}) {
        // The override sets processors, one more than the workers wanted. It has to stay alive
        // until result() has returned. Without a target the output has 9 slices, so 14 workers
        // cannot all get one.
        thread_split::processor_count_override processors(workers + 1);
        const auto out =
            boost::make_shared<preserving_resampler<float>>(
                boost::make_shared<rotation<image_stack<float>>>(imported(source), c.m),
                c.background, c.with_target ? target : system_ptr())
                ->result();
        const Grid3D<float>& g = *out->grid();
        // Positions come from the output's own system, since without a target there is none to
        // take them from.
        const auto ocs = out->coordinate_system();
        for (int k = 0; k < g.nz; ++k) {
            for (int j = 0; j < g.ny; ++j) {
                for (int i = 0; i < g.nx; ++i) {
                    const double p[3] = {ocs->x()->tick(i), ocs->y()->tick(j), ocs->z()->tick(k)};
                    double q[3];
                    for (unsigned r = 0; r < 3; ++r) {
                        q[r] = c.m(r, 0) * p[0] + c.m(r, 1) * p[1] + c.m(r, 2) * p[2] + c.m(r, 3);
                    }
                    const float expected = sampler(q[0], q[1], q[2]);
                    // Compared as bits because -0.0 == 0.0 holds and NaN == NaN does not: with ==
                    // the negative zero case would prove nothing and the NaN case would always
                    // fail.
                    ASSERT_EQ(std::memcmp(&g.slices[k][j][i], &expected, sizeof expected), 0)
                        << c.name << " workers " << workers << " voxel " << i << "," << j << ","
                        << k << ": " << g.slices[k][j][i] << " vs " << expected;
                }
            }
        }
    }
}

// The backgrounds of -0.0 and NaN differ in their bits from zeroed memory, so a voxel left at its
// initial zero shows up. With a background of 0 it would go unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreservingWorkers,
    ::testing::Values(
        worker_case{"copy", transformation_matrix(), 0.0f, false},
        worker_case{"identity_zero", transformation_matrix(), 0.0f, true},
        worker_case{"identity_negative_zero", transformation_matrix(), -0.0f, true},
        worker_case{"identity_nan", transformation_matrix(),
                    std::numeric_limits<float>::quiet_NaN(), true},
        worker_case{"flip_y_minus_one",
                    matrix_from_rows({{1, 0, 0, 0}, {0, -1, 0, 0.25}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
                    -1.0f, true},
        worker_case{"rotation_25", rotation_about_z(25), 2.5f, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a target the grid follows the transformation: the source range 0 to 4 becomes -4 to 0,
// with ticks still ascending. Index 0 is x = -4 and holds the source voxel at 4, which is 1421. A
// plain copy would put 1021 there.
TEST(PreservingResampler, WithoutTargetAMirroredInputIsMirroredNotCopied) {
    const auto source = float_image(small_system(), voxel_code);
    const auto flip = matrix_from_rows({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const auto out = boost::make_shared<preserving_resampler<float>>(
                         boost::make_shared<rotation<image_stack<float>>>(imported(source), flip),
                         0.0f, system_ptr())
                         ->result();
    const auto x = out->coordinate_system()->x();
    ASSERT_EQ(x->number_of_ticks(), 5u);
    EXPECT_EQ(x->origin(), -4.0);
    const Grid3D<float>& g = *out->grid();
    for (int i = 0; i < 5; ++i) {
        // Node position x holds the source content at -x.
        EXPECT_EQ(g.slices[1][2][i], voxel_code(-x->tick(i), 2, 1));
    }
}

// A turn by 30 degrees has no axis-parallel grid of its own to fall back on, so a target would be
// needed. Building the node succeeds and result() is what throws.
TEST(PreservingResampler, WithoutTargetAnArbitraryRotationIsRefused) {
    const auto source = float_image(small_system(), voxel_code);
    const auto node = boost::make_shared<preserving_resampler<float>>(
        boost::make_shared<rotation<image_stack<float>>>(imported(source), rotation_about_z(30)),
        0.0f, system_ptr());
    try {
        node->result();
        FAIL();
    } catch (const std::runtime_error& error) {
        // rfind with start position 0 returns 0 only if the message begins with this text. The
        // matrix elements printed after it are left out of the comparison.
        EXPECT_EQ(std::string(error.what())
                      .rfind("bounded_coordinate_system_transformer: The transformation of a "
                             "coordinate system is not supported for arbitrary rotations\n"
                             "Transformation matrix:\n",
                             0),
                  0u);
    }
}

// The target equals the input in x and y, but its z range of 10 to 12 misses the input's 0 to 2.
// The message has to name the z axis, and a result of background alone is an error here, not an
// empty mask.
TEST(PreservingResampler, TargetBesideTheInputFailsWithTheAxisText) {
    const auto source = float_image(small_system(), voxel_code);
    const auto target = regular_system({0, 1, 4}, {0, 1, 3}, {10, 1, 2});
    const auto node = boost::make_shared<preserving_resampler<bool>>(
        imported(mask_image(small_system(), [](double, double, double) { return true; })), false,
        target);
    EXPECT_THROW(
        {
            try {
                node->result();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(),
                             "resampler_base::bound_indices In z-direction there is only "
                             "background");
                // Passed on so that EXPECT_THROW sees the exception; the handler has checked its
                // text, the macro checks its type and that it was thrown at all.
                throw;
            }
        },
        std::runtime_error);
}

// The radius grows with z, from about 5.5 at z = -10 to about 7.1 at z = 10, so a slice written to
// the wrong place would differ from the reference.
TEST(PreservingResampler, MaskResultIsBitIdenticalForAnyNumberOfWorkers) {
    const auto cs = regular_system({-10, 0.5, 40}, {-10, 0.5, 40}, {-10, 0.5, 40});
    const auto mask =
        mask_image(cs, [](double x, double y, double z) { return x * x + y * y < 40 + z; });
    const auto target = regular_system({-9, 0.3, 60}, {-9, 0.3, 60}, {-9, 0.3, 60});
    std::vector<std::vector<std::uint32_t>> reference;
    for (unsigned workers : {1u, 2u, 7u, 14u}) {
        thread_split::processor_count_override processors(workers + 1);
        const auto out = boost::make_shared<preserving_resampler<bool>>(
                             boost::make_shared<rotation<image_stack<bool>>>(imported(mask),
                                                                             rotation_about_z(10)),
                             false, target)
                             ->result();
        // The run with one worker supplies the reference and so has to come first in the list. The
        // later runs are compared on the packed words, not voxel by voxel.
        if (workers == 1) {
            reference = out->grid()->slices;
        } else {
            EXPECT_TRUE(out->grid()->slices == reference) << workers;
        }
    }
}

}  // namespace
}  // namespace resample3d
