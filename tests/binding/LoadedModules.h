// What the process has loaded, as the binding tests need to see it.
#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace testing_support {

// The folder of the running test program: the application folder of the search.
inline std::filesystem::path ApplicationFolder() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

// True while a library of that file name (from the application folder) is loaded.
inline bool IsLoaded(const std::string& fileName) {
#ifdef _WIN32
    return GetModuleHandleA(fileName.c_str()) != nullptr;
#else
    std::string path = (ApplicationFolder() / fileName).string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
#endif
}

inline unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// The environment variable the platform's library search reads for extra folders.
inline const char* SearchPathVariable() {
#ifdef _WIN32
    return "PATH";
#else
    return "LD_LIBRARY_PATH";
#endif
}

inline char SearchPathSeparator() {
#ifdef _WIN32
    return ';';
#else
    return ':';
#endif
}

}  // namespace testing_support
