#include "plancalc/frame/escapeXML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EscapeXMLTest, ReplacesSpecialCharactersAndHighBytesByDecimalReferences) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"a<b & c", "a&#60;b &#38; c"},
        {"\"word\"", "&#34;word&#34;"},
        {"it's > 2", "it&#39;s &#62; 2"},
        {"&#38;", "&#38;#38;"},
        {"&&<<", "&#38;&#38;&#60;&#60;"},
        {"\xFC", "&#252;"},
        {"\xC3\xA9", "&#195;&#169;"},
        {"\x80\xFF", "&#128;&#255;"},
        {"tab\tnl\n\x01", "tab\tnl\n\x01"},
        {std::string("nul\0x", 5), std::string("nul\0x", 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapeXML(c.text), c.escaped) << c.text;
}

}  // namespace
