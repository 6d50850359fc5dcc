// ECDSA: the token signs the digest and answers r‖s; CMS carries the DER
// ECDSA-Sig-Value under ecdsa-with-<digest>, without parameters.
#include "crypto/EcdsaSignature.h"
#include "signing/SignatureScheme.h"

namespace {

class EcdsaScheme : public SignatureScheme {
  public:
    const MechanismRow& Mechanism() const override { return MechanismOf(SchemeKind::kEcdsa); }
    void TokenInput(const DigestRow&, const unsigned char* data, size_t length,
                    std::vector<unsigned char>& input) const override {
        // The bare digest, with no DigestInfo header in front: a 32-byte digest stays 32 bytes.
        input.assign(data, data + length);
    }
    CK_MECHANISM TokenMechanism(const DigestRow&) override {
        // The digest is not named to the token; only the algorithm identifier ties the signature
        // to it.
        return {Mechanism().mechanism, nullptr, 0};
    }
    bool CmsSignature(const unsigned char* answer, size_t length,
                      std::vector<unsigned char>& signature) const override {
        return EcdsaSignatureToDer(answer, length, signature);
    }
    bool SetAlgorithm(const DigestRow& digest, X509_ALGOR* algorithm) const override {
        // V_ASN1_UNDEF leaves the parameters field out altogether, where V_ASN1_NULL would write
        // an explicit NULL.
        return X509_ALGOR_set0(algorithm, OBJ_nid2obj(digest.ecdsaNid), V_ASN1_UNDEF, nullptr) == 1;
    }
    bool StartVerification(EVP_MD_CTX* context, const DigestRow& digest,
                           const X509_ALGOR& algorithm, EVP_PKEY* key) const override {
        // The identifier names the hash along with ECDSA, so one made for another digest is
        // refused here. The order matters: the context is set up only once identifier and key type
        // both fit.
        return OBJ_obj2nid(algorithm.algorithm) == digest.ecdsaNid &&
               EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
               EVP_DigestVerifyInit(context, nullptr, digest.algorithm(), nullptr, key) == 1;
    }
};

}  // namespace

std::unique_ptr<SignatureScheme> MakeEcdsaScheme() {
    return std::make_unique<EcdsaScheme>();
}
