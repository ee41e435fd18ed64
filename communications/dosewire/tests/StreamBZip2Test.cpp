#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "dosewire/StreamBZip2.h"

namespace {

using Tavri::StreamBZip2;

std::string sampleText(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i)
        s += "voxel " + std::to_string(i % 997) + ";";
    s.resize(n);
    return s;
}

std::string runTool(const std::string& command, const std::string& input) {
    char inPath[] = "/tmp/dosewire-bz-XXXXXX";
    const int fd = mkstemp(inPath);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    FILE* p = popen((command + " < " + inPath).c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    std::remove(inPath);
    return out;
}

TEST(StreamBZip2, RoundTripsThroughStreams) {
    for (std::size_t n : {0u, 1u, 4095u, 4096u, 200000u}) {
        std::stringstream in(sampleText(n));
        auto packed = StreamBZip2::compress(in);
        auto plain = StreamBZip2::decompress(*packed);
        EXPECT_EQ(plain->str(), sampleText(n)) << n;
    }
}

TEST(StreamBZip2, WritesStreamsTheBzip2ToolReadsAndReadsItsStreams) {
    const std::string text = sampleText(100000);
    const std::string packed = StreamBZip2::compressBytes(text.data(), text.size());
    EXPECT_EQ(packed.substr(0, 4), "BZh9");
    EXPECT_EQ(runTool("bzip2 -dc", packed), text);
    const std::string fromTool = runTool("bzip2 -9c", text);
    EXPECT_EQ(StreamBZip2::decompressBytes(fromTool.data(), fromTool.size()), text);
}

struct FailureCase {
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
    std::string name;
    std::string input;
    std::size_t limit;
    int type;
    std::string text;
};

class StreamBZip2Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StreamBZip2Failure, ReportsTheLibraryError) {
    const FailureCase& c = GetParam();
    try {
        StreamBZip2::decompressBytes(c.input.data(), c.input.size(), c.limit);
        ADD_FAILURE() << "decoded";
    } catch (const StreamBZip2::Error& e) {
        EXPECT_EQ(e.type(), c.type);
        EXPECT_EQ(std::string(e.what()), c.text);
    }
}

std::string packed(std::size_t n) {
    const std::string t = sampleText(n);
    return StreamBZip2::compressBytes(t.data(), t.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamBZip2Failure,
    ::testing::Values(
        FailureCase{"NotBzip2", std::string(40, 'a'), StreamBZip2::MAX_DECOMPRESSED_SIZE,
                    StreamBZip2::Error::DATA_ERROR_MAGIC,
                    "The compressed data stream did not start with 'B' 'Z' 'H'"},
        FailureCase{"Truncated", packed(50000).substr(0, 200), StreamBZip2::MAX_DECOMPRESSED_SIZE,
                    StreamBZip2::Error::UNEXPECTED_EOF,
                    "BZip library encountered an unexpected EOF"},
        FailureCase{"OverLimit", packed(50000), 1000, StreamBZip2::Error::OUTBUFF_FULL,
                    "BZip library encountered an Output buffer error"}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return i.param.name; });

TEST(StreamBZip2, DecompressionStopsAtTheLimitForAHighlyCompressedBomb) {
    const std::string zeros(8u << 20, '\0');
    const std::string bomb = StreamBZip2::compressBytes(zeros.data(), zeros.size());
    ASSERT_LT(bomb.size(), 1000u);
    EXPECT_THROW(StreamBZip2::decompressBytes(bomb.data(), bomb.size(), 1u << 20),
                 StreamBZip2::Error);
    EXPECT_EQ(StreamBZip2::decompressBytes(bomb.data(), bomb.size(), zeros.size()).size(),
              zeros.size());
}

TEST(StreamBZip2, ErrorTextsFollowTheirTypes) {
    EXPECT_STREQ(StreamBZip2::Error(StreamBZip2::Error::SEQUENCE_ERROR).what(),
                 "BZip2 library encountered a Sequence error");
    EXPECT_STREQ(StreamBZip2::Error(StreamBZip2::Error::UNKNOWN_BZIP2_ERROR).what(),
                 "Bzip library encountered an unknown error");
    EXPECT_STREQ(StreamBZip2::Error(StreamBZip2::Error::OTHER_FAILURE).what(),
                 "Unknown error in class StreamBZip2");
    EXPECT_STREQ(StreamBZip2::Error(11).what(), "Unknown error in class StreamBZip2");
}

}  // namespace
