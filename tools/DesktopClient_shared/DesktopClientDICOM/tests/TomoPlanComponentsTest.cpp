/*
 * Checks that a plan keeps its constructor arguments and refuses beam lists that are empty or name
 * different machines. planOn builds a plan from a list of machine names, with beamOn supplying one
 * valid beam per name, so the tests vary nothing but the machines.
 */
#include "DesktopClientDICOM/TomoPlanComponents.h"

#include <gtest/gtest.h>

namespace {

// A helical beam needs at least two control points with differing gantry angles, hence the points
// at 0 and 10 degrees; otherwise the beam constructor would throw before a plan is built.
std::unique_ptr<TomoBeamComponents> beamOn(const std::string& machine, std::int32_t number) {
    std::vector<TomoControlPoint> points{TomoControlPoint(0), TomoControlPoint(1)};
    points[0].gantryAngle = 0;
    points[1].gantryAngle = 10;
    return std::make_unique<TomoBeamComponents>(number, "TomoHelical", machine, 3.5, 20,
                                                TomoBeamComponents::HELICAL, 12.0, points);
}

// Beams are numbered from 1 in the order of the names, and an empty list gives a plan without
// beams.
std::unique_ptr<TomoPlanComponents> planOn(const std::vector<std::string>& machines) {
    TomoPlanComponents::BeamList beams;
    for (std::size_t i = 0; i < machines.size(); ++i)
        beams.push_back(beamOn(machines[i], static_cast<std::int32_t>(i + 1)));
    return std::make_unique<TomoPlanComponents>("Doe^John", "P7", "Label", "Name", "Op", "1.1",
                                                "1.2", "1.3", "1.4", "FFS", 20, 2.0, 100.0, "PTV",
                                                std::move(beams));
}

// The text arguments all differ, so two swapped strings or UIDs would be noticed.
TEST(TomoPlanComponentsTest, KeepsEveryArgumentAndTheMachineOfTheFirstBeam) {
    const auto plan = planOn({"HDA1", "HDA1"});
    EXPECT_EQ(plan->getPatientName(), "Doe^John");
    EXPECT_EQ(plan->getPatientID(), "P7");
    EXPECT_EQ(plan->getTreatmentMachineName(), "HDA1");
    EXPECT_EQ(plan->getRTPlanLabel(), "Label");
    EXPECT_EQ(plan->getRTPlanName(), "Name");
    EXPECT_EQ(plan->getOperatorsName(), "Op");
    EXPECT_EQ(plan->getStudyInstanceUID(), "1.1");
    EXPECT_EQ(plan->getSOPInstanceUID(), "1.2");
    EXPECT_EQ(plan->getReferencedStructureSetUID(), "1.3");
    EXPECT_EQ(plan->getFrameOfReferenceUID(), "1.4");
    EXPECT_EQ(plan->getPatientPosition(), "FFS");
    EXPECT_EQ(plan->getNumberOfFractions(), 20);
    EXPECT_EQ(plan->getPrescriptionDose(), 2.0);
    EXPECT_EQ(plan->getPrescriptionPercentage(), 100.0);
    EXPECT_EQ(plan->getPrescriptionAnnotation(), "PTV");
    ASSERT_EQ(plan->getBeams().size(), 2u);
    // Beam number 2 at position 1 shows that the beam order is kept.
    EXPECT_EQ(plan->getBeams()[1]->getBeamNumber(), 2);
}

TEST(TomoPlanComponentsTest, RefusesAnEmptyBeamListAndMixedMachineNames) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{},
         "DICOM-RT-TOMO-Plan: Error -- a TomoPlanComponents object cannot be created with empty "
         "BeamComponents sequence."},
        {{"HDA1", "HDA2"},
         "DICOM-RT-TOMO-Plan: : Error -- a beam sequence of a treatment plan beam must have same "
         "treatment machine name."},
    };
    // The beams are valid by themselves, so the expected error comes from the plan constructor.
    // Messages are compared in full, and a case that does not throw is recorded without stopping
    // the loop.
    for (const auto& c : cases) {
        try {
            planOn(c.first);
            ADD_FAILURE() << c.second;
        } catch (const TomoPlanComponents::Error& e) {
            EXPECT_EQ(e.what(), c.second);
        }
    }
}

}  // namespace
