#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tavri {

namespace bzip2bits {

// The 48-bit markers of a bzip2 stream: a block's start and the stream's end.
const std::uint64_t BLOCK_MAGIC = 0x314159265359ull;
const std::uint64_t END_MAGIC = 0x177245385090ull;

// `count` (at most 57) bits of `bytes` from bit `from`, most significant bit first. The bits
// must lie inside `bytes`.
inline std::uint64_t bitsAt(const unsigned char* bytes, std::uint64_t from, unsigned count) {
    std::uint64_t value = 0;
    const std::size_t first = static_cast<std::size_t>(from / 8);
    const unsigned skip = static_cast<unsigned>(from % 8);
    const std::size_t last = static_cast<std::size_t>((from + count + 7) / 8);
    for (std::size_t i = first; i < last; ++i) {
        value = value << 8 | bytes[i];
    }
    const unsigned extra = static_cast<unsigned>((last - first) * 8 - skip - count);
    value >>= extra;
    return count == 64 ? value : value & ((std::uint64_t(1) << count) - 1);
}

inline std::uint64_t bitsAt(const std::string& bytes, std::uint64_t from, unsigned count) {
    return bitsAt(reinterpret_cast<const unsigned char*>(bytes.data()), from, count);
}

}  // namespace bzip2bits

}  // namespace Tavri
