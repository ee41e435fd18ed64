/*
 * Reads beams, fractions, patient position, structure set reference and prescription from an RT
 * Plan dataset, checking them on the way. Metersets and doses are stored in the fraction group,
 * apart from the beams, so readBeamToMetersetMapping has to fill the BeamMap before readBeams
 * looks up each beam by its number. Within a beam the collimator is read first, because the wedge
 * code and the control points depend on its leaf count. Missing mandatory data throws
 * PlanReader::Error; some other attributes only warn or fall back to a default.
 */
#include <dcmtk/dcmdata/dcdeftag.h>

#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/private/PlanReading.h"

namespace planreading {

namespace {

// Unlike the beam and item prefixes, this one closes its quote and ends in a colon and a space,
// ready for the name of an attribute.
std::string referencedBeamPrefix(std::int32_t referencedBeamNumber) {
    return "ReferencedBeamSequence: ReferencedBeamNumber '" + std::to_string(referencedBeamNumber) +
           "': ";
}

// Retired from the standard, still written by planning systems.
const DcmTagKey BEAM_DOSE_SPECIFICATION_POINT = DCM_RETIRED_BeamDoseSpecificationPoint;

// GantryRotationDirection as +1 (CW), -1 (CC) or 0.
int rotationDirection(DcmItem& item) {
    std::string direction;
    // A missing attribute counts like any value other than CW and CC: no rotation starts at this
    // control point.
    if (!tryReadString(item, DCM_GantryRotationDirection, direction))
        return 0;
    if (direction == "CW")
        return 1;
    if (direction == "CC")
        return -1;
    return 0;
}

// Moves a gantry angle of exactly +-180 degrees off the cut to the side that the
// rotation comes from or goes to.
double gantryOffTheCut(double angle, int direction, int previousDirection) {
    // The rotation that starts here takes precedence. Only when there is none does the previous
    // one decide, with its sign reversed, because the gantry then comes from the opposite side.
    const int side = direction != 0 ? direction : -previousDirection;
    // The comparison is exact, so an angle already moved to 179.999 or 180.001 is not moved a
    // second time.
    if (angle == 180.0) {
        if (side > 0)
            return 180.001;
        if (side < 0)
            return 179.999;
    } else if (angle == -180.0) {
        if (side > 0)
            return -179.999;
        if (side < 0)
            return -180.001;
    }
    return angle;
}

}  // namespace

void readNumberOfFractionsPlanned(DcmItem& fractionGroup, std::int32_t& fractions) {
    if (!tryReadInt32(fractionGroup, DCM_NumberOfFractionsPlanned, fractions))
        throw PlanReader::Error("NumberOfFractionsPlanned not present.");
    // Zero and negative counts are refused here, so entries made by readBeamToMetersetMapping hold
    // at least one fraction.
    if (fractions < 1)
        throw PlanReader::Error("NumberOfFractionsPlanned (" + std::to_string(fractions) +
                                ") invalid.");
}

// Both outputs are reset first, so a beam without a specification point ends up with the origin. A
// dose that cannot be read only warns, but one that is present has to be finite or -inf.
void readBeamDose(DcmItem& referencedBeam, double& beamDose, std::array<double, 3>& point,
                  std::int32_t referencedBeamNumber) {
    beamDose = 0;
    point = {0, 0, 0};
    if (!tryReadFloat64(referencedBeam, DCM_BeamDose, beamDose)) {
        untabbedWarningRecord("ReferencedBeamSequence: ReferencedBeamNumber '" +
                              std::to_string(referencedBeamNumber) + "' has invalid beamDose.");
    }
    // A dose of -inf is below 0: the beam refuses it as an invalid BeamDose.
    requireFiniteUnlessMinusInfinity(beamDose, referencedBeamPrefix(referencedBeamNumber),
                                     "BeamDose");
    // The point may be absent or empty, but once it holds a value, all three components must be
    // readable.
    if (valueCount(referencedBeam, BEAM_DOSE_SPECIFICATION_POINT) == 0)
        return;
    for (unsigned long k = 0; k < 3; ++k) {
        Float64 value = 0;
        if (referencedBeam.findAndGetFloat64(BEAM_DOSE_SPECIFICATION_POINT, value, k).bad())
            throw PlanReader::Error(
                "ReferencedBeamSequence item '" + std::to_string(referencedBeamNumber) +
                "': BeamDoseSpecificationPoint has invalid number of components -- should be "
                "three.");
        requireFinite(value, referencedBeamPrefix(referencedBeamNumber),
                      "BeamDoseSpecificationPoint");
        point[k] = value;
    }
}

// Fills beamMap with one entry per referenced beam, keyed by ReferencedBeamNumber. With no
// sequence the outcome depends on referencedBeamsMandatory, an error or a warning; a sequence that
// is present but empty only warns in both cases. After either warning beamMap is unchanged and
// fractions is 0.
void readBeamToMetersetMapping(DcmItem& fractionGroup, BeamMap& beamMap, std::int32_t& fractions,
                               bool referencedBeamsMandatory) {
    fractions = 0;
    DcmSequenceOfItems* sequence = nullptr;
    const OFCondition found =
        fractionGroup.findAndGetSequence(DCM_ReferencedBeamSequence, sequence);
    if (found.bad() || sequence == nullptr) {
        if (referencedBeamsMandatory)
            throw PlanReader::Error(
                "FractionGroupSequence does not contain ReferencedBeamSequence.");
        warn("FractionGroupSequence does not contain ReferencedBeamSequence.");
        return;
    }
    if (sequence->card() == 0) {
        warningRecord("ReferencedBeamSequence has zero referenced beams");
        return;
    }
    // Read only once there is a beam to apply it to, so a fraction group without referenced beams
    // is not refused for lacking the fraction count.
    readNumberOfFractionsPlanned(fractionGroup, fractions);
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        throwIfNull(item,
                    "ReferencedBeamSequence does not contain item '" + std::to_string(i) + "'.");
        std::int32_t number = 0;
        if (!tryReadInt32(*item, DCM_ReferencedBeamNumber, number))
            throw PlanReader::Error("ReferencedBeamNumber missing in item '" + std::to_string(i) +
                                    "' of ReferencedBeamSequence.");
        // The meterset of -1 marks a beam referenced without BeamMeterset. That is no error yet:
        // metersetEntry refuses the negative value only if a beam that is actually read asks for
        // it.
        BeamMetersetEntry entry{-1.0, fractions, 0.0, {0, 0, 0}};
        double meterset = 0;
        if (tryReadFloat64(*item, DCM_BeamMeterset, meterset)) {
            // A meterset of -inf is below 0: the beam refuses it as an invalid BeamMeterSet.
            requireFiniteUnlessMinusInfinity(meterset, referencedBeamPrefix(number),
                                             "BeamMeterset");
            entry.beamMeterset = meterset;
            // Read only along with a meterset; without one the entry keeps a dose of 0 and the
            // origin.
            readBeamDose(*item, entry.beamDose, entry.beamDoseSpecificationPoint, number);
        }
        // emplace does not overwrite, so a repeated beam number shows up as a failed insertion
        // instead of silently replacing the first entry.
        if (!beamMap.emplace(number, entry).second)
            throw PlanReader::Error("ReferencedBeamSequence: ReferencedBeamNumber '" +
                                    std::to_string(number) + "' referenced multiple times.");
    }
}

