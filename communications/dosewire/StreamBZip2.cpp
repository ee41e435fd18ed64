#include "dosewire/StreamBZip2.h"

#include <bzlib.h>

#include <climits>
#include <iterator>
#include <new>

namespace Tavri {

namespace {

const int BLOCK_SIZE_100K = 9;
const int WORK_FACTOR = 30;
const std::size_t CHUNK = 1u << 16;

int typeFromBZipCode(int code) {
    if (code <= -1 && code >= -9) {
        return -code - 1;
    }
    return 9;
}

// libbzip2 counts its buffers in unsigned int.
unsigned int clampToUInt(std::size_t n) {
    return n > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(n);
}

std::string readRest(std::iostream& input) {
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

struct CompressGuard {
    bz_stream* s;
    ~CompressGuard() { BZ2_bzCompressEnd(s); }
};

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
        case 0:
            return "BZip2 library encountered a Sequence error";
        case 1:
            return "BZip2 library encountered a Parameter error";
        case 2:
            return "BZip2 library encountered a memory error";
        case 3:
            return "BZip2 library encountered a data integrity error during decompression";
        case 4:
            return "The compressed data stream did not start with 'B' 'Z' 'H'";
        case 5:
            return "BZip library encountered an IO error";
        case 6:
            return "BZip library encountered an unexpected EOF";
        case 7:
            return "BZip library encountered an Output buffer error";
        case 8:
            return "BZip library encountered a Configuration error";
        case 9:
            return "Bzip library encountered an unknown error";
        default:
            return "Unknown error in class StreamBZip2";
    }
}

std::string StreamBZip2::compressBytes(const char* data, std::size_t length) {
    bz_stream s = {};
    int rc = BZ2_bzCompressInit(&s, BLOCK_SIZE_100K, 0, WORK_FACTOR);
    if (rc != BZ_OK)
        throw Error(typeFromBZipCode(rc));
    CompressGuard guard{&s};
    std::string out;
    try {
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
            const int action = (left == inChunk) ? BZ_FINISH : BZ_RUN;
            rc = BZ2_bzCompress(&s, action);
            const std::size_t consumed = inChunk - s.avail_in;
            in += consumed;
            left -= consumed;
            produced += outBefore - s.avail_out;
            if (rc == BZ_STREAM_END)
                break;
            if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK)
                throw Error(typeFromBZipCode(rc));
        }
        out.resize(produced);
    } catch (const Error&) {
        throw;
    } catch (...) {
        throw Error(10);
    }
    return out;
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
                throw Error(typeFromBZipCode(rc));
            guard.active = true;
            for (;;) {
                const unsigned int inChunk = clampToUInt(left);
                s.next_in = const_cast<char*>(in);
                s.avail_in = inChunk;
                if (produced == out.size()) {
                    if (out.size() >= maxOutput)
                        throw Error(7);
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
                    throw Error(typeFromBZipCode(rc));
                if (left == 0 && made == 0 && s.avail_out > 0)
                    throw Error(6);
            }
            BZ2_bzDecompressEnd(&s);
            guard.active = false;
        }
        out.resize(produced);
    } catch (const Error&) {
        throw;
    } catch (...) {
        throw Error(10);
    }
    return out;
}

std::unique_ptr<std::stringstream> StreamBZip2::compress(std::iostream& input) {
    std::string bytes;
    try {
        bytes = readRest(input);
    } catch (...) {
        throw Error(10);
    }
    std::string packed = compressBytes(bytes.data(), bytes.size());
    return std::unique_ptr<std::stringstream>(
        new std::stringstream(std::move(packed), std::ios::in | std::ios::out));
}

std::unique_ptr<std::stringstream> StreamBZip2::decompress(std::iostream& input) {
    std::string bytes;
    try {
        bytes = readRest(input);
    } catch (...) {
        throw Error(10);
    }
    std::string plain = decompressBytes(bytes.data(), bytes.size());
    return std::unique_ptr<std::stringstream>(
        new std::stringstream(std::move(plain), std::ios::in | std::ios::out));
}

}  // namespace Tavri
