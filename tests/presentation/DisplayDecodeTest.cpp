// How the window decodes the host's bytes before marking them: strict UTF-8,
// and a code page through what its converter answers, each byte that is no
// character kept as a byte; and what that shows once marked.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "session/DisplayDecode.h"
#include "session/DisplayMarks.h"

namespace {

constexpr char32_t Byte(unsigned value) {
    return kByteUnit + value;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<char32_t> units;
};

std::string CaseName(const ::testing::TestParamInfo<DecodeCase>& info) {
    return info.param.name;
}

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<char32_t> Units(const DecodedText& text) {
    return std::vector<char32_t>(text.begin(), text.end());
}

// Strict UTF-8 --------------------------------------------------------------

class Utf8 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8, EachIllFormedByteStaysAByteAndTheBytesComeBack) {
    const DecodeCase& c = GetParam();
    DecodedText decoded = DecodeUtf8(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Units(decoded), c.units);
    std::string back;
    ASSERT_TRUE(EncodeUtf8(decoded, back));
    EXPECT_EQ(back, c.bytes);
}

// The edges of the standard's table of well-formed byte sequences, and a case
// just outside each.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    WellFormed, Utf8,
    ::testing::Values(
        DecodeCase{"Ascii", std::string("A\0~\x7F", 4), {'A', 0, '~', 0x7F}},
        DecodeCase{"TwoBytes", "\xC2\x80\xDF\xBF", {0x80, 0x7FF}},
        DecodeCase{"ThreeBytes", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
                   {0x800, 0xD7FF, 0xE000, 0xFFFF}},
        DecodeCase{"FourBytes", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}},
        DecodeCase{"ReplacementCharacter", "A\xEF\xBF\xBD" "B", {'A', 0xFFFD, 'B'}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    IllFormed, Utf8,
    ::testing::Values(
        DecodeCase{"ByteFF", "A\xFF" "B", {'A', Byte(0xFF), 'B'}},
        DecodeCase{"FEAndF5", "\xFE\xF5\x80\x80\x80",
                   {Byte(0xFE), Byte(0xF5), Byte(0x80), Byte(0x80), Byte(0x80)}},
        DecodeCase{"OverlongTwoBytes", "A\xC0\xBC" "B\xC1\xBF",
                   {'A', Byte(0xC0), Byte(0xBC), 'B', Byte(0xC1), Byte(0xBF)}},
        DecodeCase{"OverlongThreeBytes", "\xE0\x9F\xBF", {Byte(0xE0), Byte(0x9F), Byte(0xBF)}},
        DecodeCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF",
                   {Byte(0xF0), Byte(0x8F), Byte(0xBF), Byte(0xBF)}},
        DecodeCase{"FirstSurrogate", "\xED\xA0\x80", {Byte(0xED), Byte(0xA0), Byte(0x80)}},
        DecodeCase{"LastSurrogate", "\xED\xBF\xBF", {Byte(0xED), Byte(0xBF), Byte(0xBF)}},
        DecodeCase{"AboveU10FFFF", "\xF4\x90\x80\x80",
                   {Byte(0xF4), Byte(0x90), Byte(0x80), Byte(0x80)}},
        DecodeCase{"TruncatedAtEnd", "a\xE2\x82", {'a', Byte(0xE2), Byte(0x82)}},
        DecodeCase{"TruncatedBeforeAscii", "\xF0\x9F\x98" "a",
                   {Byte(0xF0), Byte(0x9F), Byte(0x98), 'a'}},
        DecodeCase{"LeadBeforeACharacter", "\xC3\xC3\xA9", {Byte(0xC3), 0xE9}},
        DecodeCase{"StrayContinuation", "\x80\xBF" "a", {Byte(0x80), Byte(0xBF), 'a'}}),
    CaseName);
// clang-format on

TEST(EncodeUtf8, RefusesWhatIsNeitherScalarNorByte) {
    std::string bytes;
    for (char32_t unit : {0xD800u, 0xDFFFu, 0x110100u, 0xFFFFFFFFu}) {
        DecodedText text{'a', unit};
        EXPECT_FALSE(EncodeUtf8(text, bytes)) << std::hex << unit;
    }
}

// Code page -----------------------------------------------------------------

