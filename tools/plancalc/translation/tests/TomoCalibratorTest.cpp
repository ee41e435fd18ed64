/*
 * Exercises the checks TomoCalibrator makes on its dictionaries at construction, the lookups it
 * then answers, and the sectors it makes from a plan. Rows of text become a Dictionary, the
 * constructor parses and checks it, and the lookups interpolate between the parsed entries.
 * Refusals are compared by their full message, so the wording is part of what is tested. Most
 * expected values derive from one shared table of three field widths, and changing a number there
 * moves the results of several tests.
 */
#include "plancalc/translation/TomoCalibrator.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plancalc/frame/DictionaryReader.h"
#include "plancalc/translation/tests/TomoFixtures.h"
#include "tests/support/TempDir.h"

namespace {

using tomo::CalibrationRow;
using tomo::LatencyRow;

// Turns a refusal into its message. Other exception types pass through and fail the test, and when
// nothing is thrown the returned text matches none of the expected messages, so the comparison
// fails and says why.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const TomoCalibrator::Error& e) {
        return e.what();
    }
    return "no TomoCalibrator::Error";
}

// The columns are nominal width, edge correction, dose rate and opening time in ms. All four rise
// from row to row, so a result shows which rows it came from.
const std::vector<CalibrationRow> WIDTHS = {
    {10, "0.1", "600", "10"}, {25, "0.2", "700", "20"}, {50, "0.3", "800", "30"}};

TomoCalibrator calibrator(const boost::shared_ptr<Dictionary>& latency = nullptr) {
    // The entries are stored under "TOMO1" but requested as "Tomo1", so each use also relies on
    // the lookup ignoring case. Messages repeat the requested spelling.
    return TomoCalibrator(tomo::calibration("TOMO1", WIDTHS), latency, "Tomo1");
}

