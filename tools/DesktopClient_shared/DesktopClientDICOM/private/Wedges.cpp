/*
 * Reads a beam's wedge data and translates it into the wedge codes of BeamComponents. readWedges
 * validates the beam-level attributes and yields a kind, a signed angle and an upper-cased ID;
 * wedgeCode combines the kind and ID with the MLC geometry to choose the code. It compares the ID
 * with upper-case texts, so it depends on the casing done by readWedges. readWedgePosition works
 * separately on each control point and records whether the wedge is in the beam.
 */
#include <dcmtk/dcmdata/dcdeftag.h>

#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/private/PlanReading.h"

namespace planreading {

namespace {

const std::int32_t MAX_WEDGE_ANGLE = 60;
// Source-to-MLC distances beyond this are Varian geometry.
const double VARIAN_MIN_SOURCE_TO_MLC_DISTANCE = 360.0;
// Siemens MLCs without a given distance: an odd leaf-pair count, or 160 leaves.
const std::size_t SIEMENS_LEAF_PAIRS = 160;

// A positive distance decides alone: 360 counts as Siemens, 360.5 does not. Only without one does
// the leaf-pair count matter, so 41 pairs (odd) count as Siemens and 60 do not.
bool siemensGeometry(double sourceToMLCDistance, std::size_t leafPairs) {
    if (sourceToMLCDistance > 0)
        return !(sourceToMLCDistance > VARIAN_MIN_SOURCE_TO_MLC_DISTANCE);
    return leafPairs % 2 == 1 || leafPairs == SIEMENS_LEAF_PAIRS;
}

}  // namespace

// Type and angle are reset first, so a beam with NumberOfWedges 0 returns NO_WEDGE_KIND and angle
// 0; wedgeID is left untouched in that case. More than one wedge throws, as the outputs can
// describe only one.
void readWedges(DcmItem& beam, std::int32_t& wedgeType, double& wedgeAngle, std::string& wedgeID,
                std::size_t b) {
    wedgeType = NO_WEDGE_KIND;
    wedgeAngle = 0;
    std::int32_t wedges = 0;
    if (!tryReadInt32(beam, DCM_NumberOfWedges, wedges))
        throw PlanReader::Error(beamPrefix(b) + "' does not contain mandatory tag NumberOfWedges.");
    if (wedges == 0)
        return;
    if (wedges > 1)
        throw PlanReader::Error(beamPrefix(b) +
                                "': more than one wedge per beam not supported (found "
                                "NumberOfWedges='" +
                                std::to_string(wedges) + "').");
    DcmSequenceOfItems* sequence = nullptr;
    if (beam.findAndGetSequence(DCM_WedgeSequence, sequence).bad() || sequence == nullptr)
        throw PlanReader::Error(beamPrefix(b) + "' does not contain WedgeSequence.");
    if (sequence->card() != 1)
        throw PlanReader::Error(beamPrefix(b) +
                                "': WedgeSequence contains incorrect number of items (" +
                                std::to_string(sequence->card()) + ") -- should be one item.");
    DcmItem* item = sequence->getItem(0);
    throwIfNull(item, beamPrefix(b) + "': WedgeSequence does not contain an item.");

    std::string type;
    if (!tryReadString(*item, DCM_WedgeType, type))
        throw PlanReader::Error(beamPrefix(b) +
                                "': WedgeSequence does not contain mandatory tag WedgeType.");
    // Kind, ID and angle are collected in local variables and handed out only after all checks
    // have passed.
    std::int32_t kind = NO_WEDGE_KIND;
    if (type == "STANDARD")
        kind = STANDARD_WEDGE;
    else if (type == "MOTORIZED")
        kind = MOTORIZED_WEDGE_KIND;
    else if (type == "DYNAMIC")
        kind = DYNAMIC_WEDGE;
    else
        throw PlanReader::Error(beamPrefix(b) +
                                "': WedgeSequence contains unrecognized WedgeType '" + type + "'.");

    std::string id;
    if (!tryReadString(*item, DCM_WedgeID, id))
        throw PlanReader::Error(beamPrefix(b) +
                                "': WedgeSequence does not contain mandatory tag WedgeID.");
    std::int32_t angle = 0;
    if (!tryReadInt32(*item, DCM_WedgeAngle, angle))
        throw PlanReader::Error(beamPrefix(b) +
                                "': WedgeSequence does not contain mandatory tag WedgeAngle.");
    // Both limits are inclusive: 60 and -60 pass, 61 throws.
    if (angle < -MAX_WEDGE_ANGLE || angle > MAX_WEDGE_ANGLE)
        throw PlanReader::Error(beamPrefix(b) + "': WedgeAngle '" + std::to_string(angle) +
                                "' out of bounds -- should be in range [-60...60].");
    double orientation = 0;
    if (!tryReadFloat64(*item, DCM_WedgeOrientation, orientation))
        throw PlanReader::Error(beamPrefix(b) +
                                "': WedgeSequence does not contain mandatory tag "
                                "WedgeOrientation.");
    // The orientation itself is not returned; for a dynamic wedge it survives only as the sign of
    // the angle. A dynamic wedge of 30 with orientation 180 gives -30, while a standard wedge
    // keeps 30. A motorized wedge must have orientation 0.
    double signedAngle = angle;
    if (orientation != 0) {
        if (kind == MOTORIZED_WEDGE_KIND)
            throw PlanReader::Error(beamPrefix(b) + "': invalid WedgeOrientation '" +
                                    fixed6(orientation) +
                                    "' for WedgeType 'MOTORIZED' -- should be zero.");
        if (kind == DYNAMIC_WEDGE)
            signedAngle = -signedAngle;
    }
    wedgeType = kind;
    wedgeAngle = signedAngle;
    wedgeID = upperCasedAscii(id);
}

// Geometry is consulted only for standard and dynamic wedges. The Siemens branch needs the ID to
// be exactly "VW", whereas the Varian branch accepts "EDW" anywhere in it: a dynamic "EDW30" at a
// distance of 500 gives VARIAN_ENHANCED_DYNAMIC_WEDGE. A standard wedge gets the "other" code of
// its branch whatever its ID.
std::int32_t wedgeCode(std::int32_t wedgeType, const std::string& wedgeID,
                       double sourceToMLCDistance, std::size_t leafPairs) {
    if (wedgeType == NO_WEDGE_KIND)
        return BeamComponents::NO_WEDGE;
    if (wedgeType == MOTORIZED_WEDGE_KIND)
        return BeamComponents::MOTORIZED_WEDGE;
    const bool dynamic = wedgeType == DYNAMIC_WEDGE;
    if (siemensGeometry(sourceToMLCDistance, leafPairs))
        return dynamic && wedgeID == "VW" ? BeamComponents::SIEMENS_VIRTUAL_WEDGE
                                          : BeamComponents::SIEMENS_OTHER_WEDGE;
    return dynamic && wedgeID.find("EDW") != std::string::npos
               ? BeamComponents::VARIAN_ENHANCED_DYNAMIC_WEDGE
               : BeamComponents::VARIAN_OTHER_WEDGE;
}

// Returns false and leaves wedgeIn unchanged when the sequence is absent, so the caller can decide
// what that means. True says that wedgeIn was set from this control point.
bool readWedgePosition(DcmItem& controlPointItem, ControlPointComponents& point, std::size_t b,
                       std::size_t c) {
    DcmSequenceOfItems* sequence = nullptr;
    if (controlPointItem.findAndGetSequence(DCM_WedgePositionSequence, sequence).bad() ||
        sequence == nullptr)
        return false;
    const std::string prefix = controlPointPrefix(b, c, point.controlPointIndex);
    // Only the first item is read, in keeping with the limit of one wedge per beam. A sequence
    // that is present but empty yields null here and throws, unlike an absent one.
    DcmItem* item = sequence->getItem(0);
    throwIfNull(item, prefix + "'): WedgePositionSequence has invalid item.");
    std::string position;
    if (!tryReadString(*item, DCM_WedgePosition, position))
        throw PlanReader::Error(prefix + "'): WedgePosition not present.");
    if (position == "IN")
        point.wedgeIn = true;
    else if (position == "OUT")
        point.wedgeIn = false;
    else
        throw PlanReader::Error(prefix + "'): WedgePosition has invalid value '" + position +
                                "' -- expecting 'IN' or 'OUT'.");
    return true;
}

}  // namespace planreading
