/*
 * Keeps what was read from a CT series, as a value that can be copied: the constructor stores its
 * arguments in a private Impl without checking or converting them, and the getters hand out
 * references or plain codes. Position and orientation are kept twice, as the texts of the series
 * and as numbers or codes, and nothing here makes the two agree; that is up to whoever constructs
 * the object. Two helpers turn the codes into text.
 */
#include "DesktopClientDICOM/ImageSet.h"

// Filled by position in the constructor. The order differs from that of the constructor's
// parameters, and most fields are strings, so a swapped pair would compile and mix up, say, a
// study value with a series value.
struct ImageSet::Impl {
    std::string patientName;
    std::string patientID;
    std::string patientBirthDate;
    std::string patientSex;
    std::string studyInstanceUID;
    std::string seriesInstanceUID;
    std::string imagePositionPatient;
    std::string imageOrientationPatient;
    std::string patientPosition;
    std::string frameOfReferenceUID;
    std::string studyDate;
    std::string studyTime;
    std::string studyID;
    std::string seriesDate;
    std::string seriesTime;
    std::string accessionNumber;
    std::string studyDescription;
    std::string convolutionKernel;
    std::string manufacturerModelName;
    std::string stationName;
    std::vector<std::string> sopInstanceUIDs;
    // The numeric side starts here: codes and coordinates beside the texts imagePositionPatient,
    // imageOrientationPatient and patientPosition above.
    int orientation;
    int patientPositionCode;
    std::array<double, 3> imagePosition;
    std::array<double, 2> pixelSpacing;
    // Kept in the caller's order; its length is not compared with that of sopInstanceUIDs.
    std::vector<double> slicePositions;
    std::string specificCharacterSet;
};

ImageSet::ImageSet(
    const std::string& patientName, const std::string& patientID,
    const std::string& patientBirthDate, const std::string& patientSex,
    const std::string& studyInstanceUID, const std::string& studyDate, const std::string& studyTime,
    const std::string& studyID, const std::string& seriesInstanceUID, const std::string& seriesDate,
    const std::string& seriesTime, const std::string& accessionNumber,
    const std::string& imagePositionPatient, const std::string& imageOrientationPatient,
    const std::string& patientPosition, const std::string& frameOfReferenceUID,
    const std::string& manufacturerModelName, const std::string& stationName,
    const std::string& studyDescription, const std::string& convolutionKernel,
    const std::vector<std::string>& sopInstanceUIDs, int orientation, int patientPositionCode,
    double firstVoxelX, double firstVoxelY, double firstVoxelZ, double xSpacing, double ySpacing,
    const std::vector<double>& slicePositions, const std::string& specificCharacterSet)
    : impl_(new Impl{patientName,
                     patientID,
                     patientBirthDate,
                     patientSex,
                     studyInstanceUID,
                     seriesInstanceUID,
                     imagePositionPatient,
                     imageOrientationPatient,
                     patientPosition,
                     frameOfReferenceUID,
                     studyDate,
                     studyTime,
                     studyID,
                     seriesDate,
                     seriesTime,
                     accessionNumber,
                     studyDescription,
                     convolutionKernel,
                     manufacturerModelName,
                     stationName,
                     sopInstanceUIDs,
                     orientation,
                     patientPositionCode,
                     {firstVoxelX, firstVoxelY, firstVoxelZ},
                     {xSpacing, ySpacing},
                     slicePositions,
                     specificCharacterSet}) {}

// Placed here because deleting Impl needs its complete type.
ImageSet::~ImageSet() = default;

// A deep copy: the two sets share nothing afterwards, so either may be changed or destroyed alone.
ImageSet::ImageSet(const ImageSet& other) : impl_(new Impl(*other.impl_)) {}

// The new Impl is built before reset deletes the old one, so a failed allocation leaves the target
// as it was. References obtained from its getters earlier are invalid after the assignment.
ImageSet& ImageSet::operator=(const ImageSet& other) {
    if (this != &other)
        impl_.reset(new Impl(*other.impl_));
    return *this;
}

