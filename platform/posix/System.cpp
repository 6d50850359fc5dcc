// This module's path, the maker's installation folder, sleeping (Linux).
#include "platform/Platform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace platform {

PathString ThisModulePath() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) == 0 || info.dli_fname == nullptr)
        return PathString();
    PathString path = info.dli_fname;
    if (!path.empty() && path[0] == '/') return path;
    // The main program: its path as the system reports it, read whole.
    for (std::vector<char> buffer(256); buffer.size() <= 65536; buffer.resize(buffer.size() * 2)) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) return PathString();
        if (static_cast<size_t>(length) < buffer.size())
            return PathString(buffer.data(), static_cast<size_t>(length));
    }
    return PathString();
}

// There is no registry here.
PathString MakerInstallationFolder() {
    return PathString();
}

// Libraries have no one folder of the system's here.
PathString SystemFolder() {
    return PathString();
}

void SleepMilliseconds(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
