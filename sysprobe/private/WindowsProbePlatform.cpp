#include "sysprobe/private/WindowsProbePlatform.h"

#include <windows.h>

namespace Tavri {

// The probe's 64-bit test and the meaning of an unflagged registry open as the 32-bit view
// both rest on running as a 32-bit process.
static_assert(sizeof(void*) == 4, "sysprobe must be built as a 32-bit program");

static_assert(ProbePlatform::CREATE_SERVICE_ACCESS == SC_MANAGER_CREATE_SERVICE, "");
static_assert(ProbePlatform::KEY_READ_ACCESS == KEY_READ, "");
static_assert(ProbePlatform::KEY_64BIT_VIEW_ACCESS == KEY_WOW64_64KEY, "");
static_assert(ProbePlatform::MEMORY_STATUS_LENGTH == sizeof(MEMORYSTATUSEX), "");
static_assert(ProbePlatform::RESULT_SUCCESS == ERROR_SUCCESS, "");
static_assert(ProbePlatform::RESULT_FILE_NOT_FOUND == ERROR_FILE_NOT_FOUND, "");
static_assert(ProbePlatform::RESULT_ACCESS_DENIED == ERROR_ACCESS_DENIED, "");

ProbePlatform::Wow64Answer WindowsProbePlatform::queryWow64() {
    // Looked up at run time: Windows versions before XP SP2 lack the function.
    const HMODULE kernel = GetModuleHandleA("kernel32");
    if (kernel == nullptr) {
        return Wow64Answer::FunctionMissing;
    }
    const FARPROC found = GetProcAddress(kernel, "IsWow64Process");
    if (found == nullptr) {
        return Wow64Answer::FunctionMissing;
    }
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    // The detour through void(*)() is the cast GCC accepts between unrelated function types.
    const auto isWow64Process =
        reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void (*)()>(found));
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64)) {
        return Wow64Answer::CallFailed;
    }
    return wow64 ? Wow64Answer::Wow64 : Wow64Answer::NotWow64;
}

std::uint32_t WindowsProbePlatform::openServiceManager(std::uint32_t access) {
    const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, access);
    if (manager == nullptr) {
        return GetLastError();
    }
    CloseServiceHandle(manager);
    return RESULT_SUCCESS;
}

std::uint32_t WindowsProbePlatform::openLocalMachineKey(const std::string& subKey,
                                                        std::uint32_t access) {
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, access, &key);
    if (result == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    return static_cast<std::uint32_t>(result);
}

std::optional<std::uint64_t> WindowsProbePlatform::queryTotalPhysicalMemory(
    std::uint32_t structureLength) {
    MEMORYSTATUSEX status{};
    status.dwLength = structureLength;
    if (!GlobalMemoryStatusEx(&status)) {
        return std::nullopt;
    }
    return status.ullTotalPhys;
}

}  // namespace Tavri
