#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/DicomReaderError.h"
#include "DesktopClientDICOM/TomoControlPoint.h"

// One TomoTherapy beam as read: helical or fixed-angle delivery with its control points.
class TomoBeamComponents {
public:
    enum class Code { HelicalWithStaticGantry, FixedWithVariableGantry, TooFewControlPoints };

    class Error : public DicomReaderError<Code> {
    public:
        // The message is "DICOM-RT-TOMO-Plan: " followed by text.
        Error(Code code, const std::string& text);
    };

    enum PlanGeometry : std::int32_t { HELICAL = 0, FIXED_ANGLE = 1, UNDETERMINED = 2 };

    // An UNDETERMINED geometry is decided from the gantry angles: FIXED_ANGLE when they
    // never change, else HELICAL with the gantry period of 51 projections.
    TomoBeamComponents(std::int32_t beamNumber, const std::string& beamDescription,
                       const std::string& treatmentMachineName, double beamMeterset,
                       std::int32_t numberOfFractions, std::int32_t planGeometry,
                       double gantryPeriod, const std::vector<TomoControlPoint>& controlPoints);
    ~TomoBeamComponents();

    TomoBeamComponents(const TomoBeamComponents&) = delete;
    TomoBeamComponents& operator=(const TomoBeamComponents&) = delete;

    std::int32_t getBeamNumber() const;
    const std::string& getBeamDescription() const;
    // "HELICAL", "FIXED" or "UNDEFINED".
    const std::string& getPlanGeometryText() const;
    const std::string& getTreatmentMachineName() const;
    double getBeamMeterset() const;  // beam-on time, minutes
    std::int32_t getNumberOfFractions() const;
    std::int32_t getPlanGeometry() const;
    double getGantryPeriod() const;  // seconds per rotation
    const std::vector<TomoControlPoint>& getControlPoints() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
