/*
 * Checks single CT slices and whole series read through DCMTK, and refuses bad input by throwing
 * ImageSetReader::Error with a code and the file's path. createImage takes one loaded file through
 * the slice checks in a fixed order, decompression first, and gathers what the series needs into
 * an Image. validateImages then compares the gathered images with the first in the list, which
 * needs their decoded dimensions filled in beforehand. ImageSetReader::readHeader stands apart: it
 * builds an ImageSet from one dataset's patient, study and series attributes, sharing the text and
 * orientation helpers and the tolerance.
 */
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/private/ClientLogRecord.h"
#include "DesktopClientDICOM/private/DatasetAccess.h"
#include "DesktopClientDICOM/private/ImageSetReading.h"
#include "plancalc/frame/upperCased.h"

namespace imagesetreading {

namespace {

// The comparison is with the whole text, so a UID that merely starts with this one, such as that
// of Enhanced CT Image Storage, is refused too.
const char* const CT_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.2";
// Direction cosines, positions (mm) and spacings (mm) agree within this.
const double TOLERANCE = 0.001;

std::string missingTag(const std::string& keyword, const std::string& path) {
    return "Error reading mandatory Dicom-tag (" + keyword + ") from '" + path + "'.";
}

std::string missingEntry(const std::string& entry, const std::string& path) {
    return "Error reading mandatory Dicom-tag entry (" + entry + ") from '" + path + "'.";
}

// The result of readText is dropped on purpose: a missing optional attribute is not an error here.
std::string optionalText(DcmDataset& dataset, const DcmTagKey& tag) {
    std::string text;
    readText(dataset, tag, text);
    return text;
}

// The first three values are the direction cosines along a row, the last three those along a
// column. The six are read one by one so that the message can name the first absent or non-finite
// one by its 0-based index. Both createImage and readHeader depend on this check.
std::array<double, 6> readOrientationComponents(DcmDataset& dataset, const std::string& path) {
    std::array<double, 6> c{};
    for (unsigned i = 0; i < 6; ++i)
        if (!readFinite(dataset, DCM_ImageOrientationPatient, i, c[i]))
            throw Error(Code::OrientationComponent,
                        "Error reading mandatory Dicom-tag entry (ImageOrientationPatient) from '" +
                            path + "': no entry with component index '" + std::to_string(i) + "'.");
    return c;
}

// Rows are checked first, then columns, then bits, so a file lacking several is refused for the
// first of them. The outputs may be used only when this returns.
void readDimensions(DcmDataset& dataset, const std::string& path, Uint16& rows, Uint16& columns,
                    Uint16& bitsAllocated) {
    if (dataset.findAndGetUint16(DCM_Rows, rows).bad())
        throw Error(Code::MissingAttribute, missingTag("Rows", path));
    if (dataset.findAndGetUint16(DCM_Columns, columns).bad())
        throw Error(Code::MissingAttribute, missingTag("Columns", path));
    if (dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad())
        throw Error(Code::MissingAttribute, missingTag("BitsAllocated", path));
}

// Compressed pixels are decoded in place and then checked like uncompressed ones. The size
// they announce is bounded first, so that a small file cannot claim a huge image.
void decompress(DcmDataset& dataset, const std::string& path) {
    // Uncompressed files need no work. A file without pixel data also passes here and is refused
    // by validatePixelData as missing the attribute.
    if (!DcmXfer(dataset.getOriginalXfer()).isEncapsulated() || !dataset.tagExists(DCM_PixelData))
        return;
    Uint16 rows = 0, columns = 0, bitsAllocated = 0, samples = 1;
    readDimensions(dataset, path, rows, columns, bitsAllocated);
    // An absent or zero sample count is taken as 1; a factor of 0 would make the announced size 0
    // and let the file slip under the bound.
    if (dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples < 1)
        samples = 1;
    // Absent, zero and negative counts all become one frame. A negative number must not reach the
    // cast to unsigned below, where it would turn into an enormous factor.
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    // Bits are rounded up to whole bytes, so 12 bits count as 2. A 512 x 512 slice of 16 bits with
    // one sample and one frame gives 512 * 512 * 2 = 524288 bytes.
    const unsigned long long bytes = static_cast<unsigned long long>(rows) * columns *
                                     ((bitsAllocated + 7u) / 8u) * samples *
                                     static_cast<unsigned long long>(frames);
    if (bytes > ImageSetReader::MAX_DECODED_BYTES)
        throw Error(Code::PixelDataTooLarge, "Compressed pixel data of '" + path + "' announces " +
                                                 std::to_string(bytes) + " bytes, more than the " +
                                                 std::to_string(ImageSetReader::MAX_DECODED_BYTES) +
                                                 " accepted.");
    // The decoder for the file's compression must already be registered with DCMTK, which is not
    // done here. Both the conversion and the ability to write the dataset uncompressed are
    // required; after that the pixel data can be measured like that of a plain file.
    if (dataset.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
        !dataset.canWriteXfer(EXS_LittleEndianExplicit))
        throw Error(Code::NotDecompressible,
                    "Could not decompress the pixel data of '" + path + "'.");
}

// Must run after decompress, since the length of compressed data says nothing about rows and
// columns.
void validatePixelData(DcmDataset& dataset, const std::string& path) {
    const Uint8* pixels = nullptr;
    unsigned long length = 0;
    if (dataset.findAndGetUint8Array(DCM_PixelData, pixels, &length).bad())
        throw Error(Code::MissingAttribute, missingTag("PixelData", path));
    Uint16 rows = 0, columns = 0, bitsAllocated = 0;
    readDimensions(dataset, path, rows, columns, bitsAllocated);
    // Samples and frames are left out of the product, so pixel data holding several of either is
    // longer than expected and is refused by the comparison below. Here the bits are divided
    // without rounding up, unlike in decompress.
    unsigned long long expected =
        static_cast<unsigned long long>(rows) * columns * (bitsAllocated / 8u);
    // DICOM values have an even length, so an odd image carries one padding byte: 5 x 5 pixels of
    // 8 bits are 25 bytes, stored as 26.
    if (expected % 2 == 1)
        ++expected;
    // The match must be exact: trailing bytes are refused just as missing ones are.
    if (length != expected)
        throw Error(
            Code::PixelDataLength,
            "DICOM Image dimensions don't match the total number of pixels in '" + path + "'.  ");
}

void validateSOPClassUID(DcmDataset& dataset, const std::string& path) {
    std::string sopClass;
    if (!readText(dataset, DCM_SOPClassUID, sopClass))
        throw Error(Code::MissingAttribute, missingTag("SOPClassUID", path));
    if (sopClass != CT_IMAGE_STORAGE)
        throw Error(Code::NotCT, "DicomCT-file '" + path + "' does not have CT SOPClassUID.");
}

// The Warning record is written by the caller, in list order, once the file's turn has come.
bool validateOutputUnits(DcmDataset& dataset) {
    std::string type;
    return readText(dataset, DCM_RescaleType, type) && upperCasedAscii(type) != "HU";
}

// Slope and intercept reach every CT number of the slice: a value that is there must be a
// finite number, or the library would spread a NaN or an infinity through the densities.
void validateRescale(DcmDataset& dataset, const std::string& path) {
    const std::pair<const char*, DcmTagKey> attributes[] = {
        {"RescaleSlope", DCM_RescaleSlope}, {"RescaleIntercept", DCM_RescaleIntercept}};
    for (const auto& [keyword, tag] : attributes) {
        std::string text;
        double value = 0.0;
        // An absent or empty value passes. Only a text that is there and does not read as a finite
        // number is refused, and the text is kept so that the message can quote it.
        if (readText(dataset, tag, text, true) && !text.empty() &&
            !readFinite(dataset, tag, 0, value))
            throw Error(Code::ModalityValue, std::string("Invalid ") + keyword + " '" + text +
                                                 "' in DicomCT-file '" + path + "'.");
    }
}

// Accepts only rows along the patient's x axis and columns along y, in either direction. The
// returned cosines are later compared between slices by validateImages.
std::array<double, 6> validateImageOrientation(DcmDataset& dataset, const std::string& path) {
    std::string text;
    // Read only to be quoted in the messages, so its result is not checked; the component reader
    // that follows throws if a value is missing.
    readText(dataset, DCM_ImageOrientationPatient, text, true);
    const std::array<double, 6> c = readOrientationComponents(dataset, path);
    const std::string invalid =
        "Invalid ImageOrientationPatient '" + text + "' in DicomCT-file '" + path + "'. ";
    // The length is compared with 1, not the square of it: (0.6, 0.8, 0) has length 1 and passes
    // here, though the axis check below refuses it.
    if (std::fabs(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) - 1.0) > TOLERANCE)
        throw Error(Code::OrientationNotUnitX,
                    invalid + "Image Orientation unit vector in x-direction is not a unit vector");
    if (std::fabs(std::sqrt(c[3] * c[3] + c[4] * c[4] + c[5] * c[5]) - 1.0) > TOLERANCE)
        throw Error(Code::OrientationNotUnitY,
                    invalid + "Image Orientation unit vector in y-direction is not a unit vector");
    // With both vectors of unit length, a first or fifth cosine close to 1 or -1 leaves almost
    // nothing for the other components. 0.9995 is off by 0.0005 and passes; 0.998 is off by 0.002
    // and is refused. The sign is free here and tells the four orientations apart in readHeader.
    if (!(std::fabs(std::fabs(c[0]) - 1.0) < TOLERANCE) ||
        !(std::fabs(std::fabs(c[4]) - 1.0) < TOLERANCE))
        throw Error(Code::OrientationNotAxisAligned,
                    invalid + "Valid orientations correspond to: HFS, HFP, FFS, FFP");
    return c;
}

}  // namespace

