// What the window shows of arbitrary texts. The display rule: every line break
// CR LF, no tab, every other byte kept in order (NUL bytes too), the same over
// characters as over bytes. The decoding: UTF-8 strictly, against a reading
// of the standard's rules written here (a byte is kept as a byte exactly
// where no shortest-form sequence of a scalar value starts), and a double-
// byte code page, every byte accounted for. The marks: the shown text holds
// nothing that needs a mark but the marks' own characters, and gives back the
// very bytes; over arbitrary code points too.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/Check.h"
#include "session/DisplayDecode.h"
#include "session/DisplayMarks.h"
#include "session/DisplayRule.h"

namespace {

// The copy as a person reads the rule: CR LF and LF CR are one break, any
// other CR or LF is one break, a tab is a blank.
std::string Reference(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            char other = c == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == other) ++i;
            out += "\r\n";
        } else {
            out += c == '\t' ? ' ' : c;
        }
    }
    return out;
}

void CheckRule(const std::string& text) {
    WipedVector<char> copy = ApplyDisplayRule(text.data(), text.size());
    FUZZ_CHECK(!copy.empty() && copy.back() == '\0');
    FUZZ_CHECK(std::string(copy.data(), copy.size() - 1) == Reference(text));
    // Each byte as a character of its own value, as a single-byte code page
    // decodes it: the rule keeps the same places.
    std::u16string wide;
    for (unsigned char c : text) wide.push_back(c);
    WipedVector<char16_t> wideCopy = ApplyDisplayRule(wide.data(), wide.size());
    FUZZ_CHECK(wideCopy.size() == copy.size());
    for (size_t i = 0; i < copy.size(); ++i)
        FUZZ_CHECK(wideCopy[i] == static_cast<char16_t>(static_cast<unsigned char>(copy[i])));
}

// Whether a well-formed UTF-8 sequence starts at s[0, available): a lead and
// its trail bytes whose value is a scalar value written in as few bytes as it
// needs.
bool WellFormedStarts(const unsigned char* s, size_t available) {
    for (size_t length = 1; length <= 4 && length <= available; ++length) {
        static const unsigned char kMask[] = {0, 0x80, 0xE0, 0xF0, 0xF8};
        static const unsigned char kPattern[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
        if ((s[0] & kMask[length]) != kPattern[length]) continue;
        char32_t value = s[0] & static_cast<unsigned char>(~kMask[length]);
        bool trails = true;
        for (size_t i = 1; i < length; ++i) {
            trails = trails && (s[i] & 0xC0) == 0x80;
            value = value << 6 | (s[i] & 0x3F);
        }
        const size_t shortest = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        if (trails && IsScalarValue(value) && shortest == length) return true;
    }
    return false;
}

void CheckShown(const DecodedText& decoded) {
    bool marked = false;
    DecodedText shown = MarkInvisible(decoded, &marked);
    bool any = false;
    for (char32_t unit : decoded) any = any || unit == 0 || IsByteUnit(unit) || NeedsMark(unit);
    FUZZ_CHECK(marked == any);
    for (char32_t c : shown) {
        FUZZ_CHECK(IsScalarValue(c));
        FUZZ_CHECK(!NeedsMark(c) || c == kMarkOpen || c == kMarkClose || c == kNulMark);
    }
    DecodedText back;
    FUZZ_CHECK(UnmarkInvisible(shown, back));
    FUZZ_CHECK(back == decoded);
}

void CheckUtf8(const std::string& text) {
    DecodedText decoded = DecodeUtf8(text.data(), text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t at = 0;
    for (char32_t unit : decoded) {
        FUZZ_CHECK(at < text.size());
        const bool starts = WellFormedStarts(s + at, text.size() - at);
        FUZZ_CHECK(IsByteUnit(unit) != starts);
        if (IsByteUnit(unit)) {
            FUZZ_CHECK(unit - kByteUnit == s[at]);
            ++at;
        } else {
            FUZZ_CHECK(IsScalarValue(unit));
            at += unit < 0x80 ? 1 : unit < 0x800 ? 2 : unit < 0x10000 ? 3 : 4;
        }
    }
    FUZZ_CHECK(at == text.size());
    std::string bytes;
    FUZZ_CHECK(EncodeUtf8(decoded, bytes) && bytes == text);
    CheckShown(decoded);
}

// A double-byte code page: 0x81-0x9F lead a pair with a trail of 0x40-0xFC
// (0x7F aside), shown in the second plane; 0xA0 has no character and 0x80
// decodes to a C1 control (the converter's answer for a byte it does not map);
// every other byte is a character of its own.
class FuzzCodePage : public CodePage {
  public:
    static bool Lead(unsigned char b) { return b >= 0x81 && b <= 0x9F; }
    static bool Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
    static bool Single(unsigned char b) { return !Lead(b) && b != 0xA0; }
    static char32_t Character(unsigned char b) { return b < 0x80 ? b : 0x100 + b; }

    bool IsLeadByte(unsigned char byte) const override { return Lead(byte); }
    bool Decode(const char* bytes, size_t length, char32_t* c) const override {
        const auto first = static_cast<unsigned char>(bytes[0]);
        if (length == 2) {
            const auto second = static_cast<unsigned char>(bytes[1]);
            if (!Trail(second)) return false;
            *c = 0x20000 + (static_cast<char32_t>(first) << 8 | second);
            return true;
        }
        if (!Single(first)) return false;
        *c = first == 0x80 ? 0x80 : Character(first);
        return true;
    }
};

void CheckCodePage(const std::string& text) {
    // Exactly the text's bytes, no terminator after them: a read past the end is caught.
    const std::vector<unsigned char> exact(text.begin(), text.end());
    DecodedText decoded =
        DecodeCodePage(reinterpret_cast<const char*>(exact.data()), exact.size(), FuzzCodePage());
    const unsigned char* s = exact.data();
    size_t at = 0;
    for (char32_t unit : decoded) {
        FUZZ_CHECK(at < exact.size());
        const unsigned char b = s[at];
        const bool pair =
            FuzzCodePage::Lead(b) && at + 1 < exact.size() && FuzzCodePage::Trail(s[at + 1]);
        const bool single = FuzzCodePage::Single(b) && b != 0x80;
        if (IsByteUnit(unit)) {
            FUZZ_CHECK(unit - kByteUnit == b && !pair && !single);
            ++at;
        } else if (pair) {
            FUZZ_CHECK(unit == 0x20000 + (static_cast<char32_t>(b) << 8 | s[at + 1]));
            at += 2;
        } else {
            FUZZ_CHECK(single && unit == FuzzCodePage::Character(b));
            ++at;
        }
    }
    FUZZ_CHECK(at == exact.size());
    CheckShown(decoded);
}

// The input as code points, three bytes each, over the whole range.
DecodedText CodePoints(const std::uint8_t* data, size_t size) {
    DecodedText out;
    for (size_t i = 0; i + 2 < size; i += 3) {
        const char32_t c = (data[i] << 16 | data[i + 1] << 8 | data[i + 2]) % 0x110000;
        if (IsScalarValue(c)) out.push_back(c);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckRule(text);
    CheckUtf8(text);
    CheckCodePage(text);
    CheckShown(CodePoints(data, size));
    return 0;
}
