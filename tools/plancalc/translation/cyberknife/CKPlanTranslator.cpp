/*
 * Turns a CyberKnife plan, read from its XML export, into the PlanComponents form used for DICOM
 * plans, expressed in the coordinates of a given image set. The constructor reads the plan once
 * into plan_, and translate() only reads it from there. Translation first checks that the planning
 * CT and the image set agree in position, then merges the header data, then builds one beam for
 * each plan beam. A beam becomes two control points with equal leaves: circular collimators are
 * imitated by a virtual MLC, while Incise2 leaves are taken from the plan and corrected.
 */
#include "plancalc/translation/cyberknife/CKPlanTranslator.h"

#include <cmath>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "DesktopClientDICOM/BeamComponents.h"
#include "DesktopClientDICOM/ControlPointComponents.h"
#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "plancalc/translation/cyberknife/CKCollimatorCalibrator.h"
#include "plancalc/translation/cyberknife/CKCollimatorType.h"
#include "plancalc/translation/cyberknife/CKPlanReader.h"

namespace {

using Error = CKPlanTranslator::Error;
using Point = CKPlanComponents::Point;

std::vector<double> virtualMlcEdges() {
    // Whole micrometres, so that the table is exactly symmetric about 0.
    std::vector<double> edges;
    // The 120 edges run from -31.535 to (-31535 + 530 * 119) / 1000 = 31.535 and bound 119 leaf
    // pairs of width 0.53. The odd number of pairs puts the middle one, from -0.265 to 0.265,
    // across the axis.
    for (int k = 0; k < 120; ++k)
        edges.push_back(static_cast<double>(-31535 + 530 * k) / 1000.0);
    return edges;
}

// Has to equal the outermost edge of virtualMlcEdges(). It serves as the jaw position on all four
// sides and as the largest collimator radius accepted.
const double VIRTUAL_MLC_HALF_WIDTH = 31.535;
const double INCISE2_JAW_X = 60.0;
const double INCISE2_JAW_Y = 50.0;
const double NOMINAL_ENERGY = 6.0;
// The two angles lie 359.98 degrees apart. At exactly -180 and 180 both ends would be the same
// direction, and the turn between them could not be told from no turn.
const double TURN_START = -179.99;
const double TURN_END = 179.99;
// Both leaves of a closed virtual pair are parked here, beyond the jaw at -31.535, so the place
// where they meet is outside the field.
const double CLOSED_LEAF_POSITION = -50.0;
const double SHAPING_TOLERANCE = 1e-6;
// Has two uses in correctIncise2Pair(): the gap below which a pair counts as closed, and half of
// the gap left when a pair collapses around its middle.
const double CLOSED_PAIR = 1e-10;
const double ORIGIN_TOLERANCE = 0.01;

std::string fixed6(double value) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(6) << value;
    return text.str();
}

// The seven supported pairs of patient position and image orientation.
enum class FrameCase { HFS, HFP, HFP_X_FLIPPED, FFS, FFS_X_FLIPPED, FFP, FFP_X_FLIPPED };

// Position alone does not settle the case, because most positions occur with two image
// orientations. A pair that matches no return leaves the switch and reaches the throw at the end.
FrameCase frameCase(const ImageSet& imageSet) {
    const int position = imageSet.getPatientPosition();
    const int orientation = imageSet.getOrientation();
    switch (position) {
        case ImageSet::HFS:
            if (orientation == ImageSet::ORIENTATION_HFS)
                return FrameCase::HFS;
            break;
        case ImageSet::HFP:
            if (orientation == ImageSet::ORIENTATION_HFP)
                return FrameCase::HFP;
            if (orientation == ImageSet::ORIENTATION_FFP)
                return FrameCase::HFP_X_FLIPPED;
            break;
        case ImageSet::FFS:
            if (orientation == ImageSet::ORIENTATION_HFS)
                return FrameCase::FFS;
            if (orientation == ImageSet::ORIENTATION_FFS)
                return FrameCase::FFS_X_FLIPPED;
            break;
        case ImageSet::FFP:
            if (orientation == ImageSet::ORIENTATION_HFP)
                return FrameCase::FFP;
            if (orientation == ImageSet::ORIENTATION_FFP)
                return FrameCase::FFP_X_FLIPPED;
            break;
        default:
            break;
    }
    throw Error(Error::UNSUPPORTED_ORIENTATION,
                "Given patient orientation is not supported: patient position " +
                    ImageSet::patientPositionName(position) + " and image orientation " +
                    ImageSet::orientationText(orientation));
}

