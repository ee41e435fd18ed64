#pragma once

#include <exception>
#include <string>
#include <utility>

// Base of the DICOM readers' errors: the named failure and one message text, returned by
// what(). A wrapping error keeps its cause as a nested exception (std::throw_with_nested).
template <class Code>
class DicomReaderError : public std::exception {
public:
    DicomReaderError(Code code, std::string message) : code_(code), message_(std::move(message)) {}

    Code code() const noexcept { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Code code_;
    std::string message_;
};
