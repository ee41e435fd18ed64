#include "dosewire/private/BZip2BlockScanner.h"

#include <cstring>

namespace Tavri {

namespace {

// Bytes a finished run of `length` equal bytes adds to the block.
std::uint32_t codedRunLength(std::uint32_t length) {
    return length < 4 ? length : 5;
}

// Whether each of the 8 bytes from `at` differs from the byte before it (at >= 1).
bool eachDiffersFromItsPredecessor(const unsigned char* at) {
    std::uint64_t bytes;
    std::uint64_t before;
    std::memcpy(&bytes, at, 8);
    std::memcpy(&before, at - 1, 8);
    const std::uint64_t same = bytes ^ before;  // a zero byte where two neighbours are equal
    const std::uint64_t ones = 0x0101010101010101ull;
    return ((same - ones) & ~same & (ones << 7)) == 0;
}

}  // namespace

const std::uint32_t BZip2BlockScanner::BLOCK_LIMIT;

BZip2BlockScanner::BZip2BlockScanner(const char* data, std::size_t length)
    : data(reinterpret_cast<const unsigned char*>(data)),
      length(length),
      position(0),
      runByte(256),
      runLength(0),
      runStart(0) {}

std::size_t BZip2BlockScanner::nextPieceEnd() {
    // The pending run, if any, carries over: it was not counted in the previous block.
    std::uint32_t blockCount = 0;
    while (position < length) {
        // Eight bytes each unlike the one before: the pending run ends, seven runs of one byte
        // follow and the eighth byte opens a run. Far enough from the limit that no byte of
        // them can end the block.
        if (runByte < 256 && length - position >= 8 && blockCount + 5 + 8 < BLOCK_LIMIT &&
            eachDiffersFromItsPredecessor(data + position)) {
            blockCount += codedRunLength(runLength) + 7;
            runByte = data[position + 7];
            runLength = 1;
            runStart = position + 7;
            position += 8;
            continue;
        }
        if (blockCount >= BLOCK_LIMIT) {
            return runStart;
        }
        const std::uint32_t byte = data[position];
        if (byte != runByte) {
            if (runByte < 256) {
                blockCount += codedRunLength(runLength);
            }
            runByte = byte;
            runLength = 1;
            runStart = position;
        } else if (runLength == 255) {
            blockCount += codedRunLength(runLength);
            runLength = 1;
            runStart = position;
        } else {
            ++runLength;
        }
        ++position;
    }
    return length;
}

}  // namespace Tavri
