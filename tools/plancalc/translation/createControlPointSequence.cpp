/*
 * Turns one beam's plan control points into dose-calculation sequences, one per run of equal
 * isocentre. Each control point passes through the leaf steps in a fixed order (fill, offset,
 * limits), then the jaws, angles and meterset are settled and the finished point is stored. The
 * stored points and their isocentres travel as two parallel vectors, which have to stay equal in
 * length and order until the end. Wedge replacement rewrites both vectors once the whole beam is
 * gathered, and only then are they cut into sequences. Two separate flags decide whether a limit
 * violation or a wedge problem throws or is logged as a warning.
 */
#include "plancalc/translation/createControlPointSequence.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "DesktopClientDICOM/BeamComponents.h"
#include "dosewire/Angle.h"
#include "dosewire/ArrayText.h"
#include "dosewire/ControlPoint.h"
#include "dosewire/IsoCenter.h"
#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/upperCased.h"
#include "plancalc/patient/IsoCenterTrafo.h"
#include "plancalc/translation/PlanDataFactory.h"

namespace {

using Position = PlanDataFactory::Position;

bool isSet(double value) {
    return ControlPointComponents::isSet(value);
}

template <class... Pieces>
void warn(const Pieces&... pieces) {
    logWarning(RECORD_SOURCE("createControlPointSequence"), pieces...);
}

template <class... Pieces>
void notify(const Pieces&... pieces) {
    logNotification(RECORD_SOURCE("createControlPointSequence"), pieces...);
}

// Holds one limit: refuses a value beyond it when strict, else corrects it with a record.
void holdLimit(double& value, bool beyond, double limit, bool strict, const std::string& refusal,
               const std::string& correction) {
    // The caller works out the comparison, so one helper serves lower and upper limits alike. A
    // value exactly on its limit passes, since the callers compare with strict < and >.
    if (!beyond)
        return;
    if (strict)
        throw PlanDataFactory::Error(refusal);
    value = limit;
    warn(correction);
}

// The leaf banks of one control point: the plan's positions, a missing leaf fully retracted;
// without an MLC the jaws' opening on a Siemens collimator, the retraction limits on a Varian.
void fillLeaves(const Tavri::CollimatorLimits& limits, const BeamComponents& beam,
                const ControlPointComponents& cp, std::vector<double>& left,
                std::vector<double>& right) {
    const std::size_t n = limits.nLeaves();
    const Tavri::Array<double>& r = limits.maxLeafRetractions();
    // The caller reuses both vectors for each control point. Without this reset, a collimator type
    // matching neither maker below would keep the leaves of the previous control point.
    std::fill(left.begin(), left.end(), 0.0);
    std::fill(right.begin(), right.end(), 0.0);
    // One empty bank is enough to take the jaw path, even if the other holds positions. Both X
    // jaws must then be set, because they are all that is left to outline the field.
    if (cp.leftLeafPositions.empty() || cp.rightLeafPositions.empty()) {
        if (!isSet(cp.jawX1) || !isSet(cp.jawX2))
            throw PlanDataFactory::Error(
                "Neither MLC (MLCX) nor Jaws (ASYMX) were specified for field delimitation of "
                "control point");
        const std::string type = upperCasedAscii(Tavri::toStdString(limits.mlcType()));
        if (type.find("SIEMENS") != std::string::npos) {
            // Each leaf pair takes the same opening: X jaws at -50 and 50 put every left leaf at
            // -50 and every right leaf at 50.
            std::fill(left.begin(), left.end(), cp.jawX1);
            std::fill(right.begin(), right.end(), cp.jawX2);
        } else if (type.find("VARIAN") != std::string::npos) {
            for (std::size_t i = 0; i < n; ++i) {
                // Retraction limits are stored per leaf as positive distances, so the left bank
                // takes the negated value. Fully retracted leaves leave the shaping of the field
                // to the jaws.
                left[i] = -r[i];
                right[i] = r[i];
            }
        }
        return;
    }
    // A bank of another length belongs to another collimator: read past its end or cut short,
    // it would give a wrong field shape.
    if (cp.leftLeafPositions.size() != n || cp.rightLeafPositions.size() != n)
        throw PlanDataFactory::Error(
            "Number of leaf positions of control point does not match the collimator: beam " +
            std::to_string(beam.getBeamNumber()) + ", control point " +
            std::to_string(cp.controlPointIndex) + " holds " +
            std::to_string(cp.leftLeafPositions.size()) + " and " +
            std::to_string(cp.rightLeafPositions.size()) + " positions for " + std::to_string(n) +
            " leaf pairs");
    for (std::size_t i = 0; i < n; ++i) {
        // Missing leaves are judged one by one, so a pair can combine a planned leaf on one side
        // with a retracted one on the other.
        left[i] = isSet(cp.leftLeafPositions[i]) ? cp.leftLeafPositions[i] : -r[i];
        right[i] = isSet(cp.rightLeafPositions[i]) ? cp.rightLeafPositions[i] : r[i];
    }
}

// Opens (positive offset, within the retraction limits) or closes (negative, a crossed pair
// meeting in its middle) every leaf pair by the beam's leaf offset correction.
void applyLeafOffset(const BeamComponents& beam, const Tavri::Array<double>& r,
                     std::vector<double>& left, std::vector<double>& right) {
    const double leafOffset = beam.getLeafOffsetCorrection();
    // A zero offset returns before the fluence mode is looked at, so FC and RS beams pass as long
    // as they carry no correction.
    if (leafOffset == 0)
        return;
    const std::string& mode = beam.getFluenceModeID();
    if (mode == "FC" || mode == "RS")
        throw PlanDataFactory::Error(
            "Invalid attempt to apply leaf offset correction to CyberKnife beam type FC or RS");
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Both leaves move by the full offset, so the gap changes by twice its value: an offset of
        // 2 turns -10..10 into -12..12.
        left[i] -= leafOffset;
        right[i] += leafOffset;
        if (leafOffset > 0) {
            // Clamping here keeps the correction itself from pushing a leaf past its limit, which
            // holdLeafLimits would otherwise refuse in strict mode.
            left[i] = std::max(left[i], -r[i]);
            right[i] = std::min(right[i], r[i]);
        } else if (left[i] > right[i]) {
            // The shifts are symmetric, so the meeting point is also the middle of the planned
            // opening: with an offset of -3, the pair 4..8 becomes 7..5 and closes at 6.
            left[i] = right[i] = (left[i] + right[i]) * 0.5;
        }
    }
}

