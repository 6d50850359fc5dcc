#include "testing/token/Sign.h"

#include "testing/token/OpenSsl.h"

#include <openssl/rsa.h>

namespace testtoken {

namespace {

// No message digest is set on the context, so OpenSSL pads and signs the bytes
// as given, as a card's raw RSA PKCS#1 operation does. Writes the key's size in
// bytes.
bool SignWith(EVP_PKEY* key, const CK_BYTE* data, CK_ULONG length, CK_BYTE* signature) {
    PKeyContextPtr context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
        return false;
    size_t size = static_cast<size_t>(EVP_PKEY_get_size(key));
    size_t written = size;
    return EVP_PKEY_sign(context.get(), signature, &written, data, length) == 1 && written == size;
}

}  // namespace

CK_RV CheckSigningKey(const TokenObject& key) {
    if (key.Ulong(CKA_CLASS) != CKO_PRIVATE_KEY || key.Ulong(CKA_KEY_TYPE) != CKK_RSA ||
        !key.signingKey)
        return CKR_KEY_TYPE_INCONSISTENT;
    if (!key.IsTrue(CKA_SIGN)) return CKR_KEY_FUNCTION_NOT_PERMITTED;
    return CKR_OK;
}

CK_ULONG SignOperation::SignatureLength() const {
    return static_cast<CK_ULONG>(EVP_PKEY_get_size(key_.get()));
}

CK_ULONG SignOperation::MaxDataLength() const {
    CK_ULONG length = SignatureLength();
    return length > 11 ? length - 11 : 0;
}

bool SignOperation::Sign(const CK_BYTE* data, CK_ULONG length, CK_BYTE* signature) const {
    return SignWith(key_.get(), data, length, signature);
}

bool SignOperation::SignWithOtherKey(const CK_BYTE* data, CK_ULONG length,
                                     CK_BYTE* signature) const {
    PKeyPtr other(EVP_RSA_gen(static_cast<unsigned int>(EVP_PKEY_get_bits(key_.get()))));
    return other && static_cast<CK_ULONG>(EVP_PKEY_get_size(other.get())) == SignatureLength() &&
           SignWith(other.get(), data, length, signature);
}

}  // namespace testtoken
