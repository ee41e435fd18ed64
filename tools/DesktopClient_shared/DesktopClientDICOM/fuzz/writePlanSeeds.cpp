// Writes every RT Plan arrangement of the fixture builder, in explicit and implicit VR, as
// seeds of the plan reader's fuzz target into the directory given as the last argument.
#include <exception>
#include <iostream>
#include <string>

#include "tests/support/dicom/RtPlanArrangements.h"
#include "tests/support/dicom/RtPlanWriter.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: writePlanSeeds <directory>\n";
        return 2;
    }
    using dosvara_test::RtPlanArrangements;
    const std::string directory = argv[argc - 1];
    try {
        auto plans = RtPlanArrangements::linacPlans();
        plans.emplace_back("OnlySetupBeams", RtPlanArrangements::onlySetupBeams());
        for (const auto& plan : RtPlanArrangements::tomoPlans())
            plans.push_back(plan);
        // The TomoTherapy attributes in VR UN, and a file ending in an element of odd length.
        plans.emplace_back("TomoHelicalUnknownVR", RtPlanArrangements::tomoHelical());
        plans.back().second.privateAttributesAsUnknownVR = true;
        plans.emplace_back("OddLengthTail", RtPlanArrangements::imrtStepAndShoot());
        plans.back().second.oddLengthTail = true;
        for (const auto& plan : plans) {
            dosvara_test::RtPlanWriter::write(plan.second, directory + "/" + plan.first + ".dcm",
                                              EXS_LittleEndianExplicit);
            dosvara_test::RtPlanWriter::write(plan.second,
                                              directory + "/" + plan.first + "-implicit.dcm",
                                              EXS_LittleEndianImplicit);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
