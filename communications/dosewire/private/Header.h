#pragma once

#include <cstdint>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// The 8 bytes in front of every frame body: length (32-bit little-endian), flags,
// protocol version, CRC-16/ARC of the first six bytes (little-endian).
class DOSEWIRE_API Header {
public:
    static const unsigned SIZE = 8;

    Header();

    void clear();
    void setLength(std::uint32_t length);
    void setVersion(unsigned version);
    void enableCompression();

    unsigned getLength() const;
    unsigned getVersion() const;
    bool isCompressionEnabled() const;

    void* getVoidPointer();
    const unsigned char* bytes() const;

    static std::uint16_t crc16Arc(const unsigned char* data, unsigned length);

private:
    bool isValid() const;
    void addChecksum();

    unsigned char data[SIZE];
};

}  // namespace Tavri
