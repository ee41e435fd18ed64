#pragma once

#include <string>
#include <utility>

#include "DesktopClientDICOM/DicomError.h"

// Base of the DICOM library's errors that name their failure: an `enum class Code` of the
// error's class beside the message text.
template <class Code>
class DicomReaderError : public DicomError {
public:
    DicomReaderError(Code code, std::string message)
        : DicomError(std::move(message)), code_(code) {}

    Code code() const noexcept { return code_; }

private:
    Code code_;
};
