#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plancalc/translation/cyberknife/CKBeamComponents.h"

// A CyberKnife plan as read from the planning system's export: identity, planning-CT
// geometry, prescription, reference point and the delivered beams in plan-file order.
// Filled once at construction; owns its beams.
class CKPlanComponents {
public:
    using Point = std::array<double, 3>;
    using Size = std::array<std::int32_t, 3>;
    using BeamList = std::vector<std::unique_ptr<CKBeamComponents>>;

    struct Values {
        std::string patientName;
        std::string patientID;
        std::string treatmentMachineName;
        std::string planName;
        std::string lastModifiedBy;
        Point imageOrigin{};   // mm, DICOM patient frame
        Point imageSpacing{};  // mm, along x, y, z
        Size imageSize{};      // voxels, along x, y, z
        std::string studyInstanceUID;
        std::int32_t numberOfFractions = 0;
        double prescribedDose = 0.0;
        double prescribedPercentage = 100.0;
        std::string prescribedVoiName;
        Point referencePoint{};  // DICOM patient frame
        double referenceDose = 0.0;
    };

    CKPlanComponents(Values values, BeamList beams);

    CKPlanComponents(const CKPlanComponents&) = delete;
    CKPlanComponents& operator=(const CKPlanComponents&) = delete;

    const std::string& getPatientName() const { return values_.patientName; }
    const std::string& getPatientID() const { return values_.patientID; }
    const std::string& getTreatmentMachineName() const { return values_.treatmentMachineName; }
    const std::string& getPlanName() const { return values_.planName; }
    const std::string& getLastModifiedBy() const { return values_.lastModifiedBy; }
    const Point& getImageOrigin() const { return values_.imageOrigin; }
    const Point& getImageSpacing() const { return values_.imageSpacing; }
    const Size& getImageSize() const { return values_.imageSize; }
    const std::string& getStudyInstanceUID() const { return values_.studyInstanceUID; }
    std::int32_t getNumberOfFractions() const { return values_.numberOfFractions; }
    double getPrescribedDose() const { return values_.prescribedDose; }
    double getPrescribedPercentage() const { return values_.prescribedPercentage; }
    const std::string& getPrescribedVoiName() const { return values_.prescribedVoiName; }
    const Point& getReferencePoint() const { return values_.referencePoint; }
    double getReferenceDose() const { return values_.referenceDose; }
    // Empty only when every beam of the plan file has weight 0.
    const BeamList& getBeams() const { return beams_; }

private:
    const Values values_;
    const BeamList beams_;
};
