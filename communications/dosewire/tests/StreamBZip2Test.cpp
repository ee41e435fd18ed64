/*
 * Holds the parallel bzip2 code to one standard: its output must equal, byte for byte, what libbz2
 * makes of the whole input on one thread. Generated inputs crowd around the block limit, where a
 * scanner that cuts one byte off would show. For each input the tests compress, join single-block
 * pieces, decode on a worker pool and cross-check with outside tools. Further tests feed damaged
 * streams, which must end as the one-thread decoder ends them, and count the blocks that two
 * compressions share through a registry.
 */
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dosewire/StreamBZip2.h"
#include "dosewire/private/BZip2Bits.h"
#include "dosewire/private/BZip2BlockRegistry.h"
#include "dosewire/private/BZip2BlockScanner.h"
#include "dosewire/private/BZip2Library.h"
#include "dosewire/private/BZip2StreamJoiner.h"
#include "dosewire/private/ParallelBZip2.h"
#include "dosewire/private/WorkerPool.h"
#include "dosewire/tests/support/DensityGridBytes.h"

namespace {

using Tavri::StreamBZip2;

// Yields "voxel 0;voxel 1;" and so on, starting over after 997 numbers and cut to exactly n bytes.
// The same n gives the same text, so callers make it again instead of keeping it.
std::string sampleText(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i)
        s += "voxel " + std::to_string(i % 997) + ";";
    s.resize(n);
    return s;
}

// Feeds the command from a temporary file, so that popen has just the output to carry; writing to
// and reading from one child through two pipes could leave both sides waiting. The command must
// not redirect its own input.
std::string runTool(const std::string& command, const std::string& input) {
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
    // X's.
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
    // The digit is the block size in units of 100,000 bytes, so 9 means blocks of up to 900,000.
    EXPECT_EQ(packed.substr(0, 4), "BZh9");
    EXPECT_EQ(runTool("bzip2 -dc", packed), text);
    const std::string fromTool = runTool("bzip2 -9c", text);
    EXPECT_EQ(StreamBZip2::decompressBytes(fromTool.data(), fromTool.size()), text);
}

// libbz2 called directly, as a peer compressing the whole input on one thread would.
std::string libraryStream(const std::string& input) {
    // Room for input that grows when compressed: one percent plus 600 bytes. The call takes length
    // as the capacity and leaves the real size in it, which the resize below relies on.
    unsigned int length = static_cast<unsigned int>(input.size() + input.size() / 100 + 600);
    std::string out(length, '\0');
    const int rc = BZ2_bzBuffToBuffCompress(&out[0], &length, const_cast<char*>(input.data()),
                                            static_cast<unsigned int>(input.size()), 9, 0, 30);
    EXPECT_EQ(rc, BZ_OK);
    out.resize(length);
    return out;
}

// Bytes that never repeat their neighbour: every byte costs the library's block one.
std::string distinctBytes(std::size_t n, unsigned seed = 0) {
    std::string s(n, '\0');
    // Neighbours differ by 7, or by 20 where i / 256 steps, modulo 251. The seed shifts the values
    // but not that pattern, so inputs of equal length and different seeds are cut at the same
    // places.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + seed + (i / 256) * 13) % 251);
    for (std::size_t i = 1; i < n; ++i)
        if (s[i] == s[i - 1])
            s[i] = static_cast<char>(s[i] + 1);
    return s;
}

// The generator is seeded by the caller, so every call with the same arguments returns the same
// hardly compressible bytes.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Runs of 1 to 600 equal bytes, lengths and values drawn at random.
std::string runHeavy(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s;
    s.reserve(n);
    while (s.size() < n) {
        // bzip2 first shortens runs of 4 to 255 equal bytes to four bytes and a count, so lengths
        // up to 600 spill over into a second and third group. With four values, neighbouring runs
        // can also merge into longer ones.
        const std::size_t run = 1 + gen() % 600;
        s.append(std::min(run, n - s.size()), static_cast<char>(gen() % 4));
    }
    return s;
}

// `lead` distinct bytes, so that the block count stands `lead` short of the limit, then a
// run of `run` equal bytes, then distinct bytes again.
std::string runAtTheLimit(std::size_t lead, std::size_t run) {
    std::string s = distinctBytes(lead);
    // distinctBytes yields no FF, its values staying at 251 or below, so the run is exactly `run`
    // bytes long on both sides.
    s.append(run, static_cast<char>(0xFF));
    s += distinctBytes(200000, 3);
    return s;
}