// An empty fluenceModeID means the standard mode, whether stated or implied by a missing sequence.
// A non-standard beam gets its FluenceModeID in upper case, or "FFF" if that is missing or empty,
// so it can always be told from a standard one.
void readPrimaryFluenceMode(DcmItem& beam, std::string& fluenceModeID, std::size_t b) {
    fluenceModeID.clear();
    DcmSequenceOfItems* sequence = nullptr;
    if (beam.findAndGetSequence(DCM_PrimaryFluenceModeSequence, sequence).bad() ||
        sequence == nullptr)
        return;
    if (sequence->card() != 1)
        throw PlanReader::Error(beamPrefix(b) +
                                "': PrimaryFluenceModeSequence contains incorrect number of items "
                                "-- should be one.");
    DcmItem* item = sequence->getItem(0);
    throwIfNull(item, beamPrefix(b) + "': PrimaryFluenceModeSequence does not contain an item.");
    std::string mode;
    if (!tryReadString(*item, DCM_FluenceMode, mode))
        throw PlanReader::Error(beamPrefix(b) +
                                "': PrimaryFluenceModeSequence does not contain mandatory "
                                "Dicom-tag FluenceMode.");
    if (mode == "STANDARD")
        return;
    if (mode != "NON_STANDARD")
        throw PlanReader::Error(beamPrefix(b) +
                                "': PrimaryFluenceModeSequence has unrecognized fluence mode "
                                "entry.");
    // Set before the ID is read, so that both a missing and an empty ID leave this value in place.
    fluenceModeID = "FFF";
    std::string id;
    if (!tryReadString(*item, DCM_FluenceModeID, id)) {
        warn(beamPrefix(b) +
             "': PrimaryFluenceModeSequence does not contain mandatory Dicom-tag FluenceModeID. "
             "Assigning value 'FFF'.");
        return;
    }
    if (!id.empty())
        fluenceModeID = upperCasedAscii(id);
}

