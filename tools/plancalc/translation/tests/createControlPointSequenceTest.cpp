/*
 * Checks how createControlPointSequence turns a beam into control point sequences: filling absent
 * leaf and jaw positions, correcting or refusing those beyond the limits, fitting angles, thinning
 * runs of equal meterset, splitting at isocentre changes and replacing wedges. Tests of the whole
 * translation take a BeamSpec from the fixtures, change a few values and pass it to translate,
 * which returns the sequences, the log records and the text of a PlanDataFactory::Error in one
 * Result. Other exceptions pass through translate, so tests that expect them catch them
 * themselves. The last wedge tests call the PlanDataFactory replacement functions directly, on
 * points and isocentres held in parallel vectors.
 */
#include "plancalc/translation/createControlPointSequence.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosewire/ArrayText.h"
#include "plancalc/translation/PlanDataFactory.h"
#include "plancalc/translation/tests/PlanFixtures.h"
#include "tests/support/LogCapture.h"

namespace {

using fixtures::BeamSpec;
using fixtures::UNSET;
using Sequences = std::vector<Tavri::ControlPointSequence>;

constexpr std::size_t N = 20;  // leaf pairs over -100 ... 100 mm, retracting 100 mm

// Outcome of one translation. A refused beam has a non-empty error, so check error before reading
// sequences. The records are filled in either case, which lets a test see what was logged ahead of
// a refusal.
struct Result {
    Sequences sequences;
    std::vector<std::string> records;
    std::string error;  // what() of a PlanDataFactory::Error
};

// Runs one translation, with defaults for whatever a test does not vary. strictMlc comes before
// strictWedge here, while createControlPointSequence takes them the other way round; both are
// bool, so a swap would compile unnoticed. With the default muScale of 100, a meterset weight of
// 0.25 becomes 25 MU.
Result translate(const BeamSpec& spec, const std::string& mlcType = "MLC", bool strictMlc = false,
                 bool strictWedge = false, double muScale = 100, double siemensCorrection = 1,
                 const IsoCenterTrafo& trafo = fixtures::identity()) {
    // The capture has to exist before the call, so that records written during it are seen.
    LogCapture log;
    Result r;
    const auto beam = fixtures::beam(spec);
    try {
        createControlPointSequence(fixtures::limits(N, mlcType), trafo, *beam, muScale,
                                   siemensCorrection, strictWedge, strictMlc, r.sequences);
    } catch (const PlanDataFactory::Error& e) {
        // Only this type becomes text in the Result. A std::invalid_argument or a
        // ControlPointSequence::Error leaves translate, and the Result with its records is lost.
        r.error = e.what();
    }
    r.records = log.records();
    return r;
}

// Applies the same change to each control point of the simple beam. That beam has two points, so a
// correction made per point is logged twice.
BeamSpec beamWith(const std::function<void(ControlPointComponents&)>& change) {
    BeamSpec s = fixtures::simpleBeam(N);
    for (ControlPointComponents& cp : s.controlPoints)
        change(cp);
    return s;
}

// at(0) throws std::out_of_range when there is no sequence, instead of reading past the end. The
// reference points into r, so keep the Result in a named variable when the reference is used
// beyond one expression.
const Tavri::ControlPoint& firstPoint(const Result& r) {
    return r.sequences.at(0).sequence()[0];
}

// One row of the leaf table. change edits the beam; then either error holds the expected refusal
// and the numbers go unread, or the positions and the record are compared. An empty record means
// that nothing may be logged.
struct LeafCase {
    const char* name;
    std::string mlcType;
    std::function<void(ControlPointComponents&)> change;
    bool strict;
    double left0;  // leaf pair 1, or the error's pair
    double right0;
    double left6;  // leaf pair 7
    std::string error;
    std::string record;
};

// What fills an absent bank depends on mlcType, and the rows spell the maker in upper, lower and
// mixed case with the same effect. In the row with one empty bank the positions of the filled left
// bank are dropped as well: pair 1 comes out at -100, not at the fixture's -20.
const LeafCase LEAF_CASES[] = {
    {"no banks on a Siemens machine take the X jaws", "siemens 160",
     [](ControlPointComponents& cp) {
         cp.leftLeafPositions.clear();
         cp.rightLeafPositions.clear();
         // Only one jaw moves, so the expected -30 and 50 show that each bank follows its own jaw:
         // the left leaves take the changed X1, the right leaves the X2 set by the fixture.
         cp.jawX1 = -30;
     },
     false, -30, 50, -30, "", ""},
    {"no banks on a Varian machine are fully retracted", "Varian HD120",
     [](ControlPointComponents& cp) {
         cp.leftLeafPositions.clear();
         cp.rightLeafPositions.clear();
     },
     false, -100, 100, -100, "", ""},
    {"no banks on another machine stay at 0", "MLC",
     [](ControlPointComponents& cp) {
         cp.leftLeafPositions.clear();
         cp.rightLeafPositions.clear();
     },
     false, 0, 0, 0, "", ""},
    {"one empty bank counts as none", "VARIAN",
     [](ControlPointComponents& cp) { cp.rightLeafPositions.clear(); }, false, -100, 100, -100, "",
     ""},
    {"no banks and no X jaw", "SIEMENS",
     [](ControlPointComponents& cp) {
         cp.leftLeafPositions.clear();
         cp.rightLeafPositions.clear();
         // X1 keeps its value, so a single missing X jaw is enough for the refusal.
         cp.jawX2 = UNSET;
     },
     false, 0, 0, 0,
     "Neither MLC (MLCX) nor Jaws (ASYMX) were specified for field delimitation of control point",
     ""},
    {"unset positions are fully retracted without a record", "MLC",
     [](ControlPointComponents& cp) {
         // The unset marker counts as no position, not as one beyond the limit, so even with
         // strict set there is no refusal. Pair 7 keeps its -20, which shows that filling works
         // leaf by leaf and not on the whole bank.
         cp.leftLeafPositions[0] = UNSET;
         cp.rightLeafPositions[0] = UNSET;
     },
     true, -100, 100, -20, "", ""},
    {"a bank one short", "MLC", [](ControlPointComponents& cp) { cp.leftLeafPositions.pop_back(); },
     false, 0, 0, 0,
     "Number of leaf positions of control point does not match the collimator: beam 1, control "
     "point 0 holds 19 and 20 positions for 20 leaf pairs",
     ""},
    {"a bank one long", "MLC",
     [](ControlPointComponents& cp) { cp.rightLeafPositions.push_back(20); }, false, 0, 0, 0,
     "Number of leaf positions of control point does not match the collimator: beam 1, control "
     "point 0 holds 20 and 21 positions for 20 leaf pairs",
     ""},
    {"left leaf 7 beyond the limit is corrected", "MLC",
     [](ControlPointComponents& cp) { cp.leftLeafPositions[6] = -101; }, false, -20, 20, -100, "",
     "\t<Warning>Corrected left leaf 7 position: retracted too far</Warning>"},
    {"left leaf 7 beyond the limit is refused when strict", "MLC",
     [](ControlPointComponents& cp) { cp.leftLeafPositions[6] = -101; }, true, 0, 0, 0,
     "Left leaf 7 is retracted further than collimator limit", ""},
    {"right leaf 20 beyond the limit is corrected", "MLC",
     [](ControlPointComponents& cp) { cp.rightLeafPositions[19] = 100.5; }, false, -20, 20, -20, "",
     "\t<Warning>Corrected right leaf 20 position: retracted too far</Warning>"},
    {"right leaf 20 beyond the limit is refused when strict", "MLC",
     [](ControlPointComponents& cp) { cp.rightLeafPositions[19] = 100.5; }, true, 0, 0, 0,
     "Right leaf 20 is retracted further than collimator limit", ""},
};

class LeafPositionTest : public testing::TestWithParam<LeafCase> {};

TEST_P(LeafPositionTest, FillsCorrectsOrRefusesLeafPositions) {
    const LeafCase& c = GetParam();
    const Result r = translate(beamWith(c.change), c.mlcType, c.strict);
    EXPECT_EQ(r.error, c.error);
    // After an expected refusal the position fields of the row carry no expectation, so the test
    // stops before comparing them.
    if (!c.error.empty())
        return;
    const Tavri::ControlPoint& p = firstPoint(r);
    EXPECT_EQ(p.leftLeafPositions()[0], c.left0);
    EXPECT_EQ(p.rightLeafPositions()[0], c.right0);
    // Pair 7 is the one that the left leaf rows change: -101 is 1 mm beyond the limit and comes
    // back as -100, while pair 1 keeps its -20.
    EXPECT_EQ(p.leftLeafPositions()[6], c.left6);
    if (c.record.empty()) {
        EXPECT_TRUE(r.records.empty());
    } else {
        // The whole log is compared, so an additional record of another kind fails the row too.
        EXPECT_EQ(r.records, std::vector<std::string>(2, c.record));
    }  // once per control point
}

// GoogleTest accepts only letters, digits and underscores in the names of parameterized tests, so
// "no banks and no X jaw" becomes "no_banks_and_no_X_jaw". The names must also be unique: two rows
// that differ only in punctuation would collide. The cast is needed because std::isalnum is
// undefined for negative char values.
std::string caseName(const char* text) {
    std::string name;
    for (const char* p = text; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Banks, LeafPositionTest, testing::ValuesIn(LEAF_CASES),
                         [](const testing::TestParamInfo<LeafCase>& i) {
                             return caseName(i.param.name);
                         });

// A positive offset moves the left leaf down and the right leaf up: 0.5 turns -10 and 10 into
// -10.5 and 10.5. The limit of 100 mm holds, and a closing pair stops where it meets: with -2, the
// leaves at -1 and 1 would pass each other to 1 and -1, so both end at 0. Neither stop is logged.
TEST(LeafOffsetCorrectionTest, OpensOrClosesEveryPairWithinTheLimits) {
    const struct {
        const char* name;
        std::string fluenceMode;
        double offset;
        double left;
        double right;
        double leftAfter;
        double rightAfter;
        std::string error;
    } cases[] = {
        {"opens by 0.5", "", 0.5, -10, 10, -10.5, 10.5, ""},
        {"stays at the limit", "", 0.5, -100, 100, -100, 100, ""},
        {"closes to the middle", "", -2, -1, 1, 0, 0, ""},
        {"closes without crossing", "", -2, -10, 10, -8, 8, ""},
        {"applies to CyberKnife I2", "I2", 1, -10, 10, -11, 11, ""},
        {"refused on CyberKnife FC", "FC", 1, -10, 10, 0, 0,
         "Invalid attempt to apply leaf offset correction to CyberKnife beam type FC or RS"},
        {"refused on CyberKnife RS", "RS", -1, -10, 10, 0, 0,
         "Invalid attempt to apply leaf offset correction to CyberKnife beam type FC or RS"},
        {"no correction on FC", "FC", 0, -10, 10, -10, 10, ""},
    };
    for (const auto& c : cases) {
        BeamSpec s = beamWith([&](ControlPointComponents& cp) {
            cp.leftLeafPositions[0] = c.left;
            cp.rightLeafPositions[0] = c.right;
        });
        // FC and RS refuse an offset that is not 0, shown with 1 and -1. With an offset of 0 there
        // is nothing to apply, so FC passes and keeps its positions.
        s.fluenceModeID = c.fluenceMode;
        s.leafOffset = c.offset;
        const Result r = translate(s);
        EXPECT_EQ(r.error, c.error) << c.name;
        if (!c.error.empty())
            continue;
        // These positions are the result of arithmetic, so they are compared within a few units in
        // the last place, whereas the leaf table compares values that are taken over or set to a
        // limit exactly.
        EXPECT_DOUBLE_EQ(firstPoint(r).leftLeafPositions()[0], c.leftAfter) << c.name;
        EXPECT_DOUBLE_EQ(firstPoint(r).rightLeafPositions()[0], c.rightAfter) << c.name;
        EXPECT_TRUE(r.records.empty()) << c.name;
    }
}

// Y jaws beyond the leaves need every leaf retracted.
void retract(ControlPointComponents& cp) {
    std::fill(cp.leftLeafPositions.begin(), cp.leftLeafPositions.end(), -100);
    std::fill(cp.rightLeafPositions.begin(), cp.rightLeafPositions.end(), 100);
}

// The expected values show how the plan's fields map to jaws: X1 is left, X2 right, Y1 lower and
// Y2 upper. Each corrected row moves one jaw to 201 or -201 and expects it back at the 200 mm
// limit, with the other three still at the fixture's 50 mm.
TEST(JawTest, FillsCorrectsOrRefusesJawPositions) {
    const struct {
        const char* name;
        std::function<void(ControlPointComponents&)> change;
        bool strict;
        std::array<double, 4> jaws;  // left X, right X, upper Y, lower Y
        std::string error;
        std::string record;
    } cases[] = {
        {"unset jaws are fully open",
         [](ControlPointComponents& cp) {
             // An open Y jaw stands at 200 while the leaves span only -100 to 100, so the row
             // depends on retracted leaves to pass.
             retract(cp);
             cp.jawX1 = cp.jawX2 = cp.jawY1 = cp.jawY2 = UNSET;
         },
         true,
         {-200, 200, 200, -200},
         "",
         ""},
        {"left X corrected",
         [](ControlPointComponents& cp) { cp.jawX1 = -201; },
         false,
         {-200, 50, 50, -50},
         "",
         "\t<Warning>Corrected left X-jaw position: retracted too far</Warning>"},
        {"left X refused",
         [](ControlPointComponents& cp) { cp.jawX1 = -201; },
         true,
         {},
         "Left X-jaw is retracted further than collimator limit",
         ""},
        {"right X corrected",
         [](ControlPointComponents& cp) { cp.jawX2 = 201; },
         false,
         {-50, 200, 50, -50},
         "",
         "\t<Warning>Corrected right X-jaw position: retracted too far</Warning>"},
        {"right X refused",
         [](ControlPointComponents& cp) { cp.jawX2 = 201; },
         true,
         {},
         "Right X-jaw is retracted further than collimator limit",
         ""},
        {"upper Y corrected",
         [](ControlPointComponents& cp) {
             retract(cp);
             cp.jawY2 = 201;
         },
         false,
         {-50, 50, 200, -50},
         "",
         "\t<Warning>Corrected upper Y-jaw position: retracted too far</Warning>"},
        {"lower Y corrected",
         [](ControlPointComponents& cp) {
             retract(cp);
             cp.jawY1 = -201;
         },
         false,
         {-50, 50, 50, -200},
         "",
         "\t<Warning>Corrected lower Y-jaw position: retracted too far</Warning>"},
        {"upper Y refused",
         [](ControlPointComponents& cp) { cp.jawY2 = 200.5; },
         true,
         {},
         "Upper Y-jaw is retracted further than collimator limit",
         ""},
        {"lower Y refused",
         [](ControlPointComponents& cp) { cp.jawY1 = -200.5; },
         true,
         {},
         "Lower Y-jaw is retracted further than collimator limit",
         ""},
    };
    for (const auto& c : cases) {
        const Result r = translate(beamWith(c.change), "MLC", c.strict);
        EXPECT_EQ(r.error, c.error) << c.name;
        if (!c.error.empty())
            continue;
        const Tavri::ControlPoint& p = firstPoint(r);
        EXPECT_EQ(p.leftXJawPosition(), c.jaws[0]) << c.name;
        EXPECT_EQ(p.rightXJawPosition(), c.jaws[1]) << c.name;
        EXPECT_EQ(p.upperYJawPosition(), c.jaws[2]) << c.name;
        EXPECT_EQ(p.lowerYJawPosition(), c.jaws[3]) << c.name;
        if (c.record.empty()) {
            EXPECT_TRUE(r.records.empty()) << c.name;
        } else {
            EXPECT_EQ(r.records, std::vector<std::string>(2, c.record)) << c.name;
        }
    }
}

// Jaws at 300 are brought back to 200, which still lies beyond the leaves, so the beam depends on
// retract to pass. Two jaws corrected on two control points give the four records.
TEST(JawTest, CorrectedYJawsBeyondTheLeavesPassWhenTheLeavesAreRetracted) {
    const Result r = translate(beamWith([](ControlPointComponents& cp) {
        retract(cp);
        cp.jawY1 = -300;
        cp.jawY2 = 300;
    }));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(firstPoint(r).upperYJawPosition(), 200);
    EXPECT_EQ(firstPoint(r).lowerYJawPosition(), -200);
    EXPECT_EQ(r.records.size(), 4u);
}

// Expected angles lie above -180 and up to 180: gantry 270 becomes 270 - 360 = -90, and -190
// becomes -190 + 360 = 170. The collimator changes its sign before it is fitted, so 190 turns into
// -190 and then 170. Gantry 180 stays 180 and does not flip to -180. Unset angles become 0.
TEST(AngleTest, InvertsTheCollimatorAndFitsEveryAngleIntoHalfATurn) {
    const struct {
        double gantry;
        double collimator;
        double couch;
        double gantryAfter;
        double collimatorAfter;
        double couchAfter;
    } cases[] = {
        {270, 90, 270, -90, -90, -90},
        {180, -90, 0, 180, 90, 0},
        {UNSET, UNSET, UNSET, 0, 0, 0},
        {-190, 190, -30, 170, 170, -30},
    };
    for (const auto& c : cases) {
        const Result r = translate(beamWith([&](ControlPointComponents& cp) {
            cp.gantryAngle = c.gantry;
            cp.beamLimitingDeviceAngle = c.collimator;
            cp.patientSupportAngle = c.couch;
        }));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(firstPoint(r).gantryAngle().degrees(), c.gantryAfter) << c.gantry;
        EXPECT_EQ(firstPoint(r).collimatorAngle().degrees(), c.collimatorAfter) << c.collimator;
        EXPECT_EQ(firstPoint(r).couchAngle().degrees(), c.couchAfter) << c.couch;
    }
    // A couch at 180 degrees stays 180, which the control point refuses.
    EXPECT_THROW(
        translate(beamWith([](ControlPointComponents& cp) { cp.patientSupportAngle = 180; })),
        std::invalid_argument);
}

// Makes one control point per weight and uses its index as gantry angle, so that a test can tell
// from the angles which input points survived. isos must be empty or at least as long as w,
// because it is indexed without a check.
BeamSpec weights(const std::vector<double>& w, const std::vector<fixtures::Position>& isos = {}) {
    BeamSpec s;
    for (std::size_t i = 0; i < w.size(); ++i) {
        s.controlPoints.push_back(fixtures::controlPoint(int(i), N, w[i]));
        s.controlPoints.back().gantryAngle = double(i);
        if (!isos.empty())
            s.controlPoints.back().isocenterPosition = isos[i];
    }
    return s;
}

std::vector<double> meterset(const Tavri::ControlPointSequence& sequence) {
    std::vector<double> mu;
    for (const Tavri::ControlPoint& p : sequence.sequence())
        mu.push_back(p.cumulativeMU());
    return mu;
}

// A run of equal weights shrinks to its two ends. In the last row 0.5 stands at indexes 2 to 5, so
// points 2 and 5 stay and 3 and 4 go, while the run of two at 6 and 7 is kept whole. Both ends
// matter because other settings, here the gantry, can change while the meterset stands still.
TEST(EqualMetersetTest, KeepsTheFirstAndLastOfEachRun) {
    const struct {
        std::vector<double> weights;
        std::vector<double> mu;
        std::vector<double> gantry;
    } cases[] = {
        {{0, 0.5, 0.5, 1}, {0, 50, 50, 100}, {0, 1, 2, 3}},
        {{0, 0.5, 0.5, 0.5, 1}, {0, 50, 50, 100}, {0, 1, 3, 4}},
        {{0, 0, 0, 0, 1}, {0, 0, 100}, {0, 3, 4}},
        {{0, 0.25, 0.5, 0.5, 0.5, 0.5, 0.75, 0.75, 1},
         {0, 25, 50, 50, 75, 75, 100},
         {0, 1, 2, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        const Result r = translate(weights(c.weights));
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.sequences.size(), 1u);
        // Exact comparison works because the weights 0, 0.25, 0.5, 0.75 and 1 and their products
        // with 100 are exact in binary floating point.
        EXPECT_EQ(meterset(r.sequences[0]), c.mu);
        std::vector<double> gantry;
        for (const Tavri::ControlPoint& p : r.sequences[0].sequence())
            gantry.push_back(p.gantryAngle().degrees());
        EXPECT_EQ(gantry, c.gantry);
    }
}

// The third point of a run replaces the second with its isocentre, which here leaves the
// first isocentre a single point: too few for a sequence.
TEST(EqualMetersetTest, TheLastOfARunBringsItsIsocentre) {
    const fixtures::Position a{1, 2, 3};
    const fixtures::Position b{4, 5, 6};
    try {
        // Of the three points with weight 0, the first and the third remain. The isocentres left
        // are a, b and b.
        translate(weights({0, 0, 0, 1}, {a, a, b, b}));
        // Reached only when nothing was thrown; the sequence's own error is not caught in
        // translate.
        FAIL() << "accepted";
    } catch (const Tavri::ControlPointSequence::Error& e) {
        EXPECT_EQ(e.type(), Tavri::ControlPointSequence::Error::INVALID_CONTROL_POINT_COUNT);
    }
}

TEST(IsocentreTest, SplitsTheBeamWhereverTheIsocentreChanges) {
    const fixtures::Position a{1, 2, 3};
    const fixtures::Position b{4, 5, 6};
    // The expected isocentres show the effect of this transformation: x and y are mirrored, z is
    // shifted. Position a gives 100 - 1 = 99, 50 - 2 = 48 and 3 + 200 = 203.
    const IsoCenterTrafo prone({-100, -50, -200}, 1);
    // The weights drop from 0.5 back to 0 where the isocentre changes, so both sequences start at
    // 0 MU, as the sequence class requires.
    const Result r =
        translate(weights({0, 0.5, 0, 1}, {a, a, b, b}), "MLC", false, false, 100, 1, prone);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.sequences.size(), 2u);
    EXPECT_EQ(r.sequences[0].isoCenter(), Tavri::IsoCenter(99, 48, 203));
    EXPECT_EQ(r.sequences[1].isoCenter(), Tavri::IsoCenter(96, 45, 206));
    EXPECT_EQ(meterset(r.sequences[0]), (std::vector<double>{0, 50}));
    EXPECT_EQ(meterset(r.sequences[1]), (std::vector<double>{0, 100}));
}

// The split does not rebase the meterset. The second part starts at 0.6 * 100 = 60 MU and keeps
// that value, so constructing its sequence fails.
TEST(IsocentreTest, ASecondSequenceThatStartsWithMetersetIsRefusedByTheSequence) {
    const fixtures::Position a{1, 2, 3};
    const fixtures::Position b{4, 5, 6};
    try {
        translate(weights({0, 0.5, 0.6, 1}, {a, a, b, b}));
        FAIL() << "accepted";
    } catch (const Tavri::ControlPointSequence::Error& e) {
        EXPECT_EQ(e.type(), Tavri::ControlPointSequence::Error::FIRST_MU_NOT_ZERO);
    }
}

// Each weight is multiplied by muScale: 0.25 * 80 = 20 and 1 * 80 = 80.
TEST(MetersetTest, ScalesTheWeights) {
    const Result r = translate(weights({0, 0.25, 1}), "MLC", false, false, 80);
    EXPECT_EQ(meterset(r.sequences.at(0)), (std::vector<double>{0, 20, 80}));
}

// A wedged segment: both control points wedge in.
BeamSpec wedgedBeam(int wedgeType, double angle) {
    BeamSpec s = weights({0, 1});
    for (ControlPointComponents& cp : s.controlPoints) {
        cp.wedgeIn = true;
        // weights gave the two points gantry angles 0 and 1; with both at 0 the gantry stands
        // still during the wedged segment.
        cp.gantryAngle = 0;
    }
    s.wedgeType = wedgeType;
    s.wedgeAngle = angle;
    return s;
}

// Validation strictness changes the outcome only for the two OTHER types: when lenient they are
// handled like their maker's standard wedge, with a warning, and when strict they are refused. No
// wedge and a motorized wedge leave the two points alone, although both points are flagged as
// wedged. For this beam a Siemens wedge yields 42 points and a Varian wedge 21.
TEST(WedgeTest, EveryWedgeTypeAtBothValidationLevels) {
    const std::string siemens =
        "\t<Notification>Handling Siemens wedge as standard Siemens "
        "Virtual Wedge</Notification>";
    const std::string varian =
        "\t<Notification>Handling Varian wedge as standard Varian "
        "Enhanced Dynamic Wedge</Notification>";
    const std::string otherSiemens =
        "\t<Warning>Handling unrecognized Siemens wedge as standard Siemens Virtual "
        "Wedge</Warning>";
    const std::string otherVarian =
        "\t<Warning>Handling unrecognized Varian wedge as standard Varian Enhanced Dynamic "
        "Wedge</Warning>";
    const struct {
        int type;
        bool strict;
        std::size_t points;  // 0: refused
        std::string record;
    } cases[] = {
        {BeamComponents::NO_WEDGE, false, 2, ""},
        {BeamComponents::NO_WEDGE, true, 2, ""},
        {BeamComponents::MOTORIZED_WEDGE, true, 2, ""},
        {BeamComponents::SIEMENS_VIRTUAL_WEDGE, false, 42, siemens},
        {BeamComponents::SIEMENS_VIRTUAL_WEDGE, true, 42, siemens},
        {BeamComponents::VARIAN_ENHANCED_DYNAMIC_WEDGE, false, 21, varian},
        {BeamComponents::VARIAN_ENHANCED_DYNAMIC_WEDGE, true, 21, varian},
        {BeamComponents::SIEMENS_OTHER_WEDGE, false, 42, otherSiemens},
        {BeamComponents::SIEMENS_OTHER_WEDGE, true, 0, ""},
        {BeamComponents::VARIAN_OTHER_WEDGE, false, 21, otherVarian},
        {BeamComponents::VARIAN_OTHER_WEDGE, true, 0, ""},
    };
    for (const auto& c : cases) {
        const Result r = translate(wedgedBeam(c.type, 30), "MLC", false, c.strict);
        if (c.points == 0) {
            EXPECT_EQ(r.error, "Unrecognized Wedge Type") << c.type;
            continue;
        }
        ASSERT_EQ(r.error, "") << c.type;
        ASSERT_EQ(r.sequences.size(), 1u);
        const auto& points = r.sequences[0].sequence();
        EXPECT_EQ(points.size(), c.points) << c.type;
        EXPECT_EQ(points[points.size() - 1].cumulativeMU() > 0, true);
        if (c.record.empty()) {
            EXPECT_TRUE(r.records.empty()) << c.type;
        } else {
            // The wedge is reported once for the beam, not once per control point as leaf and jaw
            // corrections are.
            EXPECT_EQ(r.records, std::vector<std::string>{c.record}) << c.type;
        }
    }
}

TEST(WedgeTest, ASiemensWedgeThatCannotBeMadeStaysWithAWarning) {
    // A correction of 100 lifts the attenuation factor beyond 0.1 per mm.
    const Result r = translate(wedgedBeam(BeamComponents::SIEMENS_VIRTUAL_WEDGE, 30), "MLC", false,
                               false, 100, 100);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.sequences.at(0).sequence().size(), 2u);
    // The original pair is kept with its wedge flag still set, so later code can see that the
    // wedge was not replaced.
    EXPECT_TRUE(r.sequences[0].sequence()[0].wedge());
    // The warning is the second record. The table test above shows the handling notification that
    // this wedge type also logs.
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[1],
              "\t<Warning>Siemens virtual wedge could not be generated (Invalid virtual wedge "
              "effective attenuation factor): its wedged control points stay, and the beam may be "
              "calculated as an open field</Warning>");
}

