#include "dosewire/SHA1DigestComputer.h"

#include <nettle/sha1.h>

namespace Tavri {

namespace {
const std::size_t DIGEST_BYTES = 20;
const char HEX_DIGITS[] = "0123456789abcdef";
}  // namespace

SHA1DigestComputer::SHA1DigestComputer() : result(DIGEST_BYTES, 0) {}

void SHA1DigestComputer::compute(const char* data, std::uint64_t length) {
    sha1_ctx sha;
    sha1_init(&sha);
    // Feed in slices so a 64-bit length works where std::size_t is narrower.
    const std::uint64_t slice = 1u << 30;
    while (length > 0) {
        const std::size_t n = static_cast<std::size_t>(length < slice ? length : slice);
        sha1_update(&sha, n, reinterpret_cast<const std::uint8_t*>(data));
        data += n;
        length -= n;
    }
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&sha, sizeof digest, digest);

    // The digest holds the five state words most significant byte first; the 20-byte form
    // keeps each word least significant byte first.
    std::string text(2 * DIGEST_BYTES, '0');
    std::vector<char> bytes(DIGEST_BYTES);
    for (std::size_t i = 0; i < DIGEST_BYTES; ++i) {
        bytes[i] = static_cast<char>(digest[i - i % 4 + 3 - i % 4]);
        text[2 * i] = HEX_DIGITS[digest[i] >> 4];
        text[2 * i + 1] = HEX_DIGITS[digest[i] & 0xFu];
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
