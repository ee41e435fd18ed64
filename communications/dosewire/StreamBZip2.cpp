/*
 * Compresses and decompresses bzip2 data, on a shared pool of worker threads where possible and
 * otherwise on the calling thread. The stream functions read the rest of their input into a
 * string, pass it to the byte functions and return the outcome as a new stream. Compression falls
 * back to one thread only when the pool cannot start; decompression also does so when the parallel
 * attempt returns false or throws.
 */
#include "dosewire/StreamBZip2.h"

#include <exception>
#include <iterator>
#include <new>
#include <system_error>

#include "dosewire/private/BZip2BlockRegistry.h"
#include "dosewire/private/BZip2Library.h"
#include "dosewire/private/ParallelBZip2.h"
#include "dosewire/private/WorkerPool.h"

namespace Tavri {

namespace {

// Stream buffer iterators keep white space, which formatted reading would skip, and leave the
// stream's state flags alone.
std::string readRest(std::iostream& input) {
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

}  // namespace

// Takes any int; what() answers a value outside the enum with its default text.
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
        // This inner try covers only the pool, so a std::system_error from the compression itself
        // is not mistaken for a pool that could not start.
        try {
            pool = &WorkerPool::shared();
        } catch (const std::system_error&) {
            // No worker thread could be started: the same bytes, on this thread.
            return bzip2library::compress(data, length);
        }
        return ParallelBZip2::compress(data, length, *pool, BZip2BlockRegistry::shared());
    } catch (const Error&) {
        // An Error already states its cause; the next handler would hide its type under
        // OTHER_FAILURE.
        throw;
    } catch (...) {
        // The original exception, a std::bad_alloc for instance, stays reachable through
        // std::rethrow_if_nested.
        std::throw_with_nested(Error(Error::OTHER_FAILURE));
    }
}

std::string StreamBZip2::decompressBytes(const char* data, std::size_t length,
                                         std::size_t maxOutput) {
    try {
        WorkerPool* pool = nullptr;
        try {
            pool = &WorkerPool::shared();
        } catch (const std::system_error&) {
            // No worker thread could be started: decoded on this thread.
        }
        // Returned only if the parallel decoder reports true; anything left in it otherwise is
        // discarded.
        std::string out;
        if (pool != nullptr && ParallelBZip2::decompress(data, length, maxOutput, *pool, out)) {
            return out;
        }
    } catch (...) {
        // Whatever kept the blocks from being decoded apart, one thread decodes the whole
        // input and reports its own outcome.
    }
    // Stands outside the try, so its exceptions reach the caller unchanged.
    return bzip2library::decompress(data, length, maxOutput);
}

namespace {

// The rest of `input`, coded by `code`, as a new read-write stream.
template <class Code>
std::unique_ptr<std::stringstream> codedStream(std::iostream& input, Code code) {
    std::string bytes;
    // Only reading is wrapped here; errors from the coding step below pass through as they are.
    try {
        bytes = readRest(input);
    } catch (...) {
        std::throw_with_nested(StreamBZip2::Error(StreamBZip2::Error::OTHER_FAILURE));
    }
    std::string coded = code(bytes);
    // Reading starts at the first coded byte. Writing would start there too and overwrite it,
    // since std::ios::ate is not given.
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
        // With no limit passed, the default MAX_DECOMPRESSED_SIZE applies.
        return decompressBytes(bytes.data(), bytes.size());
    });
}

}  // namespace Tavri
