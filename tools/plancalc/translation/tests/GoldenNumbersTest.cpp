// Worked values of plan translation, each computed by hand from its definition.

#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plancalc/patient/IsoCenterTrafo.h"
#include "plancalc/translation/PlanDataFactory.h"
#include "plancalc/translation/TomoCalibrator.h"
#include "plancalc/translation/TomoPlanDataFactory.h"
#include "plancalc/translation/VirtualWedgeFactory.h"
#include "plancalc/translation/tests/PlanFixtures.h"
#include "plancalc/translation/tests/TomoFixtures.h"
#include "plancalc/translation/tests/TranslationFixtures.h"

namespace {

using Tavri::ControlPoint;
using Tavri::VirtualWedgeFactory;
using Values = std::vector<double>;

const Tavri::CollimatorLimits LIMITS = fixtures::limits(40, "MLC", 100, 200, 200);

// Both control points handed to a wedge factory come from here and differ only in their meterset,
// so the expected jaw travel and meterset growth come from the wedge alone. Each bank holds 40
// positions, as many as LIMITS has leaf pairs.
ControlPoint wedged(double mu) {
    const std::vector<double> left(40, -20);
    const std::vector<double> right(40, 20);
    // After the two X jaws come the upper Y jaw at 100 and the lower Y jaw at -100. Every expected
    // jaw position in the wedge cases follows from this pair.
    return ControlPoint(LIMITS, Tavri::Array<double>(left.begin(), left.end()),
                        Tavri::Array<double>(right.begin(), right.end()), -50, 50, 100, -100, 0, 0,
                        0, mu, true);
}

// The field runs from 0 to 100 MU. The last argument is the attenuation per mm that enters the
// expected final meterset.
std::vector<ControlPoint> siemens(double angle) {
    return VirtualWedgeFactory::createSiemensVirtualWedge(wedged(0), wedged(100), 6, angle, 0.005);
}

std::vector<ControlPoint> edw(double angle) {
    return VirtualWedgeFactory::createEnhancedDynamicWedge(wedged(0), wedged(100), 6, angle);
}

// A plan whose beam has its isocentre at (10, 20, 30) and no specification point: the beam's
// sequence isocentre and its specification point in the grid frame, both as the factory
// places them.
Values transformed(int patientPosition, const std::array<double, 3>& offset) {
    // The factory stays alive to the end of the function because iso and point are references into
    // data it holds; the result copies the numbers out.
    PlanDataFactory factory(fixtures::plan({fixtures::simpleBeam(40)}),
                            IsoCenterTrafo(offset, patientPosition), 1, true, true);
    const Tavri::IsoCenter& iso =
        factory.getPlanData(fixtures::machine("LINAC_6X", "6", LIMITS))->sequences()[0].isoCenter();
    // With no specification point in the beam, the isocentre stands in for it, so the last three
    // numbers must repeat the first three.
    const auto& point = factory.getSpecificationPoints()[0].gridPosition;
    return {iso.xLocation(), iso.yLocation(), iso.zLocation(), point[0], point[1], point[2]};
}

// Calibration widths 10, 25 and 50 mm with corrections 0.1, 0.2, 0.3 mm and dose rates 600,
// 700, 800; opening times 10, 20, 30 ms.
TomoCalibrator calibrator() {
    // The calibration's ID and the one asked for differ only in case, and the worked values are
    // still expected.
    return TomoCalibrator(tomo::calibration("TOMO1", {{10, "0.1", "600", "10"},
                                                      {25, "0.2", "700", "20"},
                                                      {50, "0.3", "800", "30"}}),
                          nullptr, "Tomo1");
}

// One helical beam of 1.02 minutes over 61 control points, jaws at -12.5 and 12.5 mm, the
// first leaf's sinogram 0.99, the second's 0.5, gantry angles 350, 355, 0, 5, ...
boost::shared_ptr<std::vector<Tavri::TomoSector>> tomoSectors() {
    std::vector<TomoControlPoint> points;
    for (int i = 0; i < 61; ++i) {
        // The last argument rises from 0 to 1 over 60 intervals, so 1.02 minutes, or 61.2 s, gives
        // 1.02 s per projection. The angle is wrapped at 360 on purpose: the sectors have to
        // unwrap it again.
        TomoControlPoint cp = tomo::controlPoint(i, std::fmod(350 + 5.0 * i, 360.0), i / 60.0);
        cp.sinogram[0] = 0.99;
        cp.sinogram[1] = 0.5;
        points.push_back(cp);
    }
    return calibrator().createTomoSectors(*tomo::plan({tomo::beam(1.02, points)}));
}

// One worked value set. The computation is stored as a function so that it runs inside its own
// test and not while the table is being built.
struct Golden {
    const char* name;
    std::function<Values()> computed;
    Values expected;
    double tolerance;
};

// A tolerance of 0 demands exact equality and is used where the arithmetic gives exact doubles or
// whole counts.
const Golden GOLDEN[] = {
    {"Siemens wedge has 42 points", [] { return Values{double(siemens(30).size())}; }, {42}, 0},
    {"Siemens lower jaw at 90, 90, then 190/39 steps",
     [] {
         // The jaw starts 10 mm short of the upper jaw and stays there for two points. It then
         // covers the 190 mm to -100 in 39 steps: 90 - 190/39 = 85.128. Point 40 arrives at -100
         // and point 41 repeats it. The final meterset in the next case is 100 * exp(0.005 * 100 *
         // tan 30°) = 133.466.
         const auto p = siemens(30);
         return Values{p[0].lowerYJawPosition(), p[1].lowerYJawPosition(), p[2].lowerYJawPosition(),
                       p[40].lowerYJawPosition(), p[41].lowerYJawPosition()};
     },
     {90, 90, 85.128205128205128, -100, -100},
     1e-9},
    {"Siemens final meterset at 30 degrees",
     [] { return Values{siemens(30).back().cumulativeMU()}; },
     {133.4658059977742},
     1e-9},
    {"Siemens upper jaw at -30 degrees",
     [] {
         // A negative angle moves the upper jaw instead, mirrored from -90 to 100, and the final
         // meterset is the same as for +30 degrees.
         const auto p = siemens(-30);
         return Values{p[0].upperYJawPosition(), p[41].upperYJawPosition(),
                       p.back().cumulativeMU()};
     },
     {-90, 100, 133.4658059977742},
     1e-9},
    {"Enhanced dynamic wedge at 20 degrees: 41 points from -100 to 95",
     [] {
         // The first two points share -100, then the jaw advances 5 mm per point: -100 + 39 * 5 =
         // 95 at point 40, 5 mm short of the upper jaw. Unlike the Siemens wedge, the final
         // meterset stays at the 100 MU of the field.
         const auto p = edw(20);
         return Values{double(p.size()),          p[0].lowerYJawPosition(),
                       p[1].lowerYJawPosition(),  p[2].lowerYJawPosition(),
                       p[39].lowerYJawPosition(), p[40].lowerYJawPosition(),
                       p[40].cumulativeMU()};
     },
     {41, -100, -100, -95, 90, 95, 100},
     0},
    {"Segmented treatment table at 60 degrees: 6 MV at -200 mm, 18 MV at 0, other at -150",
     [] {
         return Values{VirtualWedgeFactory::segmentedTreatmentValue(-200, 60, 6),
                       VirtualWedgeFactory::segmentedTreatmentValue(0, 60, 18),
                       VirtualWedgeFactory::segmentedTreatmentValue(-150, 60, 12),
                       VirtualWedgeFactory::segmentedTreatmentValue(5, 60, 4)};
     },
     {0.052005865590457126, 0.4958945071305929, 0.16724747034395204, 0.36931535971191337},
     1e-9},
    {"Segmented treatment value at 30 degrees, 6 MV, 0 and -37 mm",
     [] {
         return Values{VirtualWedgeFactory::segmentedTreatmentValue(0, 30, 6),
                       VirtualWedgeFactory::segmentedTreatmentValue(-37, 30, 6)};
     },
     {0.662225374455671, 0.5963592925978245},
     1e-9},
    {"Energy class of 5, 12 and 16 MV: the 4 MV, other and 15 MV columns",
     [] {
         return Values{double(VirtualWedgeFactory::energyClass(5)),
                       double(VirtualWedgeFactory::energyClass(12)),
                       double(VirtualWedgeFactory::energyClass(16))};
     },
     {0, 6, 4},
     0},
    {"Effective attenuation factor at 6, 8 and 30 MV",
     [] {
         return Values{VirtualWedgeFactory::effectiveAttenuationFactor(6),
                       VirtualWedgeFactory::effectiveAttenuationFactor(8),
                       VirtualWedgeFactory::effectiveAttenuationFactor(30)};
     },
     {0.00507 * 1.0271, 0.004535 * 1.06355, 0.00272 * 1.3814},
     1e-15},
    {"Isocentre, head first supine",
     [] {
         return transformed(0, {1, 2, 3});
     },
     {9, 18, 27, 9, 18, 27},
     0},
    {"Isocentre, head first prone",
     [] {
         // Prone negates x and y before the offset is subtracted: -10 + 100 = 90, -20 + 50 = 30,
         // 30 + 200 = 230.
         return transformed(1, {-100, -50, -200});
     },
     {90, 30, 230, 90, 30, 230},
     0},
    {"Isocentre, feet first supine",
     [] {
         return transformed(2, {0, 0, 0});
     },
     {-10, 20, -30, -10, 20, -30},
     0},
    {"Isocentre, feet first prone",
     [] {
         // Feet first prone negates y and z, then subtracts the offset: 10 - 1 = 9, -20 - 2 = -22,
         // -30 - 3 = -33.
         return transformed(3, {1, 2, 3});
     },
     {9, -22, -33, 9, -22, -33},
     0},
    {"Isocentre, unknown position",
     [] {
         // A position outside 0 to 3 gives the head first supine result.
         return transformed(7, {1, 2, 3});
     },
     {9, 18, 27, 9, 18, 27},
     0},
    {"Tomo jaw at 5, 15, 30 and 2 mm: correction and dose rate",
     [] {
         // The argument is half a field width, so 15 mm looks up 30 mm, one fifth of the way from
         // 25 to 50: correction 0.22, dose rate 720. Widths beyond the table take its end rows: 60
         // mm uses 0.3 and 4 mm uses 0.1.
         const TomoCalibrator c = calibrator();
         return Values{c.getJawCorrection(5).first,  c.getJawCorrection(5).second,
                       c.getJawCorrection(15).first, c.getJawCorrection(15).second,
                       c.getJawCorrection(30).first, c.getJawCorrection(2).first};
     },
     {5.1, 600, 15.22, 720, 30.3, 2.1},
     1e-12},
    {"Tomo jaw at -12.5 and 12.5 mm with a correction of 0.3 mm",
     [] {
         const TomoCalibrator c(tomo::calibration("TOMO1", {{25, "0.3", "700", ""}}), nullptr,
                                "TOMO1");
         // The correction pushes a jaw away from the centre, so it takes the jaw's sign. A jaw at
         // exactly 0 counts as negative and moves to -0.3.
         return Values{c.getJawCorrection(-12.5).first, c.getJawCorrection(12.5).first,
                       c.getJawCorrection(0).first};
     },
     {-12.8, 12.8, -0.3},
     1e-12},
    {"Tomo sectors of 1.02 s: cumulative times, exposures and lags",
     [] {
         // A sinogram value of 0.99 leaves the first leaf closed for only 10.2 ms, less than its
         // 20 ms opening time, and the expected result is a full exposure without lag. The second
         // leaf keeps 0.5 and lags by 20 ms of the 1.02 s.
         const auto s = tomoSectors();
         const Tavri::TomoSector& first = s->front();
         return Values{double(s->size()),    (*s)[1].cumulativeTime(), s->back().cumulativeTime(),
                       first.exposures()[0], first.lags()[0],          first.exposures()[1],
                       first.lags()[1],      first.exposures()[2],     first.lags()[2]};
     },
     // Field width 25 mm: opening time 20 ms over 1.02 s.
     {61, 1.02, 61.2, 1, 0, 0.5, 0.02 / 1.02, 0, 0},
     1e-12},
    {"Tomo sectors: unwrapped gantry angles, dose rate",
     [] {
         // The angles continue past 360 instead of jumping back to 0. The dose rate is the 25 mm
         // row's 700 per minute, given per second.
         const auto s = tomoSectors();
         return Values{(*s)[0].gantryAngle().degrees(), (*s)[1].gantryAngle().degrees(),
                       (*s)[2].gantryAngle().degrees(), (*s)[3].gantryAngle().degrees(),
                       (*s)[0].doseRate()};
     },
     {350, 355, 360, 365, 700.0 / 60},
     1e-12},
    {"Tomo plan data: cumulative meterset 0 and 7.2 for 0.6 s at dose rates 10 and 12",
     [] {
         // The meterset of an interval uses the dose rate of the sector that ends it: 0.6 s * 12 =
         // 7.2. The first sector's rate of 10 would give 6.
         const std::vector<Tavri::TomoSector> sectors = {tomo::sector(0, 10),
                                                         tomo::sector(0.6, 12)};
         const auto plan = Tavri::TomoPlanDataFactory(tomo::machine())
                               .create(fixtures::F::text("plan"), sectors, 1);
         const auto& points = plan->sequences()[0].sequence();
         return Values{points[0].cumulativeMU(), points[1].cumulativeMU()};
     },
     {0, 7.2},
     1e-12},
};

class GoldenNumbersTest : public testing::TestWithParam<Golden> {};

TEST_P(GoldenNumbersTest, MatchesTheWorkedValue) {
    const Golden& g = GetParam();
    const Values computed = g.computed();
    // A fatal check, because the loop below indexes the expected values by the size of the
    // computed ones.
    ASSERT_EQ(computed.size(), g.expected.size());
    for (std::size_t i = 0; i < computed.size(); ++i)
        EXPECT_NEAR(computed[i], g.expected[i], g.tolerance) << "value " << i;
}

INSTANTIATE_TEST_SUITE_P(PlanTranslation, GoldenNumbersTest, testing::ValuesIn(GOLDEN),
                         [](const testing::TestParamInfo<Golden>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name and needs each to be unique. The index keeps names apart that
                             // become equal once their signs and spaces turn into underscores.
                             std::string name = std::to_string(info.index) + "_";
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
