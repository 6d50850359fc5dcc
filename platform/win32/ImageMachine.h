// Which processor a PE file is built for, against the one this process runs on.
#pragma once

#include <string>

namespace platform {

// True when `path` is a PE image whose machine differs from this process's
// program's: the system refuses to load it into this process. False when it is of this
// machine, cannot be read, or is no PE image.
bool IsImageForAnotherMachine(const std::wstring& path);

}  // namespace platform
