/*
 * Holds an imported plan and gives its beams their beam model and corrections. The constructor
 * takes the beams over, rejects an empty or mixed list and derives the plan's machine name from
 * the beams; the plan's own values do not change after that. Beam models come later, either one by
 * one from a dictionary through setBeamModelID or as a single ID through setAllBeamModelIDs. Both
 * change the owned beams in place, and both go through wholeMegavolts, so a beam with an unusable
 * energy stops either of them.
 */
#include "DesktopClientDICOM/PlanComponents.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/upperCased.h"

namespace {

const int BEAM_MODEL_ID = 0;
const int LEAF_OFFSET_CORRECTION = 1;
const int DOSE_CALIBRATION_CORRECTION = 2;

const double MIN_LEAF_OFFSET_CORRECTION = -1.0;
const double MAX_LEAF_OFFSET_CORRECTION = 1.0;
const double MIN_DOSE_CALIBRATION_CORRECTION = 0.5;
const double MAX_DOSE_CALIBRATION_CORRECTION = 2.0;

// The energy in whole MV, truncated toward zero; only for energies that an int can hold.
int wholeMegavolts(const BeamComponents& beam) {
    const double energy = beam.getNominalBeamEnergy();
    // The lowest int is -2147483648, so limit is 2147483648, which a double holds exactly. The
    // check has to come before the cast, because casting a double outside the range of int is
    // undefined behaviour. An energy of 6.9 passes and becomes 6.
    const double limit = -static_cast<double>(std::numeric_limits<int>::min());
    if (!std::isfinite(energy) || !(std::fabs(energy) < limit)) {
        std::ostringstream text;
        text << "Beam " << beam.getBeamNumber() << " has no valid NominalBeamEnergy";
        throw PlanComponents::QuietError(PlanComponents::QuietCode::InvalidNominalBeamEnergy,
                                         text.str());
    }
    return static_cast<int>(energy);
}

// A correction text of the dictionary as a number: leading white space skipped, trailing
// characters ignored.
double correctionValue(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // be mistaken for a failure of this call.
    errno = 0;
    const double value = std::strtod(begin, &end);
    // strtod leaves end at the start when it finds no number, as with "abc". For "0.5mm" it stops
    // at the first m and yields 0.5.
    if (end == begin)
        throw PlanComponents::QuietError(PlanComponents::QuietCode::UnconvertibleCorrection,
                                         "Leaf offset correction or dose calibration correction "
                                         "could not be converted from dictionary parameter");
    // Set for a magnitude that a double cannot represent, such as "1e999". This is apart from the
    // narrower limits that setBeamModelID applies to the result.
    if (errno == ERANGE)
        throw PlanComponents::QuietError(PlanComponents::QuietCode::CorrectionOutOfRange,
                                         "Leaf offset correction or dose calibration correction "
                                         "were out of range");
    return value;
}

// Both bounds count as inside. A NaN, which strtod accepts as the text "nan", fails both
// comparisons and is therefore rejected by the callers.
bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

}  // namespace

// The constructor fills this struct by position, so the field order must match its initializer
// list. Swapping two neighbouring strings would still compile and silently exchange their values.
struct PlanComponents::Impl {
    std::int32_t dataSourceType;
    std::string patientName;
    std::string patientID;
    std::string treatmentMachineName;
    std::string rtPlanLabel;
    std::string rtPlanName;
    std::string operatorsName;
    std::string studyInstanceUID;
    std::string sopInstanceUID;
    std::string referencedStructureSetUID;
    std::string frameOfReferenceUID;
    std::string patientPosition;
    std::int32_t numberOfFractions;
    double actualPrescriptionDose;
    double prescriptionPercentage;
    std::string prescriptionAnnotation;
    BeamList beams;
};

PlanComponents::Error::Error(Code code, const std::string& text)
    : DicomReaderError<Code>(code, "DICOM-RT-Plan: " + text) {}

std::string PlanComponents::dataSourceTypeText(std::int32_t type) {
    switch (type) {
        case Dicom:
            return "DICOM";
        case DicomHalcyon:
            return "DICOM HALCYON";
        case CyberKnife:
            return "CyberKnife";
        case Tomotherapy:
            return "Tomotherapy";
        default:
            return std::string();
    }
}