// Planning-CT origin c, image size n and spacing s against the image set's first voxel d.
struct Frame {
    FrameCase kind;
    // Origin of the planning CT, as given by the plan.
    Point c;
    // Position of the image set; equals c only in the cases where no axis is stored the other way
    // round.
    Point d;
};

// Where the planning CT's origin must lie in the image set's coordinates.
Point expectedOrigin(const Frame& frame, const CKPlanComponents& plan) {
    const Point& d = frame.d;
    const CKPlanComponents::Size& n = plan.getImageSize();
    const Point& s = plan.getImageSpacing();
    // Distance between the centres of the first and the last voxel, hence n - 1 steps: 512 voxels
    // of 1.0 give 511. With d[0] = -255.5 a flipped x axis then expects the origin at 255.5.
    const double farX = (static_cast<double>(n[0]) - 1.0) * s[0];
    const double farZ = (static_cast<double>(n[2]) - 1.0) * s[2];
    switch (frame.kind) {
        case FrameCase::HFS:
        case FrameCase::HFP:
            return d;
        case FrameCase::HFP_X_FLIPPED:
            return {d[0] + farX, d[1], d[2]};
        case FrameCase::FFS:
            return {d[0] + farX, d[1], d[2] + farZ};
        case FrameCase::FFS_X_FLIPPED:
            return {d[0], d[1], d[2] + farZ};
        case FrameCase::FFP:
            return {d[0] - farX, d[1], d[2] + farZ};
        case FrameCase::FFP_X_FLIPPED:
            return {d[0], d[1], d[2] + farZ};
    }
    // Every enumerator returns above; this only gives the function a value on the remaining path.
    return d;
}

// A point of the planning CT in the image set's coordinates.
Point mapped(const Frame& frame, const Point& p) {
    const Point& c = frame.c;
    const Point& d = frame.d;
    // Apart from HFS, each case reverses exactly two axes, which amounts to a half turn. Reversing
    // one or three would mirror the plan. Where c[0] + d[0] - p[0] is used, the planning CT's
    // origin lands on the first voxel: with c = 511 and d = 0, x = 511 becomes 0 and 500 becomes
    // 11.
    switch (frame.kind) {
        case FrameCase::HFS:
            return p;
        case FrameCase::HFP:
            return {2 * c[0] - p[0], 2 * c[1] - p[1], p[2]};
        case FrameCase::HFP_X_FLIPPED:
            return {c[0] + d[0] - p[0], 2 * c[1] - p[1], p[2]};
        case FrameCase::FFS:
            return {c[0] + d[0] - p[0], p[1], 2 * c[2] - p[2]};
        case FrameCase::FFS_X_FLIPPED:
            return {2 * c[0] - p[0], p[1], 2 * c[2] - p[2]};
        case FrameCase::FFP:
            // The planning-CT origin lies one image width below the first voxel: shifting by
            // d - c puts the origin on the first voxel and the planning CT on the image.
            return {p[0] - c[0] + d[0], 2 * c[1] - p[1], 2 * c[2] - p[2]};
        case FrameCase::FFP_X_FLIPPED:
            return {p[0], 2 * c[1] - p[1], 2 * c[2] - p[2]};
    }
    return p;
}

// Produces the Frame that mapped() relies on. The formulas there hold only if the origins are
// related as expectedOrigin() says, so no point may be mapped before this check has passed.
Frame checkedFrame(const CKPlanComponents& plan, const ImageSet& imageSet) {
    Frame frame{frameCase(imageSet), plan.getImageOrigin(), imageSet.getImagePosition()};
    const Point expected = expectedOrigin(frame, plan);
    bool match = true;
    for (std::size_t a = 0; a < 3; ++a)
        match = match && !(std::fabs(frame.c[a] - expected[a]) > ORIGIN_TOLERANCE);
    if (!match) {
        const char* const axes[3] = {"x", "y", "z"};
        std::string message =
            "Mismatch of CyberKnife image set origin and DICOM image set origin (all DICOM "
            "coordinate system):\n";
        for (std::size_t a = 0; a < 3; ++a) {
            // The value printed as image is the expected origin for this orientation, not the raw
            // position of the first voxel.
            message += std::string("plan ") + axes[a] + ": " + fixed6(frame.c[a]) + " image " +
                       axes[a] + ": " + fixed6(expected[a]);
            if (a < 2)
                message += "\n";
        }
        std::cout << message << std::endl;
        throw Error(Error::ORIGIN_MISMATCH, message);
    }
    return frame;
}

