// Which code points the window shows as marks, how a mark reads, and that the
// shown text stands for exactly one decoded text. The ranges' edges come from
// the marks' own tables; the points named below are facts of Unicode, written
// apart from those tables, so that a wrong edge in a table is caught too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "session/DisplayMarks.h"

namespace {

DecodedText Text(const std::u32string& text) {
    return DecodedText(text.begin(), text.end());
}

std::u32string Shown(char32_t unit, bool* marked) {
    DecodedText shown = MarkInvisible(DecodedText{unit}, marked);
    return std::u32string(shown.begin(), shown.end());
}

std::u32string MarkOf(const char* name) {
    std::u32string mark(1, kMarkOpen);
    for (const char* p = name; *p != '\0'; ++p) mark.push_back(static_cast<char32_t>(*p));
    mark.push_back(kMarkClose);
    return mark;
}

std::u32string CodePointMark(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof(name), "U+%04X", static_cast<unsigned>(c));
    return MarkOf(name);
}

bool InSomeTable(char32_t c) {
    size_t count = 0;
    const MarkedRanges* tables = MarkedRangeTables(&count);
    for (size_t t = 0; t < count; ++t)
        for (const CodePointRange* r = tables[t].begin; r != tables[t].end; ++r)
            if (c >= r->first && c <= r->last) return true;
    return false;
}

// What a code point that needs a mark shows, and one that does not.
void ExpectShownAsMark(char32_t c) {
    bool marked = false;
    EXPECT_TRUE(NeedsMark(c));
    EXPECT_EQ(Shown(c, &marked), c == 0 ? std::u32string(1, kNulMark) : CodePointMark(c));
    EXPECT_TRUE(marked);
}

void ExpectShownAsItself(char32_t c) {
    bool marked = true;
    EXPECT_FALSE(NeedsMark(c));
    EXPECT_EQ(Shown(c, &marked), std::u32string(1, c));
    EXPECT_FALSE(marked);
}

TEST(MarkedRanges, WellFormedTables) {
    size_t count = 0;
    const MarkedRanges* tables = MarkedRangeTables(&count);
    ASSERT_GT(count, 0u);
    for (size_t t = 0; t < count; ++t) {
        SCOPED_TRACE(tables[t].why);
        ASSERT_NE(tables[t].begin, tables[t].end);
        for (const CodePointRange* r = tables[t].begin; r != tables[t].end; ++r) {
            EXPECT_LE(r->first, r->last) << std::hex << r->first;
            EXPECT_LE(r->last, char32_t{0x10FFFF}) << std::hex << r->last;
            // Ascending and apart: a range written twice or out of order is a typo.
            if (r != tables[t].begin) {
                EXPECT_GT(r->first, (r - 1)->last + 1) << std::hex << r->first;
            }
        }
    }
}

// Both edges of every range are marked; the code points just outside are not,
// unless another range holds them.
TEST(MarkedRanges, EdgesMarkedAndNeighboursShownAsThemselves) {
    size_t count = 0;
    const MarkedRanges* tables = MarkedRangeTables(&count);
    for (size_t t = 0; t < count; ++t) {
        for (const CodePointRange* r = tables[t].begin; r != tables[t].end; ++r) {
            SCOPED_TRACE(std::string(tables[t].why) + " range from " +
                         std::to_string(static_cast<unsigned>(r->first)));
            ExpectShownAsMark(r->first);
            ExpectShownAsMark(r->last);
            for (char32_t outside : {r->first - 1, r->last + 1}) {
                if (r->first == 0 && outside == r->first - 1) continue;
                if (InSomeTable(outside))
                    ExpectShownAsMark(outside);
                else
                    ExpectShownAsItself(outside);
            }
        }
    }
}

