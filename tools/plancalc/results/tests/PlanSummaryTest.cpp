// The plan summary: document, per-beam doses and geometry, complexity metrics, and the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "plancalc/results/PlanSummaryWriter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

// One leaf pair between the boundaries 0 and 20, jaws wider than the leaves.
ControlPointComponents controlPoint(int index, double gantry, double weight, double a = -5.0,
                                    double b = 5.0) {
    // The second argument is the number of leaf pairs, one here, and matches the one value put
    // into each leaf bank below.
    ControlPointComponents cp(index, 1);
    cp.nominalBeamEnergy = 6.0;
    cp.wedgeIn = false;
    cp.beamLimitingDeviceAngle = 10.0;
    cp.patientSupportAngle = 350.0;
    cp.gantryAngle = gantry;
    cp.jawX1 = -50.0;
    cp.jawX2 = 50.0;
    cp.jawY1 = -50.0;
    cp.jawY2 = 50.0;
    // With the defaults -5 and 5 and the boundaries 0 and 20 the opening is 10 x 20 mm: area 200,
    // perimeter 60, centroid at (0, 10). The expected metrics of the tests below rest on these
    // numbers.
    cp.leftLeafPositions = {a};
    cp.rightLeafPositions = {b};
    cp.cumulativeMetersetWeight = weight;
    cp.isocenterPosition = {0, 0, 0};
    return cp;
}

// Settings of one beam, with defaults that yield the beam of the whole-document test; a test
// overrides just the fields it is about. The length of gantry sets the number of control points
// and must be at least two, because beam() divides by that length minus one.
struct BeamSpec {
    std::vector<double> gantry = {0.0, 0.0};
    std::string beamType = "STATIC";
    // Code 0 stands for no wedge: the DICOM summary then has no WedgeType.
    std::int32_t wedge = 0;
    // Equal to the plan's own 30 fractions, so the beam gets no NumberOfFractions line of its own;
    // a differing count does.
    std::int32_t fractions = 30;
    // Set against the computed 60 / 30 = 2.0 this gives the expected difference of 5 percent.
    double beamDose = 2.1;
    std::string name = "Beam 1";
};

// Builds one control point per gantry angle and spreads the cumulative weight evenly from 0 to 1:
// two angles give 0 and 1, three give 0, 0.5 and 1. The leaves stay the same throughout, so these
// beams have no leaf travel.
std::unique_ptr<BeamComponents> beam(const BeamSpec& spec, int number = 1) {
    std::vector<ControlPointComponents> cps;
    for (std::size_t k = 0; k < spec.gantry.size(); ++k)
        cps.push_back(controlPoint(static_cast<int>(k), spec.gantry[k],
                                   static_cast<double>(k) / (spec.gantry.size() - 1)));
    // 100.0 comes out as the MU and 15.0 as the wedge angle. The beam's own point (1, 2, 3)
    // differs on purpose of the check from the (1, -2, 3.5) of result(), which is the one the
    // document has to show.
    return std::make_unique<BeamComponents>(number, spec.name, spec.beamType, "LINAC1", "STANDARD",
                                            1.0, 100.0, spec.fractions, spec.wedge, 15.0,
                                            std::vector<double>{0.0, 20.0}, cps, spec.beamDose,
                                            BeamComponents::Point{1, 2, 3});
}

// The default beams hold one default BeamSpec, not an empty list. The default prescription of 60
// at 80 percent makes a nominal dose of 60 / 0.8 = 75.
std::unique_ptr<PlanComponents> plan(std::int32_t type, std::vector<BeamSpec> beams = {{}},
                                     double prescription = 60.0, double percentage = 80.0,
                                     const std::string& label = "Label") {
    // Beams are numbered from 1 in the order of the specs; the number is written as the beam's
    // Index.
    PlanComponents::BeamList list;
    int number = 1;
    for (const auto& spec : beams)
        list.push_back(beam(spec, number++));
    // The ampersand in the patient name checks escaping. The list owns its beams through unique
    // pointers, so it has to be moved into the plan.
    return std::make_unique<PlanComponents>(type, "Doe&Jane", "PID", label, "Name", "Op", "1.2.3",
                                            "1.2.4", "1.2.5", "1.2.6", "HFS", 30, prescription,
                                            percentage, "Annot", std::move(list));
}