// The order of the checks decides which error a file with several defects reports. Rows and
// columns of the result stay 0, as they belong to the decoded image. The warning flag is set
// midway, so it can already be true when a later check throws.
std::shared_ptr<Image> createImage(const std::shared_ptr<DcmFileFormat>& file,
                                   const std::string& path, bool& rescaleTypeWarning) {
    DcmDataset& dataset = *file->getDataset();
    decompress(dataset, path);
    validatePixelData(dataset, path);
    validateSOPClassUID(dataset, path);
    rescaleTypeWarning = validateOutputUnits(dataset);
    validateRescale(dataset, path);
    // Colour images are refused before decoding: the library would keep their pixels in
    // several planes, or not decode them at all.
    std::string photometric;
    // Searching backwards from position 0 tests the prefix only: MONOCHROME1 and MONOCHROME2 give
    // 0 and pass, RGB gives no match and is refused. A file without the attribute is let through
    // by this check.
    if (readText(dataset, DCM_PhotometricInterpretation, photometric) &&
        upperCasedAscii(photometric).rfind("MONOCHROME", 0) != 0)
        throw Error(Code::NotMonochrome, "DicomCT-file '" + path + "' is not a monochrome image.");
    auto image = std::make_shared<Image>();
    image->path = path;
    image->orientation = validateImageOrientation(dataset, path);
    // The image shares ownership of the file, so the dataset stays loaded for decoding after the
    // caller lets go of its own pointer.
    image->file = file;
    if (!readText(dataset, DCM_SOPInstanceUID, image->sopInstanceUID))
        throw Error(Code::MissingAttribute, missingTag("SOPInstanceUID", path));
    // DICOM gives the distance between rows first and between columns second; swapping the two
    // would distort any image whose pixels are not square. The index is 0-based, the entry named
    // in the message 1-based.
    if (!readFinite(dataset, DCM_PixelSpacing, 0, image->rowSpacing))
        throw Error(Code::MissingAttribute, missingEntry("PixelSpacing/1", path));
    if (!readFinite(dataset, DCM_PixelSpacing, 1, image->columnSpacing))
        throw Error(Code::MissingAttribute, missingEntry("PixelSpacing/2", path));
    if (!readFinite(dataset, DCM_ImagePositionPatient, 0, image->x))
        throw Error(Code::MissingAttribute, missingEntry("ImagePositionPatient/1", path));
    if (!readFinite(dataset, DCM_ImagePositionPatient, 1, image->y))
        throw Error(Code::MissingAttribute, missingEntry("ImagePositionPatient/2", path));
    if (!readFinite(dataset, DCM_ImagePositionPatient, 2, image->z))
        throw Error(Code::MissingAttribute, missingEntry("ImagePositionPatient/3", path));
    // Optional at this point: a slice lacking either is not refused alone, but validateImages
    // refuses it beside a slice that has one.
    image->patientID = optionalText(dataset, DCM_PatientID);
    image->frameOfReferenceUID = optionalText(dataset, DCM_FrameOfReferenceUID);
    // Only the presence of a readable number is required; the value itself is not kept.
    Sint32 instanceNumber = 0;
    if (dataset.findAndGetSint32(DCM_InstanceNumber, instanceNumber).bad())
        throw Error(Code::MissingAttribute, missingTag("InstanceNumber", path));
    return image;
}