// Inputs are made when a test runs, not all held at once.
struct StreamCase {
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
    std::string name;
    std::function<std::string()> input;
};

std::vector<StreamCase> streamCases() {
    const std::size_t limit = Tavri::BZip2BlockScanner::BLOCK_LIMIT;
    // Sixty MiB of zeros is needed to fill more than one block: each 255 zeros shrink to 5 bytes,
    // and 62,914,560 / 255 * 5 is about 1,233,600, over 900,000 but under twice that.
    std::vector<StreamCase> cases = {
        {"Empty", []() { return std::string(); }},
        {"OneByte", []() { return std::string("x"); }},
        {"OneBlockOfText", []() { return sampleText(500000); }},
        {"Random", []() { return randomBytes(3u << 20, 1); }},
        {"RunHeavy", []() { return runHeavy(6u << 20, 2); }},
        {"ZerosOverTwoBlocks", []() { return std::string(60u << 20, '\0'); }},
        {"DensityGrid", []() { return Tavri::densityGridBytes(256, 256, 40); }},
    };
    for (std::size_t k = 1; k <= 3; ++k)
        for (long d : {-20L, -19L, -1L, 0L, 1L}) {
            // With k = 2 and d = -19 this gives 1,799,981 bytes and the name
            // Distinct2x900000Minus19. The sign is spelled out because test names may not contain
            // a minus.
            const std::size_t n = k * 900000 + d;
            // The lambdas capture by value since they run long after this function and its loop
            // variables are gone.
            cases.push_back({"Distinct" + std::to_string(k) + "x900000" +
                                 (d < 0 ? "Minus" : "Plus") + std::to_string(std::labs(d)),
                             [n, k]() { return distinctBytes(n, static_cast<unsigned>(k)); }});
        }
    cases.push_back({"DistinctAtTwiceTheLimit", [limit]() { return distinctBytes(2 * limit); }});
    // A long run is counted as four bytes and a count, so starting 0 to 6 bytes before the limit
    // moves the block end through each position of that group and past it.
    for (std::size_t shortBy : {0u, 1u, 2u, 3u, 4u, 5u, 6u})
        for (std::size_t run : {2u, 3u, 4u, 255u, 256u, 1000u}) {
            cases.push_back(
                {"RunOf" + std::to_string(run) + "Starting" + std::to_string(shortBy) +
                     "BeforeTheLimit",
                 [limit, shortBy, run]() { return runAtTheLimit(limit - shortBy, run); }});
        }
    return cases;
}

class CompressedStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CompressedStream, IsByteForByteTheLibrarysStreamOfTheWholeInput) {
    const std::string input = GetParam().input();
    // EXPECT_TRUE on the comparison instead of EXPECT_EQ, so that a failure does not print
    // megabytes of binary data.
    EXPECT_TRUE(StreamBZip2::compressBytes(input.data(), input.size()) == libraryStream(input));
}

// Each piece is one block of its own: the stream is joined, not made again on one thread.
TEST_P(CompressedStream, IsJoinedFromPiecesThatAreOneBlockEach) {
    const std::string input = GetParam().input();
    Tavri::BZip2BlockScanner scanner(input.data(), input.size());
    Tavri::BZip2StreamJoiner joiner;
    std::size_t start = 0;
    std::size_t pieces = 0;
    // nextPieceEnd() returns an offset into the whole input, so each end is the next start. The
    // pieces are compressed separately and appended in input order.
    while (start < input.size()) {
        const std::size_t end = scanner.nextPieceEnd();
        // Without progress the loop would never finish, so this has to stop the test and not
        // merely record a failure.
        ASSERT_GT(end, start);
        ASSERT_TRUE(joiner.append(Tavri::bzip2library::compress(input.data() + start, end - start)))
            << "piece " << pieces << " is not one block";
        start = end;
        ++pieces;
    }
    // Empty input yields no piece, and then there is nothing for the joiner to finish.
    if (pieces > 0) {
        EXPECT_TRUE(joiner.finish() == libraryStream(input)) << pieces << " pieces";
    }
}