PlanComponents::PlanComponents(std::int32_t dataSourceType, const std::string& patientName,
                               const std::string& patientID, const std::string& rtPlanLabel,
                               const std::string& rtPlanName, const std::string& operatorsName,
                               const std::string& studyInstanceUID,
                               const std::string& sopInstanceUID,
                               const std::string& referencedStructureSetUID,
                               const std::string& frameOfReferenceUID,
                               const std::string& patientPosition, std::int32_t numberOfFractions,
                               double actualPrescriptionDose, double prescriptionPercentage,
                               const std::string& prescriptionAnnotation, BeamList beams)
    : impl_(new Impl{dataSourceType, patientName, patientID, std::string(), rtPlanLabel, rtPlanName,
                     operatorsName, studyInstanceUID, sopInstanceUID, referencedStructureSetUID,
                     frameOfReferenceUID, patientPosition, numberOfFractions,
                     actualPrescriptionDose, prescriptionPercentage, prescriptionAnnotation,
                     std::move(beams)}) {
    if (impl_->beams.empty())
        throw Error(Code::NoBeams,
                    "Error -- a PlanComponents object cannot be created with empty "
                    "BeamComponents sequence.");
    // This pass over the whole list must finish first, because the machine name checks below
    // dereference every beam.
    for (const auto& beam : impl_->beams) {
        if (!beam)
            throw Error(Code::MissingBeam,
                        "Error -- a PlanComponents object cannot be created with an empty "
                        "entry in its BeamComponents sequence.");
    }
    // The initializer list leaves this name empty; the first beam supplies it and the others must
    // match it exactly, including case. If a check throws, impl_ is already complete and releases
    // the beams it took over.
    impl_->treatmentMachineName = impl_->beams.front()->getTreatmentMachineName();
    for (const auto& beam : impl_->beams) {
        if (beam->getTreatmentMachineName() != impl_->treatmentMachineName)
            throw Error(Code::MixedTreatmentMachineName,
                        ": Error -- a beam sequence of a treatment plan beam must have same "
                        "treatment machine name.");
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
PlanComponents::~PlanComponents() = default;

std::int32_t PlanComponents::getDataSourceType() const {
    return impl_->dataSourceType;
}
const std::string& PlanComponents::getPatientName() const {
    return impl_->patientName;
}
const std::string& PlanComponents::getPatientID() const {
    return impl_->patientID;
}
const std::string& PlanComponents::getTreatmentMachineName() const {
    return impl_->treatmentMachineName;
}
const std::string& PlanComponents::getRTPlanLabel() const {
    return impl_->rtPlanLabel;
}
const std::string& PlanComponents::getRTPlanName() const {
    return impl_->rtPlanName;
}
const std::string& PlanComponents::getOperatorsName() const {
    return impl_->operatorsName;
}
const std::string& PlanComponents::getStudyInstanceUID() const {
    return impl_->studyInstanceUID;
}
const std::string& PlanComponents::getSOPInstanceUID() const {
    return impl_->sopInstanceUID;
}
const std::string& PlanComponents::getReferencedStructureSetUID() const {
    return impl_->referencedStructureSetUID;
}
const std::string& PlanComponents::getFrameOfReferenceUID() const {
    return impl_->frameOfReferenceUID;
}
const std::string& PlanComponents::getPatientPosition() const {
    return impl_->patientPosition;
}
std::int32_t PlanComponents::getNumberOfFractions() const {
    return impl_->numberOfFractions;
}
double PlanComponents::getActualPrescriptionDose() const {
    return impl_->actualPrescriptionDose;
}
double PlanComponents::getPrescriptionPercentage() const {
    return impl_->prescriptionPercentage;
}
const std::string& PlanComponents::getPrescriptionAnnotation() const {
    return impl_->prescriptionAnnotation;
}
// The list itself is read-only, but its pointers lead to non-const beams, so a caller can still
// change a beam through it.
const PlanComponents::BeamList& PlanComponents::getBeamComponents() const {
    return impl_->beams;
}

// Works through the beams in plan order and changes each one as soon as its values are read. A
// throw therefore leaves the earlier beams with their new values, and the failing beam may already
// have its new beam model ID. Callers should not go on with the plan after a QuietError.
void PlanComponents::setBeamModelID(const Dictionary& dictionary) {
    std::string previousKey;
    for (const auto& beam : impl_->beams) {
        const int energy = wholeMegavolts(*beam);
        // A machine "Linac1" with 6.0 MV and mode "FFF" gives "Linac1_6_FFF" before upperCasedKey.
        // Since the energy is truncated, 6.0 and 6.9 lead to the same entry.
        const std::string key =
            upperCasedKey(beam->getTreatmentMachineName() + "_" + std::to_string(energy) + "_" +
                          beam->getFluenceModeID());
        const auto entry = dictionary.find(key);
        // A missing entry is no error: the beam keeps the model ID and corrections it had, and the
        // loop goes on. This warning is repeated for each such beam, unlike the notifications
        // further down.
        if (entry == dictionary.end()) {
            logWarning(RECORD_SOURCE(__func__),
                       "Beam Model Dictionary did not contain an entry for TreatmentMachineName '",
                       beam->getTreatmentMachineName(), "', NominalBeamEnergy '",
                       std::to_string(energy), "' and FluenceModeID '", beam->getFluenceModeID(),
                       "'");
            previousKey = key;
            continue;
        }
        const std::string& beamModelID = entry->second.attribute(BEAM_MODEL_ID);
        beam->setBeamModelID(beamModelID);

        const std::string& leafOffset = entry->second.attribute(LEAF_OFFSET_CORRECTION);
        const std::string& fluenceMode = beam->getFluenceModeID();
        // An empty text means that the dictionary has no correction, and the beam's present value
        // stays. Modes "FC" and "RS" skip the leaf offset even when a text is given, so an
        // unusable text goes unnoticed there; the dose calibration below still applies to them.
        if (!leafOffset.empty() && fluenceMode != "FC" && fluenceMode != "RS") {
            const double value = correctionValue(leafOffset);
            if (!within(value, MIN_LEAF_OFFSET_CORRECTION, MAX_LEAF_OFFSET_CORRECTION))
                throw QuietError(QuietCode::InvalidLeafOffsetCorrection,
                                 "Invalid leaf offset correction value: '" + leafOffset + "mm'");
            // Neighbouring beams with the same key are announced once. Only the previous key is
            // remembered, so the sequence A, A, B, A logs A twice.
            if (key != previousKey) {
                // A stream writes 0.5 as "0.5", where std::to_string would write "0.500000".
                std::ostringstream number;
                number << value;
                logNotification(RECORD_SOURCE(__func__),
                                "Set LeafOffsetCorrection for BeamModelID '", beamModelID, "' to ",
                                number.str(), " mm");
            }
            beam->setLeafOffsetCorrection(value);
        }

        const std::string& doseCalibration = entry->second.attribute(DOSE_CALIBRATION_CORRECTION);
        if (!doseCalibration.empty()) {
            const double value = correctionValue(doseCalibration);
            // The factor may halve or double at most: 0.5 and 2.0 are accepted, 2.1 is not.
            if (!within(value, MIN_DOSE_CALIBRATION_CORRECTION, MAX_DOSE_CALIBRATION_CORRECTION))
                throw QuietError(
                    QuietCode::InvalidDoseCalibrationCorrection,
                    "Invalid dose calibration correction value: '" + doseCalibration + "'");
            if (key != previousKey) {
                std::ostringstream number;
                number << value;
                logNotification(RECORD_SOURCE(__func__),
                                "Set DoseCalibrationCorrection for BeamModelID '", beamModelID,
                                "' to ", number.str());
            }
            beam->setDoseCalibrationCorrection(value);
        }
        // Updated after both corrections, since each of their notifications compares against the
        // key of the beam before.
        previousKey = key;
    }
}

void PlanComponents::setAllBeamModelIDs(const std::string& beamModelID) {
    // The returned energies are dropped; this pass is run for its exception. Merged with the loop
    // below, it could fail halfway and leave the plan with mixed beam models.
    for (const auto& beam : impl_->beams)
        wholeMegavolts(*beam);
    for (const auto& beam : impl_->beams)
        beam->setBeamModelID(beamModelID);
}