struct Header {
    std::string patientName;
    std::string patientID;
    std::string treatmentMachineName;
    std::string rtPlanLabel;
    std::string rtPlanName;
    std::string operatorsName;
    std::string sopInstanceUID;
    std::int32_t numberOfFractions = 0;
    double prescriptionDose = 0.0;
    std::string prescriptionAnnotation;
};

void fillIfEmpty(std::string& value, const std::string& fallback) {
    if (value.empty())
        value = fallback;
}

// Values of the DICOM plan win and the CyberKnife plan fills the gaps. Without a DICOM plan
// everything comes from the CyberKnife plan, except the plan label, which has no fallback and
// stays empty.
Header header(const PlanComponents* dicomPlan, const CKPlanComponents& plan) {
    Header h;
    // A preset rather than a fallback: a DICOM plan replaces it below, whatever its UID contains.
    h.sopInstanceUID = plan.getPlanName();
    if (dicomPlan != nullptr) {
        h.patientName = dicomPlan->getPatientName();
        h.patientID = dicomPlan->getPatientID();
        h.treatmentMachineName = dicomPlan->getTreatmentMachineName();
        h.rtPlanLabel = dicomPlan->getRTPlanLabel();
        h.rtPlanName = dicomPlan->getRTPlanName();
        h.operatorsName = dicomPlan->getOperatorsName();
        h.sopInstanceUID = dicomPlan->getSOPInstanceUID();
        h.numberOfFractions = dicomPlan->getNumberOfFractions();
        h.prescriptionDose = dicomPlan->getActualPrescriptionDose();
        h.prescriptionAnnotation = dicomPlan->getPrescriptionAnnotation();
    }
    fillIfEmpty(h.patientName, plan.getPatientName());
    fillIfEmpty(h.patientID, plan.getPatientID());
    fillIfEmpty(h.treatmentMachineName, plan.getTreatmentMachineName());
    fillIfEmpty(h.rtPlanName, plan.getPlanName());
    fillIfEmpty(h.operatorsName, plan.getLastModifiedBy());
    // Zero stands for not given, for the fractions as for the dose below. A negative count is kept
    // and is rejected later by translate().
    if (h.numberOfFractions == 0)
        h.numberOfFractions = plan.getNumberOfFractions();
    if (h.prescriptionDose == 0.0)
        h.prescriptionDose = plan.getPrescribedDose();
    fillIfEmpty(h.prescriptionAnnotation, plan.getPrescribedVoiName());
    return h;
}

// Leaves of the virtual MLC opened to a circle of the diameter, closed pairs parked.
void shapeCircularField(double diameter, const std::vector<double>& edges,
                        std::vector<double>& left, std::vector<double>& right) {
    const std::size_t n = edges.size() - 1;
    left.assign(n, CLOSED_LEAF_POSITION);
    right.assign(n, CLOSED_LEAF_POSITION);
    for (std::size_t i = 0; i < n; ++i) {
        const double m = (edges[i] + edges[i + 1]) / 2;
        // Square of half the chord at the leaf's middle m. For a diameter of 10 the central pair
        // has m = 0 and q = 25, so its leaves stand at -5 and 5. At m = 4.77 q is 2.2471 and they
        // stand at about 1.499 either side; at m = 5.3 q is negative and the pair stays parked.
        const double q = diameter * diameter / 4 - m * m;
        if (q > 0) {
            left[i] = -std::sqrt(q);
            right[i] = std::sqrt(q);
        }
    }
    double openWidth = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::fabs(right[i]) - std::fabs(left[i]) > SHAPING_TOLERANCE)
            throw Error(Error::FIELD_SHAPING, ": internal field shaping error (symmetry).");
        // The difference is signed, but the loop visits i and its mirror n - 1 - i, so each pair
        // of opposite leaves is compared in both directions.
        if (std::fabs(left[i]) - std::fabs(left[n - 1 - i]) > SHAPING_TOLERANCE)
            throw Error(Error::FIELD_SHAPING, ": internal field shaping error (point symmetry).");
        if (right[i] - left[i] >= -SHAPING_TOLERANCE)
            openWidth += edges[i + 1] - edges[i];
    }
    if (openWidth < diameter - SHAPING_TOLERANCE)
        throw Error(Error::FIELD_SHAPING, ": internal field shaping error (field size).");
}

