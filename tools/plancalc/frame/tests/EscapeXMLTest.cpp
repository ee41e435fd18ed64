#include "plancalc/frame/escapeXML.h"

#include "plancalc/frame/XMLParser.h"
#include "tests/support/TempDir.h"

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
        {"tab\tnl\ncr\r\x7F", "tab\tnl\ncr\r\x7F"},
        {"\x01\x08\x0B\x0C\x0E\x1F", "&#65533;&#65533;&#65533;&#65533;&#65533;&#65533;"},
        {"esc\x1b[31m", "esc&#65533;[31m"},
        {std::string("nul\0x", 5), "nul&#65533;x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapeXML(c.text), c.escaped) << c.text;
}

// Whatever the bytes, the escaped text inside an element and an attribute is
// well-formed XML: the reader gives back each byte as the character of that
// number (line ends and, in the attribute, blanks normalised as XML does), and
// the replacement character for the controls XML cannot hold.
TEST(EscapeXMLTest, EveryByteEscapedReadsBackAsWellFormedXML) {
    std::string bytes;
    std::string content;
    std::string attribute;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        bytes += c;
        std::string character(1, c);
        if (isXMLIllegalControl(c))
            character = "\xEF\xBF\xBD";
        else if (b >= 128)
            character = {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
        content += c == '\r' ? std::string("\n") : character;
        attribute += c == '\t' || c == '\n' || c == '\r' ? std::string(" ") : character;
    }
    const std::string escaped = escapeXML(bytes);
    TempDir dir;
    XMLParser parser(
        dir.write("all-bytes.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<R a=\"" + escaped +
                                       "\">" + escaped + "</R>\n"));
    ASSERT_TRUE(parser.selectTag("R"));
    EXPECT_EQ(parser.getValue(), content);
    EXPECT_EQ(parser.getAttribute("a"), attribute);
}

}  // namespace
