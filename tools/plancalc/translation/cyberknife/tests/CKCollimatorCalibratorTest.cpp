/*
 * Checks how a nominal collimator size becomes a calibrated diameter, both from a dictionary built
 * in memory and from a CKCollimatorDictionary.xml in a configuration directory. The table of
 * lookups sends machine, type and size through a calibrator over the same in-memory entries and
 * compares either the diameter or the whole error text. Without a dictionary the nominal size
 * comes back unchanged, and the directory tests check that this fallback is logged exactly once.
 */
#include "plancalc/translation/cyberknife/CKCollimatorCalibrator.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <stdexcept>
#include <string>

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

DictionaryEntry entry(const std::string& machine, const std::string& type, const std::string& size,
                      const std::string& diameter) {
    DictionaryEntry e;
    // The first three columns identify the entry and the fourth holds the diameter as text, so
    // that an entry can also carry something that is no number, such as 'abc'.
    e.columns = {machine, type, size, diameter, "", "", ""};
    return e;
}

boost::shared_ptr<const Dictionary> dictionary() {
    boost::shared_ptr<Dictionary> d(new Dictionary);
    // Sizes 7 and 12 are what nominal sizes near 7.5 and 12.5 resolve to; 8 and 11 are what plain
    // rounding of 7.6 and 10.5 reaches. Each unusable diameter has its own machine, so it affects
    // only the case that asks for it.
    const DictionaryEntry entries[] = {
        entry("CKROOM1", "FC", "7", "7.62"),     entry("CKROOM1", "FC", "12", "12.4"),
        entry("CKROOM1", "FC", "8", "8.1"),      entry("CKROOM1", "FC", "11", "10.9"),
        entry("CKROOM1", "RS", "5", "4.8"),      entry("CKROOM1", "RS", "60", "64"),
        entry("CKROOM1", "FC", "10", "  9.9mm"), entry("LOW", "FC", "5", "4.79"),
        entry("HIGH", "FC", "60", "64.01"),      entry("TEXT", "FC", "5", "abc"),
        entry("HUGE", "FC", "5", "1e999"),       entry("NAN", "FC", "5", "nan")};
    // The map key joins three parts with underscores, the form the no-entry message quotes, as in
    // 'CKROOM1_RS_20'.
    for (const DictionaryEntry& e : entries)
        (*d)[e.key(0) + "_" + e.key(1) + "_" + e.key(2)] = e;
    return d;
}

TEST(CKCollimatorCalibrator, WithoutDictionaryReturnsNominalSize) {
    const CKCollimatorCalibrator calibrator;
    EXPECT_DOUBLE_EQ(calibrator.getCalibratedDiameter("CKROOM1", "FC", 7.5), 7.5);
    EXPECT_DOUBLE_EQ(calibrator.getCalibratedDiameter("any", "I2", 3.3), 3.3);
    EXPECT_DOUBLE_EQ(calibrator.getCalibratedDiameter("", "", 100), 100);
}

struct Lookup {
    const char* name;
    std::string machine;
    std::string type;
    double size;
    double diameter;      // when no failure is expected
    // Empty selects the comparison of diameter; otherwise diameter is ignored and the whole text
    // must match.
    std::string failure;  // CKCollimatorCalibrator::Error text
};

class CalibratedDiameter : public testing::TestWithParam<Lookup> {};

TEST_P(CalibratedDiameter, LooksUpSnappedSize) {
    const Lookup& c = GetParam();
    const CKCollimatorCalibrator calibrator(dictionary());
    if (c.failure.empty()) {
        EXPECT_DOUBLE_EQ(calibrator.getCalibratedDiameter(c.machine, c.type, c.size), c.diameter);
        return;
    }
    try {
        calibrator.getCalibratedDiameter(c.machine, c.type, c.size);
        ADD_FAILURE() << "no failure";
    } catch (const CKCollimatorCalibrator::Error& e) {
        EXPECT_EQ(e.what(), c.failure);
    }
}

