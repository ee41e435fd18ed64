/*
 * Tests the way from file to record with real files in a temporary directory, and the two decoding
 * steps on their own. The fixture supplies a good document, and the tests encode it, damage it and
 * compare the exact error text, since callers receive failures as messages. Two tables of cases
 * cover damaged and hostile files; later tests pin down where the reader, the factory and code
 * differ on the same input.
 */
#include "BeamModelIO/BbmDecoding.h"
#include "BeamModelIO/BeamModelIOFactory.h"
#include "BeamModelIO/IOHelper.h"
#include "tests/support/BbmTestFiles.h"
#include "tests/support/HostileXml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <stdexcept>
#include <utility>

namespace {

namespace fs = boost::filesystem;

// Each test gets its own directory and a fresh good document in xml_, so files of the same name in
// different tests do not meet.
class BbmFile : public ::testing::Test {
protected:
    void SetUp() override {
        // unique_path replaces each "%" with a random hexadecimal digit, which keeps parallel runs
        // apart.
        dir_ = fs::temp_directory_path() / fs::unique_path("bbm-%%%%-%%%%");
        fs::create_directories(dir_);
        xml_ = bbmtest::documentOf(bbmtest::goodFields());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the full path for use in calls and expected messages. Writing the same name again is
    // how a test changes a file between two reads.
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = (dir_ / name).string();
        bbmtest::writeFile(path, content);
        return path;
    }

    // Catches std::runtime_error only. Another type, such as std::out_of_range, leaves the
    // function and fails the test, so a message returned here also proves the type.
    static std::string failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "<no failure>";
    }

    // The failure of reading the file at path, with the path put in for "<path>" in the
    // expected text.
    static std::pair<std::string, std::string> failureAndExpected(const std::string& path,
                                                                  std::string expected) {
        const std::size_t at = expected.find("<path>");
        if (at != std::string::npos) {
            // 6 is the length of "<path>"; only the first occurrence is replaced.
            expected.replace(at, 6, path);
        }
        return {failureOf([&] { Tavri::BeamModelIOFactory::makeBeamModelIOFromBbmFile(path); }),
                expected};
    }

    fs::path dir_;
    std::string xml_;
};

TEST_F(BbmFile, ReadsAndVerifiesAGoodFile) {
    // The added newline is outside the base64 alphabet and ends the decoding, so a file with a
    // final line end still verifies.
    const std::string path = write("model.bbm", bbmtest::bbmText(xml_) + "\n");
    const auto [xml, checksum] = IOHelper::readStringFromDisk(path);
    EXPECT_EQ(xml, xml_);
    EXPECT_EQ(checksum, bbmtest::sha1Hex(xml_));
    const auto record = Tavri::BeamModelIOFactory::makeBeamModelIOFromBbmFile(path);
    EXPECT_EQ(record->source_model_id, "Linac1_6X");
    EXPECT_EQ(Tavri::BeamModelIO::code(path), checksum.substr(0, 4));
}

TEST_F(BbmFile, IgnoresEverythingAfterTheFirstLine) {
    // Decoding stops at the "\r", so the text behind it reaches neither the checksum nor the XML.
    // The name also covers the upper-case extension.
    const std::string path = write("model.BBM", bbmtest::bbmText(xml_) + "\r\nmore text\nand more");
    EXPECT_EQ(IOHelper::readStringFromDisk(path).first, xml_);
    EXPECT_NO_THROW(Tavri::BeamModelIOFactory::makeBeamModelIOFromBbmFile(path));
}

TEST_F(BbmFile, DamagedFilesReportTheirFixedText) {
    const std::string good = bbmtest::bbmText(xml_);
    struct Case {
        const char* name;
        std::string content;
        std::string expected;  // <path> stands for the file's name
    };
    // Only the 40 checksum characters at the end change case, and the payload is encoded again
    // afterwards. The XML is intact, so the failure comes from the letter case alone.
    std::string upperCase = xml_ + bbmtest::sha1Hex(xml_);
    for (std::size_t i = upperCase.size() - 40; i < upperCase.size(); ++i) {
        upperCase[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upperCase[i])));
    }
    std::string flipped = good;
    // The replacement always differs from the old character and stays within the alphabet, so the
    // length is kept and only the checksum can notice it.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    std::string withZero = good;
    // strlen now stops at 10, short of the file's length.
    withZero[10] = '\0';
    // 39 characters fail the length test on the file itself. 40 characters decode to 30 bytes, and
    // a line break after 20 leaves 15; both are too short for a checksum and end in the factory's
    // catch-all text. The last two have valid checksums and fail only in the XML step or the
    // constructor.
    const Case cases[] = {
        {"short", good.substr(0, 39), "IOHelper: data in file \"<path>\" too short for checksum."},
        {"forty-chars", good.substr(0, 40),
         "Unknown error when trying to decode bbm-file \"<path>\""},
        {"broken-lines", good.substr(0, 20) + "\n" + good.substr(20),
         "Unknown error when trying to decode bbm-file \"<path>\""},
        {"bad-base64", flipped, "IOHelper failed with checksum comparison for file \"<path>\"."},
        {"upper-case-checksum", bbmtest::bbmTextOfPayload(upperCase),
         "IOHelper failed with checksum comparison for file \"<path>\"."},
        {"zero-byte", withZero, "IOHelper encountered garbled data from file \"<path>\""},
        {"bad-xml", bbmtest::bbmText("<photonsourcemodel>"),
         "Error when trying to convert data from String to Pt (error message: '"},
        {"empty-xml", bbmtest::bbmText(""), "Constructing BeamModelIO with invalid input"},
    };
    for (const Case& c : cases) {
        const std::string path = write(std::string(c.name) + ".bbm", c.content);
        const auto [message, expected] = failureAndExpected(path, c.expected);
        // Only the beginning is compared, because the parser's own wording follows the fixed text
        // in the "bad-xml" case.
        EXPECT_EQ(message.substr(0, expected.size()), expected) << c.name << ": " << message;
    }
}