// Result for one beam, where just the dose varies between tests. The other values all differ, and
// y is negative, so a swapped field or a lost sign shows in the written text.
SpecificationPointResult result(double dose) {
    SpecificationPointResult r;
    r.dose = dose;
    r.relativeDoseGradient = 1.5;
    r.density = 1.04;
    r.densityGradient = 0.25;
    r.x = 1.0;
    r.y = -2.0;
    r.z = 3.5;
    return r;
}

// Renders the plan with fixed image series values and returns the text. Results belong to beams by
// position: the first result goes with the first beam. The default of one result therefore suits a
// plan with one beam.
std::string summary(const PlanComponents& p,
                    std::vector<SpecificationPointResult> results = {result(60.0)}) {
    return createPlanSummary(p, results, "1.9.8", "20261201", "101010", "ST&1")->str();
}

// Plain substring search. A needle with leading tabs and a line end also fixes the nesting level;
// one such as a tag, its value and the next opening bracket fixes the full value without spelling
// out the closing tag.
bool has(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
}

}  // namespace

// Compares the whole text, so the order of the tags, the indentation, the six decimals and the
// escaping are all fixed here; the other tests look for single lines. Adding, moving or renaming a
// tag of a DICOM plan means changing this text too.
TEST(PlanSummary, WritesTheWholeDocumentOfALinacPlan) {
    // The derived values: the computed dose is 60 over 30 fractions, 2.0; the difference is (2.1 -
    // 2.0) / 2.0, 5 percent. With weights of 0.5 each, the field irregularity is 60 / (2 * sqrt(pi
    // * 200)) = 1.196827 and the delivered energy is 100 / 100 * (200 * 0.5 * 2) = 200. Leaves and
    // gantry stand still, hence the zeros for travel, synchronization and both maximum rates.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<DosvaraPlanSummary>\n"
        "\t<SummaryType>DICOM</SummaryType>\n"
        "\t<PatientName>Doe&#38;Jane</PatientName>\n"
        "\t<PatientID>PID</PatientID>\n"
        "\t<ImageSeriesInstanceUID>1.9.8</ImageSeriesInstanceUID>\n"
        "\t<ImageSeriesDate>20261201</ImageSeriesDate>\n"
        "\t<ImageSeriesTime>101010</ImageSeriesTime>\n"
        "\t<ImageStationName>ST&#38;1</ImageStationName>\n"
        "\t<TreatmentMachineName>LINAC1</TreatmentMachineName>\n"
        "\t<RTPlanLabel>Label</RTPlanLabel>\n"
        "\t<RTPlanName>Name</RTPlanName>\n"
        "\t<OperatorsName>Op</OperatorsName>\n"
        "\t<StudyInstanceUID>1.2.3</StudyInstanceUID>\n"
        "\t<SOPInstanceUID>1.2.4</SOPInstanceUID>\n"
        "\t<NumberOfFractions>30</NumberOfFractions>\n"
        "\t<ActualPrescriptionDose>60.000000</ActualPrescriptionDose>\n"
        "\t<PrescriptionPercentage>80.000000</PrescriptionPercentage>\n"
        "\t<NominalPrescriptionDose>75.000000</NominalPrescriptionDose>\n"
        "\t<PrescriptionAnnotation>Annot</PrescriptionAnnotation>\n"
        "\t<NumberOfBeams>1</NumberOfBeams>\n"
        "\t<BeamSet>\n"
        "\t\t<Beam>\n"
        "\t\t\t<Index>1</Index>\n"
        "\t\t\t<MU>100.000000</MU>\n"
        "\t\t\t<NumberOfControlPoints>2</NumberOfControlPoints>\n"
        "\t\t\t<BeamPlannedDose>2.100000</BeamPlannedDose>\n"
        "\t\t\t<BeamComputedDose>2.000000</BeamComputedDose>\n"
        "\t\t\t<BeamDosePercentageDifference>5.000000</BeamDosePercentageDifference>\n"
        "\t\t\t<DoseGradientAtSpecificationPoint>1.500000</DoseGradientAtSpecificationPoint>\n"
        "\t\t\t<DensityAtSpecificationPoint>1.040000</DensityAtSpecificationPoint>\n"
        "\t\t\t<DensityGradientAtSpecificationPoint>0.250000</"
        "DensityGradientAtSpecificationPoint>\n"
        "\t\t\t<BeamDoseSpecificationPoint>1.000000, -2.000000, 3.500000</"
        "BeamDoseSpecificationPoint>\n"
        "\t\t\t<BeamName>Beam 1</BeamName>\n"
        "\t\t\t<Energy>6</Energy>\n"
        "\t\t\t<FluenceMode>STANDARD</FluenceMode>\n"
        "\t\t\t<Gantry>0.000000</Gantry>\n"
        "\t\t\t<Couch>350.000000</Couch>\n"
        "\t\t\t<Collimator>10.000000</Collimator>\n"
        "\t\t\t<BeamType>3D-CRT</BeamType>\n"
        // Two control points of the same 10 x 20 mm opening, each weighted 0.5.
        "\t\t\t<FieldIrregularity>1.196827</FieldIrregularity>\n"
        "\t\t\t<LeafTravelVariability>0.000000</LeafTravelVariability>\n"
        "\t\t\t<SmallFieldContribution>2.000000</SmallFieldContribution>\n"
        "\t\t\t<LeafGantrySynchronization>0.000000</LeafGantrySynchronization>\n"
        "\t\t\t<OffAxisContribution>200.000000</OffAxisContribution>\n"
        "\t\t\t<MaxLeafTravelPerMU>0.000000</MaxLeafTravelPerMU>\n"
        "\t\t\t<MaxGantryRotationPerMU>0.000000</MaxGantryRotationPerMU>\n"
        "\t\t\t<BeamDeliveredEnergy>200.000000</BeamDeliveredEnergy>\n"
        "\t\t</Beam>\n"
        "\t</BeamSet>\n"
        "\t<TotalDeliveredEnergy>200.000000</TotalDeliveredEnergy>\n"
        "</DosvaraPlanSummary>\n";
    EXPECT_EQ(summary(*plan(PlanComponents::Dicom)), expected);
}

