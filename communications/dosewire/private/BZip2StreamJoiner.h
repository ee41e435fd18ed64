#pragma once

#include <cstdint>
#include <string>

namespace Tavri {

// Joins single-block bzip2 streams (block size 9) into one stream, bit by bit: the blocks in
// the order appended, then the end-of-stream marker with the combined CRC of the blocks.
// The blocks are not byte-aligned inside a stream, so each is shifted into place.
class BZip2StreamJoiner {
public:
    BZip2StreamJoiner();

    // False, and nothing appended, unless `stream` is a complete block-size-9 stream of
    // exactly one block.
    bool append(const std::string& stream);
    // The block whose bits run from `from` (its 48-bit start marker, then its CRC) to `end`
    // inside `bytes`, at any bit offset. The caller vouches that they are one block.
    void appendBlock(const unsigned char* bytes, std::uint64_t from, std::uint64_t end);
    // The joined stream; the joiner is spent afterwards.
    std::string finish();

private:
    void putBits(std::uint32_t value, unsigned count);  // count <= 32
    void putBitsOf(const unsigned char* bytes, std::uint64_t from, std::uint64_t end);

    std::string out;
    std::uint64_t pending;  // the low `pendingBits` bits are not yet in `out`
    unsigned pendingBits;
    std::uint32_t combinedCRC;
};

}  // namespace Tavri
