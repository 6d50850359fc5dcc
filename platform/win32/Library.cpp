// Library loading on Windows.
#include "platform/Platform.h"
#include "platform/LibrarySearch.h"
#include "platform/win32/SystemText.h"
#include "platform/win32/ImageMachine.h"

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

bool IsAbsolutePath(const PathString& path) {
    bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    bool unc = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
    return drive || unc;
}

namespace {

constexpr DWORD kSafeSearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

std::wstring ApplicationFolder() {
    std::wstring exe =
        ReadWholeText([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); });
    auto slash = exe.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash);
}

std::wstring Environment(const wchar_t* name) {
    return ReadWholeText(
        [name](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(name, b, n); });
}

bool IsFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

LibraryHandle LoadLibraryFromPath(const PathString& path) {
    // A relative path would be completed from the current directory, where
    // anyone may put a DLL of that name; the flags below need a full path too.
    if (!IsAbsolutePath(path)) return nullptr;
    // The library's own dependencies come from its folder, the application's
    // folder and the system folder only: never from the current directory or
    // PATH.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, kSafeSearch);
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    // Windows 7 without KB2533623 does not know the flags. The library is still
    // the file at this full path, never one a search finds; its imports are
    // then searched the system's way, starting in its own folder.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

LibraryHandle AcquireLoadedLibrary(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    HMODULE module = nullptr;
    // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT: a reference of our own.
    if (!GetModuleHandleExW(0, ToPathString(fileName).c_str(), &module)) return nullptr;
    return module;
}

namespace {

// Loads one file the search found. When it does not load, and no earlier file
// was found, says why: a library of another architecture is the common mistake
// (a 32-bit library beside a 64-bit host, or the reverse).
LibraryHandle LoadFound(const std::wstring& path, LoadFailure* failure) {
    LibraryHandle module = LoadLibraryFromPath(path);
    if (module != nullptr) {
        *failure = LoadFailure::kNone;
    } else if (*failure == LoadFailure::kNotFound && IsFile(path)) {
        *failure = IsImageForAnotherMachine(path) ? LoadFailure::kOtherArchitecture
                                                  : LoadFailure::kNotLoaded;
    }
    return module;
}

}  // namespace

LibraryHandle LoadLibraryByName(const char* fileName, LoadFailure* failure) {
    LoadFailure ignored = LoadFailure::kNotFound;
    if (failure == nullptr) failure = &ignored;
    *failure = LoadFailure::kNotFound;
    if (fileName == nullptr) return nullptr;
    std::wstring name = ToPathString(fileName);
    if (IsAbsolutePath(name)) return LoadFound(name, failure);
    if (!IsBareFileName(name)) return nullptr;
    std::vector<std::wstring> systemDirs = {
        ReadWholeText([](wchar_t* b, DWORD n) { return GetSystemDirectoryW(b, n); }),
        ReadWholeText([](wchar_t* b, DWORD n) { return GetWindowsDirectoryW(b, n); }),
    };
    for (const auto& dir : SafeSearchDirectories<wchar_t>(
             ApplicationFolder(), systemDirs, Environment(L"PATH"), L';', IsAbsolutePath)) {
        std::wstring path = JoinPath(dir, fileName);
        if (!IsFile(path)) continue;
        if (LibraryHandle module = LoadFound(path, failure)) return module;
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
