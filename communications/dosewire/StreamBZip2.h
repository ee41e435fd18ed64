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
        enum ErrorType {
            SEQUENCE_ERROR = 0,
            PARAM_ERROR = 1,
            MEM_ERROR = 2,
            DATA_ERROR = 3,
            DATA_ERROR_MAGIC = 4,
            IO_ERROR = 5,
            UNEXPECTED_EOF = 6,
            OUTBUFF_FULL = 7,
            CONFIG_ERROR = 8,
            UNKNOWN_BZIP2_ERROR = 9,
            OTHER_FAILURE = 10
        };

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

    // Compressed block by block on every processor the process may use; the bytes are
    // those libbz2 makes of the whole input on one thread.
    static std::string compressBytes(const char* data, std::size_t length);
    // Output longer than maxOutput fails with OUTBUFF_FULL (output buffer error).
    static std::string decompressBytes(const char* data, std::size_t length,
                                       std::size_t maxOutput = MAX_DECOMPRESSED_SIZE);
};

}  // namespace Tavri
