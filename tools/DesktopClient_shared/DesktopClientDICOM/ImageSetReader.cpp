/*
 * Turns the files of one CT series into a voxel grid and a matching ImageSet record. readImages
 * loads the slices and puts a header-only record into imageSet; decodeSeries then builds the grid
 * or notes why it could not, and validateImages checks the slices. The record is rebuilt with
 * slice positions, UIDs and grid geometry after every failure has been ruled out, so a throw once
 * the files are loaded leaves the caller with the header-only record.
 */
#include "DesktopClientDICOM/ImageSetReader.h"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <exception>
#include <utility>

#include "DesktopClientDICOM/DcmtkLogCapture.h"
#include "DesktopClientDICOM/private/ImageSetReading.h"
#include "DesktopClientDICOM/registerDicomDecoders.h"

const char* const ImageSetReader::Error::PREFIX = "DICOM-RT-ImageSet input: ";
const unsigned long long ImageSetReader::MAX_DECODED_BYTES = 256ull * 1024 * 1024;

ImageSetReader::Error::Error(Code code, const std::string& message)
    : DicomReaderError<Code>(code, std::string(PREFIX) + ": " + message) {}

using imagesetreading::DecodedSeries;
using imagesetreading::decodeSeries;
using imagesetreading::validateImages;

std::unique_ptr<Grid3D<float>> ImageSetReader::getDensityGrid(const std::vector<std::string>& files,
                                                              std::unique_ptr<ImageSet>& imageSet) {
    if (files.empty())
        throw Error(Code::EmptyFileList,
                    "Need at least one DicomCT-image to create a density grid.");
    registerDicomDecoders();
    // Lives until the function returns, so it spans loading, decoding and validation alike.
    const DcmtkLogCapture capture;

    const ImageList images = readImages(files, imageSet);
    std::vector<double> slicePositions;
    std::vector<std::string> sopInstanceUIDs;
    slicePositions.reserve(images.size());
    sopInstanceUIDs.reserve(images.size());
    // Positions and UIDs are collected in one pass over the same list, so an index names the same
    // slice in both.
    for (const auto& image : images) {
        slicePositions.push_back(image->z);
        sopInstanceUIDs.push_back(image->sopInstanceUID);
    }

    // Slice failures come back as stored exceptions in decoded.failures. They are looked at after
    // validateImages, so a validation error takes precedence over a decoding error.
    DecodedSeries decoded = decodeSeries(images);
    validateImages(images);
    const Image& first = *images.front();
    // The decoding failures of the slices, lowest first; then the copies' own.
    if (!decoded.grid && !decoded.tooLarge) {
        if (decoded.failures.front())
            std::rethrow_exception(decoded.failures.front());
        throw Error(Code::ImageDataNotAvailable, "Image data was not available.");
    }
    if (decoded.tooLarge)
        throw Error(Code::GridTooLarge, "The CT series of " + std::to_string(first.columns) +
                                            " x " + std::to_string(first.rows) + " x " +
                                            std::to_string(images.size()) +
                                            " voxels exceeds the largest grid of " +
                                            std::to_string(Grid3D<float>::max_voxels) + " voxels.");
    // A grid can exist although single slices failed, so it is not handed out while any failure is
    // on record.
    for (const std::exception_ptr& failure : decoded.failures)
        if (failure)
            std::rethrow_exception(failure);
    std::unique_ptr<Grid3D<float>> grid = std::move(decoded.grid);

    // This reference points into the record that imageSet still owns. make_unique copies from it
    // before the assignment destroys it, so the old record must not be released any earlier.
    const ImageSet& header = *imageSet;
    imageSet = std::make_unique<ImageSet>(
        header.getPatientName(), header.getPatientID(), header.getPatientBirthDate(),
        header.getPatientSex(), header.getStudyInstanceUID(), header.getStudyDate(),
        header.getStudyTime(), header.getStudyID(), header.getSeriesInstanceUID(),
        header.getSeriesDate(), header.getSeriesTime(), header.getAccessionNumber(),
        header.getImagePositionPatientText(), header.getImageOrientationPatientText(),
        header.getPatientPositionText(), header.getFrameOfReferenceUID(),
        header.getManufacturerModelName(), header.getStationName(), header.getStudyDescription(),
        header.getConvolutionKernel(), sopInstanceUIDs, header.getOrientation(),
        header.getPatientPosition(), first.x, first.y, slicePositions.front(), first.columnSpacing,
        first.rowSpacing, slicePositions, header.getSpecificCharacterSet());
    return grid;
}
