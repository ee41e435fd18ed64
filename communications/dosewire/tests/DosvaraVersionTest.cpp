/*
 * Pins the version numbers, ports and texts the library reports, the make-up of the UDI text, and
 * the conversion of a compiler-style date to six digits.
 */
#include <gtest/gtest.h>

#include <string>

#include "dosewire/DosvaraVersion.h"
#include "dosewire/private/VersionDetails.h"

namespace {

TEST(DosvaraVersion, FixedNumbersAndTexts) {
    EXPECT_EQ(Tavri::doseCalcPortNmbr(), 11111u);
    EXPECT_EQ(Tavri::protocolVersion(), 1u);
    EXPECT_EQ(Tavri::doseCalcPortString, "11111");
    EXPECT_EQ(Tavri::doseCalcFallbackPortString, "11112");
    EXPECT_EQ(Tavri::DosvaraVersionRaw(), "1.5.2.3330");
    EXPECT_EQ(Tavri::DosvaraVersion(), "Dosvara version 1.5.2.3330");
    EXPECT_EQ(Tavri::libraryVersionString(), "2.0.0Srv v1_57 REL");
    const Tavri::Array<char> lib = Tavri::libraryVersion();
    EXPECT_EQ(std::string(lib.begin(), lib.end()), "2.0.0Srv v1_57 REL");
    // The array holds the 18 characters alone, with no terminating zero.
    EXPECT_EQ(lib.size(), 18u);
}

// The text has 43 characters: "UDI:" and "(01)", 14 digits from index 8, "(10)" at 22 with a lot
// of 7, "(11)", and 6 date digits from index 37. Device number and date are checked only for being
// digits.
TEST(DosvaraVersion, UdiTextCarriesDeviceLotAndDate) {
    const std::string udi = Tavri::udiString();
    // Stops the test on a wrong length, since the fixed offsets below would then mean nothing.
    ASSERT_EQ(udi.size(), 4 + 4 + 14 + 4 + 7 + 4 + 6u) << udi;
    EXPECT_EQ(udi.substr(0, 8), "UDI:(01)");
    EXPECT_EQ(udi.find_first_not_of("0123456789", 8), 22u);
    EXPECT_EQ(udi.substr(22, 15), "(10)1523330(11)");
    EXPECT_EQ(udi.find_first_not_of("0123456789", 37), std::string::npos);
    EXPECT_EQ(Tavri::buildTypeAndUDI(), Tavri::udiString());
    EXPECT_EQ(Tavri::DosvaraVersionFull(), "Dosvara version 1.5.2.3330\n" + Tavri::udiString());
}

struct DateCase {
    friend void PrintTo(const DateCase& c, std::ostream* os) { *os << c.date; }
    std::string date;
    std::string yymmdd;
};

class BuildDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(BuildDate, BecomesSixDigits) {
    EXPECT_EQ(Tavri::dateToYYMMDD(GetParam().date), GetParam().yymmdd);
}

// Days below ten are padded with a space, as in "Mar  5 2021", and must become "05". The year 2000
// checks that leading zeros are kept.
INSTANTIATE_TEST_SUITE_P(Dates, BuildDate,
                         ::testing::Values(DateCase{"Dec 28 2020", "201228"},
                                           DateCase{"Mar  5 2021", "210305"},
                                           DateCase{"Jan  1 2000", "000101"}));

}  // namespace