TEST(WedgeTest, ASiemensWedgeThatCannotBeMadeIsRefusedAtWedgeValidationLevelError) {
    const Result r = translate(wedgedBeam(BeamComponents::SIEMENS_VIRTUAL_WEDGE, 30), "MLC", false,
                               true, 100, 100);
    EXPECT_EQ(r.error,
              ": Creation of virtual wedge sequence reported error :Invalid virtual wedge "
              "effective attenuation factor");
    // A refusal hands over no sequences, so a caller cannot go on with a part of the beam.
    EXPECT_TRUE(r.sequences.empty());
    // Notifications are allowed here, but no warning: with strict validation the failure is
    // reported by the error alone.
    for (const std::string& record : r.records)
        EXPECT_EQ(record.find("<Warning>"), std::string::npos) << record;
}

TEST(WedgeTest, AnEnhancedDynamicWedgeThatCannotBeMadeIsRefused) {
    BeamSpec s = wedgedBeam(BeamComponents::VARIAN_ENHANCED_DYNAMIC_WEDGE, 30);
    // The upper Y jaw now differs between the two ends of the wedged pair, and no wedge is
    // generated from such a pair. strictWedge is left at false, so this type is refused even when
    // lenient, where a Siemens wedge would keep its original pair.
    s.controlPoints[1].jawY2 = 40;
    EXPECT_EQ(translate(s).error,
              ": Creation of virtual wedge sequence reported error :Invalid control points.");
}

