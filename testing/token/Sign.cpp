#include "testing/token/Sign.h"

#include "testing/token/OpenSsl.h"

#include <openssl/rsa.h>

namespace testtoken {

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
    // No message digest is set on the context, so OpenSSL pads and signs the
    // bytes as given, as a card's raw RSA PKCS#1 operation does.
    PKeyContextPtr context(EVP_PKEY_CTX_new(key_.get(), nullptr));
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
        return false;
    size_t written = SignatureLength();
    return EVP_PKEY_sign(context.get(), signature, &written, data, length) == 1 &&
           written == SignatureLength();
}

}  // namespace testtoken
