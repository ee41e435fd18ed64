#pragma once

// Helpers of the archive tests: write values into a portable binary archive and compare the
// bytes with golden hex texts.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

namespace archive_bytes {

// "01 0b ff" -> bytes.
inline std::string fromHex(const std::string& hex) {
    std::string out;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte) {
        out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
    }
    return out;
}

inline std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The 27 header bytes of an archive opened with flags 0.
inline std::string header() {
    return fromHex("01 16") + "serialization::archive" + fromHex("01 0b 00");
}

// Bytes of an archive (flags 0) holding the given objects, written in order.
template <class... T>
std::string write(const T&... values) {
    std::stringstream ss;
    {
        portable_binary_oarchive ar(ss);
        ((ar << values), ...);
    }
    return ss.str();
}

// The same, without the 27 header bytes, as hex.
template <class... T>
std::string bodyHex(const T&... values) {
    return toHex(write(values...).substr(header().size()));
}

// Reads one object of type T from header + body bytes.
template <class T>
void read(const std::string& body, T& value) {
    std::stringstream ss(header() + body);
    portable_binary_iarchive ar(ss);
    ar >> value;
}

}  // namespace archive_bytes
