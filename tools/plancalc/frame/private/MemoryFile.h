#pragma once

#include <string>
#include <vector>

// Bytes as a file in memory, without a name in any directory, that the DICOM library opens by
// name while this object lives.
class MemoryFile {
public:
    // Throws DicomNesting::Error naming `path` (the file the bytes come from) and the system's
    // reason when the file cannot be made.
    MemoryFile(const std::string& path, const std::vector<unsigned char>& bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& name() const { return name_; }

private:
    int descriptor_ = -1;
    std::string name_;
};
