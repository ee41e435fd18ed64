#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sysprobe/ProbePlatform.h"

namespace Tavri {

// Answers the probe's questions from a script and records every call with its arguments,
// written the way the Windows call would be made.
class ScriptedProbePlatform : public ProbePlatform {
public:
    struct Script {
        Wow64Answer wow64 = Wow64Answer::NotWow64;
        std::uint32_t serviceManager = RESULT_SUCCESS;
        std::uint32_t registry32BitView = RESULT_SUCCESS;  // keys opened without KEY_WOW64_64KEY
        std::uint32_t registry64BitView = RESULT_SUCCESS;
        std::optional<std::uint64_t> totalPhysicalMemory;  // nothing: the query fails
    };

    explicit ScriptedProbePlatform(Script script);

    const std::vector<std::string>& calls() const { return calls_; }

    Wow64Answer queryWow64() override;
    std::uint32_t openServiceManager(std::uint32_t access) override;
    std::uint32_t openLocalMachineKey(const std::string& subKey, std::uint32_t access) override;
    std::optional<std::uint64_t> queryTotalPhysicalMemory(std::uint32_t structureLength) override;

private:
    Script script_;
    std::vector<std::string> calls_;
};

}  // namespace Tavri