// A double-byte code page shaped as the system's: 0x81-0x9F lead a pair; what
// the converter answers for each byte is in the tables, including what it
// answers for bytes it does not map (a C1 control, or a refusal).
class FakeCodePage : public CodePage {
  public:
    bool IsLeadByte(unsigned char byte) const override { return byte >= 0x81 && byte <= 0x9F; }
    bool Decode(const char* bytes, size_t length, char32_t* c) const override {
        const auto first = static_cast<unsigned char>(bytes[0]);
        if (length == 1) {
            if (first < 0x80) {
                *c = first;
                return true;
            }
            auto single = kSingle.find(first);
            if (single == kSingle.end()) return false;
            *c = single->second;
            return true;
        }
        auto pair = kPairs.find({first, static_cast<unsigned char>(bytes[1])});
        if (pair == kPairs.end()) return false;
        *c = pair->second;
        return true;
    }

  private:
    const std::map<unsigned char, char32_t> kSingle = {
        {0x80, 0x80},    // unmapped: the converter's C1 answer
        {0xA1, 0xFF61},  // half-width katakana
        {0xFD, 0xD800},  // a converter gone wrong: no scalar value
    };
    const std::map<std::pair<unsigned char, unsigned char>, char32_t> kPairs = {
        {{0x81, 0x45}, 0x30FB},  // KATAKANA MIDDLE DOT, a real character
        {{0x88, 0x9F}, 0x4E9C},
    };
};

class CodePageText : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CodePageText, ByteTheCodePageDoesNotMapStaysAByte) {
    const DecodeCase& c = GetParam();
    // Exactly the text's bytes, no terminator after them: a read past the end is caught.
    const std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(Units(DecodeCodePage(bytes.data(), bytes.size(), FakeCodePage())), c.units);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageText,
    ::testing::Values(
        DecodeCase{"SingleAndDouble", "A\xA1\x88\x9F" "B", {'A', 0xFF61, 0x4E9C, 'B'}},
        DecodeCase{"RealMiddleDot", "A\x81\x45" "B", {'A', 0x30FB, 'B'}},
        DecodeCase{"LoneLeadAtEnd", "A\x81", {'A', Byte(0x81)}},
        DecodeCase{"LoneLeadTrailReadAlone", "\x81 \x81" "A", {Byte(0x81), ' ', Byte(0x81), 'A'}},
        DecodeCase{"LeadBeforeAPair", "\x81\x81\x45", {Byte(0x81), 0x30FB}},
        DecodeCase{"RefusedByte", "a\xA0" "b", {'a', Byte(0xA0), 'b'}},
        DecodeCase{"C1AnswerIsAByte", "A\x80" "B", {'A', Byte(0x80), 'B'}},
        DecodeCase{"NoScalarValueIsAByte", "\xFD", {Byte(0xFD)}},
        // Controls are characters of the code page: the marks name them.
        DecodeCase{"ControlsKept", std::string("\x7F\x1B\0", 3), {0x7F, 0x1B, 0}}),
    CaseName);
// clang-format on

// Shown ---------------------------------------------------------------------

struct ShownCase {
    const char* name;
    std::string utf8;
    std::u32string shown;
    bool marked = true;
};

void PrintTo(const ShownCase& c, std::ostream* out) {
    *out << c.name;
}

class ShownUtf8 : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownUtf8, AsTheFieldHoldsIt) {
    const ShownCase& c = GetParam();
    bool marked = false;
    DecodedText shown = MarkInvisible(DecodeUtf8(c.utf8.data(), c.utf8.size()), &marked);
    EXPECT_EQ(std::u32string(shown.begin(), shown.end()), c.shown);
    EXPECT_EQ(marked, c.marked);
}

// A byte that is no character never shows as a character the text could hold
// (U+FFFD), nor as the mark of a code point.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ShownUtf8,
    ::testing::Values(
        ShownCase{"ByteFF", "A\xFF" "B", U"A\u27E60xFF\u27E7B"},
        ShownCase{"Overlong", "A\xC0\xBC" "B", U"A\u27E60xC0\u27E7\u27E60xBC\u27E7B"},
        ShownCase{"RealReplacementCharacter", "A\xEF\xBF\xBD" "B", U"A\uFFFDB", false},
        ShownCase{"ByteMarkBesideCodePointMark", "\xC2\xFF\xC2\x9F",
                  U"\u27E60xC2\u27E7\u27E60xFF\u27E7\u27E6U+009F\u27E7"},
        ShownCase{"Plain", "Pay 100", U"Pay 100", false}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
