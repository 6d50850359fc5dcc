// The expiry date of arbitrary time strings: "Unknown" or a date YYYY/MM/DD,
// never beyond the buffer it is given.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/Check.h"
#include "session/ListPresentation.h"
#include "session/Texts.h"

namespace {

bool IsDate(const char* text) {
    if (std::strlen(text) != 10 || text[4] != '/' || text[7] != '/') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    int month = (text[5] - '0') * 10 + (text[6] - '0');
    int day = (text[8] - '0') * 10 + (text[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<char[]> out(new char[kExpiryDateSize]);
    FormatExpiryDate(out.get(), kExpiryDateSize, text.c_str());
    FUZZ_CHECK(std::strcmp(out.get(), texts::kUnknownDate) == 0 || IsDate(out.get()));

    // A buffer too small for the date gets its beginning, still terminated.
    std::unique_ptr<char[]> small(new char[4]);
    FormatExpiryDate(small.get(), 4, text.c_str());
    FUZZ_CHECK(std::strncmp(small.get(), out.get(), 3) == 0 && std::strlen(small.get()) == 3);
    FormatExpiryDate(nullptr, 0, text.c_str());
    return 0;
}