TEST(WedgeTest, AWedgedPointFollowedByAnOpenOneIsRefused) {
    BeamSpec s = wedgedBeam(BeamComponents::SIEMENS_VIRTUAL_WEDGE, 30);
    s.controlPoints.push_back(fixtures::controlPoint(2, N, 1));
    // The weights become 0, 0.5 and 1, and only the middle point stays wedged. It starts a wedged
    // segment whose end is open, which the translation rejects before any wedge can be generated.
    s.controlPoints[1].cumulativeMetersetWeight = 0.5;
    s.controlPoints[0].wedgeIn = false;
    s.controlPoints[2].wedgeIn = false;
    EXPECT_EQ(translate(s).error,
              ": ControlPointSequence contains invalid definition of a dynamic wedge");
}

// A wedged segment needs a flagged point and a successor. The last point has no successor, so its
// flag starts no pair: the Siemens replacement returns no reasons, the Varian one does not throw,
// and the two points remain.
TEST(WedgeTest, AWedgeFlagOnTheLastPointAloneIsLeftToTheSequence) {
    const Tavri::CollimatorLimits limits = fixtures::limits(N);
    std::vector<Tavri::ControlPoint> points = {fixtures::F::controlPoint(0, false, limits),
                                               fixtures::F::controlPoint(10, true, limits)};
    std::vector<PlanDataFactory::Position> isos = {{0, 0, 0}, {0, 0, 0}};
    EXPECT_TRUE(PlanDataFactory::replaceSiemensWedge(30, 6, 1, points, isos).empty());
    EXPECT_NO_THROW(PlanDataFactory::replaceVarianWedge(30, 6, points, isos));
    EXPECT_EQ(points.size(), 2u);
}

