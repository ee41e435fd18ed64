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

    // What one RT Dose file is written from; the pointers are borrowed for the call.
    struct Inputs {
        // Patient, study and character set of the CT series. Its StudyInstanceUID is written
        // exactly as read, also when empty or not a UID, so that the dose links to its CT.
        const ImageSet* imageSet;
        // The DICOM RT Plan's SOP instance UID, written as read into the plan reference, or
        // none when no DICOM plan stands for the run's plan (a CyberKnife export without one):
        // then the reference is left out.
        std::optional<std::string> planSOPInstanceUID;
        std::string frameOfReferenceUID;  // written exactly as read, like the study
        // In Gy on the grid of the patient coordinate system: width columns along x, height
        // rows along y, depth frames along z.
        const Tavri::CubicArray<float>* dose;
        Tavri::GridSize voxelSize;
        Tavri::UncertaintyContainer uncertainty;
        Tavri::MCCalibrationMethod calibration;
        std::string beamModelDescription;  // appended to the dose comment
        std::array<double, 3> origin;      // centre of the first voxel, patient coordinates, mm
        std::string outputDirectory;       // empty: the working directory
        std::string fileName;              // empty: "RD." + SOP instance UID + ".dcm"
    };

    // An infinite dose is refused; a file that cannot be written completely (a full disk) is
    // removed and raises Error. Returns the path of the written file.
    static std::string writeDose(const Inputs& inputs);

    // Non-empty, at most 64 characters, digits in dot-separated components, none of them empty.
    static bool isUID(const std::string& text);
};
