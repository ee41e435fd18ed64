/*
 * Reads the beams of a tomotherapy plan into TomoBeamComponents. readTomoBeams drives the work:
 * for each accepted beam it checks the beam-level attributes, looks up the meterset entry, reads
 * the control points and then verifies the finished list. Control points build on each other, each
 * starting from the values of the one before, so they must be read in sequence order.
 * retypeUnknownTomoAttributes edits the dataset in place and has to run before readTomoBeams if
 * the private attributes were stored with VR UN, because the typed reads need text elements.
 */
#include <memory>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcvrcs.h>
#include <dcmtk/dcmdata/dcvrds.h>

#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/private/DatasetAccess.h"
#include "DesktopClientDICOM/private/PlanReading.h"

namespace planreading {

namespace {

// Compared for exact equality, which works because 6.0 has an exact binary representation and a
// decimal text such as "6" or "6.0" converts to it.
const double TOMO_NOMINAL_BEAM_ENERGY = 6.0;

// Ends with the quote still open, like controlPointPrefix, so callers' texts begin with the
// closing quote.
std::string positionItemPrefix(std::size_t b, std::size_t c, std::int32_t k, std::size_t i) {
    return controlPointPrefix(b, c, k) + "'): BeamLimitingDevicePositionSequence item '" +
           std::to_string(i);
}

// An attribute of VR UN holds the bytes of its value as written under its own VR, which
// for these text VRs is the text itself.
void retypeUnknown(DcmItem& item, const DcmTagKey& tag, DcmEVR vr) {
    DcmElement* element = nullptr;
    // An attribute that is absent or already has a known VR is left untouched, so running this
    // twice does no harm.
    if (item.findAndGetElement(tag, element).bad() || element == nullptr ||
        element->ident() != EVR_UN)
        return;
    Uint8* bytes = nullptr;
    // An empty value may come without a byte buffer and is still retyped; a null buffer with a
    // nonzero length is left as it is.
    if (element->getUint8Array(bytes).bad() || (bytes == nullptr && element->getLength() > 0))
        return;
    // The bytes carry no terminator, hence the explicit length. The copy is also needed because
    // the buffer belongs to the element that the insertion below replaces.
    const std::string text(reinterpret_cast<const char*>(bytes), element->getLength());
    const DcmTag typedTag(tag, DcmVR(vr));
    std::unique_ptr<DcmElement> typed;
    if (vr == EVR_CS)
        typed = std::make_unique<DcmCodeString>(typedTag);
    else
        typed = std::make_unique<DcmDecimalString>(typedTag);
    // putString comes first, so a value it rejects leaves the dataset unchanged. The true argument
    // makes insert replace the UN element with the typed one instead of refusing a duplicate tag.
    if (typed->putString(text.c_str()).bad() || item.insert(typed.get(), true).bad())
        throw PlanReader::Error("Private attribute " + std::string(tag.toString().c_str()) +
                                " of VR UN could not be read by its own VR.");
    // After a successful insert the item owns the element; without this release it would be
    // deleted twice. On the error path above, the unique_ptr still owns it and frees it.
    typed.release();
}

}  // namespace

// Each private attribute lives at its own level: the geometry in the dataset, the gantry period in
// a beam and the sinogram in a control point. Missing sequences and null items are passed over
// silently, since readTomoBeams reports a missing BeamSequence or beam item itself.
void retypeUnknownTomoAttributes(DcmItem& dataset) {
    retypeUnknown(dataset, TOMO_PLAN_GEOMETRY, EVR_CS);
    DcmSequenceOfItems* beams = findSequence(dataset, DCM_BeamSequence);
    if (beams == nullptr)
        return;
    for (unsigned long b = 0; b < beams->card(); ++b) {
        DcmItem* beam = beams->getItem(b);
        if (beam == nullptr)
            continue;
        retypeUnknown(*beam, TOMO_GANTRY_PERIOD, EVR_DS);
        DcmSequenceOfItems* points = findSequence(*beam, DCM_ControlPointSequence);
        if (points == nullptr)
            continue;
        for (unsigned long c = 0; c < points->card(); ++c) {
            if (DcmItem* point = points->getItem(c))
                retypeUnknown(*point, TOMO_PROJECTION_SINOGRAM_DATA, EVR_DS);
        }
    }
}

// A missing attribute is tolerated as UNDETERMINED, but a text other than the two known ones
// throws. The comparison is case-sensitive.
void readTomoPlanGeometry(DcmItem& dataset, std::int32_t& geometry) {
    std::string text;
    if (!tryReadString(dataset, TOMO_PLAN_GEOMETRY, text)) {
        geometry = TomoBeamComponents::UNDETERMINED;
        return;
    }
    if (text == "HELICAL")
        geometry = TomoBeamComponents::HELICAL;
    else if (text == "FIXED_ANGLE")
        geometry = TomoBeamComponents::FIXED_ANGLE;
    else
        throw PlanReader::Error("PlanData has unsupported TomoPlanGeometry.");
}

// Does not inherit: an absent or empty attribute sets the whole sinogram to zero, so nothing
// carried over from the preceding control point remains. Otherwise the value count must match the
// array exactly, and shorter or longer lists throw.
void readTomoSinogram(DcmItem& controlPointItem, TomoControlPoint& point, std::size_t b,
                      std::size_t c) {
    DcmElement* element = nullptr;
    if (controlPointItem.findAndGetElement(TOMO_PROJECTION_SINOGRAM_DATA, element).bad() ||
        element == nullptr || element->getVM() == 0) {
        point.sinogram.fill(0.0);
        return;
    }
    const std::string prefix = controlPointPrefix(b, c, point.getControlPointIndex());
    if (element->getVM() != TomoControlPoint::SINOGRAM_SIZE)
        throw PlanReader::Error(prefix +
                                "'): Number of TomoProjectionSinogramData is not 0 or 64.");
    for (std::size_t t = 0; t < TomoControlPoint::SINOGRAM_SIZE; ++t) {
        Float64 value = 0;
        if (element->getFloat64(value, static_cast<unsigned long>(t)).bad())
            throw PlanReader::Error(prefix +
                                    "'): Invalid TomoProjectionSinogramData entry position '" +
                                    std::to_string(t + 1) + "'.");
        // Entries are stored from index 0, while the error text above counts positions from 1.
        point.sinogram[t] = value;
    }
}

// Values at even positions go to jaw1 and those at odd positions to jaw2, so a list of -2.1 and
// 2.1 gives jaw1 = -2.1 and jaw2 = 2.1. An empty list leaves both jaws as they were.
void readTomoJawPositions(DcmItem& positionItem, TomoControlPoint& point, DeviceType type,
                          std::size_t b, std::size_t c, std::size_t i) {
    const std::int32_t k = point.getControlPointIndex();
    DcmElement* element = nullptr;
    if (positionItem.findAndGetElement(DCM_LeafJawPositions, element).bad() || element == nullptr)
        throw PlanReader::Error(positionItemPrefix(b, c, k, i) +
                                "' does not contain Jaw Positions.");
    if (type == ASYMX || type == MLCX)
        throw PlanReader::Error(positionItemPrefix(b, c, k, i) +
                                "': deviceType MLCX or MLCY or ASYMX not supported. ");
    // X positions are not stored, yet the item must still contain LeafJawPositions, because that
    // check comes earlier.
    if (type == X)
        return;
    for (unsigned long t = 0; t < element->getVM(); ++t) {
        Float64 value = 0;
        if (element->getFloat64(value, t).bad())
            throw PlanReader::Error(positionItemPrefix(b, c, k, i) +
                                    "': Invalid leaf/jaw position value at entry position '" +
                                    std::to_string(t + 1) + "' of LeafJawPositions list.");
        (t % 2 == 0 ? point.jaw1 : point.jaw2) = value;
    }
}

// A missing sequence is not an error: the jaws then keep the values the point already has, which
// from the second point on come from its predecessor.
void readTomoBeamLimitingDevicePositions(DcmItem& controlPointItem, TomoControlPoint& point,
                                         std::size_t b, std::size_t c) {
    DcmSequenceOfItems* sequence = nullptr;
    if (controlPointItem.findAndGetSequence(DCM_BeamLimitingDevicePositionSequence, sequence)
            .bad() ||
        sequence == nullptr)
        return;
    const std::int32_t k = point.getControlPointIndex();
    for (std::size_t i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(static_cast<unsigned long>(i));
        throwIfNull(item, controlPointPrefix(b, c, k) +
                              "'): BeamLimitingDevicePositionSequence has invalid item '" +
                              std::to_string(i) + "'.");
        std::string typeText;
        if (!tryReadString(*item, DCM_RTBeamLimitingDeviceType, typeText))
            throw PlanReader::Error(positionItemPrefix(b, c, k, i) +
                                    "': Mandatory DeviceType not found.");
        // Upper-casing first makes the case-sensitive classification accept a spelling such as
        // "asymy".
        const DeviceType type = classifyBeamLimitingDeviceType(upperCasedAscii(typeText), b);
        readTomoJawPositions(*item, point, type, b, c, i);
    }
}

// DICOM lets later control points omit attributes that have not changed, so each point begins with
// its predecessor's values and optional reads overwrite only what is present. Any earlier content
// of controlPoints is discarded.
void readTomoControlPoints(DcmItem& beam, std::vector<TomoControlPoint>& controlPoints,
                           std::size_t b) {
    DcmSequenceOfItems& sequence = readControlPointSequence(beam, b);
    controlPoints.clear();
    controlPoints.reserve(sequence.card());
    for (std::size_t c = 0; c < sequence.card(); ++c) {
        std::int32_t k = 0;
        DcmItem& item = controlPointItem(sequence, b, c, k);
        TomoControlPoint point(k);
        if (c > 0)
            point.copyValues(controlPoints.back());

        // Only the first control point is checked for energy. A missing attribute leaves 0 in the
        // variable, so the one comparison rejects both an absent and a different energy.
        if (c == 0) {
            double energy = 0;
            readOptionalFloat64(item, DCM_NominalBeamEnergy, energy);
            if (energy != TOMO_NOMINAL_BEAM_ENERGY)
                throw PlanReader::Error(beamPrefix(b) +
                                        "': ControlPointSequence items '0' does not contain "
                                        "NominalBeamEnergy 6.0. ");
        }
        // A missing direction is accepted; only an explicit "CC" is refused, and this is checked
        // at every control point.
        std::string direction;
        if (tryReadString(item, DCM_GantryRotationDirection, direction) && direction == "CC")
            throw PlanReader::Error(beamPrefix(b) + "': ControlPointSequence items '" +
                                    std::to_string(c) +
                                    "' GantryRotationDirection CC is not valid. ");
        readOptionalFloat64(item, DCM_GantryAngle, point.gantryAngle);
        // The last control point ends the last projection and keeps its sinogram.
        if (c + 1 < sequence.card())
            readTomoSinogram(item, point, b, c);
        // The weight is required at every point. If it were optional, a missing one would silently
        // repeat the weight copied from the preceding point.
        if (!tryReadFloat64(item, DCM_CumulativeMetersetWeight, point.cumulativeMetersetWeight))
            throw PlanReader::Error(controlPointPrefix(b, c, k) +
                                    "') has missing or undefined CumulativeMetersetWeight.");
        readIsocenterPosition(item, point.isocenterPosition, b, c);
        readTomoBeamLimitingDevicePositions(item, point, b, c);
        // Added only once it is complete, because the next iteration copies from the back of the
        // list.
        controlPoints.push_back(point);
    }
}

// Beams that validateTomoBeamProperties declines are skipped without an error, so the result can
// be shorter than BeamSequence and its indices need not match b. Declined beams still count
// towards the number compared with beamMap.
std::vector<std::unique_ptr<TomoBeamComponents>> readTomoBeams(DcmItem& dataset,
                                                               const BeamMap& beamMap) {
    DcmSequenceOfItems& sequence = getBeamSequence(dataset, beamMap.size());
    std::vector<std::unique_ptr<TomoBeamComponents>> beams;
    for (std::size_t b = 0; b < sequence.card(); ++b) {
        DcmItem* item = sequence.getItem(static_cast<unsigned long>(b));
        throwIfNull(item, "BeamSequence in does not contain item '" + std::to_string(b) + "'.");
        std::int32_t beamNumber = 0;
        if (!tryReadInt32(*item, DCM_BeamNumber, beamNumber))
            throw PlanReader::Error(beamPrefix(b) + "' does not contain BeamNumber.");
        if (!validateTomoBeamProperties(*item, beamNumber, b))
            continue;

        double finalWeight = 0;
        if (!tryReadFloat64(*item, DCM_FinalCumulativeMetersetWeight, finalWeight))
            throw PlanReader::Error(beamPrefix(b) +
                                    "' does not contain FinalCumulativeMetersetWeight.");
        // Exactly 1: no NaN or infinity passes.
        if (finalWeight != 1.0)
            throw PlanReader::Error(beamPrefix(b) + "' FinalCumulativeMetersetWeight is not 1.0 ");

        const BeamMetersetEntry& entry = metersetEntry(beamMap, beamNumber, b);

        std::string machine;
        if (!tryReadString(*item, DCM_TreatmentMachineName, machine))
            throw PlanReader::Error(beamPrefix(b) + "' does not contain TreatmentMachineName.");
        std::string description;
        if (!tryReadString(*item, DCM_BeamDescription, description))
            throw PlanReader::Error(beamPrefix(b) + "' does not contain BeamDescription.");

        std::int32_t geometry = TomoBeamComponents::UNDETERMINED;
        // The geometry is read from the dataset, not from the beam, so every beam gets the same
        // one. Since the read sits after the validation, an unsupported geometry throws only if at
        // least one beam gets this far.
        readTomoPlanGeometry(dataset, geometry);
        // Stays 0 unless the geometry is helical; the attribute is then mandatory and must be
        // positive.
        double gantryPeriod = 0;
        if (geometry == TomoBeamComponents::HELICAL) {
            if (!tryReadFloat64(*item, TOMO_GANTRY_PERIOD, gantryPeriod))
                throw PlanReader::Error(beamPrefix(b) + "' does not contain TomoGantryPeriod.");
            // NaN and -inf are not greater than 0 either; only +inf passes to the finiteness
            // check.
            if (!(gantryPeriod > 0))
                throw PlanReader::Error(beamPrefix(b) + "' has TomoGantryPeriod less than eq 0.");
            requireFinite(gantryPeriod, numberedBeamPrefix(b, beamNumber), "TomoGantryPeriod");
        }

        std::vector<TomoControlPoint> controlPoints;
        readTomoControlPoints(*item, controlPoints, b);
        // Finiteness comes first so that a NaN weight is reported with its control point and not
        // as a mismatch of the final weight. As finalWeight is exactly 1 here, the last weight has
        // to lie within about 0.0001 of it.
        requireFiniteTomoControlPoints(controlPoints, b, beamNumber);
        requireFinalWeightReached(controlPoints.back().cumulativeMetersetWeight, finalWeight, b,
                                  beamNumber);
        beams.push_back(std::make_unique<TomoBeamComponents>(
            beamNumber, description, machine, entry.beamMeterset, entry.fractions, geometry,
            gantryPeriod, controlPoints));
    }
    return beams;
}

}  // namespace planreading