// Offset to add to a left leaf position. The three linear pieces meet at the limits to within
// rounding: at 7.7 the outer and the inner piece both give about 0.0950, at -7.7 both give about
// -0.0400.
double incise2LeftCorrection(double a) {
    if (a > 7.7)
        return 0.1373 - 0.00549 * a;
    if (a < -7.7)
        return -0.0823 - 0.00549 * a;
    return 0.0275 + 0.00877 * a;
}

// Mirror image of the left correction: the value for b is the negative of the left value for -b. A
// changed coefficient has to be changed in both functions, or symmetric fields become asymmetric.
double incise2RightCorrection(double b) {
    if (b > 7.7)
        return 0.0823 - 0.00549 * b;
    if (b < -7.7)
        return -0.1373 - 0.00549 * b;
    return 0.00877 * b - 0.0275;
}

// The leaf ends of one Incise2 pair as delivered; a closed pair stays closed.
void correctIncise2Pair(double& a, double& b) {
    if (std::fabs(b - a) < CLOSED_PAIR)
        return;
    // Both ends are computed from the uncorrected positions before a or b is overwritten. For a =
    // -10 and b = 10 the offsets are -0.0274 and 0.0274, so the opening grows on both sides.
    const double left = a + incise2LeftCorrection(a);
    const double right = b + incise2RightCorrection(b);
    if (left + CLOSED_PAIR <= right - CLOSED_PAIR) {
        a = left;
        b = right;
    } else if (left >= 0 && right >= 0) {
        // The corrected leaves have met or crossed on the positive side, and the pair closes at
        // the right leaf. For a = 10 and b = 10.05 they come to 10.0824 and 10.0771, so both
        // become 10.0771. The next branch does the same with the left leaf on the negative side.
        a = right;
        b = right;
    } else if (left <= 0 && right <= 0) {
        a = left;
        b = left;
    } else {
        // The corrected ends lie on opposite sides of zero, so the pair shrinks to a tiny gap
        // around its uncorrected middle. For a = 0 and b = 0.01 they come to 0.0275 and about
        // -0.0174, and the pair ends up at 0.005.
        const double middle = (a + b) / 2;
        a = middle - CLOSED_PAIR;
        b = middle + CLOSED_PAIR;
    }
}

// Data shared by all beams of one translation. It holds references, so the frame, header and
// calibrator have to outlive it.
struct BeamContext {
    const Frame& frame;
    const Header& header;
    Point referencePoint;  // mapped
    const CKCollimatorCalibrator& calibrator;
};

// Builds a start and an end point that differ only in index and cumulative weight, 0 and 1, so the
// whole dose is delivered between them. The isocenter is mapped here, and callers must pass the
// beam unmapped.
std::vector<ControlPointComponents> controlPoints(const CKBeamComponents& beam, const Frame& frame,
                                                  std::size_t leafPairs, double jawX, double jawY,
                                                  const std::vector<double>& left,
                                                  const std::vector<double>& right) {
    ControlPointComponents first(0, leafPairs);
    first.nominalBeamEnergy = NOMINAL_ENERGY;
    first.wedgeIn = false;
    first.beamLimitingDeviceAngle = beam.getCollimatorAngle();
    first.patientSupportAngle = beam.getCouchAngle();
    first.gantryAngle = beam.getGantryAngle();
    first.jawX1 = -jawX;
    first.jawX2 = jawX;
    first.jawY1 = -jawY;
    first.jawY2 = jawY;
    first.leftLeafPositions = left;
    first.rightLeafPositions = right;
    first.cumulativeMetersetWeight = 0.0;
    first.isocenterPosition = mapped(frame, beam.getIsocenter());
    ControlPointComponents second(1, leafPairs);
    second.copyValues(first);
    // Set after copyValues(), so that the copy of the first point cannot leave the weight at 0.
    second.cumulativeMetersetWeight = 1.0;
    return {first, second};
}

