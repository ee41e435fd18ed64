#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "dosewire/DoseMessage.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/StreamBZip2.h"

namespace Tavri {

// Frame body of one message: 40 lower-case hex digits of the SHA-1 of the archive, then
// the archive; the whole bzip2-compressed when the session compresses.
class DOSEWIRE_API DoseMessageZipper {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        // Even types fail on sending, odd ones on receiving.
        enum ErrorType {
            SEND_ARCHIVE = 0,
            RECEIVE_ARCHIVE = 1,
            SEND_COMPRESSION = 2,
            RECEIVE_COMPRESSION = 3,
            SEND_CONTENT = 4,
            RECEIVE_CONTENT = 5,
            SEND_CHECKSUM = 6,
            RECEIVE_CHECKSUM = 7,
            SEND_UNKNOWN = 8,
            RECEIVE_UNKNOWN = 9
        };

        Error(int type, const std::string& detail);
        int type() const;
        const std::string& detail() const;
        const char* what() const noexcept override;

    private:
        int errorType;
        std::string errorDetail;
        std::string text;
    };

    static const std::size_t DIGEST_LENGTH = 40;

    explicit DoseMessageZipper(bool compression);

    std::unique_ptr<std::stringstream> serialize(const DoseMessage& message) const;
    boost::shared_ptr<DoseMessage> deserialize(std::stringstream& body) const;

    // The same operations on contiguous bytes, without the stream copies.
    std::string encode(const DoseMessage& message) const;
    // A compressed body may not expand beyond maxPlainLength bytes.
    boost::shared_ptr<DoseMessage> decode(
        const char* body, std::size_t length,
        std::size_t maxPlainLength = StreamBZip2::MAX_DECOMPRESSED_SIZE) const;

private:
    bool compression;
};

}  // namespace Tavri
