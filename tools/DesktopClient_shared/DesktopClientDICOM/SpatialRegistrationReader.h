#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/DicomReaderError.h"
#include "DesktopClientDICOM/Registration.h"

// Reads the rigid registrations of a DICOM Spatial Registration file: one per item of its
// RegistrationSequence whose frame of reference differs from the file's own. Returns nothing
// partial.
class SpatialRegistrationReader {
public:
    enum class Code {
        EmptyFileName,
        FileNotReadable,
        NoDataset,
        MissingFrameOfReference,
        InvalidFrameOfReference,
        DuplicateRegistration,
        MissingSequence,
        MissingItem,
        ItemCount,
        MissingMatrix,
        MatrixElementNotNumber,
        MatrixElementOutOfRange,
        MatrixTooShort,
        NotRotation
    };

    // "DICOM-Spatial-Registration input: " + ": " + message.
    class Error : public DicomReaderError<Code> {
    public:
        static const char* const PREFIX;
        Error(Code code, const std::string& message);
    };

    enum class QuietCode {
        ReadFailed  // wraps the Error, nested
    };

    // Composed in full by the reader; its callers pass it on unchanged.
    class QuietError : public DicomReaderError<QuietCode> {
    public:
        using DicomReaderError<QuietCode>::DicomReaderError;
    };

    static std::vector<std::shared_ptr<Registration>> getRegistrations(const std::string& fileName);
};
