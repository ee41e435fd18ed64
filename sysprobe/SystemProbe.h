#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sysprobe/ProbePlatform.h"

namespace Tavri {

// Asks the platform the probe's questions in order and writes one fact a line:
// "64-bit : ", "Admin : ", "32-bit .NET : ", on a 64-bit Windows "64-bit .NET : ", and
// "RAM : " with the installed memory in MiB.
class SystemProbe {
public:
    // Receives one whole line, line feed included, and returns the character count written
    // (negative on failure), as the standard formatted printing does.
    using LineWriter = std::function<int(const std::string& line)>;

    static constexpr const char* DOTNET_2_POLICY_KEY =
        "Software\\Microsoft\\.NETFramework\\Policy\\v2.0";

    // RAM value printed when the memory query fails; real totals are never negative.
    static constexpr std::int32_t RAM_UNKNOWN = -1;

    explicit SystemProbe(ProbePlatform& platform);

    // Writes each fact as soon as it is known; returns what the writer returned for the
    // RAM line, which is the program's exit status.
    int run(const LineWriter& write) const;

    // Whole MiB, rounded down; totals beyond the line's signed 32-bit range print as its
    // largest value rather than wrapping.
    static std::int32_t mebibytes(std::optional<std::uint64_t> totalBytes);

private:
    ProbePlatform& platform_;
};

}  // namespace Tavri
