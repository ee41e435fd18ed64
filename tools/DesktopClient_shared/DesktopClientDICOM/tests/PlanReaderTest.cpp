/*
 * Each test writes an RT plan from an in-memory spec into a temporary directory, or takes the
 * example plan, reads it with PlanReader and checks the resulting components. Two parameterized
 * suites run the linac and the TomoTherapy arrangements in both transfer syntaxes and compare a
 * dump of the result with the dump of an independent reader. The remaining tests pin values worked
 * out by hand, so that an error shared by both readers would still show. Where warnings matter, a
 * LogCapture is opened before the read and its records are compared after it. TomoTherapy plans
 * take one step more: they are read into their own components first and then converted to ordinary
 * plan components.
 */
#include "DesktopClientDICOM/PlanReader.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>

#include "PlanDump.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/RtPlanArrangements.h"
#include "tests/support/dicom/RtPlanWriter.h"

namespace {

using dosvara_test::RtPlanArrangements;
using dosvara_test::RtPlanSpec;
using dosvara_test::RtPlanWriter;

const std::string REAL_PLAN = std::string(DOSVARA_RT_EXAMPLE_DIR) + "/rtplan.dcm";

TEST(PlanReaderTest, ReadsTheRealPlanAsTheIndependentReaderDoes) {
    // Has to exist before the read, because the last check compares the warnings that the read
    // produces.
    LogCapture log;
    const auto plan = PlanReader::getPlanComponents(REAL_PLAN);
    // An empty comparison means that the two dumps agree. Comparing the text with "" instead of
    // testing a flag makes a failure print the differences.
    EXPECT_EQ(compareDumps(pythonDump("linac", REAL_PLAN), dumpPlan(*plan)), "");

    EXPECT_EQ(plan->getDataSourceType(), PlanComponents::Dicom);
    EXPECT_EQ(plan->getPatientName(), "boost^breast");
    EXPECT_EQ(plan->getRTPlanLabel(), "B1");
    EXPECT_EQ(plan->getNumberOfFractions(), 7);
    EXPECT_EQ(plan->getActualPrescriptionDose(), 14.0);
    EXPECT_EQ(plan->getPrescriptionAnnotation(), "Breast");
    EXPECT_EQ(plan->getPatientPosition(), "HFS");
    const auto& beams = plan->getBeamComponents();
    ASSERT_EQ(beams.size(), 4u);
    // Summed over all four beams, so the 384 below is the total for the plan and not the count for
    // one beam.
    std::size_t points = 0;
    for (const auto& beam : beams) {
        // Edges, not leaves: 60 leaf pairs lying side by side have 60 + 1 = 61 boundaries, which
        // is why the leaf positions below number 60.
        EXPECT_EQ(beam->getLeafPositionBoundaries().size(), 61u);
        EXPECT_EQ(beam->getWedgeType(), BeamComponents::NO_WEDGE);
        for (const ControlPointComponents& point : beam->getControlPoints()) {
            EXPECT_EQ(point.leftLeafPositions.size(), 60u);
            // Checked at every control point, not just the first, since a point may leave out a
            // jaw position and must then still end up with one.
            EXPECT_TRUE(ControlPointComponents::isSet(point.jawX1));
        }
        points += beam->getControlPoints().size();
    }
    EXPECT_EQ(points, 384u);
    EXPECT_EQ(beams[0]->getBeamMeterset(), 97.0);
    EXPECT_EQ(beams[0]->getNominalBeamEnergy(), 10.0);
    // The whole list is compared, so the missing optional plan name must give exactly this one
    // warning, and any further warning fails the test as well.
    EXPECT_EQ(log.records(),
              std::vector<std::string>{"\t<Warning>DICOM-RT-Plan input: : Error reading optional "
                                       "Dicom-tag (RTPlanName) from '" +
                                       REAL_PLAN + "'.</Warning>"});
}

struct Arrangement {
    std::string name;
    RtPlanSpec spec;
    E_TransferSyntax transferSyntax;
};

// Turns each named plan into two test cases, for example "Halcyon" into "HalcyonExplicit" and
// "HalcyonImplicit". An explicit file states the value representation of each element, while for
// an implicit one it has to come from the data dictionary, so the two take different routes
// through parsing. The suffix also keeps the test names distinct.
std::vector<Arrangement> withBothTransferSyntaxes(
    const std::vector<std::pair<std::string, RtPlanSpec>>& plans) {
    std::vector<Arrangement> result;
    for (const auto& plan : plans) {
        result.push_back({plan.first + "Explicit", plan.second, EXS_LittleEndianExplicit});
        result.push_back({plan.first + "Implicit", plan.second, EXS_LittleEndianImplicit});
    }
    return result;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Arrangement. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Arrangement& a, std::ostream* os) {
    *os << a.name;
}
// GoogleTest accepts only letters, digits and underscores here and refuses duplicates, so plan
// names must not contain spaces or hyphens.
std::string arrangementName(const ::testing::TestParamInfo<Arrangement>& info) {
    return info.param.name;
}

class LinacArrangementTest : public ::testing::TestWithParam<Arrangement> {};

// The prescription checks at the end use fixed values for every parameter. A plan added to
// linacPlans() must therefore carry the same prescription, with 2.5 as the highest dose and "PTV
// high" as its annotation, or this test fails for it.
TEST_P(LinacArrangementTest, ReadsAsTheIndependentReaderDoes) {
    TempDir dir;
    const std::string path =
        RtPlanWriter::write(GetParam().spec, dir.file("plan.dcm"), GetParam().transferSyntax);
    LogCapture log;
    const auto plan = PlanReader::getPlanComponents(path);
    EXPECT_EQ(compareDumps(pythonDump("linac", path), dumpPlan(*plan)), "");
    // The highest of 2.0, 2.5 and 2.5: the first of the two.
    EXPECT_EQ(plan->getActualPrescriptionDose(), 2.5);
    EXPECT_EQ(plan->getPrescriptionAnnotation(), "PTV high");
    EXPECT_EQ(plan->getPrescriptionPercentage(), 100.0);
    EXPECT_EQ(plan->getReferencedStructureSetUID(), GetParam().spec.referencedStructureSetUID);
}

// Takes whatever linacPlans() returns, so a new arrangement is tested here twice, once for each
// transfer syntax, without a change to this file.
INSTANTIATE_TEST_SUITE_P(
    Plans, LinacArrangementTest,
    ::testing::ValuesIn(withBothTransferSyntaxes(RtPlanArrangements::linacPlans())),
    arrangementName);

// What each arrangement is for, beyond the agreement with the independent reader.
struct Expectation {
    // Must equal a name in linacPlans() exactly, without the transfer syntax suffix that the
    // parameterized suite adds.
    std::string arrangement;
    std::int32_t dataSourceType;
    std::int32_t wedgeType;
    double wedgeAngle;
    std::string fluenceModeID;
    // Gives two expected sizes: this many leaf positions per side at the first control point, and
    // one more than this for the leaf boundaries.
    std::size_t leafPairs;
    // The complete list of log records in order. An empty list means that the plan must be read
    // without any warning.
    std::vector<std::string> records;
};

TEST(PlanReaderTest, ReadsEachDeviceArrangementAsMeant) {
    const std::string eclipse =
        "\t<Warning>Found and ignored Varian-Eclipse specific CompensatorSequence containing "
        "optimized fluence profiles</Warning>";
    // The 57 leaf pairs of DualStackMlc come from merging two stacks and are derived edge by edge
    // in a test of their own below. In WithSetupBeam the setup beam is skipped with a warning
    // instead of failing the read, which leaves the single beam that the loop demands of every
    // row.
    const std::vector<Expectation> expectations = {
        {"ConformalMotorizedWedge", 0, BeamComponents::MOTORIZED_WEDGE, 60, "", 40, {}},
        {"EnhancedDynamicWedge", 0, BeamComponents::VARIAN_ENHANCED_DYNAMIC_WEDGE, -30, "", 60, {}},
        {"SiemensVirtualWedge",
         0,
         BeamComponents::SIEMENS_VIRTUAL_WEDGE,
         45,
         "",
         29,
         {"\t<Warning>DICOM-RT-Plan input: : BeamSequence item '0': BeamLimitingDeviceSequence "
          "item '2': SourceToBeamLimitingDeviceDistance not found.</Warning>"}},
        {"ImrtStepAndShoot", 0, BeamComponents::NO_WEDGE, 0, "", 60, {}},
        {"ImrtSlidingWindow", 0, BeamComponents::NO_WEDGE, 0, "FFF", 60, {}},
        {"VmatClockwise", 0, BeamComponents::NO_WEDGE, 0, "", 60, {}},
        {"DualStackMlc", 0, BeamComponents::NO_WEDGE, 0, "", 57, {}},
        {"Halcyon", 1, BeamComponents::NO_WEDGE, 0, "FFF", 57, {}},
        {"CompensatorPair", 0, BeamComponents::NO_WEDGE, 0, "FFF", 60, {eclipse}},
        {"WithSetupBeam",
         0,
         BeamComponents::NO_WEDGE,
         0,
         "",
         60,
         {"\t<Warning>BeamSequence item '9': TreatmentDeliveryType must be TREATMENT or "
          "IMAGE_BEAM, skipping this beam.</Warning>"}},
    };
    const auto plans = RtPlanArrangements::linacPlans();
    for (const Expectation& e : expectations) {
        // Adds the name of the row to each failure message, as all rows share the same assertions.
        // A failing ASSERT still leaves the whole test, so the rows after it are then not run.
        SCOPED_TRACE(e.arrangement);
        const auto spec = std::find_if(plans.begin(), plans.end(),
                                       [&](const auto& p) { return p.first == e.arrangement; });
        // Stops on a misspelled name before the end iterator is dereferenced.
        ASSERT_NE(spec, plans.end());
        TempDir dir;
        const std::string path = RtPlanWriter::write(spec->second, dir.file("plan.dcm"));
        // Opened anew for each row and only after the file is written, so that the records
        // compared are those of this one read.
        LogCapture log;
        const auto plan = PlanReader::getPlanComponents(path);
        EXPECT_EQ(log.records(), e.records);
        EXPECT_EQ(plan->getDataSourceType(), e.dataSourceType);
        ASSERT_EQ(plan->getBeamComponents().size(), 1u);
        const BeamComponents& beam = *plan->getBeamComponents()[0];
        EXPECT_EQ(beam.getWedgeType(), e.wedgeType);
        EXPECT_EQ(beam.getWedgeAngle(), e.wedgeAngle);
        EXPECT_EQ(beam.getFluenceModeID(), e.fluenceModeID);
        EXPECT_EQ(beam.getLeafPositionBoundaries().size(), e.leafPairs + 1);
        EXPECT_EQ(beam.getControlPoints().front().rightLeafPositions.size(), e.leafPairs);
    }
}

// In a DICOM plan a control point may omit values that have not changed since the one before.
// Point 1 must therefore report the angle, jaw, energy, isocenter and leaves that were in force at
// point 0.
TEST(PlanReaderTest, ControlPointsInheritWhatTheyDoNotRepeat) {
    TempDir dir;
    const std::string path =
        RtPlanWriter::write(RtPlanArrangements::imrtStepAndShoot(), dir.file("plan.dcm"));
    const auto plan = PlanReader::getPlanComponents(path);
    const auto& points = plan->getBeamComponents()[0]->getControlPoints();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].gantryAngle, 40);
    EXPECT_EQ(points[1].jawY2, 70);
    EXPECT_EQ(points[1].nominalBeamEnergy, 6);
    EXPECT_EQ(points[1].isocenterPosition, points[0].isocenterPosition);
    EXPECT_EQ(points[1].leftLeafPositions, points[0].leftLeafPositions);
    // The counterpart to the checks above: a reader that copied the first point everywhere would
    // pass those but fail here, where the leaves have moved.
    EXPECT_NE(points[2].leftLeafPositions, points[1].leftLeafPositions);
    EXPECT_EQ(points[3].cumulativeMetersetWeight, 1.0);
    EXPECT_EQ(points[3].controlPointIndex, 3);
}