// The replacement itself leaves a pair it cannot generate in place and says nothing; it hands
// the reason, once per such pair, to its caller.
TEST(WedgeTest, ASiemensWedgePairThatCannotBeMadeStaysAndItsReasonIsReturned) {
    const Tavri::CollimatorLimits limits = fixtures::limits(N, "MLC", 100, 200, 100);
    // Points 0 and 1 form one wedged pair and points 3 and 4 another, with the open point 2
    // between them; hence the two equal reasons below.
    const std::vector<Tavri::ControlPoint> before = {
        fixtures::F::controlPoint(0, true, limits), fixtures::F::controlPoint(10, true, limits),
        fixtures::F::controlPoint(10, false, limits), fixtures::F::controlPoint(10, true, limits),
        fixtures::F::controlPoint(20, true, limits)};
    std::vector<Tavri::ControlPoint> points = before;
    std::vector<PlanDataFactory::Position> isos = {
        {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}};
    // Captures the log to prove the silence: whether a reason becomes a warning or an error is
    // decided by the caller, according to its wedge validation level.
    LogCapture log;
    // A correction of 100 lifts the attenuation factor beyond 0.1 per mm.
    const std::vector<std::string> reasons =
        PlanDataFactory::replaceSiemensWedge(30, 6, 100, points, isos);
    EXPECT_EQ(reasons,
              (std::vector<std::string>(2, "Invalid virtual wedge effective attenuation factor")));
    ASSERT_EQ(points.size(), before.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].wedge(), before[i].wedge()) << i;
        EXPECT_EQ(points[i].cumulativeMU(), before[i].cumulativeMU()) << i;
    }
    EXPECT_EQ(isos.size(), before.size());
    EXPECT_TRUE(log.records().empty());
}

