/*
 * Drives SystemProbe with scripted platform answers and checks, for each table row, the text
 * written, the exact sequence of platform calls and the returned value. The expected call strings
 * have to match character for character what ScriptedProbePlatform records. The separate test at
 * the end covers what the table cannot show: that each line goes out before the next query, and
 * that a writer's failure result reaches the caller.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sysprobe/SystemProbe.h"
#include "sysprobe/tests/support/ScriptedProbePlatform.h"

namespace Tavri {
namespace {

using Wow64 = ProbePlatform::Wow64Answer;

// FOUND and GRANTED are the same value; the two names only show whether a row answers a registry
// question or the service manager one.
constexpr std::uint32_t FOUND = ProbePlatform::RESULT_SUCCESS;
constexpr std::uint32_t MISSING = ProbePlatform::RESULT_FILE_NOT_FOUND;
constexpr std::uint32_t DENIED = ProbePlatform::RESULT_ACCESS_DENIED;
constexpr std::uint32_t GRANTED = ProbePlatform::RESULT_SUCCESS;

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// The scripted platform records ASK_WOW64 only after a successful lookup, so the FunctionMissing
// row lists LOOKUP alone.
const std::string LOOKUP = "GetProcAddress(kernel32, IsWow64Process)";
const std::string ASK_WOW64 = "IsWow64Process(current process)";
const std::string OPEN_SCM = "OpenSCManagerA(local, default, 0x00002)";
const std::string OPEN_KEY_32 =
    "RegOpenKeyExA(HKEY_LOCAL_MACHINE, Software\\Microsoft\\.NETFramework\\Policy\\v2.0, 0x20019)";
// 0x20119 is KEY_READ_ACCESS, 0x20019, combined with KEY_64BIT_VIEW_ACCESS, 0x0100. This digit is
// all that tells the two registry calls apart.
const std::string OPEN_KEY_64 =
    "RegOpenKeyExA(HKEY_LOCAL_MACHINE, Software\\Microsoft\\.NETFramework\\Policy\\v2.0, 0x20119)";
const std::string MEMORY = "GlobalMemoryStatusEx(length 64)";

struct ProbeCase {
    const char* name;
    // Rows fill this by position: WOW64 answer, service manager, 32-bit view, 64-bit view, memory
    // in bytes. The 64-bit answer is given even where the probe must not ask for it; the calls
    // list shows that it did not.
    ScriptedProbePlatform::Script script;
    std::string output;
    std::vector<std::string> calls;
    // Length of the RAM line with its line feed, since the table test's writer returns
    // line.size(): "RAM : 512" has 9 characters, which gives 10.
    int exitStatus;
};

// GoogleTest finds this through argument-dependent lookup and prints the case name instead of the
// raw bytes of the object.
void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

// The RAM rows walk the edges of the conversion. MIB - 1 bytes give 0, the row of 2^31 - 1 MiB
// plus MIB - 1 bytes is the last total printed exactly, and 2^31 MiB is the first to be cut. In
// the row past 2^32 MiB, keeping only the low 32 bits would print 8192.
const std::vector<ProbeCase> PROBE_CASES = {
    {"Wow64FunctionMissingMeansNo32BitWindowsAndNo64BitViewLine",
     {Wow64::FunctionMissing, GRANTED, FOUND, FOUND, 8 * GIB},
     "64-bit : no\nAdmin : yes\n32-bit .NET : yes\nRAM : 8192\n",
     {LOOKUP, OPEN_SCM, OPEN_KEY_32, MEMORY},
     11},
    {"Wow64CallFailedMeansNo",
     {Wow64::CallFailed, DENIED, MISSING, FOUND, 8 * GIB},
     "64-bit : no\nAdmin : no\n32-bit .NET : no\nRAM : 8192\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, MEMORY},
     11},
    {"NotWow64MeansNo",
     {Wow64::NotWow64, GRANTED, DENIED, FOUND, 512 * MIB},
     "64-bit : no\nAdmin : yes\n32-bit .NET : no\nRAM : 512\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, MEMORY},
     10},
    {"Wow64AsksThe64BitViewToo",
     {Wow64::Wow64, GRANTED, MISSING, FOUND, 16 * GIB},
     "64-bit : yes\nAdmin : yes\n32-bit .NET : no\n64-bit .NET : yes\nRAM : 16384\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, OPEN_KEY_64, MEMORY},
     12},
    {"Wow64With64BitKeyMissing",
     {Wow64::Wow64, DENIED, FOUND, MISSING, 4 * GIB},
     "64-bit : yes\nAdmin : no\n32-bit .NET : yes\n64-bit .NET : no\nRAM : 4096\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, OPEN_KEY_64, MEMORY},
     11},
    {"Wow64With64BitKeyDenied",
     {Wow64::Wow64, GRANTED, DENIED, DENIED, 2 * GIB},
     "64-bit : yes\nAdmin : yes\n32-bit .NET : no\n64-bit .NET : no\nRAM : 2048\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, OPEN_KEY_64, MEMORY},
     11},
    {"RamNotAWholeNumberOfMiBRoundsDown",
     {Wow64::NotWow64, GRANTED, FOUND, FOUND, 8 * GIB + MIB - 1},
     "64-bit : no\nAdmin : yes\n32-bit .NET : yes\nRAM : 8192\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, MEMORY},
     11},
    {"RamBelowOneMiBIsZero",
     {Wow64::NotWow64, GRANTED, FOUND, FOUND, MIB - 1},
     "64-bit : no\nAdmin : yes\n32-bit .NET : yes\nRAM : 0\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, MEMORY},
     8},
    {"RamLargestExactValue",
     {Wow64::NotWow64, GRANTED, FOUND, FOUND, ((std::uint64_t{1} << 31) - 1) * MIB + MIB - 1},
     "64-bit : no\nAdmin : yes\n32-bit .NET : yes\nRAM : 2147483647\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, MEMORY},
     17},
    {"RamOf2To31MiBSaturatesInsteadOfTurningNegative",
     {Wow64::NotWow64, GRANTED, FOUND, FOUND, (std::uint64_t{1} << 31) * MIB},
     "64-bit : no\nAdmin : yes\n32-bit .NET : yes\nRAM : 2147483647\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, MEMORY},
     17},
    {"RamPast2To32MiBSaturatesInsteadOfWrapping",
     {Wow64::NotWow64, GRANTED, FOUND, FOUND, ((std::uint64_t{1} << 32) + 8192) * MIB},
     "64-bit : no\nAdmin : yes\n32-bit .NET : yes\nRAM : 2147483647\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, MEMORY},
     17},
    {"RamOfLargestByteCountSaturates",
     {Wow64::NotWow64, GRANTED, FOUND, FOUND, std::numeric_limits<std::uint64_t>::max()},
     "64-bit : no\nAdmin : yes\n32-bit .NET : yes\nRAM : 2147483647\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, MEMORY},
     17},
    {"FailedMemoryQueryPrintsMinusOne",
     {Wow64::Wow64, GRANTED, FOUND, FOUND, std::nullopt},
     "64-bit : yes\nAdmin : yes\n32-bit .NET : yes\n64-bit .NET : yes\nRAM : -1\n",
     {LOOKUP, ASK_WOW64, OPEN_SCM, OPEN_KEY_32, OPEN_KEY_64, MEMORY},
     9},
};

class SystemProbeTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(SystemProbeTable, PrintsFactsMakesExactCallsAndReturnsRamLineLength) {
    const ProbeCase& c = GetParam();
    ScriptedProbePlatform platform(c.script);
    std::string output;
    const int status = SystemProbe(platform).run([&](const std::string& line) {
        output += line;
        return static_cast<int>(line.size());
    });
    EXPECT_EQ(output, c.output);
    // Comparing the whole list catches extra, missing and reordered calls, and wrong access rights
    // as well.
    EXPECT_EQ(platform.calls(), c.calls);
    EXPECT_EQ(status, c.exitStatus);
}

// The case name becomes part of the test name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Scripted, SystemProbeTable, ::testing::ValuesIn(PROBE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemProbe, WritesEachFactBeforeTheNextQueryAndReturnsTheWritersRamResult) {
    ScriptedProbePlatform platform({Wow64::Wow64, GRANTED, FOUND, FOUND, 8 * GIB});
    std::vector<std::size_t> callsBeforeLine;
    const int status = SystemProbe(platform).run([&](const std::string& line) {
        // The WOW64 question records two calls, the lookup and the query, so the first line sees 2
        // and each later line one more.
        callsBeforeLine.push_back(platform.calls().size());
        // Only the RAM line reports failure; the other lines return positive sizes, so a status of
        // -1 can only have come from the last write.
        return line.rfind("RAM", 0) == 0 ? -1 : static_cast<int>(line.size());
    });
    EXPECT_EQ(callsBeforeLine, (std::vector<std::size_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(status, -1);
}

}  // namespace
}  // namespace Tavri