// Judges the positions left after the offset, not those in the plan, and looks only at retraction
// away from the centre.
void holdLeafLimits(const Tavri::Array<double>& r, bool strict, std::vector<double>& left,
                    std::vector<double>& right) {
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Tested here as well as in holdLimit so that the message strings are built only for an
        // offending leaf, not for each leaf of each control point. Messages count leaves from 1.
        if (left[i] < -r[i])
            holdLimit(
                left[i], true, -r[i], strict,
                "Left leaf " + std::to_string(i + 1) +
                    " is retracted further than collimator limit",
                "Corrected left leaf " + std::to_string(i + 1) + " position: retracted too far");
        if (right[i] > r[i])
            holdLimit(
                right[i], true, r[i], strict,
                "Right leaf " + std::to_string(i + 1) +
                    " is retracted further than collimator limit",
                "Corrected right leaf " + std::to_string(i + 1) + " position: retracted too far");
    }
}

// The field spans leftX to rightX and lowerY to upperY. The upper jaw is declared before the lower
// one, and heldJaws fills the members by position, so the order matters.
struct Jaws {
    double leftX, rightX, upperY, lowerY;
};

// The jaws of one control point, a missing jaw fully retracted, each held within its limit.
Jaws heldJaws(const Tavri::CollimatorLimits& limits, const ControlPointComponents& cp,
              bool strict) {
    const double maxX = limits.maxXJawRetraction();
    const double maxY = limits.maxYJawRetraction();
    Jaws j{isSet(cp.jawX1) ? cp.jawX1 : -maxX, isSet(cp.jawX2) ? cp.jawX2 : maxX,
           isSet(cp.jawY2) ? cp.jawY2 : maxY, isSet(cp.jawY1) ? cp.jawY1 : -maxY};
    // A missing jaw was set exactly to its limit above, so it passes these checks even in strict
    // mode.
    holdLimit(j.leftX, j.leftX < -maxX, -maxX, strict,
              "Left X-jaw is retracted further than collimator limit",
              "Corrected left X-jaw position: retracted too far");
    holdLimit(j.rightX, j.rightX > maxX, maxX, strict,
              "Right X-jaw is retracted further than collimator limit",
              "Corrected right X-jaw position: retracted too far");
    holdLimit(j.upperY, j.upperY > maxY, maxY, strict,
              "Upper Y-jaw is retracted further than collimator limit",
              "Corrected upper Y-jaw position: retracted too far");
    holdLimit(j.lowerY, j.lowerY < -maxY, -maxY, strict,
              "Lower Y-jaw is retracted further than collimator limit",
              "Corrected lower Y-jaw position: retracted too far");
    return j;
}

