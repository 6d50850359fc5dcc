// The display copy of arbitrary texts: every line break CR LF, no tab, every
// other byte kept in order, and the copy within what was allocated for it.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/Check.h"
#include "session/ListPresentation.h"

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
    text = text.c_str();  // the host's text ends at its first NUL
    auto copy = MakeDisplayText(text.c_str());
    FUZZ_CHECK(copy != nullptr);
    FUZZ_CHECK(std::strcmp(copy.get(), Reference(text).c_str()) == 0);
    return 0;
}
