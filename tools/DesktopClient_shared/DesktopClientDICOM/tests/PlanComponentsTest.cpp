/*
 * Checks that PlanComponents keeps its arguments, refuses unusable beam lists and gives its beams
 * their beam models. Small helpers turn short beam descriptions into a complete plan, so a test
 * states just the machine, energy and fluence mode that matter to it. Assignment from the
 * dictionary runs as a table of cases that compares the beams, the log records and the error text
 * after each call. The last tests cover giving one model to the whole plan, which uses no
 * dictionary but still needs a valid energy in each beam.
 */
#include "DesktopClientDICOM/PlanComponents.h"

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"

namespace {

// The part of a beam that the tests vary. Machine, energy and fluence mode form the dictionary
// key; the number appears in the message about a missing energy.
struct BeamSpec {
    std::int32_t number;
    std::string machine;
    double energy;
    // With "FC" or "RS" the leaf offset of the dictionary entry is left out altogether: the value
    // 5 in the table, far above the limit of 1, is neither applied nor refused. A dose calibration
    // is still applied to such beams.
    std::string fluenceMode;
};

// Builds a static beam with two control points, both carrying the energy of the spec. The other
// arguments are fixed, as the tests do not depend on them.
std::unique_ptr<BeamComponents> makeBeam(const BeamSpec& spec) {
    // Both points start as copies with index 0, so the second one gets its index afterwards. The
    // energy has to be set before the points are handed to the beam.
    std::vector<ControlPointComponents> points(2, ControlPointComponents(0, 0));
    points[1].controlPointIndex = 1;
    for (auto& point : points)
        point.nominalBeamEnergy = spec.energy;
    return std::make_unique<BeamComponents>(
        spec.number, "beam", "STATIC", spec.machine, spec.fluenceMode, 1.0, 100.0, 1, 0, 0.0,
        std::vector<double>(), points, 0.0, BeamComponents::Point{0, 0, 0});
}

// Creates the beams in the order of the specs, which matters because the plan takes its machine
// name from the first. An empty or mixed list makes the PlanComponents constructor throw, so this
// function throws too.
std::unique_ptr<PlanComponents> makePlan(const std::vector<BeamSpec>& specs) {
    PlanComponents::BeamList beams;
    for (const BeamSpec& spec : specs)
        beams.push_back(makeBeam(spec));
    return std::make_unique<PlanComponents>(
        PlanComponents::DicomHalcyon, "Doe^Jane", "ID1", "Label", "Name", "Operator", "1.2.3",
        "1.2.4", "1.2.5", "1.2.6", "HFP", 25, 2.5, 100.0, "PTV", std::move(beams));
}

// Fills the three dictionary columns that the assignment reads and leaves the others at their
// defaults. Corrections are text that is converted during the assignment: leading blanks and
// trailing text are tolerated, so " 0.3mm" gives 0.3, while "abc" is an error. An empty text means
// no correction, which leaves the leaf offset at 0 and the dose calibration at 1.
DictionaryEntry entry(const std::string& beamModelID, const std::string& leafOffset,
                      const std::string& doseCalibration) {
    DictionaryEntry e;
    e.columns[3] = beamModelID;
    e.columns[4] = leafOffset;
    e.columns[5] = doseCalibration;
    return e;
}

// The machine name is not passed to the plan itself, so finding "LINAC1" shows that it comes from
// the beams.
TEST(PlanComponentsTest, KeepsEveryArgumentAndTakesTheMachineOfTheFirstBeam) {
    const auto plan = makePlan({{1, "LINAC1", 6, ""}, {2, "LINAC1", 6, ""}});
    EXPECT_EQ(plan->getDataSourceType(), PlanComponents::DicomHalcyon);
    EXPECT_EQ(plan->getPatientName(), "Doe^Jane");
    EXPECT_EQ(plan->getPatientID(), "ID1");
    EXPECT_EQ(plan->getTreatmentMachineName(), "LINAC1");
    EXPECT_EQ(plan->getRTPlanLabel(), "Label");
    EXPECT_EQ(plan->getRTPlanName(), "Name");
    EXPECT_EQ(plan->getOperatorsName(), "Operator");
    EXPECT_EQ(plan->getStudyInstanceUID(), "1.2.3");
    EXPECT_EQ(plan->getSOPInstanceUID(), "1.2.4");
    EXPECT_EQ(plan->getReferencedStructureSetUID(), "1.2.5");
    EXPECT_EQ(plan->getFrameOfReferenceUID(), "1.2.6");
    EXPECT_EQ(plan->getPatientPosition(), "HFP");
    EXPECT_EQ(plan->getNumberOfFractions(), 25);
    EXPECT_EQ(plan->getActualPrescriptionDose(), 2.5);
    EXPECT_EQ(plan->getPrescriptionPercentage(), 100.0);
    EXPECT_EQ(plan->getPrescriptionAnnotation(), "PTV");
    ASSERT_EQ(plan->getBeamComponents().size(), 2u);
    EXPECT_EQ(plan->getBeamComponents()[1]->getBeamNumber(), 2);
}

TEST(PlanComponentsTest, NamesEachDataSourceType) {
    EXPECT_EQ(PlanComponents::dataSourceTypeText(PlanComponents::Dicom), "DICOM");
    EXPECT_EQ(PlanComponents::dataSourceTypeText(PlanComponents::DicomHalcyon), "DICOM HALCYON");
    EXPECT_EQ(PlanComponents::dataSourceTypeText(PlanComponents::CyberKnife), "CyberKnife");
    EXPECT_EQ(PlanComponents::dataSourceTypeText(PlanComponents::Tomotherapy), "Tomotherapy");
    // A value that belongs to no data source gives an empty text and does not throw.
    EXPECT_EQ(PlanComponents::dataSourceTypeText(4), "");
}

TEST(PlanComponentsTest, RefusesAnEmptyBeamListAndMixedMachineNames) {
    struct Case {
        std::vector<BeamSpec> beams;
        PlanComponents::Code code;
        std::string message;
    };
    // The machine names of the second case differ in case alone, so the comparison is case
    // sensitive, although the dictionary lookup later upper-cases the name.
    const std::vector<Case> cases = {
        {{},
         PlanComponents::Code::NoBeams,
         "DICOM-RT-Plan: Error -- a PlanComponents object cannot be created with empty "
         "BeamComponents sequence."},
        {{{1, "LINAC1", 6, ""}, {2, "linac1", 6, ""}},
         PlanComponents::Code::MixedTreatmentMachineName,
         "DICOM-RT-Plan: : Error -- a beam sequence of a treatment plan beam must have same "
         "treatment machine name."},
    };
    for (const Case& c : cases) {
        try {
            makePlan(c.beams);
            ADD_FAILURE() << c.message;
        } catch (const PlanComponents::Error& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // A null entry must be refused by the constructor with the same exception type as an empty
    // list. The code and the text are left unchecked here.
    PlanComponents::BeamList withHole;
    withHole.push_back(nullptr);
    EXPECT_THROW(PlanComponents(0, "", "", "", "", "", "", "", "", "", "", 1, 0, 100, "",
                                std::move(withHole)),
                 PlanComponents::Error);
}

// One row of the assignment table: the beams and the dictionary go in; the values per beam, the
// log records and the error text are expected out. The list of expected values may be shorter than
// the list of beams, and beams beyond its end are not looked at.
struct AssignmentCase {
    const char* name;
    std::vector<BeamSpec> beams;
    // The keys have the form MACHINE_ENERGY_FLUENCE in upper case. An empty fluence mode leaves
    // the last underscore in place, as in "L_6_".
    Dictionary dictionary;
    // Per beam: BeamModelID, leaf offset, dose calibration.
    std::vector<std::tuple<std::string, double, double>> expected;
    // Compared as a complete list, so an extra or repeated record fails as well. Names appear in
    // the log with angle brackets escaped, as in "Linac&#60;1&#62;".
    std::vector<std::string> records;
    std::string error;  // QuietError text; empty when the assignment succeeds
};

void PrintTo(const AssignmentCase& c, std::ostream* os) {
    *os << c.name;
}

class PlanComponentsAssignmentTest : public ::testing::TestWithParam<AssignmentCase> {};

TEST_P(PlanComponentsAssignmentTest, AssignsBeamModelsFromTheDictionary) {
    const AssignmentCase& c = GetParam();
    const auto plan = makePlan(c.beams);
    // Created after the plan, so the records come from the assignment alone.
    LogCapture log;
    if (c.error.empty()) {
        plan->setBeamModelID(c.dictionary);
    } else {
        // The call is expected to throw in the middle of the beam list, and the checks after this
        // block still run on the partly assigned plan.
        try {
            plan->setBeamModelID(c.dictionary);
            FAIL() << "no error";
        } catch (const PlanComponents::QuietError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    EXPECT_EQ(log.records(), c.records);
    // Runs after a failed assignment too. Beams before the failing one keep their values, and the
    // failing one may already have its model: with "1.0001" the second beam has the ID BMM but
    // still the offset 0.
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const BeamComponents& beam = *plan->getBeamComponents()[i];
        EXPECT_EQ(beam.getBeamModelID(), std::get<0>(c.expected[i])) << i;
        EXPECT_DOUBLE_EQ(beam.getLeafOffsetCorrection(), std::get<1>(c.expected[i])) << i;
        EXPECT_DOUBLE_EQ(beam.getDoseCalibrationCorrection(), std::get<2>(c.expected[i])) << i;
    }
}

// Marks a beam without an energy in the table below and in the last test.
const double UNSET = ControlPointComponents::UNSET;

// The energy in the key is truncated, not rounded: 10.9 looks up "LINAC1_10_FFF". A missing entry
// gives a warning and leaves the beam unassigned, whereas a bad correction or a missing energy
// throws. Leaf offsets of -1 and 1 are still accepted and 1.0001 is not. A correction is logged
// once for a run of consecutive beams with the same key: energies 6, 6, 6 log it once, 6, 10, 6
// three times.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanComponentsAssignmentTest,
    ::testing::Values(
        AssignmentCase{
            "UpperCasedKeyWithTruncatedEnergy",
            {{1, "linac1", 6.0, "fff"}, {2, "linac1", 10.9, "fff"}},
            {{"LINAC1_6_FFF", entry("BM6", "", "")}, {"LINAC1_10_FFF", entry("BM10", "", "")}},
            {{"BM6", 0, 1}, {"BM10", 0, 1}},
            {},
            ""},
        AssignmentCase{"MissingEntryWarnsAndKeepsTheBeamUnassigned",
                       {{1, "Linac<1>", 15.7, "fff"}},
                       {},
                       {{"", 0, 1}},
                       {"\t<Warning>Beam Model Dictionary did not contain an entry for "
                        "TreatmentMachineName 'Linac&#60;1&#62;', NominalBeamEnergy '15' and "
                        "FluenceModeID 'fff'</Warning>"},
                       ""},
        AssignmentCase{"CorrectionsAtTheirBounds",
                       {{1, "L", 6, ""}, {2, "L", 6, ""}, {3, "L", 6, ""}},
                       {{"L_6_", entry("BM", "-1", "0.5")}},
                       {{"BM", -1, 0.5}, {"BM", -1, 0.5}, {"BM", -1, 0.5}},
                       {"\t<Notification>Set LeafOffsetCorrection for BeamModelID 'BM' to -1 "
                        "mm</Notification>",
                        "\t<Notification>Set DoseCalibrationCorrection for BeamModelID 'BM' to "
                        "0.5</Notification>"},
                       ""},
        AssignmentCase{"EachRunOfOneKeyLogsOnce",
                       {{1, "L", 6, ""}, {2, "L", 10, ""}, {3, "L", 6, ""}},
                       {{"L_6_", entry("BMA", "", "1.02")}, {"L_10_", entry("BMB", "", "1.02")}},
                       {{"BMA", 0, 1.02}, {"BMB", 0, 1.02}, {"BMA", 0, 1.02}},
                       {"\t<Notification>Set DoseCalibrationCorrection for BeamModelID 'BMA' to "
                        "1.02</Notification>",
                        "\t<Notification>Set DoseCalibrationCorrection for BeamModelID 'BMB' to "
                        "1.02</Notification>",
                        "\t<Notification>Set DoseCalibrationCorrection for BeamModelID 'BMA' to "
                        "1.02</Notification>"},
                       ""},
        AssignmentCase{"TrailingTextOfACorrectionIsIgnored",
                       {{1, "L", 6, ""}},
                       {{"L_6_", entry("BM", " 0.3mm", "")}},
                       {{"BM", 0.3, 1}},
                       {"\t<Notification>Set LeafOffsetCorrection for BeamModelID 'BM' to 0.3 "
                        "mm</Notification>"},
                       ""},
        AssignmentCase{
            "ConeAndFixedCollimatorBeamsGetNoLeafOffset",
            {{1, "CK", 6, "FC"}, {2, "CK", 6, "RS"}},
            {{"CK_6_FC", entry("CKFC", "5", "1.1")}, {"CK_6_RS", entry("CKRS", "5", "")}},
            {{"CKFC", 0, 1.1}, {"CKRS", 0, 1}},
            {"\t<Notification>Set DoseCalibrationCorrection for BeamModelID 'CKFC' to "
             "1.1</Notification>"},
            ""},
        AssignmentCase{"LeafOffsetAboveOne",
                       {{1, "L", 6, ""}, {2, "L", 10, ""}},
                       {{"L_6_", entry("BML", "1", "")}, {"L_10_", entry("BMM", "1.0001", "")}},
                       {{"BML", 1, 1}, {"BMM", 0, 1}},
                       {"\t<Notification>Set LeafOffsetCorrection for BeamModelID 'BML' to 1 "
                        "mm</Notification>"},
                       "Invalid leaf offset correction value: '1.0001mm'"},
        AssignmentCase{"DoseCalibrationAboveTwo",
                       {{1, "L", 6, ""}},
                       {{"L_6_", entry("BM", "", "2.5")}},
                       {{"BM", 0, 1}},
                       {},
                       "Invalid dose calibration correction value: '2.5'"},
        AssignmentCase{"NaNCorrection",
                       {{1, "L", 6, ""}},
                       {{"L_6_", entry("BM", "nan", "")}},
                       {{"BM", 0, 1}},
                       {},
                       "Invalid leaf offset correction value: 'nanmm'"},
        AssignmentCase{"UnconvertibleCorrection",
                       {{1, "L", 6, ""}},
                       {{"L_6_", entry("BM", "abc", "")}},
                       {},
                       {},
                       "Leaf offset correction or dose calibration correction could not be "
                       "converted from dictionary parameter"},
        AssignmentCase{"CorrectionBeyondADouble",
                       {{1, "L", 6, ""}},
                       {{"L_6_", entry("BM", "", "1e999")}},
                       {},
                       {},
                       "Leaf offset correction or dose calibration correction were out of range"},
        AssignmentCase{"BeamWithoutEnergy",
                       {{1, "L", 6, ""}, {7, "L", UNSET, ""}},
                       {{"L_6_", entry("BM", "", "")}},
                       {{"BM", 0, 1}, {"", 0, 1}},
                       {},
                       "Beam 7 has no valid NominalBeamEnergy"}),
    [](const ::testing::TestParamInfo<AssignmentCase>& info) { return info.param.name; });

// The ID goes to beams of different energies without any lookup, and the corrections stay at their
// neutral values, offset 0 and factor 1.
TEST(PlanComponentsTest, AssignsOneBeamModelToEveryBeam) {
    const auto plan = makePlan({{1, "L", 6, ""}, {2, "L", 10, ""}});
    plan->setAllBeamModelIDs("RUN");
    for (const auto& beam : plan->getBeamComponents()) {
        EXPECT_EQ(beam->getBeamModelID(), "RUN");
        EXPECT_EQ(beam->getLeafOffsetCorrection(), 0.0);
        EXPECT_EQ(beam->getDoseCalibrationCorrection(), 1.0);
    }
}

TEST(PlanComponentsTest, OneBeamModelForAllStillNeedsEveryEnergy) {
    const auto plan = makePlan({{1, "L", 6, ""}, {2, "L", UNSET, ""}});
    EXPECT_THROW(plan->setAllBeamModelIDs("RUN"), PlanComponents::QuietError);
    // The first beam has a valid energy and still gets no ID, so the energies must be checked for
    // the whole plan before the first assignment. The dictionary variant differs here: it keeps
    // what it assigned before the failing beam.
    EXPECT_EQ(plan->getBeamComponents()[0]->getBeamModelID(), "");
}

}  // namespace