// A Siemens wedge that cannot be generated stays in place; the beam would be calculated as
// an open field, so it is refused at wedge validation level Error and warned about below it.
void replaceSiemensWedge(double wedgeAngle, double energy, double siemensVirtualWedgeCorrection,
                         bool validateWedgeType, std::vector<Tavri::ControlPoint>& points,
                         std::vector<Position>& isoCenters) {
    // The call edits points and isocentres in place and returns one reason for each failure; an
    // empty list means that nothing was left ungenerated.
    const std::vector<std::string> ungenerated = PlanDataFactory::replaceSiemensWedge(
        wedgeAngle, energy, siemensVirtualWedgeCorrection, points, isoCenters);
    // The exception carries only the first reason, while the lenient path below logs each of them.
    if (validateWedgeType && !ungenerated.empty())
        throw PlanDataFactory::Error(": Creation of virtual wedge sequence reported error :" +
                                     ungenerated.front());
    for (const std::string& reason : ungenerated)
        warn("Siemens virtual wedge could not be generated (", reason,
             "): its wedged control points stay, and the beam may be calculated as an open "
             "field");
}

// Replaces a wedged beam's control points by the generated ones of its wedge type; an
// unrecognized type is refused when validateWedgeType is set, else handled as its maker's
// standard wedge with a Warning.
void replaceWedge(const BeamComponents& beam, double siemensVirtualWedgeCorrection,
                  bool validateWedgeType, std::vector<Tavri::ControlPoint>& points,
                  std::vector<Position>& isoCenters) {
    const double wedgeAngle = beam.getWedgeAngle();
    const double energy = beam.getNominalBeamEnergy();
    switch (beam.getWedgeType()) {
        case BeamComponents::SIEMENS_VIRTUAL_WEDGE:
            notify("Handling Siemens wedge as standard Siemens Virtual Wedge");
            replaceSiemensWedge(wedgeAngle, energy, siemensVirtualWedgeCorrection,
                                validateWedgeType, points, isoCenters);
            break;
        case BeamComponents::VARIAN_ENHANCED_DYNAMIC_WEDGE:
            notify("Handling Varian wedge as standard Varian Enhanced Dynamic Wedge");
            PlanDataFactory::replaceVarianWedge(wedgeAngle, energy, points, isoCenters);
            break;
        case BeamComponents::SIEMENS_OTHER_WEDGE:
            // Checked before the warning and the replacement, so a refused beam leaves the points
            // as they were.
            if (validateWedgeType)
                throw PlanDataFactory::Error("Unrecognized Wedge Type");
            warn("Handling unrecognized Siemens wedge as standard Siemens Virtual Wedge");
            replaceSiemensWedge(wedgeAngle, energy, siemensVirtualWedgeCorrection,
                                validateWedgeType, points, isoCenters);
            break;
        case BeamComponents::VARIAN_OTHER_WEDGE:
            if (validateWedgeType)
                throw PlanDataFactory::Error("Unrecognized Wedge Type");
            warn("Handling unrecognized Varian wedge as standard Varian Enhanced Dynamic Wedge");
            PlanDataFactory::replaceVarianWedge(wedgeAngle, energy, points, isoCenters);
            break;
        // Any other wedge type leaves the control points as they were built.
        default:
            break;
    }
}

