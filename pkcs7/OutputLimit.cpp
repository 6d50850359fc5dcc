// The promise to the host, which passes no buffer size: the base64 text and
// its NUL never take more than kMaxSignatureOutput bytes. The certificates are
// not covered by the signature, so issuers can be left out of the end of the
// chain without signing again.
#include "pkcs7/Pkcs7.h"

size_t Base64OutputSize(size_t derLength) {
    return 4 * ((derLength + 2) / 3) + 1;
}

int FitOutputLimit(PKCS7* p7, int* certificatesDropped, size_t limit) {
    *certificatesDropped = 0;
    STACK_OF(X509)* certificates = p7->d.sign->cert;
    for (;;) {
        int derLength = i2d_PKCS7(p7, nullptr);
        if (derLength <= 0) return 0;
        if (limit == kNoOutputLimit || Base64OutputSize(static_cast<size_t>(derLength)) <= limit)
            return derLength;
        // The signer's certificate, the first, always stays.
        if (sk_X509_num(certificates) <= 1) return 0;
        X509_free(sk_X509_pop(certificates));
        ++*certificatesDropped;
    }
}
