// Library loading on Linux (the native flavour). LD_LIBRARY_PATH plays PATH's role.
#include "platform/Platform.h"
#include "platform/LibrarySearch.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

PathString ToPathString(const char* text) {
    return text;
}

bool IsAbsolutePath(const PathString& path) {
    return !path.empty() && path[0] == '/';
}

namespace {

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

LibraryHandle LoadLibraryFromPath(const PathString& path) {
    // A relative path would be completed from the current directory.
    if (!IsAbsolutePath(path)) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

LibraryHandle AcquireLoadedLibrary(const char* fileName) {
    // As on Windows, a loaded library matches by its file name, whatever its folder.
    if (fileName == nullptr) return nullptr;
    struct Search {
        std::string name;
        std::string path;
    } search{fileName, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::string loaded = info->dlpi_name ? info->dlpi_name : "";
            std::string base = loaded.substr(loaded.find_last_of('/') + 1);
            if (base != s->name) return 0;
            s->path = loaded;
            return 1;
        },
        &search);
    if (search.path.empty()) return nullptr;
    // RTLD_NOLOAD takes a reference, the caller's own; null should the library
    // have gone meanwhile.
    return dlopen(search.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

namespace {

// Loads one file the search found; when it does not load, and no earlier file
// was found, says so. This flavour does not tell an architecture apart.
LibraryHandle LoadFound(const std::string& path, LoadFailure* failure) {
    LibraryHandle library = LoadLibraryFromPath(path);
    if (library != nullptr)
        *failure = LoadFailure::kNone;
    else if (*failure == LoadFailure::kNotFound && IsFile(path))
        *failure = LoadFailure::kNotLoaded;
    return library;
}

}  // namespace

LibraryHandle LoadLibraryByName(const char* fileName, LoadFailure* failure) {
    LoadFailure ignored = LoadFailure::kNotFound;
    if (failure == nullptr) failure = &ignored;
    *failure = LoadFailure::kNotFound;
    if (fileName == nullptr) return nullptr;
    std::string name = fileName;
    if (IsAbsolutePath(name)) return LoadFound(name, failure);
    if (!IsBareFileName(name)) return nullptr;
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    for (const auto& dir : SafeSearchDirectories<char>(
             ApplicationFolder(), {}, libraryPath ? libraryPath : "", ':', IsAbsolutePath)) {
        std::string path = JoinPath(dir, fileName);
        if (!IsFile(path)) continue;
        if (LibraryHandle library = LoadFound(path, failure)) return library;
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
