#include "dosewire/private/BZip2BlockScanner.h"

namespace Tavri {

namespace {

// Bytes a finished run of `length` equal bytes adds to the block.
std::uint32_t codedRunLength(std::uint32_t length) {
    return length < 4 ? length : 5;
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
