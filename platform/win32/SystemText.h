// Texts the system writes into a caller's buffer (paths, environment values),
// read whole whatever their length (Windows).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// Calls `get(buffer, size)`, which writes the text into the buffer and gives its
// length, or the size it needs (or `size` itself) when it does not fit, with a
// growing buffer until the whole text fits. Empty when the call fails.
template <class Get>
std::wstring ReadWholeText(Get get) {
    // No path or environment value of Windows is longer than 32,767 characters.
    constexpr size_t kLongest = 32768;
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = get(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::wstring();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        if (buffer.size() >= kLongest) return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