// Streams of two blocks or more are decoded block by block; one block is left to one thread.
TEST_P(CompressedStream, IsDecodedBlockByBlockOnTheWorkers) {
    const std::string input = GetParam().input();
    const std::string packed = libraryStream(input);
    Tavri::BZip2BlockScanner scanner(input.data(), input.size());
    // The input holds several blocks when the first piece ends before the input does. The test for
    // empty comes first, so the scanner is not asked for a piece that does not exist.
    const bool severalBlocks = !input.empty() && scanner.nextPieceEnd() < input.size();
    Tavri::WorkerPool pool(4);
    std::string out;
    // The result tells whether the block-by-block decoder took the stream at all: false for none
    // or one block, and then `out` is not looked at. decompressBytes further down must give the
    // input in both cases.
    ASSERT_EQ(Tavri::ParallelBZip2::decompress(packed.data(), packed.size(),
                                               StreamBZip2::MAX_DECOMPRESSED_SIZE, pool, out),
              severalBlocks);
    if (severalBlocks) {
        EXPECT_TRUE(out == input);
    }
    EXPECT_TRUE(StreamBZip2::decompressBytes(packed.data(), packed.size()) == input);
}

TEST_P(CompressedStream, IsReadByPythonsBz2) {
    // A second independent reader besides the command-line tool; the script copies raw bytes from
    // stdin to stdout, so the output can be compared directly.
    const std::string input = GetParam().input();
    const std::string packed = StreamBZip2::compressBytes(input.data(), input.size());
    EXPECT_TRUE(runTool("python3 -c 'import bz2, sys; "
                        "sys.stdout.buffer.write(bz2.decompress(sys.stdin.buffer.read()))'",
                        packed) == input);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompressedStream, ::testing::ValuesIn(streamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& i) {
                             return i.param.name;
                         });

// A stream the joiner cannot take whole is refused and leaves it as it was: the compressor
// then falls back to the library's own stream of the whole input.
TEST(BZip2StreamJoiner, RefusesAllButCompleteStreamsOfOneBlock) {
    const std::string oneBlock = libraryStream(distinctBytes(1000));
    const std::string twoBlocks =
        libraryStream(distinctBytes(Tavri::BZip2BlockScanner::BLOCK_LIMIT + 10));
    std::string otherLevel = oneBlock;
    // Byte 3 is the block size digit after "BZh"; the blocks stay as they were and only the
    // declared size changes.
    otherLevel[3] = '1';
    const struct {
        const char* name;
        std::string stream;
    } refused[] = {{"no block", libraryStream(std::string())},
                   {"two blocks", twoBlocks},
                   {"truncated", oneBlock.substr(0, oneBlock.size() - 3)},
                   {"other block size", otherLevel},
                   {"not bzip2", std::string(64, 'x')},
                   {"nothing", std::string()}};
    Tavri::BZip2StreamJoiner joiner;
    for (const auto& r : refused) {
        EXPECT_FALSE(joiner.append(r.stream)) << r.name;
    }
    // One joiner has refused all six streams by now. If any of them had left something behind, the
    // result would not equal oneBlock.
    ASSERT_TRUE(joiner.append(oneBlock));
    EXPECT_TRUE(joiner.finish() == oneBlock);
}

// A stream of two blocks whose last byte is the last of its CRC, with no padding bits.
std::string streamEndingOnAByteBoundary() {
    // A stream may end at any bit and is then padded to a full byte. The end marker of 48 bits and
    // the CRC of 32 make 80, so finding the marker exactly 80 bits before the end means no
    // padding. The length grows by one byte per attempt until that happens.
    for (std::size_t extra = 0;; ++extra) {
        const std::string packed =
            libraryStream(distinctBytes(Tavri::BZip2BlockScanner::BLOCK_LIMIT + 1000 + extra, 5));
        if (Tavri::bzip2bits::bitsAt(packed, packed.size() * 8 - 80, 48) ==
            Tavri::bzip2bits::END_MAGIC) {
            return packed;
        }
    }
}

