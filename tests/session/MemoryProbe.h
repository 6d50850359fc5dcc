// A review's probe of this process's memory: how many copies of a secret it
// holds, in UTF-16 and in single bytes, anywhere in its private memory. The
// secret is made and typed a character at a time, so that the test itself
// keeps no copy of it outside the probe's own region, which the count skips.
// A copy is its last kTail characters: a heap block released with the secret
// in it keeps all but its first bytes, which the heap takes for its lists.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace session_testing {

class Secret {
  public:
    static constexpr size_t kTail = 16;

    // `length` digits (more than kTail), new for each secret.
    explicit Secret(size_t length) : length_(length) {
        region_ = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, kRegion, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        unsigned seed = GetTickCount() * 2654435761u ^ GetCurrentThreadId();
        for (size_t i = 0; i < length_; ++i) {
            seed = seed * 1103515245u + 12345u;
            const char digit = static_cast<char>('1' + (seed >> 16) % 9);
            region_[i] = static_cast<unsigned char>(digit);              // the bytes
            region_[kWide + 2 * i] = static_cast<unsigned char>(digit);  // UTF-16, little-endian
            region_[kWide + 2 * i + 1] = 0;
        }
    }
    ~Secret() { VirtualFree(region_, 0, MEM_RELEASE); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // Types it into an edit of the window, one WM_CHAR a character.
    void TypeInto(HWND window, int id) const {
        HWND edit = GetDlgItem(window, id);
        for (size_t i = 0; i < length_; ++i) SendMessageW(edit, WM_CHAR, region_[i], 0);
    }
    // Its digits, NUL-terminated, in the probe's own region (a host's text).
    const char* Bytes() const { return reinterpret_cast<const char*>(region_); }
    // Its digits as the test token's description wants them.
    std::string Text() const { return std::string(reinterpret_cast<char*>(region_), length_); }

    size_t WideCopies() const { return Count(region_ + kWide + 2 * (length_ - kTail), 2 * kTail); }
    size_t ByteCopies() const { return Count(region_ + length_ - kTail, kTail); }

  private:
    static constexpr size_t kWide = 1024, kScratch = 4096, kChunk = size_t{1} << 20,
                            kRegion = kScratch + kChunk;

    // Read through ReadProcessMemory into the probe's own region, chunk by
    // chunk (overlapping by the pattern's size), so that memory another thread
    // releases meanwhile is a failed read, not a fault.
    size_t Count(const unsigned char* pattern, size_t size) const {
        size_t copies = 0;
        unsigned char* chunk = region_ + kScratch;
        MEMORY_BASIC_INFORMATION area;
        for (auto* at = static_cast<unsigned char*>(nullptr);
             VirtualQuery(at, &area, sizeof(area)) == sizeof(area);
             at = static_cast<unsigned char*>(area.BaseAddress) + area.RegionSize) {
            const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                   PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
            if (area.State != MEM_COMMIT || area.Type != MEM_PRIVATE ||
                (area.Protect & readable) == 0 || (area.Protect & PAGE_GUARD) != 0 ||
                area.BaseAddress == region_)
                continue;
            const auto* begin = static_cast<const unsigned char*>(area.BaseAddress);
            for (size_t offset = 0; offset + size <= area.RegionSize; offset += kChunk - size + 1) {
                const size_t want = std::min<size_t>(kChunk, area.RegionSize - offset);
                SIZE_T got = 0;
                if (!ReadProcessMemory(GetCurrentProcess(), begin + offset, chunk, want, &got))
                    continue;
                for (size_t i = 0; i + size <= got; ++i)
                    if (chunk[i] == pattern[0] && std::memcmp(chunk + i, pattern, size) == 0)
                        ++copies;
            }
        }
        return copies;
    }

    size_t length_;
    unsigned char* region_;
};

}  // namespace session_testing