// The returned sequence still belongs to the beam's dataset and must not outlive it. It has at
// least two items and exactly as many as NumberOfControlPoints states, which is what lets
// readBeams use the last control point without testing for an empty list.
DcmSequenceOfItems& readControlPointSequence(DcmItem& beam, std::size_t b) {
    std::int32_t count = 0;
    if (!tryReadInt32(beam, DCM_NumberOfControlPoints, count))
        throw PlanReader::Error(beamPrefix(b) +
                                "' does not contain mandatory tag NumberOfControlPoints.");
    if (count < 2)
        throw PlanReader::Error(beamPrefix(b) + "': NumberOfControlPoints is smaller than two.");
    DcmSequenceOfItems* sequence = nullptr;
    if (beam.findAndGetSequence(DCM_ControlPointSequence, sequence).bad() || sequence == nullptr)
        throw PlanReader::Error(beamPrefix(b) + "': ControlPointSequence invalid.");
    if (sequence->card() != static_cast<unsigned long>(count))
        throw PlanReader::Error(
            beamPrefix(b) + "': ControlPointSequence contains incorrect number of items ('" +
            std::to_string(sequence->card()) + "'), should be '" + std::to_string(count) +
            "' according to Dicom-tag NumberOfControlPoints.");
    return *sequence;
}

// c is the place in the sequence, whereas controlPointIndex receives the number stored in the
// file. The two are not compared here, and error texts carry both.
DcmItem& controlPointItem(DcmSequenceOfItems& sequence, std::size_t b, std::size_t c,
                          std::int32_t& controlPointIndex) {
    DcmItem* item = sequence.getItem(static_cast<unsigned long>(c));
    throwIfNull(item, beamPrefix(b) + "': ControlPointSequence does not contain item '" +
                          std::to_string(c) + "'.");
    if (!tryReadInt32(*item, DCM_ControlPointIndex, controlPointIndex))
        throw PlanReader::Error(beamPrefix(b) + "': ControlPointSequence item '" +
                                std::to_string(c) +
                                "' does not contain mandatory Dicom-tag ControlPointIndex.");
    return *item;
}

void readIsocenterPosition(DcmItem& controlPoint, std::array<double, 3>& position, std::size_t b,
                           std::size_t c) {
    if (valueCount(controlPoint, DCM_IsocenterPosition) == 0)
        return;
    // Collected in a local array so that position changes only when all three components could be
    // read. With no value at all the position passed in stays.
    std::array<double, 3> read{};
    for (unsigned long k = 0; k < 3; ++k) {
        Float64 value = 0;
        if (controlPoint.findAndGetFloat64(DCM_IsocenterPosition, value, k).bad())
            throw PlanReader::Error(beamPrefix(b) + "': ControlPointSequence item '" +
                                    std::to_string(c) +
                                    "': IsocenterPosition has invalid number of components -- "
                                    "should be three.");
        read[k] = value;
    }
    position = read;
}

