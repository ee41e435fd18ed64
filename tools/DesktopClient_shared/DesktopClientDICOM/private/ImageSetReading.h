#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcfilefo.h>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientResampler/Grid3D.h"

struct ImageSetReader::Image {
    std::string path;
    std::string sopInstanceUID;
    // Of every slice, so that one series cannot mix patients or frames of reference.
    std::string patientID;
    std::string frameOfReferenceUID;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double columnSpacing = 0.0;
    double rowSpacing = 0.0;
    std::array<double, 6> orientation{};
    // The loaded file, released once its pixels are in the grid.
    std::shared_ptr<DcmFileFormat> file;
    // Of the decoded image; 0 when the library could not decode it.
    unsigned long rows = 0;
    unsigned long columns = 0;
};

// The detail readers of ImageSetReader. Every failure throws ImageSetReader::Error.
namespace imagesetreading {

using Code = ImageSetReader::Code;
using Error = ImageSetReader::Error;
using Image = ImageSetReader::Image;
using ImageList = ImageSetReader::ImageList;

// Header and slice checks.
// One file's slice, checked on its own: decompressed (bounded first), its pixel data, SOP
// class, rescale, photometric interpretation, orientation, spacing, position and instance
// number, SOP instance UID. `rescaleTypeWarning` is set when its Rescale Type is not HU.
std::shared_ptr<Image> createImage(const std::shared_ptr<DcmFileFormat>& file,
                                   const std::string& path, bool& rescaleTypeWarning);
// The Warning record of a slice whose Rescale Type is not HU.
void logRescaleTypeWarning(const std::string& path);

// Every slice must lie on the lowest slice's grid: the same dimensions, x and y, orientation
// and pixel spacing; only the slice position differs. A series that shares its UID with
// slices of another patient or frame of reference is not one CT.
void validateImages(const ImageList& images);

// Parallel load and decode.
// No more workers than files: a short series is read without idle threads.
unsigned workersFor(std::size_t files);
// FileNotReadable when the file cannot be read as DICOM.
std::shared_ptr<DcmFileFormat> loadImageFile(const std::string& path);

// The slices decoded in ascending order and copied into the grid as they come, each file
// released once its pixels are in: the lowest slice fixes the grid. Failures are kept per slice
// and raised by the caller in the order of a read slice by slice, after the series checks.
struct DecodedSeries {
    std::unique_ptr<Grid3D<float>> grid;
    bool tooLarge = false;
    std::vector<std::exception_ptr> failures;
};

DecodedSeries decodeSeries(const ImageList& images);

}  // namespace imagesetreading