TEST(TomoCalibratorTest, RefusesUnusableCalibrationEntries) {
    // Each row spoils one value and keeps the others acceptable, so the message can come from one
    // check alone. An empty dose rate is refused as not being a number, whereas an empty
    // correction or opening time is accepted, as the next test shows.
    const struct {
        const char* name;
        CalibrationRow row;
        std::string message;
    } cases[] = {
        {"width below 10",
         {9, "0", "600", ""},
         "Nominal field width in TomoTherapy dictionary was out of bounds"},
        {"width above 50",
         {51, "0", "600", ""},
         "Nominal field width in TomoTherapy dictionary was out of bounds"},
        {"correction no number",
         {25, "wide", "600", ""},
         "Actual field width in TomoTherapy dictionary was not convertible to a floating point "
         "value: wide"},
        {"correction beyond double",
         {25, "1e999", "600", ""},
         "Actual field width in TomoTherapy dictionary was not within the range of "
         "representable values: 1e999"},
        {"correction above 1",
         {25, "1.01", "600", ""},
         "Jaw correction in TomoTherapy dictionary was out of bounds"},
        {"dose rate missing",
         {25, "0", "", ""},
         "Dose rate in TomoTherapy dictionary was not convertible to a floating point value: "},
        {"dose rate below 400",
         {25, "0", "399", ""},
         "Dose rate in TomoTherapy dictionary was out of bounds"},
        {"dose rate above 1200",
         {25, "0", "1200.5", ""},
         "Dose rate in TomoTherapy dictionary was out of bounds"},
        {"opening time no number",
         {25, "0", "600", "x"},
         "Leaf opening time in TomoTherapy dictionary was not convertible to a floating point "
         "value: x"},
        {"opening time above 100 ms",
         {25, "0", "600", "101"},
         "Leaf opening time (in ms) in TomoTherapy dictionary was out of bounds"},
        {"negative opening time",
         {25, "0", "600", "-1"},
         "Leaf opening time (in ms) in TomoTherapy dictionary was out of bounds"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            failure([&] { TomoCalibrator(tomo::calibration("TOMO1", {c.row}), nullptr, "TOMO1"); }),
            c.message)
            << c.name;
}

TEST(TomoCalibratorTest, AcceptsTheBoundsOfEveryCalibrationValue) {
    // The limits are inclusive: width 10 to 50, correction -1 to 1, dose rate 400 to 1200 and
    // opening time 0 to 100 ms. The last row leaves the two optional values empty.
    for (const CalibrationRow& row : std::vector<CalibrationRow>{
             {10, "-1", "400", "0"}, {50, "1", "1200", "100"}, {25, "", "700", ""}})
        EXPECT_NO_THROW(TomoCalibrator(tomo::calibration("TOMO1", {row}), nullptr, "TOMO1"));
}

TEST(TomoCalibratorTest, WholeNumberKeysBeyondIntAreRefused) {
    DictionaryEntry e;
    // 99999999999 lies above 2147483647, the largest 32-bit int, so the conversion itself has to
    // fail, before the check for 10 to 50 can apply.
    e.columns = {"TOMO1", "99999999999", "", "0", "600", "", ""};
    auto d = boost::shared_ptr<Dictionary>(new Dictionary{{"TOMO1_99999999999_", e}});
    EXPECT_EQ(failure([&] { TomoCalibrator(d, nullptr, "TOMO1"); }),
              "Nominal field width in TomoTherapy dictionary was not within the range of "
              "representable values: 99999999999");
}

TEST(TomoCalibratorTest, RefusesUnusableLatencyEntries) {
    // The calibration used with these rows is valid, so an error can only stem from the latency
    // entry. Unlike the opening time of a calibration entry, an empty offset is refused here.
    const struct {
        const char* name;
        LatencyRow row;
        std::string message;
    } cases[] = {
        {"period below 200",
         {"199", "1", "0"},
         "Gantry period (in ms) in TomoTherapyLatency dictionary was out of bounds"},
        {"period above 1000",
         {"1001", "1", "0"},
         "Gantry period (in ms) in TomoTherapyLatency dictionary was out of bounds"},
        {"slope no number",
         {"500", "steep", "0"},
         "Latency slope in TomoTherapyLatency dictionary was not convertible to a floating point "
         "value: steep"},
        {"slope beyond double",
         {"500", "1e400", "0"},
         "Latency slope in TomoTherapy dictionary was not within the range of representable "
         "values: 1e400"},
        {"slope below 0.9",
         {"500", "0.89", "0"},
         "Latency slope in TomoTherapyLatency dictionary was out of bounds"},
        {"offset no number",
         {"500", "1", ""},
         "Latency offset in TomoTherapyLatency dictionary was not convertible to a floating "
         "point value: "},
        {"offset above 10",
         {"500", "1", "10.5"},
         "Latency offset in TomoTherapyLatency dictionary was out of bounds"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { calibrator(tomo::latency("TOMO1", {c.row})); }), c.message)
            << c.name;
}

TEST(TomoCalibratorTest, RefusesMissingDictionariesAndMachinesWithoutEntries) {
    EXPECT_EQ(failure([] { TomoCalibrator(nullptr, nullptr, "TOMO1"); }),
              "No TomoTherapy dictionary provided (on construction of calibrator).");
    EXPECT_EQ(failure([] { TomoCalibrator(tomo::calibration("TOMO1", WIDTHS), nullptr, "Tomo2"); }),
              "No valid parameters in TomoTherapy Dictionary for treatment machine Tomo2");
    // Passing no latency dictionary is allowed and means no correction, but a dictionary that
    // lacks the machine is an error.
    EXPECT_EQ(failure([] {
                  calibrator(tomo::latency("TOMO2", {{"500", "1", "0"}}));
              }),
              "No valid parameters in TomoTherapyLatency dictionary for treatment machine Tomo1");
}

TEST(TomoCalibratorTest, RefusesDuplicateWidthsAndPeriods) {
    DictionaryEntry a;
    a.columns = {"TOMO1", "25", "", "0", "600", "", ""};
    // Duplicates come from equal numbers written differently.
    DictionaryEntry c = a;
    // The dictionary keys differ, so both entries survive in the map, and the clash appears only
    // once "25" and "+25" are both parsed to 25.
    c.columns[1] = "+25";
    auto duplicates =
        boost::shared_ptr<Dictionary>(new Dictionary{{"TOMO1_25_", a}, {"TOMO1_+25_", c}});
    EXPECT_EQ(failure([&] { TomoCalibrator(duplicates, nullptr, "TOMO1"); }),
              "Duplicate field width parameter in TomoTherapy Dictionary for treatment machine "
              "TOMO1");
    DictionaryEntry p;
    p.columns = {"TOMO1", "500", "", "1", "0", "", ""};
    DictionaryEntry q = p;
    // The leading zero must not switch to octal: 0500 read that way would be 320, itself a valid
    // period, and the duplicate would go unnoticed.
    q.columns[1] = "0500";
    EXPECT_EQ(failure([&] {
                  calibrator(boost::shared_ptr<Dictionary>(
                      new Dictionary{{"TOMO1_500_", p}, {"TOMO1_0500_", q}}));
              }),
              "Duplicate gantry period parameter in TomoTherapyLatency Dictionary for treatment "
              "machine Tomo1");
}

// Machine "A" must not take the entries of machine "TOMOA", nor "TOMO" those of "TOMO_A".
TEST(TomoCalibratorTest, TakesOnlyTheEntriesOfItsOwnMachine) {
    auto d = tomo::calibration("TOMOA", {{25, "0.5", "900", ""}});
    const auto others = {tomo::calibration("A", {{25, "0.1", "600", ""}}),
                         tomo::calibration("TOMO_A", {{10, "0.2", "500", ""}}),
                         tomo::calibration("TOMO", {{50, "0.3", "1000", ""}})};
    // Merges all four machines into one dictionary. Keys have the form machine_width_, so one for
    // "TOMO_A" also begins with "TOMO_", and one for "TOMOA" ends like one for "A"; matching by
    // prefix or suffix would mix them up.
    for (const auto& other : others)
        d->insert(other->begin(), other->end());
    const struct {
        const char* machine;
        double correctedJaw;
        double doseRate;
    } cases[] = {{"A", 12.6, 600}, {"TomoA", 13, 900}, {"Tomo_A", 12.7, 500}, {"TOMO", 12.8, 1000}};
    // A jaw at 12.5 stands for a width of 25. For A the result is 12.5 + 0.1 = 12.6. Tomo_A and
    // TOMO have just one entry, for width 10 or 50, and it holds for other widths too, giving 12.7
    // and 12.8.
    for (const auto& c : cases) {
        const TomoCalibrator calibrator(d, nullptr, c.machine);
        const auto [jaw, rate] = calibrator.getJawCorrection(12.5);
        EXPECT_DOUBLE_EQ(jaw, c.correctedJaw) << c.machine;
        EXPECT_EQ(rate, c.doseRate) << c.machine;
    }
}

TEST(TomoCalibratorTest, ReadsTheDictionaryFilesOfBothMachinesOfAPair) {
    TempDir dir;
    const std::string calibrationFile = dir.write(
        "TomoTherapyDictionary.xml",
        "<?xml version=\"1.0\"?>\n<TomoTherapyDictionary><TomoTherapyCalibration>\n"
        "<Entry TreatmentMachineName=\"A\" NominalFieldWidth=\"25\" FieldEdgeCorrection=\"0.1\" "
        "DoseRate=\"600\" OpeningTime=\"20\"/>\n"
        "<Entry TreatmentMachineName=\"TomoA\" NominalFieldWidth=\"25\" "
        "FieldEdgeCorrection=\"0.4\" DoseRate=\"900\"/>\n"
        "</TomoTherapyCalibration></TomoTherapyDictionary>\n");
    const std::string latencyFile = dir.write(
        "TomoTherapyLatencyDictionary.xml",
        "<?xml version=\"1.0\"?>\n<TomoTherapyLatencyDictionary><TomoTherapyLatency>\n"
        "<Entry TreatmentMachineName=\"A\" Period=\"500\" Slope=\"1.1\" Offset=\"-10\"/>\n"
        "<Entry TreatmentMachineName=\"TomoA\" Period=\"500\" Slope=\"0.9\" Offset=\"10\"/>\n"
        "</TomoTherapyLatency></TomoTherapyLatencyDictionary>\n");
    // The reader hands over ownership, and release() passes it on to the shared pointer that both
    // calibrators below use.
    const boost::shared_ptr<Dictionary> calibration(
        DictionaryReader::readTomoTherapyCalibration(calibrationFile).release());
    const boost::shared_ptr<Dictionary> latency(
        DictionaryReader::readTomoTherapyLatency(latencyFile).release());

    const TomoCalibrator a(calibration, latency, "A");
    // The correction moves a jaw away from the centre, so a negative position becomes more
    // negative: -12.5 - 0.1 = -12.6.
    EXPECT_DOUBLE_EQ(a.getJawCorrection(-12.5).first, -12.6);
    EXPECT_EQ(a.getJawCorrection(-12.5).second, 600);
    EXPECT_DOUBLE_EQ(a.getLeafOpeningTime(25), 0.02);
    // Half of a 500 ms period is 250 ms, and 250 * 1.1 - 10 = 265 ms, or 0.53 of the period. For
    // TomoA the same input gives 235 ms, or 0.47.
    EXPECT_DOUBLE_EQ(a.correctLatency(0.5, 0.5), (0.5 * 500 * 1.1 - 10) / 500);

    const TomoCalibrator tomoA(calibration, latency, "TomoA");
    EXPECT_DOUBLE_EQ(tomoA.getJawCorrection(-12.5).first, -12.9);
    EXPECT_EQ(tomoA.getJawCorrection(-12.5).second, 900);
    // The entry of TomoA has no OpeningTime attribute, which counts as 0.
    EXPECT_EQ(tomoA.getLeafOpeningTime(25), 0);
    EXPECT_DOUBLE_EQ(tomoA.correctLatency(0.5, 0.5), (0.5 * 500 * 0.9 + 10) / 500);
}

TEST(TomoCalibratorTest, LooksUpBetweenAndBeyondTheWidths) {
    const TomoCalibrator c = calibrator();
    // Times are in seconds, though the table holds ms. 17.5 is halfway from 10 to 25 and gives 15
    // ms; 30 is a fifth of the way from 25 to 50 and gives 22 ms. 4 and 60 lie outside and take
    // the end values.
    const struct {
        double width;
        double openingTime;
    } cases[] = {{10, 0.010}, {4, 0.010}, {17.5, 0.015}, {30, 0.022}, {60, 0.030}, {25, 0.020}};
    for (const auto& k : cases)
        EXPECT_NEAR(c.getLeafOpeningTime(k.width), k.openingTime, 1e-15) << k.width;
}

TEST(TomoCalibratorTest, CorrectsTheLatencyByInterpolatingBetweenPeriodsAndClamps) {
    const TomoCalibrator none = calibrator();
    // Without a latency dictionary the opening comes back unchanged, hence the exact comparison.
    EXPECT_EQ(none.correctLatency(0.4, 0.37), 0.37);

    const TomoCalibrator c =
        calibrator(tomo::latency("TOMO1", {{"300", "1.1", "-10"}, {"500", "0.9", "10"}}));
    // A closed leaf stays closed whatever the offset. A period of 0 returns the input as it is,
    // since the formula divides by the period.
    EXPECT_EQ(c.correctLatency(0.4, 0), 0);
    EXPECT_EQ(c.correctLatency(0, 0.3), 0.3);
    // 400 ms lies halfway between the two periods.
    const double at300 = (0.5 * 400 * 1.1 - 10) / 400;
    // Both entries are applied to the actual period of 400 ms, not to their own: (220 - 10) / 400
    // = 0.525 and (180 + 10) / 400 = 0.475, with a mean of 0.5.
    const double at500 = (0.5 * 400 * 0.9 + 10) / 400;
    EXPECT_DOUBLE_EQ(c.correctLatency(0.4, 0.5), (at300 + at500) / 2);
    // Beyond the periods the end entries hold.
    EXPECT_DOUBLE_EQ(c.correctLatency(0.2, 0.5), (0.5 * 200 * 1.1 - 10) / 200);
    EXPECT_DOUBLE_EQ(c.correctLatency(0.9, 0.5), (0.5 * 900 * 0.9 + 10) / 900);
    EXPECT_EQ(c.correctLatency(0.3, 0.01), 0);
    EXPECT_EQ(c.correctLatency(0.3, 0.999), 1);
}

std::unique_ptr<TomoPlanComponents> twoBeams() {
    std::vector<std::unique_ptr<TomoBeamComponents>> beams;
    beams.push_back(tomo::beam(0.5, tomo::helicalPoints(31), TomoBeamComponents::HELICAL, 1));
    beams.push_back(tomo::beam(0.25, tomo::helicalPoints(16), TomoBeamComponents::HELICAL, 2));
    return tomo::plan(std::move(beams));
}

TEST(TomoCalibratorTest, SectorsOfLaterBeamsStartAfterTheEarlierBeams) {
    const auto sectors = calibrator().createTomoSectors(*twoBeams());
    // One-second projections: 31 control points over 0.5 minutes, 16 over 0.25.
    ASSERT_EQ(sectors->size(), 47u);
    // Index 30 is the last point of the first beam and 31 the first of the second. Both stand at
    // 30 s because the beams follow without a gap, and the last sector ends at 30 + 15 = 45 s.
    EXPECT_DOUBLE_EQ((*sectors)[30].cumulativeTime(), 30);
    EXPECT_DOUBLE_EQ((*sectors)[31].cumulativeTime(), 30);
    EXPECT_DOUBLE_EQ((*sectors)[32].cumulativeTime(), 31);
    EXPECT_DOUBLE_EQ(sectors->back().cumulativeTime(), 45);
    // The gantry of the second beam starts again from its own first angle.
    EXPECT_EQ((*sectors)[31].gantryAngle().degrees(), 0);
}

TEST(TomoCalibratorTest, TheLastSectorEndsWithTheBeamEvenBeforeTheFullWeight) {
    // One minute over 60 intervals gives one second per point. The last weight of 0.999 would end
    // at 59.94 s, but the final sector is set to the full 60 s. The weight of 1.5 would mean 90 s
    // and is cut to 60, while point 2 keeps its own 2 s.
    std::vector<TomoControlPoint> points = tomo::helicalPoints(61);
    points[60].cumulativeMetersetWeight = 0.999;
    points[1].cumulativeMetersetWeight = 1.5;  // beyond the beam: held at its end
    const auto sectors = calibrator().createTomoSectors(*tomo::plan(tomo::beam(1, points)));
    EXPECT_EQ((*sectors)[1].cumulativeTime(), 60);
    EXPECT_DOUBLE_EQ((*sectors)[2].cumulativeTime(), 2);
    EXPECT_EQ((*sectors)[60].cumulativeTime(), 60);
}

TEST(TomoCalibratorTest, TakesTheDoseRateOfTheWiderJaw) {
    std::vector<TomoControlPoint> points = tomo::helicalPoints(2);
    points[0].jaw1 = -5;  // w = 10: 600
    points[0].jaw2 = 25;  // w = 50: 800
    // The second point mirrors the first, so the wider jaw is once the upper and once the lower
    // one.
    points[1].jaw1 = -25;
    points[1].jaw2 = 5;
    const auto sectors = calibrator().createTomoSectors(*tomo::plan(tomo::beam(1.0 / 60, points)));
    // The table gives the dose rate per minute and the sector holds it per second. Each jaw still
    // takes the correction of its own width: -5 - 0.1 = -5.1 and 25 + 0.3 = 25.3.
    EXPECT_DOUBLE_EQ((*sectors)[0].doseRate(), 800.0 / 60);
    EXPECT_DOUBLE_EQ((*sectors)[1].doseRate(), 800.0 / 60);
    EXPECT_DOUBLE_EQ((*sectors)[0].lowerJaw(), -5.1);
    EXPECT_DOUBLE_EQ((*sectors)[0].upperJaw(), 25.3);
}

TEST(TomoCalibratorTest, FixedGantryBeamsHaveNoPeriodAndLongHelicalProjectionsAreRefused) {
    std::vector<TomoControlPoint> fixed = tomo::helicalPoints(3);
    for (TomoControlPoint& p : fixed)
        p.gantryAngle = 90;
    // 3 minutes over 2 projections: 90 s each, far beyond a gantry period of 100 s at 51.
    EXPECT_NO_THROW(calibrator().createTomoSectors(
        *tomo::plan(tomo::beam(3, fixed, TomoBeamComponents::FIXED_ANGLE))));
    // The same duration and number of points as above, now with a turning gantry. The error comes
    // from TomoSector, a type that failure() does not catch, so the test catches it here and
    // checks its kind.
    try {
        calibrator().createTomoSectors(*tomo::plan(tomo::beam(3, tomo::helicalPoints(3))));
        FAIL() << "accepted";
    } catch (const Tavri::TomoSector::Error& e) {
        EXPECT_EQ(e.type(), Tavri::TomoSector::Error::INVALID_GANTRY_PERIOD);
    }
}

TEST(TomoCalibratorTest, RefusesABeamWithoutMeterset) {
    EXPECT_EQ(failure([] {
                  // The limit is exclusive, so a meterset of exactly 0 is refused. The 4 is the
                  // beam number that the message repeats.
                  calibrator().createTomoSectors(
                      *tomo::plan(tomo::beam(0, tomo::helicalPoints(3), 0, 4)));
              }),
              "Beam meterset of TomoTherapy beam 4 is not above 0 minutes");
}

}  // namespace
