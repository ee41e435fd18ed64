#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/ControlPointComponents.h"
#include "DesktopClientDICOM/DicomReaderError.h"

// One imported beam with its control points. Read-only after construction except for
// the beam-model identity and its two corrections, which the beam-model assignment sets.
class BeamComponents {
public:
    enum class Code { TooFewControlPoints, MixedNominalBeamEnergy };

    class Error : public DicomReaderError<Code> {
    public:
        // The message is "DICOM-RT-Plan: " followed by text.
        Error(Code code, const std::string& text);
    };

    // Wedge codes of WedgeType; 1 is not used.
    enum WedgeCode : std::int32_t {
        NO_WEDGE = 0,
        MOTORIZED_WEDGE = 2,
        SIEMENS_VIRTUAL_WEDGE = 3,
        SIEMENS_OTHER_WEDGE = 4,
        VARIAN_ENHANCED_DYNAMIC_WEDGE = 5,
        VARIAN_OTHER_WEDGE = 6
    };

    using Point = std::array<double, 3>;

    // Needs at least two control points, all of one nominal beam energy, which becomes
    // the beam's.
    BeamComponents(std::int32_t beamNumber, const std::string& beamName,
                   const std::string& beamType, const std::string& treatmentMachineName,
                   const std::string& fluenceModeID, double finalCumulativeMetersetWeight,
                   double beamMeterset, std::int32_t numberOfFractions, std::int32_t wedgeType,
                   double wedgeAngle, const std::vector<double>& leafPositionBoundaries,
                   const std::vector<ControlPointComponents>& controlPoints, double beamDose,
                   const Point& beamDoseSpecificationPoint);
    ~BeamComponents();

    BeamComponents(const BeamComponents&) = delete;
    BeamComponents& operator=(const BeamComponents&) = delete;

    std::int32_t getBeamNumber() const;
    const std::string& getBeamName() const;
    const std::string& getBeamType() const;
    const std::string& getTreatmentMachineName() const;
    double getNominalBeamEnergy() const;
    const std::string& getFluenceModeID() const;
    double getFinalCumulativeMetersetWeight() const;
    double getBeamMeterset() const;
    std::int32_t getNumberOfFractions() const;
    std::int32_t getWedgeType() const;
    double getWedgeAngle() const;
    const std::vector<double>& getLeafPositionBoundaries() const;
    const std::vector<ControlPointComponents>& getControlPoints() const;
    double getBeamDose() const;
    const Point& getBeamDoseSpecificationPoint() const;
    const std::string& getBeamModelID() const;
    double getLeafOffsetCorrection() const;
    double getDoseCalibrationCorrection() const;

    void setBeamModelID(const std::string& beamModelID);
    void setLeafOffsetCorrection(double millimetres);
    void setDoseCalibrationCorrection(double factor);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