// The pairs around each limit fix where behaviour changes: 7.59 still snaps to the 7.5 entry and
// gives 7.62, while 7.6 rounds to 8 and gives 8.1. Diameters 4.8 and 64 are accepted, 4.79 and
// 64.01 are not. The machine name is matched without regard to case, the type is not.
INSTANTIATE_TEST_SUITE_P(
    CKCollimatorCalibrator, CalibratedDiameter,
    testing::Values(
        Lookup{"SnapsToSevenAndAHalf", "CKROOM1", "FC", 7.45, 7.62, ""},
        Lookup{"SnapsToTwelveAndAHalf", "CKROOM1", "FC", 12.55, 12.4, ""},
        Lookup{"RoundsJustOutsideSnap", "CKROOM1", "FC", 7.6, 8.1, ""},
        Lookup{"SnapsJustInside", "CKROOM1", "FC", 7.59, 7.62, ""},
        Lookup{"RoundsHalfAwayFromZero", "CKROOM1", "FC", 10.5, 10.9, ""},
        Lookup{"LowerCaseMachine", "ckroom1", "FC", 7.5, 7.62, ""},
        Lookup{"LowestDiameter", "CKROOM1", "RS", 5, 4.8, ""},
        Lookup{"HighestDiameter", "CKROOM1", "RS", 60, 64, ""},
        Lookup{"LeadingBlanksAndTrailingText", "CKROOM1", "FC", 9.8, 9.9, ""},
        Lookup{"LowerCaseType", "CKROOM1", "fc", 7.5, 0,
               "CKCollimatorCalibrator called with invalid collimator type 'fc'"},
        Lookup{"MultileafType", "CKROOM1", "I2", 7.5, 0,
               "CKCollimatorCalibrator called with invalid collimator type 'I2'"},
        Lookup{"NoEntry", "ckroom1", "RS", 20, 0,
               "CKCollimatorCalibrator could not find entry 'CKROOM1_RS_20' in dictionary"},
        Lookup{"DiameterBelowRange", "LOW", "FC", 5, 0,
               "CKCollimatorCalibrator: dictionary contained invalid collimator size '4.79'"},
        Lookup{"DiameterAboveRange", "HIGH", "FC", 60, 0,
               "CKCollimatorCalibrator: dictionary contained invalid collimator size '64.01'"},
        Lookup{"DiameterNotANumber", "NAN", "FC", 5, 0,
               "CKCollimatorCalibrator: dictionary contained invalid collimator size 'nan'"},
        Lookup{"DiameterText", "TEXT", "FC", 5, 0,
               "CKCollimatorCalibrator could not convert diameter 'abc' into a floating point "
               "number"}),
    [](const testing::TestParamInfo<Lookup>& info) { return info.param.name; });

// 1e999 exceeds the range of double and is expected as std::out_of_range, whereas the text 'abc'
// ends in the calibrator's own Error.
TEST(CKCollimatorCalibrator, DiameterBeyondDoubleLeavesAsOutOfRange) {
    const CKCollimatorCalibrator calibrator(dictionary());
    try {
        calibrator.getCalibratedDiameter("HUGE", "FC", 5);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "stod argument out of range");
    }
}

// 1e300 fits no integer type, yet the lookup must still end in an ordinary Error.
TEST(CKCollimatorCalibrator, AbsurdSizeFindsNoEntry) {
    const CKCollimatorCalibrator calibrator(dictionary());
    EXPECT_THROW(calibrator.getCalibratedDiameter("CKROOM1", "FC", 1e300),
                 CKCollimatorCalibrator::Error);
}

const char* const WARNING =
    "\t<Warning>CKCollimatorDictionary.xml not present. Will use nominal diameter of circular "
    "collimators.</Warning>";

TEST(CKCollimatorCalibrator, ReadsDictionaryOfConfigurationDirectory) {
    TempDir dir;
    dir.write("CKCollimatorDictionary.xml",
              "<Config><CKCollimatorCalibration>\n"
              "<Entry TreatmentMachineName=\"CKRoom1\" CollimatorType=\"FC\" "
              "NominalDiameter=\"7.5\" RealDiameter=\"7.62\"/>\n"
              "<Entry TreatmentMachineName=\"CKRoom1\" CollimatorType=\"RS\" "
              "NominalDiameter=\"10\" RealDiameter=\"9.95\"/>\n"
              "</CKCollimatorCalibration></Config>\n");
    // Set up before the calibrator is made, because the check below is about what the factory
    // logs.
    LogCapture log;
    const auto calibrator = CKCollimatorCalibrator::fromConfigurationDirectory(dir.str());
    ASSERT_TRUE(calibrator);
    EXPECT_DOUBLE_EQ(calibrator->getCalibratedDiameter("CKROOM1", "FC", 7.5), 7.62);
    EXPECT_DOUBLE_EQ(calibrator->getCalibratedDiameter("ckroom1", "RS", 10.04), 9.95);
    EXPECT_EQ(log.text().find("not present"), std::string::npos);
}

TEST(CKCollimatorCalibrator, WarnsAndUsesNominalSizeWithoutDictionaryFile) {
    TempDir dir;
    // The order matters: the directory made in the second pass stays in place, so the pass without
    // any such name has to come first.
    for (const bool directoryInPlace : {false, true}) {
        if (directoryInPlace)
            boost::filesystem::create_directory(dir.path() / "CKCollimatorDictionary.xml");
        // A new capture for each pass keeps the count of one record from including the previous
        // pass.
        LogCapture log;
        const auto calibrator = CKCollimatorCalibrator::fromConfigurationDirectory(dir.str());
        ASSERT_TRUE(calibrator);
        EXPECT_DOUBLE_EQ(calibrator->getCalibratedDiameter("CKROOM1", "FC", 7.5), 7.5);
        ASSERT_EQ(log.records().size(), 1u) << log.text();
        EXPECT_EQ(log.records()[0], WARNING);
    }
}

}  // namespace
