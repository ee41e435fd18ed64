#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/StructureSetRoi.h"
#include "plancalc/frame/DensityOverrideRange.h"
#include "plancalc/frame/RoiDensitySetting.h"

// The regions of interest of a patient with the identifiers that tie them to the patient, the
// study, the CT images and the frame of reference. Owns its ROIs; a removed ROI is destroyed
// at once, so references handed out stay valid only while their ROI is in the set.
class StructureSet {
public:
    using RoiList = std::vector<std::unique_ptr<StructureSetRoi>>;

    // Takes over `rois` (left empty); a null list throws std::runtime_error.
    StructureSet(const std::string& patientID, const std::string& patientName,
                 const std::string& studyInstanceUID, const std::string& sopInstanceUID,
                 const std::vector<std::string>& referencedSOPInstanceUIDs,
                 const std::string& frameOfReferenceUID, std::unique_ptr<RoiList>& rois);
    ~StructureSet();

    StructureSet(const StructureSet&) = delete;
    StructureSet& operator=(const StructureSet&) = delete;

    const std::string& getPatientID() const;
    const std::string& getPatientName() const;
    const std::string& getStudyInstanceUID() const;
    // Of the structure-set file; empty for a set built from the image set.
    const std::string& getSOPInstanceUID() const;
    const std::string& getFrameOfReferenceUID() const;
    // The CT images the contours were drawn on.
    const std::vector<std::string>& getReferencedSOPInstanceUIDs() const;
    RoiList& getRois();
    const RoiList& getRois() const;

    // Applies the ROI density settings (matched by upper-cased name, the last match wins; a
    // negative density erases the ROI with a Notification record), then maps every override
    // into the first metal window that holds it. Does nothing without settings.
    void applyDensitySettings(const std::vector<RoiDensitySetting>& settings,
                              const std::vector<DensityOverrideRange>& windows);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
