#pragma once

#include "sysprobe/ProbePlatform.h"

namespace Tavri {

// The probe's questions answered on Linux: there is no WOW64 and no registry; the
// administrator is the effective superuser and the memory total comes from the kernel.
class LinuxProbePlatform : public ProbePlatform {
public:
    Wow64Answer queryWow64() override;
    std::uint32_t openServiceManager(std::uint32_t access) override;
    std::uint32_t openLocalMachineKey(const std::string& subKey, std::uint32_t access) override;
    std::optional<std::uint64_t> queryTotalPhysicalMemory(std::uint32_t structureLength) override;
};

}  // namespace Tavri
