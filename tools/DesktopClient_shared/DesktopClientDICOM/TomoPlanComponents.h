/*
 * Declares a read-only plan that is complete once its constructor returns. Construction validates
 * the beams and throws Error on failure, so code holding a plan need not repeat those checks. The
 * data sits behind a private Impl pointer, which keeps its layout out of the files that include
 * this header.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/DicomReaderError.h"
#include "DesktopClientDICOM/TomoBeamComponents.h"

// A TomoTherapy plan as read, with the beams it owns.
class TomoPlanComponents {
public:
    // The constructor tests for NoBeams first, then MissingBeam, then MixedTreatmentMachineName,
    // and reports only the first that applies.
    enum class Code { NoBeams, MixedTreatmentMachineName, MissingBeam };

    class Error : public DicomReaderError<Code> {
    public:
        // The message is "DICOM-RT-TOMO-Plan: " followed by text.
        Error(Code code, const std::string& text);
    };

    using BeamList = std::vector<std::unique_ptr<TomoBeamComponents>>;

    // Takes the beams over; needs at least one, all of one treatment machine name.
    TomoPlanComponents(const std::string& patientName, const std::string& patientID,
                       const std::string& rtPlanLabel, const std::string& rtPlanName,
                       const std::string& operatorsName, const std::string& studyInstanceUID,
                       const std::string& sopInstanceUID,
                       const std::string& referencedStructureSetUID,
                       const std::string& frameOfReferenceUID, const std::string& patientPosition,
                       std::int32_t numberOfFractions, double prescriptionDose,
                       double prescriptionPercentage, const std::string& prescriptionAnnotation,
                       BeamList beams);
    ~TomoPlanComponents();

    // With copying deleted, no move operations are generated either, so a plan is handed around by
    // reference or by a smart pointer.
    TomoPlanComponents(const TomoPlanComponents&) = delete;
    TomoPlanComponents& operator=(const TomoPlanComponents&) = delete;

    const std::string& getPatientName() const;
    const std::string& getPatientID() const;
    // Not a constructor argument: it is taken from the beams, which all share it.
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
    double getPrescriptionDose() const;
    double getPrescriptionPercentage() const;
    const std::string& getPrescriptionAnnotation() const;
    // The plan keeps ownership, so pointers to its beams must not outlive it.
    const BeamList& getBeams() const;

private:
    // Incomplete here, which is why the destructor is defined in the source file.
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
