#include "plancalc/frame/escapeXML.h"

#include <utility>

namespace {

void replaceAll(std::string& text, char c, const char* reference) {
    std::string::size_type pos = text.find(c);
    while (pos != std::string::npos) {
        text.replace(pos, 1, reference);
        pos = text.find(c, pos + 1);
    }
}

}  // namespace

std::string escapeXML(const std::string& text) {
    std::string result(text);
    // Ampersands first, so the references of the later passes stay intact.
    replaceAll(result, '&', "&#38;");
    replaceAll(result, '"', "&#34;");
    replaceAll(result, '\'', "&#39;");
    replaceAll(result, '<', "&#60;");
    replaceAll(result, '>', "&#62;");
    std::string out;
    out.reserve(result.size());
    for (const char c : result) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 128)
            out += "&#" + std::to_string(static_cast<unsigned>(byte)) + ";";
        else
            out += c;
    }
    return out;
}
