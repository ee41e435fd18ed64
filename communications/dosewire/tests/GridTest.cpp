/*
 * Checks the ranges of voxel sizes, dose and density volumes and patient models, and which error
 * wins when several rules are broken. A CubicArray and a GridSize go into a DoseGrid or
 * DensityGrid, and a DensityGrid goes on into a PatientModel. Rules common to both grids surface
 * as FloatGrid::Error, while DensityGrid adds an error class of its own. The tests therefore
 * compare both the exception class and the error number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dosewire/Array.h"
#include "dosewire/CubicArray.h"
#include "dosewire/DensityGrid.h"
#include "dosewire/DoseGrid.h"
#include "dosewire/FloatGrid.h"
#include "dosewire/GridSize.h"
#include "dosewire/PatientModel.h"

namespace {

using namespace Tavri;

// NaN compares false with every bound, so a check of the form "below minimum or above maximum"
// would let it through. The NaN rows catch that.
const double nan = std::numeric_limits<double>::quiet_NaN();

// 0.5 and 10 are both accepted, so the limits belong to the range. Rows with several bad axes fix
// the order x, y, z: (2, 0.2, 0.2) reports y although z is bad too, and (11, 0.2, 0.2) reports x.
TEST(GridSize, AcceptsClosedIntervalAndRefusesOthersInOrder) {
    EXPECT_NO_THROW(GridSize(0.5, 10, 2));
    const struct {
        double x, y, z;
        GridSize::Error::ErrorType error;
    } cases[] = {{0.49, 2, 2, GridSize::Error::INVALID_X_DIM},
                 {2, 2, 10.01, GridSize::Error::INVALID_Z_DIM},
                 {2, 0.2, 0.2, GridSize::Error::INVALID_Y_DIM},
                 {11, 0.2, 0.2, GridSize::Error::INVALID_X_DIM},
                 {nan, 2, 2, GridSize::Error::INVALID_X_DIM},
                 {2, nan, 2, GridSize::Error::INVALID_Y_DIM},
                 {2, 2, nan, GridSize::Error::INVALID_Z_DIM}};
    for (const auto& c : cases) {
        try {
            GridSize g(c.x, c.y, c.z);
            FAIL() << "accepted " << c.x << " " << c.y << " " << c.z;
        } catch (const GridSize::Error& e) {
            EXPECT_EQ(e.type(), c.error);
        }
    }
}

// The default constructor bypasses the range check, since the three-argument one would refuse -1.
// A volume of -1 is the product of three factors of -1, so an unset size cannot pass for a real
// one.
TEST(GridSize, DefaultIsMinusOneAndComparesExactly) {
    const GridSize d;
    EXPECT_EQ(d.xDim(), -1);
    EXPECT_EQ(d.volume(), -1);
    EXPECT_TRUE(GridSize(1, 2, 3) == GridSize(1, 2, 3));
    // A difference of 1e-7 already counts, so there is no tolerance in this comparison.
    EXPECT_TRUE(GridSize(1, 2, 3) != GridSize(1, 2, 3.0000001));
}

// Casting plain numbers pins the order of the enumerators as well as their texts. 4 has no
// enumerator and must reach the fallback.
TEST(GridSize, ErrorTexts) {
    const struct {
        int type;
        const char* text;
    } cases[] = {{0, "X-dimension outside allowable limits in GridSize constructor"},
                 {1, "Y-dimension outside allowable limits in GridSize constructor"},
                 {2, "Z-dimension outside allowable limits in GridSize constructor"},
                 {3, "Specified version is not supported by GridSize::serialize()"},
                 {4, "Unknown error in GridSize class"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(GridSize::Error(static_cast<GridSize::Error::ErrorType>(c.type)).what(),
                     c.text);
    }
}

// One volume filled with a single value. floatError is the number of the expected FloatGrid error:
// 0 height, 1 width, 2 depth, 3 value, 4 extent.
struct FloatGridCase {
    const char* name;
    std::size_t w, h, d;
    float value;
    double voxelX;
    int floatError;  // -1: accepted
};

class DoseGridChecks : public ::testing::TestWithParam<FloatGridCase> {};

TEST_P(DoseGridChecks, RaiseTheFirstFailingCheck) {
    const FloatGridCase& c = GetParam();
    const CubicArray<float> volume(c.w, c.h, c.d, c.value);
    // Only the x size varies, so just the extent along x can grow too large.
    const GridSize size(c.voxelX, 1, 1);
    if (c.floatError < 0) {
        EXPECT_NO_THROW(DoseGrid(volume, size));
        return;
    }
    try {
        DoseGrid g(volume, size);
        FAIL() << "accepted";
    } catch (const FloatGrid::Error& e) {
        // Only FloatGrid::Error is caught, so an exception of another class fails the test.
        EXPECT_EQ(static_cast<int>(e.type()), c.floatError);
    }
}

// A 4 x 4 slice reports 0, so height is checked before width. Doses run from 0 up to but not
// including 100000. The x extent is voxel count times voxel size: 1200 * 1 = 1200 passes and 1200
// * 1.001 = 1201.2 fails. The row with value -1 and extent 2400 reports 3, so values are checked
// before the extent.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoseGridChecks,
    ::testing::Values(FloatGridCase{"Smallest", 5, 5, 3, 0.0f, 1, -1},
                      FloatGridCase{"Width4", 4, 5, 3, 0.0f, 1, 1},
                      FloatGridCase{"Height4", 5, 4, 3, 0.0f, 1, 0},
                      FloatGridCase{"Depth2", 5, 5, 2, 0.0f, 1, 2},
                      FloatGridCase{"HeightBeforeWidth", 4, 4, 3, 0.0f, 1, 0},
                      FloatGridCase{"Width1201", 1201, 5, 3, 0.0f, 1, 1},
                      FloatGridCase{"Dose99999_99", 5, 5, 3, 99999.99f, 1, -1},
                      FloatGridCase{"Dose100000", 5, 5, 3, 100000.0f, 1, 3},
                      FloatGridCase{"NegativeDose", 5, 5, 3, -1e-7f, 1, 3},
                      FloatGridCase{"NaNDose", 5, 5, 3, std::nanf(""), 1, 3},
                      FloatGridCase{"InfiniteDose", 5, 5, 3, INFINITY, 1, 3},
                      FloatGridCase{"ValuesBeforeExtent", 1200, 5, 3, -1.0f, 2, 3},
                      FloatGridCase{"ExtentAtMaximum", 1200, 5, 3, 0.0f, 1, -1},
                      FloatGridCase{"ExtentAboveMaximum", 1200, 5, 3, 0.0f, 1.001, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DensityGrid, ExtentsAllowTheirMaximumAlongEachAxis) {
    // Each axis at its largest voxel count (the full 1200 x 1200 x 2400 volume would need
    // 13 GB), then one voxel size a little too large.
    const struct {
        std::size_t w, h, d;
        GridSize ok, tooLarge;
    } cases[] = {{1200, 5, 3, GridSize(1, 1, 1), GridSize(1.001, 1, 1)},
                 {5, 1200, 3, GridSize(1, 1, 1), GridSize(1, 1.001, 1)},
                 {5, 5, 2400, GridSize(1, 1, 1), GridSize(1, 1, 1.001)},
                 {5, 5, 240, GridSize(10, 10, 10), GridSize(10, 10, 10)}};
    for (const auto& c : cases) {
        const CubicArray<float> volume(c.w, c.h, c.d, 1.0f);
        EXPECT_NO_THROW(DensityGrid(volume, c.ok));
        // The last row reaches 240 * 10 = 2400 with the largest voxel size GridSize accepts. It
        // has no larger size to try, so it repeats the accepted one and skips the refusal half.
        if (c.ok == c.tooLarge) {
            continue;
        }
        try {
            DensityGrid g(volume, c.tooLarge);
            FAIL() << "accepted";
        } catch (const FloatGrid::Error& e) {
            // The extent rule belongs to the shared checks, so a DensityGrid reports it through
            // FloatGrid::Error.
            EXPECT_EQ(e.type(), FloatGrid::Error::EXTENT_TOO_LARGE);
        }
    }
}

// A density must be exactly 0 or lie from 0.01 to 20, both included. 0.005 and 1e-30 pass the
// shared range check but fall in the gap, giving a DensityGrid error. Negative, too large and NaN
// values already fail as FloatGrid errors. -0.0f equals 0 and is accepted.
TEST(DensityGrid, DensityRules) {
    // The next float after 20, so the upper limit is tested without any gap.
    const float above20 = std::nextafter(20.0f, 100.0f);
    const struct {
        float value;
        int floatError;    // -1 none
        int densityError;  // -1 none
    } cases[] = {{0.0f, -1, -1},  {0.01f, -1, -1}, {20.0f, -1, -1},  {1.0f, -1, -1},
                 {0.005f, -1, 0}, {-0.1f, 3, -1},  {above20, 3, -1}, {std::nanf(""), 3, -1},
                 {1e-30f, -1, 0}, {-0.0f, -1, -1}};
    for (const auto& c : cases) {
        CubicArray<float> volume(5, 5, 3, 1.0f);
        // Only the last voxel is changed and the others stay at a valid 1.0, so the check has to
        // scan the volume to its end.
        volume(4, 4, 2) = c.value;
        try {
            DensityGrid g(volume, GridSize(1, 1, 1));
            // Reached only when nothing was thrown, so both expected numbers must be -1. In the
            // handlers an error of the wrong class fails too, because its column in that row holds
            // -1.
            EXPECT_EQ(c.floatError, -1) << c.value;
            EXPECT_EQ(c.densityError, -1) << c.value;
        } catch (const DensityGrid::Error& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.densityError) << c.value;
        } catch (const FloatGrid::Error& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.floatError) << c.value;
        }
    }
    EXPECT_EQ(DensityGrid::minimumNonVacuumDensity(), 0.01f);
}

// The three sizes differ, so a mix-up of axes shows. In each refused row one index is too large
// and the others are 0; the flat offset can still land inside the storage, so every index needs
// its own check. SIZE_MAX is what -1 becomes as an unsigned index.
TEST(FloatGrid, ValueAtChecksEveryIndex) {
    CubicArray<float> volume(5, 6, 3, 0.0f);
    volume(4, 5, 2) = 7.0f;
    const DoseGrid g(volume, GridSize(1, 1, 1));
    EXPECT_EQ(g.valueAt(4, 5, 2), 7.0f);
    const struct {
        std::size_t i, j, k;
    } outside[] = {{5, 0, 0}, {0, 6, 0}, {0, 0, 3}, {SIZE_MAX, 0, 0}};
    for (const auto& c : outside) {
        try {
            g.valueAt(c.i, c.j, c.k);
            FAIL();
        } catch (const FloatGrid::Error& e) {
            EXPECT_EQ(e.type(), FloatGrid::Error::INVALID_INDEX);
            EXPECT_STREQ(e.what(), "Invalid index specified in call to FloatGrid::valueAt()");
        }
    }
}

// FloatGrid itself accepts what DoseGrid would refuse: two voxels per side, a value of -5 and the
// default size. Copying and assigning must not add a check, or such a grid could not be passed on.
TEST(FloatGrid, CopiesAreNotValidatedAgain) {
    const CubicArray<float> volume(2, 2, 2, -5.0f);
    const FloatGrid unchecked(volume, GridSize());
    FloatGrid copy(unchecked);
    EXPECT_EQ(copy.width(), 2u);
    copy = unchecked;
    EXPECT_EQ(copy.valueAt(1, 1, 1), -5.0f);
}

// The grid is valid, so only the empty identifier can cause the error.
TEST(PatientModel, EmptyIdentifierIsRefusedEvenWithValidGrid) {
    const DensityGrid grid(CubicArray<float>(5, 5, 3, 1.0f), GridSize(1, 1, 1));
    try {
        PatientModel m(Array<char>(), grid);
        FAIL();
    } catch (const PatientModel::Error& e) {
        EXPECT_EQ(e.type(), PatientModel::Error::MISSING_MODEL_ID);
        EXPECT_STREQ(e.what(), "Patient model ID was missing in PatientModel constructor");
    }
    const std::string id = "PM";
    // The array is filled from a pair of iterators and holds two characters with no terminating
    // zero, which is why it is compared through begin() and end() and not as a C string.
    const PatientModel m(Array<char>(id.begin(), id.end()), grid);
    EXPECT_EQ(std::string(m.modelID().begin(), m.modelID().end()), "PM");
    EXPECT_EQ(m.densityGrid().width(), 5u);
}

// These numbers have no enumerator, and each class must still return a text for them.
TEST(Grids, ErrorTextsOfUnknownNumbers) {
    EXPECT_STREQ(FloatGrid::Error(static_cast<FloatGrid::Error::ErrorType>(7)).what(),
                 "Unknown error in FloatGrid");
    EXPECT_STREQ(DensityGrid::Error(static_cast<DensityGrid::Error::ErrorType>(2)).what(),
                 "Unknown error in DensityGrid");
    EXPECT_STREQ(PatientModel::Error(static_cast<PatientModel::Error::ErrorType>(2)).what(),
                 "Unknown error in PatientModel class");
    EXPECT_STREQ(DensityGrid::Error(DensityGrid::Error::INVALID_DENSITY).what(),
                 "DensityGrid constructor called with invalid density value in grid -- only "
                 "values (1) above the min. non-vacuum density or (2) 0.0 allowed");
}

}  // namespace
