#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

// The CT series of a calculation as read: header attributes of the lowest slice, the slices'
// SOP instance UIDs and positions in ascending slice order, the orientation and patient
// position codes, and the geometry of the CT grid. Immutable; a reader that learns more
// builds a new record.
class ImageSet {
public:
    // Orientation codes: the (row, column) direction cosines of the four axis-aligned
    // orientations.
    enum Orientation : int {
        ORIENTATION_HFS = 0,  // (1, 0, 0), (0, 1, 0)
        ORIENTATION_HFP = 1,  // (-1, 0, 0), (0, -1, 0)
        ORIENTATION_FFS = 2,  // (-1, 0, 0), (0, 1, 0)
        ORIENTATION_FFP = 3   // (1, 0, 0), (0, -1, 0)
    };

    enum PatientPosition : int { HFS = 0, HFP = 1, FFS = 2, FFP = 3 };

    ImageSet(const std::string& patientName, const std::string& patientID,
             const std::string& patientBirthDate, const std::string& patientSex,
             const std::string& studyInstanceUID, const std::string& studyDate,
             const std::string& studyTime, const std::string& studyID,
             const std::string& seriesInstanceUID, const std::string& seriesDate,
             const std::string& seriesTime, const std::string& accessionNumber,
             const std::string& imagePositionPatient, const std::string& imageOrientationPatient,
             const std::string& patientPosition, const std::string& frameOfReferenceUID,
             const std::string& manufacturerModelName, const std::string& stationName,
             const std::string& studyDescription, const std::string& convolutionKernel,
             const std::vector<std::string>& sopInstanceUIDs, int orientation,
             int patientPositionCode, double firstVoxelX, double firstVoxelY, double firstVoxelZ,
             double xSpacing, double ySpacing, const std::vector<double>& slicePositions,
             const std::string& specificCharacterSet = std::string());
    ~ImageSet();

    ImageSet(const ImageSet& other);
    ImageSet& operator=(const ImageSet& other);

    const std::string& getPatientName() const;
    const std::string& getPatientID() const;
    const std::string& getPatientBirthDate() const;
    const std::string& getPatientSex() const;
    const std::string& getStudyInstanceUID() const;
    const std::string& getSeriesInstanceUID() const;
    // All values as stored, separated by backslashes.
    const std::string& getImagePositionPatientText() const;
    const std::string& getImageOrientationPatientText() const;
    const std::string& getPatientPositionText() const;
    const std::string& getFrameOfReferenceUID() const;
    const std::string& getStudyDate() const;
    const std::string& getStudyTime() const;
    const std::string& getStudyID() const;
    const std::string& getSeriesDate() const;
    const std::string& getSeriesTime() const;
    const std::string& getAccessionNumber() const;
    const std::string& getStudyDescription() const;
    const std::string& getConvolutionKernel() const;
    const std::string& getManufacturerModelName() const;
    const std::string& getStationName() const;
    // The series' character set, all values as stored; empty for the default repertoire.
    const std::string& getSpecificCharacterSet() const;

    // One per slice, ascending slice position; empty in a header-only record.
    const std::vector<std::string>& getSOPInstanceUIDs() const;
    int getOrientation() const;
    int getPatientPosition() const;
    // x, y, z of the first voxel in mm; z is the lowest slice position.
    const std::array<double, 3>& getImagePosition() const;
    // x spacing (between columns), then y spacing (between rows), in mm.
    const std::array<double, 2>& getPixelSpacing() const;
    // Ascending, not necessarily even; equal positions may repeat.
    const std::vector<double>& getSlicePositions() const;

    // "1/0/0/0/1/0" and the like; "INVALID" outside 0 to 3.
    static std::string orientationText(int code);
    // "HFS", "HFP", "FFS", "FFP"; "INVALID" outside 0 to 3.
    static std::string patientPositionName(int code);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
