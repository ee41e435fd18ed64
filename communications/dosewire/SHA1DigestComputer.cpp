#include "dosewire/SHA1DigestComputer.h"

#include <boost/uuid/detail/sha1.hpp>

namespace Tavri {

namespace {
const std::size_t DIGEST_BYTES = 20;
const char HEX_DIGITS[] = "0123456789abcdef";
}  // namespace

SHA1DigestComputer::SHA1DigestComputer() : result(DIGEST_BYTES, 0) {}

void SHA1DigestComputer::compute(const char* data, std::uint64_t length) {
    boost::uuids::detail::sha1 sha;
    // Feed in slices so a 64-bit length works where std::size_t is narrower.
    const std::uint64_t slice = 1u << 30;
    while (length > 0) {
        const std::size_t n = static_cast<std::size_t>(length < slice ? length : slice);
        sha.process_bytes(data, n);
        data += n;
        length -= n;
    }
    boost::uuids::detail::sha1::digest_type words;
    sha.get_digest(words);

    std::string text(2 * DIGEST_BYTES, '0');
    std::vector<char> bytes(DIGEST_BYTES);
    for (std::size_t w = 0; w < 5; ++w) {
        const std::uint32_t word = words[w];
        for (std::size_t b = 0; b < 4; ++b) {
            bytes[4 * w + b] = static_cast<char>((word >> (8 * b)) & 0xFFu);
        }
        for (std::size_t d = 0; d < 8; ++d) {
            text[8 * w + d] = HEX_DIGITS[(word >> (28 - 4 * d)) & 0xFu];
        }
    }
    result.swap(bytes);
    resultAsString.swap(text);
}

const std::vector<char>& SHA1DigestComputer::getResult() const {
    return result;
}

const std::string& SHA1DigestComputer::getResultAsString() const {
    return resultAsString;
}

bool SHA1DigestComputer::compare(const std::vector<char>& other) const {
    return other == result;
}

}  // namespace Tavri