// Damaged or unusual streams of several blocks: the block-by-block decoder declines them and
// the outcome, bytes or error, is the one-thread decoder's.
TEST(StreamBZip2, DecodesWhatItCannotSplitAsOneThreadDoes) {
    const std::string input = distinctBytes(3 * Tavri::BZip2BlockScanner::BLOCK_LIMIT);
    const std::string packed = libraryStream(input);
    const std::string aligned = streamEndingOnAByteBoundary();
    std::string flippedInBlock = packed;
    flippedInBlock[packed.size() / 2] ^= 0x10;
    std::string wrongStreamCRC = packed;
    // The CRC is the last 32 bits before at most 7 bits of padding, so the last byte but one lies
    // wholly inside it, whatever the alignment.
    wrongStreamCRC[packed.size() - 2] ^= 0x01;
    const std::size_t unlimited = StreamBZip2::MAX_DECOMPRESSED_SIZE;
    // Two streams end to end are the single case the one-thread decoder accepts. The aligned
    // stream makes its extra zero byte a real trailing byte, since no padding is due there. The
    // last case sets the limit one byte below the true size.
    const struct {
        const char* name;
        std::string stream;
        std::size_t maxOutput;
        bool refusedByTheLibrary;
    } cases[] = {
        {"a bit flipped inside a block", flippedInBlock, unlimited, true},
        {"a wrong stream CRC", wrongStreamCRC, unlimited, true},
        {"truncated", packed.substr(0, packed.size() - 10), unlimited, true},
        {"two streams", packed + packed, unlimited, false},
        {"trailing bytes", packed + "junk", unlimited, true},
        {"a zero byte after a stream that ends on a byte boundary", aligned + std::string(1, '\0'),
         unlimited, true},
        {"a byte between the stream header and the first block",
         packed.substr(0, 4) + std::string(1, '\0') + packed.substr(4), unlimited, true},
        {"more than the limit", packed, input.size() - 1, true},
    };
    Tavri::WorkerPool pool(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_FALSE(Tavri::ParallelBZip2::decompress(c.stream.data(), c.stream.size(), c.maxOutput,
                                                      pool, out));
        std::string expected;
        // Stays -1 when the one-thread decoder returns; otherwise it takes the type of its error.
        int expectedError = -1;
        try {
            expected =
                Tavri::bzip2library::decompress(c.stream.data(), c.stream.size(), c.maxOutput);
        } catch (const StreamBZip2::Error& e) {
            expectedError = e.type();
        }
        EXPECT_EQ(expectedError != -1, c.refusedByTheLibrary);
        // The public call has to end the same way: returning is right only if no error was
        // recorded, and throwing only with the recorded type.
        try {
            EXPECT_TRUE(StreamBZip2::decompressBytes(c.stream.data(), c.stream.size(),
                                                     c.maxOutput) == expected);
            EXPECT_EQ(expectedError, -1);
        } catch (const StreamBZip2::Error& e) {
            EXPECT_EQ(e.type(), expectedError);
        }
    }
    // The limit itself is allowed.
    std::string out;
    EXPECT_TRUE(
        Tavri::ParallelBZip2::decompress(packed.data(), packed.size(), input.size(), pool, out));
    EXPECT_TRUE(out == input);
}

// A stream that must fail, the output limit it is decoded under, and the error number and text to
// expect.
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

// The compressed form of n bytes of sample text; the failure cases cut it short or decode it under
// too small a limit.
std::string packed(std::size_t n) {
    const std::string t = sampleText(n);
    return StreamBZip2::compressBytes(t.data(), t.size());
}

// The truncated stream keeps its valid start, so it fails for lack of input and not for its magic.
// OverLimit is a sound stream of 50,000 bytes allowed only 1,000.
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
    // Makes sure the input really is extreme: 8 MiB from under 1,000 bytes. The limit of 1 MiB
    // must then stop the decoding, while a limit equal to the true size lets all of it through.
    ASSERT_LT(bomb.size(), 1000u);
    EXPECT_THROW(StreamBZip2::decompressBytes(bomb.data(), bomb.size(), 1u << 20),
                 StreamBZip2::Error);
    EXPECT_EQ(StreamBZip2::decompressBytes(bomb.data(), bomb.size(), zeros.size()).size(),
              zeros.size());
}

// Two inputs whose first `lead` bytes differ (in value, not in how the library counts them)
// and whose rest is the same: the library cuts both at the same points.
struct SharedTail {
    std::string first;
    std::string second;
};

SharedTail inputsSharingTheirTail(std::size_t lead, std::size_t tail) {
    // Both inputs get the same tail, made once with its own seed; seeds 1 and 2 make just the lead
    // differ.
    const std::string rest = distinctBytes(tail, 9);
    return {distinctBytes(lead, 1) + rest, distinctBytes(lead, 2) + rest};
}

// Counts the pieces the scanner cuts. With end starting at 0, empty input gives 0 and the scanner
// is not asked.
std::size_t piecesOf(const std::string& input) {
    Tavri::BZip2BlockScanner scanner(input.data(), input.size());
    std::size_t n = 0;
    for (std::size_t end = 0; end < input.size(); end = scanner.nextPieceEnd()) {
        ++n;
    }
    return n;
}

