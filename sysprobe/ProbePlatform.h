#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Tavri {

// The machine queries of the system probe, one per system call it rests on. Each operation
// releases whatever it opened before it returns, so no handle outlives a call.
//
// Access rights and result codes carry the Windows API's values; the Windows backend checks
// them against the system headers at compile time.
class ProbePlatform {
public:
    enum class Wow64Answer {
        FunctionMissing,  // IsWow64Process not found in "kernel32"
        CallFailed,
        NotWow64,
        Wow64,  // a 32-bit process on a 64-bit Windows
    };

    static constexpr std::uint32_t CREATE_SERVICE_ACCESS = 0x0002;
    static constexpr std::uint32_t KEY_READ_ACCESS = 0x20019;
    static constexpr std::uint32_t KEY_64BIT_VIEW_ACCESS = 0x0100;
    // Size of the extended memory-status structure, which its length field must hold.
    static constexpr std::uint32_t MEMORY_STATUS_LENGTH = 64;

    static constexpr std::uint32_t RESULT_SUCCESS = 0;
    static constexpr std::uint32_t RESULT_FILE_NOT_FOUND = 2;
    static constexpr std::uint32_t RESULT_ACCESS_DENIED = 5;

    virtual ~ProbePlatform();

    // Looks IsWow64Process up by name and, when present, asks it about the current process.
    virtual Wow64Answer queryWow64() = 0;

    // Opens the service control manager of the local machine on its default database with
    // the given access; RESULT_SUCCESS or the system's error code.
    virtual std::uint32_t openServiceManager(std::uint32_t access) = 0;

    // Opens a key under HKEY_LOCAL_MACHINE with the given access; the registry's result code.
    virtual std::uint32_t openLocalMachineKey(const std::string& subKey, std::uint32_t access) = 0;

    // Total physical memory in bytes from the extended memory status whose length field is
    // set to structureLength; nothing when the query fails.
    virtual std::optional<std::uint64_t> queryTotalPhysicalMemory(
        std::uint32_t structureLength) = 0;
};

}  // namespace Tavri
