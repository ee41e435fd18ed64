#pragma once

#include <memory>
#include <string>

#include "DesktopClientDICOM/DicomReaderError.h"
#include "DesktopClientDICOM/StructureSet.h"

// Reads one DICOM RT Structure Set file into a StructureSet: the identifiers, the regions of
// interest in ascending ROI number with their closed planar (or point) contours, density
// overrides from the ROI physical properties, the frame of reference and the CT images the
// contours refer to. Returns nothing partial.
class StructureSetReader {
public:
    enum class Code {
        EmptyFileName,
        FileNotReadable,
        MissingAttribute,
        NotStructureSet,
        MissingSequence,
        MissingItem,
        UnknownRoiNumber,
        SequenceLengthMismatch,
        InvalidContourType,
        ContourFailed,  // wraps the failure of one contour, nested
        InvalidPointCount,
        MissingContourData,
        InvalidComponents,
        InvalidContourData,
        ContourDataLength,
        ContourNotPlanar,
        MissingDensityValue,
        ItemCount,
        MissingUID
    };

    // "DICOM-RT-StructureSet input: " + ": " + message.
    class Error : public DicomReaderError<Code> {
    public:
        static const char* const PREFIX;
        Error(Code code, const std::string& message);
    };

    enum class QuietCode {
        LoadFailed,  // wraps the load's failure, nested
        NoDataset,
        ContentFailed,  // wraps a failure of the contours, densities or references, nested
        DensityWithoutContours
    };

    // Composed in full by the reader; its callers pass it on unchanged.
    class QuietError : public DicomReaderError<QuietCode> {
    public:
        using DicomReaderError<QuietCode>::DicomReaderError;
    };

    static std::unique_ptr<StructureSet> getStructureSet(const std::string& fileName);
};