// An angle of exactly 180 does not tell from which side it is reached, so the reader shifts it by
// 0.001 in the direction of travel. Clockwise the gantry comes from 170 and 180 becomes 180.001;
// the other way it comes from 190 and 180 becomes 179.999.
TEST(PlanReaderTest, MovesGantryAnglesOfExactly180DegreesToTheSideOfTheRotation) {
    for (const bool clockwise : {true, false}) {
        TempDir dir;
        const std::string path =
            RtPlanWriter::write(RtPlanArrangements::vmat(clockwise), dir.file("plan.dcm"));
        const auto plan = PlanReader::getPlanComponents(path);
        const auto& points = plan->getBeamComponents()[0]->getControlPoints();
        ASSERT_EQ(points.size(), 7u);
        EXPECT_EQ(points[3].gantryAngle, clockwise ? 180.001 : 179.999);
        // The neighbouring point must keep its value, which shows that only the exact 180 is
        // moved.
        EXPECT_EQ(points[2].gantryAngle, clockwise ? 170.0 : 190.0);
    }
}

TEST(PlanReaderTest, MergesTheLeafEdgesOfBothStacksOfADualStackMlc) {
    TempDir dir;
    const std::string path =
        RtPlanWriter::write(RtPlanArrangements::dualStackMlc(), dir.file("plan.dcm"));
    const auto plan = PlanReader::getPlanComponents(path);
    const BeamComponents& beam = *plan->getBeamComponents()[0];
    std::vector<double> expected;
    // From -145 to 145 in steps of 5 there are 59 values. Zero is not among the merged edges, so
    // 58 remain and bound 57 leaf pairs, the middle one reaching from -5 to 5.
    for (int edge = -145; edge <= 145; edge += 5) {
        if (edge != 0)
            expected.push_back(edge);
    }
    EXPECT_EQ(beam.getLeafPositionBoundaries(), expected);
    // Stack 2 on the even leaves, stack 1 on the odd ones.
    const ControlPointComponents& first = beam.getControlPoints().front();
    EXPECT_EQ(first.leftLeafPositions[0], -25.0);
    EXPECT_EQ(first.leftLeafPositions[1], -20.0);
    // Index 56 is even and so belongs to stack 2, as its leaf 56 / 2 = 28. The offset repeats
    // every seven leaves, and 28 % 7 is 0, so the expected position is plain 25.0.
    EXPECT_EQ(first.rightLeafPositions[56], 25.0 + 0.5 * (28 % 7));
}