// A DICOM control point need only state what changes, so each point starts with the values of the
// one before and then overlays its own attributes. The items must therefore be handled in sequence
// order. The collimator and wedges of the beam have to be known already, for leafPairs and
// wedgeDefined.
void readControlPoints(DcmItem& beam, std::vector<ControlPointComponents>& controlPoints,
                       std::size_t leafPairs, bool wedgeDefined, std::size_t b) {
    DcmSequenceOfItems& sequence = readControlPointSequence(beam, b);
    controlPoints.clear();
    controlPoints.reserve(sequence.card());
    int previousDirection = 0;
    for (std::size_t c = 0; c < sequence.card(); ++c) {
        std::int32_t k = 0;
        DcmItem& item = controlPointItem(sequence, b, c, k);
        ControlPointComponents point(k, leafPairs);
        // Has to come before any attribute is read, or the copied values would overwrite those of
        // this control point.
        if (c > 0)
            point.copyValues(controlPoints.back());

        readOptionalFloat64(item, DCM_NominalBeamEnergy, point.nominalBeamEnergy);
        const int direction = rotationDirection(item);
        readOptionalFloat64(item, DCM_GantryAngle, point.gantryAngle);
        // A full clockwise turn from 180 to 180 becomes 180.001 at its start and 179.999 at its
        // end, so that the two ends remain distinct.
        point.gantryAngle = gantryOffTheCut(point.gantryAngle, direction, previousDirection);
        readOptionalFloat64(item, DCM_BeamLimitingDeviceAngle, point.beamLimitingDeviceAngle);
        readOptionalFloat64(item, DCM_PatientSupportAngle, point.patientSupportAngle);
        // The weight is mandatory at each control point and is not taken over from the one before.
        if (!tryReadFloat64(item, DCM_CumulativeMetersetWeight, point.cumulativeMetersetWeight))
            throw PlanReader::Error(controlPointPrefix(b, c, k) +
                                    "') has missing or undefined CumulativeMetersetWeight.");
        readIsocenterPosition(item, point.isocenterPosition, b, c);

        DcmSequenceOfItems* wedgePositions = nullptr;
        const bool holdsWedgePosition =
            item.findAndGetSequence(DCM_WedgePositionSequence, wedgePositions).good() &&
            wedgePositions != nullptr;
        // A wedge position without a wedge in the beam is refused, because there would be no wedge
        // for it to refer to.
        if (holdsWedgePosition && !wedgeDefined)
            throw PlanReader::Error(controlPointPrefix(b, c, k) +
                                    "') indicates wedge usage, but no wedge defined in "
                                    "BeamSequence item.");
        if (wedgeDefined)
            readWedgePosition(item, point, b, c);

        readBeamLimitingDevicePositions(item, point, leafPairs, b, c);
        controlPoints.push_back(std::move(point));
        // Updated last, since the angle of this point had to be judged by the direction of the one
        // before. A point without a direction resets it to 0, so only the point directly after a
        // rotation is moved as its end.
        previousDirection = direction;
    }
}

// The reference points into beamMap and is valid as long as the map keeps that entry. The negative
// default of a beam without BeamMeterset is caught here too.
const BeamMetersetEntry& metersetEntry(const BeamMap& beamMap, std::int32_t beamNumber,
                                       std::size_t b) {
    const auto found = beamMap.find(beamNumber);
    if (found == beamMap.end())
        throw PlanReader::Error(beamPrefix(b) +
                                "' has BeamNumber that cannot be associated with BeamMeterset.");
    const BeamMetersetEntry& entry = found->second;
    // NaN and +inf were refused with the fraction group; -inf is below 0.
    if (entry.beamMeterset < 0)
        throw PlanReader::Error(beamPrefix(b) + "' has invalid BeamMeterSet.");
    if (entry.fractions < 1)
        throw PlanReader::Error(beamPrefix(b) + "' has invalid FractionNumber.");
    return entry;
}

