// The display copy of a text given with its length: decoded to UTF-16, each
// NUL byte shown as a mark, with the line-break and tab rules of every display
// copy.
#include "session/MarkedDisplayText.h"

#include <windows.h>

#include <new>
#include <string>

namespace {

constexpr wchar_t kNulMark = 0x2400;      // SYMBOL FOR NULL
constexpr wchar_t kReplacement = 0xFFFD;  // REPLACEMENT CHARACTER

bool Continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

void AppendCodePoint(std::wstring& out, unsigned long point) {
    if (point < 0x10000) {
        out.push_back(static_cast<wchar_t>(point));
    } else {
        point -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
    }
}

// UTF-8 as the standard reads it: each maximal subpart of an ill-formed
// sequence is one U+FFFD; overlong forms, surrogates and values above
// U+10FFFF are ill-formed.
void DecodeUtf8(const unsigned char* text, size_t length, std::wstring& out) {
    size_t i = 0;
    while (i < length) {
        unsigned char lead = text[i];
        if (lead == 0) {
            out.push_back(kNulMark);
            ++i;
            continue;
        }
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        size_t trail = 0;
        unsigned long point = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            point = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            point = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t taken = 1;
        bool whole = true;
        for (; taken <= trail; ++taken) {
            if (i + taken >= length) {
                whole = false;
                break;
            }
            unsigned char byte = text[i + taken];
            bool fits = taken == 1 ? byte >= low && byte <= high : Continuation(byte);
            if (!fits) {
                whole = false;
                break;
            }
            point = (point << 6) | (byte & 0x3F);
        }
        if (whole)
            AppendCodePoint(out, point);
        else
            out.push_back(kReplacement);
        i += taken;
    }
}

// The system code page, each run between NULs converted as the ANSI calls
// convert it.
bool DecodeSystemCodePage(const unsigned char* text, size_t length, std::wstring& out) {
    size_t start = 0;
    while (start <= length) {
        size_t end = start;
        while (end < length && text[end] != 0) ++end;
        if (end > start) {
            if (end - start > 0x7FFFFFFF) return false;
            const char* run = reinterpret_cast<const char*>(text + start);
            int runLength = static_cast<int>(end - start);
            int wide = MultiByteToWideChar(CP_ACP, 0, run, runLength, nullptr, 0);
            if (wide <= 0) return false;
            size_t at = out.size();
            out.resize(at + static_cast<size_t>(wide));
            if (MultiByteToWideChar(CP_ACP, 0, run, runLength, &out[at], wide) != wide)
                return false;
        }
        if (end == length) break;
        out.push_back(kNulMark);
        start = end + 1;
    }
    return true;
}

}  // namespace

std::unique_ptr<wchar_t[]> MakeMarkedDisplayText(const char* text, size_t length, bool utf8) {
    try {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        std::wstring decoded;
        if (utf8)
            DecodeUtf8(bytes, length, decoded);
        else if (!DecodeSystemCodePage(bytes, length, decoded))
            return nullptr;
        std::wstring shown;
        shown.reserve(decoded.size());
        for (size_t i = 0; i < decoded.size(); ++i) {
            wchar_t c = decoded[i];
            if (c == L'\r' || c == L'\n') {
                // Two different break characters in a row are one break; two
                // equal ones are two.
                if (i + 1 < decoded.size() &&
                    (decoded[i + 1] == L'\r' || decoded[i + 1] == L'\n') && decoded[i + 1] != c)
                    ++i;
                shown += L"\r\n";
            } else if (c == L'\t') {
                shown.push_back(L' ');
            } else {
                shown.push_back(c);
            }
        }
        std::unique_ptr<wchar_t[]> copy(new wchar_t[shown.size() + 1]);
        shown.copy(copy.get(), shown.size());
        copy[shown.size()] = L'\0';
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
