#include "session/DisplayText.h"

#include <windows.h>

#include <climits>
#include <new>
#include <string>

#include "session/DisplayMarks.h"
#include "session/DisplayRule.h"

namespace {

std::u32string CodePoints(const wchar_t* text, size_t length) {
    std::u32string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::unique_ptr<wchar_t[]> Utf16(const std::u32string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x10000) {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    std::unique_ptr<wchar_t[]> copy(new wchar_t[out.size() + 1]);
    out.copy(copy.get(), out.size());
    copy[out.size()] = L'\0';
    return copy;
}

// Decoded by the system's converter, the terminator included so that the
// NUL bytes inside are converted too; `units` wide characters with it.
std::unique_ptr<wchar_t[]> Decode(UINT codePage, const char* bytes, size_t length, int* units) {
    if (length > static_cast<size_t>(INT_MAX) - 1) return nullptr;
    const int in = static_cast<int>(length) + 1;
    int wide = MultiByteToWideChar(codePage, 0, bytes, in, nullptr, 0);
    if (wide <= 0) return nullptr;
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[static_cast<size_t>(wide)]);
    if (!copy || MultiByteToWideChar(codePage, 0, bytes, in, copy.get(), wide) != wide)
        return nullptr;
    *units = wide;
    return copy;
}

}  // namespace

DisplayText MakeDisplayText(const HostRequest& request) {
    DisplayText display;
    const char* text = request.text != nullptr ? request.text : "";
    const size_t length = request.text != nullptr ? request.textLength : 0;
    // The rule first, over the bytes: the copies held at once are the
    // shorter ones.
    size_t ruled = 0;
    std::unique_ptr<char[]> bytes = ApplyDisplayRule(text, length, &ruled);
    if (!bytes) return display;
    const bool utf8 = request.display == TextDisplay::kUtf8Marked;
    int units = 0;
    std::unique_ptr<wchar_t[]> wide = Decode(utf8 ? CP_UTF8 : CP_ACP, bytes.get(), ruled, &units);
    bytes.reset();
    if (!wide) return display;
    if (request.display == TextDisplay::kSystemCodePageMarked) {
        for (int i = 0; i + 1 < units; ++i)
            if (wide[static_cast<size_t>(i)] == L'\0') {
                wide[static_cast<size_t>(i)] = static_cast<wchar_t>(kNulMark);
                display.marked = true;
            }
    } else if (utf8) {
        try {
            std::u32string marked =
                MarkInvisible(CodePoints(wide.get(), static_cast<size_t>(units) - 1), &display.marked);
            wide.reset();
            wide = Utf16(marked);
        } catch (const std::bad_alloc&) {
            return DisplayText();
        }
    }
    display.text = std::move(wide);
    return display;
}