void logRescaleTypeWarning(const std::string& path) {
    logWarning(RECORD_SOURCE(__func__), "DicomCT-file '", path,
               "' has a rescaleType other than HU. Image calibration may be wrong.");
}

// Every slice must lie on the lowest slice's grid: the same dimensions, x and y, orientation
// and pixel spacing; only the slice position differs. A series that shares its UID with
// slices of another patient or frame of reference is not one CT.
void validateImages(const ImageList& images) {
    // The list must not be empty, and its first element must be the lowest slice. Comparing each
    // slice with this one rather than with its neighbour keeps small deviations from adding up
    // along the series.
    const Image& first = *images.front();
    for (std::size_t i = 1; i < images.size(); ++i) {
        const Image& image = *images[i];
        const std::string pair = "'" + image.path + "' has different ";
        // createImage does not set these, so decoding must come first. A slice still at 0 beside a
        // decoded first slice is refused here.
        if (image.rows != first.rows || image.columns != first.columns)
            throw Error(Code::DifferentDimensions,
                        "'" + image.path + "' has different dimensions than '" + first.path + "'.");
        // The slice position z is left out, since it is what differs between slices. With x at
        // 10.0 in the first slice, 10.0005 is accepted and 10.002 refused.
        if (std::fabs(image.x - first.x) > TOLERANCE || std::fabs(image.y - first.y) > TOLERANCE)
            throw Error(Code::Offset, "'" + image.path +
                                          "' is offset in the x or y direction from '" +
                                          first.path + "'.");
        for (std::size_t c = 0; c < image.orientation.size(); ++c)
            if (std::fabs(image.orientation[c] - first.orientation[c]) > TOLERANCE)
                throw Error(Code::DifferentOrientation,
                            "'" + image.path + "' has a different ImageOrientationPatient than '" +
                                first.path + "'.");
        if (std::fabs(image.rowSpacing - first.rowSpacing) > TOLERANCE ||
            std::fabs(image.columnSpacing - first.columnSpacing) > TOLERANCE)
            throw Error(
                Code::DifferentPixelSpacing,
                "'" + image.path + "' has a different PixelSpacing than '" + first.path + "'.");
        // Compared as exact text. Two slices that both lack the value agree, while one with and
        // one without it differ.
        if (image.patientID != first.patientID)
            throw Error(
                Code::DifferentPatient,
                "'" + image.path + "' has a different PatientID than '" + first.path + "'.");
        if (image.frameOfReferenceUID != first.frameOfReferenceUID)
            throw Error(Code::DifferentFrameOfReference,
                        "'" + image.path + "' has a different FrameOfReferenceUID than '" +
                            first.path + "'.");
    }
}

}  // namespace imagesetreading

