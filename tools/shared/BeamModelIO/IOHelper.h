#pragma once

#include <string>
#include <utility>

// Reading of ".bbm" beam-model files.
class IOHelper {
public:
    // Largest file length the format's 32-bit length field can describe.
    static constexpr unsigned long long MAX_FILE_LENGTH = 0xFFFFFFFFull;

    // Reads, decodes and verifies a ".bbm" file (regular files only); returns the XML text and the
    // stored checksum text. Throws std::runtime_error, and std::out_of_range when the decoded
    // payload is shorter than a checksum.
    static std::pair<std::string, std::string> readStringFromDisk(const std::string& fileName);
};
