/*
 * Checks the two halves of the CT calibration: turning the HU of a grid into mass densities in
 * place, and reading the calibration table from an XML file. The conversion tests feed small
 * tables and grids straight to the converter, so they need no files. The reader tests write
 * instances into a temporary directory and compare both the result or exception and the records
 * caught by a LogCapture. A LogCapture is created before the call it observes, and most
 * comparisons of records cover the whole list, so an extra record fails the test too.
 */
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/patient/CTCalibrationReader.h"
#include "plancalc/patient/CTToMassDensityConverter.h"
#include "plancalc/patient/tests/support/CalibrationInstances.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using Table = CTToMassDensityConverter::Table;

const Table twoRows = {{-1000.0f, 0.0012f}, {3000.0f, 2.8f}};
// The slope changes at the inner row, from 0.001 to 0.0005 per HU, so a lookup in the wrong
// interval gives a different density.
const Table threeRows = {{-1000.0f, 0.0f}, {0.0f, 1.0f}, {2000.0f, 2.0f}};
const std::vector<DensityOverrideRange> defaultWindows = {{7.9f, 8.1f, 8.0f},
                                                          {4.44f, 4.64f, 4.54f}};

struct InterpolationCase {
    const char* name;
    // Points to one of the tables above, which live as long as the program.
    const Table* table;
    float hu;
    float expected;
};

class InterpolationTest : public ::testing::TestWithParam<InterpolationCase> {};

TEST_P(InterpolationTest, InterpolatesAndClamps) {
    const InterpolationCase& c = GetParam();
    // The comparison is exact, so a change in the order of the float arithmetic can fail it by the
    // last bit.
    EXPECT_EQ(CTToMassDensityConverter::interpolate(*c.table, c.hu), c.expected);
}

// HU 1000 lies 2000 of 4000 above the first row of twoRows, which gives 1.4006. In threeRows it
// lies halfway between densities 1 and 2, which gives 1.5. Values outside the table take the
// nearest end row, and NaN takes the first.
INSTANTIATE_TEST_SUITE_P(
    Values, InterpolationTest,
    ::testing::Values(InterpolationCase{"BelowTableClampsToFirst", &twoRows, -1200.0f, 0.0012f},
                      InterpolationCase{"AboveTableClampsToLast", &twoRows, 5000.0f, 2.8f},
                      InterpolationCase{"FirstRow", &twoRows, -1000.0f, 0.0012f},
                      InterpolationCase{"LastRow", &twoRows, 3000.0f, 2.8f},
                      InterpolationCase{"Between", &twoRows, 1000.0f,
                                        (2.8f - 0.0012f) * 2000.0f / 4000.0f + 0.0012f},
                      InterpolationCase{"InnerRowExactly", &threeRows, 0.0f, 1.0f},
                      InterpolationCase{"SecondInterval", &threeRows, 1000.0f, 1.5f},
                      InterpolationCase{"NotANumberTakesFirstDensity", &threeRows, std::nanf(""),
                                        0.0f}),
    [](const ::testing::TestParamInfo<InterpolationCase>& info) {
        // The name becomes part of the test's name, so it must be unique in the suite and hold
        // only letters, digits and underscores.
        return std::string(info.param.name);
    });

// The table maps HU h to density h / 1000, so a voxel of HU 1000 * d has density d.
struct WindowCase {
    const char* name;
    std::vector<DensityOverrideRange> windows;
    float density;
    float expected;
};

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, MapsDensitiesInAMetalWindowOntoTheMetal) {
    const WindowCase& c = GetParam();
    Grid3D<float> grid(1, 1, 1);
    grid.values[0] = 1000.0f * c.density;
    CTToMassDensityConverter::convert(grid, {{0.0f, 0.0f}, {20000.0f, 20.0f}}, c.windows);
    // Density to HU and back can round, so a few units in the last place are allowed here.
    EXPECT_FLOAT_EQ(grid.values[0], c.expected);
}