// Runs one beam with one result through each plan type and through the two divisors that may be
// zero, then checks for lines that must appear and for tags that must not.
TEST(PlanSummary, ComputesDosesAndPrescriptions) {
    // A percentage of 0 leaves the nominal dose at the prescription, 60, and a computed dose of 0
    // gives a difference of 0, so neither case divides by zero. For CyberKnife the result of 2.0
    // is written as it is; a DICOM plan would show 2.0 / 30.
    const struct {
        const char* name;
        std::int32_t type;
        double prescription, percentage, resultDose;
        std::vector<std::string> present;
        // Mostly bare tag names, so the tag fails the case with whatever value it carries.
        std::vector<std::string> absent;
    } cases[] = {
        {"zero percent",
         PlanComponents::Dicom,
         60,
         0,
         60,
         {"\t<NominalPrescriptionDose>60.000000</NominalPrescriptionDose>\n"},
         {}},
        {"zero computed dose",
         PlanComponents::Dicom,
         60,
         80,
         0,
         {"<BeamComputedDose>0.000000<", "<BeamDosePercentageDifference>0.000000<"},
         {}},
        {"CyberKnife keeps the whole dose and no plan identity",
         PlanComponents::CyberKnife,
         60,
         80,
         2.0,
         {"<SummaryType>CyberKnife<", "<BeamComputedDose>2.000000<", "<BeamName>Beam 1<"},
         {"RTPlanLabel", "StudyInstanceUID", "SOPInstanceUID", "<Energy>", "<BeamType>",
          "TotalDeliveredEnergy", "NumberOfControlPoints"}},
        {"Tomotherapy has no doses",
         PlanComponents::Tomotherapy,
         60,
         80,
         2.0,
         {"<SummaryType>Tomotherapy<",
          "\t\t\t<Index>1</Index>\n\t\t\t<MU>100.000000</MU>\n"
          "\t\t\t<BeamName>Beam 1</BeamName>\n\t\t</Beam>"},
         {"BeamPlannedDose", "BeamComputedDose", "DensityAtSpecificationPoint",
          "TotalDeliveredEnergy", "RTPlanLabel"}},
        {"Halcyon has no wedge",
         PlanComponents::DicomHalcyon,
         60,
         80,
         60,
         {"<SummaryType>DICOM HALCYON<", "<RTPlanLabel>Label<", "<BeamType>3D-CRT<"},
         {"WedgeType"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeamSpec spec;
        // A code that does name a wedge for a plain DICOM plan. It is given to every case, so the
        // missing WedgeType of the Halcyon case comes from the plan type and not from an absent
        // wedge.
        spec.wedge = 4;
        const std::string text =
            summary(*plan(c.type, {spec}, c.prescription, c.percentage), {result(c.resultDose)});
        for (const auto& line : c.present)
            EXPECT_TRUE(has(text, line)) << line << "\n" << text;
        for (const auto& line : c.absent)
            EXPECT_FALSE(has(text, line)) << line << "\n" << text;
    }
}

// Checks the gantry lines and the beam type derived from them. A gantry that stands still gets a
// single Gantry line, a moving one the minimum, maximum, arc and direction.
TEST(PlanSummary, DescribesGantryMotionAndBeamType) {
    // Rising angles count as counter clockwise, falling ones as clockwise, and a step never
    // crosses 180. So 181 to 179 runs up through 0, 179 + 179 = 358 degrees, and 170 to -170, that
    // is 190, runs down through 0, 170 + 170 = 340. Steps add up even when the direction turns: 0,
    // 10, 5 gives 10 + 5 = 15. Angles are reduced by full turns before they are compared, so 540
    // and 180 are no motion. With a still gantry, two control points of a STATIC beam are 3D-CRT
    // and three are StaticIMRT.
    const struct {
        std::vector<double> gantry;
        std::string beamType;
        std::vector<std::string> lines;
    } cases[] = {
        {{180, 180}, "STATIC", {"<Gantry>180.000000<", "<BeamType>3D-CRT<"}},
        {{181, 179},
         "STATIC",
         {"<MinGantry>179.000000<", "<MaxGantry>181.000000<", "<GantryArc>358.000000<",
          "<GantryRotation>counter clockwise<", "<BeamType>VMAT<"}},
        {{0, 10, 5},
         "STATIC",
         {"<GantryRotation>both (direction change)<", "<GantryArc>15.000000<"}},
        {{20, 10}, "STATIC", {"<GantryRotation>clockwise<"}},
        {{0, 0, 0}, "STATIC", {"<BeamType>StaticIMRT<"}},
        {{0, 0}, "DYNAMIC", {"<BeamType>DynamicIMRT<"}},
        {{540, 180}, "STATIC", {"<Gantry>180.000000<"}},
        // Negative angles come back into [0, 360).
        {{-90, -90}, "STATIC", {"<Gantry>270.000000<"}},
        {{170, -170},
         "STATIC",
         {"<MinGantry>170.000000<", "<MaxGantry>190.000000<", "<GantryArc>340.000000<",
          "<GantryRotation>clockwise<", "<BeamType>VMAT<"}},
    };
    for (const auto& c : cases) {
        BeamSpec spec;
        spec.gantry = c.gantry;
        spec.beamType = c.beamType;
        const std::string text = summary(*plan(PlanComponents::Dicom, {spec}));
        for (const auto& line : c.lines)
            EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    }
}

// Each wedge code must yield its type name, with 4 and 5 sharing one, and the angle of 15 that
// beam() sets.
TEST(PlanSummary, NamesTheWedgeOfDicomPlans) {
    const struct {
        std::int32_t code;
        const char* type;
    } cases[] = {{2, "MOTORIZED"}, {4, "DYNAMIC"}, {5, "DYNAMIC"}};
    for (const auto& c : cases) {
        BeamSpec spec;
        spec.wedge = c.code;
        const std::string text = summary(*plan(PlanComponents::Dicom, {spec}));
        EXPECT_TRUE(has(text, std::string("<WedgeType>") + c.type + "<")) << text;
        EXPECT_TRUE(has(text, "<WedgeAngle>15.000000<")) << text;
    }
    // The default beam has code 0 and the same angle of 15, so it is the code that decides whether
    // the wedge is written.
    EXPECT_FALSE(has(summary(*plan(PlanComponents::Dicom)), "WedgeType"));
}

// Gives two beams but a single result, and an empty plan label. Missing data must neither fail the
// summary nor leave empty tags in it.
TEST(PlanSummary, LeavesOutEmptyValuesAndBeamsWithoutResults) {
    BeamSpec other;
    // Differs from the plan's 30 fractions, which is what brings out the count on the beam itself.
    other.fractions = 5;
    const std::string text =
        summary(*plan(PlanComponents::Dicom, {BeamSpec(), other}, 60, 80, ""), {result(60)});
    // The whole tag is left out, since writeTag writes nothing for an empty value.
    EXPECT_FALSE(has(text, "RTPlanLabel"));
    // The three tabs place this line inside a beam; the plan's own count of 30 stands one tab
    // deep.
    EXPECT_TRUE(has(text, "\t\t\t<NumberOfFractions>5</NumberOfFractions>\n"));
    // The second beam has no result: it counts as zero.
    EXPECT_TRUE(has(text, "<BeamComputedDose>0.000000<"));
    // The beam without a result still counts, and its delivered energy enters the total, because
    // that energy depends on the aperture and MU and not on the dose.
    EXPECT_TRUE(has(text, "<NumberOfBeams>2<"));
    // The delivered energies of both beams, 200 each.
    EXPECT_TRUE(has(text, "\t<TotalDeliveredEnergy>400.000000</TotalDeliveredEnergy>\n"));
}

// A type outside the known ones must throw and also leave a record in the log, instead of
// producing a document of some default kind.
TEST(PlanSummary, RefusesAnUnknownDataSource) {
    // Has to exist before the call, as the record is written while the call fails.
    LogCapture log;
    EXPECT_THROW(summary(*plan(7)), PlanSummaryWriter::Error);
    EXPECT_TRUE(log.contains("\t<Error>PlanSummaryWriter unrecognized data source type</Error>"));
}

// Feeds single control points to computeApertureGeometry and compares area, perimeter and distance
// of the centroid from the origin with values worked out by hand.
TEST(PlanSummary, MeasuresTheApertureOfTheLeavesAndJaws) {
    const double UNSET = ControlPointComponents::UNSET;
    // Worked values: a gap of 0.9 mm counts as closed, 1.0 mm as open, with 1 x 20 = 20, 2 * (1 +
    // 20) = 42 and the centroid at (0.5, 10). Y2 at 5 leaves 10 x 5 mm. Pairs shifted by 2 mm add
    // 2 mm on each side to the 60 of the plain outline, 64, and move the centroid to (1, 10). With
    // a closed pair in between, two squares of 10 mm count 40 each, 80. Y1 at 12 drops the first
    // pair and cuts the second to 12..20: 10 x 8 = 80, centroid at 16.
    const struct {
        const char* name;
        std::vector<double> a, b, boundaries;
        double x1, x2, y1, y2;
        // In the order area, perimeter, centroid distance.
        ApertureGeometry expected;
    } cases[] = {
        {"open rectangle", {-5}, {5}, {0, 20}, -50, 50, -50, 50, {200, 60, 10}},
        {"closed below a millimetre", {0}, {0.9}, {0, 20}, -50, 50, -50, 50, {0, 0, 0}},
        {"one millimetre is open",
         {0},
         {1.0},
         {0, 20},
         -50,
         50,
         -50,
         50,
         {20, 42, std::sqrt(0.25 + 100)}},
        {"clipped by Y2", {-5}, {5}, {0, 20}, -50, 50, -50, 5, {50, 30, std::sqrt(2.5 * 2.5)}},
        {"beyond Y2", {-5}, {5}, {0, 20}, -50, 50, -50, -1, {0, 0, 0}},
        // The second pair is 2 mm further out on both sides: the steps join the outline.
        {"neighbouring pairs step",
         {-5, -3},
         {5, 7},
         {0, 10, 20},
         -50,
         50,
         -50,
         50,
         {200, 64, std::sqrt(1.0 + 100.0)}},
        // A closed pair between two open ones ends the first outline and starts another.
        {"closed pair between open ones",
         {-5, 0, -5},
         {5, 0.5, 5},
         {0, 10, 20, 30},
         -50,
         50,
         -50,
         50,
         {200, 80, 15}},
        {"X jaws inside the leaves",
         {-5},
         {5},
         {0, 20},
         -2,
         3,
         -50,
         50,
         {100, 50, std::sqrt(0.25 + 100)}},
        {"X jaws not given", {-5}, {5}, {0, 20}, UNSET, UNSET, -50, 50, {200, 60, 10}},
        {"pair wholly below Y1", {-5, -5}, {5, 5}, {0, 10, 20}, -50, 50, 12, 50, {80, 36, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made for one leaf pair, while some cases put in two or three. The expected areas count
        // all of them, so the geometry has to go by the lengths of the banks and boundaries.
        ControlPointComponents cp = controlPoint(0, 0, 0);
        cp.leftLeafPositions = c.a;
        cp.rightLeafPositions = c.b;
        cp.jawX1 = c.x1;
        cp.jawX2 = c.x2;
        cp.jawY1 = c.y1;
        cp.jawY2 = c.y2;
        const ApertureGeometry g = computeApertureGeometry(cp, c.boundaries);
        // The centroid distances pass through a square root, so the values are compared within a
        // tolerance and not exactly.
        EXPECT_NEAR(g.area, c.expected.area, 1e-9);
        EXPECT_NEAR(g.perimeter, c.expected.perimeter, 1e-9);
        EXPECT_NEAR(g.centroidDistance, c.expected.centroidDistance, 1e-9);
    }
    // Banks that do not fit the boundaries give nothing rather than reading past them.
    const ApertureGeometry g = computeApertureGeometry(controlPoint(0, 0, 0), {0.0});
    // One leaf pair needs two boundaries and the list holds a single one, so the sizes do not
    // match and the area stays exactly 0.
    EXPECT_EQ(g.area, 0.0);
}

// Checks the four values of one segment, the step between two neighbouring control points, and
// then the same step without any weight.
TEST(PlanSummary, FollowsLeafTravelBetweenControlPoints) {
    // Two pairs; the second control point moves leaf A of pair 0 by 4 mm and the gantry by 2
    // degrees over a weight of 0.5.
    ControlPointComponents k(0, 2), next(1, 2);
    k.leftLeafPositions = {0, 0};
    k.rightLeafPositions = {10, 10};
    next.leftLeafPositions = {4, 0};
    next.rightLeafPositions = {10, 10};
    k.gantryAngle = 0;
    next.gantryAngle = 2;
    k.cumulativeMetersetWeight = 0.0;
    next.cumulativeMetersetWeight = 0.5;
    const SegmentComplexity s = computeSegmentComplexity(k, next);
    // S1 = -4, S2 = 16, n = 2: 0.5 * sqrt(|8 - (-2)|).
    EXPECT_NEAR(s.variability, 0.5 * std::sqrt(10.0), 1e-12);
    // The largest leaf travel, 4 mm, over the gantry travel of 2 degrees, times the weight of 0.5:
    // 1.
    EXPECT_NEAR(s.synchronisation, 4.0 / 2.0 * 0.5, 1e-12);
    // Both rates divide by the weight of the segment: 4 mm / 0.5 = 8 and 2 degrees / 0.5 = 4. They
    // are per unit of weight here; the beam metrics turn them into values per MU.
    EXPECT_NEAR(s.leafRate, 8.0, 1e-12);
    EXPECT_NEAR(s.gantryRate, 4.0, 1e-12);

    // Leaves and gantry still move, but no weight lies between the control points. The rates would
    // divide by zero, so all four values must be exactly 0 and not infinite or NaN.
    next.cumulativeMetersetWeight = 0.0;
    const SegmentComplexity still = computeSegmentComplexity(k, next);
    EXPECT_EQ(still.variability, 0.0);
    EXPECT_EQ(still.synchronisation, 0.0);
    EXPECT_EQ(still.leafRate, 0.0);
    EXPECT_EQ(still.gantryRate, 0.0);
}

TEST(PlanSummary, LeavesClosedControlPointsOutOfTheBeamMetrics) {
    // Three control points at weights 0, 0.5 and 1; the middle one closed: it and the segment
    // from it count nothing, while the segment count M stays 2.
    std::vector<ControlPointComponents> cps = {controlPoint(0, 0, 0.0), controlPoint(1, 0, 0.5),
                                               controlPoint(2, 0, 1.0)};
    // A gap of 0.5 mm is below the 1 mm from which a pair counts as open. The middle point would
    // have carried a weight of 0.5, half of each neighbouring interval, while the end points carry
    // 0.25 each.
    cps[1].leftLeafPositions = {0.0};
    cps[1].rightLeafPositions = {0.5};
    const BeamComponents b(1, "B", "STATIC", "LINAC1", "", 1.0, 100.0, 30, 0, 0.0, {0.0, 20.0}, cps,
                           2.0, BeamComponents::Point{0, 0, 0});
    // The tolerance of 1e-12 ties the field irregularity to pi as 3.1415926. A longer pi, in the
    // code or in the expectation alone, shifts the value by about 5e-9 and fails the check.
    const BeamComplexity m = computeBeamComplexity(b);
    // Each open control point: area 200, perimeter 60, centroid 10, weight 0.25.
    EXPECT_NEAR(m.fieldIrregularity, 2 * 60 * 0.25 / (2 * std::sqrt(3.1415926 * 200)), 1e-12);
    // 400 * 0.0025 / 2 = 0.5; the last divisor is M, which still counts the segment that starts at
    // the closed point.
    EXPECT_NEAR(m.smallFieldContribution, 400 * (2 * 0.25 / 200) / 2, 1e-12);
    // As above with the squared centroid distance, 10 * 10 = 100, as a further factor: 400 * 0.25
    // / 2 = 50.
    EXPECT_NEAR(m.offAxisContribution, 400 * (2 * 0.25 / 200 * 100) / 2, 1e-12);
    // Only the segment from the first control point: dA = -5, dB = 4.5 over a weight of 0.5.
    EXPECT_NEAR(m.leafTravelVariability, 0.5 * std::sqrt(45.25 + 0.5) / 2, 1e-12);
    // The gantry stays at 0 through the beam, so there is no gantry travel to divide by, and the
    // value must be a plain zero.
    EXPECT_EQ(m.leafGantrySynchronization, 0.0);
    // Leaf A travels 5 mm and leaf B 4.5 mm; the larger counts. 5 / 0.5 = 10 per unit of weight,
    // over 100 MU, is 0.1 mm per MU.
    EXPECT_NEAR(m.maxLeafTravelPerMU, 5 / 0.5 / (1.0 * 100.0), 1e-12);
    EXPECT_EQ(m.maxGantryRotationPerMU, 0.0);
    // Just the two open points add energy: 200 * 0.25 twice is 100, scaled by 100 MU / 100.
    EXPECT_NEAR(m.deliveredEnergy, 100.0 / 100.0 * (200 * 0.25 * 2), 1e-12);
}

// Covers requests that are wrong before any file is touched: each must throw with its exact
// message and write one log record.
TEST(PlanSummary, RefusesRequestsWithoutSummaryOrName) {
    // A stream in the failed state serves twice: as the target of a tag and as the document to be
    // stored.
    const auto invalid = boost::make_shared<std::stringstream>();
    invalid->setstate(std::ios::failbit);
    TempDir dir;
    const std::string path = dir.file(PlanSummaryWriter::FILE_NAME);
    const struct {
        const char* name;
        // Wraps the two different calls, writeTag and writeToFile, so that one loop can run them
        // all.
        std::function<void()> request;
        std::string message;
    } cases[] = {
        {"tag into a failed stream", [&] { PlanSummaryWriter::writeTag(*invalid, "A", "1", 1); },
         "PlanSummaryWriter: request to write into invalid file.\n"},
        {"empty tag",
         [] {
             std::stringstream summary;
             PlanSummaryWriter::writeTag(summary, "", "1", 1);
         },
         "PlanSummaryWriter: request to write empty tag.\n"},
        {"no summary", [&] { PlanSummaryWriter::writeToFile(nullptr, path); },
         "PlanSummaryWriter initialized with empty summary"},
        {"failed summary", [&] { PlanSummaryWriter::writeToFile(invalid, path); },
         "PlanSummaryWriter initialized with empty summary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the count below covers this request alone.
        LogCapture log;
        try {
            c.request();
            // Reached when the request returns normally; without it a case that throws nothing
            // would pass the message check unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const PlanSummaryWriter::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(log.records().size(), 1u) << log.text();
    }
    // The refused documents must not leave even an empty file under a valid path.
    EXPECT_FALSE(boost::filesystem::exists(path));
    // An empty value writes nothing, whatever the name.
    std::stringstream summary;
    // Unlike an empty name, an empty value is no error. This is how optional fields such as the
    // plan label disappear from the summary.
    PlanSummaryWriter::writeTag(summary, "A", "", 1);
    EXPECT_EQ(summary.str(), "");
}

// First writes a document and reads it back, then goes through targets that cannot take it. Each
// of these must throw, log once and leave nothing half written.
TEST(PlanSummary, WritesTheFileAndFailsOnAnythingShort) {
    TempDir dir;
    // The four empty arguments are the image series values.
    const auto document =
        createPlanSummary(*plan(PlanComponents::Dicom), {result(60)}, "", "", "", "");
    const std::string path = dir.file(PlanSummaryWriter::FILE_NAME);
    PlanSummaryWriter::writeToFile(document, path);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), document->str());

    const std::string full = dir.file("full.xml");
    // A FIFO without a reader: opening it for writing in the usual blocking way would wait for one
    // forever, so the test would hang if the writer did not refuse it.
    const std::string fifo = dir.file("fifo.xml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        std::string message;
        // In bytes, with 0 for no limit. Only one case sets it, to 64, far less than the document
        // needs.
        rlim_t sizeLimit = 0;
    } cases[] = {
        {"missing directory", dir.file("missing/PlanSummary.xml"),
         "\t<Error>Could not create PlanSummary output file '" +
             dir.file("missing/PlanSummary.xml") + "</Error>"},
        {"empty path", "", "PlanSummaryWriter initialized with empty path & file name"},
        {"file size limit", full,
         "PlanSummaryWriter: could not write PlanSummary output file '" + full + "'", 64},
        {"FIFO", fifo,
         "PlanSummaryWriter: PlanSummary output file '" + fifo +
             "' is not a regular file; nothing was written to it"},
        {"device", "/dev/full",
         "PlanSummaryWriter: PlanSummary output file '/dev/full' is not a regular file; nothing "
         "was written to it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        try {
            // Declared inside the try block so that the limit ends when the exception leaves it,
            // before the log is examined and the next case runs.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.sizeLimit > 0)
                limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
            PlanSummaryWriter::writeToFile(document, c.path);
            ADD_FAILURE() << "no error";
        } catch (const PlanSummaryWriter::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // The record carries the message escaped.
        EXPECT_EQ(log.records().size(), 1u) << log.text();
        // The message for the missing directory begins with a tab and an Error tag itself. Put
        // unescaped into the record's own Error tag, it would produce this nested text.
        EXPECT_EQ(log.text().find("<Error>\t<Error>"), std::string::npos);
    }
    // The writer does not create missing directories for its output.
    EXPECT_FALSE(boost::filesystem::exists(dir.file("missing")));
    // The file cut short is gone, not left behind shortened; the FIFO stays.
    EXPECT_FALSE(boost::filesystem::exists(boost::filesystem::symlink_status(full)));
    // Asks for the type without opening the FIFO, which could block.
    EXPECT_EQ(boost::filesystem::status(fifo).type(), boost::filesystem::fifo_file);
}
