#include "dosewire/StreamBZip2.h"

#include <bzlib.h>

#include <climits>
#include <exception>
#include <iterator>
#include <new>
#include <system_error>

#include "dosewire/private/BZip2Library.h"
#include "dosewire/private/ParallelBZip2.h"
#include "dosewire/private/WorkerPool.h"

namespace Tavri {

namespace {

const std::size_t CHUNK = 1u << 16;

// libbzip2 counts its buffers in unsigned int.
unsigned int clampToUInt(std::size_t n) {
    return n > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(n);
}

std::string readRest(std::iostream& input) {
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

struct DecompressGuard {
    bz_stream* s;
    bool active;
    ~DecompressGuard() {
        if (active)
            BZ2_bzDecompressEnd(s);
    }
};

}  // namespace

StreamBZip2::Error::Error(int type) : errorType(type) {}

int StreamBZip2::Error::type() const {
    return errorType;
}

const char* StreamBZip2::Error::what() const noexcept {
    switch (errorType) {
        case Error::SEQUENCE_ERROR:
            return "BZip2 library encountered a Sequence error";
        case Error::PARAM_ERROR:
            return "BZip2 library encountered a Parameter error";
        case Error::MEM_ERROR:
            return "BZip2 library encountered a memory error";
        case Error::DATA_ERROR:
            return "BZip2 library encountered a data integrity error during decompression";
        case Error::DATA_ERROR_MAGIC:
            return "The compressed data stream did not start with 'B' 'Z' 'H'";
        case Error::IO_ERROR:
            return "BZip library encountered an IO error";
        case Error::UNEXPECTED_EOF:
            return "BZip library encountered an unexpected EOF";
        case Error::OUTBUFF_FULL:
            return "BZip library encountered an Output buffer error";
        case Error::CONFIG_ERROR:
            return "BZip library encountered a Configuration error";
        case Error::UNKNOWN_BZIP2_ERROR:
            return "Bzip library encountered an unknown error";
        case Error::OTHER_FAILURE:
        default:
            return "Unknown error in class StreamBZip2";
    }
}

std::string StreamBZip2::compressBytes(const char* data, std::size_t length) {
    try {
        WorkerPool* pool = nullptr;
        try {
            pool = &WorkerPool::shared();
        } catch (const std::system_error&) {
            // No worker thread could be started: the same bytes, on this thread.
            return bzip2library::compress(data, length);
        }
        return ParallelBZip2::compress(data, length, *pool);
    } catch (const Error&) {
        throw;
    } catch (...) {
        std::throw_with_nested(Error(Error::OTHER_FAILURE));
    }
}

std::string StreamBZip2::decompressBytes(const char* data, std::size_t length,
                                         std::size_t maxOutput) {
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
                throw Error(bzip2library::errorType(rc));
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
                    throw Error(bzip2library::errorType(rc));
                if (left == 0 && made == 0 && s.avail_out > 0)
                    throw Error(Error::UNEXPECTED_EOF);
            }
            BZ2_bzDecompressEnd(&s);
            guard.active = false;
        }
        out.resize(produced);
    } catch (const Error&) {
        throw;
    } catch (...) {
        std::throw_with_nested(Error(Error::OTHER_FAILURE));
    }
    return out;
}

namespace {

// The rest of `input`, coded by `code`, as a new read-write stream.
template <class Code>
std::unique_ptr<std::stringstream> codedStream(std::iostream& input, Code code) {
    std::string bytes;
    try {
        bytes = readRest(input);
    } catch (...) {
        std::throw_with_nested(StreamBZip2::Error(StreamBZip2::Error::OTHER_FAILURE));
    }
    std::string coded = code(bytes);
    return std::unique_ptr<std::stringstream>(
        new std::stringstream(std::move(coded), std::ios::in | std::ios::out));
}

}  // namespace

std::unique_ptr<std::stringstream> StreamBZip2::compress(std::iostream& input) {
    return codedStream(
        input, [](const std::string& bytes) { return compressBytes(bytes.data(), bytes.size()); });
}

std::unique_ptr<std::stringstream> StreamBZip2::decompress(std::iostream& input) {
    return codedStream(input, [](const std::string& bytes) {
        return decompressBytes(bytes.data(), bytes.size());
    });
}

}  // namespace Tavri
