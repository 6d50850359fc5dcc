// This module's path, the maker's installation folder, sleeping (Windows).
#include "platform/Platform.h"

#include <windows.h>

namespace platform {
namespace {

constexpr DWORD kMaxPath = 260;

// True when this 32-bit process runs under 64-bit Windows. IsWow64Process is
// looked up at run time: older systems do not have it.
bool RunsUnderWow64() {
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (kernel == nullptr) return false;
    auto isWow64 = reinterpret_cast<IsWow64ProcessFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64 != nullptr && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

struct RegistryKey {
    HKEY key = nullptr;
    ~RegistryKey() {
        if (key != nullptr) RegCloseKey(key);
    }
};

}  // namespace

PathString ThisModulePath() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ThisModulePath), &module))
        return PathString();
    wchar_t path[kMaxPath];
    DWORD length = GetModuleFileNameW(module, path, kMaxPath);
    if (length == 0 || length >= kMaxPath) return PathString();  // failed or cut short
    return PathString(path, length);
}

PathString MakerInstallationFolder() {
    REGSAM access = KEY_READ | (RunsUnderWow64() ? KEY_WOW64_64KEY : 0);
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KELVANE\\AUTHENTICATION", 0, access,
                      &key.key) != ERROR_SUCCESS)
        return PathString();
    wchar_t path[kMaxPath + 1] = {};  // one more for a terminator of our own
    DWORD size = kMaxPath * sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return PathString();
    path[size / sizeof(wchar_t)] = L'\0';
    return PathString(path);
}

void SleepMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}

}  // namespace platform
