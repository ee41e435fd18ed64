/*
 * Provides the shared steps for turning an RT plan dataset into plan components: warning records,
 * typed attribute reads, message prefixes, finiteness checks and the reads of plan-level data. The
 * numeric tryRead helpers report failure by returning false, while the throwIf and require helpers
 * raise PlanReader::Error with a text that names the place. Fraction groups have to be read before
 * beams, because getBeamSequence compares the number of beam items with a count derived from them.
 * The items and sequences handed out are pointers or references into the loaded dataset, so the
 * file object must outlive them.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/private/DatasetAccess.h"
#include "DesktopClientDICOM/private/PlanReading.h"
#include "plancalc/frame/ClientLog.h"

namespace planreading {

namespace {

const char* const RT_PLAN_STORAGE = "1.2.840.10008.5.1.4.1.1.481.5";
const char* const HALCYON_RT_PLAN = "1.2.246.352.70.1.70";

}  // namespace

// Group 0x300D is odd, which marks these attributes as private. They can therefore arrive with VR
// UN, and retypeUnknownTomoAttributes gives them their proper VR before they are read.
const DcmTagKey TOMO_GANTRY_PERIOD(0x300D, 0x1040);
const DcmTagKey TOMO_PLAN_GEOMETRY(0x300D, 0x10A4);
const DcmTagKey TOMO_PROJECTION_SINOGRAM_DATA(0x300D, 0x10A7);

// The plan reader's warnings are composed of its own words and numbers only; outside text
// (a path) goes into a record as a piece of its own.
void warningRecord(const std::string& text) {
    // __func__ is expanded here, so the source passed on carries this helper's name and not that
    // of the function that raised the warning.
    clientlog::send("\t<Warning>" + text + "</Warning>", RECORD_SOURCE(__func__));
}

void untabbedWarningRecord(const std::string& text) {
    clientlog::send("<Warning>" + text + "</Warning>", RECORD_SOURCE(__func__));
}

void warn(const std::string& text) {
    warningRecord("DICOM-RT-Plan input: : " + text);
}

// Reports a failed condition and lets reading go on; throwIfNotGood is the counterpart for
// conditions that must stop it.
void warnIfNotGood(const OFCondition& condition, const std::string& text) {
    if (condition.bad())
        warn(text);
}

void throwIfNull(const void* item, const std::string& text) {
    if (item == nullptr)
        throw PlanReader::Error(text);
}

void throwIfNotGood(const OFCondition& condition, const std::string& text) {
    if (condition.bad())
        throw PlanReader::Error(text);
}

// Reads the value at position 0 only, so further values of a multi-valued attribute are ignored.
// The result goes through a local variable, so on failure target keeps whatever the caller put
// there; callers use this for defaults and carried-over values.
bool tryReadFloat64(DcmItem& item, const DcmTagKey& tag, double& target) {
    Float64 value = 0;
    if (item.findAndGetFloat64(tag, value, 0).bad())
        return false;
    target = value;
    return true;
}

// Drops the success flag on purpose: a missing or unreadable attribute leaves target as it was,
// for example at the value copied from the preceding control point.
void readOptionalFloat64(DcmItem& item, const DcmTagKey& tag, double& target) {
    tryReadFloat64(item, tag, target);
}

bool tryReadString(DcmItem& item, const DcmTagKey& tag, std::string& target) {
    return readText(item, tag, target);
}

// As with tryReadFloat64, target is written only after a successful read of the value at position
// 0.
bool tryReadInt32(DcmItem& item, const DcmTagKey& tag, std::int32_t& target) {
    Sint32 value = 0;
    if (item.findAndGetSint32(tag, value, 0).bad())
        return false;
    target = value;
    return true;
}

// Returns 0 both for a missing attribute and for one that is present but empty, so callers cannot
// tell the two apart.
unsigned long valueCount(DcmItem& item, const DcmTagKey& tag) {
    DcmElement* element = nullptr;
    if (item.findAndGetElement(tag, element).bad() || element == nullptr)
        return 0;
    return element->getVM();
}

std::string fixed6(double value) {
    // The largest finite double has 309 digits before the point; with a sign, the point, six
    // decimals and the terminator that makes 318 characters, so 400 never truncates.
    char text[400];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Leaves the quote open so that callers can go on with their own text: b = 2 gives "BeamSequence
// item '2", and the caller's piece has to start with the closing quote.
std::string beamPrefix(std::size_t b) {
    return "BeamSequence item '" + std::to_string(b);
}

// Leaves both the last quote and the parenthesis open, so callers continue with "')". Here c is
// the item's position in the sequence and k is the ControlPointIndex stored in the item; the two
// are printed separately because they may differ.
std::string controlPointPrefix(std::size_t b, std::size_t c, std::int32_t k) {
    return beamPrefix(b) + "': ControlPointSequence item '" + std::to_string(c) +
           "' (ControlPointIndex: '" + std::to_string(k);
}

// Unlike beamPrefix, this text is complete, ending in a colon and a space, so callers append the
// message directly.
std::string numberedBeamPrefix(std::size_t b, std::int32_t beamNumber) {
    return beamPrefix(b) + "' (BeamNumber: '" + std::to_string(beamNumber) + "'): ";
}

// Finds the shortest text that reads back as the same double: 0.1 is done at precision 1, whereas
// 0.1 + 0.2 needs all 17 digits. This keeps two nearly equal weights distinguishable in an error
// message without padding ordinary values with digits.
std::string decimalText(double value) {
    char text[32];
    for (int precision = 1; precision < 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value)
            return text;
    }
    // Seventeen significant digits identify every finite double, so no check is needed here. NaN
    // also ends up here, since it never compares equal to itself.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void requireFinite(double value, const std::string& where, const std::string& what) {
    if (std::isfinite(value))
        return;
    // NaN has to be tested first: the comparison with 0 is false for it, and it would be spelled
    // "-inf".
    const char* spelled = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    throw PlanReader::Error(where + what + " is not a finite number (" + spelled + ").");
}

// For values where minus infinity is acceptable to the caller; NaN and plus infinity still raise
// the error.
void requireFiniteUnlessMinusInfinity(double value, const std::string& where,
                                      const std::string& what) {
    if (value == -std::numeric_limits<double>::infinity())
        return;
    requireFinite(value, where, what);
}

namespace {

// The text that names control point item `c` of the beam item `b` numbered `beamNumber`.
std::string numberedControlPointPrefix(std::size_t b, std::int32_t beamNumber, std::size_t c,
                                       std::int32_t controlPointIndex) {
    return numberedBeamPrefix(b, beamNumber) + "ControlPointSequence item '" + std::to_string(c) +
           "' (ControlPointIndex: '" + std::to_string(controlPointIndex) + "'): ";
}

}  // namespace

// Throws at the first non-finite value, going through the points in order, so the message names
// the earliest control point that holds it.
void requireFiniteControlPoints(const std::vector<ControlPointComponents>& controlPoints,
                                std::size_t b, std::int32_t beamNumber) {
    for (std::size_t c = 0; c < controlPoints.size(); ++c) {
        const ControlPointComponents& point = controlPoints[c];
        const std::string where =
            numberedControlPointPrefix(b, beamNumber, c, point.controlPointIndex);
        requireFinite(point.gantryAngle, where, "GantryAngle");
        requireFinite(point.beamLimitingDeviceAngle, where, "BeamLimitingDeviceAngle");
        requireFinite(point.patientSupportAngle, where, "PatientSupportAngle");
        requireFinite(point.cumulativeMetersetWeight, where, "CumulativeMetersetWeight");
        for (const double coordinate : point.isocenterPosition)
            requireFinite(coordinate, where, "IsocenterPosition");
        for (const double jaw : {point.jawX1, point.jawX2})
            requireFinite(jaw, where, "LeafJawPositions of the X jaws");
        for (const double jaw : {point.jawY1, point.jawY2})
            requireFinite(jaw, where, "LeafJawPositions of the Y jaws");
        // The left list sets the loop's length and the right one is read at the same index, so
        // every left leaf position needs a right counterpart.
        for (std::size_t j = 0; j < point.leftLeafPositions.size(); ++j) {
            const std::string leaf = "LeafJawPositions of leaf pair '" + std::to_string(j) + "'";
            requireFinite(point.leftLeafPositions[j], where, leaf);
            requireFinite(point.rightLeafPositions[j], where, leaf);
        }
    }
}

// Runs on completed points, including values carried over from a predecessor. Because points are
// checked in order, a bad inherited value is reported at the point where it first appears.
void requireFiniteTomoControlPoints(const std::vector<TomoControlPoint>& controlPoints,
                                    std::size_t b, std::int32_t beamNumber) {
    for (std::size_t c = 0; c < controlPoints.size(); ++c) {
        const TomoControlPoint& point = controlPoints[c];
        const std::string where =
            numberedControlPointPrefix(b, beamNumber, c, point.getControlPointIndex());
        requireFinite(point.gantryAngle, where, "GantryAngle");
        requireFinite(point.cumulativeMetersetWeight, where, "CumulativeMetersetWeight");
        for (const double coordinate : point.isocenterPosition)
            requireFinite(coordinate, where, "IsocenterPosition");
        for (const double jaw : {point.jaw1, point.jaw2})
            requireFinite(jaw, where, "LeafJawPositions of the jaws");
        for (const double opening : point.sinogram)
            requireFinite(opening, where, "TomoProjectionSinogramData");
    }
}

void requireFinalWeightReached(double lastWeight, double finalWeight, std::size_t b,
                               std::int32_t beamNumber) {
    // Both are written as decimal texts of at most 16 characters; anything beyond their
    // rounding would deliver another meterset than the plan's.
    const double tolerance = 1e-4;
    if (std::fabs(lastWeight - finalWeight) <= tolerance * std::fabs(finalWeight))
        return;
    throw PlanReader::Error(
        numberedBeamPrefix(b, beamNumber) + "CumulativeMetersetWeight of the last control point (" +
        decimalText(lastWeight) + ") differs from FinalCumulativeMetersetWeight (" +
        decimalText(finalWeight) + ").");
}

// The caller owns the returned file and has to keep it alive while using any item or sequence
// pointer obtained from its dataset.
std::unique_ptr<DcmFileFormat> loadPlanFile(const std::string& path) {
    auto file = std::make_unique<DcmFileFormat>();
    throwIfNotGood(loadDicomFile(*file, path), "Could not read plan file " + path);
    return file;
}

// Decides the plan kind by exact comparison of the UID text. A missing UID and an unsupported one
// give different errors.
std::int32_t checkSOPClass(DcmItem& dataset, const std::string& path) {
    std::string sopClass;
    if (!tryReadString(dataset, DCM_SOPClassUID, sopClass))
        throw PlanReader::Error("Error reading mandatory Dicom-tag (SOPClassUID) from '" + path +
                                "'.");
    if (sopClass == RT_PLAN_STORAGE)
        return PlanComponents::Dicom;
    if (sopClass == HALCYON_RT_PLAN)
        return PlanComponents::DicomHalcyon;
    throw PlanReader::Error("DicomRTplan-file '" + path + "' does not have RT-plan SOPClassUID.");
}

// The result is never empty and holds no null pointers, since both cases throw. The items remain
// owned by the dataset.
std::vector<DcmItem*> readFractionGroups(DcmItem& dataset) {
    DcmSequenceOfItems* sequence = nullptr;
    throwIfNotGood(dataset.findAndGetSequence(DCM_FractionGroupSequence, sequence),
                   "Mandatory FractionGroupSequence not present.");
    throwIfNull(sequence, "Mandatory FractionGroupSequence not present.");
    if (sequence->card() == 0)
        throw PlanReader::Error("FractionGroupSequence contains no items.");
    std::vector<DcmItem*> items;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        throwIfNull(item, "FractionGroupSequence has an invalid item.");
        items.push_back(item);
    }
    return items;
}

// Only the counts are compared here: 2 expected beams and 3 items throw. Which item belongs to
// which meterset entry is settled later through BeamNumber.
DcmSequenceOfItems& getBeamSequence(DcmItem& dataset, std::size_t expectedBeams) {
    DcmSequenceOfItems* sequence = nullptr;
    throwIfNotGood(dataset.findAndGetSequence(DCM_BeamSequence, sequence),
                   "File does not contain BeamSequence.");
    throwIfNull(sequence, "File does not contain BeamSequence.");
    if (sequence->card() != expectedBeams)
        throw PlanReader::Error("BeamSequence contains inconsistent number of items ('" +
                                std::to_string(sequence->card()) + "'; expected '" +
                                std::to_string(expectedBeams) +
                                "' according to FractionGroupSequence).");
    return *sequence;
}

// Dose references are optional, so a missing sequence gives an empty list. Null items are left
// out, which means that a position in the result need not equal the position in the sequence.
std::vector<DcmItem*> listDoseReferences(DcmItem& dataset) {
    std::vector<DcmItem*> items;
    DcmSequenceOfItems* sequence = nullptr;
    if (dataset.findAndGetSequence(DCM_DoseReferenceSequence, sequence).bad() ||
        sequence == nullptr)
        return items;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        if (DcmItem* item = sequence->getItem(i))
            items.push_back(item);
    }
    return items;
}

// The comparison is case-sensitive, so callers have to upper-case the text first, as the tomo
// reader does. MLCY is recognised only to give it a clearer message than an unknown type.
DeviceType classifyBeamLimitingDeviceType(const std::string& type, std::size_t b) {
    if (type == "X")
        return X;
    if (type == "Y")
        return Y;
    if (type == "ASYMX")
        return ASYMX;
    if (type == "ASYMY")
        return ASYMY;
    if (type == "MLCX")
        return MLCX;
    if (type == "MLCX1")
        return MLCX1;
    if (type == "MLCX2")
        return MLCX2;
    if (type == "MLCY")
        throw PlanReader::Error(beamPrefix(b) +
                                "': BeamLimitingDeviceType 'MLCY' currently not supported.");
    throw PlanReader::Error(beamPrefix(b) + "': Unknown BeamLimitingDeviceType '" + type + "'.");
}

PlanTexts readPlanTexts(DcmItem& dataset, const std::string& path) {
    // Each row ties a tag to the PlanTexts member it fills through a pointer to member, so
    // supporting another text takes one more row and no new code.
    struct Text {
        const char* keyword;
        DcmTagKey tag;
        bool mandatory;
        std::string PlanTexts::*field;
    };
    static const Text texts[] = {
        {"PatientName", DCM_PatientName, true, &PlanTexts::patientName},
        {"PatientID", DCM_PatientID, true, &PlanTexts::patientID},
        {"StudyInstanceUID", DCM_StudyInstanceUID, true, &PlanTexts::studyInstanceUID},
        {"RTPlanLabel", DCM_RTPlanLabel, false, &PlanTexts::rtPlanLabel},
        {"RTPlanName", DCM_RTPlanName, false, &PlanTexts::rtPlanName},
        {"OperatorsName", DCM_OperatorsName, false, &PlanTexts::operatorsName},
        {"SOPInstanceUID", DCM_SOPInstanceUID, true, &PlanTexts::sopInstanceUID},
        {"FrameOfReferenceUID", DCM_FrameOfReferenceUID, false, &PlanTexts::frameOfReferenceUID},
    };
    PlanTexts result;
    // Rows are handled in table order and the first missing mandatory text ends the read; warnings
    // for optional rows above it have been logged by then.
    for (const Text& text : texts) {
        if (tryReadString(dataset, text.tag, result.*text.field))
            continue;
        if (text.mandatory)
            throw PlanReader::Error(std::string("Error reading mandatory Dicom-tag (") +
                                    text.keyword + ") from '" + path + "'.");
        logWarning(RECORD_SOURCE(__func__),
                   "DICOM-RT-Plan input: : Error reading optional Dicom-tag (",
                   std::string(text.keyword), ") from '", path, "'.");
    }
    return result;
}

// Returns the sum of the planned fractions of all groups. The same beamMap is passed to each
// group's read, so callers should not rely on its contents after an exception.
std::int32_t readFractionGroupsIntoMap(DcmItem& dataset, BeamMap& beamMap,
                                       const std::string& path) {
    try {
        const std::vector<DcmItem*> groups = readFractionGroups(dataset);
        // Summed in 64 bits so that exceeding the 32-bit limit can be detected: 2147483647 + 1 is
        // seen as too large here, where a 32-bit sum would overflow. Checking after each addition
        // also makes the final cast lossless at the upper end.
        std::int64_t total = 0;
        for (DcmItem* group : groups) {
            std::int32_t fractions = 0;
            readBeamToMetersetMapping(*group, beamMap, fractions, groups.size() == 1);
            total += fractions;
            if (total > INT32_MAX)
                throw PlanReader::Error(
                    "NumberOfFractionsPlanned of the FractionGroupSequence items add up to more "
                    "than " +
                    std::to_string(INT32_MAX) + ".");
        }
        return static_cast<std::int32_t>(total);
    } catch (const std::exception& e) {
        // Adds the file path to the message and keeps the original exception nested inside. The
        // limit error thrown above passes through here as well.
        std::throw_with_nested(PlanReader::Error(
            "Error when reading FractionGroupSequence from file '" + path + "': " + e.what()));
    }
}

}  // namespace planreading
