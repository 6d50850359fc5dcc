// The PIN as the window reads it and as the token takes it: at most
// kPinCharacters characters in the field, read wide and converted as the road
// needs, wiped as soon as the token has had it and on every way out.
#pragma once

#include <windows.h>

#include "session/WindowRequest.h"

// The characters the PIN field takes. The buffer holds as many in any
// encoding, so a PIN is never cut.
constexpr int kPinCharacters = 255;

class PinBuffer {
  public:
    PinBuffer() = default;
    ~PinBuffer() { Wipe(); }
    PinBuffer(const PinBuffer&) = delete;
    PinBuffer& operator=(const PinBuffer&) = delete;

    // What the field holds, in the encoding given, NUL-terminated; the wide
    // copy is wiped at once. False (and nothing held) when it cannot be
    // converted.
    bool Read(HWND field, PinEncoding encoding);
    const char* data() const { return bytes_; }
    void Wipe();

  private:
    wchar_t typed_[kPinCharacters + 1] = {};
    // No code page, UTF-8 included, needs more than four bytes a UTF-16 unit.
    char bytes_[4 * kPinCharacters + 1] = {};
};
