// The display rule over arbitrary texts: every line break CR LF, no tab, every
// other byte kept in order (NUL bytes too), the copy within what was allocated
// for it, and the same over characters as over bytes. And the marks over
// arbitrary code points: one to one (the text comes back from what is shown),
// nothing that needs a mark shown as it is.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/Check.h"
#include "session/DisplayMarks.h"
#include "session/DisplayRule.h"

namespace {

// The input as code points, three bytes each, over the whole range.
std::u32string CodePoints(const std::uint8_t* data, size_t size) {
    std::u32string out;
    for (size_t i = 0; i + 2 < size; i += 3)
        out.push_back(static_cast<char32_t>((data[i] << 16 | data[i + 1] << 8 | data[i + 2]) %
                                            0x110000));
    return out;
}

void CheckMarks(const std::u32string& text) {
    bool marked = false;
    std::u32string shown = MarkInvisible(text, &marked);
    std::u32string back;
    FUZZ_CHECK(UnmarkInvisible(shown, back));
    FUZZ_CHECK(back == text);
    bool any = false;
    for (char32_t c : text) any = any || c == 0 || NeedsMark(c);
    FUZZ_CHECK(marked == any);
    for (char32_t c : shown)
        FUZZ_CHECK(!NeedsMark(c) || c == kMarkOpen || c == kMarkClose || c == kNulMark);
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t copied = 0;
    auto copy = ApplyDisplayRule(text.data(), text.size(), &copied);
    FUZZ_CHECK(copy != nullptr);
    FUZZ_CHECK(std::string(copy.get(), copied) == Reference(text));
    FUZZ_CHECK(copy[copied] == '\0');
    // Each byte as a character of its own value, as a single-byte code page
    // decodes it: the rule keeps the same places.
    std::u16string wide(text.begin(), text.end());
    for (char16_t& c : wide) c = static_cast<char16_t>(static_cast<unsigned char>(c));
    size_t wideCopied = 0;
    auto wideCopy = ApplyDisplayRule(wide.data(), wide.size(), &wideCopied);
    FUZZ_CHECK(wideCopy != nullptr && wideCopied == copied);
    for (size_t i = 0; i < copied; ++i)
        FUZZ_CHECK(wideCopy[i] == static_cast<char16_t>(static_cast<unsigned char>(copy[i])));
    CheckMarks(CodePoints(data, size));
    return 0;
}
