/*
 * Exercises the XML reader in its two styles of use and then its limits. In the first style a
 * cursor is placed by tag name and moved to children, siblings and parents, with a stack of
 * ancestors behind it; in the second, look-ups by tag and index leave that cursor alone. The later
 * tests feed it oversized, recursive or special files and expect an exact refusal or a normal
 * read. Construction does the parsing, so these refusals surface from the constructor, while
 * misuse of the cursor surfaces from the individual calls.
 */
#include "plancalc/frame/XMLParser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "tests/support/HostileXml.h"
#include "tests/support/TempDir.h"

namespace {

class XMLParserTest : public ::testing::Test {
protected:
    // Returns the full path, which several expected messages contain. At least one test rebuilds
    // it from the default name "doc.xml", so the two must stay in step.
    std::string write(const std::string& content, const std::string& name = "doc.xml") {
        return dir.write(name, content);
    }
    TempDir dir;
};

// Returns a marker instead of an empty string when nothing is thrown, so that an error with an
// empty message can still be told apart from success.
template <class F>
std::string errorOf(F f) {
    try {
        f();
    } catch (const XMLParser::Error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST_F(XMLParserTest, SelectTagOnRootBuildsStackFromDocumentNode) {
    XMLParser p(write("<Root a=\"1\"><Child/></Root>"));
    ASSERT_TRUE(p.selectTag("Root"));
    EXPECT_EQ(p.getName(), "Root");
    EXPECT_TRUE(p.moveToParent());  // document node current
    EXPECT_TRUE(p.moveToParent());  // stack now empty
    // The move that empties the stack still returns true; false comes only when the stack was
    // empty beforehand. For a root element that means two successful moves and then a failure.
    EXPECT_FALSE(p.moveToParent());
    EXPECT_EQ(errorOf([&] { p.getName(); }), "No current node to get name of.");
}

TEST_F(XMLParserTest, SelectTagTakesFirstInDocumentOrderAndMissingTagClearsCursor) {
    XMLParser p(write("<R><A v=\"first\"/><B><A v=\"second\"/></B></R>"));
    ASSERT_TRUE(p.selectTag("A"));
    EXPECT_EQ(p.getAttribute("v"), "first");
    // A failed search does not leave the cursor on the earlier match. It clears it, so the calls
    // below throw instead of quietly reading the old element.
    EXPECT_FALSE(p.selectTag("Missing"));
    EXPECT_EQ(errorOf([&] { p.getAttribute("v"); }), "No current node to get attribute on.");
    EXPECT_EQ(errorOf([&] { p.getValue(); }), "No current node to get value from.");
    EXPECT_EQ(errorOf([&] { p.moveToChild(""); }),
              "Cannot move to next child node if there is no current node.");
    EXPECT_EQ(errorOf([&] { p.moveToNthChild("x", 1); }),
              "Cannot move to next child node if there is no current node.");
}

TEST_F(XMLParserTest, SelectTagWalksRealAncestry) {
    XMLParser p(write("<R><S><T/></S></R>"));
    ASSERT_TRUE(p.selectTag("T"));
    // selectTag jumped straight to T, yet the way up passes through S and then R: the stack is
    // built from the element's actual ancestors, not from the moves made so far.
    ASSERT_TRUE(p.moveToParent());
    EXPECT_EQ(p.getName(), "S");
    ASSERT_TRUE(p.moveToParent());
    EXPECT_EQ(p.getName(), "R");
}

TEST_F(XMLParserTest, MoveToChildSkipsTextAndCommentsAndKeepsParentWhenNone) {
    XMLParser p(
        write("<R>\n  <!-- note -->\n  <E id=\"1\"/><F id=\"2\"/>text<E id=\"3\"/>"
              "<Leaf>x</Leaf></R>"));
    ASSERT_TRUE(p.selectTag("R"));
    // An empty name matches any element. The whitespace and the comment before the first E are
    // passed over, so the cursor lands on id 1.
    ASSERT_TRUE(p.moveToChild(""));
    EXPECT_EQ(p.getAttribute("id"), "1");
    ASSERT_TRUE(p.moveToParent());
    // The index starts at 0 and counts only elements of the given name. E with id 1 is number 0, F
    // is not counted, and E with id 3 is number 1.
    ASSERT_TRUE(p.moveToNthChild("E", 1));
    EXPECT_EQ(p.getAttribute("id"), "3");
    ASSERT_TRUE(p.moveToParent());
    // There is no third E, and the cursor stays on R. After a failed move down the caller must not
    // move up again to compensate.
    EXPECT_FALSE(p.moveToNthChild("E", 2));
    EXPECT_EQ(p.getName(), "R");
    ASSERT_TRUE(p.selectTag("Leaf"));
    EXPECT_FALSE(p.moveToChild(""));
    EXPECT_EQ(p.getName(), "Leaf");
}

TEST_F(XMLParserTest, SiblingIterationVisitsAnyNameAndEndsOnSection) {
    XMLParser p(write("<R><Sec><M n=\"a\"/><!--c--><Other n=\"b\"/> <M n=\"c\"/></Sec></R>"));
    ASSERT_TRUE(p.selectTag("Sec"));
    std::vector<std::string> seen;
    // When the siblings run out, moveToNextSibling returns false and puts the cursor back on the
    // parent. The loop therefore ends on Sec by itself, and a further moveToParent would go one
    // level too far, to R.
    for (bool ok = p.moveToChild(""); ok; ok = p.moveToNextSibling())
        seen.push_back(p.getAttribute("n"));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(p.getName(), "Sec");
}

TEST_F(XMLParserTest, AbsentAndEmptyAttributesAreBothEmpty) {
    XMLParser p(write("<R e=\"\" ref=\"a&amp;b&#233;\"/>"));
    ASSERT_TRUE(p.selectTag("R"));
    EXPECT_EQ(p.getAttribute("e"), "");
    EXPECT_EQ(p.getAttribute("absent"), "");
    // References are resolved before the value is returned: &#233; is code point 233, which
    // becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(p.getAttribute("ref"), "a&b\xC3\xA9");
}

TEST_F(XMLParserTest, ValueConcatenatesDescendantText) {
    XMLParser p(write("<R><K>a<i>b</i><![CDATA[<c>]]></K><Empty at=\"1\"/></R>"));
    // The text is joined in document order: "a", then "b" from the nested element, then the CDATA
    // content "<c>" taken literally.
    EXPECT_EQ(p.getTagValue("K"), "ab<c>");
    EXPECT_EQ(p.getTagValue("Empty"), "");
    EXPECT_EQ(p.getTagValue("None"), "");
    EXPECT_EQ(p.getMandatoryTagValue("K"), "ab<c>");
    const std::string path = dir.file("doc.xml");
    // getTagValue gives an empty string both for an empty element and for a missing one. The
    // mandatory form throws when the tag is missing and names the file.
    EXPECT_EQ(errorOf([&] { p.getMandatoryTagValue("None"); }), "Missing None Tag in " + path);
}

TEST_F(XMLParserTest, RootNameDoesNotTouchCursor) {
    XMLParser p(write("<?xml version=\"1.0\"?>\n<CK_PLAN_DETAILS><X/></CK_PLAN_DETAILS>"));
    ASSERT_TRUE(p.selectTag("X"));
    EXPECT_EQ(p.getRootName(), "CK_PLAN_DETAILS");
    EXPECT_EQ(p.getName(), "X");
}

TEST_F(XMLParserTest, DirectLookupsCountDescendantsAtAnyDepth) {
    const std::string path =
        write("<R><A><B t=\"0\">x</B><C><B t=\"1\">y</B></C></A><A><B t=\"2\"/></A></R>");
    XMLParser p(path);
    // Descendants count at any depth: the first A holds one B directly and one inside C, which
    // makes 2. Index 1 therefore picks the nested B, with t "1" and text "y".
    EXPECT_EQ(p.countChildren("A", 0, "B"), 2);
    EXPECT_EQ(p.countChildren("A", 1, "B"), 1);
    EXPECT_EQ(p.getChildAttribute("A", 0, "B", 1, "t"), "1");
    EXPECT_EQ(p.getChildAttribute("A", 0, "B", 1, "none"), "");
    EXPECT_EQ(p.getChildText("A", 0, "B", 1), "y");
    EXPECT_FALSE(p.moveToParent());  // look-ups leave the cursor alone

    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // Empty names are refused before any search, each with its own text. Indexes start at 0 and a
    // negative one is reported just like one past the end: with two A elements, both 2 and -1 are
    // "not available".
    const std::vector<Case> cases = {
        {[&] { p.countChildren("", 0, "B"); },
         "Cannot generate list of entries for empty (parent) tag value"},
        {[&] { p.getChildText("A", 0, "", 0); },
         "Cannot generate list of entries for empty (child) tag value"},
        {[&] { p.getChildAttribute("A", 0, "B", 0, ""); },
         "Cannot retrieve attribute for empty (attribute) tag"},
        {[&] { p.getChildText("A", 2, "B", 0); },
         "Requested instance 2 of tag A not available in " + path},
        {[&] { p.countChildren("A", -1, "B"); },
         "Requested instance -1 of tag A not available in " + path},
        {[&] { p.getChildText("A", 1, "B", 1); },
         "Requested instance 1 of child tag B to parent tag A not available in " + path},
        {[&] { p.getChildAttribute("A", 0, "B", -3, "t"); },
         "Requested instance -3 of child tag B to parent tag A not available in " + path},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.call), c.message);
}

TEST_F(XMLParserTest, RejectsMalformedAndMissingFilesWithLibraryMessage) {
    for (const std::string& path :
         {write("<R><open></R>"), write(""), dir.file("does-not-exist.xml")}) {
        const std::string message = errorOf([&] { XMLParser p(path); });
        EXPECT_NE(message, "<no error>") << path;
        EXPECT_FALSE(message.empty()) << path;
    }
}

TEST_F(XMLParserTest, AcceptsDocumentWithoutGrammarAndIgnoresExternalDtd) {
    XMLParser plain(write("<R><K>1</K></R>"));
    EXPECT_EQ(plain.getTagValue("K"), "1");
    // The file missing.dtd does not exist, and the document still reads: the external subset is
    // skipped, not required.
    XMLParser withDtd(write("<!DOCTYPE R SYSTEM \"missing.dtd\"><R><K>2</K></R>", "dtd.xml"));
    EXPECT_EQ(withDtd.getTagValue("K"), "2");
    // Entities declared inside the document itself are still expanded, which shows that the
    // refusals further down concern external ones only.
    XMLParser internal(
        write("<!DOCTYPE R [<!ENTITY who \"world\">]><R><K>hello &who;</K></R>", "int.xml"));
    EXPECT_EQ(internal.getTagValue("K"), "hello world");
}

// The named file is a FIFO: opening it for reading would block until a
// writer comes, so a parser that tried to read it would never return.
TEST_F(XMLParserTest, RefusesExternalEntitiesWithoutOpeningThem) {
    const std::string fifo = dir.file("secret");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Different ways to name the FIFO: a general entity by plain path, the same as a file URL, a
    // parameter entity used inside the DTD, and a general entity next to an external DTD.
    const std::vector<std::string> documents = {
        "<!DOCTYPE R [<!ENTITY x SYSTEM \"" + fifo + "\">]><R>&x;</R>",
        "<!DOCTYPE R [<!ENTITY x SYSTEM \"file://" + fifo + "\">]><R a=\"1\">&x;</R>",
        "<!DOCTYPE R [<!ENTITY % p SYSTEM \"" + fifo + "\"> %p;]><R/>",
        "<!DOCTYPE R SYSTEM \"" + fifo + "\" [<!ENTITY y SYSTEM \"" + fifo + "\">]><R>&y;</R>",
    };
    int i = 0;
    for (const std::string& doc : documents) {
        const std::string path = write(doc, "hostile" + std::to_string(i++) + ".xml");
        // Parsing runs on its own thread so that the test can give up waiting. The path is
        // captured by value, which leaves the thread independent of the loop variable.
        auto result =
            std::async(std::launch::async, [path] { return errorOf([&] { XMLParser p(path); }); });
        if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            // Release the blocked reader before failing.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            // A non-blocking open for writing fails if no reader holds the FIFO, hence the check.
            // If it succeeds, closing it again gives the reader end of file. The task has to
            // finish before the test returns, because the future from std::async waits for it in
            // its destructor.
            if (fd >= 0)
                close(fd);
            result.wait();
            FAIL() << "parser opened the external entity of " << doc;
        }
        const std::string message = result.get();
        EXPECT_NE(message, "<no error>") << doc;
        // Position 0 means that the message must begin with these words, not merely contain them.
        EXPECT_EQ(message.find("External entity"), 0u) << message;
    }
}

TEST_F(XMLParserTest, RefusesEntityExpansionBomb) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    std::string previous = "lol";
    // Each level refers ten times to the one before, so the ninth stands for 1,000,000,000 copies
    // of "lol", or 3,000,000,000 characters, from a few short lines.
    for (int level = 1; level <= 9; ++level) {
        const std::string name = "lol" + std::to_string(level);
        doc += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k)
            doc += "&" + previous + ";";
        doc += "\">\n";
        previous = name;
    }
    doc += "]>\n<lolz>&" + previous + ";</lolz>\n";
    const std::string message = errorOf([&] { XMLParser p(write(doc)); });
    EXPECT_NE(message, "<no error>");
    EXPECT_NE(message.find("entity expansions"), std::string::npos) << message;
}