std::unique_ptr<BeamComponents> circularBeam(std::int32_t number, const CKBeamComponents& beam,
                                             const BeamContext& context) {
    const std::string& machine = context.header.treatmentMachineName;
    // The nominal size is a diameter, so up to 63.07 fits: 60 gives 30 and passes, 65 gives 32.5
    // and throws.
    if (beam.getCollimatorSize() / 2 > VIRTUAL_MLC_HALF_WIDTH)
        throw Error(Error::INVALID_COLLIMATOR_DIAMETER, "Invalid CyberKnife collimator diameter");
    // The collimator angle is replaced by the turn further down, so an angle other than zero would
    // be lost silently.
    if (beam.getCollimatorAngle() != 0.0)
        throw Error(Error::INVALID_COLLIMATOR_ANGLE,
                    "Encountered invalid collimator angle for circular collimator type");
    const std::string type = beam.getCollimatorType() == CKBeamComponents::IRIS_CIRCULAR
                                 ? CKCollimatorType::IRIS
                                 : CKCollimatorType::FIXED;
    std::string beamType = type;
    // The name carries the nominal size with six decimals, such as 60.000000, while the leaves are
    // shaped to the calibrated diameter obtained below.
    if (beam.getCollimatorSize() > 0)
        beamType += "_" + fixed6(beam.getCollimatorSize());
    const double diameter =
        context.calibrator.getCalibratedDiameter(machine, type, beam.getCollimatorSize());
    const std::vector<double>& edges = CKPlanTranslator::VIRTUAL_MLC_LEAF_EDGES;
    std::vector<double> left;
    std::vector<double> right;
    shapeCircularField(diameter, edges, left, right);
    std::vector<ControlPointComponents> points =
        controlPoints(beam, context.frame, edges.size() - 1, VIRTUAL_MLC_HALF_WIDTH,
                      VIRTUAL_MLC_HALF_WIDTH, left, right);
    // Overwrites the fixed angle set by controlPoints(). The collimator thus turns almost once
    // round while the beam is delivered, with the leaves standing still.
    points[0].beamLimitingDeviceAngle = TURN_START;
    points[1].beamLimitingDeviceAngle = TURN_END;
    const std::int32_t fractions = context.header.numberOfFractions;
    // Monitor units are divided by the number of fractions: 300 over 3 fractions gives 100.
    // translate() has already ruled out a count below 1, so the division is defined.
    return std::unique_ptr<BeamComponents>(new BeamComponents(
        number, "", beamType, machine, type, 1.0, beam.getMonitorUnits() / fractions, fractions,
        BeamComponents::NO_WEDGE, 0.0, std::vector<double>(), points, beam.getReferenceDose(),
        context.referencePoint));
}

std::unique_ptr<BeamComponents> incise2Beam(std::int32_t number, const CKBeamComponents& beam,
                                            const BeamContext& context) {
    const std::vector<double>& edges = CKPlanTranslator::INCISE2_LEAF_EDGES;
    const std::size_t pairs = edges.size() - 1;
    // The 27 edges require 26 positions on each side. The right side is compared with the left, so
    // both are known to match before the loop indexes them.
    if (beam.getLeftLeafPositions().size() != pairs)
        throw Error(Error::INCISE2_LEAF_COUNT,
                    "Number of leaves of CyberKnife plan data does not match expectation for "
                    "Incise2 collimator");
    if (beam.getRightLeafPositions().size() != beam.getLeftLeafPositions().size())
        throw Error(Error::INCONSISTENT_LEAF_COUNT,
                    "Internal error in CKPlanTranslator: inconsistent number of leaves.");
    // Copies, because the correction works in place and the plan's own positions must stay as read
    // for a further translate() call.
    std::vector<double> left = beam.getLeftLeafPositions();
    std::vector<double> right = beam.getRightLeafPositions();
    for (std::size_t i = 0; i < pairs; ++i)
        correctIncise2Pair(left[i], right[i]);
    const std::vector<ControlPointComponents> points =
        controlPoints(beam, context.frame, pairs, INCISE2_JAW_X, INCISE2_JAW_Y, left, right);
    const std::int32_t fractions = context.header.numberOfFractions;
    return std::unique_ptr<BeamComponents>(new BeamComponents(
        number, "", "", context.header.treatmentMachineName, CKCollimatorType::INCISE2, 1.0,
        beam.getMonitorUnits() / fractions, fractions, BeamComponents::NO_WEDGE, 0.0, edges, points,
        beam.getReferenceDose(), context.referencePoint));
}

}  // namespace

