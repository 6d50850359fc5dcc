// Library loading on Windows.
#include "platform/Platform.h"
#include "platform/LibrarySearch.h"

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

PathString ToPathString(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

namespace {

bool IsAbsolute(const std::wstring& path) {
    bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    bool unc = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
    return drive || unc;
}

// Calls a "write the folder into this buffer" function with a growing buffer.
template <class Get>
std::wstring ReadFolder(Get get) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = get(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::wstring();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring ApplicationFolder() {
    std::wstring exe =
        ReadFolder([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); });
    auto slash = exe.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash);
}

std::wstring Environment(const wchar_t* name) {
    return ReadFolder([name](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(name, b, n); });
}

bool IsFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

LibraryHandle LoadLibraryFromPath(const PathString& path) {
    // The library's own dependencies come from its folder, the application's
    // folder and the system folder only: never from the current directory or
    // PATH, where anyone may put a DLL of that name. The path is absolute here,
    // as these flags need.
    return LoadLibraryExW(path.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

LibraryHandle FindLoadedLibrary(const char* fileName) {
    return fileName == nullptr ? nullptr : GetModuleHandleW(ToPathString(fileName).c_str());
}

LibraryHandle LoadLibraryByName(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    std::wstring name = ToPathString(fileName);
    if (IsAbsolute(name)) return LoadLibraryFromPath(name);
    if (!IsBareFileName(name)) return nullptr;
    std::vector<std::wstring> systemDirs = {
        ReadFolder([](wchar_t* b, DWORD n) { return GetSystemDirectoryW(b, n); }),
        ReadFolder([](wchar_t* b, DWORD n) { return GetWindowsDirectoryW(b, n); }),
    };
    for (const auto& dir : SafeSearchDirectories<wchar_t>(ApplicationFolder(), systemDirs,
                                                          Environment(L"PATH"), L';', IsAbsolute)) {
        std::wstring path = JoinPath(dir, fileName);
        if (!IsFile(path)) continue;
        if (LibraryHandle module = LoadLibraryFromPath(path)) return module;
    }
    return nullptr;
}

void* FindSymbol(LibraryHandle library, const char* name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void ReleaseLibrary(LibraryHandle library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace platform
