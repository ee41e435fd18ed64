#pragma once

#include <exception>
#include <string>
#include <utility>

// Base of every error of the DICOM library: one message text, returned by what(). Errors
// that name their failure derive from DicomReaderError<Code> on top of it. A wrapping error
// keeps its cause as a nested exception (std::throw_with_nested).
class DicomError : public std::exception {
public:
    explicit DicomError(std::string message) : message_(std::move(message)) {}

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
