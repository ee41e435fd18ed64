/*
 * Wraps libbzip2's streaming calls so that whole buffers go in and a std::string comes out. Both
 * directions run the same loop: offer the rest of the input and the free tail of the output,
 * measure from the avail counters what moved, and grow the string when it is full. Guards release
 * the library's stream state on early exits too, and failures inside the loops leave as
 * StreamBZip2::Error, with foreign exceptions nested.
 */
#include "dosewire/private/BZip2Library.h"

#include <bzlib.h>

#include <climits>
#include <exception>

namespace Tavri {

namespace bzip2library {

namespace {

const std::size_t CHUNK = 1u << 16;

// libbzip2's error codes and the types that name them.
const struct {
    int code;
    StreamBZip2::Error::ErrorType type;
} BZIP2_ERRORS[] = {{BZ_SEQUENCE_ERROR, StreamBZip2::Error::SEQUENCE_ERROR},
                    {BZ_PARAM_ERROR, StreamBZip2::Error::PARAM_ERROR},
                    {BZ_MEM_ERROR, StreamBZip2::Error::MEM_ERROR},
                    {BZ_DATA_ERROR, StreamBZip2::Error::DATA_ERROR},
                    {BZ_DATA_ERROR_MAGIC, StreamBZip2::Error::DATA_ERROR_MAGIC},
                    {BZ_IO_ERROR, StreamBZip2::Error::IO_ERROR},
                    {BZ_UNEXPECTED_EOF, StreamBZip2::Error::UNEXPECTED_EOF},
                    {BZ_OUTBUFF_FULL, StreamBZip2::Error::OUTBUFF_FULL},
                    {BZ_CONFIG_ERROR, StreamBZip2::Error::CONFIG_ERROR}};

// libbzip2 counts its buffers in unsigned int.
unsigned int clampToUInt(std::size_t n) {
    // A longer buffer is offered in several calls: with a 32-bit unsigned int, a remainder of 5
    // GiB is offered as 4 GiB less one byte.
    return n > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(n);
}

struct CompressGuard {
    bz_stream* s;
    ~CompressGuard() { BZ2_bzCompressEnd(s); }
};

// Each concatenated stream has its own init and end, so `active` tells whether there is state to
// release now.
struct DecompressGuard {
    bz_stream* s;
    bool active;
    ~DecompressGuard() {
        if (active)
            BZ2_bzDecompressEnd(s);
    }
};

// Inside a catch block: a StreamBZip2::Error leaves as it is, anything else as OTHER_FAILURE
// with the cause nested.
[[noreturn]] void rethrowAsStreamError() {
    try {
        // Rethrows the exception in flight so that its type can select the handler below.
        throw;
    } catch (const StreamBZip2::Error&) {
        throw;
    } catch (...) {
        std::throw_with_nested(StreamBZip2::Error(StreamBZip2::Error::OTHER_FAILURE));
    }
}

}  // namespace

StreamBZip2::Error::ErrorType errorType(int code) {
    for (const auto& e : BZIP2_ERRORS)
        if (e.code == code)
            return e.type;
    return StreamBZip2::Error::UNKNOWN_BZIP2_ERROR;
}

std::string compress(const char* data, std::size_t length) {
    using Error = StreamBZip2::Error;
    // Zeroed allocator fields make libbzip2 use its own malloc and free.
    bz_stream s = {};
    int rc = BZ2_bzCompressInit(&s, BLOCK_SIZE_100K, 0, WORK_FACTOR);
    if (rc != BZ_OK)
        throw Error(errorType(rc));
    CompressGuard guard{&s};
    std::string out;
    try {
        // CHUNK keeps the first size above zero for empty input, which the doubling below depends
        // on.
        out.resize(length / 4 + CHUNK);
        std::size_t produced = 0;
        const char* in = data;
        std::size_t left = length;
        for (;;) {
            const unsigned int inChunk = clampToUInt(left);
            s.next_in = const_cast<char*>(in);
            s.avail_in = inChunk;
            if (produced == out.size())
                out.resize(out.size() * 2);
            s.next_out = &out[produced];
            s.avail_out = clampToUInt(out.size() - produced);
            const unsigned int outBefore = s.avail_out;
            // BZ_FINISH is given only when the rest of the input fits into one call. From then on
            // `left` equals inChunk each time, so the action stays BZ_FINISH until BZ_STREAM_END,
            // as the library requires.
            const int action = (left == inChunk) ? BZ_FINISH : BZ_RUN;
            rc = BZ2_bzCompress(&s, action);
            const std::size_t consumed = inChunk - s.avail_in;
            in += consumed;
            left -= consumed;
            produced += outBefore - s.avail_out;
            if (rc == BZ_STREAM_END)
                break;
            if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK)
                throw Error(errorType(rc));
        }
        out.resize(produced);
    } catch (...) {
        rethrowAsStreamError();
    }
    return out;
}

std::string decompress(const char* data, std::size_t length, std::size_t maxOutput) {
    using Error = StreamBZip2::Error;
    std::string out;
    bz_stream s = {};
    DecompressGuard guard{&s, false};
    try {
        std::size_t produced = 0;
        const char* in = data;
        std::size_t left = length;
        // Concatenated streams decode one after the other.
        while (left > 0) {
            int rc = BZ2_bzDecompressInit(&s, 0, 0);
            if (rc != BZ_OK)
                throw Error(errorType(rc));
            guard.active = true;
            for (;;) {
                const unsigned int inChunk = clampToUInt(left);
                s.next_in = const_cast<char*>(in);
                s.avail_in = inChunk;
                if (produced == out.size()) {
                    if (out.size() >= maxOutput)
                        throw Error(Error::OUTBUFF_FULL);
                    // Grow with what has actually been decoded, never with what is announced.
                    std::size_t grow = out.size() < CHUNK ? CHUNK : out.size();
                    // With maxOutput at 100,000 the buffer grows to 65,536 and then by 34,464, so
                    // it never exceeds the limit.
                    if (grow > maxOutput - out.size())
                        grow = maxOutput - out.size();
                    out.resize(out.size() + grow);
                }
                s.next_out = &out[produced];
                s.avail_out = clampToUInt(out.size() - produced);
                const unsigned int outBefore = s.avail_out;
                rc = BZ2_bzDecompress(&s);
                const std::size_t consumed = inChunk - s.avail_in;
                in += consumed;
                left -= consumed;
                const std::size_t made = outBefore - s.avail_out;
                produced += made;
                if (rc == BZ_STREAM_END)
                    break;
                if (rc != BZ_OK)
                    throw Error(errorType(rc));
                // Input is used up, yet the decoder made nothing although it had room: the stream
                // is cut short. With a full output buffer it may still hold bytes, so the loop
                // goes round again.
                if (left == 0 && made == 0 && s.avail_out > 0)
                    throw Error(Error::UNEXPECTED_EOF);
            }
            BZ2_bzDecompressEnd(&s);
            // Cleared so that neither a failed init of the next stream nor the normal return ends
            // this state twice.
            guard.active = false;
        }
        out.resize(produced);
    } catch (...) {
        rethrowAsStreamError();
    }
    return out;
}

}  // namespace bzip2library

}  // namespace Tavri
