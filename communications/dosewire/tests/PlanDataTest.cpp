/*
 * Checks that PlanData accepts a plan ID, beams, leaf edges and a scale factor only when they fit
 * together, and that an archive returns them unchanged. The leaf edges are compared with the
 * collimator limits carried by the beams, within a small tolerance, and the beams must agree with
 * each other on those limits. The numbered error shows which check failed first.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "dosewire/PlanData.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::Array;
using Tavri::ControlPointSequence;
using Tavri::PlanData;
using F = Tavri::TestValueFactory;
using E = PlanData::Error;

const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(PlanData, RaisesFirstFailingCheck) {
    const Array<double> fileEdges = F::values({-20, -10, 0, 10, 20});
    const ControlPointSequence beam = F::beam();
    // Valid on its own; only its limits, built with another name, clash with those of the first
    // beam.
    const ControlPointSequence otherBeam = F::beam(F::standardLimits("OTHER"));
    const ControlPointSequence two[] = {beam, otherBeam};
    const Array<ControlPointSequence> beams(1, beam);
    // The rows without ID, beams or edges also carry a scale of 0, so they fix the order: ID 0,
    // beams 1, edges 2, scale 3. The scale must be above 0 and below 1000, both excluded. An edge
    // may be off by 0.001: 20.001 against 20 passes, 0.0011 against 0 fails. A NaN edge or a
    // different number of edges gives the same error 4.
    const struct {
        const char* name;
        std::string planID;
        Array<ControlPointSequence> sequences;
        Array<double> edges;
        double scale;
        int error;
    } cases[] = {
        {"Valid", "plan", beams, fileEdges, 1, -1},
        {"ScaleBelowLimit", "plan", beams, fileEdges, 999.999, -1},
        {"EdgesWithinTolerance", "plan", beams, F::values({-20.0009, -10, 0, 10, 20.0009}), 1, -1},
        // Exactly 0.001 mm off, however the decimal rounds.
        {"EdgesAtTolerance", "plan", beams, F::values({-20.001, -10, 0, 10, 20.001}), 1, -1},
        {"NoPlanID", "", Array<ControlPointSequence>(), Array<double>(), 0, 0},
        {"NoSequence", "plan", Array<ControlPointSequence>(), Array<double>(), 0, 1},
        {"NoEdges", "plan", beams, Array<double>(), 0, 2},
        {"ZeroScale", "plan", beams, fileEdges, 0, 3},
        {"ScaleAtLimit", "plan", beams, fileEdges, 1000, 3},
        {"NaNScale", "plan", beams, fileEdges, NaN, 3},
        {"EdgeBeyondTolerance", "plan", beams, F::values({-20, -10, 0.0011, 10, 20}), 1, 4},
        {"NaNEdge", "plan", beams, F::values({-20, -10, NaN, 10, 20}), 1, 4},
        {"OtherEdgeCount", "plan", beams, F::values({-20, 0, 20}), 1, 4},
        {"BeamsWithOtherLimits", "plan", Array<ControlPointSequence>(two, two + 2), fileEdges, 1,
         5},
    };
    for (const auto& c : cases) {
        try {
            const PlanData plan(F::text(c.planID), c.sequences, c.edges, c.scale);
            // Reached only when the plan was built, so the row must expect -1.
            EXPECT_EQ(c.error, -1) << c.name << " accepted";
            EXPECT_EQ(F::str(plan.planID()), c.planID);
        } catch (const E& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.error) << c.name << ": " << e.what();
        }
    }
}

TEST(PlanData, ErrorTexts) {
    const std::vector<std::string> texts = {
        "No plan ID provided to PlanData constructor",
        "No ControlPointSequence was provided to PlanData",
        "No leaf edges were provided to PlanData",
        "Specified scale factor was out of range in PlanData",
        "Specified leafEdgesFromFile are inconsistent to the CollimatorLimits in the specified "
        "ControlPointSequence(s) in PlanData",
        "CollimatorLimits in the different ControlPointSequences are inconsistent in PlanData",
        "Specified version is not supported by PlanData::serialize()",
        "Unknown error in PlanData class"};
    // The position in the list is the error number, which ties the order of the enumerators to the
    // texts. The last, 7, has no enumerator and gives the fallback.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(E(static_cast<E::ErrorType>(i)).what(), texts[i]) << i;
    }
}

TEST(PlanData, ArchiveRoundTrip) {
    const ControlPointSequence beams[] = {F::beam(), F::beam()};
    // -20.0005 is within tolerance of the limit -20 but not equal to it, so the check below shows
    // that the edge as given is stored, not the limit.
    const PlanData plan(F::text("plan-7"), Array<ControlPointSequence>(beams, beams + 2),
                        F::values({-20.0005, -10, 0, 10, 20}), 2.5);
    PlanData back = F::plan();
    round_trip::read(round_trip::write(plan), back);
    EXPECT_EQ(F::str(back.planID()), "plan-7");
    // Stops the test here on a wrong count, since the next line reads element 1.
    ASSERT_EQ(back.sequences().size(), 2u);
    EXPECT_TRUE(back.sequences()[1] == beams[1]);
    EXPECT_EQ(back.leafEdgesFromFile()[0], -20.0005);
    EXPECT_EQ(back.scaleFactor(), 2.5);
}

}  // namespace
