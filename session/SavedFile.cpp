#include "session/SavedFile.h"

#include <algorithm>
#include <string_view>

namespace {

// WriteFile takes a 32-bit count; the host's text may be longer.
constexpr size_t kWriteChunk = size_t{64} << 20;

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kUncStart = L"\\\\";

bool StartsWith(const std::wstring& text, std::wstring_view start) {
    return text.compare(0, start.size(), start) == 0;
}

// The file being written; closed by Close, whose result counts, or at the end.
class WrittenFile {
  public:
    explicit WrittenFile(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~WrittenFile() {
        if (Opened()) CloseHandle(handle_);
    }
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;

    bool Opened() const { return handle_ != INVALID_HANDLE_VALUE; }

    bool WriteAll(const char* bytes, size_t length) const {
        while (length > 0) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min(length, kWriteChunk));
            if (!WriteFile(handle_, bytes, chunk, &written, nullptr)) return false;
            if (written == 0) {  // no progress and no error: give up rather than loop
                SetLastError(ERROR_WRITE_FAULT);
                return false;
            }
            bytes += written;
            length -= written;
        }
        return true;
    }

    bool Close() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != FALSE;
    }

  private:
    HANDLE handle_;
};

}  // namespace

std::wstring FileCallPath(const std::wstring& path) {
    if (path.size() < MAX_PATH || StartsWith(path, kLongPrefix) || StartsWith(path, kDevicePrefix))
        return path;
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    if (StartsWith(full, kUncStart)) return std::wstring(kLongUncPrefix) + full.substr(2);
    return std::wstring(kLongPrefix) + full;
}

SaveResult SaveBytes(const std::wstring& path, const char* bytes, size_t length) {
    const std::wstring callPath = FileCallPath(path);
    WrittenFile file(callPath);
    if (!file.Opened()) return {SaveFailure::kOpen, GetLastError(), false};
    bool written = file.WriteAll(bytes, length);
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    bool closed = file.Close();
    if (written && closed) return {};
    if (written) error = GetLastError();
    // A cut file is no copy of the text: none is left in its place.
    return {SaveFailure::kWrite, error, DeleteFileW(callPath.c_str()) == FALSE};
}
