// The token's signature checked in software before it leaves the plug-in: a
// card changed in the reader since the certificate was listed, or one that
// signs wrongly, must not give a signature that its own certificate denies.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "pkcs7/Pkcs7.h"
#include "token/OpenSslOwners.h"

namespace {

// RSA PKCS#1 v1.5 with the signer info's digest over the signed attributes' DER as a universal
// SET OF: the bytes the token digested.
bool SignerInfoVerifies(PKCS7_SIGNER_INFO* signerInfo, EVP_PKEY* key) {
    unsigned char* encoded = nullptr;
    int encodedLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signerInfo->auth_attr),
                                      &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    OwnedBytes attributes(encoded);
    SignatureDigest digest = SignatureDigest::kSha1;
    if (encodedLength <= 0 || !DigestOfNid(OBJ_obj2nid(signerInfo->digest_alg->algorithm), &digest))
        return false;
    OwnedMdContext context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyContext = nullptr;  // owned by the digest context
    return context &&
           EVP_DigestVerifyInit(context.get(), &keyContext, DigestAlgorithm(digest), nullptr,
                                key) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1 &&
           EVP_DigestVerify(context.get(), ASN1_STRING_get0_data(signerInfo->enc_digest),
                            static_cast<size_t>(ASN1_STRING_length(signerInfo->enc_digest)),
                            attributes.get(), static_cast<size_t>(encodedLength)) == 1;
}

}  // namespace

bool SignatureMatchesCertificate(PKCS7* p7, X509* certificate) {
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(p7);
    if (sk_PKCS7_SIGNER_INFO_num(signerInfos) <= 0) return false;
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signerInfos); ++i)
        if (!SignerInfoVerifies(sk_PKCS7_SIGNER_INFO_value(signerInfos, i), key)) return false;
    return true;
}