// Two open points enclose a wedged pair at 0 and 10 MU. The pair gives way to 41 generated points
// at indexes 1 to 41, and the closing open point moves from index 3 to 42.
TEST(WedgeTest, GeneratedPointsTakeTheIsocentreOfTheirPair) {
    const Tavri::CollimatorLimits limits = fixtures::limits(N, "MLC", 100, 200, 100);
    std::vector<Tavri::ControlPoint> points = {
        fixtures::F::controlPoint(0, false, limits), fixtures::F::controlPoint(0, true, limits),
        fixtures::F::controlPoint(10, true, limits), fixtures::F::controlPoint(20, false, limits)};
    std::vector<PlanDataFactory::Position> isos = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    PlanDataFactory::replaceVarianWedge(-30, 6, points, isos);
    // Points and isocentres belong together by index, so a replacement has to grow both vectors by
    // the same amount; otherwise later points would get the isocentre of another.
    ASSERT_EQ(points.size(), isos.size());
    ASSERT_EQ(points.size(), 2u + 41u);
    EXPECT_EQ(isos.front(), (PlanDataFactory::Position{1, 1, 1}));
    // The pair had the isocentres 2 and 3, and each generated point takes that of the pair's first
    // point. The bounds leave out the open points at both ends.
    for (std::size_t i = 1; i + 1 < isos.size(); ++i)
        EXPECT_EQ(isos[i], (PlanDataFactory::Position{2, 2, 2})) << i;
    EXPECT_EQ(isos.back(), (PlanDataFactory::Position{4, 4, 4}));
    EXPECT_FALSE(points[1].wedge());
    // The last generated point reaches the 10 MU at which the replaced pair ended, so the open
    // segment up to 20 MU keeps its share.
    EXPECT_EQ(points[41].cumulativeMU(), 10);
    EXPECT_EQ(points.back().cumulativeMU(), 20);
}

}  // namespace