using imagesetreading::missingTag;
using imagesetreading::optionalText;
using imagesetreading::readOrientationComponents;
using imagesetreading::TOLERANCE;

// Takes the attributes from the one dataset it is given and does not compare slices. Optional
// texts may be missing; a missing mandatory one, an unreadable orientation or an unknown patient
// position throws.
std::unique_ptr<ImageSet> ImageSetReader::readHeader(DcmDataset& dataset, const std::string& path) {
    const std::string accessionNumber = optionalText(dataset, DCM_AccessionNumber);
    const std::string patientBirthDate = optionalText(dataset, DCM_PatientBirthDate);
    const std::string patientSex = optionalText(dataset, DCM_PatientSex);
    const std::string studyDate = optionalText(dataset, DCM_StudyDate);
    const std::string seriesDate = optionalText(dataset, DCM_SeriesDate);
    const std::string studyID = optionalText(dataset, DCM_StudyID);
    const std::string studyTime = optionalText(dataset, DCM_StudyTime);
    const std::string seriesTime = optionalText(dataset, DCM_SeriesTime);
    const std::string studyDescription = optionalText(dataset, DCM_StudyDescription);
    const std::string convolutionKernel = optionalText(dataset, DCM_ConvolutionKernel);
    const std::string manufacturerModelName = optionalText(dataset, DCM_ManufacturerModelName);
    const std::string stationName = optionalText(dataset, DCM_StationName);
    std::string specificCharacterSet;
    // All values are read, because this attribute may list several character sets.
    readText(dataset, DCM_SpecificCharacterSet, specificCharacterSet, true);

    struct Mandatory {
        const char* keyword;
        DcmTagKey tag;
        bool allValues;
        std::string value;
    };
    // The entries are used by index further down (6 is PatientPosition, 7 FrameOfReferenceUID), so
    // a new one belongs at the end or the indices must follow. Position and orientation are kept
    // as texts with all their values, the others with one.
    Mandatory mandatory[] = {{"PatientName", DCM_PatientName, false, {}},
                             {"PatientID", DCM_PatientID, false, {}},
                             {"StudyInstanceUID", DCM_StudyInstanceUID, false, {}},
                             {"SeriesInstanceUID", DCM_SeriesInstanceUID, false, {}},
                             {"ImagePositionPatient", DCM_ImagePositionPatient, true, {}},
                             {"ImageOrientationPatient", DCM_ImageOrientationPatient, true, {}},
                             {"PatientPosition", DCM_PatientPosition, false, {}},
                             {"FrameOfReferenceUID", DCM_FrameOfReferenceUID, false, {}}};
    // The loop stops at the first attribute that cannot be read, so the table order also decides
    // which one is reported.
    for (Mandatory& m : mandatory)
        if (!readText(dataset, m.tag, m.value, m.allValues))
            throw Error(Code::MissingAttribute, missingTag(m.keyword, path));

    const std::array<double, 6> c = readOrientationComponents(dataset, path);
    // True within the tolerance of +1; passing the negated cosine tests for -1 in the same way.
    const auto near = [](double dot) { return std::fabs(dot - 1.0) < TOLERANCE; };
    const bool plusX = near(c[0]), minusX = near(-c[0]);
    const bool plusY = near(c[4]), minusY = near(-c[4]);
    // The signs of the row's x and the column's y select the orientation: (1, 0, 0, 0, 1, 0) is
    // HFS and (-1, 0, 0, 0, -1, 0) is HFP. Cosines off the axes leave -1, which is passed on
    // without an error, as axis alignment is enforced in validateImageOrientation.
    int orientation = -1;
    if (plusX && plusY)
        orientation = ImageSet::ORIENTATION_HFS;
    else if (minusX && plusY)
        orientation = ImageSet::ORIENTATION_FFS;
    else if (plusX && minusY)
        orientation = ImageSet::ORIENTATION_FFP;
    else if (minusX && minusY)
        orientation = ImageSet::ORIENTATION_HFP;

    const std::string& position = mandatory[6].value;
    int positionCode = -1;
    // Relies on the position codes being consecutive from HFS to FFP. The text must equal a name
    // exactly; any other value leaves -1 and is refused below.
    for (int code = ImageSet::HFS; code <= ImageSet::FFP; ++code)
        if (position == ImageSet::patientPositionName(code))
            positionCode = code;
    if (positionCode < 0)
        throw Error(Code::InvalidPatientPosition, "Invalid PatientPosition '" + position +
                                                      "' in DicomCT-file '" + path +
                                                      ". Valid values: HFS, FFS, HFP, FFP");

    // The arguments are positional and many share a type, so a swap would compile unnoticed. The
    // zeros and empty vectors are passed as they are: nothing in this method derives geometry or
    // slice positions.
    return std::make_unique<ImageSet>(
        mandatory[0].value, mandatory[1].value, patientBirthDate, patientSex, mandatory[2].value,
        studyDate, studyTime, studyID, mandatory[3].value, seriesDate, seriesTime, accessionNumber,
        mandatory[4].value, mandatory[5].value, position, mandatory[7].value, manufacturerModelName,
        stationName, studyDescription, convolutionKernel, std::vector<std::string>(), orientation,
        positionCode, 0.0, 0.0, 0.0, 0.0, 0.0, std::vector<double>(), specificCharacterSet);
}
