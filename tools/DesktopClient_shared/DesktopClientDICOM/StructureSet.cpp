/*
 * Keeps a patient's regions of interest and their identifiers in a private struct; the getters
 * return references into it, so they are valid only as long as the set lives. Density settings are
 * applied in two passes over the list: the first sets or erases ROIs by name, the second maps the
 * resulting densities through the override windows. The order matters, because the windows must
 * see the densities that the settings have just assigned.
 */
#include "DesktopClientDICOM/StructureSet.h"

#include <stdexcept>

#include "DesktopClientDICOM/private/ClientLogRecord.h"
#include "plancalc/frame/upperCased.h"

struct StructureSet::Impl {
    std::string patientID;
    std::string patientName;
    std::string studyInstanceUID;
    std::string sopInstanceUID;
    std::vector<std::string> referencedSOPInstanceUIDs;
    std::string frameOfReferenceUID;
    std::unique_ptr<RoiList> rois;

    void applyDensitySettings(const std::vector<RoiDensitySetting>& settings,
                              const std::vector<DensityOverrideRange>& windows);
};

StructureSet::StructureSet(const std::string& patientID, const std::string& patientName,
                           const std::string& studyInstanceUID, const std::string& sopInstanceUID,
                           const std::vector<std::string>& referencedSOPInstanceUIDs,
                           const std::string& frameOfReferenceUID, std::unique_ptr<RoiList>& rois) {
    if (!rois)
        throw std::runtime_error("Invalid Allocation of StructureSet");
    // The braces are evaluated left to right and the list is moved last, so a string copy that
    // throws leaves the caller's list in place.
    impl_.reset(new Impl{patientID, patientName, studyInstanceUID, sopInstanceUID,
                         referencedSOPInstanceUIDs, frameOfReferenceUID, std::move(rois)});
}

StructureSet::~StructureSet() = default;

const std::string& StructureSet::getPatientID() const {
    return impl_->patientID;
}
const std::string& StructureSet::getPatientName() const {
    return impl_->patientName;
}
const std::string& StructureSet::getStudyInstanceUID() const {
    return impl_->studyInstanceUID;
}
const std::string& StructureSet::getSOPInstanceUID() const {
    return impl_->sopInstanceUID;
}
const std::string& StructureSet::getFrameOfReferenceUID() const {
    return impl_->frameOfReferenceUID;
}
const std::vector<std::string>& StructureSet::getReferencedSOPInstanceUIDs() const {
    return impl_->referencedSOPInstanceUIDs;
}
StructureSet::RoiList& StructureSet::getRois() {
    return *impl_->rois;
}
const StructureSet::RoiList& StructureSet::getRois() const {
    return *impl_->rois;
}

void StructureSet::applyDensitySettings(const std::vector<RoiDensitySetting>& settings,
                                        const std::vector<DensityOverrideRange>& windows) {
    if (!settings.empty())
        impl_->applyDensitySettings(settings, windows);
}

void StructureSet::Impl::applyDensitySettings(const std::vector<RoiDensitySetting>& settings,
                                              const std::vector<DensityOverrideRange>& windows) {
    RoiList& list = *rois;
    // The loop header does not advance: erase returns the next ROI, and a further step would skip
    // it.
    for (auto roi = list.begin(); roi != list.end();) {
        const std::string key = upperCasedAscii((*roi)->getName());
        const RoiDensitySetting* match = nullptr;
        for (const RoiDensitySetting& setting : settings)
            if (upperCasedAscii(setting.ROI) == key)
                match = &setting;
        if (match == nullptr) {
            ++roi;
        } else if (match->Density >= 0.0f) {
            (*roi)->setDensity(match->Density);
            (*roi)->setPriority(match->Priority);
            ++roi;
        } else {
            // Logged before the erase, which destroys the ROI and its name.
            logErasedRoi((*roi)->getName());
            roi = list.erase(roi);
        }
    }
    // This pass covers the whole remaining list, including ROIs no setting named, whose density
    // may come from elsewhere. A negative density means no override and is left alone.
    for (const auto& roi : list) {
        const float density = roi->getDensity();
        if (density < 0.0f)
            continue;
        for (const DensityOverrideRange& window : windows) {
            // Both ends belong to the window. With windows 2 to 4 and 4 to 8, a density of 4 lies
            // in both and takes the first one's assigned density; the break keeps the second from
            // replacing it.
            if (window.minimum <= density && density <= window.maximum) {
                roi->setDensity(window.assignedDensity);
                break;
            }
        }
    }
}
