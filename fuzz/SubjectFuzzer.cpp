// The common name of arbitrary subject lines, and of the one-line text of
// arbitrary DER names: never beyond the buffer it is given, and always the
// text after the first "CN=" up to its first comma, cut to the buffer.
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/Check.h"
#include "session/ListPresentation.h"
#include "session/Texts.h"

namespace {

std::string Expected(const std::string& line, size_t outSize) {
    size_t at = line.find("CN=");
    std::string name = at == std::string::npos ? texts::kUnknownCertificate : line.substr(at + 3);
    if (at != std::string::npos) name = name.substr(0, name.find(','));
    return name.substr(0, outSize - 1);
}

void CheckLine(const std::string& line) {
    for (size_t outSize : {size_t{1}, size_t{2}, size_t{20}, kCommonNameSize}) {
        // Exactly outSize bytes: one more written is an overflow ASan sees.
        std::unique_ptr<char[]> out(new char[outSize]);
        ExtractCommonName(out.get(), outSize, line.c_str());
        FUZZ_CHECK(std::strlen(out.get()) < outSize);
        FUZZ_CHECK(out.get() == Expected(line, outSize));
    }
    ExtractCommonName(nullptr, 0, line.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CheckLine(text.c_str());  // up to the first NUL, as the product sees it

    const unsigned char* cursor = data;
    X509_NAME* name = d2i_X509_NAME(nullptr, &cursor, static_cast<long>(size));
    if (name != nullptr) {
        char* line = X509_NAME_oneline(name, nullptr, 0);
        if (line != nullptr) CheckLine(line);
        OPENSSL_free(line);
        X509_NAME_free(name);
    }
    return 0;
}
