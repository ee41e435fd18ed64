#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/DicomReaderError.h"
#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientResampler/Grid3D.h"

class DcmDataset;

// Reads the CT series of a calculation into a grid of CT numbers (the modality values of the
// images: rescale slope and intercept, or the Modality LUT) in ascending slice order, and
// into the series' ImageSet record. Every slice is checked on its own and against the lowest
// slice; the first failure ends the read.
class ImageSetReader {
public:
    enum class Code {
        EmptyFileList,
        FileNotReadable,
        FileFailed,  // wraps the failure of one file, nested
        MissingAttribute,
        PixelDataLength,
        PixelDataTooLarge,
        NotDecompressible,
        NotCT,
        OrientationComponent,
        OrientationNotUnitX,
        OrientationNotUnitY,
        OrientationNotAxisAligned,
        NotMonochrome,
        InvalidPatientPosition,
        DifferentDimensions,
        Offset,
        DifferentOrientation,
        DifferentPixelSpacing,
        DifferentPatient,
        DifferentFrameOfReference,
        ModalityValue,
        GridTooLarge,
        ImageDataNotAvailable,
        InvalidPixelRepresentation,
        PixelsPointerNull,
        InvalidSliceIndex
    };

    // "DICOM-RT-ImageSet input: " + ": " + message.
    class Error : public DicomReaderError<Code> {
    public:
        static const char* const PREFIX;
        Error(Code code, const std::string& message);
    };

    // Largest decoded slice (rows x columns x bytes per sample x samples x frames) that a
    // compressed file may announce: its pixels are decompressed before they are checked.
    static const unsigned long long MAX_DECODED_BYTES;

    // Reads `files` (any order). `imageSet` is replaced by the header-only record of the
    // lowest slice once the files are loaded and by the complete record on success.
    static std::unique_ptr<Grid3D<float>> getDensityGrid(const std::vector<std::string>& files,
                                                         std::unique_ptr<ImageSet>& imageSet);

    // One loaded slice; opaque outside the reader.
    struct Image;
    using ImageList = std::vector<std::shared_ptr<Image>>;

private:
    static ImageList readImages(const std::vector<std::string>& files,
                                std::unique_ptr<ImageSet>& imageSet);
    static std::unique_ptr<ImageSet> readHeader(DcmDataset& dataset, const std::string& path);
};
