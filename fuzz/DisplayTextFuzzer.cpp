// The display rule over arbitrary texts: every line break CR LF, no tab, every
// other byte kept in order (NUL bytes too), the copy within what was allocated
// for it, and the same over characters as over bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/Check.h"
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
    return 0;
}
