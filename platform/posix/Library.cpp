// Library loading on Linux (the native flavour). LD_LIBRARY_PATH plays PATH's role.
#include "platform/Platform.h"
#include "platform/LibrarySearch.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string ApplicationFolder() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return std::string();
    std::string exe(buffer.data(), static_cast<size_t>(length));
    return exe.substr(0, exe.find_last_of('/'));
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

LibraryHandle LoadLibraryByName(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    std::string name = fileName;
    if (IsAbsolute(name)) return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!IsBareFileName(name)) return nullptr;
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    for (const auto& dir : SafeSearchDirectories<char>(ApplicationFolder(), {},
                                                       libraryPath ? libraryPath : "", ':',
                                                       IsAbsolute)) {
        std::string path = dir + "/" + name;
        if (!IsFile(path)) continue;
        if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    }
    return nullptr;
}

void* FindSymbol(LibraryHandle library, const char* name) {
    return library == nullptr ? nullptr : dlsym(library, name);
}

void ReleaseLibrary(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace platform
