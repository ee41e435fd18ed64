/*
 * Builds plan specifications in memory, one for each kind of delivery, for a writer to turn into
 * files. Small helpers supply a beam, its devices and its control points; each arrangement then
 * changes what sets it apart, and some start from another arrangement's result. The first control
 * point of a linac beam carries the full machine state, and later ones mostly give only what
 * changes, as DICOM allows. The number of leaf pairs in the positions has to match the device's
 * boundaries, which are one more than the pairs; nothing here checks it.
 */
#include "tests/support/dicom/RtPlanArrangements.h"

#include <cmath>

namespace dosvara_test {

namespace {

using Beam = RtPlanSpec::Beam;
using ControlPoint = RtPlanSpec::ControlPoint;
using Device = RtPlanSpec::Device;
using Position = RtPlanSpec::Position;

// Both ends are included: -200 to 200 by 10 gives 41 edges, hence 40 leaf pairs. The count is
// rounded so that a quotient just under a whole number does not lose the last edge.
std::vector<double> regularEdges(double first, double last, double step) {
    std::vector<double> edges;
    const int count = static_cast<int>(std::lround((last - first) / step));
    for (int i = 0; i <= count; ++i)
        edges.push_back(first + step * i);
    return edges;
}

// Both banks of an MLCX item: leaf i of the left bank at -(gap/2 + shift), of the right
// at +(gap/2 - shift).
std::vector<double> banks(std::size_t pairs, double gap, double shift) {
    // The first half holds one bank and the second half the other, leaf by leaf in the same order.
    std::vector<double> values(2 * pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        // Makes neighbouring leaves differ, by 0 to 3 mm a side in a cycle of seven, so that
        // swapped or shifted leaves show. The shift moves both banks the same way: with gap 30 and
        // shift 5, leaf 0 stands at -10 and 20, leaf 3 at -11.5 and 21.5.
        const double wobble = static_cast<double>(i % 7) * 0.5;
        values[i] = -(gap / 2 + wobble) + shift;
        values[pairs + i] = gap / 2 + wobble + shift;
    }
    return values;
}

// Sets all that later points may leave out: energy, angles, rotation and isocentre. Jaw and leaf
// positions are left to the caller, because they depend on the devices.
ControlPoint firstPoint(double gantry, double energy = 6) {
    ControlPoint point;
    point.index = 0;
    point.energy = energy;
    point.gantryAngle = gantry;
    point.rotationDirection = "NONE";
    point.collimatorAngle = 0;
    point.couchAngle = 0;
    point.cumulativeMetersetWeight = 0;
    point.isocenter = std::array<double, 3>{12.5, -30.25, 4};
    return point;
}

// Carries only index and weight; what the caller does not add stays as it was at the point before.
ControlPoint nextPoint(std::int32_t index, double weight) {
    ControlPoint point;
    point.index = index;
    point.cumulativeMetersetWeight = weight;
    return point;
}

// Starts as a static beam with a meterset and a dose but no control points; callers overwrite the
// type or meterset where their technique needs it.
Beam linacBeam(std::int32_t number, const std::string& name, std::vector<Device> devices) {
    Beam beam;
    beam.number = number;
    beam.name = name;
    beam.type = "STATIC";
    beam.machine = "LINAC1";
    beam.meterset = 120.5;
    beam.dose = 0.75;
    beam.specificationPoint = std::array<double, 3>{10, 20, 30};
    beam.devices = std::move(devices);
    return beam;
}

RtPlanSpec planWith(std::vector<Beam> beams) {
    RtPlanSpec spec;
    // The highest dose, 2.5, occurs twice under different names, so a reader that picks the
    // highest meets a tie.
    spec.doseReferences = {{2.0, "PTV low"}, {2.5, "PTV high"}, {2.5, "PTV same"}};
    spec.beams = std::move(beams);
    return spec;
}

// The jaws get neither distance nor boundaries. Device names and their order match those of
// jawsAndLeaves, with which this is paired.
std::vector<Device> jawsAndMlc(double distance, const std::vector<double>& boundaries) {
    return {
        {"ASYMX", std::nullopt, {}}, {"ASYMY", std::nullopt, {}}, {"MLCX", distance, boundaries}};
}

// The jaws are off centre on both axes, so a swapped sign or a swapped axis changes the field.
std::vector<Position> jawsAndLeaves(std::size_t pairs, double gap, double shift) {
    return {{"ASYMX", {-50, 55}}, {"ASYMY", {-60, 70}}, {"MLCX", banks(pairs, gap, shift)}};
}

// Opening fractions from 0 to 1 in tenths, varying with both leaf and projection: leaf 1 is 0.7 in
// projection 0 and (7 + 9) % 11 = 5, so 0.5, in projection 3.
std::vector<double> sinogram(std::size_t projection) {
    std::vector<double> values(64);
    for (std::size_t leaf = 0; leaf < values.size(); ++leaf)
        values[leaf] = static_cast<double>((leaf * 7 + projection * 3) % 11) / 10.0;
    return values;
}

// Makes one control point for each gantry angle and needs at least two angles, since the weight
// divides by their number less one.
RtPlanSpec tomoPlan(const std::string& geometry, const std::vector<double>& gantry,
                    std::optional<double> period) {
    Beam beam;
    beam.number = 1;
    beam.description = geometry == "HELICAL" ? "TomoHelical" : "TomoDirect";
    beam.type = "DYNAMIC";
    beam.machine = "HDA0042";
    beam.dosimeterUnit = "MINUTE";
    beam.meterset = 4.25;
    beam.dose = 2.0;
    beam.gantryPeriod = period;
    beam.devices = {{"X", std::nullopt, {}}, {"Y", std::nullopt, {}}};
    for (std::size_t i = 0; i < gantry.size(); ++i) {
        ControlPoint point;
        point.index = static_cast<std::int32_t>(i);
        if (i == 0) {
            point.energy = 6;
            point.rotationDirection = "CW";
            point.positions = {{"X", {-200, 200}}, {"ASYMY", {-12.5, 12.5}}};
        }
        // The jaws widen from 25 to 50 mm along Y partway through the beam; the points between and
        // after give no positions.
        if (i == 2)
            point.positions = {{"Y", {-25, 25}}};
        point.gantryAngle = gantry[i];
        // Runs evenly from 0 to exactly 1: with eight angles, point 3 has 3/7.
        point.cumulativeMetersetWeight = static_cast<double>(i) / (gantry.size() - 1);
        point.isocenter = std::array<double, 3>{0, -100.0 - 2.5 * i, 50};
        // The last point only ends the beam and has no projection after it. Point 1 goes without
        // as well, so a reader also meets a gap in the middle of the beam.
        if (i + 1 < gantry.size() && i != 1)
            point.sinogram = sinogram(i);
        beam.controlPoints.push_back(point);
    }
    RtPlanSpec spec;
    spec.tomoPlanGeometry = geometry;
    spec.doseReferences = {{2.0, "PTV"}};
    spec.beams = {beam};
    return spec;
}

}  // namespace

// Joins 10 mm leaves outside to 5 mm leaves inside. The second run starts at -95 and the third at
// 110 so that the edges at -100 and 100 are not doubled: 11 + 40 + 10 = 61 edges, 60 pairs.
std::vector<double> RtPlanArrangements::varianBoundaries() {
    std::vector<double> edges = regularEdges(-200, -100, 10);
    for (double edge : regularEdges(-95, 100, 5))
        edges.push_back(edge);
    for (double edge : regularEdges(110, 200, 10))
        edges.push_back(edge);
    return edges;
}

// The second control point gives neither wedge position nor leaves, so the wedge stays in and the
// shape holds for the whole beam.
RtPlanSpec RtPlanArrangements::conformalMotorizedWedge() {
    const std::vector<double> edges = regularEdges(-200, 200, 10);
    Beam beam = linacBeam(1, "LAT wedge", jawsAndMlc(350, edges));
    beam.wedge = RtPlanSpec::Wedge{"MOTORIZED", "MW60", 60, 0};
    ControlPoint first = firstPoint(90);
    first.positions = jawsAndLeaves(40, 40, 0);
    first.wedgePosition = "IN";
    beam.controlPoints = {first, nextPoint(1, 1)};
    return planWith({beam});
}

// The wedge position changes from IN to OUT between the two points, unlike in the other wedge
// plans, which state it once.
RtPlanSpec RtPlanArrangements::enhancedDynamicWedge() {
    Beam beam = linacBeam(2, "EDW", jawsAndMlc(509.6, varianBoundaries()));
    beam.wedge = RtPlanSpec::Wedge{"DYNAMIC", "edw30OUT", 30, 90};
    beam.type = "DYNAMIC";
    ControlPoint first = firstPoint(0, 10);
    first.positions = jawsAndLeaves(60, 80, 0);
    first.wedgePosition = "IN";
    ControlPoint last = nextPoint(1, 1);
    last.wedgePosition = "OUT";
    beam.controlPoints = {first, last};
    return planWith({beam});
}

// Lists its own devices because the shared helper would name the first jaw ASYMX and give the MLC
// a distance; 30 edges from -145 to 145 make the 29 pairs.
RtPlanSpec RtPlanArrangements::siemensVirtualWedge() {
    // 29 leaf pairs without a distance: Siemens geometry.
    Beam beam = linacBeam(3, "VW",
                          {{"X", std::nullopt, {}},
                           {"ASYMY", std::nullopt, {}},
                           {"MLCX", std::nullopt, regularEdges(-145, 145, 10)}});
    beam.wedge = RtPlanSpec::Wedge{"DYNAMIC", "VW", 45, 0};
    ControlPoint first = firstPoint(270);
    first.positions = {{"X", {-40, 40}}, {"ASYMY", {-30, 50}}, {"MLCX", banks(29, 60, 0)}};
    first.wedgePosition = "IN";
    beam.controlPoints = {first, nextPoint(1, 1)};
    return planWith({beam});
}

RtPlanSpec RtPlanArrangements::imrtStepAndShoot() {
    Beam beam = linacBeam(4, "IMRT SS", jawsAndMlc(509.6, varianBoundaries()));
    ControlPoint first = firstPoint(40);
    first.positions = jawsAndLeaves(60, 60, 0);
    beam.controlPoints.push_back(first);
    // The repeated 0.4 is the step between two segments: the leaves move from point 1 to point 2
    // while no dose is given. The first shape gets 40 % of the meterset and the second 60 %.
    const double weights[] = {0.4, 0.4, 1.0};
    for (std::int32_t i = 1; i <= 3; ++i) {
        ControlPoint point = nextPoint(i, weights[i - 1]);
        if (i == 2)
            point.positions = {{"MLCX", banks(60, 30, 5)}};
        // States the unchanged shape again, whereas point 1 leaves it out; a reader has to treat
        // both alike.
        if (i == 3)
            point.positions = {{"MLCX", banks(60, 30, 5)}};
        beam.controlPoints.push_back(point);
    }
    return planWith({beam});
}

RtPlanSpec RtPlanArrangements::imrtSlidingWindow() {
    Beam beam = linacBeam(5, "IMRT SW", jawsAndMlc(509.6, varianBoundaries()));
    beam.type = "DYNAMIC";
    beam.fluenceMode = "NON_STANDARD";
    beam.fluenceModeID = "fff";
    ControlPoint first = firstPoint(320, 10);
    first.positions = jawsAndLeaves(60, 10, -40);
    beam.controlPoints.push_back(first);
    // A 10 mm slit crosses the field in eight equal steps of weight and position: leaf 0 goes from
    // -45 and -35 at the start to 35 and 45 at point 8.
    for (std::int32_t i = 1; i < 9; ++i) {
        ControlPoint point = nextPoint(i, i / 8.0);
        point.positions = {{"MLCX", banks(60, 10, -40 + 10.0 * i)}};
        beam.controlPoints.push_back(point);
    }
    return planWith({beam});
}

// The two directions cover the same arc through 180 degrees, from 150 to 210 or back.
RtPlanSpec RtPlanArrangements::vmat(bool clockwise) {
    Beam beam =
        linacBeam(6, clockwise ? "VMAT CW" : "VMAT CC", jawsAndMlc(509.6, varianBoundaries()));
    beam.type = "DYNAMIC";
    beam.fluenceMode = "STANDARD";
    const std::string direction = clockwise ? "CW" : "CC";
    for (std::int32_t i = 0; i < 7; ++i) {
        const double gantry = clockwise ? 150.0 + 10 * i : 210.0 - 10 * i;
        ControlPoint point = i == 0 ? firstPoint(gantry) : nextPoint(i, i / 6.0);
        point.gantryAngle = gantry;
        // Replaces the NONE that firstPoint sets, so the first point too states the direction of
        // the arc.
        point.rotationDirection = direction;
        // The first point needs jaws and leaves; later ones move only the leaves, by 1 mm a point,
        // from a shift of -2 at point 1 to 3 at point 6.
        point.positions = i == 0 ? jawsAndLeaves(60, 20, 0)
                                 : std::vector<Position>{{"MLCX", banks(60, 20, i - 3.0)}};
        beam.controlPoints.push_back(point);
    }
    return planWith({beam});
}

RtPlanSpec RtPlanArrangements::dualStackMlc() {
    // Stack 1: 28 leaves with an edge at the axis; stack 2: 29 leaves offset by half.
    Beam beam = linacBeam(7, "Dual stack",
                          {{"X", std::nullopt, {}},
                           {"Y", std::nullopt, {}},
                           {"MLCX1", 360.0, regularEdges(-140, 140, 10)},
                           {"MLCX2", 410.0, regularEdges(-145, 145, 10)}});
    beam.type = "DYNAMIC";
    ControlPoint first = firstPoint(0);
    first.positions = {{"X", {-140, 140}},
                       {"Y", {-140, 140}},
                       {"MLCX1", banks(28, 40, 0)},
                       {"MLCX2", banks(29, 50, 0)}};
    ControlPoint last = nextPoint(1, 1);
    // Only the second stack moves, by 10 mm; a reader has to carry the first stack's leaves over
    // from the point before.
    last.positions = {{"MLCX2", banks(29, 50, 10)}};
    beam.controlPoints = {first, last};
    return planWith({beam});
}

// Changes the SOP class, machine and fluence mode only, so geometry, beam number and beam name
// stay those of the dual stack plan.
RtPlanSpec RtPlanArrangements::halcyon() {
    RtPlanSpec spec = dualStackMlc();
    spec.sopClassUID = "1.2.246.352.70.1.70";
    spec.beams[0].machine = "HAL1";
    spec.beams[0].fluenceMode = "NON_STANDARD";
    spec.beams[0].fluenceModeID = "FFF";
    return spec;
}

RtPlanSpec RtPlanArrangements::compensatorPair() {
    RtPlanSpec spec = imrtSlidingWindow();
    spec.beams[0].compensatorTypes = {"OPTIMAL", "TOTAL_ACTUAL"};
    return spec;
}

// The setup beam has a meterset of 0 although its weights still run from 0 to 1. It goes after the
// treatment beam, an order onlySetupBeams relies on.
RtPlanSpec RtPlanArrangements::withSetupBeam() {
    RtPlanSpec spec = imrtStepAndShoot();
    Beam setup = linacBeam(9, "Setup AP", jawsAndMlc(509.6, varianBoundaries()));
    setup.deliveryType = "SETUP";
    setup.meterset = 0;
    ControlPoint first = firstPoint(0);
    first.positions = jawsAndLeaves(60, 100, 0);
    setup.controlPoints = {first, nextPoint(1, 1)};
    spec.beams.push_back(setup);
    return spec;
}

RtPlanSpec RtPlanArrangements::onlySetupBeams() {
    RtPlanSpec spec = withSetupBeam();
    // Drops the treatment beam, which comes first. The remaining setup beam is then copied and the
    // copy renamed, leaving numbers 9 and 10.
    spec.beams.erase(spec.beams.begin());
    spec.beams.push_back(spec.beams.front());
    spec.beams.back().number = 10;
    spec.beams.back().name = "Setup LAT";
    return spec;
}

// Eight angles from 0 to 49.42 degrees, 7.06 apart; the wrap at 360 would matter only with more
// points.
RtPlanSpec RtPlanArrangements::tomoHelical() {
    std::vector<double> gantry;
    for (int i = 0; i < 8; ++i)
        gantry.push_back(std::fmod(7.06 * i, 360.0));
    return tomoPlan("HELICAL", gantry, 15.5);
}

// Five points at one angle and no gantry period: only the isocentre, the jaws and the sinogram
// change along the beam.
RtPlanSpec RtPlanArrangements::tomoFixedAngle() {
    return tomoPlan("FIXED_ANGLE", std::vector<double>(5, 90.0), std::nullopt);
}

// Named for tests that run over all of them; each call builds the plans afresh. The plan with
// setup beams alone is not in the list and has to be asked for by itself.
std::vector<std::pair<std::string, RtPlanSpec>> RtPlanArrangements::linacPlans() {
    return {{"ConformalMotorizedWedge", conformalMotorizedWedge()},
            {"EnhancedDynamicWedge", enhancedDynamicWedge()},
            {"SiemensVirtualWedge", siemensVirtualWedge()},
            {"ImrtStepAndShoot", imrtStepAndShoot()},
            {"ImrtSlidingWindow", imrtSlidingWindow()},
            {"VmatClockwise", vmat(true)},
            {"VmatCounterClockwise", vmat(false)},
            {"DualStackMlc", dualStackMlc()},
            {"Halcyon", halcyon()},
            {"CompensatorPair", compensatorPair()},
            {"WithSetupBeam", withSetupBeam()}};
}

std::vector<std::pair<std::string, RtPlanSpec>> RtPlanArrangements::tomoPlans() {
    return {{"TomoHelical", tomoHelical()}, {"TomoFixedAngle", tomoFixedAngle()}};
}

}  // namespace dosvara_test
