#include "crypto/EcdsaSignature.h"

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <climits>

#include "crypto/OpenSslOwners.h"

bool EcdsaSignatureToDer(const unsigned char* raw, size_t length, std::vector<unsigned char>& der) {
    if (raw == nullptr || length == 0 || length % 2 != 0 || length > INT_MAX) return false;
    const int half = static_cast<int>(length / 2);
    BIGNUM* r = BN_bin2bn(raw, half, nullptr);
    BIGNUM* s = BN_bin2bn(raw + half, half, nullptr);
    OwnedEcdsaSignature signature(ECDSA_SIG_new());
    if (r == nullptr || s == nullptr || !signature || BN_is_zero(r) || BN_is_zero(s) ||
        !ECDSA_SIG_set0(signature.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    // The signature owns both numbers now. INTEGERs are minimal and signed:
    // the encoder strips leading zeros and adds one before a high bit.
    unsigned char* encoded = nullptr;
    int encodedLength = i2d_ECDSA_SIG(signature.get(), &encoded);
    OwnedBytes owned(encoded);
    if (encodedLength <= 0) return false;
    der.assign(encoded, encoded + encodedLength);
    return true;
}