TEST(MarkedCodePoints, UnicodeFacts) {
    // C0 but tab, LF and CR; DEL and C1, to its last (U+009F).
    for (char32_t c : {0x00, 0x01, 0x08, 0x0B, 0x0C, 0x0E, 0x1B, 0x1F, 0x7F, 0x80, 0x85, 0x9F})
        ExpectShownAsMark(c);
    // Format characters and the default-ignorable ones drawn as nothing.
    for (char32_t c : {0x00AD, 0x034F,  0x061C,  0x115F,  0x1160,  0x17B4,  0x180B,  0x180E,
                       0x180F, 0x200B,  0x200D,  0x200E,  0x202A,  0x202E,  0x2060,  0x2065,
                       0x2066, 0x2069,  0x3164,  0xFE00,  0xFE0F,  0xFEFF,  0xFFA0,  0xFFF0,
                       0xFFF9, 0x1D173, 0xE0000, 0xE0001, 0xE007F, 0xE0100, 0xE01EF, 0xE0FFF})
        ExpectShownAsMark(c);
    // Private use, and the marks' own characters.
    for (char32_t c :
         {0xE000, 0xF8FF, 0xF0000, 0xFFFFD, 0x100000, 0x10FFFD, 0x2400, 0x27E6, 0x27E7})
        ExpectShownAsMark(c);
    for (char32_t c : {0x09,   0x0A,       0x0D,   0x20,   0x41,    0x7E,    0xA0,
                       0xE9,   0x0600 - 1, 0x2010, 0x2028, 0x23FF,  0x2401,  0x27E5,
                       0x27E8, 0x30FB,     0xFE10, 0xFFFD, 0x1F600, 0xE1000, 0x10FFFF})
        ExpectShownAsItself(c);
}

TEST(ByteMarks, EveryByteNamedInTwoHexDigits) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned byte = 0; byte < 0x100; ++byte) {
        bool marked = false;
        const char name[] = {'0', 'x', kHex[byte >> 4], kHex[byte & 0xF], '\0'};
        EXPECT_EQ(Shown(kByteUnit + byte, &marked), MarkOf(name)) << byte;
        EXPECT_TRUE(marked);
    }
}

// Every code point and every byte shows as something that stands for it
// alone, and what is shown holds nothing that needs a mark but the marks'
// own characters.
TEST(UnmarkInvisible, EveryUnitComesBack) {
    DecodedText back;
    for (char32_t unit = 0; unit <= kByteUnit + 0xFF; ++unit) {
        if (!IsScalarValue(unit) && !IsByteUnit(unit)) continue;
        bool marked = false;
        DecodedText shown = MarkInvisible(DecodedText{'a', unit, 'b'}, &marked);
        for (char32_t c : shown)
            if (c != kMarkOpen && c != kMarkClose && c != kNulMark && NeedsMark(c))
                FAIL() << std::hex << unit << " shows " << c;
        ASSERT_TRUE(UnmarkInvisible(shown, back)) << std::hex << unit;
        ASSERT_EQ(back, (DecodedText{'a', unit, 'b'})) << std::hex << unit;
    }
}

TEST(UnmarkInvisible, RefusesWhatNoMarkingMakes) {
    const char32_t open = kMarkOpen, close = kMarkClose;
    auto mark = [&](const std::u32string& name) { return std::u32string(1, open) + name + close; };
    const std::u32string refused[] = {
        mark(U"U+0041"),    // A needs no mark
        mark(U"U+1F600"),   // nor does an emoji
        mark(U"U+00202E"),  // not the shortest name
        mark(U"U+202e"),    // lower case
        mark(U"U+0000"),    // NUL shows as its own mark
        mark(U"U+D800"),    // no scalar value
        mark(U"U+110000"),
        mark(U"0xff"),
        mark(U"0x0FF"),
        mark(U"0xF"),
        mark(U"0X41"),
        mark(U""),
        mark(U"U+"),
        std::u32string(1, open) + U"U+202E",  // never closed
        std::u32string(1, close),
        U"a\u202Eb",  // what needs a mark, bare
        U"a\u200Bb",
        std::u32string(1, char32_t{0xD800}),
    };
    for (const std::u32string& shown : refused) {
        DecodedText back;
        EXPECT_FALSE(UnmarkInvisible(Text(shown), back)) << shown.size();
    }
}

}  // namespace
