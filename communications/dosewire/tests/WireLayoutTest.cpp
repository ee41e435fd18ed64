#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "dosewire/Angle.h"
#include "dosewire/Array.h"
#include "dosewire/CubicArray.h"
#include "dosewire/DensityGrid.h"
#include "dosewire/DoseGrid.h"
#include "dosewire/GridSize.h"
#include "dosewire/IsoCenter.h"
#include "dosewire/PatientModel.h"
#include "dosewire/tests/ArchiveBytes.h"

namespace {

using namespace Tavri;
using archive_bytes::bodyHex;
using archive_bytes::fromHex;
using archive_bytes::toHex;
using boost::archive::archive_exception;

std::string rawDouble(double d) {
    std::string s(8, '\0');
    std::memcpy(&s[0], &d, 8);
    return s;
}

std::string rawFloat(float f) {
    std::string s(4, '\0');
    std::memcpy(&s[0], &f, 4);
    return s;
}

std::string doublesHex(std::initializer_list<double> values) {
    std::string s;
    for (double d : values) {
        s += rawDouble(d);
    }
    return toHex(s);
}

Array<char> text(const std::string& s) {
    return Array<char>(s.begin(), s.end());
}

CubicArray<float> ramp(std::size_t w, std::size_t h, std::size_t d) {
    CubicArray<float> v(w, h, d, 0.0f);
    for (std::size_t n = 0; n < v.size(); ++n) {
        v[n] = 1.0f + 0.125f * static_cast<float>(n % 64);
    }
    return v;
}

// FloatGrid part of a grid after its own preamble: FloatGrid preamble, GridSize, volume.
std::string floatGridBody(const GridSize& size, const CubicArray<float>& volume) {
    std::string s = fromHex("00 00 00 00") + rawDouble(size.xDim()) + rawDouble(size.yDim()) +
                    rawDouble(size.zDim()) + fromHex("00 00");
    for (std::size_t dim : {volume.width(), volume.height(), volume.depth()}) {
        s += fromHex("01") + std::string(1, static_cast<char>(dim));
    }
    for (const float f : volume) {
        s += rawFloat(f);
    }
    return s;
}

TEST(WireLayout, SmallValueClasses) {
    EXPECT_EQ(bodyHex(GridSize(1, 2, 3)), "00 00 " + doublesHex({1, 2, 3}));
    EXPECT_EQ(bodyHex(IsoCenter(-1.5, 0, 2000)), "00 00 " + doublesHex({-1.5, 0, 2000}));
    EXPECT_EQ(bodyHex(Angle(90, 0, 360)), "00 00 " + doublesHex({90}));
}

TEST(WireLayout, ArraysAreVectorsAndLaterArraysCarryNoPreamble) {
    EXPECT_EQ(bodyHex(text("R1")), "00 00 01 02 00 52 31");
    EXPECT_EQ(bodyHex(text("")), "00 00 00 00");
    EXPECT_EQ(bodyHex(text("R1"), text("PL")), "00 00 01 02 00 52 31 01 02 00 50 4c");
    const double values[] = {1.5, -2};
    EXPECT_EQ(bodyHex(Array<double>(std::begin(values), std::end(values))),
              "00 00 01 02 00 " + doublesHex({1.5, -2}));
}

TEST(WireLayout, DoseGridIsBaseGridSizeAndRawVolume) {
    const CubicArray<float> volume = ramp(5, 6, 3);
    const DoseGrid grid(volume, GridSize(2, 2.5, 3));
    EXPECT_EQ(bodyHex(grid), toHex(fromHex("00 00") + floatGridBody(GridSize(2, 2.5, 3), volume)));
}

TEST(WireLayout, PatientModelIsIdentifierThenDensityGrid) {
    const CubicArray<float> volume = ramp(5, 5, 3);
    const PatientModel model(text("P"), DensityGrid(volume, GridSize(1, 1, 1)));
    EXPECT_EQ(bodyHex(model), toHex(fromHex("00 00 00 00 01 01 00 50 00 00") +
                                    floatGridBody(GridSize(1, 1, 1), volume)));
}

TEST(WireLayout, PatientModelAndDoseGridReadBack) {
    const CubicArray<float> volume = ramp(7, 5, 4);
    const PatientModel model(text("model-1"), DensityGrid(volume, GridSize(1.5, 2, 2.5)));
    const std::string bytes = archive_bytes::write(model);
    PatientModel back(text("x"), DensityGrid());
    archive_bytes::read(bytes.substr(27), back);
    EXPECT_EQ(std::string(back.modelID().begin(), back.modelID().end()), "model-1");
    EXPECT_EQ(back.densityGrid().gridSize(), GridSize(1.5, 2, 2.5));
    ASSERT_EQ(back.densityGrid().grid().size(), volume.size());
    EXPECT_EQ(std::memcmp(back.densityGrid().grid().begin(), volume.begin(), volume.size() * 4), 0);
    EXPECT_EQ(back.densityGrid().width(), 7u);
    EXPECT_EQ(back.densityGrid().depth(), 4u);
}

TEST(WireLayout, DensityGridOutsideItsRangeIsReadWithoutComplaint) {
    const CubicArray<float> volume(5, 5, 3, 25.0f);
    const std::string body = fromHex("00 00") + floatGridBody(GridSize(1, 1, 1), volume);
    DensityGrid grid;
    archive_bytes::read(body, grid);
    EXPECT_EQ(grid.valueAt(0, 0, 0), 25.0f);
    EXPECT_THROW(DensityGrid(volume, GridSize(1, 1, 1)), FloatGrid::Error);
}

TEST(WireLayout, GridSizeIsReadThroughItsConstructorWhateverTheVersion) {
    GridSize size;
    archive_bytes::read(fromHex("00 01 05") + rawDouble(1) + rawDouble(2) + rawDouble(3), size);
    EXPECT_EQ(size, GridSize(1, 2, 3));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double x, y, z;
        GridSize::Error::ErrorType error;
    } cases[] = {{0.2, 1, 1, GridSize::Error::INVALID_X_DIM},
                 {1, 1, 0.2, GridSize::Error::INVALID_Z_DIM},
                 {1, nan, 1, GridSize::Error::INVALID_Y_DIM}};
    for (const auto& c : cases) {
        for (const char* version : {"00 00", "00 01 07"}) {
            try {
                archive_bytes::read(
                    fromHex(version) + rawDouble(c.x) + rawDouble(c.y) + rawDouble(c.z), size);
                FAIL();
            } catch (const GridSize::Error& e) {
                EXPECT_EQ(e.type(), c.error);
            }
        }
    }
}