// Each input ends at once with its own text, or reads; a reader that blocked or
// recursed without bound would hang or crash here instead.
TEST_F(BbmFile, HostileInputsFailWithTheirOwnTextOrRead) {
    const std::string deep =
        "Error when trying to convert data from String to Pt (error message: 'elements nested "
        "deeper than 256 levels')";
    const std::string notRegular = "IOHelper: file \"<path>\" is not a regular file.";
    const std::string reads;  // no failure
    const auto bbm = [](const std::string& xml) {
        // xml is captured by value because the returned function runs later, when the argument of
        // bbm is gone.
        return [xml](const std::string& path) { bbmtest::writeFile(path, bbmtest::bbmText(xml)); };
    };
    bbmtest::Fields bomb = bbmtest::goodFields();
    bomb["photonsourcemodel.source_model_id"] = hostilexml::entityBombReference(9);
    std::string bombDocument = bbmtest::documentOf(bomb);
    // Inserts the DOCTYPE after the document's first line, ahead of the elements that refer to its
    // entities.
    bombDocument.insert(bombDocument.find('\n') + 1,
                        hostilexml::entityBombDoctype("photonsourcemodel", 9));
    bbmtest::Fields control = bbmtest::goodFields();
    control["photonsourcemodel.vendor_id"] = "el\x1b[31mekta\x07";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string expected;  // <path> stands for the file's name; empty: the file reads
    };
    // 256 and 257 levels lie on either side of the limit. The quoted value and the comment both
    // contain something that looks like a tag; miscounting there must not hide the 300 levels that
    // follow. The wide document is large but shallow and has to read.
    const Case cases[] = {
        {"at-the-depth-bound", bbm(xml_ + hostilexml::nested(256)), reads},
        {"one-level-deeper", bbm(xml_ + hostilexml::nested(257)), deep},
        {"deeply-nested", bbm(xml_ + hostilexml::nested(100000)), deep},
        {"nested-inside-a-value", bbm(xml_ + "<w a=\"<b>\">" + hostilexml::nested(300) + "</w>"),
         deep},
        {"nesting-behind-a-comment", bbm("<!-- <a> -->" + xml_ + hostilexml::nested(300)), deep},
        {"wide", bbm(xml_ + "<w>" + hostilexml::repeated(100000) + "</w>"), reads},
        {"entity-bomb", bbm(bombDocument), reads},
        {"control-characters", bbm(bbmtest::documentOf(control)), reads},
        {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         notRegular},
        {"directory", [](const std::string& path) { fs::create_directory(path); }, notRegular},
    };
    for (const Case& c : cases) {
        const std::string path = (dir_ / (std::string(c.name) + ".bbm")).string();
        // Creates whatever the case needs at the path: a file, a FIFO or a directory.
        c.make(path);
        const auto [message, expected] = failureAndExpected(path, c.expected);
        // Unlike the damaged files, these are compared in full; an empty expectation stands for a
        // read without failure.
        EXPECT_EQ(message, expected.empty() ? "<no failure>" : expected) << c.name;
    }
    const std::string bombPath = (dir_ / "entity-bomb.bbm").string();
    // The id still holds the reference as written, so the nested entities cost no memory.
    EXPECT_EQ(Tavri::BeamModelIOFactory::makeBeamModelIOFromBbmFile(bombPath)->source_model_id,
              hostilexml::entityBombReference(9))
        << "entities are not expanded";
}

TEST_F(BbmFile, BrokenLinesSpanningAChecksumFailTheComparison) {
    const std::string good = bbmtest::bbmText(xml_);
    // 200 characters decode to 150 bytes, enough to pass the payload length test. The last 40 of
    // them are then taken for the checksum and do not match the 110 before them.
    const std::string path = write("lines.bbm", good.substr(0, 200) + "\n" + good.substr(200));
    EXPECT_EQ(failureOf([&] { IOHelper::readStringFromDisk(path); }),
              "IOHelper failed with checksum comparison for file \"" + path + "\".");
}