// One sequence per run of control points with an equal isocentre, in the grid's frame.
void appendSequencesByIsoCenter(const IsoCenterTrafo& isoCenterTrafo,
                                const std::vector<Tavri::ControlPoint>& points,
                                const std::vector<Position>& isoCenters,
                                std::vector<Tavri::ControlPointSequence>& sequences) {
    // Only neighbours are compared, so delivery order is kept: isocentres A, A, B, A give three
    // sequences, holding points 0-1, 2 and 3. An empty list gives none.
    for (std::size_t first = 0; first < points.size();) {
        // Starting one past the first point means each pass consumes at least one point, so the
        // loop always advances.
        std::size_t end = first + 1;
        // The comparison is exact; isocentres that differ by a rounding error start a new
        // sequence.
        while (end < points.size() && isoCenters[end] == isoCenters[first])
            ++end;
        const Position grid = isoCenterTrafo.transform(isoCenters[first][0], isoCenters[first][1],
                                                       isoCenters[first][2]);
        sequences.emplace_back(
            Tavri::Array<Tavri::ControlPoint>(points.begin() + static_cast<std::ptrdiff_t>(first),
                                              points.begin() + static_cast<std::ptrdiff_t>(end)),
            Tavri::IsoCenter(grid[0], grid[1], grid[2]));
        first = end;
    }
}

}  // namespace

// Appends to the sequences and keeps what they already hold. Points are gathered in local vectors,
// so an exception thrown while they are built or while the wedge is replaced leaves the caller's
// list unchanged.
void createControlPointSequence(const Tavri::CollimatorLimits& limits,
                                const IsoCenterTrafo& isoCenterTrafo, const BeamComponents& beam,
                                double muScale, double siemensVirtualWedgeCorrection,
                                bool validateWedgeType, bool validateMLCCompatibility,
                                std::vector<Tavri::ControlPointSequence>& sequences) {
    const std::size_t n = limits.nLeaves();
    const Tavri::Array<double>& r = limits.maxLeafRetractions();
    const std::vector<ControlPointComponents>& components = beam.getControlPoints();

    std::vector<Tavri::ControlPoint> points;
    std::vector<Position> isoCenters;
    points.reserve(components.size());
    isoCenters.reserve(components.size());
    // True while the last two stored points share one meterset, which means that the last of them
    // may be overwritten.
    bool equalMURun = false;
    std::vector<double> left(n);
    std::vector<double> right(n);

    for (const ControlPointComponents& cp : components) {
        // The order matters: the offset needs filled banks, and the limits have to see the shifted
        // leaves.
        fillLeaves(limits, beam, cp, left, right);
        applyLeafOffset(beam, r, left, right);
        holdLeafLimits(r, validateMLCCompatibility, left, right);
        const Jaws jaws = heldJaws(limits, cp, validateMLCCompatibility);

        const double gantry =
            Tavri::Angle::fitAngleToRange180(isSet(cp.gantryAngle) ? cp.gantryAngle : 0);
        // The collimator angle changes sign on its way into the calculation, unlike the gantry and
        // couch angles; a plan value of 30 enters the fit as -30. A missing angle counts as 0.
        const double collimator = Tavri::Angle::fitAngleToRange180(
            isSet(cp.beamLimitingDeviceAngle) ? -cp.beamLimitingDeviceAngle : 0);
        const double couch = Tavri::Angle::fitAngleToRange180(
            isSet(cp.patientSupportAngle) ? cp.patientSupportAngle : 0);
        const double cumulativeMU = muScale * cp.cumulativeMetersetWeight;

        Tavri::ControlPoint point(limits, Tavri::Array<double>(left.begin(), left.end()),
                                  Tavri::Array<double>(right.begin(), right.end()), jaws.leftX,
                                  jaws.rightX, jaws.upperY, jaws.lowerY, gantry, collimator, couch,
                                  cumulativeMU, cp.wedgeIn);
        // Of a run of equal meterset only its first and last control points are kept.
        if (!points.empty() && cumulativeMU == points.back().cumulativeMU()) {
            // Metersets 0, 0, 0, 5 keep the first and third points and then the last: the second
            // is stored as the provisional end of the run, and the third overwrites it.
            if (equalMURun) {
                points.back() = point;
                // Replaced together with its point, otherwise the kept point would be placed at
                // the isocentre of a dropped one.
                isoCenters.back() = cp.isocenterPosition;
                continue;
            }
            equalMURun = true;
        } else {
            equalMURun = false;
        }
        points.push_back(point);
        isoCenters.push_back(cp.isocenterPosition);
    }

    // Has to precede the split, because replacement may change the number of points and the
    // sequences take copies of them.
    replaceWedge(beam, siemensVirtualWedgeCorrection, validateWedgeType, points, isoCenters);
    appendSequencesByIsoCenter(isoCenterTrafo, points, isoCenters, sequences);
}