// Builds one BeamComponents for each item that validateBeamProperties accepts, so the result can
// be shorter than BeamSequence and its places need not match b. An error in any accepted beam
// abandons the whole list.
std::vector<std::unique_ptr<BeamComponents>> readBeams(DcmItem& dataset, const BeamMap& beamMap) {
    DcmSequenceOfItems& sequence = getBeamSequence(dataset, beamMap.size());
    std::vector<std::unique_ptr<BeamComponents>> beams;
    for (std::size_t b = 0; b < sequence.card(); ++b) {
        DcmItem* item = sequence.getItem(static_cast<unsigned long>(b));
        throwIfNull(item, "BeamSequence does not contain item '" + std::to_string(b) + "'.");
        std::int32_t beamNumber = 0;
        if (!tryReadInt32(*item, DCM_BeamNumber, beamNumber))
            throw PlanReader::Error(beamPrefix(b) + "' does not contain BeamNumber.");
        // Comes before the other checks, so a beam that is skipped needs neither a meterset nor a
        // machine name or control points.
        if (!validateBeamProperties(*item, beamNumber, b))
            continue;

        std::string beamName;
        // Name and type are descriptive enough to do without: their absence only warns, while the
        // weight and the machine name below are mandatory.
        if (!tryReadString(*item, DCM_BeamName, beamName))
            warn(beamPrefix(b) + "' does not contain BeamName.");
        std::string beamType;
        if (!tryReadString(*item, DCM_BeamType, beamType))
            warn(beamPrefix(b) + "' does not contain BeamType.");

        double finalWeight = 0;
        if (!tryReadFloat64(*item, DCM_FinalCumulativeMetersetWeight, finalWeight))
            throw PlanReader::Error(beamPrefix(b) +
                                    "' does not contain FinalCumulativeMetersetWeight.");
        // NaN and -inf are not greater than 0 either; only +inf passes to the finiteness check.
        if (!(finalWeight > 0))
            throw PlanReader::Error(beamPrefix(b) + "' has FinalCumulativeMetersetWeight equal 0.");
        requireFinite(finalWeight, numberedBeamPrefix(b, beamNumber),
                      "FinalCumulativeMetersetWeight");

        const BeamMetersetEntry& entry = metersetEntry(beamMap, beamNumber, b);
        // NaN and +inf were refused with the fraction group; -inf is below 0.
        if (entry.beamDose < 0)
            throw PlanReader::Error(beamPrefix(b) + "' has invalid BeamDose.");

        std::string machine;
        if (!tryReadString(*item, DCM_TreatmentMachineName, machine))
            throw PlanReader::Error(beamPrefix(b) + "' does not contain TreatmentMachineName.");

        std::string fluenceModeID;
        readPrimaryFluenceMode(*item, fluenceModeID, b);

        std::vector<double> boundaries;
        double sourceToMLCDistance = 0;
        readBeamLimitingDevices(*item, boundaries, sourceToMLCDistance, b);
        // 61 edges enclose 60 leaf pairs. The case of no edges is kept apart because 0 - 1 would
        // wrap round to a huge unsigned number.
        const std::size_t leafPairs = boundaries.empty() ? 0 : boundaries.size() - 1;

        std::int32_t wedgeType = 0;
        double wedgeAngle = 0;
        std::string wedgeID;
        readWedges(*item, wedgeType, wedgeAngle, wedgeID, b);
        // Needs the results of both the wedges and the collimator, and must come before the
        // control points, which are allowed wedge positions only if the code is not NO_WEDGE.
        const std::int32_t code = wedgeCode(wedgeType, wedgeID, sourceToMLCDistance, leafPairs);

        std::vector<ControlPointComponents> controlPoints;
        readControlPoints(*item, controlPoints, leafPairs, code != BeamComponents::NO_WEDGE, b);
        requireFiniteControlPoints(controlPoints, b, beamNumber);
        // back() is valid because readControlPointSequence has refused beams with fewer than two
        // control points.
        requireFinalWeightReached(controlPoints.back().cumulativeMetersetWeight, finalWeight, b,
                                  beamNumber);

        beams.push_back(std::make_unique<BeamComponents>(
            beamNumber, beamName, beamType, machine, fluenceModeID, finalWeight, entry.beamMeterset,
            entry.fractions, code, wedgeAngle, boundaries, controlPoints, entry.beamDose,
            entry.beamDoseSpecificationPoint));
    }
    return beams;
}