TEST(PlanReaderTest, RefusesAPlanWhoseBeamsAreAllSetupBeams) {
    TempDir dir;
    const std::string path =
        RtPlanWriter::write(RtPlanArrangements::onlySetupBeams(), dir.file("plan.dcm"));
    LogCapture log;
    try {
        PlanReader::getPlanComponents(path);
        // Reached only if the read did not throw. An exception of another type is not caught below
        // and fails the test through GoogleTest itself.
        FAIL() << "accepted";
    } catch (const PlanComponents::Error& e) {
        EXPECT_EQ(e.code(), PlanComponents::Code::NoBeams);
        EXPECT_STREQ(e.what(),
                     "DICOM-RT-Plan: Error -- a PlanComponents object cannot be created with "
                     "empty BeamComponents sequence.");
    }
    EXPECT_EQ(log.records().size(), 2u);
}

class TomoArrangementTest : public ::testing::TestWithParam<Arrangement> {};

// The dump comparison covers the reading alone; everything after it checks the conversion against
// the TomoTherapy components just read. The literal machine name, energy and meterset apply to
// every parameter, so each plan in tomoPlans() has to carry them.
TEST_P(TomoArrangementTest, ReadsAsTheIndependentReaderDoesAndConverts) {
    TempDir dir;
    const std::string path =
        RtPlanWriter::write(GetParam().spec, dir.file("tomo.dcm"), GetParam().transferSyntax);
    const auto tomo = PlanReader::getTomoPlanComponents(path);
    EXPECT_EQ(compareDumps(pythonDump("tomo", path), dumpTomoPlan(*tomo)), "");

    const auto plan = PlanReader::getPlanComponentsFromTomoPlan(*tomo);
    EXPECT_EQ(plan->getDataSourceType(), PlanComponents::Tomotherapy);
    EXPECT_EQ(plan->getSOPInstanceUID(), tomo->getSOPInstanceUID());
    EXPECT_EQ(plan->getTreatmentMachineName(), "HDA0042");
    ASSERT_EQ(plan->getBeamComponents().size(), tomo->getBeams().size());
    // Only the first beam is compared in detail; for the others the matching beam count is all
    // that is checked.
    const TomoBeamComponents& tomoBeam = *tomo->getBeams()[0];
    const BeamComponents& beam = *plan->getBeamComponents()[0];
    EXPECT_EQ(beam.getBeamNumber(), tomoBeam.getBeamNumber());
    EXPECT_EQ(beam.getBeamName(), tomoBeam.getBeamDescription());
    EXPECT_EQ(beam.getBeamType(), tomoBeam.getPlanGeometryText());
    EXPECT_EQ(beam.getFluenceModeID(), "FFF");
    EXPECT_EQ(beam.getNominalBeamEnergy(), 6.0);
    EXPECT_EQ(beam.getBeamMeterset(), 4.25);
    EXPECT_EQ(beam.getFinalCumulativeMetersetWeight(), 1.0);
    // The leaf boundaries span the same -200 to 200 as the X jaws below. The extra parentheses
    // keep the preprocessor from splitting the macro argument at the comma inside the braces.
    EXPECT_EQ(beam.getLeafPositionBoundaries(), (std::vector<double>{-200, 200}));
    const auto& tomoPoints = tomoBeam.getControlPoints();
    const auto& points = beam.getControlPoints();
    ASSERT_EQ(points.size(), tomoPoints.size());
    // Gantry angle, Y jaws, meterset weight and isocenter are carried over point by point, with
    // jaw1 becoming Y1 and jaw2 becoming Y2. The X jaws and the collimator and couch angles are
    // constants set by the conversion, and the index is the position in the list.
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].controlPointIndex, static_cast<std::int32_t>(i));
        EXPECT_EQ(points[i].gantryAngle, tomoPoints[i].gantryAngle);
        EXPECT_EQ(points[i].jawX1, -200.0);
        EXPECT_EQ(points[i].jawX2, 200.0);
        EXPECT_EQ(points[i].jawY1, tomoPoints[i].jaw1);
        EXPECT_EQ(points[i].jawY2, tomoPoints[i].jaw2);
        EXPECT_EQ(points[i].beamLimitingDeviceAngle, 0.0);
        EXPECT_EQ(points[i].patientSupportAngle, 0.0);
        EXPECT_EQ(points[i].cumulativeMetersetWeight, tomoPoints[i].cumulativeMetersetWeight);
        EXPECT_EQ(points[i].isocenterPosition, tomoPoints[i].isocenterPosition);
        EXPECT_FALSE(points[i].wedgeIn);
        EXPECT_EQ(points[i].leftLeafPositions.size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, TomoArrangementTest,
    ::testing::ValuesIn(withBothTransferSyntaxes(RtPlanArrangements::tomoPlans())),
    arrangementName);

