/*
 * Answers the probe on Linux; the fixed FunctionMissing result makes SystemProbe::run skip the
 * 64-bit registry question, so a run prints four lines.
 */
#include "sysprobe/private/LinuxProbePlatform.h"

#include <sys/sysinfo.h>
#include <unistd.h>

namespace Tavri {

ProbePlatform::Wow64Answer LinuxProbePlatform::queryWow64() {
    return Wow64Answer::FunctionMissing;
}

std::uint32_t LinuxProbePlatform::openServiceManager(std::uint32_t) {
    // Installing system services, what the Windows right grants, takes the superuser here.
    return geteuid() == 0 ? RESULT_SUCCESS : RESULT_ACCESS_DENIED;
}

std::uint32_t LinuxProbePlatform::openLocalMachineKey(const std::string&, std::uint32_t) {
    return RESULT_FILE_NOT_FOUND;
}

std::optional<std::uint64_t> LinuxProbePlatform::queryTotalPhysicalMemory(std::uint32_t) {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return std::nullopt;
    }
    // totalram counts units of mem_unit bytes. Widening first keeps the product from overflowing
    // where unsigned long has 32 bits.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace Tavri
