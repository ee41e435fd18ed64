/*
 * Decides whether a beam item read from a DICOM plan can be used, separately for ordinary and
 * tomotherapy beams. There are three outcomes: true accepts the beam, false skips it after a
 * warning, and a thrown PlanReader::Error refuses it. The small helpers read one element and throw
 * on a value that is not supported; the validators call them in a fixed order, so the first
 * violation found is the one reported. Nothing is stored between calls, and accepted values are
 * not handed back.
 */
#include <dcmtk/dcmdata/dcdeftag.h>

#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/private/PlanReading.h"

namespace planreading {

namespace {

// Leaves the quote open: index 3 gives "BeamSequence item '3", and the caller's text has to start
// with the closing quote.
std::string itemText(std::size_t index) {
    return "BeamSequence item '" + std::to_string(index);
}

void noText(DcmItem& item, const DcmTagKey& tag, const char* keyword, std::size_t index) {
    std::string value;
    // An element that is present but empty passes, just like one that cannot be read.
    if (tryReadString(item, tag, value) && !value.empty())
        throw PlanReader::Error(itemText(index) +
                                "': BeamSequence contains unsupported non-empty item " + keyword);
}

void noSequence(DcmItem& item, const DcmTagKey& tag, const char* keyword, std::size_t index) {
    DcmSequenceOfItems* sequence = nullptr;
    // A sequence without items has no item 0, so it counts as absent and passes.
    if (item.findAndGetSequence(tag, sequence).good() && sequence != nullptr &&
        sequence->getItem(0) != nullptr)
        throw PlanReader::Error(itemText(index) + "': BeamSequence contains non-empty sequence " +
                                keyword);
}

std::string nonZeroText(const char* keyword, std::size_t index) {
    return itemText(index) + "': BeamSequence contains unsupported non-zero valued item " + keyword;
}

void zeroDecimal(DcmItem& item, const DcmTagKey& tag, const char* keyword, std::size_t index) {
    double value = 0;
    // NaN is not 0.0 either.
    if (tryReadFloat64(item, tag, value) && !(value == 0.0))
        throw PlanReader::Error(nonZeroText(keyword, index));
}

// Zero and a failed read both pass; a negative number is refused like a positive one.
void zeroInteger(DcmItem& item, const DcmTagKey& tag, const char* keyword, std::size_t index) {
    std::int32_t value = 0;
    if (tryReadInt32(item, tag, value) && value != 0)
        throw PlanReader::Error(nonZeroText(keyword, index));
}

// Same wording as itemText, but with the beam number instead of the position: a beam numbered 5 at
// index 0 appears as '5' in these messages and as '0' in those built by itemText.
std::string numberText(std::int32_t beamNumber) {
    return "BeamSequence item '" + std::to_string(beamNumber);
}

void checkRadiationType(DcmItem& item, std::int32_t beamNumber) {
    std::string radiationType;
    if (!tryReadString(item, DCM_RadiationType, radiationType))
        throw PlanReader::Error(numberText(beamNumber) + "' does not contain RadiationType.");
    // Compared in upper case, so "Photon" passes as well.
    if (upperCasedAscii(radiationType) != "PHOTON")
        throw PlanReader::Error(numberText(beamNumber) + "': RadiationType must be PHOTON.");
}

// Checks one entry of the tolerated pair. Position counts from 0, both in the lookup and in the
// messages. MaterialID may be missing or empty and the tray distance missing or zero, but
// CompensatorType has to be there and match expectedType, which must be given in upper case
// because only the file's value is converted.
void checkCompensatorItem(DcmSequenceOfItems& sequence, unsigned long position,
                          const char* expectedType, std::int32_t beamNumber, std::size_t index) {
    DcmItem* item = sequence.getItem(position);
    // A sequence with a single item fails here when position 1 is requested, before the pointer is
    // dereferenced.
    throwIfNull(item,
                "CompensatorSequence does not contain item '" + std::to_string(position) + "'.");
    noText(*item, DCM_MaterialID, "MaterialID", index);
    zeroDecimal(*item, DCM_SourceToCompensatorTrayDistance, "SourceToCompensatorTrayDistance",
                index);
    std::string type;
    if (!tryReadString(*item, DCM_CompensatorType, type))
        throw PlanReader::Error("CompensatorSequence item " + std::to_string(position) +
                                " in BeamSequence item '" + std::to_string(beamNumber) +
                                "' does not contain CompensatorType.");
    if (upperCasedAscii(type) != expectedType)
        throw PlanReader::Error("CompensatorItem " + std::to_string(position) +
                                " of BeamSequence item '" + std::to_string(beamNumber) +
                                "': CompensatorType must be " + expectedType + ".");
}

}  // namespace

// The count decides what the sequence may hold. Missing or 0 requires a sequence without items, 2
// requires the pair checked below, and any other count, such as 1, 3 or -1, throws.
void validateCompensatorSequence(DcmItem& item, std::int32_t beamNumber, std::size_t index) {
    std::int32_t compensators = 0;
    if (!tryReadInt32(item, DCM_NumberOfCompensators, compensators) || compensators == 0) {
        noSequence(item, DCM_CompensatorSequence, "CompensatorSequence", index);
        return;
    }
    if (compensators != 2)
        throw PlanReader::Error(itemText(index) +
                                "': BeamSequence contains unsupported non-zero valued item "
                                "NumberOfCompensators");
    // The one tolerated arrangement: a pair of fluence compensators of the Eclipse planning
    // system, which the calculation ignores.
    DcmSequenceOfItems* sequence = nullptr;
    if (item.findAndGetSequence(DCM_CompensatorSequence, sequence).bad() || sequence == nullptr)
        throw PlanReader::Error(numberText(beamNumber) +
                                "' does not contain CompensatorSequence, but gives number of "
                                "compensators as 2.");
    // The order matters: the same two types the other way round are refused at position 0.
    checkCompensatorItem(*sequence, 0, "OPTIMAL", beamNumber, index);
    checkCompensatorItem(*sequence, 1, "TOTAL_ACTUAL", beamNumber, index);
    // Reached only after both items have passed, so a refused plan does not log that its
    // compensators were ignored.
    warningRecord(
        "Found and ignored Varian-Eclipse specific CompensatorSequence containing optimized "
        "fluence profiles");
}

// Blocks, compensators and radiation type are checked before the delivery type, so an unsupported
// block throws even for a beam that would otherwise be skipped.
bool validateBeamProperties(DcmItem& item, std::int32_t beamNumber, std::size_t index) {
    zeroInteger(item, DCM_NumberOfBlocks, "NumberOfBlocks", index);
    noSequence(item, DCM_BlockSequence, "BlockSequence", index);
    validateCompensatorSequence(item, beamNumber, index);
    checkRadiationType(item, beamNumber);

    std::string deliveryType;
    // A beam without a delivery type is accepted at this point; the steps below apply only to
    // beams that state one.
    if (!tryReadString(item, DCM_TreatmentDeliveryType, deliveryType))
        return true;
    deliveryType = upperCasedAscii(deliveryType);
    // Any other type, for example "SETUP", skips the beam without an exception.
    if (deliveryType != "TREATMENT" && deliveryType != "IMAGE_BEAM") {
        warningRecord(numberText(beamNumber) +
                      "': TreatmentDeliveryType must be TREATMENT or IMAGE_BEAM, skipping this "
                      "beam.");
        return false;
    }
    if (deliveryType == "IMAGE_BEAM")
        warningRecord(numberText(beamNumber) +
                      "': has TreatmentDeliveryType IMAGE_BEAM and is included.");

    std::string unit;
    // A missing unit only gives a warning here, while a unit other than MU throws.
    if (!tryReadString(item, DCM_PrimaryDosimeterUnit, unit))
        warningRecord(numberText(beamNumber) + "' does not contain PrimaryDosimeterUnit.");
    else if (upperCasedAscii(unit) != "MU")
        throw PlanReader::Error(numberText(beamNumber) + "': PrimaryDosimeterUnit must be MU.");
    return true;
}

// Stricter than validateBeamProperties on the unit: it must be present and be MINUTE. The index
// parameter is unnamed because the messages here use the beam number alone; the parameter list
// still matches that of validateBeamProperties.
bool validateTomoBeamProperties(DcmItem& item, std::int32_t beamNumber, std::size_t) {
    std::string unit;
    if (!tryReadString(item, DCM_PrimaryDosimeterUnit, unit))
        throw PlanReader::Error(numberText(beamNumber) +
                                "' does not contain PrimaryDosimeterUnit.");
    if (upperCasedAscii(unit) != "MINUTE")
        throw PlanReader::Error(numberText(beamNumber) + "': PrimaryDosimeterUnit must be MINUTE.");
    std::string beamType;
    if (!tryReadString(item, DCM_BeamType, beamType))
        throw PlanReader::Error(numberText(beamNumber) + "' does not contain BeamType.");
    if (upperCasedAscii(beamType) != "DYNAMIC")
        throw PlanReader::Error("BeamType item '" + std::to_string(beamNumber) +
                                "': BeamType must be DYNAMIC.");
    // Placed before the delivery type, so a beam that is not PHOTON throws even if it would have
    // been skipped.
    checkRadiationType(item, beamNumber);

    std::string deliveryType;
    // The missing case is tested first, so the text is compared only after a successful read.
    // IMAGE_BEAM, which validateBeamProperties includes, is skipped here.
    if (!tryReadString(item, DCM_TreatmentDeliveryType, deliveryType) ||
        upperCasedAscii(deliveryType) == "TREATMENT")
        return true;
    untabbedWarningRecord(numberText(beamNumber) +
                          "': TreatmentDeliveryType must be TREATMENT, skipping this beam.");
    return false;
}

}  // namespace planreading
