#pragma once

#include <memory>
#include <string>

#include "DesktopClientDICOM/DicomError.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "DesktopClientDICOM/TomoPlanComponents.h"

// Reader of DICOM RT Plan files: linear-accelerator plans (standard and Halcyon SOP class)
// into PlanComponents, TomoTherapy plans into TomoPlanComponents and on into
// PlanComponents. Holds no state; each call owns the file it loads until it returns and
// keeps the DICOM library's console messages off the error stream meanwhile (main thread
// only, as DcmtkLogCapture says). A number that reaches the dose and is not finite, and a
// last CumulativeMetersetWeight that misses FinalCumulativeMetersetWeight, are refused
// naming the beam by its BeamNumber.
class PlanReader {
public:
    // The message is "DICOM-RT-Plan input: " + ": " + text; an error caught by an outer
    // reading step is kept as the nested cause of the outer one.
    class Error : public DicomError {
    public:
        explicit Error(const std::string& text);
    };

    static std::unique_ptr<PlanComponents> getPlanComponents(const std::string& path);
    static std::unique_ptr<TomoPlanComponents> getTomoPlanComponents(const std::string& path);
    // A PlanComponents of data source type Tomotherapy for the checks and summaries.
    static std::unique_ptr<PlanComponents> getPlanComponentsFromTomoPlan(
        const TomoPlanComponents& tomoPlan);

    // Adds the private TomoTherapy attributes to DCMTK's data dictionary under its lock,
    // so that files in implicit VR are parsed with their VRs; safe to repeat.
    static void registerTomoPrivateTags();
};
