/*
 * Pins what the session settings accept, by changing a default set and asking it to validate
 * itself. The first part is table driven: each case applies its change, then compares both the
 * returned verdict and the exact log lines, so wording and order of the messages are fixed here.
 * Validation reports several problems in one pass rather than stopping at the first. The separate
 * test at the end covers starting values, replacement through setters and independence from the
 * caller's table.
 */
#include "plancalc/frame/SessionArguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/DefaultArguments.h"
#include "tests/support/LogCapture.h"

namespace {

struct ValidityCase {
    const char* name;
    std::function<void(SessionArguments&)> change;
    // Expected log lines, in order. An empty list also means that isValid must return true, so
    // this one field drives both expectations.
    std::vector<std::string> records;
};

class SessionArgumentsValidityTest : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(SessionArgumentsValidityTest, LogsEveryProblemInCheckOrder) {
    const ValidityCase& c = GetParam();
    auto arguments = defaultArguments();
    c.change(*arguments);
    // Capturing begins after the change and before isValid, so the comparison covers what the
    // validation logs and not what the setters might.
    LogCapture log;
    EXPECT_EQ(arguments->isValid(), c.records.empty());
    EXPECT_EQ(log.records(), c.records);
}

// Comparisons with NaN are false, so a check that only looks for bad values, such as "factor <=
// 0", would let it through. The two NaN cases hold the checks to refusing it.
const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionArgumentsValidityTest,
    ::testing::Values(
        ValidityCase{"DefaultsWithTwoRowTable", [](SessionArguments&) {}, {}},
        ValidityCase{"EmptyTable",
                     [](SessionArguments& a) { a.setHUToDensityMap(HUToDensityTable()); },
                     {"\t<Error>HU-to-Density Table Undefined</Error>"}},
        ValidityCase{"OneRowTable",
                     [](SessionArguments& a) {
                         // A single row is reported with the same text as an empty table; two
                         // rows, as in the defaults, are enough.
                         a.setHUToDensityMap(HUToDensityTable({{0.f, 1.f}}, false));
                     },
                     {"\t<Error>HU-to-Density Table Undefined</Error>"}},
        ValidityCase{"ThreeProblemsInOrder",
                     [](SessionArguments& a) {
                         a.setServer("");
                         a.setHUToDensityMap(HUToDensityTable());
                         // 1.0 is itself out of range: the cases below accept 0.999 and refuse
                         // -0.1.
                         a.setMinROIOccupancy(1.0);
                     },
                     {"\t<Error>IP Address Undefined</Error>",
                      "\t<Error>HU-to-Density Table Undefined</Error>",
                      "\t<Error>Minimum ROI Occupancy Invalid</Error>"}},
        ValidityCase{"SteelMinimumEqualsMaximum",
                     [](SessionArguments& a) {
                         // Equal bounds form a valid range. Only a first value above the second,
                         // such as 8.2 over 8.1 in the next case, is refused.
                         a.setSteelDensityRange({8.f, 8.f, 8.f});
                     },
                     {}},
        ValidityCase{"WindowsReversed",
                     [](SessionArguments& a) {
                         a.setSteelDensityRange({8.2f, 8.1f, 8.f});
                         a.setTitaniumDensityRange({4.7f, 4.6f, 4.54f});
                     },
                     {"\t<Error>Invalid Steel Density Range</Error>",
                      "\t<Error>Invalid Titanium Density Range</Error>"}},
        ValidityCase{"SiemensFactorZero",
                     [](SessionArguments& a) { a.setSiemensVirtualWedgeCorrection(0.0); },
                     {"\t<Error>Siemens Wedge Correction Factor Invalid</Error>"}},
        ValidityCase{"SiemensFactorNaN",
                     [](SessionArguments& a) { a.setSiemensVirtualWedgeCorrection(nan); },
                     {"\t<Error>Siemens Wedge Correction Factor Invalid</Error>"}},
        ValidityCase{"SiemensFactorSmallPositive",
                     [](SessionArguments& a) { a.setSiemensVirtualWedgeCorrection(1e-9); },
                     {}},
        ValidityCase{
            "OccupancyJustBelowOne", [](SessionArguments& a) { a.setMinROIOccupancy(0.999); }, {}},
        ValidityCase{"OccupancyNegative",
                     [](SessionArguments& a) { a.setMinROIOccupancy(-0.1); },
                     {"\t<Error>Minimum ROI Occupancy Invalid</Error>"}},
        ValidityCase{"OccupancyNaN",
                     [](SessionArguments& a) { a.setMinROIOccupancy(nan); },
                     {"\t<Error>Minimum ROI Occupancy Invalid</Error>"}}),
    [](const ::testing::TestParamInfo<ValidityCase>& info) { return info.param.name; });

TEST(SessionArgumentsTest, ConstructorStartsValidationLevelsAtErrorAndSettersReplace) {
    auto a = defaultArguments();
    EXPECT_EQ(a->validateStructureSetIntegrity(), ValidationLevel::Error);
    a->setValidateStructureSetIntegrity(ValidationLevel::Warning);
    EXPECT_EQ(a->validateStructureSetIntegrity(), ValidationLevel::Warning);
    HUToDensityTable table({{0.f, 1.f}, {10.f, 2.f}}, true);
    a->setHUToDensityMap(table);
    table = HUToDensityTable();
    EXPECT_EQ(a->huToDensityMap().size(), 2u);  // a deep copy was kept
    a->setCTImageFiles({"a.dcm", "b.dcm"});
    EXPECT_EQ(a->ctImageFiles().size(), 2u);
    // Steel comes first and titanium second, so callers may rely on the index. The size is
    // asserted because the lines below index into the result.
    const auto ranges = a->densityOverrideRanges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].minimum, 7.9f);
    EXPECT_EQ(ranges[1].minimum, 4.44f);
}

}  // namespace
