#pragma once

#include <cstddef>
#include <exception>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// bzip2 coding of message bodies (block size 9, work factor 30).
class DOSEWIRE_API StreamBZip2 {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        explicit Error(int type);
        int type() const;
        const char* what() const noexcept override;

    private:
        int errorType;
    };

    // No valid body can be longer than an uncompressed frame can carry (the frame
    // header counts its length in 32 bits), so decompression stops there: a small
    // hostile stream cannot make the receiver allocate without bound.
    static const std::size_t MAX_DECOMPRESSED_SIZE = 0xFFFFFFFFu;

    // Both read the stream from its read position to its end.
    static std::unique_ptr<std::stringstream> compress(std::iostream& input);
    static std::unique_ptr<std::stringstream> decompress(std::iostream& input);

    static std::string compressBytes(const char* data, std::size_t length);
    // Output longer than maxOutput fails with type 7 (output buffer error).
    static std::string decompressBytes(const char* data, std::size_t length,
                                       std::size_t maxOutput = MAX_DECOMPRESSED_SIZE);
};

}  // namespace Tavri
