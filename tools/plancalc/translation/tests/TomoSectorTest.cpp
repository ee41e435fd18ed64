/*
 * Checks which values a TomoSector accepts, in what order it refuses them and what it prints. A
 * table row changes a valid Sector and expects an error code or -1; the parameterised test then
 * calls make, because the checks run in the constructor. The remaining tests cover what a code
 * cannot show: the error stream, the exception from the gantry angle, the unchecked couch setter
 * and the texts.
 */
#include "plancalc/translation/TomoSector.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Tavri::TomoSector;
using Error = TomoSector::Error;

// The parts of a sector that a case changes; the rest is valid.
struct Sector {
    // The constructor requires 64 entries in both lists; 0.5 and 0.1 lie inside the accepted
    // ranges, 0 to 1 for exposures and 0 to 0.5 for lags.
    std::vector<double> exposures = std::vector<double>(64, 0.5);
    std::vector<double> lags = std::vector<double>(64, 0.1);
    double upper = 12.5;
    double lower = -12.5;
    double gantry = 30;
    TomoSector::Position couch{0, 0, 0};
    double time = 10;
    double period = 20;
    double doseRate = 10;

    // The order of the arguments has to match the constructor's, as swapped doubles would still
    // compile.
    TomoSector make() const {
        return TomoSector(exposures, lags, upper, lower, gantry, couch, time, period, doseRate);
    }
};

struct Case {
    const char* name;
    std::function<void(Sector&)> change;
    int code;  // -1: accepted
};

// Starts from a fresh Sector, so a change made for one case cannot reach another.
Sector with(const std::function<void(Sector&)>& change) {
    Sector s;
    change(s);
    return s;
}

// Closed jaws are refused although both values are in range: lower becomes 12.5, equal to upper,
// and it has to be strictly below.
const Case CASES[] = {
    {"valid", [](Sector&) {}, -1},
    {"63 exposures", [](Sector& s) { s.exposures.pop_back(); }, Error::INVALID_LEAF_TIME_COUNT},
    {"65 lags", [](Sector& s) { s.lags.push_back(0); }, Error::INVALID_LEAF_TIME_COUNT},
    {"exposure above 1", [](Sector& s) { s.exposures[7] = 1.01; }, Error::INVALID_EXPOSURE_OR_LAG},
    {"negative exposure", [](Sector& s) { s.exposures[0] = -0.01; },
     Error::INVALID_EXPOSURE_OR_LAG},
    {"NaN exposure", [](Sector& s) { s.exposures[3] = NAN; }, Error::INVALID_EXPOSURE_OR_LAG},
    {"lag above 0.5", [](Sector& s) { s.lags[63] = 0.51; }, Error::INVALID_EXPOSURE_OR_LAG},
    {"bounds of exposure and lag",
     [](Sector& s) {
         // Both ends of both ranges are accepted.
         s.exposures[0] = 0;
         s.exposures[1] = 1;
         s.lags[0] = 0;
         s.lags[1] = 0.5;
     },
     -1},
    {"lower jaw below -50", [](Sector& s) { s.lower = -50.1; }, Error::INVALID_JAWS},
    {"upper jaw above 50", [](Sector& s) { s.upper = 50.1; }, Error::INVALID_JAWS},
    {"jaws at +-50",
     [](Sector& s) {
         s.lower = -50;
         s.upper = 50;
     },
     -1},
    {"closed jaws", [](Sector& s) { s.lower = s.upper; }, Error::INVALID_JAWS},
    {"negative time", [](Sector& s) { s.time = -1e-9; }, Error::INVALID_CUMULATIVE_TIME},
    {"time beyond a million seconds", [](Sector& s) { s.time = 1000000.5; },
     Error::INVALID_CUMULATIVE_TIME},
    {"couch at 2400",
     [](Sector& s) {
         s.couch = {2400, -2400, 2400};
     },
     -1},
    {"couch x at 2400.5", [](Sector& s) { s.couch[0] = 2400.5; }, Error::INVALID_COUCH_TRANSLATION},
    {"couch y at -2400.5", [](Sector& s) { s.couch[1] = -2400.5; },
     Error::INVALID_COUCH_TRANSLATION},
    {"couch z at 2400.5", [](Sector& s) { s.couch[2] = 2400.5; }, Error::INVALID_COUCH_TRANSLATION},
    {"dose rate 0", [](Sector& s) { s.doseRate = 0; }, Error::INVALID_DOSE_RATE},
    {"dose rate 100", [](Sector& s) { s.doseRate = 100; }, -1},
    {"dose rate above 100", [](Sector& s) { s.doseRate = 100.01; }, Error::INVALID_DOSE_RATE},
    {"gantry period above 100 s", [](Sector& s) { s.period = 100.5; },
     Error::INVALID_GANTRY_PERIOD},
    {"negative gantry period", [](Sector& s) { s.period = -1; }, Error::INVALID_GANTRY_PERIOD},
    // The first failing check wins.
    {"bad lags and jaws",
     [](Sector& s) {
         // Lag 1 is above 0.5 and jaw 99 above 50; the expected code shows that leaf times are
         // checked before jaws.
         s.lags[0] = 1;
         s.upper = 99;
     },
     Error::INVALID_EXPOSURE_OR_LAG},
};

