/*
 * Checks that the resampler computes the right values and that its different routes to a result
 * agree to the last bit. Most cases build a source image from a formula, optionally wrap it in a
 * pending matrix, and read the averaged result on a target grid. That result is compared with a
 * closed formula, a voxel-by-voxel reference, or a second run with another input type, output
 * extent or worker count. Bitwise comparisons depend on both sides sharing target, sub-sample
 * count and an equivalent fill value. Other cases pin the index box, the errors for input beside
 * the target, and the interpolator's edges.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "DesktopClientResampler/resampler.h"
#include "DesktopClientResampler/rotation.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"
#include "DesktopClientResampler/tests/support/reference_resampling.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {
namespace {

using namespace testing;
using float_resampler = resampler<float, float, cast_result, trilinear_interpolator>;
using mask_resampler = resampler<bool, float, cast_result, trilinear_interpolator>;

// Source cube about the origin with different spacings per axis, so that a wrong pairing of
// axes shows.
system_ptr source_system() {
    // Each triple is first tick, spacing and number of intervals, so there is one more tick than
    // the count. Here x runs from -10 to 10, y from -12 to 12 and z from -9 to 9. scattered_bits
    // inverts exactly these numbers, so change both together.
    return regular_system({-10, 1, 20}, {-12, 1.5, 16}, {-9, 0.75, 24});
}
// Spans -6 to 6 in x and y and -5 to 5 in z, with 7, 9 and 5 ticks. It is small enough that the
// matrices of matrix_cases keep it inside the source, even with half a spacing added: under
// rotation_30 the corner (7, 6.75) reaches about 9.44 in x, below 10. A larger target would let
// the fill value into the linear comparison.
system_ptr inner_target() {
    return regular_system({-6, 2, 6}, {-6, 1.5, 8}, {-5, 2.5, 4});
}

// Trilinear interpolation reproduces a linear function up to rounding, so the expected value needs
// no interpolation code. The three coefficients differ in size, so exchanged axes change the
// result: (2, 0, 0) gives 4, but (0, 2, 0) gives 2.5.
float linear_field(double x, double y, double z) {
    return static_cast<float>(3.0 + 0.5 * x - 0.25 * y + 0.125 * z);
}

// The name becomes part of the GoogleTest test name, so it must be unique in the list and consist
// of letters, digits and underscores.
struct matrix_case {
    const char* name;
    transformation_matrix m;
};

// In the cases before rotation_30 each source axis depends on a single target axis, with flips,
// shifts, scales and permutations; the rotation mixes x and y. The cyclic case matters because it
// is not its own inverse: it maps (x, y, z) to (y, z, x), so a transposed or inverted matrix,
// which would give (z, x, y), is noticed. The flips without shift and swap_xy would not reveal
// that.
std::vector<matrix_case> matrix_cases() {
    return {
        {"identity", transformation_matrix()},
        {"flip_x", matrix_from_rows({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        {"flip_y_shift",
         matrix_from_rows({{1, 0, 0, 0.3}, {0, -1, 0, 0.2}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        {"swap_xy", matrix_from_rows({{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        {"swap_xz_scaled",
         matrix_from_rows({{0, 0, 1.2, 0}, {0, 1, 0, 0}, {-0.8, 0, 0, 0.5}, {0, 0, 0, 1}})},
        {"cyclic", matrix_from_rows({{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}})},
        {"rotation_30", rotation_about_z(30)},
    };
}

// The linear field seen through t, averaged like the resampler: linear, so it is the field at
// the mean sub-sample position.
double expected_linear(const transformation_matrix& t, const bounded_coordinate_system& target,
                       std::uint32_t i, std::uint32_t j, std::uint32_t k) {
    // Needs at least one offset, since an empty list would give 0 / 0.
    const auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double d : v) {
            s += d;
        }
        return s / v.size();
    };
    // The mean offset is added instead of assuming that the sub-samples lie evenly about the tick;
    // where they do, it adds nothing. The 2 must equal the sub-sample count given to the
    // resamplers under test.
    const double x = target.x()->tick(i) + mean(offsets_of(*target.x(), 2)[i]);
    const double y = target.y()->tick(j) + mean(offsets_of(*target.y(), 2)[j]);
    const double z = target.z()->tick(k) + mean(offsets_of(*target.z(), 2)[k]);
    // The matrix takes target positions to source positions, with the shift in column 3. For
    // swap_xy the target point (-6, 3, 0) becomes (3, -6, 0) before the field is evaluated.
    double q[3];
    for (unsigned r = 0; r < 3; ++r) {
        q[r] = t(r, 0) * x + t(r, 1) * y + t(r, 2) * z + t(r, 3);
    }
    return 3.0 + 0.5 * q[0] - 0.25 * q[1] + 0.125 * q[2];
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// matrix_case. Without it a failure would print the raw bytes of the struct.
void PrintTo(const matrix_case& c, std::ostream* os) {
    *os << c.name;
}

// Runs each of its tests once per matrix, so a new entry in matrix_cases is checked against the
// formula, the reference and the mask comparison alike.
class ResamplerPaths : public ::testing::TestWithParam<matrix_case> {};

TEST_P(ResamplerPaths, ReproducesALinearFieldWithinFloatRounding) {
    const auto source = float_image(source_system(), linear_field);
    const auto target = inner_target();
    // The field stays between -6.125 and 12.125 on the source grid, so a fill of -1000 that leaked
    // into a voxel would miss the tolerance by far.
    const auto node = boost::make_shared<float_resampler>(
        boost::make_shared<rotation<image_stack<float>>>(imported(source), GetParam().m), target, 2,
        -1000.0f);
    const auto out = node->result();
    const Grid3D<float>& g = *out->grid();
    for (int k = 0; k < g.nz; ++k) {
        for (int j = 0; j < g.ny; ++j) {
            for (int i = 0; i < g.nx; ++i) {
                // Grids are indexed slice, row, column, that is z, y, x, while expected_linear
                // takes x, y, z. The tolerance leaves room for float rounding only.
                EXPECT_NEAR(g.slices[k][j][i], expected_linear(GetParam().m, *target, i, j, k),
                            2e-5)
                    << i << "," << j << "," << k;
            }
        }
    }
}

TEST_P(ResamplerPaths, MatchesTheGeneralPathBitForBit) {
    // A curved field makes the result depend on the cell and the weights of each sub-sample. With
    // a linear one, errors that cancel in the mean would go unseen.
    const auto source = float_image(source_system(), [](double x, double y, double z) {
        return static_cast<float>(std::sin(x * 0.7) + y * y * 0.01 + std::cos(z));
    });
    const auto target = inner_target();
    const auto node = boost::make_shared<float_resampler>(
        boost::make_shared<rotation<image_stack<float>>>(imported(source), GetParam().m), target, 2,
        -1000.0f);
    const Grid3D<float>& g = *node->result()->grid();
    for (int k = 0; k < g.nz; ++k) {
        for (int j = 0; j < g.ny; ++j) {
            for (int i = 0; i < g.nx; ++i) {
                const float expected = static_cast<float>(
                    reference_voxel(source, GetParam().m, *target, 2, -1000.0, i, j, k));
                // Comparing bytes is stricter than comparing values, as 0.0 and -0.0 count as
                // different. The reference is narrowed to float first, so both sides have the same
                // type. ASSERT stops at the first differing voxel instead of reporting up to 315
                // of them.
                ASSERT_EQ(std::memcmp(&g.slices[k][j][i], &expected, sizeof(float)), 0)
                    << GetParam().name << " voxel " << i << "," << j << "," << k << ": "
                    << g.slices[k][j][i] << " vs " << expected;
            }
        }
    }
}

// Bits that differ between neighbouring slices and between neighbouring rows everywhere,
// and irregularly along x, so that swapped corners or rows in the mask path show.
bool scattered_bits(double x, double y, double z) {
    // Turns the position back into the tick index on source_system. Rounding is needed because a
    // division by 1.5 or 0.75 can land just below the whole number, and truncation would then pick
    // the neighbour.
    const long i = std::lround(x + 10);
    const long j = std::lround((y + 12) / 1.5);
    const long k = std::lround((z + 9) / 0.75);
    // Over i = 0 to 4 the remainders are 3, 0, 2, 4 and 1, so columns 1 and 4 of each five are
    // set. The gaps alternate between two and one column, which makes a shift along x visible.
    const bool column = ((i * 7 + 3) % 5) < 2;
    // An odd j + k inverts the whole row, so a step of one in j or in k flips each bit.
    return column != (((j + k) % 2) == 1);
}

TEST_P(ResamplerPaths, MaskOccupanciesMatchTheFloatPathBitForBit) {
    const auto mask = mask_image(source_system(), scattered_bits);
    // Holds the same bits as 1.0 and 0.0, so that interpolating floats gives the occupancy the
    // mask path must arrive at. The fill values correspond too: false on one side, 0.0f on the
    // other.
    const auto ones = float_image(source_system(), [](double x, double y, double z) {
        return scattered_bits(x, y, z) ? 1.0f : 0.0f;
    });
    const auto target = inner_target();
    const auto from_mask =
        boost::make_shared<mask_resampler>(
            boost::make_shared<rotation<image_stack<bool>>>(imported(mask), GetParam().m), target,
            2, false)
            ->result();
    const auto from_floats =
        boost::make_shared<float_resampler>(
            boost::make_shared<rotation<image_stack<float>>>(imported(ones), GetParam().m), target,
            2, 0.0f)
            ->result();
    const Grid3D<float>& g = *from_mask->grid();
    const Grid3D<float>& f = *from_floats->grid();
    // The loops below use the extents of g to index f as well, so the sizes must agree before the
    // first access.
    ASSERT_EQ(g.size(), f.size());
    // Counts voxels strictly between 0 and 1. If the outputs were nearly all plain zeros and ones,
    // the two paths could agree without their weights being tested.
    std::size_t fractions = 0;
    for (int k = 0; k < g.nz; ++k) {
        for (int j = 0; j < g.ny; ++j) {
            for (int i = 0; i < g.nx; ++i) {
                const float m = g.slices[k][j][i];
                fractions += m > 0.0f && m < 1.0f;
                ASSERT_EQ(std::memcmp(&m, &f.slices[k][j][i], sizeof(float)), 0)
                    << GetParam().name << " voxel " << i << "," << j << "," << k << ": " << m
                    << " vs " << f.slices[k][j][i];
            }
        }
    }
    // With 7 * 9 * 5 = 315 voxels, at least 158 must be fractional.
    EXPECT_GT(fractions, g.size() / 2) << "the bits must change within most voxels";
}

INSTANTIATE_TEST_SUITE_P(Matrices, ResamplerPaths, ::testing::ValuesIn(matrix_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The mask is sampled at 0.5 and averaged onto voxels of 2.5, so a voxel's value is the share of
// it that lies in the sphere. The sum times the voxel volume of 15.625 must come within 2 percent
// of about 33510, which catches a scale error that single voxels would not show.
TEST(Resampler, SphereOccupancySumsToItsVolume) {
    const double radius = 20.0;
    const auto fine = regular_system({-30, 0.5, 120}, {-30, 0.5, 120}, {-30, 0.5, 120});
    const auto mask = mask_image(fine, [radius](double x, double y, double z) {
        return x * x + y * y + z * z <= radius * radius;
    });
    const auto target = regular_system({-30, 2.5, 24}, {-30, 2.5, 24}, {-30, 2.5, 24});
    const auto node = boost::make_shared<mask_resampler>(imported(mask), target, 2, false);
    const Grid3D<float>& g = *node->result()->grid();
    double occupied = 0;
    for (std::size_t v = 0; v < g.size(); ++v) {
        ASSERT_GE(g.values[v], 0.0f);
        ASSERT_LE(g.values[v], 1.0f);
        occupied += g.values[v];
    }
    const double volume = 4.0 / 3.0 * M_PI * radius * radius * radius;
    EXPECT_NEAR(occupied * 2.5 * 2.5 * 2.5, volume, 0.02 * volume);
    // Wholly inside, wholly outside.
    EXPECT_EQ(g.slices[12][12][12], 1.0f);
    // Index 12 is the tick at -30 + 12 * 2.5 = 0, the centre of the sphere, while index 0 on all
    // axes is a corner about 52 away, well past the radius of 20.
    EXPECT_EQ(g.slices[0][0][0], 0.0f);
}

TEST(Resampler, MaskVoxelsAcrossTheBoundaryGetFractions) {
    const auto fine = regular_system({0, 0.5, 40}, {0, 0.5, 40}, {0, 0.5, 40});
    const auto mask = mask_image(fine, [](double x, double, double) { return x <= 10.0; });
    // Target ticks lie at 0, 5, 10, 15 and 20. The voxel at 10 reaches from 7.5 to 12.5 and so
    // straddles the edge of the mask, while those at 5 and 15 end before they meet it. The last
    // index in the checks below is x.
    const auto target = regular_system({0, 5, 4}, {0, 5, 4}, {0, 5, 4});
    const auto node = boost::make_shared<mask_resampler>(imported(mask), target, 2, false);
    const Grid3D<float>& g = *node->result()->grid();
    EXPECT_EQ(g.slices[2][2][1], 1.0f);
    EXPECT_EQ(g.slices[2][2][3], 0.0f);
    EXPECT_GT(g.slices[2][2][2], 0.0f);
    EXPECT_LT(g.slices[2][2][2], 1.0f);
}

TEST(Resampler, ResultsAreBitIdenticalForAnyNumberOfWorkers) {
    const auto source = float_image(source_system(), [](double x, double y, double z) {
        return static_cast<float>(x * y - z * 0.3 + std::sin(y));
    });
    const auto mask = mask_image(source_system(), [](double x, double y, double z) {
        return x * x + 2 * y * y + z * z < 60;
    });
    const auto target = regular_system({-9, 0.9, 20}, {-11, 1.1, 20}, {-8, 0.4, 40});
    // The identity and a rotation are both tried, so the split among workers is checked for an
    // axis-aligned and for an oblique mapping.
    const transformation_matrix pendings[] = {transformation_matrix(), rotation_about_z(17)};
    for (const auto& pending : pendings) {
        std::vector<float> reference_float, reference_mask;
        // One worker must come first in this list, because that pass fills the reference that the
        // later ones are compared with.
        for (unsigned workers : {1u, 2u, 7u, 14u}) {
            // The override takes processors, of which one is not counted as a worker, hence the +
            // 1. It has to exist before the resamplers run, and the ASSERT makes sure that the
            // count took effect; otherwise the passes could all use the same number.
            thread_split::processor_count_override processors(workers + 1);
            ASSERT_EQ(thread_split::worker_count(), workers);
            const auto f =
                boost::make_shared<float_resampler>(
                    boost::make_shared<rotation<image_stack<float>>>(imported(source), pending),
                    target, 2, 0.0f)
                    ->result();
            const auto m =
                boost::make_shared<mask_resampler>(
                    boost::make_shared<rotation<image_stack<bool>>>(imported(mask), pending),
                    target, 2, false)
                    ->result();
            // Copied out because the grids belong to this pass, while the reference has to last
            // through the later ones.
            std::vector<float> vf(f->grid()->values, f->grid()->values + f->grid()->size());
            std::vector<float> vm(m->grid()->values, m->grid()->values + m->grid()->size());
            if (workers == 1) {
                reference_float = vf;
                reference_mask = vm;
            } else {
                // The 4 is the size of a float in bytes. Both buffers come from the same target,
                // so they have the same length.
                EXPECT_EQ(std::memcmp(vf.data(), reference_float.data(), vf.size() * 4), 0)
                    << workers;
                EXPECT_EQ(std::memcmp(vm.data(), reference_mask.data(), vm.size() * 4), 0)
                    << workers;
            }
        }
    }
}

TEST(Resampler, InputBesideTheTargetAlongYFailsWithTheAxisText) {
    // Only y is apart, 100 to 110 against 0 to 10; x and z coincide with the target, so the
    // message has to name y.
    const auto source = float_image(regular_system({0, 1, 10}, {100, 1, 10}, {0, 1, 10}),
                                    [](double, double, double) { return 1.0f; });
    const auto target = regular_system({0, 1, 10}, {0, 1, 10}, {0, 1, 10});
    const auto node = boost::make_shared<float_resampler>(imported(source), target, 2, 0.0f);
    // The node is built before the try block, so only an exception raised by result() can satisfy
    // the test. FAIL is reached when result() returns normally.
    try {
        node->result();
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "resampler_base::bound_indices In y-direction there is only background");
    }
}

// Places the input's end just either side of the point where one more target tick comes into the
// box.
struct limit_case {
    double below_tick;  // fraction of the target spacing the input's end lies below tick 6
    // One past the last x index of the box, so 7 means that tick 6 is included.
    std::uint32_t x_end;
};

void PrintTo(const limit_case& c, std::ostream* os) {
    *os << c.below_tick << " spacing below the tick";
}

class ResamplerIndexBox : public ::testing::TestWithParam<limit_case> {};

TEST_P(ResamplerIndexBox, InputLimitIsMovedOutByHalfATargetSpacing) {
    const double s = 2.0;
    // With spacing 2, tick 6 lies at 12. For 0.4 the input ends at 11.2, and half a spacing more
    // gives 12.2, which takes in tick 6. For 0.6 it ends at 10.8 and reaches only 11.8, so tick 5
    // is the last.
    const double end = 6 * s - GetParam().below_tick * s;
    // The x ticks are given explicitly, so that the axis ends exactly at the wanted position
    // instead of at a multiple of a round spacing.
    const auto source = float_image(
        system_of(make_range({0.0, end / 2, end}), regular(0, 1, 10), regular(0, 1, 10)),
        [](double, double, double) { return 1.0f; });
    const auto target = regular_system({0, s, 10}, {0, 1, 10}, {0, 1, 10});
    const float_resampler node(imported(source), target, 2, 0.0f);
    const auto state = node.bound_indices(target, 0.0f);
    EXPECT_EQ(state.first.x_first, 0u);
    EXPECT_EQ(state.first.x_end, GetParam().x_end);
}

INSTANTIATE_TEST_SUITE_P(Limits, ResamplerIndexBox,
                         ::testing::Values(limit_case{0.4, 7}, limit_case{0.6, 6}));

TEST(Resampler, VoxelsOutsideTheComputedBoxKeepTheFillValue) {
    const auto mask = mask_image(regular_system({0, 1, 4}, {0, 1, 4}, {0, 1, 4}),
                                 [](double, double, double) { return true; });
    // Ticks run from -20 to 20 in steps of 2, so index 0 is at -20, index 19 at 18 and index 11 at
    // 2, the middle of the mask that covers 0 to 4.
    const auto target = regular_system({-20, 2, 20}, {-20, 2, 20}, {-20, 2, 20});
    const auto node = boost::make_shared<mask_resampler>(imported(mask), target, 2, false);
    const Grid3D<float>& g = *node->result()->grid();
    EXPECT_EQ(g.slices[0][0][0], 0.0f);
    EXPECT_EQ(g.slices[19][19][19], 0.0f);
    EXPECT_GT(g.slices[11][11][11], 0.0f);
}

struct boxed_case {
    const char* name;
    axis_spec x, y, z;  // the mask's grid; the target spans 0 ... 40 mm on every axis
    double degrees;     // pending rotation about z
};

void PrintTo(const boxed_case& c, std::ostream* os) {
    *os << c.name;
}

// An output on the computed box only holds the voxels of the whole-target output there, bit for
// bit, and every voxel it leaves out is background in the whole-target output; its voxels are
// told ahead of it.
class BoxedOutput : public ::testing::TestWithParam<boxed_case> {};

TEST_P(BoxedOutput, HoldsTheWholeTargetVoxelsBitForBit) {
    const boxed_case c = GetParam();
    const auto cs = regular_system(c.x, c.y, c.z);
    const double centre[3] = {cs->x()->origin() + 0.5 * (cs->x()->end() - cs->x()->origin()),
                              cs->y()->origin() + 0.5 * (cs->y()->end() - cs->y()->origin()),
                              cs->z()->origin() + 0.5 * (cs->z()->end() - cs->z()->origin())};
    // An ellipsoid with its centre in the grid and half-axes of (length + 1) / 2, slightly longer
    // than the grid's own half-lengths. Set bits therefore reach the end faces while the corners
    // stay clear: for a length of 10 the face centre gives (5 / 11)^2 = 0.207, within 0.25. The +
    // 1 also keeps a thin mask of 0.4 from dividing by a tiny number.
    const auto mask = imported(mask_image(cs, [&](double x, double y, double z) {
        const double r[3] = {(x - centre[0]) / (cs->x()->end() - cs->x()->origin() + 1),
                             (y - centre[1]) / (cs->y()->end() - cs->y()->origin() + 1),
                             (z - centre[2]) / (cs->z()->end() - cs->z()->origin() + 1)};
        return r[0] * r[0] + r[1] * r[1] + r[2] * r[2] <= 0.25;
    }));
    const auto input =
        boost::make_shared<rotation<image_stack<bool>>>(mask, rotation_about_z(c.degrees));
    const auto target = regular_system({0, 2, 20}, {0, 2, 20}, {0, 2, 20});
    const auto whole = boost::make_shared<mask_resampler>(input, target, 2, false);
    const auto boxed =
        boost::make_shared<mask_resampler>(input, target, 2, false, output_extent::computed_box);
    const Grid3D<float>& w = *whole->result()->grid();
    const auto part = boxed->result();
    const Grid3D<float>& b = *part->grid();
    // The target index at which voxel 0 of the boxed output lies; it links the two grids in the
    // checks below.
    const std::array<std::uint32_t, 3> origin = boxed->output_origin();
    // Twenty intervals make 21 ticks, so a box that ends beyond 21 would stick out of the target.
    ASSERT_LE(origin[0] + b.nx, 21u);
    ASSERT_LE(origin[1] + b.ny, 21u);
    ASSERT_LE(origin[2] + b.nz, 21u);
    for (unsigned d = 0; d < 3; ++d) {
        const auto axis = part->coordinate_system()->axis(d);
        for (std::uint32_t i = 0; i < axis->number_of_ticks(); ++i) {
            ASSERT_DOUBLE_EQ(axis->tick(i), target->axis(d)->tick(origin[d] + i));
        }
    }
    std::size_t occupied = 0;
    for (int k = 0; k < w.nz; ++k) {
        for (int j = 0; j < w.ny; ++j) {
            for (int i = 0; i < w.nx; ++i) {
                const float whole_value = w.slices[k][j][i];
                // The origin is unsigned, so it is cast before subtracting; otherwise an index
                // left of the box would wrap round to a huge value. With origin 5, i = 3 gives -2
                // and falls into the background branch.
                const int bi = i - static_cast<int>(origin[0]);
                const int bj = j - static_cast<int>(origin[1]);
                const int bk = k - static_cast<int>(origin[2]);
                if (bi >= 0 && bi < b.nx && bj >= 0 && bj < b.ny && bk >= 0 && bk < b.nz) {
                    const float boxed_value = b.slices[bk][bj][bi];
                    ASSERT_EQ(std::memcmp(&boxed_value, &whole_value, sizeof(float)), 0)
                        << i << " " << j << " " << k;
                } else {
                    ASSERT_EQ(whole_value, 0.0f) << i << " " << j << " " << k;
                }
                occupied += whole_value > 0 ? 1 : 0;
            }
        }
    }
    // Guards against a pass in which both outputs are empty and agree trivially.
    EXPECT_GT(occupied, 0u);
    EXPECT_LT(b.size(), w.size()) << "the box must be smaller than the target";
    EXPECT_EQ(boxed->boxed_voxels(target), b.size()) << "the voxels told ahead of the output";
}

// The corner cases stick out of the target at one end of the axes, and edge_across_x covers the
// whole of x. The one_slice masks are 0.4 thick around a single target tick: 19.8 to 20.2, widened
// by half a spacing to 18.8 and 21.2, still holds only the tick at 20. Their siblings do the same
// at the ticks 40 and 0, where the box meets the ends of the target.
INSTANTIATE_TEST_SUITE_P(
    Placements, BoxedOutput,
    ::testing::Values(
        boxed_case{"inside", {10, 0.5, 20}, {12, 0.5, 16}, {8, 0.5, 24}, 0},
        boxed_case{"low_corner", {-6, 0.5, 24}, {-6, 0.5, 24}, {-6, 0.5, 24}, 0},
        boxed_case{"high_corner", {34, 0.5, 24}, {34, 0.5, 24}, {34, 0.5, 24}, 0},
        boxed_case{"edge_across_x", {-5, 1, 50}, {-3, 0.5, 12}, {30, 0.5, 24}, 0},
        boxed_case{"one_slice_inside", {10, 0.5, 20}, {10, 0.5, 20}, {19.8, 0.2, 2}, 0},
        boxed_case{"one_slice_at_the_end", {10, 0.5, 20}, {10, 0.5, 20}, {39.8, 0.2, 2}, 0},
        boxed_case{"one_slice_at_the_start", {10, 0.5, 20}, {10, 0.5, 20}, {-0.2, 0.2, 2}, 0},
        boxed_case{"rotated", {12, 0.5, 24}, {14, 0.5, 16}, {8, 0.5, 24}, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoxedOutput, InputOutsideTheTargetFailsAsTheWholeTargetDoes) {
    const auto mask = imported(mask_image(regular_system({60, 1, 10}, {0, 1, 10}, {0, 1, 10}),
                                          [](double, double, double) { return true; }));
    const auto target = regular_system({0, 2, 20}, {0, 2, 20}, {0, 2, 20});
    // The input starts at x = 60 and the target ends at 40. Both extents must raise the same text,
    // so callers need not tell them apart when handling the error.
    for (const output_extent extent : {output_extent::whole_target, output_extent::computed_box}) {
        const auto node = boost::make_shared<mask_resampler>(mask, target, 2, false, extent);
        try {
            node->result();
            FAIL();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(),
                         "resampler_base::bound_indices In x-direction there is only background");
        }
    }
}

TEST(TrilinearInterpolator, SnapsWithinToleranceAndInterpolatesTheLastInterval) {
    const auto source = float_image(regular_system({0, 1, 4}, {0, 1, 4}, {0, 1, 4}),
                                    [](double x, double, double) { return static_cast<float>(x); });
    const trilinear_interpolator sampler(source, -5.0);
    // A position a hair outside the grid, as rounding may produce, is taken as lying on the first
    // tick instead of as background.
    const axis_cell clamped = sampler.locate_x(-1e-11);
    EXPECT_EQ(clamped.index, 0);
    EXPECT_EQ(clamped.fraction, 0.0);
    // A fraction of -1 marks a position outside the grid; interpolate then returns the fill value,
    // as the check with -5.0 below shows.
    EXPECT_EQ(sampler.locate_x(-0.1).fraction, -1.0);
    // The last tick has no cell of its own, so it is expressed as the far end of the cell before
    // it: index 3 with fraction 1. The upper neighbour is then tick 4, which exists, and the
    // result is 3 + 1 * (4 - 3) = 4.
    const axis_cell last = sampler.locate_x(4.0);
    EXPECT_EQ(last.index, 3);
    EXPECT_EQ(last.fraction, 1.0);
    EXPECT_EQ(sampler.interpolate(last, sampler.locate_y(1), sampler.locate_z(1)), 4.0);
    EXPECT_EQ(sampler.interpolate(sampler.locate_x(-0.1), sampler.locate_y(1), sampler.locate_z(1)),
              -5.0);
    // Comparisons with NaN are false, so a range check written the wrong way round would let it
    // through to become an index. It must come out as outside.
    EXPECT_EQ(sampler.locate_x(std::nan("")).fraction, -1.0);
}

}  // namespace
}  // namespace resample3d
