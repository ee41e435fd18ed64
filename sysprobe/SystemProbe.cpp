/*
 * Turns platform answers into printed facts. run puts one question at a time and writes its line
 * before the next, so earlier facts are already out when a later query fails. The WOW64 answer
 * also decides whether the 64-bit registry view is queried at all.
 */
#include "sysprobe/SystemProbe.h"

#include <limits>

namespace Tavri {

namespace {

std::string factLine(const char* label, bool answer) {
    return std::string(label) + " : " + (answer ? "yes" : "no") + "\n";
}

}  // namespace

SystemProbe::SystemProbe(ProbePlatform& platform) : platform_(platform) {}

// Each yes needs one exact answer: FunctionMissing and CallFailed both print as no, and so does
// any error code, whatever its reason.
int SystemProbe::run(const LineWriter& write) const {
    // This is a 32-bit program, so WOW64 means the Windows underneath is a 64-bit one.
    const bool windows64 = platform_.queryWow64() == ProbePlatform::Wow64Answer::Wow64;
    write(factLine("64-bit", windows64));

    // Only administrators may create services.
    const bool admin = platform_.openServiceManager(ProbePlatform::CREATE_SERVICE_ACCESS) ==
                       ProbePlatform::RESULT_SUCCESS;
    write(factLine("Admin", admin));

    // Without a view flag a 32-bit process sees the 32-bit registry view.
    const bool dotNet32 =
        platform_.openLocalMachineKey(DOTNET_2_POLICY_KEY, ProbePlatform::KEY_READ_ACCESS) ==
        ProbePlatform::RESULT_SUCCESS;
    write(factLine("32-bit .NET", dotNet32));

    if (windows64) {
        const bool dotNet64 = platform_.openLocalMachineKey(
                                  DOTNET_2_POLICY_KEY, ProbePlatform::KEY_READ_ACCESS |
                                                           ProbePlatform::KEY_64BIT_VIEW_ACCESS) ==
                              ProbePlatform::RESULT_SUCCESS;
        write(factLine("64-bit .NET", dotNet64));
    }

    const std::int32_t ram =
        mebibytes(platform_.queryTotalPhysicalMemory(ProbePlatform::MEMORY_STATUS_LENGTH));
    return write("RAM : " + std::to_string(ram) + "\n");
}

std::int32_t SystemProbe::mebibytes(std::optional<std::uint64_t> totalBytes) {
    if (!totalBytes) {
        return RAM_UNKNOWN;
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::int32_t>::max();
    // The comparison is made in 64 bits, before narrowing: 2^31 MiB is cut to 2147483647, where
    // casting first would give -2147483648.
    const std::uint64_t whole = *totalBytes >> 20;
    return static_cast<std::int32_t>(whole < largest ? whole : largest);
}

}  // namespace Tavri
