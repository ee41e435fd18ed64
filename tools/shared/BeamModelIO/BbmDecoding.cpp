/*
 * Decodes base64 text and combines the bytes with a repeating XOR key. decodeBbmText runs the
 * steps in that order, taking the key from scrambleKey, which fixes it on first use.
 */
#include "BeamModelIO/BbmDecoding.h"

#include <cstdlib>

namespace Tavri {

namespace {

constexpr char DEFAULT_SCRAMBLE_KEY[] = "R7kQ2vXm9LpT4wZc8NbJ";

// Position in the base64 alphabet, or -1. Classic ASCII classification only.
int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

// The static is initialized once, so changing the environment variable after the first call has no
// effect. An empty variable counts as unset.
const std::string& scrambleKey() {
    static const std::string key = [] {
        const char* configured = std::getenv("LINACPUSH_SCRAMBLE_KEY");
        return std::string(configured != nullptr && *configured != '\0' ? configured
                                                                        : DEFAULT_SCRAMBLE_KEY);
    }();
    return key;
}

// Four characters of 6 bits give three bytes: "TWFu" has the values 19, 22, 5 and 46, which become
// 77, 97 and 110, or "Man".
std::string base64Decode(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    unsigned group[4];
    int filled = 0;
    for (const char ch : text) {
        const int value = base64Value(static_cast<unsigned char>(ch));
        if (value < 0) {
            break;  // "=" or anything outside the alphabet ends the text
        }
        group[filled++] = static_cast<unsigned>(value);
        if (filled == 4) {
            bytes.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
            bytes.push_back(static_cast<char>(((group[1] & 15u) << 4) | (group[2] >> 2)));
            bytes.push_back(static_cast<char>(((group[2] & 3u) << 6) | group[3]));
            filled = 0;
        }
    }
    // Two leftover characters hold one full byte and three hold two; a single one has only 6 bits
    // and is dropped.
    if (filled >= 2) {
        bytes.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
    }
    if (filled == 3) {
        bytes.push_back(static_cast<char>(((group[1] & 15u) << 4) | (group[2] >> 2)));
    }
    return bytes;
}

std::string applyXorKey(std::string data, const std::string& key) {
    // Without this return an empty key would cause a modulo by zero below.
    if (key.empty()) {
        return data;
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(data[i] ^ key[i % key.size()]);
    }
    return data;
}

std::string decodeBbmText(std::string text) {
    return applyXorKey(base64Decode(text), scrambleKey());
}

}  // namespace Tavri