const std::vector<double> CKPlanTranslator::VIRTUAL_MLC_LEAF_EDGES = virtualMlcEdges();

// Edges 3.85 apart, symmetric about 0, bounding 26 pairs. Unlike in the virtual MLC, an edge lies
// on the axis.
const std::vector<double> CKPlanTranslator::INCISE2_LEAF_EDGES = {
    -50.05, -46.2,  -42.35, -38.5, -34.65, -30.8, -26.95, -23.1, -19.25,
    -15.4,  -11.55, -7.7,   -3.85, 0,      3.85,  7.7,    11.55, 15.4,
    19.25,  23.1,   26.95,  30.8,  34.65,  38.5,  42.35,  46.2,  50.05};

// Either of the two plan files is enough, but the report is required. Both conditions are tested
// before any reading, so a missing name is not reported as a failed read.
CKPlanTranslator::CKPlanTranslator(const std::string& planPath, const std::string& planDetailsPath,
                                   const std::string& reportPath) {
    if (planPath.empty() && planDetailsPath.empty())
        throw Error(Error::MISSING_PLAN_FILE,
                    ": neither file name of plan.xml nor PlanDetails.xml was provided.");
    if (reportPath.empty())
        throw Error(Error::MISSING_REPORT_FILE, ": file name of plan Report.xml was not provided.");
    try {
        // Ownership passes from the returned pointer to plan_, which holds the plan for the life
        // of the translator.
        plan_.reset(CKPlanReader::readPlan(planPath, planDetailsPath, reportPath).release());
    } catch (const std::exception& e) {
        // The new error repeats the message and keeps the original exception nested, so a caller
        // can still unpack the cause.
        std::throw_with_nested(Error(Error::READ_FAILED, e.what()));
    }
}

// The DICOM plan may be null, the calibrator may not. The frame check comes first because every
// position that follows is mapped with its result.
boost::shared_ptr<PlanComponents> CKPlanTranslator::translate(
    const boost::shared_ptr<PlanComponents>& dicomPlan, const ImageSet& imageSet,
    const boost::shared_ptr<CKCollimatorCalibrator>& calibrator) const {
    if (!calibrator)
        throw Error(Error::MISSING_CALIBRATOR, "CKPlanTranslator: no collimator calibrator given");
    const CKPlanComponents& plan = *plan_;
    const Frame frame = checkedFrame(plan, imageSet);
    const Header h = header(dicomPlan.get(), plan);
    if (h.numberOfFractions < 1)
        throw Error(Error::INVALID_FRACTIONS, "Invalid number of treatment fractions");

    // The reference point is mapped once here and shared by all beams, so the beam functions must
    // not map it again.
    const BeamContext context{frame, h, mapped(frame, plan.getReferencePoint()), *calibrator};
    PlanComponents::BeamList beams;
    std::int32_t number = 0;
    for (const std::unique_ptr<CKBeamComponents>& beam : plan.getBeams()) {
        // Every type other than INCISE2 is treated as circular. Numbers run from 0 in plan order
        // without gaps.
        if (beam->getCollimatorType() == CKBeamComponents::INCISE2)
            beams.push_back(incise2Beam(number, *beam, context));
        else
            beams.push_back(circularBeam(number, *beam, context));
        ++number;
    }
    // The study UID and prescribed percentage come from the CyberKnife plan even when a DICOM plan
    // is given, while frame of reference and patient position come from the image set, in whose
    // coordinates the beams now are.
    return boost::shared_ptr<PlanComponents>(
        new PlanComponents(PlanComponents::CyberKnife, h.patientName, h.patientID, h.rtPlanLabel,
                           h.rtPlanName, h.operatorsName, plan.getStudyInstanceUID(),
                           h.sopInstanceUID, "", imageSet.getFrameOfReferenceUID(),
                           ImageSet::patientPositionName(imageSet.getPatientPosition()),
                           h.numberOfFractions, h.prescriptionDose, plan.getPrescribedPercentage(),
                           h.prescriptionAnnotation, std::move(beams)));
}