const std::string& ImageSet::getPatientName() const {
    return impl_->patientName;
}
const std::string& ImageSet::getPatientID() const {
    return impl_->patientID;
}
const std::string& ImageSet::getPatientBirthDate() const {
    return impl_->patientBirthDate;
}
const std::string& ImageSet::getPatientSex() const {
    return impl_->patientSex;
}
const std::string& ImageSet::getStudyInstanceUID() const {
    return impl_->studyInstanceUID;
}
const std::string& ImageSet::getSeriesInstanceUID() const {
    return impl_->seriesInstanceUID;
}
// The text as passed in; getImagePosition gives the three numbers.
const std::string& ImageSet::getImagePositionPatientText() const {
    return impl_->imagePositionPatient;
}
const std::string& ImageSet::getImageOrientationPatientText() const {
    return impl_->imageOrientationPatient;
}
const std::string& ImageSet::getPatientPositionText() const {
    return impl_->patientPosition;
}
const std::string& ImageSet::getFrameOfReferenceUID() const {
    return impl_->frameOfReferenceUID;
}
const std::string& ImageSet::getStudyDate() const {
    return impl_->studyDate;
}
const std::string& ImageSet::getStudyTime() const {
    return impl_->studyTime;
}
const std::string& ImageSet::getStudyID() const {
    return impl_->studyID;
}
const std::string& ImageSet::getSeriesDate() const {
    return impl_->seriesDate;
}
const std::string& ImageSet::getSeriesTime() const {
    return impl_->seriesTime;
}
const std::string& ImageSet::getAccessionNumber() const {
    return impl_->accessionNumber;
}
const std::string& ImageSet::getStudyDescription() const {
    return impl_->studyDescription;
}
const std::string& ImageSet::getConvolutionKernel() const {
    return impl_->convolutionKernel;
}
const std::string& ImageSet::getManufacturerModelName() const {
    return impl_->manufacturerModelName;
}
const std::string& ImageSet::getStationName() const {
    return impl_->stationName;
}

// May be empty; DoseWriter then leaves the element out of its file.
const std::string& ImageSet::getSpecificCharacterSet() const {
    return impl_->specificCharacterSet;
}
const std::vector<std::string>& ImageSet::getSOPInstanceUIDs() const {
    return impl_->sopInstanceUIDs;
}
// A code that orientationText can turn into direction cosines.
int ImageSet::getOrientation() const {
    return impl_->orientation;
}
int ImageSet::getPatientPosition() const {
    return impl_->patientPositionCode;
}
const std::array<double, 3>& ImageSet::getImagePosition() const {
    return impl_->imagePosition;
}
// x first, then y, the reverse of the order in DICOM's Pixel Spacing element.
const std::array<double, 2>& ImageSet::getPixelSpacing() const {
    return impl_->pixelSpacing;
}
const std::vector<double>& ImageSet::getSlicePositions() const {
    return impl_->slicePositions;
}

// Gives the direction of a row and then of a column, three cosines each, parted by slashes and not
// by DICOM's backslashes. Against HFS, HFP turns both x and y round, FFS only x and FFP only y. An
// unknown code yields "INVALID" rather than an exception, so callers must compare if they need to
// know.
std::string ImageSet::orientationText(int code) {
    switch (code) {
        case ORIENTATION_HFS:
            return "1/0/0/0/1/0";
        case ORIENTATION_HFP:
            return "-1/0/0/0/-1/0";
        case ORIENTATION_FFS:
            return "-1/0/0/0/1/0";
        case ORIENTATION_FFP:
            return "1/0/0/0/-1/0";
        default:
            return "INVALID";
    }
}

// Expects the HFS, HFP, FFS and FFP constants, not the ORIENTATION_ ones of orientationText; other
// codes also give "INVALID".
std::string ImageSet::patientPositionName(int code) {
    switch (code) {
        case HFS:
            return "HFS";
        case HFP:
            return "HFP";
        case FFS:
            return "FFS";
        case FFP:
            return "FFP";
        default:
            return "INVALID";
    }
}
