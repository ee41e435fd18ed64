#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavri {

// Finds where libbz2, compressing a whole input at block size 9, ends its blocks. The library
// fills a block with run-length-coded bytes (a run of 4 to 255 equal bytes takes 5) and ends
// it when that count has reached 900,000 - 19 before the next input byte; the run still
// pending then is not yet in the block and opens the next one. So each block holds the input
// from the start of one pending run to the start of the next, and compressing such a piece on
// its own yields that very block.
class BZip2BlockScanner {
public:
    static const std::uint32_t BLOCK_LIMIT = 100000 * 9 - 19;

    BZip2BlockScanner(const char* data, std::size_t length);

    // End of the piece that starts where the previous one ended: the library's next block
    // limit, or the end of the input (again and again once it is used up).
    std::size_t nextPieceEnd();

private:
    const unsigned char* data;
    std::size_t length;
    std::size_t position;   // next byte to count
    std::uint32_t runByte;  // 256: no run yet
    std::uint32_t runLength;
    std::size_t runStart;
};

}  // namespace Tavri
