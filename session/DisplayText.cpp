#include "session/DisplayText.h"

#include <windows.h>

#include <climits>

#include "session/DisplayRule.h"

namespace {

constexpr wchar_t kNulMark = 0x2400;  // SYMBOL FOR NULL

}  // namespace

std::unique_ptr<wchar_t[]> MakeDisplayText(const HostRequest& request) {
    const char* text = request.text != nullptr ? request.text : "";
    const size_t length = request.text != nullptr ? request.textLength : 0;
    // The rule first, over the bytes: the copies held at once are the
    // shorter ones.
    size_t ruled = 0;
    std::unique_ptr<char[]> bytes = ApplyDisplayRule(text, length, &ruled);
    if (!bytes || ruled > static_cast<size_t>(INT_MAX) - 1) return nullptr;
    const UINT codePage = request.display == TextDisplay::kUtf8Marked ? CP_UTF8 : CP_ACP;
    // With the terminator counted, the NUL bytes inside are converted too.
    const int units = static_cast<int>(ruled) + 1;
    int wide = MultiByteToWideChar(codePage, 0, bytes.get(), units, nullptr, 0);
    if (wide <= 0) return nullptr;
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[static_cast<size_t>(wide)]);
    if (!copy || MultiByteToWideChar(codePage, 0, bytes.get(), units, copy.get(), wide) != wide)
        return nullptr;
    if (request.display != TextDisplay::kSystemCodePage)
        for (int i = 0; i + 1 < wide; ++i)
            if (copy[static_cast<size_t>(i)] == L'\0') copy[static_cast<size_t>(i)] = kNulMark;
    return copy;
}
