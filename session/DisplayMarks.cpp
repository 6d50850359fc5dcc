#include "session/DisplayMarks.h"

#include <cstdio>
#include <iterator>

namespace {

struct Range {
    char32_t first, last;
};

// General category Cf (format characters), as of Unicode 15.
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Private use: the area of the first plane and planes 15 and 16.
constexpr Range kPrivateUse[] = {{0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}};

bool InAny(const Range* begin, const Range* end, char32_t c) {
    for (const Range* r = begin; r != end; ++r)
        if (c >= r->first && c <= r->last) return true;
    return false;
}

void AppendMark(std::u32string& out, char32_t c) {
    char name[16];
    std::snprintf(name, sizeof(name), "U+%04X", static_cast<unsigned>(c));
    out.push_back(kMarkOpen);
    for (const char* p = name; *p != '\0'; ++p) out.push_back(static_cast<char32_t>(*p));
    out.push_back(kMarkClose);
}

int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

}  // namespace

bool NeedsMark(char32_t c) {
    if (c == '\t' || c == '\r' || c == '\n') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL and C1
    if (c == kMarkOpen || c == kMarkClose || c == kNulMark) return true;
    return InAny(std::begin(kFormat), std::end(kFormat), c) ||
           InAny(std::begin(kPrivateUse), std::end(kPrivateUse), c);
}

std::u32string MarkInvisible(const std::u32string& text, bool* marked) {
    std::u32string out;
    out.reserve(text.size());
    *marked = false;
    for (char32_t c : text) {
        if (c == 0) {
            out.push_back(kNulMark);
            *marked = true;
        } else if (NeedsMark(c)) {
            AppendMark(out, c);
            *marked = true;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool UnmarkInvisible(const std::u32string& shown, std::u32string& text) {
    text.clear();
    for (size_t i = 0; i < shown.size(); ++i) {
        char32_t c = shown[i];
        if (c == kNulMark) {
            text.push_back(0);
            continue;
        }
        if (c == kMarkClose || (c != kMarkOpen && NeedsMark(c))) return false;
        if (c != kMarkOpen) {
            text.push_back(c);
            continue;
        }
        // ⟦U+ then 4 to 6 upper-case hex digits then ⟧, naming a marked one.
        if (i + 2 >= shown.size() || shown[i + 1] != 'U' || shown[i + 2] != '+') return false;
        size_t j = i + 3;
        char32_t value = 0;
        size_t digits = 0;
        for (; j < shown.size() && HexValue(shown[j]) >= 0 && digits < 6; ++j, ++digits)
            value = value * 16 + static_cast<char32_t>(HexValue(shown[j]));
        if (digits < 4 || j >= shown.size() || shown[j] != kMarkClose) return false;
        // Only the shortest name of a value: the one marking writes.
        if (digits > 4 && shown[i + 3] == '0') return false;
        if (value == 0 || !NeedsMark(value)) return false;
        text.push_back(value);
        i = j;
    }
    return true;
}