// Both compressions are under way at once; the second's blocks of the same bytes are the
// first's, and each stream is still the library's own.
TEST(ParallelBZip2, CompressesABlockHeldByTwoBodiesOnceForBoth) {
    const SharedTail inputs =
        inputsSharingTheirTail(1000, 3 * Tavri::BZip2BlockScanner::BLOCK_LIMIT);
    const std::size_t pieces = piecesOf(inputs.first);
    // A little over three limits gives three large pieces and a short last one. The differing lead
    // lies in the first, which leaves three to share.
    ASSERT_EQ(pieces, 4u);
    Tavri::WorkerPool pool(4);
    Tavri::BZip2BlockRegistry registry;
    Tavri::ParallelBZip2::Compression first(inputs.first.data(), inputs.first.size(), pool,
                                            registry);
    // Must be constructed before first.finish(), because blocks are shared only while the first
    // compression is still under way.
    Tavri::ParallelBZip2::Compression second(inputs.second.data(), inputs.second.size(), pool,
                                             registry);
    EXPECT_TRUE(first.finish() == libraryStream(inputs.first));
    EXPECT_TRUE(second.finish() == libraryStream(inputs.second));
    EXPECT_EQ(registry.blocksShared(), pieces - 1) << "all but the first block";
}

// With every block of a length under one hash, only the bytes tell blocks apart.
TEST(ParallelBZip2, SharesNoBlockWhoseBytesDifferUnderTheSameHash) {
    const std::size_t length = 3 * Tavri::BZip2BlockScanner::BLOCK_LIMIT + 1000;
    const std::string firstInput = distinctBytes(length, 1);
    const std::string secondInput = distinctBytes(length, 2);
    ASSERT_EQ(piecesOf(firstInput), piecesOf(secondInput));
    Tavri::WorkerPool pool(4);
    // A hash that returns 0 for every block makes them all collide, so sharing on the hash alone
    // would put the first input's blocks into the second stream.
    Tavri::BZip2BlockRegistry registry([](const char*, std::size_t) { return 0u; });
    Tavri::ParallelBZip2::Compression first(firstInput.data(), firstInput.size(), pool, registry);
    Tavri::ParallelBZip2::Compression second(secondInput.data(), secondInput.size(), pool,
                                             registry);
    EXPECT_TRUE(first.finish() == libraryStream(firstInput));
    EXPECT_TRUE(second.finish() == libraryStream(secondInput));
    EXPECT_EQ(registry.blocksShared(), 0u);
}

// Once a body's compression has ended its blocks serve no other: the registry holds only the
// blocks of bodies in flight.
TEST(ParallelBZip2, SharesNoBlockOfABodyWhoseCompressionHasEnded) {
    const SharedTail inputs =
        inputsSharingTheirTail(1000, 3 * Tavri::BZip2BlockScanner::BLOCK_LIMIT);
    Tavri::WorkerPool pool(4);
    Tavri::BZip2BlockRegistry registry;
    // The same inputs share three blocks when their compressions overlap. Here the first has
    // returned before the second starts, so the count must stay 0.
    EXPECT_TRUE(Tavri::ParallelBZip2::compress(inputs.first.data(), inputs.first.size(), pool,
                                               registry) == libraryStream(inputs.first));
    EXPECT_TRUE(Tavri::ParallelBZip2::compress(inputs.second.data(), inputs.second.size(), pool,
                                               registry) == libraryStream(inputs.second));
    EXPECT_EQ(registry.blocksShared(), 0u);
}

TEST(StreamBZip2, ErrorTextsFollowTheirTypes) {
    EXPECT_STREQ(StreamBZip2::Error(StreamBZip2::Error::SEQUENCE_ERROR).what(),
                 "BZip2 library encountered a Sequence error");
    EXPECT_STREQ(StreamBZip2::Error(StreamBZip2::Error::UNKNOWN_BZIP2_ERROR).what(),
                 "Bzip library encountered an unknown error");
    EXPECT_STREQ(StreamBZip2::Error(StreamBZip2::Error::OTHER_FAILURE).what(),
                 "Unknown error in class StreamBZip2");
    // 11 gets the same text as OTHER_FAILURE, so the constructor accepts a number it has no text
    // for.
    EXPECT_STREQ(StreamBZip2::Error(11).what(), "Unknown error in class StreamBZip2");
}

}  // namespace