TEST(PlanReaderTest, ReadsTheTomoTherapyRecordsAsMeant) {
    TempDir dir;
    // Both files are written as implicit, where the private TomoTherapy attributes have no value
    // representation in the file and depend on the dictionary.
    const std::string helical = RtPlanWriter::write(RtPlanArrangements::tomoHelical(),
                                                    dir.file("h.dcm"), EXS_LittleEndianImplicit);
    const std::string fixed = RtPlanWriter::write(RtPlanArrangements::tomoFixedAngle(),
                                                  dir.file("f.dcm"), EXS_LittleEndianImplicit);
    const auto h = PlanReader::getTomoPlanComponents(helical);
    const TomoBeamComponents& beam = *h->getBeams()[0];
    EXPECT_EQ(beam.getPlanGeometry(), TomoBeamComponents::HELICAL);
    EXPECT_EQ(beam.getGantryPeriod(), 15.5);
    const auto& points = beam.getControlPoints();
    ASSERT_EQ(points.size(), 8u);
    EXPECT_EQ(points[0].jaw1, -12.5);
    EXPECT_EQ(points[1].jaw2, 12.5);
    EXPECT_EQ(points[2].jaw1, -25.0);
    EXPECT_EQ(points[0].sinogram[1], 0.7);
    // No sinogram of its own: closed; the last one keeps the one before it.
    for (double fraction : points[1].sinogram)
        EXPECT_EQ(fraction, 0.0);
    EXPECT_EQ(points[7].sinogram, points[6].sinogram);

    const auto f = PlanReader::getTomoPlanComponents(fixed);
    EXPECT_EQ(f->getBeams()[0]->getPlanGeometry(), TomoBeamComponents::FIXED_ANGLE);
    // A beam at a fixed angle has no rotation, and its period reads as zero rather than as an
    // error.
    EXPECT_EQ(f->getBeams()[0]->getGantryPeriod(), 0.0);
    EXPECT_EQ(f->getBeams()[0]->getPlanGeometryText(), "FIXED");
}

