#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/offile.h>

#include <cstdint>
#include <functional>
#include <string>

// The deflated dataset of a DICOM file inflated as the library's inflating stream does into a
// temporary file that is removed from its directory as soon as it is made: it is read through
// its descriptor and gone with it, after a kill too. Inflation stops as soon as it passes
// `cap` bytes.
class InflatedCopy {
public:
    // Throws DicomNesting::Error naming `path` and the system's reason when the copy cannot be
    // made or written (temporary directory missing, full, read-only).
    InflatedCopy(const std::string& path, offile_off_t datasetStart, std::uint64_t cap);
    ~InflatedCopy();
    InflatedCopy(const InflatedCopy&) = delete;
    InflatedCopy& operator=(const InflatedCopy&) = delete;

    // Whether the dataset inflates to more than the cap (the copy then holds only a part).
    bool overCap() const { return overCap_; }
    // A name that opens the copy while this object lives.
    const std::string& name() const { return name_; }

private:
    void inflate(const std::string& path, offile_off_t datasetStart, std::uint64_t cap,
                 const std::function<void(int)>& fail);
    void store(const unsigned char* bytes, std::size_t size, const std::function<void(int)>& fail);

    int descriptor_ = -1;
    bool overCap_ = false;
    std::string name_;
};
