/*
 * Stands in for the machine: each override logs the Windows call it represents, then returns the
 * matching script field. Answers are not used up, so a repeated question gets the same answer
 * while the log keeps growing in call order.
 */
#include "sysprobe/tests/support/ScriptedProbePlatform.h"

#include <cstdio>

namespace Tavri {

namespace {

// Pads to five digits, so 0x0002 becomes 0x00002. A full 32-bit value takes 11 of the 16
// characters, terminator included.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%05X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

ScriptedProbePlatform::ScriptedProbePlatform(Script script) : script_(script) {}

ProbePlatform::Wow64Answer ScriptedProbePlatform::queryWow64() {
    calls_.push_back("GetProcAddress(kernel32, IsWow64Process)");
    if (script_.wow64 != Wow64Answer::FunctionMissing) {
        calls_.push_back("IsWow64Process(current process)");
    }
    return script_.wow64;
}

std::uint32_t ScriptedProbePlatform::openServiceManager(std::uint32_t access) {
    calls_.push_back("OpenSCManagerA(local, default, " + hex(access) + ")");
    return script_.serviceManager;
}

std::uint32_t ScriptedProbePlatform::openLocalMachineKey(const std::string& subKey,
                                                         std::uint32_t access) {
    calls_.push_back("RegOpenKeyExA(HKEY_LOCAL_MACHINE, " + subKey + ", " + hex(access) + ")");
    // Only the view flag picks the answer; the other access bits show up in the log alone.
    return (access & KEY_64BIT_VIEW_ACCESS) != 0 ? script_.registry64BitView
                                                 : script_.registry32BitView;
}

std::optional<std::uint64_t> ScriptedProbePlatform::queryTotalPhysicalMemory(
    std::uint32_t structureLength) {
    calls_.push_back("GlobalMemoryStatusEx(length " + std::to_string(structureLength) + ")");
    return script_.totalPhysicalMemory;
}

}  // namespace Tavri
