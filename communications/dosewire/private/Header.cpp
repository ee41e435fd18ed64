/*
 * Packs and unpacks a frame header and guards it with a checksum. Each setter renews the checksum
 * after changing its field, so setters may be called in any order; the field getters verify it
 * first and throw std::runtime_error on a mismatch. Bytes written through getVoidPointer() bypass
 * this and are checked only when a field is read.
 */
#include "dosewire/private/Header.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Tavri {

namespace {

const unsigned CHECKED_BYTES = 6;
const unsigned MAX_VERSION = 255;

// Entry i is the CRC of the single byte i, worked out bit by bit from the lowest. For i = 1 the
// steps run 0xA001, 0xF001, 0xD801 and on to 0xC0C1.
constexpr std::array<std::uint16_t, 256> buildCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                             : static_cast<std::uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

// A compile-time constant, so no thread can see it half built.
constexpr std::array<std::uint16_t, 256> CRC_TABLE = buildCrcTable();

}  // namespace

const unsigned Header::SIZE;

Header::Header() {
    clear();
}

void Header::clear() {
    // All zeros is already a valid header, since the CRC of six zero bytes is 0.
    std::memset(data, 0, SIZE);
}

void Header::setLength(std::uint32_t length) {
    for (unsigned i = 0; i < 4; ++i) {
        // Shifting fixes the byte order whatever the host's: 0x00012345 is stored as 45 23 01 00.
        data[i] = static_cast<unsigned char>((length >> (8 * i)) & 0xFFu);
    }
    addChecksum();
}

void Header::setVersion(unsigned version) {
    // The field is one byte, so 256 would be stored as 0. Throwing before the write leaves the
    // header unchanged.
    if (version > MAX_VERSION) {
        throw std::invalid_argument("Supplied version (" + std::to_string(version) +
                                    ") is higher than the currently supported maximum of " +
                                    std::to_string(MAX_VERSION));
    }
    data[5] = static_cast<unsigned char>(version);
    addChecksum();
}

void Header::enableCompression() {
    data[4] = static_cast<unsigned char>(data[4] | 1u);
    addChecksum();
}

unsigned Header::getLength() const {
    if (!isValid())
        throw std::runtime_error("Cannot retrieve length from a corrupted header.");
    // The casts come before the shifts because a byte promotes to int, where a top byte of 0x80 or
    // more shifted by 24 would not fit.
    return static_cast<unsigned>(data[0]) | (static_cast<unsigned>(data[1]) << 8) |
           (static_cast<unsigned>(data[2]) << 16) | (static_cast<unsigned>(data[3]) << 24);
}

unsigned Header::getVersion() const {
    if (!isValid())
        throw std::runtime_error("Cannot retrieve version from a corrupted header.");
    return data[5];
}

bool Header::isCompressionEnabled() const {
    if (!isValid()) {
        throw std::runtime_error("Cannot retrieve compression flag from a corrupted header.");
    }
    return (data[4] & 1u) != 0;
}

void* Header::getVoidPointer() {
    return data;
}

const unsigned char* Header::bytes() const {
    return data;
}

std::uint16_t Header::crc16Arc(const unsigned char* bytes, unsigned length) {
    std::uint16_t crc = 0;
    for (unsigned i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(CRC_TABLE[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8));
    }
    return crc;
}

bool Header::isValid() const {
    const std::uint16_t crc = crc16Arc(data, CHECKED_BYTES);
    return data[6] == (crc & 0xFFu) && data[7] == (crc >> 8);
}

void Header::addChecksum() {
    data[6] = 0;
    data[7] = 0;
    const std::uint16_t crc = crc16Arc(data, CHECKED_BYTES);
    data[6] = static_cast<unsigned char>(crc & 0xFFu);
    data[7] = static_cast<unsigned char>(crc >> 8);
}

}  // namespace Tavri
