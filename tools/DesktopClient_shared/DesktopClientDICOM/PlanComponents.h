#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/BeamComponents.h"
#include "DesktopClientDICOM/DicomReaderError.h"
#include "plancalc/frame/Dictionary.h"

// The imported treatment plan, whatever it came from: identity, fractions, prescription
// and the beams in plan order. Owns its beams.
class PlanComponents {
public:
    enum class Code { NoBeams, MixedTreatmentMachineName, MissingBeam };

    class Error : public DicomReaderError<Code> {
    public:
        // The message is "DICOM-RT-Plan: " followed by text.
        Error(Code code, const std::string& text);
    };

    enum class QuietCode {
        InvalidLeafOffsetCorrection,
        InvalidDoseCalibrationCorrection,
        UnconvertibleCorrection,
        CorrectionOutOfRange,
        InvalidNominalBeamEnergy
    };

    // A failure of the beam-model assignment; its text goes to the caller unchanged.
    class QuietError : public DicomReaderError<QuietCode> {
    public:
        using DicomReaderError<QuietCode>::DicomReaderError;
    };

    enum DataSourceType : std::int32_t {
        Dicom = 0,
        DicomHalcyon = 1,
        CyberKnife = 2,
        Tomotherapy = 3
    };

    // "DICOM", "DICOM HALCYON", "CyberKnife", "Tomotherapy"; empty for another code.
    static std::string dataSourceTypeText(std::int32_t type);

    using BeamList = std::vector<std::unique_ptr<BeamComponents>>;

    // Takes the beams over; needs at least one, all of one treatment machine name.
    PlanComponents(std::int32_t dataSourceType, const std::string& patientName,
                   const std::string& patientID, const std::string& rtPlanLabel,
                   const std::string& rtPlanName, const std::string& operatorsName,
                   const std::string& studyInstanceUID, const std::string& sopInstanceUID,
                   const std::string& referencedStructureSetUID,
                   const std::string& frameOfReferenceUID, const std::string& patientPosition,
                   std::int32_t numberOfFractions, double actualPrescriptionDose,
                   double prescriptionPercentage, const std::string& prescriptionAnnotation,
                   BeamList beams);
    ~PlanComponents();

    PlanComponents(const PlanComponents&) = delete;
    PlanComponents& operator=(const PlanComponents&) = delete;

    std::int32_t getDataSourceType() const;
    const std::string& getPatientName() const;
    const std::string& getPatientID() const;
    const std::string& getTreatmentMachineName() const;
    const std::string& getRTPlanLabel() const;
    const std::string& getRTPlanName() const;
    const std::string& getOperatorsName() const;
    const std::string& getStudyInstanceUID() const;
    const std::string& getSOPInstanceUID() const;
    const std::string& getReferencedStructureSetUID() const;
    const std::string& getFrameOfReferenceUID() const;
    const std::string& getPatientPosition() const;
    std::int32_t getNumberOfFractions() const;
    double getActualPrescriptionDose() const;
    double getPrescriptionPercentage() const;
    const std::string& getPrescriptionAnnotation() const;
    const BeamList& getBeamComponents() const;

    // Assigns every beam its beam model and corrections from the beam-model dictionary,
    // keyed by machine name, energy in whole MV and fluence mode. Throws QuietError, also
    // for a beam without an energy that a whole number of MV can stand for.
    void setBeamModelID(const Dictionary& dictionary);
    // The one beam model of the run for every beam; corrections stay as they are. The
    // beams' energies are checked as by setBeamModelID before anything is set.
    void setAllBeamModelIDs(const std::string& beamModelID);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
