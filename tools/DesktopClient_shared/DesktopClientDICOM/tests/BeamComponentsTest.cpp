/*
 * Builds beams from control points that differ in index and energy alone, and checks what the
 * constructor keeps, derives and refuses. pointsWithEnergies() makes the points and beamWith()
 * adds otherwise fixed arguments, so the outcome depends on the energies passed in. One test reads
 * back the arguments, then the defaults and the setters of the correction values. The other runs a
 * table of energies, where a refused beam must throw BeamComponents::Error with the expected code
 * and the exact text.
 */
#include "DesktopClientDICOM/BeamComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double UNSET = ControlPointComponents::UNSET;

std::vector<ControlPointComponents> pointsWithEnergies(const std::vector<double>& energies) {
    std::vector<ControlPointComponents> points;
    for (std::size_t i = 0; i < energies.size(); ++i) {
        // Two leaf pairs, to fit the three leaf boundaries -10, 0 and 10 in beamWith().
        points.emplace_back(static_cast<std::int32_t>(i), 2);
        points.back().nominalBeamEnergy = energies[i];
    }
    return points;
}

std::unique_ptr<BeamComponents> beamWith(const std::vector<ControlPointComponents>& points) {
    return std::make_unique<BeamComponents>(3, "AP", "DYNAMIC", "LINAC1", "FFF", 1.0, 97.5, 20,
                                            BeamComponents::VARIAN_ENHANCED_DYNAMIC_WEDGE, -30.0,
                                            std::vector<double>{-10, 0, 10}, points, 0.5,
                                            BeamComponents::Point{1, 2, 3});
}

TEST(BeamComponentsTest, KeepsEveryArgumentAndStartsWithoutBeamModel) {
    const auto beam = beamWith(pointsWithEnergies({6, 6, 6}));
    EXPECT_EQ(beam->getBeamNumber(), 3);
    EXPECT_EQ(beam->getBeamName(), "AP");
    EXPECT_EQ(beam->getBeamType(), "DYNAMIC");
    EXPECT_EQ(beam->getTreatmentMachineName(), "LINAC1");
    // The energy is not an argument of its own: it comes from the control points, here 6 in all
    // three.
    EXPECT_EQ(beam->getNominalBeamEnergy(), 6);
    EXPECT_EQ(beam->getFluenceModeID(), "FFF");
    EXPECT_EQ(beam->getFinalCumulativeMetersetWeight(), 1.0);
    EXPECT_EQ(beam->getBeamMeterset(), 97.5);
    EXPECT_EQ(beam->getNumberOfFractions(), 20);
    // Pins the number behind VARIAN_ENHANCED_DYNAMIC_WEDGE; comparing with the name would let a
    // renumbering pass.
    EXPECT_EQ(beam->getWedgeType(), 5);
    EXPECT_EQ(beam->getWedgeAngle(), -30.0);
    EXPECT_EQ(beam->getLeafPositionBoundaries(), (std::vector<double>{-10, 0, 10}));
    EXPECT_EQ(beam->getControlPoints().size(), 3u);
    EXPECT_EQ(beam->getControlPoints()[2].controlPointIndex, 2);
    EXPECT_EQ(beam->getBeamDose(), 0.5);
    EXPECT_EQ(beam->getBeamDoseSpecificationPoint(), (BeamComponents::Point{1, 2, 3}));
    EXPECT_EQ(beam->getBeamModelID(), "");
    EXPECT_EQ(beam->getLeafOffsetCorrection(), 0.0);
    EXPECT_EQ(beam->getDoseCalibrationCorrection(), 1.0);

    beam->setBeamModelID("BM1");
    beam->setLeafOffsetCorrection(0.3);
    beam->setDoseCalibrationCorrection(1.02);
    EXPECT_EQ(beam->getBeamModelID(), "BM1");
    EXPECT_EQ(beam->getLeafOffsetCorrection(), 0.3);
    EXPECT_EQ(beam->getDoseCalibrationCorrection(), 1.02);
}

struct EnergyCase {
    const char* name;
    std::vector<double> energies;
    bool accepted;
    // Left as `{}` where `accepted` is true, and not read then.
    BeamComponents::Code code;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const EnergyCase& c, std::ostream* os) {
    *os << c.name;
}

class BeamComponentsEnergyTest : public ::testing::TestWithParam<EnergyCase> {};

TEST_P(BeamComponentsEnergyTest, NeedsTwoControlPointsOfOneEnergy) {
    const EnergyCase& c = GetParam();
    if (c.accepted) {
        const auto beam = beamWith(pointsWithEnergies(c.energies));
        EXPECT_EQ(beam->getNominalBeamEnergy(), c.energies.front());
        return;
    }
    try {
        beamWith(pointsWithEnergies(c.energies));
        // FAIL() returns from the test, so a beam that was wrongly accepted does not reach the
        // catch block.
        FAIL() << "accepted";
    } catch (const BeamComponents::Error& e) {
        EXPECT_EQ(e.code(), c.code);
        const std::string text =
            c.code == BeamComponents::Code::TooFewControlPoints
                ? "DICOM-RT-Plan: Error -- a BeamComponents object cannot be created with a "
                  "control point sequence with fewer than two items."
                : "DICOM-RT-Plan: Error -- a control point sequence of a single beam must have "
                  "the same nominal beam energy for each control point.";
        EXPECT_EQ(e.what(), text);
    }
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Energies are compared without a tolerance: 6.0 and 6.000001 already differ. UNSET counts as a
// value, equal to itself but not to 6.0, while NaN differs even from itself, so two NaN points are
// refused. The names become suffixes of the test names and must stay unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeamComponentsEnergyTest,
    ::testing::Values(
        EnergyCase{"Equal", {6.0, 6.0}, true, {}},
        EnergyCase{"AllUnset", {UNSET, UNSET, UNSET}, true, {}},
        EnergyCase{
            "Different", {6.0, 6.000001}, false, BeamComponents::Code::MixedNominalBeamEnergy},
        EnergyCase{
            "UnsetAfterSet", {6.0, UNSET}, false, BeamComponents::Code::MixedNominalBeamEnergy},
        EnergyCase{"NaN", {NaN, NaN}, false, BeamComponents::Code::MixedNominalBeamEnergy},
        EnergyCase{"One", {6.0}, false, BeamComponents::Code::TooFewControlPoints},
        EnergyCase{"None", {}, false, BeamComponents::Code::TooFewControlPoints}),
    [](const ::testing::TestParamInfo<EnergyCase>& info) { return info.param.name; });

}  // namespace
