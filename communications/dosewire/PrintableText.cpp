/*
 * Copies the text byte by byte and leaves out control characters, looking one byte ahead to
 * recognise the two-byte UTF-8 forms.
 */
#include "dosewire/PrintableText.h"

namespace Tavri {

std::string printableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if ((byte < 32 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 127) {
            continue;
        }
        // U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                // Steps over the second byte too; copied alone, it would be a stray continuation
                // byte.
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace Tavri
