#include <openssl/evp.h>

#include "pkcs7/Pkcs7.h"
#include "trace/Trace.h"

void base64_encode(const unsigned char* begin, const unsigned char* end, char* output) {
    int result = 0;
    TracedFunction trace("pkcs7", "base64_encode", &result);
    // The block encoder writes the standard alphabet with padding, no line
    // breaks, and a terminating NUL. It takes an int count: encode in whole
    // groups of three below that.
    constexpr size_t kChunk = 3 * (1 << 28);
    unsigned char* out = reinterpret_cast<unsigned char*>(output);
    *out = '\0';
    while (begin < end) {
        size_t n = static_cast<size_t>(end - begin);
        if (n > kChunk) n = kChunk;
        out += EVP_EncodeBlock(out, begin, static_cast<int>(n));
        begin += n;
    }
}
