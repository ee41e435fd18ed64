#pragma once

#include <cstddef>
#include <string>

namespace Tavri {

class WorkerPool;

// One bzip2 stream (block size 9, work factor 30) of the bytes, compressed block by block on
// the pool's workers and byte-identical to what libbz2 makes of the whole input on one
// thread. The input is cut where the library would end its blocks, each piece is compressed
// on its own and the pieces' blocks are joined into one stream. Throws StreamBZip2::Error.
class ParallelBZip2 {
public:
    static std::string compress(const char* data, std::size_t length, WorkerPool& pool);
};

}  // namespace Tavri