// The DICOM library warns about a file that ends with an element of odd length; the readers
// read the plan and leave the console alone.
TEST(PlanReaderTest, KeepsTheLibrarysMessagesAboutTheFileOffTheConsole) {
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_LittleEndianImplicit}) {
        for (const bool tomo : {false, true}) {
            SCOPED_TRACE(std::string(tomo ? "TomoTherapy " : "linac ") +
                         (syntax == EXS_LittleEndianExplicit ? "explicit" : "implicit"));
            TempDir dir;
            RtPlanSpec spec =
                tomo ? RtPlanArrangements::tomoHelical() : RtPlanArrangements::imrtStepAndShoot();
            spec.oddLengthTail = true;
            const std::string path = RtPlanWriter::write(spec, dir.file("odd.dcm"), syntax);
            LogCapture log;
            // Every capture must be ended by GetCapturedStderr before the next round starts
            // another one, so nothing between the two may leave the loop.
            testing::internal::CaptureStderr();
            std::size_t beams = 0;
            // The error is caught and recorded without returning, so the capture below is still
            // ended. The beam count then stays 0 and fails its own check too.
            try {
                beams = tomo ? PlanReader::getTomoPlanComponents(path)->getBeams().size()
                             : PlanReader::getPlanComponents(path)->getBeamComponents().size();
            } catch (const PlanReader::Error& e) {
                ADD_FAILURE() << e.what();
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(beams, 1u);
        }
    }
}

