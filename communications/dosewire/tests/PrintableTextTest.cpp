/*
 * Runs printableText over fixed strings: control characters go, including the two-byte UTF-8 forms
 * of U+0080 to U+009F, while other text stays byte for byte.
 */
#include "dosewire/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, DropsControlCharactersButTabAndLineBreaks) {
    struct Case {
        std::string text;
        std::string printed;
    } cases[] = {
        {"", ""},
        {"plain text, 1 < 2 & \"quoted\"", "plain text, 1 < 2 & \"quoted\""},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {"\x1b[31mred\x1b[0m", "[31mred[0m"},
        {"bell\x07 back\x08 del\x7f", "bell back del"},
        {std::string("nul\0x", 5), "nulx"},
        {"\x1b]0;title\x07", "]0;title"},
        {"csi \xc2\x9b"
         "31m, nel \xc2\x85",
         "csi 31m, nel "},
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac"},
        {"\xe9\x80\x9b", "\xe9\x80\x9b"},
        {"\xc2", "\xc2"},
    };
    // Byte 9b is dropped after c2 but kept inside e9 80 9b, where it is part of a longer
    // character.
    for (const Case& c : cases) {
        EXPECT_EQ(Tavri::printableText(c.text), c.printed) << c.text;
    }
}

}  // namespace