// A plan without PatientSetupSequence is taken as head first supine, but a sequence that is
// present must have a valid first item. All its items have to agree, since a plan has a single
// position here. Decubitus positions such as HFDR are refused along with unknown text.
void readPatientPosition(DcmItem& dataset, std::string& patientPosition) {
    DcmSequenceOfItems* sequence = nullptr;
    if (dataset.findAndGetSequence(DCM_PatientSetupSequence, sequence).bad() ||
        sequence == nullptr) {
        patientPosition = "HFS";
        return;
    }
    DcmItem* first = sequence->getItem(0);
    throwIfNull(first, "PatientSetupSequence does not have valid first item.");
    std::string position;
    if (!tryReadString(*first, DCM_PatientPosition, position))
        throw PlanReader::Error("Error reading mandatory Dicom-tag PatientPosition.");
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        throwIfNull(item,
                    "PatientSetupSequence does not have valid item " + std::to_string(i) + ".");
        std::string other;
        if (!tryReadString(*item, DCM_PatientPosition, other))
            throw PlanReader::Error("Error reading mandatory Dicom-tag PatientPosition in item " +
                                    std::to_string(i) + ".");
        if (other != position)
            throw PlanReader::Error(
                "PatientSetupSequence has multiple items with different patient position.");
    }
    if (position != "HFS" && position != "HFP" && position != "FFS" && position != "FFP")
        throw PlanReader::Error("PatientPosition had unrecognizable value: '" + position + "'.");
    patientPosition = position;
}

// A missing sequence is no error and leaves referencedSOPInstanceUID as the caller set it; a
// sequence that is present must hold exactly one item with a UID.
void readReferencedStructureSet(DcmItem& dataset, std::string& referencedSOPInstanceUID) {
    DcmSequenceOfItems* sequence = nullptr;
    if (dataset.findAndGetSequence(DCM_ReferencedStructureSetSequence, sequence).bad() ||
        sequence == nullptr)
        return;
    if (sequence->card() != 1)
        throw PlanReader::Error("ReferencedStructureSetSequence does not have exactly one item.");
    DcmItem* item = sequence->getItem(0);
    throwIfNull(item, "ReferencedStructureSetSequence does not have valid item.");
    if (!tryReadString(*item, DCM_ReferencedSOPInstanceUID, referencedSOPInstanceUID))
        throw PlanReader::Error("Error reading mandatory Dicom-tag ReferencedSOPInstanceUID.");
}

// Neither value is mandatory: an unreadable dose becomes 0 and an unreadable description empty.
// Both are cleared again after a failed read, so nothing the attempt may have left behind gets
// out.
void readDoseReference(DcmItem& doseReference, double& dose, std::string& description) {
    dose = 0;
    if (!tryReadFloat64(doseReference, DCM_TargetPrescriptionDose, dose))
        dose = 0;
    description.clear();
    if (!tryReadString(doseReference, DCM_DoseReferenceDescription, description))
        description.clear();
}

// Picks the dose reference with the highest prescription dose, along with its description. Doses
// of 50, 60 and 60 give the second item, as a tie does not replace the earlier one. With no
// references both outputs stay as the caller set them.
void readPrescriptionDose(DcmItem& dataset, double& dose, std::string& description) {
    const std::vector<DcmItem*> references = listDoseReferences(dataset);
    for (std::size_t i = 0; i < references.size(); ++i) {
        double itemDose = 0;
        std::string itemDescription;
        readDoseReference(*references[i], itemDose, itemDescription);
        // Checked before the comparison, in which a NaN in the first item would never be replaced,
        // as nothing compares greater than it.
        requireFinite(itemDose, "DoseReferenceSequence item '" + std::to_string(i) + "': ",
                      "TargetPrescriptionDose");
        // The first item is taken whatever its dose, so its description is reported even when no
        // item states a dose.
        if (i == 0 || itemDose > dose) {
            dose = itemDose;
            description = itemDescription;
        }
    }
}

}  // namespace planreading
