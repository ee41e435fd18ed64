/*
 * Converts a message to the bytes of a frame body and back, and reports failures as one error
 * type. Encoding archives the message, puts a digest in front and compresses last; decoding undoes
 * these steps in reverse and checks the digest before reading the archive. The stream versions are
 * thin wrappers over the byte versions. The work runs inside one helper that sorts exceptions by
 * cause and by direction. A zipper holds only its compression setting, which must match at both
 * ends.
 */
#include "dosewire/DoseMessageZipper.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/make_shared.hpp>
#include <exception>
#include <iterator>
#include <utility>

#include "dosewire/SHA1DigestComputer.h"
#include "dosewire/StreamBZip2.h"
#include "dosewire/private/ByteCounter.h"
#include "dosewire/private/ByteSink.h"
#include "dosewire/private/ByteSource.h"
#include "dosewire/private/DoseMessageSerialization.h"

namespace Tavri {

namespace {

// Takes an int because the Error constructor does, so a number outside the enum is possible and
// gets the default text.
const char* baseText(int type) {
    switch (type) {
        case DoseMessageZipper::Error::SEND_ARCHIVE:
            return "Data transfer error on sending: archiving library failure";
        case DoseMessageZipper::Error::RECEIVE_ARCHIVE:
            return "Data transfer error on receiving: archiving library failure";
        case DoseMessageZipper::Error::SEND_COMPRESSION:
            return "Data transfer error on sending: compression failure";
        case DoseMessageZipper::Error::RECEIVE_COMPRESSION:
            return "Data transfer error on receiving: compression failure";
        case DoseMessageZipper::Error::SEND_CONTENT:
            return "Data transfer error on sending: data content failure";
        case DoseMessageZipper::Error::RECEIVE_CONTENT:
            return "Data transfer error on receiving: data content failure";
        case DoseMessageZipper::Error::SEND_CHECKSUM:
            return "Data transfer error on sending: data checksum failure";
        case DoseMessageZipper::Error::RECEIVE_CHECKSUM:
            return "Data transfer error on receiving: data checksum failure";
        case DoseMessageZipper::Error::SEND_UNKNOWN:
            return "Unknown error in data transfer on sending";
        case DoseMessageZipper::Error::RECEIVE_UNKNOWN:
            return "Unknown error in data transfer on receiving";
        default:
            return "Unknown error in DoseMessageZipper class";
    }
}

std::string digestOf(const char* data, std::size_t length) {
    SHA1DigestComputer sha;
    sha.compute(data, length);
    return sha.getResultAsString();
}

// The same catch order for every step, on the sending or the receiving side.
template <class Step>
auto classified(bool sending, Step step) -> decltype(step()) {
    using Error = DoseMessageZipper::Error;
    // The zipper's own errors pass through unchanged, so a RECEIVE_CHECKSUM thrown inside a step
    // keeps its type and isn't turned into RECEIVE_UNKNOWN. The catch-all must stay last. Any
    // exception not named above it, such as a DoseResult::Error that gets this far, counts as
    // unknown.
    try {
        return step();
    } catch (const DoseMessage::Error& e) {
        throw Error(sending ? Error::SEND_CONTENT : Error::RECEIVE_CONTENT, e.what());
    } catch (const boost::archive::archive_exception& e) {
        throw Error(sending ? Error::SEND_ARCHIVE : Error::RECEIVE_ARCHIVE, e.what());
    } catch (const StreamBZip2::Error& e) {
        throw Error(sending ? Error::SEND_COMPRESSION : Error::RECEIVE_COMPRESSION, e.what());
    } catch (const Error&) {
        throw;
    } catch (...) {
        // The thrown object is still an Error, but it also carries the original exception, which a
        // handler can get back with std::rethrow_if_nested.
        std::throw_with_nested(
            Error(sending ? Error::SEND_UNKNOWN : Error::RECEIVE_UNKNOWN, std::string()));
    }
}

}  // namespace

const std::size_t DoseMessageZipper::DIGEST_LENGTH;

// The text is composed here so that what() never has to allocate. Types 0 to 7 get the detail
// appended: type 3 with detail "x" ends in "compression failure with specification: x". Types 8
// and 9 keep the base text, and detail() still returns whatever was passed.
DoseMessageZipper::Error::Error(int type, const std::string& detail)
    : errorType(type), errorDetail(detail), text(baseText(type)) {
    if (type >= SEND_ARCHIVE && type <= RECEIVE_CHECKSUM && !detail.empty()) {
        text += " with specification: " + detail;
    }
}

int DoseMessageZipper::Error::type() const {
    return errorType;
}

const std::string& DoseMessageZipper::Error::detail() const {
    return errorDetail;
}

const char* DoseMessageZipper::Error::what() const noexcept {
    return text.c_str();
}

DoseMessageZipper::DoseMessageZipper(bool compression) : compression(compression) {}

std::string DoseMessageZipper::encode(const DoseMessage& message) const {
    return classified(true, [&]() {
        // The archive is written straight behind room for its digest: no copy of a large
        // body is made between archive, digest and frame.
        ByteCounter counter;
        {
            // The scope ends the archive before the count is read, so anything it writes while
            // being destroyed is counted too.
            std::ostream out(&counter);
            portable_binary_oarchive oa(out, 0);
            oa << message;
        }
        std::string body;
        body.reserve(DIGEST_LENGTH + counter.count);
        // Forty placeholder characters keep the archive at offset 40. They are not part of what is
        // hashed.
        body.assign(DIGEST_LENGTH, '0');
        {
            ByteSink sink(body);
            std::ostream out(&sink);
            portable_binary_oarchive oa(out, 0);
            oa << message;
        }
        const std::string digest =
            digestOf(body.data() + DIGEST_LENGTH, body.size() - DIGEST_LENGTH);
        // Any other length would shift the archive during the replace, and the receiver splits at
        // exactly 40.
        if (digest.size() != DIGEST_LENGTH) {
            throw Error(Error::SEND_CHECKSUM, std::string());
        }
        body.replace(0, DIGEST_LENGTH, digest);
        // Compression comes last, so the digest describes the uncompressed archive and is itself
        // compressed with it.
        if (compression) {
            return StreamBZip2::compressBytes(body.data(), body.size());
        }
        return body;
    });
}

// The limit maxPlainLength applies to decompression only; an uncompressed body is not measured
// against it.
boost::shared_ptr<DoseMessage> DoseMessageZipper::decode(const char* data, std::size_t length,
                                                         std::size_t maxPlainLength) const {
    return classified(false, [&]() {
        std::string plain;
        if (compression) {
            plain = StreamBZip2::decompressBytes(data, length, maxPlainLength);
            // From here both variables describe the decompressed bytes, so plain must outlive
            // every later use of data.
            data = plain.data();
            length = plain.size();
        }
        // Without this test the unsigned subtraction below would wrap: 39 minus 40 gives a huge
        // length. Exactly 40 bytes pass, with an empty archive behind them.
        if (length < DIGEST_LENGTH) {
            throw Error(Error::RECEIVE_CHECKSUM, std::string());
        }
        const std::string received(data, DIGEST_LENGTH);
        if (digestOf(data + DIGEST_LENGTH, length - DIGEST_LENGTH) != received) {
            throw Error(Error::RECEIVE_CHECKSUM, std::string());
        }
        // boost::make_shared can't reach the private constructor, so the object is created with
        // new inside this friend class. If the read below throws, the pointer frees the
        // half-filled message.
        boost::shared_ptr<DoseMessage> message(new DoseMessage());
        ByteSource source(data + DIGEST_LENGTH, length - DIGEST_LENGTH);
        std::istream in(&source);
        portable_binary_iarchive ia(in, 0);
        ia >> *message;
        return message;
    });
}

std::unique_ptr<std::stringstream> DoseMessageZipper::serialize(const DoseMessage& message) const {
    std::string body = encode(message);
    // The stream starts at position 0, so a caller can read the body at once. Binary mode prevents
    // newline translation.
    return std::unique_ptr<std::stringstream>(
        new std::stringstream(body, std::ios::in | std::ios::out | std::ios::binary));
}

// Reads from the current position to the end and leaves the stream drained, so the same stream
// can't be decoded twice without rewinding it.
boost::shared_ptr<DoseMessage> DoseMessageZipper::deserialize(std::stringstream& body) const {
    const std::string bytes = classified(false, [&]() {
        return std::string(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
    });
    return decode(bytes.data(), bytes.size());
}

}  // namespace Tavri
