// This module's path, the maker's installation folder, sleeping (Windows).
#include "platform/Platform.h"
#include "platform/win32/SystemText.h"

#include <windows.h>

#include <vector>

namespace platform {
namespace {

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

// A text value as the registry holds it, up to its first NUL, whatever its
// length; empty when it is absent or of another type.
std::wstring ReadTextValue(HKEY key, const wchar_t* name, DWORD* type) {
    // A value that grows between asking its size and reading it is asked again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS ||
            (*type != REG_SZ && *type != REG_EXPAND_SZ))
            return std::wstring();
        // One character more for a terminator of our own: the registry does not
        // promise one.
        std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD read = size;
        LONG status =
            RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(text.data()), &read);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || (*type != REG_SZ && *type != REG_EXPAND_SZ))
            return std::wstring();
        text[read / sizeof(wchar_t)] = L'\0';
        return std::wstring(text.data());
    }
    return std::wstring();
}

std::wstring ExpandVariables(const std::wstring& text) {
    return ReadWholeText([&text](wchar_t* b, DWORD n) -> DWORD {
        // The count it gives includes the terminator, whether it fitted or not.
        DWORD needed = ExpandEnvironmentStringsW(text.c_str(), b, n);
        return needed == 0 ? 0 : needed - 1;
    });
}

}  // namespace

PathString ThisModulePath() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ThisModulePath), &module))
        return PathString();
    return ReadWholeText(
        [module](wchar_t* b, DWORD n) { return GetModuleFileNameW(module, b, n); });
}

PathString MakerInstallationFolder() {
    REGSAM access = KEY_READ | (RunsUnderWow64() ? KEY_WOW64_64KEY : 0);
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KELVANE\\AUTHENTICATION", 0, access,
                      &key.key) != ERROR_SUCCESS)
        return PathString();
    DWORD type = REG_NONE;
    std::wstring path = ReadTextValue(key.key, L"Path", &type);
    if (type == REG_EXPAND_SZ && !path.empty()) return ExpandVariables(path);
    return path;
}

PathString SystemFolder() {
    return ReadWholeText([](wchar_t* b, DWORD n) { return GetSystemDirectoryW(b, n); });
}

void SleepMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}

}  // namespace platform
