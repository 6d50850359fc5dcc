#include "session/SavedFile.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace {

// WriteFile takes a 32-bit count; the host's text may be longer.
constexpr size_t kWriteChunk = size_t{64} << 20;

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kUncStart = L"\\\\";
constexpr std::wstring_view kUncInDevices = L"UNC\\";

bool StartsWith(std::wstring_view text, std::wstring_view start) {
    return text.compare(0, start.size(), start) == 0;
}

// `path` made full as the system reads it; false when it cannot be.
bool FullPath(const std::wstring& path, std::wstring& full) {
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    full.assign(needed, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed) return false;
    full.resize(length);
    return true;
}

// Whether the system reads the name as a device's: a reserved name in any
// folder, with any extension or trailing blanks ("NUL", "nul.txt", "COM1 ")
// comes back made full in the device namespace, as does a \\.\ path typed as
// such. Through that namespace only a drive's or a share's path
// (\\.\C:\dir\file, \\.\UNC\server\share\file) leads to a file.
bool NamesDevice(const std::wstring& path) {
    std::wstring full;
    if (!FullPath(path, full) || !StartsWith(full, kDevicePrefix)) return false;
    const std::wstring_view rest = std::wstring_view(full).substr(kDevicePrefix.size());
    const bool drivePath = rest.size() > 2 && rest[1] == L':' && rest[2] == L'\\';
    const bool sharePath = rest.size() > kUncInDevices.size() &&
                           _wcsnicmp(rest.data(), kUncInDevices.data(), kUncInDevices.size()) == 0;
    return !drivePath && !sharePath;
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

    // A file on a disk: not a character device or a pipe, not a volume (of
    // unknown type, or without a file's standard facts), not a folder.
    bool IsFileOnDisk() const {
        if (GetFileType(handle_) != FILE_TYPE_DISK) return false;
        FILE_STANDARD_INFO facts = {};
        return GetFileInformationByHandleEx(handle_, FileStandardInfo, &facts, sizeof(facts)) &&
               !facts.Directory;
    }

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
    std::wstring full;
    if (!FullPath(path, full)) return path;
    if (StartsWith(full, kUncStart)) return std::wstring(kLongUncPrefix) + full.substr(2);
    return std::wstring(kLongPrefix) + full;
}

SaveResult SaveBytes(const std::wstring& path, const char* bytes, size_t length) {
    // A device or a folder is refused by its name before anything is opened
    // (opening a port or a pipe already does something), and whatever opens is
    // checked before the first byte goes to it.
    const SaveResult notAFile{SaveFailure::kNotAFile};
    if (NamesDevice(path)) return notAFile;
    const std::wstring callPath = FileCallPath(path);
    if (IsFolder(callPath)) return notAFile;
    WrittenFile file(callPath);
    if (!file.Opened()) return {SaveFailure::kOpen, GetLastError(), false};
    if (!file.IsFileOnDisk()) return notAFile;
    bool written = file.WriteAll(bytes, length);
    DWORD error = written ? ERROR_SUCCESS : GetLastError();
    bool closed = file.Close();
    if (written && closed) return {};
    if (written) error = GetLastError();
    // A cut file is no copy of the text: none is left in its place.
    return {SaveFailure::kWrite, error, DeleteFileW(callPath.c_str()) == FALSE};
}
