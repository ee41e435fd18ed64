#pragma once

#include <array>
#include <optional>
#include <string>

#include "DesktopClientDICOM/DicomError.h"
#include "DesktopClientDICOM/ImageSet.h"
#include "dosewire/CubicArray.h"
#include "dosewire/GridSize.h"
#include "dosewire/MCCalibrationMethod.h"
#include "dosewire/UncertaintyContainer.h"

// Writes the summed dose of a run as one DICOM RT Dose file (Explicit VR Little Endian) with
// the patient and study of the CT series. Keeps no state.
class DoseWriter {
public:
    // Writes nothing to the client log.
    class Error : public DicomError {
    public:
        using DicomError::DicomError;
    };

    // The prefix of the UIDs the writer generates; a build setting.
    static const char* const UID_ROOT;
    // Rows and Columns are 16-bit: wider or higher grids are refused.
    static const std::size_t MAX_EXTENT = 65535;

    // `dose` is in Gy on the grid of the patient coordinate system (width columns along x,
    // height rows along y, depth frames along z); `origin` is the centre of its first voxel in
    // patient coordinates (mm). An empty `fileName` gives "RD." + SOP instance UID + ".dcm".
    // The image set's StudyInstanceUID and `frameOfReferenceUID` are written exactly as read,
    // also when empty or not a UID, so that the dose links to its CT. `planSOPInstanceUID` is
    // the DICOM RT Plan's, written as read into the plan reference, or none when no DICOM plan
    // stands for the run's plan (a CyberKnife export without one): then the reference is left
    // out. An infinite dose is refused; a file that cannot be written completely (a full disk)
    // is removed and raises Error. Returns the path of the written file.
    static std::string writeDose(
        const ImageSet& imageSet, const std::optional<std::string>& planSOPInstanceUID,
        const std::string& frameOfReferenceUID, const Tavri::CubicArray<float>& dose,
        const Tavri::GridSize& voxelSize, const Tavri::UncertaintyContainer& uncertainty,
        const Tavri::MCCalibrationMethod& calibration, const std::string& beamModelDescription,
        const std::array<double, 3>& origin, const std::string& outputDirectory,
        const std::string& fileName);

    // Non-empty, at most 64 characters, digits in dot-separated components, none of them empty.
    static bool isUID(const std::string& text);
};
