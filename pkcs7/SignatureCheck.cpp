// The token's signature checked in software before it leaves the plug-in: a
// card changed in the reader since the certificate was listed, or one that
// signs wrongly, must not give a signature that its own certificate denies.
// The check reads the signer info's own algorithms, as a relying party does,
// and the signer's scheme says how a signature of its algorithm is checked.
#include <openssl/evp.h>

#include "crypto/Digests.h"
#include "crypto/OpenSslOwners.h"
#include "pkcs7/Pkcs7.h"

namespace {

// The signature over the signed attributes' DER as a universal SET OF: the
// bytes the signer was given.
bool SignerInfoVerifies(PKCS7_SIGNER_INFO* signerInfo, EVP_PKEY* key, const Signer& signer) {
    const DigestRow* digest = DigestOfNid(OBJ_obj2nid(signerInfo->digest_alg->algorithm));
    unsigned char* encoded = nullptr;
    int encodedLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signerInfo->auth_attr),
                                      &encoded, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    OwnedBytes attributes(encoded);
    OwnedMdContext context(EVP_MD_CTX_new());
    return digest != nullptr && encodedLength > 0 && context &&
           signer.StartVerification(context.get(), *digest, *signerInfo->digest_enc_alg, key) &&
           EVP_DigestVerify(context.get(), ASN1_STRING_get0_data(signerInfo->enc_digest),
                            static_cast<size_t>(ASN1_STRING_length(signerInfo->enc_digest)),
                            attributes.get(), static_cast<size_t>(encodedLength)) == 1;
}

}  // namespace

bool SignatureMatchesCertificate(PKCS7* p7, X509* certificate, const Signer& signer) {
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (key == nullptr) return false;
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(p7);
    if (sk_PKCS7_SIGNER_INFO_num(signerInfos) <= 0) return false;
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signerInfos); ++i)
        if (!SignerInfoVerifies(sk_PKCS7_SIGNER_INFO_value(signerInfos, i), key, signer))
            return false;
    return true;
}
