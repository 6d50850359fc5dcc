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
    if (!path.empty() && path[0] == '/') return path.size() < 260 ? path : PathString();
    // The main program: its path as the system reports it.
    std::vector<char> buffer(260);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return PathString();
    return PathString(buffer.data(), static_cast<size_t>(length));
}

// There is no registry here.
PathString MakerInstallationFolder() {
    return PathString();
}

void SleepMilliseconds(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
