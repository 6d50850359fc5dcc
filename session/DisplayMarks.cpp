#include "session/DisplayMarks.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace {

// C0 controls but tab, LF and CR; DEL and the C1 controls.
constexpr CodePointRange kControls[] = {
    {0x0000, 0x0008}, {0x000B, 0x000C}, {0x000E, 0x001F}, {0x007F, 0x009F}};

// General category Cf (format characters), as of Unicode 15.0.
constexpr CodePointRange kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The property Default_Ignorable_Code_Point, as of Unicode 15.0
// (DerivedCoreProperties.txt), adjacent ranges joined. Its unassigned code
// points are in it, so that characters given them later are marked too.
constexpr CodePointRange kDefaultIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// Private use: the area of the first plane and planes 15 and 16.
constexpr CodePointRange kPrivateUse[] = {
    {0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}};

// The marks' own characters.
constexpr CodePointRange kMarkCharacters[] = {{kNulMark, kNulMark}, {kMarkOpen, kMarkClose}};

constexpr MarkedRanges kTables[] = {
    {"control", std::begin(kControls), std::end(kControls)},
    {"format", std::begin(kFormat), std::end(kFormat)},
    {"default ignorable", std::begin(kDefaultIgnorable), std::end(kDefaultIgnorable)},
    {"private use", std::begin(kPrivateUse), std::end(kPrivateUse)},
    {"mark character", std::begin(kMarkCharacters), std::end(kMarkCharacters)},
};

bool InTable(const MarkedRanges& table, char32_t c) {
    for (const CodePointRange* r = table.begin; r != table.end; ++r)
        if (c >= r->first && c <= r->last) return true;
    return false;
}

int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The value of the upper-case hex digits shown[begin, end); false for none,
// another character or more than six.
bool HexDigits(const DecodedText& shown, size_t begin, size_t end, char32_t* value) {
    if (begin >= end || end - begin > 6) return false;
    *value = 0;
    for (size_t i = begin; i < end; ++i) {
        const int digit = HexValue(shown[i]);
        if (digit < 0) return false;
        *value = *value * 16 + static_cast<char32_t>(digit);
    }
    return true;
}

// The unit the mark's name shown[begin, end) stands for, in the one form
// MarkInvisible writes for it: "0x" and two digits for a byte; "U+" and at
// least four digits, none leading beyond four, for a code point that needs a
// mark (NUL has its own).
bool ParseMarkName(const DecodedText& shown, size_t begin, size_t end, char32_t* unit) {
    if (end - begin < 2) return false;
    const char32_t first = shown[begin], second = shown[begin + 1];
    char32_t value = 0;
    if (!HexDigits(shown, begin + 2, end, &value)) return false;
    const size_t digits = end - begin - 2;
    if (first == '0' && second == 'x') {
        if (digits != 2) return false;
        *unit = kByteUnit + value;
        return true;
    }
    if (first != 'U' || second != '+' || digits < 4) return false;
    if (digits > 4 && shown[begin + 2] == '0') return false;
    if (value == 0 || !IsScalarValue(value) || !NeedsMark(value)) return false;
    *unit = value;
    return true;
}

}  // namespace

const MarkedRanges* MarkedRangeTables(size_t* count) {
    *count = std::size(kTables);
    return kTables;
}

bool NeedsMark(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return false;  // printable ASCII, most of a text
    for (const MarkedRanges& table : kTables)
        if (InTable(table, c)) return true;
    return false;
}

void Marker::Add(char32_t unit) {
    if (unit == 0) {
        shown_.Add(kNulMark);
        marked_ = true;
        return;
    }
    if (!IsByteUnit(unit) && !NeedsMark(unit)) {
        shown_.Add(unit);
        return;
    }
    char name[16];
    if (IsByteUnit(unit))
        std::snprintf(name, sizeof(name), "0x%02X", static_cast<unsigned>(unit - kByteUnit));
    else
        std::snprintf(name, sizeof(name), "U+%04X", static_cast<unsigned>(unit));
    AddMark(name);
}

void Marker::AddMark(const char* name) {
    shown_.Add(kMarkOpen);
    for (const char* p = name; *p != '\0'; ++p) shown_.Add(static_cast<char32_t>(*p));
    shown_.Add(kMarkClose);
    marked_ = true;
}

DecodedText MarkInvisible(const DecodedText& text, bool* marked) {
    struct Collected : UnitSink {
        void Add(char32_t unit) override { units.push_back(unit); }
        DecodedText units;
    } shown;
    shown.units.reserve(text.size());
    Marker marker(shown);
    for (char32_t unit : text) marker.Add(unit);
    *marked = marker.Marked();
    return std::move(shown.units);
}

bool UnmarkInvisible(const DecodedText& shown, DecodedText& text) {
    text.clear();
    for (size_t i = 0; i < shown.size(); ++i) {
        const char32_t c = shown[i];
        if (c == kNulMark) {
            text.push_back(0);
        } else if (c != kMarkOpen) {
            // Anything that needs a mark, the closing bracket too, is never shown bare.
            if (!IsScalarValue(c) || NeedsMark(c)) return false;
            text.push_back(c);
        } else {
            size_t close = i + 1;
            while (close < shown.size() && shown[close] != kMarkClose) ++close;
            char32_t unit = 0;
            if (close == shown.size() || !ParseMarkName(shown, i + 1, close, &unit)) return false;
            text.push_back(unit);
            i = close;
        }
    }
    return true;
}