TEST_F(XMLParserTest, DeeplyNestedDocumentDoesNotExhaustStack) {
    // Uses the parser's own constant, so a document exactly at the bound must still read. The
    // table in the next test spells the bound out as 256 and also tries 257.
    XMLParser p(write(hostilexml::nested(XMLParser::MAX_DEPTH)));
    EXPECT_EQ(p.getTagValue("a"), "x");
}

// Each input ends at once with its own text, or reads; none may cost more than its
// bound (the test's own time limit catches a reader that does).
TEST_F(XMLParserTest, HostileInputsFailWithTheirOwnTextOrRead) {
    // Both of these carry an ordinary .xml name, so the refusal has to rest on the file type. The
    // FIFO has no writer, and a plain blocking open for reading would hang.
    const std::string fifo = dir.file("pipe.xml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = dir.file("folder.xml");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    const std::string tooDeep = "XML elements nested deeper than 256 levels";
    const std::string tooManyNodes = "XML document holds more than 500000 nodes";
    const std::string tooMuchText = "XML document holds more than 16777216 characters of text";
    const std::string reads = "<no error>";
    // The default attribute of 1000 characters is added to each of 20000 elements, which gives
    // 20,000,000 characters, above the bound of 16,777,216. The file itself stays far smaller, so
    // the check on file size cannot catch this.
    const std::string defaulted = "<!DOCTYPE r [<!ATTLIST a x CDATA \"" + std::string(1000, 'y') +
                                  "\">]><r>" + hostilexml::repeated(20000) + "</r>";
    // 1024 characters is the longest entity accepted and 1025 is refused. The 9000 references to
    // the longer-lived case below add up to 9,216,000 characters, under the text bound, and stay
    // under 10000 expansions, so that document reads.
    const std::string entity1024 = "<!ENTITY b \"" + std::string(1024, 'x') + "\">";
    const std::string entity1025 = "<!ENTITY b \"" + std::string(1025, 'x') + "\">";
    struct Case {
        const char* name;
        std::string path;  // a file that the case does not write
        std::string content;
        std::string expected;  // <path> stands for the file's name
    };
    // Several rows sit right at a bound or just past it. 500000 children plus the root exceed the
    // node limit by at least one, and comments count as nodes too. The oversized file has
    // 16,777,216 characters plus 7 for its tags.
    const Case cases[] = {
        {"at-the-depth-bound", "", hostilexml::nested(256), reads},
        {"one-level-deeper", "", hostilexml::nested(257), tooDeep},
        {"deeply-nested", "", hostilexml::nested(1000000), tooDeep},
        {"wide", "", "<r>" + hostilexml::repeated(500000) + "</r>", tooManyNodes},
        {"many-comments", "", "<r>" + hostilexml::repeated(500000, "<!---->") + "</r>",
         tooManyNodes},
        {"attributes-at-the-bound", "", "<r>" + hostilexml::withAttributes(256) + "</r>", reads},
        {"too-many-attributes", "", "<r>" + hostilexml::withAttributes(257) + "</r>",
         "XML element with more than 256 attributes"},
        {"larger-than-a-document", "", "<r>" + std::string(16u << 20, 'x') + "</r>",
         "XML file '<path>' is larger than 16777216 bytes"},
        {"text-through-attribute-defaults", "", defaulted, tooMuchText},
        {"entity-bomb", "",
         hostilexml::entityBombDoctype("r", 9) + "<r>" + hostilexml::entityBombReference(9) +
             "</r>",
         "parser has encountered more than '10000' entity expansions in the document; this is "
         "the limit imposed by the application"},
        {"entity-bomb-in-an-attribute", "",
         hostilexml::entityBombDoctype("r", 9) + "<r a=\"" + hostilexml::entityBombReference(9) +
             "\"/>",
         "parser has encountered more than '10000' entity expansions in the document; this is "
         "the limit imposed by the application"},
        {"long-entities-in-an-attribute", "",
         "<!DOCTYPE r [" + entity1024 + "]><r a=\"" + hostilexml::repeated(9000, "&b;") + "\"/>",
         reads},
        {"too-long-entity", "", "<!DOCTYPE r [" + entity1025 + "]><r>&b;</r>",
         "Entity 'b' is longer than 1024 characters"},
        {"control-character", "", "<r>\x1b[31m</r>", "invalid character 0x1B"},
        {"unbound-namespace-prefix", "", "<x:r><y:k z:a=\"1\"/></x:r>", reads},
        {"fifo", fifo, "", "XML file '<path>' is not a regular file"},
        {"directory", directory, "", "XML file '<path>' is not a regular file"},
    };
    for (const Case& c : cases) {
        const std::string path =
            c.path.empty() ? write(c.content, std::string(c.name) + ".xml") : c.path;
        std::string expected = c.expected;
        // Some messages contain the full path, which is known only at run time, so the placeholder
        // is swapped for it; the 6 below is the placeholder's length. The comparison is then
        // exact, not a search for a fragment.
        const std::size_t at = expected.find("<path>");
        if (at != std::string::npos)
            expected.replace(at, 6, path);
        EXPECT_EQ(errorOf([&] { XMLParser p(path); }), expected) << c.name;
    }
}

TEST_F(XMLParserTest, SeveralReadersMayLiveAtOnce) {
    auto first = std::make_unique<XMLParser>(write("<A/>", "a.xml"));
    {
        // The inner scope destroys the second reader while the first is still in use. If that tore
        // down anything the two share, the last look-up on the first reader would fail.
        XMLParser second(write("<B/>", "b.xml"));
        EXPECT_EQ(second.getRootName(), "B");
    }
    EXPECT_EQ(first->getRootName(), "A");
}

}  // namespace
