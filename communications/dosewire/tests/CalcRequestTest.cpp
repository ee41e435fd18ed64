/*
 * Checks the two kinds of calculation request, one carrying a machine specification and one
 * carrying a full beam model, together with the base they have in common. Small helpers build leaf
 * edges, limits, plans and machines that agree with each other, so a test can introduce a single
 * mismatch. The tests cover the match between plan and machine edges, the order of the constructor
 * checks, ownership of the beam model, and archives, including bytes edited by hand to imitate
 * another version of the base.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosewire/CalcRequest.h"
#include "dosewire/CommCalcRequest.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::Array;
using Tavri::BeamModelData;
using Tavri::CalcRequest;
using Tavri::CalcRequestBase;
using Tavri::CollimatorLimits;
using Tavri::CommCalcRequest;
using Tavri::ControlPointSequence;
using Tavri::MachineSpecification;
using Tavri::MCCalibrationMethod;
using Tavri::PlanData;
using Tavri::UncertaintyContainer;
using F = Tavri::TestValueFactory;

// Symmetric edges -30 ... 30 in steps of 1 (61 edges, 60 leaf pairs); the outer two moved
// outwards by outerShift.
Array<double> sixtyOneEdges(double outerShift = 0) {
    // The 61 entries run from -30 at index 0 through 0 at index 30 to 30 at index 60. Shifting
    // both ends by the same amount keeps them symmetric, which the collimator limits demand:
    // 0.0011 gives -30.0011 and 30.0011.
    Array<double> e(61, 0.0);
    for (std::size_t i = 0; i < 61; ++i) {
        e[i] = -30.0 + static_cast<double>(i);
    }
    e[0] -= outerShift;
    e[60] += outerShift;
    return e;
}

CollimatorLimits limitsWith(const Array<double>& edges) {
    // There is one retraction per leaf pair, hence one fewer than edges: 61 edges need 60 values
    // of 15. The limits refuse a retraction count equal to the edge count.
    return F::collimatorLimits("MLC", edges, Array<double>(edges.size() - 1, 15.0), 20, 35);
}

PlanData planWith(const Array<double>& fileEdges) {
    // The beam is built against the unshifted edges whatever fileEdges contains; the argument
    // reaches the plan only as its own list of edges.
    const CollimatorLimits limits = limitsWith(sixtyOneEdges());
    return PlanData(F::text("plan"), Array<ControlPointSequence>(1, F::beam(limits)), fileEdges,
                    1.0);
}

CalcRequest request(const std::string& id, const PlanData& plan, const MachineSpecification& m,
                    MCCalibrationMethod::Method method = MCCalibrationMethod::DOSE_TO_MEDIUM) {
    return CalcRequest(F::text(id), UncertaintyContainer(UncertaintyContainer::FINE),
                       MCCalibrationMethod(method), F::patientModel(), plan, m);
}

MachineSpecification machineWith(const Array<double>& edges) {
    return MachineSpecification(F::beamInfo(), limitsWith(edges));
}

TEST(CalcRequest, PlanLeafEdgesMustMatchTheMachine) {
    // These edges run from -30.5 to 30.5. They are symmetric and strictly increasing, and an even
    // count needs no zero in the middle, so the machine limits are valid by themselves and the
    // request has to notice the different count.
    Array<double> sixtyTwo(62, 0.0);
    for (std::size_t i = 0; i < 62; ++i) {
        sixtyTwo[i] = -30.5 + static_cast<double>(i);
    }
    // The outer edges decide the first four cases: against -30 in the plan, -30.0009 and -30.001
    // are accepted and -30.0011 is refused. AtTolerance is sensitive to rounding, since -30.001
    // has no exact double value, so a change to how the comparison is calculated can tip it.
    const struct {
        const char* name;
        Array<double> machineEdges;
        bool valid;
    } cases[] = {{"Equal", sixtyOneEdges(), true},
                 {"WithinTolerance", sixtyOneEdges(0.0009), true},
                 {"AtTolerance", sixtyOneEdges(0.001), true},
                 {"BeyondTolerance", sixtyOneEdges(0.0011), false},
                 {"OtherCount", sixtyTwo, false}};
    const PlanData plan = planWith(sixtyOneEdges());
    for (const auto& c : cases) {
        // Either outcome is compared with the table: reaching the end of the try block requires a
        // valid case, landing in the handler an invalid one. The expectations do not abort, so the
        // remaining cases still run and the name tells which one failed.
        try {
            const CalcRequest r = request("R1", plan, machineWith(c.machineEdges));
            EXPECT_TRUE(c.valid) << c.name;
            EXPECT_EQ(F::str(r.beamModelID()), "Linac_6MV");
            EXPECT_EQ(F::str(r.patientModelID()), "patient");
            EXPECT_EQ(F::str(r.planID()), "plan");
        } catch (const CalcRequest::Error& e) {
            EXPECT_FALSE(c.valid) << c.name;
            EXPECT_STREQ(e.what(),
                         "Leaf edges specified in plan are not valid for specified machine "
                         "CollimatorLimits");
        }
    }
}

TEST(CalcRequest, EmptyIdentifierFailsInTheBaseFirst) {
    const PlanData plan = planWith(sixtyOneEdges());
    // A shift of 0.5 is far beyond the edge tolerance, so this request has two faults. A base
    // class is constructed before the body of the derived constructor runs, which is why the empty
    // identifier is the one reported.
    try {
        request("", plan, machineWith(sixtyOneEdges(0.5)));  // edges do not match either
        FAIL() << "accepted";
    } catch (const CalcRequestBase::Error& e) {
        EXPECT_EQ(e.type(), CalcRequestBase::Error::EMPTY_CALC_REQUEST_ID);
        EXPECT_STREQ(e.what(), "calcRequestID string was empty in CalcRequestBase constructor");
    }
    try {
        // The other request type passes its identifier to the same base and must raise the same
        // error, here with matching parts.
        CommCalcRequest("", UncertaintyContainer(), MCCalibrationMethod(), F::patientModel(),
                        F::plan(), F::beamModel());
        FAIL() << "accepted";
    } catch (const CalcRequestBase::Error& e) {
        EXPECT_EQ(e.type(), CalcRequestBase::Error::EMPTY_CALC_REQUEST_ID);
    }
}

TEST(CalcRequest, ArchiveRoundTripThroughSharedPointer) {
    const boost::shared_ptr<CalcRequest> r(
        new CalcRequest(request("R1", planWith(sixtyOneEdges()), machineWith(sixtyOneEdges()))));
    const auto back = round_trip::readPointer<CalcRequest>(round_trip::writePointer(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(F::str(back->calcRequestID()), "R1");
    EXPECT_EQ(back->nominalMinUncertainty(), UncertaintyContainer(UncertaintyContainer::FINE));
    EXPECT_EQ(back->calibrationMethod().method(), MCCalibrationMethod::DOSE_TO_MEDIUM);
    EXPECT_TRUE(back->machineSpecification() == r->machineSpecification());
    // Comparing index 0 is enough, because planWith puts exactly one sequence into the plan.
    EXPECT_TRUE(back->planData().sequences()[0] == r->planData().sequences()[0]);
    EXPECT_EQ(back->patientModel().densityGrid().width(), 5u);
}

TEST(CalcRequest, BaseOfVersionZeroReadsAsDoseToWater) {
    // COPY_DENSITY is deliberately not the method expected after reading. The target below starts
    // as a copy of this request, so finding DOSE_TO_WATER there proves that reading set it.
    const CalcRequest r = request("R1", planWith(sixtyOneEdges()), machineWith(sixtyOneEdges()),
                                  MCCalibrationMethod::COPY_DENSITY);
    // In these bytes a zero integer is a single 00, and other small integers are a length followed
    // by the value: base version 1 is 01 01 and the dose mode value 2 is 01 02.
    const std::string hex = round_trip::bodyHex(round_trip::write(r));
    // request: tracked, version 0, object 0; base: not tracked, version 1; dose mode: not
    // tracked, version 0, value 2
    const std::string v1 = "01 01 00 00 00 01 01 00 00 01 02 ";
    // The edits below cut the text at the length of this prefix, so a different layout must stop
    // the test here.
    ASSERT_EQ(hex.substr(0, v1.size()), v1);
    CalcRequest back(r);
    // The eleven leading bytes become six: the base version shrinks from 01 01 to 00, and the four
    // bytes of the dose mode (00 00 01 02) are dropped. Everything after them is reused unchanged.
    round_trip::read(round_trip::fromBodyHex("01 01 00 00 00 00 " + hex.substr(v1.size())), back);
    EXPECT_EQ(back.calibrationMethod().method(), MCCalibrationMethod::DOSE_TO_WATER);
    EXPECT_EQ(F::str(back.calcRequestID()), "R1");

    try {
        round_trip::read(round_trip::fromBodyHex("01 01 00 00 00 01 02 " + hex.substr(16)), back);
        FAIL() << "version 2 accepted";
    } catch (const CalcRequestBase::Error& e) {
        EXPECT_STREQ(e.what(),
                     "Specified version is not supported by CalcRequestBase::serialize()");
    }
}

TEST(CommCalcRequest, CopiesShareTheBeamModel) {
    // Allocated by hand so that the source can be destroyed while its copy lives on.
    const CommCalcRequest* source = new CommCalcRequest(
        "R2", UncertaintyContainer(UncertaintyContainer::COMMISSIONING), MCCalibrationMethod(),
        F::patientModel(), F::plan(), F::beamModel("Model_X"));
    const CommCalcRequest copy(*source);
    // Equal addresses mean that one beam model object serves both requests.
    EXPECT_EQ(&copy.beamData(), &source->beamData());
    // From here on the copy alone keeps the beam model alive. If the requests held it without
    // shared ownership, the reads below would touch released memory.
    delete source;
    EXPECT_EQ(copy.beamData().modelID(), "Model_X");
    EXPECT_EQ(F::str(copy.beamModelID()), "Model_X");
    EXPECT_EQ(F::str(copy.beamInfo().energy()), "6MV");
}

TEST(CommCalcRequest, ArchiveRoundTripThroughSharedPointer) {
    const boost::shared_ptr<CommCalcRequest> r(
        new CommCalcRequest("R2", UncertaintyContainer(UncertaintyContainer::ULTIMATE),
                            MCCalibrationMethod(), F::patientModel(), F::plan(), F::beamModel()));
    const auto back = round_trip::readPointer<CommCalcRequest>(round_trip::writePointer(r));
    ASSERT_TRUE(back);
    // The beam model is compared by value, since reading creates a new object.
    EXPECT_TRUE(back->beamData() == r->beamData());
    EXPECT_EQ(F::str(back->calcRequestID()), "R2");
    EXPECT_EQ(back->nominalMinUncertainty().get(), UncertaintyContainer::ULTIMATE);
}

TEST(CalcRequest, ErrorTexts) {
    EXPECT_STREQ(CalcRequest::Error(CalcRequest::Error::UNSUPPORTED_VERSION).what(),
                 "Specified version is not supported by CalcRequest::serialize()");
    // The cast produces a number that has no text of its own, which selects the fallback text.
    EXPECT_STREQ(CalcRequest::Error(static_cast<CalcRequest::Error::ErrorType>(2)).what(),
                 "Unknown error in CalcRequest");
    EXPECT_STREQ(CommCalcRequest::Error(CommCalcRequest::Error::NO_BEAM_MODEL_DATA).what(),
                 "No valid BeamModelData could be created based on the BeamModelData object "
                 "passed to CommCalcRequest constructor");
    EXPECT_STREQ(CommCalcRequest::Error(CommCalcRequest::Error::UNSUPPORTED_VERSION).what(),
                 "Specified version is not supported by CommCalcRequest::serialize()");
    EXPECT_STREQ(CalcRequestBase::Error(static_cast<CalcRequestBase::Error::ErrorType>(5)).what(),
                 "Unknown error in CalcRequestBase");
}

}  // namespace
