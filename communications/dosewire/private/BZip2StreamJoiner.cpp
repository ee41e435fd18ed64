/*
 * Builds one bzip2 stream out of blocks that may start and end at any bit. append() locates the
 * block inside a complete stream and hands its bit range to appendBlock(), which copies the bits
 * and folds the block's CRC into the combined one; finish() writes the trailer. Between calls the
 * output is `out` plus up to 7 bits in `pending`, a state that putBits() and putBitsOf() both
 * keep.
 */
#include "dosewire/private/BZip2StreamJoiner.h"

#include <cstddef>

#include "dosewire/private/BZip2Bits.h"

namespace Tavri {

namespace {

const char HEADER[] = "BZh9";
const std::uint64_t HEADER_BITS = 32;
using bzip2bits::BLOCK_MAGIC;
using bzip2bits::END_MAGIC;
const std::uint64_t MAGIC_BITS = 48;
const std::uint64_t CRC_BITS = 32;

using bzip2bits::bitsAt;

}  // namespace

BZip2StreamJoiner::BZip2StreamJoiner() : out(HEADER), pending(0), pendingBits(0), combinedCRC(0) {}

bool BZip2StreamJoiner::append(const std::string& stream) {
    const std::uint64_t blockHeaderBits = MAGIC_BITS + CRC_BITS;
    const std::uint64_t trailerBits = MAGIC_BITS + CRC_BITS;
    // At least 32 + 80 + 80 = 192 bits, or 24 bytes, which also keeps the bit reads below inside
    // the stream.
    if (stream.size() * 8 < HEADER_BITS + blockHeaderBits + trailerBits ||
        stream.compare(0, HEADER_BITS / 8, HEADER) != 0 ||
        bitsAt(stream, HEADER_BITS, MAGIC_BITS) != BLOCK_MAGIC) {
        return false;
    }
    const std::uint32_t blockCRC =
        static_cast<std::uint32_t>(bitsAt(stream, HEADER_BITS + MAGIC_BITS, CRC_BITS));
    // The stream ends with the marker, its CRC (the block's, for one block) and 0 to 7 zero
    // bits of padding; the marker is no rotation of itself, so one padding fits at most.
    const std::uint64_t totalBits = stream.size() * 8;
    std::uint64_t blockEnd = 0;
    for (unsigned padding = 0; padding < 8 && blockEnd == 0; ++padding) {
        // For a 40-byte stream with 3 bits of padding, `end` is 317 and the block is bits 32 up to
        // 237.
        const std::uint64_t end = totalBits - padding;
        if (padding > 0 && bitsAt(stream, end, padding) != 0) {
            continue;
        }
        if (bitsAt(stream, end - CRC_BITS, CRC_BITS) == blockCRC &&
            bitsAt(stream, end - trailerBits, MAGIC_BITS) == END_MAGIC &&
            end - trailerBits > HEADER_BITS + blockHeaderBits) {
            blockEnd = end - trailerBits;
        }
    }
    if (blockEnd == 0) {
        return false;
    }
    appendBlock(reinterpret_cast<const unsigned char*>(stream.data()), HEADER_BITS, blockEnd);
    return true;
}

void BZip2StreamJoiner::appendBlock(const unsigned char* bytes, std::uint64_t from,
                                    std::uint64_t end) {
    putBitsOf(bytes, from, end);
    const std::uint32_t blockCRC =
        static_cast<std::uint32_t>(bitsAt(bytes, from + MAGIC_BITS, CRC_BITS));
    // Rotates left by one, then XORs, so block order counts: CRCs 1 then 4 give 6, 4 then 1 give
    // 9. Starting from zero, one block gives its own CRC, the equality append() tests.
    combinedCRC = (combinedCRC << 1 | combinedCRC >> 31) ^ blockCRC;
}

std::string BZip2StreamJoiner::finish() {
    // putBits() takes at most 32 bits, so the 48-bit marker goes in two halves.
    putBits(static_cast<std::uint32_t>(END_MAGIC >> 24), 24);
    putBits(static_cast<std::uint32_t>(END_MAGIC & 0xFFFFFF), 24);
    putBits(combinedCRC, 32);
    if (pendingBits > 0) {
        out.push_back(static_cast<char>(pending << (8 - pendingBits)));
        pendingBits = 0;
    }
    return std::move(out);
}

void BZip2StreamJoiner::putBits(std::uint32_t value, unsigned count) {
    // Bits already written stay above the low pendingBits, and the cast to char drops them. At
    // most 7 + 32 = 39 bits count at once.
    pending = pending << count | (value & ((std::uint64_t(1) << count) - 1));
    pendingBits += count;
    while (pendingBits >= 8) {
        pendingBits -= 8;
        out.push_back(static_cast<char>(pending >> pendingBits));
    }
}

void BZip2StreamJoiner::putBitsOf(const unsigned char* bytes, std::uint64_t from,
                                  std::uint64_t end) {
    // The bits up to the next whole byte of `bytes`, then whole bytes, then the last few bits.
    const unsigned lead = static_cast<unsigned>((8 - from % 8) % 8);
    if (lead > 0) {
        const unsigned n = end - from < lead ? static_cast<unsigned>(end - from) : lead;
        putBits(static_cast<std::uint32_t>(bitsAt(bytes, from, n)), n);
        from += n;
        if (from == end) {
            return;
        }
    }
    std::size_t i = static_cast<std::size_t>(from / 8);
    const std::size_t wholeEnd = static_cast<std::size_t>(end / 8);
    // `from` is now byte-aligned; if the output is too, whole bytes are copied without shifting.
    if (pendingBits == 0) {
        out.append(reinterpret_cast<const char*>(bytes) + i, wholeEnd - i);
    } else {
        out.reserve(out.size() + (wholeEnd - i) + 1);
        const unsigned shift = pendingBits;
        std::uint32_t carry = static_cast<std::uint32_t>(pending & ((1u << shift) - 1));
        for (; i < wholeEnd; ++i) {
            const std::uint32_t byte = bytes[i];
            // With shift 3, carry 101 and byte 11110000, this writes 10111110 and carries 000. A
            // byte out for each byte in leaves pendingBits unchanged.
            out.push_back(static_cast<char>((carry << (8 - shift)) | (byte >> shift)));
            carry = byte & ((1u << shift) - 1);
        }
        pending = carry;
    }
    const unsigned tail = static_cast<unsigned>(end % 8);
    if (tail > 0) {
        putBits(static_cast<std::uint32_t>(bytes[wholeEnd] >> (8 - tail)), tail);
    }
}

}  // namespace Tavri