// Both bounds belong to a window: 7.9 and 8.1 become 8, while 7.85 lies in no window and stays.
// Where windows overlap, the first in the list wins: 5.0 lies in both and becomes 8, not 4.54.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowTest,
    ::testing::Values(
        WindowCase{"SteelCentre", defaultWindows, 8.0f, 8.0f},
        WindowCase{"SteelLowerBound", defaultWindows, 7.9f, 8.0f},
        WindowCase{"SteelUpperBound", defaultWindows, 8.1f, 8.0f},
        WindowCase{"Titanium", defaultWindows, 4.5f, 4.54f},
        WindowCase{"BetweenWindows", defaultWindows, 7.85f, 7.85f},
        WindowCase{"OverlapTakesSteel", {{4.0f, 9.0f, 8.0f}, {4.0f, 9.0f, 4.54f}}, 5.0f, 8.0f}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// An electron-density table read up to 24 converts to mass densities above 24.
TEST(CTToMassDensityConverter, AcceptsConvertedDensitiesAboveTheReadersLimit) {
    Grid3D<float> grid(1, 1, 1);
    // Lies beyond the last row, so it is clamped to 28, which is in neither metal window.
    grid.values[0] = 5000.0f;
    CTToMassDensityConverter::convert(grid, {{0.0f, 1.0f}, {4000.0f, 28.0f}}, defaultWindows);
    EXPECT_EQ(grid.values[0], 28.0f);
}

// The 12 voxels run from HU -1000 to 1750, whose densities end at 1.875, below both metal windows,
// so interpolation alone decides them. A second pass would show: it would read 1.875 as an HU and
// give about 1.0009.
TEST(CTToMassDensityConverter, ConvertsEveryVoxelOnce) {
    Grid3D<float> grid(3, 2, 2);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        grid.values[i] = -1000.0f + 250.0f * static_cast<float>(i);
    }
    CTToMassDensityConverter::convert(grid, threeRows, defaultWindows);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        EXPECT_EQ(grid.values[i], CTToMassDensityConverter::interpolate(
                                      threeRows, -1000.0f + 250.0f * static_cast<float>(i)));
    }
}

struct BadTableCase {
    const char* name;
    Table table;
    const char* text;
};

class BadTableTest : public ::testing::TestWithParam<BadTableCase> {};

