#pragma once

#include <sstream>
#include <streambuf>
#include <string>

// While it lives, the DICOM library's console messages (written to the standard error stream)
// go into a private buffer instead of the console. The redirection is process-wide: use it
// only on the main thread while no other thread writes to the error stream. Captures nest.
class DcmtkLogCapture {
public:
    DcmtkLogCapture();
    ~DcmtkLogCapture();

    DcmtkLogCapture(const DcmtkLogCapture&) = delete;
    DcmtkLogCapture& operator=(const DcmtkLogCapture&) = delete;

    // What was written so far.
    std::string text() const;

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};
