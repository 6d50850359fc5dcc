// RSA with PKCS#1 v1.5: the token pads and signs the DigestInfo it is given.
// The original road, and the default of every RSA key.
#include <openssl/rsa.h>

#include "signing/SignatureScheme.h"

namespace {

class RsaPkcs1Scheme : public SignatureScheme {
  public:
    const MechanismRow& Mechanism() const override { return MechanismOf(SchemeKind::kRsaPkcs1); }
    void TokenInput(const DigestRow& digest, const unsigned char* data, size_t length,
                    std::vector<unsigned char>& input) const override {
        input.assign(digest.digestInfoHeader, digest.digestInfoHeader + digest.digestInfoHeaderLength);
        input.insert(input.end(), data, data + length);
    }
    CK_MECHANISM TokenMechanism(const DigestRow&) override {
        return {Mechanism().mechanism, nullptr, 0};
    }
    bool CmsSignature(const unsigned char* answer, size_t length,
                      std::vector<unsigned char>& signature) const override {
        signature.assign(answer, answer + length);
        return true;
    }
    // rsaEncryption with NULL parameters, whatever the digest.
    bool SetAlgorithm(const DigestRow&, X509_ALGOR* algorithm) const override {
        return X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr) == 1;
    }
    bool StartVerification(EVP_MD_CTX* context, const DigestRow& digest,
                           const X509_ALGOR& algorithm, EVP_PKEY* key) const override {
        EVP_PKEY_CTX* keyContext = nullptr;  // owned by the digest context
        return OBJ_obj2nid(algorithm.algorithm) == NID_rsaEncryption &&
               EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA &&
               EVP_DigestVerifyInit(context, &keyContext, digest.algorithm(), nullptr, key) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1;
    }
};

}  // namespace

std::unique_ptr<SignatureScheme> MakeRsaPkcs1Scheme() {
    return std::make_unique<RsaPkcs1Scheme>();
}