// The table must be checked before the first voxel is written, so that a refused table leaves the
// HU values usable. FAIL covers the case where nothing is thrown.
TEST_P(BadTableTest, RefusesTheTableAndLeavesTheGrid) {
    const BadTableCase& c = GetParam();
    Grid3D<float> grid(2, 1, 1);
    grid.values[0] = 5.0f;
    try {
        CTToMassDensityConverter::convert(grid, c.table, defaultWindows);
        FAIL() << "no error";
    } catch (const CTToMassDensityConverter::Error& e) {
        EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(grid.values[0], 5.0f);
}

// A NaN is refused with the same text as a wrong order or a negative density, so callers can't
// tell them apart by the message.
INSTANTIATE_TEST_SUITE_P(
    Tables, BadTableTest,
    ::testing::Values(BadTableCase{"Empty", {}, "HU to mass density mappings must be provided."},
                      BadTableCase{"HuNotANumber",
                                   {{-1000.0f, 0.0f}, {std::nanf(""), 1.0f}},
                                   "CT calibration table contained invalid Hounsfield unit"},
                      BadTableCase{"HuNotAscending",
                                   {{0.0f, 0.0f}, {-10.0f, 1.0f}},
                                   "CT calibration table contained invalid Hounsfield unit"},
                      BadTableCase{"NegativeDensity",
                                   {{-1000.0f, -0.5f}, {0.0f, 1.0f}},
                                   "CT calibration table contained invalid mass density value"},
                      BadTableCase{"DensityNotANumber",
                                   {{-1000.0f, std::nanf("")}, {0.0f, 1.0f}},
                                   "CT calibration table contained invalid mass density value"}),
    [](const ::testing::TestParamInfo<BadTableCase>& info) {
        return std::string(info.param.name);
    });

TEST(CTCalibrationReader, ReadsTheInstanceTable) {
    TempDir dir;
    const std::string path = dir.write(
        "scanner.xml", calibrationInstance("\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n"
                                           "\t\t<Mapping HU=\"0\" Density=\"1\"/>\n"
                                           "\t\t<Mapping HU=\"2000\" Density=\"1.9\"/>\n"));
    LogCapture log;
    const auto table = CTCalibrationReader::readCalibrationInstance(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->massDensityTable(), (Table{{-1000.0f, 0.0f}, {0.0f, 1.0f}, {2000.0f, 1.9f}}));
    EXPECT_FALSE(table->isElectronDensity());
    // A successful read writes no record.
    EXPECT_TRUE(log.records().empty());
}

// A path that names a directory counts as not present, just like an absent file. Neither throws:
// the result is empty and exactly one Warning is written. Each path gets its own capture, so the
// records don't add up.
TEST(CTCalibrationReader, MissingFileOrDirectoryGivesAWarningAndNoTable) {
    TempDir dir;
    for (const std::string& path : {dir.file("absent.xml"), dir.str()}) {
        LogCapture log;
        EXPECT_FALSE(CTCalibrationReader::readCalibrationInstance(path)) << path;
        EXPECT_EQ(log.records(),
                  std::vector<std::string>{"\t<Warning>CT Calibration Instance File " + path +
                                           " not present.</Warning>"});
    }
}

// Records are XML, so &, < and > in a path must appear as the character references 38, 60 and 62.
TEST(CTCalibrationReader, WarningEscapesTheFileName) {
    LogCapture log;
    EXPECT_FALSE(CTCalibrationReader::readCalibrationInstance("/nowhere/a&b<c>.xml"));
    EXPECT_EQ(log.records(), std::vector<std::string>{"\t<Warning>CT Calibration Instance File "
                                                      "/nowhere/a&#38;b&#60;c&#62;.xml not "
                                                      "present.</Warning>"});
}

struct BadInstanceCase {
    const char* name;
    std::string content;
    std::string reason;  // empty: the XML library's own text
};

class BadInstanceTest : public ::testing::TestWithParam<BadInstanceCase> {};

// Unlike an absent file, one that exists but can't be used throws. The message is the reason
// followed by \" in \" and the path, and the same text goes to the log as one Error record.
TEST_P(BadInstanceTest, FailsWithTheReasonAndTheFileName) {
    const BadInstanceCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write("bad.xml", c.content);
    LogCapture log;
    try {
        CTCalibrationReader::readCalibrationInstance(path);
        FAIL() << "no error";
    } catch (const CTCalibrationReader::Error& e) {
        const std::string text = e.what();
        const std::string tail = " in " + path;
        // Must stop the test here: with a shorter text the unsigned subtraction below would wrap
        // around and substr would throw.
        ASSERT_GT(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        if (!c.reason.empty()) {
            EXPECT_EQ(text, c.reason + tail);
        }
        // The record carries the text escaped, what() the raw text.
        EXPECT_EQ(log.records(), std::vector<std::string>{
                                     "\t<Error>" + clientlog::escapedText(text) + "</Error>"});
    }
}

// One mapping is too few for a table. For the XML that is not well formed only the ending of the
// message is checked.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInstanceTest,
    ::testing::Values(
        BadInstanceCase{"HuNotAscending",
                        calibrationInstance("\t\t<Mapping HU=\"0\" Density=\"1\"/>\n"
                                            "\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n"),
                        "CT calibration table did not contain Hounsfield units in ascending order"},
        BadInstanceCase{"TooShort", calibrationInstance("\t\t<Mapping HU=\"0\" Density=\"1\"/>\n"),
                        "Length of CT calibration table too short"},
        BadInstanceCase{"NoTable",
                        "<?xml version=\"1.0\"?>\n<Calibration><DensityType>Mass</DensityType>"
                        "</Calibration>\n",
                        "Missing HUToDensityMap Tag"},
        BadInstanceCase{"NotWellFormed", "<Calibration><HUToDensityMap>", ""}),
    [](const ::testing::TestParamInfo<BadInstanceCase>& info) {
        return std::string(info.param.name);
    });

// Constructing the error writes the record; copying must not, since an exception may be copied
// while it is thrown or caught by value, and one failure would then be logged more than once.
TEST(CTCalibrationReader, CopiesOfTheErrorWriteNoRecord) {
    LogCapture log;
    const CTCalibrationReader::Error original("reason");
    const CTCalibrationReader::Error copy = original;
    EXPECT_STREQ(copy.what(), "reason");
    EXPECT_EQ(log.records().size(), 1u);
}

}  // namespace