TEST_F(BbmFile, ShortPayloadIsOutOfRangeForTheReaderAndUnknownForCode) {
    // 40 characters decode to 30 bytes. The reader reports this with its own exception type, while
    // code wraps it into a std::runtime_error that failureOf can catch.
    const std::string path = write("short.bbm", bbmtest::bbmText(xml_).substr(0, 40));
    EXPECT_THROW(IOHelper::readStringFromDisk(path), std::out_of_range);
    EXPECT_EQ(failureOf([&] { Tavri::BeamModelIO::code(path); }),
              "Unknown error when trying to decode bbm-file \"" + path + "\"");
}

TEST_F(BbmFile, ChecksumOfTheEmptyTextPassesWithEmptyXml) {
    // The reader accepts a payload that is nothing but a checksum; the factory refuses the same
    // content later, when the constructor meets an empty tree.
    const std::string path = write("empty.bbm", bbmtest::bbmText(""));
    EXPECT_EQ(IOHelper::readStringFromDisk(path).first, "");
}

TEST_F(BbmFile, FileNamesAndOpeningFailures) {
    EXPECT_EQ(failureOf([] { IOHelper::readStringFromDisk(""); }),
              "IOHelper read called with empty filename.");
    const std::string missing = (dir_ / "missing.bbm").string();
    EXPECT_EQ(failureOf([&] { Tavri::BeamModelIOFactory::makeBeamModelIOFromBbmFile(missing); }),
              "Could not open \"" + missing + "\" for reading.");
    // The extension is tested before the file is opened, so none of these need to exist. In
    // "dir.x/." the last element is ".", which has no extension, while "model.bbm." ends in the
    // extension ".".
    struct Case {
        std::string name;
        std::string extension;
    } cases[] = {{"model.Bbm", ".Bbm"},
                 {"model.bbm.txt", ".txt"},
                 {"model", ""},
                 {"dir.bbm/model", ""},
                 {"..", ""},
                 {"dir.x/.", ""},
                 {"model.bbm.", "."}};
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { Tavri::BeamModelIOFactory::makeBeamModelIOFromBbmFile(c.name); }),
                  "Error: file extension '" + c.extension + "' is not bbm.")
            << c.name;
    }
}

TEST_F(BbmFile, ChangedBetweenReadsFailsInCode) {
    const std::string path = write("model.bbm", bbmtest::bbmText(xml_));
    ASSERT_NO_THROW(Tavri::BeamModelIOFactory::makeBeamModelIOFromBbmFile(path));
    std::string changed = bbmtest::bbmText(xml_);
    // Picks a letter that differs from the present one, so the content really changes. code reads
    // the file anew and does not rely on the earlier successful load.
    changed[5] = changed[5] == 'Q' ? 'R' : 'Q';
    write("model.bbm", changed);
    EXPECT_EQ(failureOf([&] { Tavri::BeamModelIO::code(path); }),
              "IOHelper failed with checksum comparison for file \"" + path + "\".");
}

// Each character carries 6 bits and only whole bytes come out: "TWE" has 18 bits and gives two
// bytes, "TQ" has 12 and gives one, a lone "T" gives none. Padding is therefore not needed, and a
// "=" merely ends the run. One literal is split before "Fu" because the "F" would otherwise be
// read as part of the hexadecimal escape.
TEST(Base64, DecodesLongestLeadingRunOfAlphabetCharacters) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {{"TWFu", "Man"},
                 {"TWE=", "Ma"},
                 {"TWE", "Ma"},
                 {"TQ==", "M"},
                 {"TQ", "M"},
                 {"T", ""},
                 {"", ""},
                 {"TWFu\nTWFu", "Man"},
                 {"TW\xc3\xa9"
                  "Fu",
                  "M"},
                 {"TWFu=TWFu", "Man"},
                 {"+/+/", "\xfb\xff\xbf"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Tavri::base64Decode(c.text), c.bytes) << c.text;
    }
}

TEST(XorKey, ScramblesByteWiseAndEmptyKeyKeepsData) {
    EXPECT_EQ(Tavri::applyXorKey("abc", ""), "abc");
    // The two-byte key starts over at the third byte: 1, 2, 3 with 1, 1 give 0, 3, 2. The explicit
    // lengths are needed because the expected result begins with a zero byte.
    EXPECT_EQ(Tavri::applyXorKey(std::string("\x01\x02\x03", 3), std::string("\x01\x01", 2)),
              std::string("\x00\x03\x02", 3));
    const std::string& key = Tavri::scrambleKey();
    // Only the length is compared, so a failure does not print the key. It applies to the key in
    // force, which the environment can replace.
    EXPECT_EQ(key.size(), 20u);
}

}  // namespace
