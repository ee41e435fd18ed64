/*
 * Reads a beam-model file whole, undoes its text encoding and splits the result into XML and a
 * trailing checksum. The checks run from cheap to costly: file kind, length, complete read, zero
 * bytes, payload length, and last the digest over the XML. The caller gets the two parts only when
 * all of them have passed.
 */
#include "BeamModelIO/IOHelper.h"

#include "BeamModelIO/BbmDecoding.h"
#include "dosewire/SHA1DigestComputer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

// SHA-1 has 160 bits, which makes 40 hexadecimal digits.
constexpr std::size_t CHECKSUM_LENGTH = 40;

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

std::pair<std::string, std::string> IOHelper::readStringFromDisk(const std::string& fileName) {
    if (fileName.empty()) {
        throw std::runtime_error("IOHelper read called with empty filename.");
    }
    // Only a regular file is opened: a FIFO would block the reader, a device never end,
    // and a directory is no beam-model file. A missing file reaches the open below.
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(fileName, statusError);
    if (!statusError && std::filesystem::exists(status) &&
        !std::filesystem::is_regular_file(status)) {
        throw std::runtime_error("IOHelper: file " + inQuotes(fileName) +
                                 " is not a regular file.");
    }
    std::ifstream file(fileName, std::ios::in | std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        throw std::runtime_error("Could not open " + inQuotes(fileName) + " for reading.");
    }
    // The file was opened at its end, so the position is its length. A failed tellg gives -1,
    // which must be caught before the cast to unsigned below.
    const std::streamoff end = file.tellg();
    if (end < 0) {
        throw std::runtime_error("Could not open " + inQuotes(fileName) + " for reading.");
    }
    if (static_cast<unsigned long long>(end) > MAX_FILE_LENGTH) {
        throw std::runtime_error("IOHelper: file " + inQuotes(fileName) +
                                 " is too large for a beam-model file.");
    }
    const std::size_t length = static_cast<std::size_t>(end);
    // Counts encoded characters, so it is only a first floor: 40 of them decode to 30 bytes, which
    // the payload test below still refuses.
    if (length < CHECKSUM_LENGTH) {
        throw std::runtime_error("IOHelper: data in file " + inQuotes(fileName) +
                                 " too short for checksum.");
    }
    // The additional zero byte stops strlen at the end of the data at the latest, so a shorter
    // result means a zero byte within the file.
    std::vector<char> buffer(length + 1, '\0');
    file.seekg(0, std::ios::beg);
    file.read(buffer.data(), static_cast<std::streamsize>(length));
    if (!file) {
        throw std::runtime_error("IOHelper could not read " + std::to_string(length) +
                                 " bytes from file " + inQuotes(fileName));
    }
    if (std::strlen(buffer.data()) != length) {
        throw std::runtime_error("IOHelper encountered garbled data from file " +
                                 inQuotes(fileName));
    }
    const std::string payload = Tavri::decodeBbmText(std::string(buffer.data(), length));
    // Also keeps the subtractions below from wrapping. A payload of exactly 40 bytes passes and
    // gives empty XML.
    if (payload.size() < CHECKSUM_LENGTH) {
        throw std::out_of_range("invalid string position");
    }
    std::string checksum = payload.substr(payload.size() - CHECKSUM_LENGTH);
    std::string xml = payload.substr(0, payload.size() - CHECKSUM_LENGTH);

    Tavri::SHA1DigestComputer digest;
    digest.compute(xml.data(), xml.size());
    // Compares the text exactly, so the same digits in the other letter case do not match.
    if (digest.getResultAsString() != checksum) {
        throw std::runtime_error("IOHelper failed with checksum comparison for file " +
                                 inQuotes(fileName) + ".");
    }
    return {std::move(xml), std::move(checksum)};
}
