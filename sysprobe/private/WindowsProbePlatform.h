#pragma once

#include "sysprobe/ProbePlatform.h"

namespace Tavri {

// The probe's questions answered by the Windows API of the running machine.
class WindowsProbePlatform : public ProbePlatform {
public:
    Wow64Answer queryWow64() override;
    std::uint32_t openServiceManager(std::uint32_t access) override;
    std::uint32_t openLocalMachineKey(const std::string& subKey, std::uint32_t access) override;
    std::optional<std::uint64_t> queryTotalPhysicalMemory(std::uint32_t structureLength) override;
};

}  // namespace Tavri
