#pragma once

#include <string>

// The five XML special characters as decimal character references, then
// every byte from 128 to 255 as its own reference (single-byte text). A
// control character that XML 1.0 cannot hold, even as a reference (any below
// 32 but tab, line feed and carriage return), becomes XML_REPLACEMENT, so
// that the result is always well-formed inside an element or an attribute.
std::string escapeXML(const std::string& text);

// The reference that stands for a character XML 1.0 cannot hold: U+FFFD,
// the replacement character.
extern const char* const XML_REPLACEMENT;

// Appends the character as escapeXML writes a byte below 128: one of the
// five markup characters as its reference, a control XML cannot hold as
// XML_REPLACEMENT, any other as it is.
void appendXMLCharacter(std::string& out, char c);

// Whether XML 1.0 cannot hold the byte as a character.
inline bool isXMLIllegalControl(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 32 && byte != '\t' && byte != '\n' && byte != '\r';
}
