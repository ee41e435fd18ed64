// The import's consistency checks of the planning data against each other.
#include <algorithm>

#include "plancalc/import/importRecords.h"
#include "plancalc/import/importSteps.h"

namespace importSteps {

using Error = AllDataManager::Error;

// The caller works out `mismatch` and `text` before the call, so both are evaluated even at level
// None; the level decides only what happens with the result.
void check(ValidationLevel level, bool mismatch, const std::string& text) {
    if (level == ValidationLevel::None || !mismatch)
        return;
    if (level == ValidationLevel::Warning)
        warn(text);
    else
        throw Error(text);
}

// A structure set without references gives true, as there is nothing to miss.
bool validateReferencedSOPiUIDisInImageSet(const ImageSet& imageSet,
                                           const StructureSet& structureSet, bool warnOnly) {
    const auto& images = imageSet.getSOPInstanceUIDs();
    bool complete = true;
    for (const std::string& uid : structureSet.getReferencedSOPInstanceUIDs()) {
        if (std::find(images.begin(), images.end(), uid) != images.end())
            continue;
        const std::string text =
            "ReferencedSOPinstanceUID in StructureSet '" + uid + "' is not present in image set";
        // Without `warnOnly` the first missing image ends the loop. With it the loop runs on, so
        // two missing images leave two records and one false result.
        if (!warnOnly)
            throw Error(text);
        warn(text);
        complete = false;
    }
    return complete;
}

std::shared_ptr<Registration> validateFramesOfReference(
    const std::string& imageFrame, const std::string& structureSetFrame,
    const std::string& planFrame, const std::string& structureSetUID,
    const std::string& planStructureSetUID,
    const std::vector<std::shared_ptr<Registration>>& registrations) {
    // No validation level governs this test. Once it has passed, both frames are equal, so the
    // comparisons below may use either one for the image set.
    if (structureSetFrame != imageFrame)
        throw Error(
            "Frames of Reference of Structure Set and Image Set do not match - ROI contours must "
            "be defined in Frame of Reference of Image Set.");
    // The test for an empty UID keeps a plan that references nothing from matching a structure set
    // whose own UID is empty. This branch comes before the frame comparisons, so a differing plan
    // frame only warns here and needs no registration.
    if (!planStructureSetUID.empty() && planStructureSetUID == structureSetUID) {
        // Accepted as drawn on this structure set; the dose carries the plan's frame, or the
        // image set's when the plan has none.
        if (!planFrame.empty() && planFrame != structureSetFrame)
            warn("Treatment plan references the structure set but lies in Frame of Reference ",
                 planFrame, " while the image set lies in ", imageFrame,
                 "; no registration is applied.");
        return nullptr;
    }
    // Must precede the search below: an empty frame that differs from the image set's would
    // otherwise end in an Error.
    if (planFrame.empty()) {
        warn(
            "Treatment plan has no valid coordinate system association with image set, is "
            "treated as a phantom plan.");
        return nullptr;
    }
    if (planFrame == structureSetFrame)
        return nullptr;
    if (registrations.empty())
        throw Error(
            "Frames of Reference of Structure/Image Set and Plan do not match, and no "
            "Registration given.");
    // Direction counts, and the first match wins. With the image set in frame A and the plan in B,
    // a registration from B to A is skipped and one from A to B is returned; links are neither
    // inverted nor chained.
    for (const auto& registration : registrations) {
        if (registration->getFromFrameOfReferenceUID() == imageFrame &&
            registration->getToFrameOfReferenceUID() == planFrame)
            return registration;
    }
    throw Error(
        "Frames of Reference of Structure/Image Set and Plan do not match, none of the "
        "Registrations given provided a link.");
}

void checkPatient(const SessionArguments& settings, const ImageSet& imageSet,
                  const PlanComponents& plan, const std::string& source) {
    // At a level that throws, a differing name stops the import before the ID is compared.
    check(settings.validatePatientName(), imageSet.getPatientName() != plan.getPatientName(),
          "ImageSet PatientName does not match " + source + " treatment plan");
    check(settings.validatePatientID(), imageSet.getPatientID() != plan.getPatientID(),
          "ImageSet PatientID does not match " + source + " treatment plan");
}

void checkPlanAgainstImageSet(const SessionArguments& settings, const ImageSet& imageSet,
                              const PlanComponents& plan) {
    check(settings.validatePlanStudyUID(),
          imageSet.getStudyInstanceUID() != plan.getStudyInstanceUID(),
          "ImageSet StudyUID does not match treatment plan StudyUID");
    // Unlike the study UID, the position has no level in the settings: any difference between the
    // two texts stops the import.
    const std::string imagePosition = ImageSet::patientPositionName(imageSet.getPatientPosition());
    if (imagePosition != plan.getPatientPosition())
        throw Error("ImageSet PatientPosition (" + imagePosition +
                    ") does not match treatment plan PatientPosition (" +
                    plan.getPatientPosition() + ")");
}

}  // namespace importSteps
