#include "session/PinBuffer.h"

bool PinBuffer::Read(HWND field, PinEncoding encoding) {
    Wipe();
    int length = GetWindowTextW(field, typed_, kPinCharacters + 1);
    const UINT codePage = encoding == PinEncoding::kUtf8 ? CP_UTF8 : CP_ACP;
    // The terminating NUL converted with the rest.
    int written = WideCharToMultiByte(codePage, 0, typed_, length + 1, bytes_,
                                      static_cast<int>(sizeof(bytes_)), nullptr, nullptr);
    SecureZeroMemory(typed_, sizeof(typed_));
    if (written > 0) return true;
    Wipe();
    return false;
}

void PinBuffer::Wipe() {
    SecureZeroMemory(typed_, sizeof(typed_));
    SecureZeroMemory(bytes_, sizeof(bytes_));
}