TEST(PlanReaderTest, RegistersThePrivateTomoTherapyAttributesRepeatably) {
    PlanReader::registerTomoPrivateTags();
    PlanReader::registerTomoPrivateTags();
    // The dictionary is locked for reading from here until rdunlock(), and the entries belong to
    // it. No ASSERT may stand in between, since it would return with the lock still held.
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const DcmDictEntry* period = dictionary.findEntry(DcmTagKey(0x300D, 0x1040), "TOMO_HA_01");
    const DcmDictEntry* geometry = dictionary.findEntry(DcmTagKey(0x300D, 0x10A4), "TOMO_HA_01");
    const DcmDictEntry* sinogram = dictionary.findEntry(DcmTagKey(0x300D, 0x10A7), "TOMO_HA_01");
    const bool found = period && geometry && sinogram;
    // Copies the representations while the lock is held, so that no entry is touched after it is
    // released. EVR_UNKNOWN stands in when an entry is missing, which avoids a null pointer before
    // the check on found.
    const DcmEVR vrs[] = {found ? period->getEVR() : EVR_UNKNOWN,
                          found ? geometry->getEVR() : EVR_UNKNOWN,
                          found ? sinogram->getEVR() : EVR_UNKNOWN};
    dcmDataDict.rdunlock();
    ASSERT_TRUE(found);
    EXPECT_EQ(vrs[0], EVR_DS);
    EXPECT_EQ(vrs[1], EVR_CS);
    EXPECT_EQ(vrs[2], EVR_DS);
}

}  // namespace
