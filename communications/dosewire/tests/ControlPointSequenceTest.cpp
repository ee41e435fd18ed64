/*
 * Exercises the rules a control point sequence must meet on construction, its equality, its error
 * texts and its archive form. Point holds the three properties that the tables vary, and build()
 * makes full control points from it with the isocentre at the origin. Expected errors are numbers
 * of ControlPointSequence::Error types, with -1 for a sequence that must be accepted; the same
 * numbers index the list of texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosewire/ControlPointSequence.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::Array;
using Tavri::ControlPoint;
using Tavri::ControlPointSequence;
using Tavri::IsoCenter;
using F = Tavri::TestValueFactory;
using E = ControlPointSequence::Error;

struct Point {
    double mu;
    bool wedge;
    bool otherLimits;
};

ControlPointSequence build(const std::vector<Point>& points) {
    std::vector<ControlPoint> cps;
    for (const Point& p : points) {
        cps.push_back(F::controlPoint(
            p.mu, p.wedge, p.otherLimits ? F::standardLimits("OTHER") : F::standardLimits()));
    }
    return ControlPointSequence(Array<ControlPoint>(cps.begin(), cps.end()), IsoCenter(0, 0, 0));
}

// Rows that break two rules fix the order of the checks: DecreaseBeforeLimits must report the
// falling meterset (2), LimitsBeforeWedge the mixed limits (3). Cumulative values 0, 0, 10 pass
// but 0, 0, 0 does not. The wedge may change while the meterset stands still, as from 10 to 10; a
// change on the way from 10 to 20 gives 4.
TEST(ControlPointSequence, RaisesFirstFailingCheck) {
    const struct {
        const char* name;
        std::vector<Point> points;
        int error;
    } cases[] = {
        {"TwoPoints", {{0, false, false}, {10, false, false}}, -1},
        {"TwoEqualNeighbours", {{0, false, false}, {0, false, false}, {10, false, false}}, -1},
        {"StepAndShoot",
         {{0, false, false}, {10, false, false}, {10, false, false}, {20, false, false}},
         -1},
        {"NoPoints", {}, 0},
        {"OnePoint", {{0, false, false}}, 0},
        {"FirstNotZero", {{0.5, false, false}, {10, false, false}}, 1},
        {"ThreeEqual", {{0, false, false}, {0, false, false}, {0, false, false}}, 2},
        {"Decreasing", {{0, false, false}, {10, false, false}, {5, false, false}}, 2},
        {"DecreaseBeforeLimits", {{0, false, false}, {10, false, true}, {5, false, false}}, 2},
        {"TwoLimits", {{0, false, false}, {10, false, true}}, 3},
        {"LimitsBeforeWedge", {{0, false, false}, {10, true, true}}, 3},
        {"WedgeChangesWithMeterset", {{0, false, false}, {10, false, false}, {20, true, false}}, 4},
        {"WedgeChangesAtEqualMeterset",
         {{0, false, false}, {10, false, false}, {10, true, false}, {20, true, false}},
         -1},
    };
    for (const auto& c : cases) {
        try {
            const ControlPointSequence s = build(c.points);
            // Reached only when the constructor did not throw, so a row expecting an error fails
            // here.
            EXPECT_EQ(c.error, -1) << c.name << " accepted";
            EXPECT_EQ(s.sequence().size(), c.points.size());
        } catch (const E& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.error) << c.name << ": " << e.what();
        }
    }
}

TEST(ControlPointSequence, ComparesPointsExactlyAndIsocentresWithTolerance) {
    const ControlPointSequence a = F::beam();
    ASSERT_EQ(a.isoCenterVector().size(), 3u);
    EXPECT_EQ(a.isoCenterVector()[0], 1);
    EXPECT_EQ(a.isoCenterVector()[2], 3);
    // A shift of 5e-8 in one coordinate still counts as equal, a shift of 0.001 does not.
    EXPECT_TRUE(a == ControlPointSequence(a.sequence(), IsoCenter(1 + 5e-8, 2, 3)));
    EXPECT_FALSE(a == ControlPointSequence(a.sequence(), IsoCenter(1.001, 2, 3)));
    EXPECT_FALSE(a == build({{0, false, false}, {100, false, false}, {200, false, false}}));
}

TEST(ControlPointSequence, ErrorTexts) {
    const std::vector<std::string> texts = {
        "The number of ControlPoints specified is not valid",
        "The cumulative MU for the first ControlPoint was not 0.0 as required",
        "The specified cumulative MUs for a ControlPoint is not valid",
        "The collimator limits are inconsistent across the sequence",
        "Invalid use of a wedge -- wedge only allowed for step&shoot-techniques",
        "Specified version is not supported by ControlPointSequence::serialize()",
        "Unknown error in ControlPointSequence"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The position in the list is the error number, so a new enumerator needs its text at the
        // same place.
        EXPECT_EQ(E(static_cast<E::ErrorType>(i)).what(), texts[i]) << i;
    }
}

TEST(ControlPointSequence, ArchiveRoundTripReadsControlPointsAsElements) {
    const ControlPointSequence beam =
        build({{0, false, false}, {10, false, false}, {10, true, false}, {20, true, false}});
    // Starts as a different beam, so equality after reading shows that its contents were replaced.
    ControlPointSequence back = F::beam();
    round_trip::read(round_trip::write(beam), back);
    EXPECT_TRUE(back == beam);
    EXPECT_TRUE(back.sequence()[2].wedge());
}

}  // namespace
