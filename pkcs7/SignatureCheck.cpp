// The token's signature checked in software before it leaves the plug-in: a
// card changed in the reader since the certificate was listed, or one that
// signs wrongly, must not give a signature that its own certificate denies.
// The check reads the signer info's own algorithms, as a relying party does.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "crypto/Digests.h"
#include "crypto/OpenSslOwners.h"
#include "pkcs7/Pkcs7.h"

namespace {

// The digest an AlgorithmIdentifier names, or null.
const EVP_MD* DigestNamed(const X509_ALGOR* algorithm) {
    const DigestRow* row = algorithm == nullptr ? nullptr : DigestOfNid(OBJ_obj2nid(algorithm->algorithm));
    return row == nullptr ? nullptr : row->algorithm();
}

// RSASSA-PSS-params: the hash (SHA-1 when absent), MGF1 with a hash (MGF1
// with SHA-1 when absent), the salt length (20 when absent).
struct PssParameters {
    const EVP_MD* hash = nullptr;
    const EVP_MD* mgf1Hash = nullptr;
    int saltLength = 20;
};

bool ReadPssParameters(const X509_ALGOR* algorithm, PssParameters* out) {
    const ASN1_TYPE* parameter = algorithm->parameter;
    if (parameter == nullptr || parameter->type != V_ASN1_SEQUENCE) return false;
    OwnedPssParameters pss(static_cast<RSA_PSS_PARAMS*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(RSA_PSS_PARAMS), parameter)));
    if (!pss) return false;
    out->hash = pss->hashAlgorithm ? DigestNamed(pss->hashAlgorithm) : EVP_sha1();
    out->mgf1Hash = EVP_sha1();
    if (pss->maskGenAlgorithm != nullptr) {
        if (OBJ_obj2nid(pss->maskGenAlgorithm->algorithm) != NID_mgf1) return false;
        const ASN1_TYPE* mgfParameter = pss->maskGenAlgorithm->parameter;
        if (mgfParameter == nullptr || mgfParameter->type != V_ASN1_SEQUENCE) return false;
        OwnedAlgorithm mgfHash(static_cast<X509_ALGOR*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(X509_ALGOR), mgfParameter)));
        out->mgf1Hash = mgfHash ? DigestNamed(mgfHash.get()) : nullptr;
    }
    if (pss->saltLength != nullptr) {
        long salt = ASN1_INTEGER_get(pss->saltLength);
        if (salt < 0 || salt > 0xFFFF) return false;
        out->saltLength = static_cast<int>(salt);
    }
    // Only the trailer field's default, 1, is defined.
    if (pss->trailerField != nullptr && ASN1_INTEGER_get(pss->trailerField) != 1) return false;
    return out->hash != nullptr && out->mgf1Hash != nullptr;
}

// Sets up the verification of the signer info's signature algorithm with its
// digest; false for an algorithm this key does not sign with.
bool StartVerification(EVP_MD_CTX* context, const PKCS7_SIGNER_INFO* signerInfo, EVP_PKEY* key) {
    const EVP_MD* digest = DigestNamed(signerInfo->digest_alg);
    if (digest == nullptr) return false;
    const X509_ALGOR* algorithm = signerInfo->digest_enc_alg;
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    const int keyType = EVP_PKEY_get_base_id(key);
    EVP_PKEY_CTX* keyContext = nullptr;  // owned by the digest context
    if (nid == NID_rsaEncryption && keyType == EVP_PKEY_RSA)
        return EVP_DigestVerifyInit(context, &keyContext, digest, nullptr, key) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1;
    if (nid == NID_rsassaPss && keyType == EVP_PKEY_RSA) {
        PssParameters pss;
        return ReadPssParameters(algorithm, &pss) && pss.hash == digest &&
               EVP_DigestVerifyInit(context, &keyContext, digest, nullptr, key) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, pss.mgf1Hash) == 1 &&
               EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, pss.saltLength) == 1;
    }
    const DigestRow* row = DigestOfNid(OBJ_obj2nid(signerInfo->digest_alg->algorithm));
    if (keyType == EVP_PKEY_EC && row != nullptr && nid == row->ecdsaNid)
        return EVP_DigestVerifyInit(context, &keyContext, digest, nullptr, key) == 1;
    return false;
}

// The signature over the signed attributes' DER as a universal SET OF: the
// bytes the signer was given.
bool SignerInfoVerifies(PKCS7_SIGNER_INFO* signerInfo, EVP_PKEY* key) {
    unsigned char* encoded = nullptr;
    int encodedLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signerInfo->auth_attr),
                                      &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    OwnedBytes attributes(encoded);
    OwnedMdContext context(EVP_MD_CTX_new());
    return encodedLength > 0 && context && StartVerification(context.get(), signerInfo, key) &&
           EVP_DigestVerify(context.get(), ASN1_STRING_get0_data(signerInfo->enc_digest),
                            static_cast<size_t>(ASN1_STRING_length(signerInfo->enc_digest)),
                            attributes.get(), static_cast<size_t>(encodedLength)) == 1;
}

}  // namespace

bool SignatureMatchesCertificate(PKCS7* p7, X509* certificate) {
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (key == nullptr) return false;
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(p7);
    if (sk_PKCS7_SIGNER_INFO_num(signerInfos) <= 0) return false;
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signerInfos); ++i)
        if (!SignerInfoVerifies(sk_PKCS7_SIGNER_INFO_value(signerInfos, i), key)) return false;
    return true;
}