class TomoSectorTest : public testing::TestWithParam<Case> {};

TEST_P(TomoSectorTest, ChecksItsValuesInOrder) {
    const Case& c = GetParam();
    const Sector s = with(c.change);
    if (c.code < 0) {
        EXPECT_NO_THROW(s.make());
        return;
    }
    try {
        s.make();
        // Reached when nothing was thrown; FAIL records the failure and returns, without passing
        // through the catch below.
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.type(), c.code);
    }
}

INSTANTIATE_TEST_SUITE_P(Sectors, TomoSectorTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so case names must still differ after the replacement: "lag above
                             // 0.5" becomes lag_above_0_5.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(TomoSectorFrameTest, WritesTheOffendingValuesToTheErrorStreamBeforeThrowing) {
    Sector s;
    s.exposures[2] = 1.5;
    s.lags[2] = 0.25;
    testing::internal::CaptureStderr();
    EXPECT_THROW(s.make(), Error);
    // Exposure and lag of the offending leaf, here leaf 2. Reading the capture also ends it, which
    // must happen before the next CaptureStderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TIME: 1.5 LAG: 0.25\n");

    Sector jaws;
    jaws.lower = 5;
    jaws.upper = 4;
    testing::internal::CaptureStderr();
    EXPECT_THROW(jaws.make(), Error);
    // Lower jaw first, then upper, two spaces apart.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "5  4\n");
}

TEST(TomoSectorFrameTest, GantryAngleBeyondItsIntervalIsRefusedByTheAngle) {
    // The refusal is std::invalid_argument and not the sector's Error, so a handler for Error
    // alone does not catch it. At -72000, 200 full turns back, the angle is still accepted.
    Sector s;
    s.gantry = 72000.5;
    EXPECT_THROW(s.make(), std::invalid_argument);
    s.gantry = -72000;
    EXPECT_NO_THROW(s.make());
}

TEST(TomoSectorFrameTest, CouchTranslationCanBeReplacedAndCheckedAgain) {
    TomoSector sector = Sector().make();
    EXPECT_EQ(sector.couchTranslation(), (TomoSector::Position{0, 0, 0}));
    // The setter stores 2401 without throwing although the limit is 2400; a caller has to ask
    // couchTranslationIsValid afterwards.
    sector.setCouchTranslation({1, 2, 2401});
    EXPECT_EQ(sector.couchTranslation(), (TomoSector::Position{1, 2, 2401}));
    EXPECT_FALSE(sector.couchTranslationIsValid());
    sector.setCouchTranslation({1, 2, 3});
    EXPECT_TRUE(sector.couchTranslationIsValid());
}

TEST(TomoSectorFrameTest, ErrorTextsPerCode) {
    const char* const texts[] = {
        "One or more leaf movement times provided to constructor were not valid.",
        "Leaf exposure time or lag time not valid.",
        "Jaw positions are invalid",
        "Specified cumulative time was not valid.",
        "Specified gantry angle was not valid.",
        "Specified couch translation was not valid.",
        "Specified dose rate was not valid.",
        "Specified gantry period was not valid.",
        "Specified version is not supported by TomoSector::serialize().",
        "Unknown error in TomoSector"};
    // Codes index the table, so its order must follow the enum; code 9 yields the fallback text.
    for (int code = 0; code < 10; ++code)
        EXPECT_STREQ(Error(static_cast<Error::ErrorType>(code)).what(), texts[code]) << code;
}

}  // namespace
