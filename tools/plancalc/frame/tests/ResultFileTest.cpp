#include "plancalc/frame/ResultFile.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = boost::filesystem;

struct WriteCase {
    const char* name;
    // Prepares the result name in the directory.
    std::function<void(const TempDir&, const std::string& path)> prepare;
    ResultFile::Outcome outcome;
    // What is left at the name: "" nothing, "content" the written text, else that text.
    std::string left;
};

class ResultFileWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(ResultFileWriteTest, LeavesTheWholeFileOrNone) {
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("result.xml");
    c.prepare(dir, path);
    const std::string content(10000, 'x');
    EXPECT_EQ(ResultFile::write(path, content), c.outcome);
    if (c.left.empty()) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    } else if (c.left == "directory") {
        EXPECT_TRUE(fs::is_directory(path));
    } else {
        ASSERT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(readWholeFile(path), c.left == "content" ? content : c.left);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultFileWriteTest,
    testing::Values(WriteCase{"New", [](const TempDir&, const std::string&) {},
                              ResultFile::Outcome::WRITTEN, "content"},
                    WriteCase{"ReplacesAnOlderLongerFile",
                              [](const TempDir& dir, const std::string&) {
                                  dir.write("result.xml", std::string(20000, 'o'));
                              },
                              ResultFile::Outcome::WRITTEN, "content"},
                    WriteCase{"ANameThatCannotBeOpenedStaysAsItWas",
                              [](const TempDir&, const std::string& path) {
                                  fs::create_directories(path);
                              },
                              ResultFile::Outcome::NOT_CREATED, "directory"},
                    WriteCase{"AFullDiskLeavesNothing",
                              [](const TempDir&, const std::string& path) {
                                  ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
                              },
                              ResultFile::Outcome::CUT_SHORT, ""}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A result file is a text file: its lines end as the platform's text files do, and the
// check of its size on disk counts those line ends.
TEST(ResultFile, ATextOfManyLinesIsKeptWithThePlatformsLineEnds) {
    TempDir dir;
    const std::string path = dir.file("summary.xml");
    std::string content;
    for (int line = 0; line < 2000; ++line)
        content += "\t<Line>" + std::to_string(line) + "</Line>\n";
    content += "\n\nlast line without an end";
    ASSERT_EQ(ResultFile::write(path, content), ResultFile::Outcome::WRITTEN);
#ifdef _WIN32
    std::string onDisk;
    for (const char c : content)
        onDisk += c == '\n' ? std::string("\r\n") : std::string(1, c);
#else
    const std::string onDisk = content;
#endif
    EXPECT_EQ(readWholeFile(path), onDisk);
}

TEST(ResultFile, ADeviceNamedAsTheResultIsNeverRemoved) {
    EXPECT_EQ(ResultFile::write("/dev/full", "x"), ResultFile::Outcome::CUT_SHORT);
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST(ResultFile, KeepsAStreamWritersFileOnlyWhenWrittenWhole) {
    const struct {
        const char* name;
        bool written;
        std::uintmax_t size;
        bool kept;
    } cases[] = {
        {"whole", true, 5, true},
        {"shorter on disk", true, 6, false},
        {"writer failed", false, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.write("RD.dcm", "12345");
        EXPECT_EQ(ResultFile::keepIfComplete(path, c.written, c.size), c.kept);
        EXPECT_EQ(fs::exists(path), c.kept);
    }
}

}  // namespace
