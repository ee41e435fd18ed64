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

    // Decodes `data` block by block on the pool's workers when it is one complete block-size-9
    // stream of two blocks or more, each block found by its start marker: true, with the bytes
    // in `out`, when every block decodes and checks against its CRC, the blocks' CRCs combine
    // into the stream's and the bytes come to at most `maxOutput`. False for anything else
    // (`out` then holds nothing of use): the caller decodes the input on one thread, whose
    // result or error stands.
    static bool decompress(const char* data, std::size_t length, std::size_t maxOutput,
                           WorkerPool& pool, std::string& out);
};

}  // namespace Tavri
