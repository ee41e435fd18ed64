#pragma once

#include <string>

// Layers of a ".bbm" beam-model file: base64 text of the payload XORed with the
// scramble key. The scrambling and the file's unkeyed SHA-1 guard against damage and
// typing mistakes, not against forgery.
namespace Tavri {

// The scramble key shared with the producer of beam-model files: the environment
// variable LINACPUSH_SCRAMBLE_KEY when it is set, else the built-in default. Never
// printed or logged.
const std::string& scrambleKey();

// Decodes the longest leading run of base64 alphabet characters; stops at the first "="
// or any other character.
std::string base64Decode(const std::string& text);

// Byte i of the data XOR byte (i mod key length) of the key; an empty key changes nothing.
std::string applyXorKey(std::string data, const std::string& key);

// applyXorKey(base64Decode(text), scrambleKey()).
std::string decodeBbmText(std::string text);

}  // namespace Tavri
