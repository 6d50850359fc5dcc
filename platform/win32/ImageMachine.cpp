/*
 * Compares the machine field in a PE file's headers on disk with the same field in the running
 * program's headers, already mapped in memory. The file is only read, never loaded, so this works
 * on a library the system has just refused.
 */
#include "platform/win32/ImageMachine.h"

#include <windows.h>

#include <cstring>

namespace platform {

namespace {

// Owns the handle, hence no copies: two would close it twice. A failed open shows up as ReadAt
// returning false.
class OpenFile {
  public:
    explicit OpenFile(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OpenFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Reads exactly `size` bytes at `offset`.
    bool ReadAt(LONG offset, void* buffer, DWORD size) const {
        if (handle_ == INVALID_HANDLE_VALUE) return false;
        if (SetFilePointer(handle_, offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
            return false;
        DWORD read = 0;
        // ReadFile also succeeds at the end of the file with fewer bytes, so a truncated header is
        // caught by the count.
        return ReadFile(handle_, buffer, size, &read, nullptr) && read == size;
    }

  private:
    HANDLE handle_;
};

// The file header's machine, or 0 when the file is no PE image.
WORD FileMachine(const std::wstring& path) {
    OpenFile file(path);
    IMAGE_DOS_HEADER dos;
    if (!file.ReadAt(0, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE) return 0;
    struct {
        DWORD signature;
        IMAGE_FILE_HEADER header;
    } pe;
    if (!file.ReadAt(dos.e_lfanew, &pe, sizeof(pe)) || pe.signature != IMAGE_NT_SIGNATURE) return 0;
    return pe.header.Machine;
}

// The machine of this process's program: what every module it loads must be.
WORD ProcessMachine() {
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, base, sizeof(dos));
    IMAGE_FILE_HEADER header;
    // The file header follows the four-byte PE signature, skipped here.
    std::memcpy(&header, base + dos.e_lfanew + sizeof(DWORD), sizeof(header));
    return header.Machine;
}

}  // namespace

bool IsImageForAnotherMachine(const std::wstring& path) {
    WORD machine = FileMachine(path);
    // Zero means unreadable or no PE image; without this test such a file would count as another
    // architecture.
    return machine != 0 && machine != ProcessMachine();
}

}  // namespace platform
