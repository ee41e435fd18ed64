/*
 * Gathers the plan's identifiers, prescription and beams into one object that does not change
 * after construction. The constructor takes over the beams, rejects an empty list or a null entry,
 * and then derives the plan's treatment machine name from the beams, which must all agree on it.
 * These checks run in that order because each relies on the one before. The getters hand out
 * references into the stored data, so those references last only as long as the plan.
 */
#include "DesktopClientDICOM/TomoPlanComponents.h"

// Filled by position in the constructor, so a field added or moved here needs the same change in
// the brace list there. Most fields are strings, and the compiler would not notice two of them
// exchanged.
struct TomoPlanComponents::Impl {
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
    double prescriptionDose;
    double prescriptionPercentage;
    std::string prescriptionAnnotation;
    BeamList beams;
};

TomoPlanComponents::Error::Error(Code code, const std::string& text)
    : DicomReaderError<Code>(code, "DICOM-RT-TOMO-Plan: " + text) {}

// The beam list is passed by value and moved on, so a caller has to move its own list in. If a
// check below throws, the beams are destroyed with impl_ and the caller does not get them back.
TomoPlanComponents::TomoPlanComponents(
    const std::string& patientName, const std::string& patientID, const std::string& rtPlanLabel,
    const std::string& rtPlanName, const std::string& operatorsName,
    const std::string& studyInstanceUID, const std::string& sopInstanceUID,
    const std::string& referencedStructureSetUID, const std::string& frameOfReferenceUID,
    const std::string& patientPosition, std::int32_t numberOfFractions, double prescriptionDose,
    double prescriptionPercentage, const std::string& prescriptionAnnotation, BeamList beams)
    : impl_(new Impl{patientName, patientID, std::string(), rtPlanLabel, rtPlanName, operatorsName,
                     studyInstanceUID, sopInstanceUID, referencedStructureSetUID,
                     frameOfReferenceUID, patientPosition, numberOfFractions, prescriptionDose,
                     prescriptionPercentage, prescriptionAnnotation, std::move(beams)}) {
    // Has to come before the call to front() below, which is undefined on an empty vector.
    if (impl_->beams.empty())
        throw Error(Code::NoBeams,
                    "Error -- a TomoPlanComponents object cannot be created with empty "
                    "BeamComponents sequence.");
    // A separate pass over the whole list, so that no null pointer is dereferenced when names are
    // compared. A list with both a null entry and differing names therefore reports MissingBeam.
    for (const auto& beam : impl_->beams) {
        if (!beam)
            throw Error(Code::MissingBeam,
                        "Error -- a TomoPlanComponents object cannot be created with an empty "
                        "entry in its BeamComponents sequence.");
    }
    // The first beam supplies the name, which is why the initialiser above leaves an empty string
    // in its place.
    impl_->treatmentMachineName = impl_->beams.front()->getTreatmentMachineName();
    // The comparison is exact, including case and spaces: "T1", "T1", "t1" fails at the third
    // beam. Beams that all have an empty name pass.
    for (const auto& beam : impl_->beams) {
        if (beam->getTreatmentMachineName() != impl_->treatmentMachineName)
            throw Error(Code::MixedTreatmentMachineName,
                        ": Error -- a beam sequence of a treatment plan beam must have same "
                        "treatment machine name.");
    }
}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
TomoPlanComponents::~TomoPlanComponents() = default;

const std::string& TomoPlanComponents::getPatientName() const {
    return impl_->patientName;
}
const std::string& TomoPlanComponents::getPatientID() const {
    return impl_->patientID;
}
const std::string& TomoPlanComponents::getTreatmentMachineName() const {
    return impl_->treatmentMachineName;
}
const std::string& TomoPlanComponents::getRTPlanLabel() const {
    return impl_->rtPlanLabel;
}
const std::string& TomoPlanComponents::getRTPlanName() const {
    return impl_->rtPlanName;
}
const std::string& TomoPlanComponents::getOperatorsName() const {
    return impl_->operatorsName;
}
const std::string& TomoPlanComponents::getStudyInstanceUID() const {
    return impl_->studyInstanceUID;
}
const std::string& TomoPlanComponents::getSOPInstanceUID() const {
    return impl_->sopInstanceUID;
}
const std::string& TomoPlanComponents::getReferencedStructureSetUID() const {
    return impl_->referencedStructureSetUID;
}
const std::string& TomoPlanComponents::getFrameOfReferenceUID() const {
    return impl_->frameOfReferenceUID;
}
const std::string& TomoPlanComponents::getPatientPosition() const {
    return impl_->patientPosition;
}
// The plan's own number, which the constructor does not compare with the numbers the beams carry.
std::int32_t TomoPlanComponents::getNumberOfFractions() const {
    return impl_->numberOfFractions;
}
double TomoPlanComponents::getPrescriptionDose() const {
    return impl_->prescriptionDose;
}
double TomoPlanComponents::getPrescriptionPercentage() const {
    return impl_->prescriptionPercentage;
}
const std::string& TomoPlanComponents::getPrescriptionAnnotation() const {
    return impl_->prescriptionAnnotation;
}
// Callers can rely on at least one entry and on no entry being null.
const TomoPlanComponents::BeamList& TomoPlanComponents::getBeams() const {
    return impl_->beams;
}
