#pragma once

#include <cstddef>
#include <string>

#include "dosewire/StreamBZip2.h"

namespace Tavri {

// libbz2 itself, at the body settings (block size 9, work factor 30).
namespace bzip2library {

const int BLOCK_SIZE_100K = 9;
const int WORK_FACTOR = 30;

// The error type that names a libbz2 return code.
StreamBZip2::Error::ErrorType errorType(int code);

// One complete stream of the bytes, the same as BZ2_bzBuffToBuffCompress at these settings,
// on the calling thread. Throws StreamBZip2::Error.
std::string compress(const char* data, std::size_t length);

// The bytes of one stream or of several concatenated, decoded on the calling thread; output
// longer than maxOutput fails with OUTBUFF_FULL. Throws StreamBZip2::Error.
std::string decompress(const char* data, std::size_t length, std::size_t maxOutput);

}  // namespace bzip2library

}  // namespace Tavri
