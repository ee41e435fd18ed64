#include "plancalc/frame/escapeXML.h"

const char* const XML_REPLACEMENT = "&#65533;";

void appendXMLCharacter(std::string& out, char c) {
    switch (c) {
        case '&':
            out += "&#38;";
            break;
        case '"':
            out += "&#34;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '<':
            out += "&#60;";
            break;
        case '>':
            out += "&#62;";
            break;
        default:
            if (isXMLIllegalControl(c))
                out += XML_REPLACEMENT;
            else
                out += c;
    }
}

// One pass, each character by itself: the same result as replacing the
// ampersands first and the other characters after them, at a cost that grows
// with the text, not with its square.
std::string escapeXML(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 128)
            out += "&#" + std::to_string(static_cast<unsigned>(byte)) + ";";
        else
            appendXMLCharacter(out, c);
    }
    return out;
}