TEST(WireLayout, AngleOfAnotherVersionFailsWithRuntimeError) {
    const struct {
        const char* version;
        const char* text;
    } cases[] = {
        {"00 01 01", "Error while serializing an object of class Angle, unknown version 1"},
        {"00 02 2c 01", "Error while serializing an object of class Angle, unknown version 300"}};
    for (const auto& c : cases) {
        Angle angle(1, 0, 2);
        try {
            archive_bytes::read(fromHex(c.version) + rawDouble(5), angle);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    Angle angle(1, 0, 2);
    archive_bytes::read(fromHex("00 00") + rawDouble(500), angle);
    EXPECT_EQ(angle.degrees(), 500);  // the interval is not written and not tested
}

TEST(WireLayout, IsoCenterVersionAndInvariantAreTestedOnReading) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* version;
        double x;
        IsoCenter::Error::ErrorType error;
    } cases[] = {{"00 01 01", 0, IsoCenter::Error::UNSUPPORTED_VERSION},
                 {"00 00", 2000.5, IsoCenter::Error::INVALID_VALUE},
                 {"00 00", nan, IsoCenter::Error::INVALID_VALUE}};
    for (const auto& c : cases) {
        IsoCenter iso;
        try {
            archive_bytes::read(fromHex(c.version) + rawDouble(c.x) + rawDouble(0) + rawDouble(0),
                                iso);
            FAIL();
        } catch (const IsoCenter::Error& e) {
            EXPECT_EQ(e.type(), c.error);
        }
    }
}

TEST(WireLayout, PatientModelVersionAndIdentifierAreTestedOnReading) {
    const std::string grid = fromHex("00 00") + floatGridBody(GridSize(1, 1, 1), ramp(5, 5, 3));
    const struct {
        std::string body;
        PatientModel::Error::ErrorType error;
    } cases[] = {
        {fromHex("00 01 01 00 00 01 01 00 50") + grid, PatientModel::Error::UNSUPPORTED_VERSION},
        {fromHex("00 00 00 00 00 00") + grid, PatientModel::Error::MISSING_MODEL_ID}};
    for (const auto& c : cases) {
        PatientModel model(text("x"), DensityGrid());
        try {
            archive_bytes::read(c.body, model);
            FAIL();
        } catch (const PatientModel::Error& e) {
            EXPECT_EQ(e.type(), c.error);
        }
    }
}

TEST(WireLayout, LyingVolumeDimensionsFailBeforeAllocating) {
    const std::string prefix = fromHex("00 00 00 00 00 00") + rawDouble(1) + rawDouble(1) +
                               rawDouble(1) + fromHex("00 00");
    const struct {
        const char* name;
        std::string dims;
        bool limits;  // class limits rather than missing data
    } cases[] = {
        {"more voxels than bytes", fromHex("02 e8 03 02 e8 03 02 e8 03"), false},
        {"overflowing product", fromHex("08 00 00 00 00 00 00 00 40 01 04 01 01"), false},
        {"negative width", fromHex("ff 01 01 05 01 03"), false},
        {"width above limit with data", fromHex("02 b1 04 01 05 01 03"), true},
        {"huge width zero height", fromHex("08 00 00 00 00 00 00 00 40 00 01 03"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = prefix + c.dims;
        if (c.limits) {
            body += std::string(1201 * 5 * 3 * 4, '\0');
        }
        DoseGrid grid;
        try {
            archive_bytes::read(body, grid);
            FAIL();
        } catch (const portable_binary_iarchive_exception& e) {
            EXPECT_TRUE(c.limits);
            EXPECT_EQ(e.portableCode(), portable_binary_iarchive_exception::limits_exceeded);
        } catch (const archive_exception& e) {
            EXPECT_FALSE(c.limits);
            EXPECT_EQ(e.code, archive_exception::input_stream_error);
        }
    }
}

TEST(WireLayout, TruncatedPatientModelFailsWithArchiveError) {
    const PatientModel model(text("P"), DensityGrid(ramp(5, 5, 3), GridSize(1, 1, 1)));
    const std::string bytes = archive_bytes::write(model);
    for (std::size_t cut = 27; cut < bytes.size(); cut += 7) {
        PatientModel back(text("x"), DensityGrid());
        std::stringstream ss(bytes.substr(0, cut));
        portable_binary_iarchive ar(ss);
        EXPECT_THROW(ar >> back, archive_exception) << cut;
    }
}

}  // namespace
