#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dosewire/private/BZip2BlockRegistry.h"

namespace Tavri {

class WorkerPool;

// One bzip2 stream (block size 9, work factor 30) of the bytes, compressed block by block on
// the pool's workers and byte-identical to what libbz2 makes of the whole input on one
// thread. The input is cut where the library would end its blocks, each piece is compressed
// on its own and the pieces' blocks are joined into one stream. Throws StreamBZip2::Error.
// Decoding goes ahead of compression on the pool.
class ParallelBZip2 {
public:
    // One input's compression under way. From construction on, its blocks wait in the pool's
    // compression lane in the turn taken then, beside the blocks of every other body being
    // compressed; a block whose bytes another body in flight has registered in `registry` is not
    // compressed again. The input must stay in place until finish() has returned or the object
    // is gone; destruction waits for the blocks still being compressed.
    class Compression {
    public:
        Compression(const char* data, std::size_t length, WorkerPool& pool,
                    BZip2BlockRegistry& registry);
        Compression(const Compression&) = delete;
        Compression& operator=(const Compression&) = delete;
        ~Compression();

        // The stream, once every block is compressed; call once. Throws StreamBZip2::Error.
        std::string finish();

    private:
        struct Piece {
            std::size_t start;
            std::size_t length;
            std::uint64_t hash;
            bool registered;
            BZip2BlockRegistry::Block block;
        };

        void withdraw();

        const char* data;
        std::size_t length;
        BZip2BlockRegistry& registry;
        std::vector<Piece> pieces;
        // The tasks posted for this input's own blocks; all have ended before it goes.
        std::vector<std::shared_future<std::string>> posted;
    };

    // Compression(...).finish().
    static std::string compress(const char* data, std::size_t length, WorkerPool& pool,
                                BZip2BlockRegistry& registry);

    // Decodes `data` block by block on the pool's decoding lane (and on the calling thread, for
    // a block no worker has started when its turn comes) when it is one complete block-size-9
    // stream of two blocks or more, each block found by its start marker: true, with the bytes
    // in `out`, when every block decodes and checks against its CRC, the blocks' CRCs combine
    // into the stream's and the bytes come to at most `maxOutput`. False for anything else
    // (`out` then holds nothing of use): the caller decodes the input on one thread, whose
    // result or error stands.
    static bool decompress(const char* data, std::size_t length, std::size_t maxOutput,
                           WorkerPool& pool, std::string& out);
};

}  // namespace Tavri
