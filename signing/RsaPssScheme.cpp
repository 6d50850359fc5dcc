// RSASSA-PSS: the token signs the digest itself with the hash, MGF1 with the
// same hash and a salt as long as the hash, and the signer info says so in its
// RSASSA-PSS-params.
#include <openssl/rsa.h>

#include "crypto/OpenSslOwners.h"
#include "signing/SignatureScheme.h"

namespace {

// An AlgorithmIdentifier of the digest as the library writes one; null for
// SHA-1, the default that DER leaves out.
X509_ALGOR* HashAlgorithm(const DigestRow& digest) {
    if (digest.digest == SignatureDigest::kSha1) return nullptr;
    X509_ALGOR* algorithm = X509_ALGOR_new();
    if (algorithm != nullptr) X509_ALGOR_set_md(algorithm, digest.algorithm());
    return algorithm;
}

// MGF1 with the digest; null for MGF1 with SHA-1, the default.
X509_ALGOR* MaskAlgorithm(const DigestRow& digest, bool* failed) {
    if (digest.digest == SignatureDigest::kSha1) return nullptr;
    OwnedAlgorithm hash(HashAlgorithm(digest));
    OwnedAlgorithm mask(X509_ALGOR_new());
    ASN1_STRING* parameter =
        hash ? ASN1_item_pack(hash.get(), ASN1_ITEM_rptr(X509_ALGOR), nullptr) : nullptr;
    if (!mask || parameter == nullptr ||
        !X509_ALGOR_set0(mask.get(), OBJ_nid2obj(NID_mgf1), V_ASN1_SEQUENCE, parameter)) {
        ASN1_STRING_free(parameter);
        *failed = true;
        return nullptr;
    }
    return mask.release();
}

class RsaPssScheme : public SignatureScheme {
  public:
    const MechanismRow& Mechanism() const override { return MechanismOf(SchemeKind::kRsaPss); }
    void TokenInput(const DigestRow& digest, const unsigned char* value,
                    std::vector<unsigned char>& input) const override {
        input.assign(value, value + digest.size);
    }
    CK_MECHANISM TokenMechanism(const DigestRow& digest) override {
        parameter_.hashAlg = digest.tokenMechanism;
        parameter_.mgf = digest.tokenMgf1;
        parameter_.sLen = digest.size;
        return {Mechanism().mechanism, &parameter_, sizeof(parameter_)};
    }
    bool CmsSignature(const unsigned char* answer, size_t length,
                      std::vector<unsigned char>& signature) const override {
        signature.assign(answer, answer + length);
        return true;
    }
    bool SetAlgorithm(const DigestRow& digest, X509_ALGOR* algorithm) const override {
        OwnedPssParameters pss(RSA_PSS_PARAMS_new());
        if (!pss) return false;
        bool failed = false;
        pss->hashAlgorithm = HashAlgorithm(digest);
        pss->maskGenAlgorithm = MaskAlgorithm(digest, &failed);
        if (failed || (digest.digest != SignatureDigest::kSha1 && pss->hashAlgorithm == nullptr))
            return false;
        // The salt is as long as the hash: 20, the default, for SHA-1.
        if (digest.size != 20) {
            pss->saltLength = ASN1_INTEGER_new();
            if (pss->saltLength == nullptr ||
                !ASN1_INTEGER_set(pss->saltLength, static_cast<long>(digest.size)))
                return false;
        }
        ASN1_STRING* parameters = ASN1_item_pack(pss.get(), ASN1_ITEM_rptr(RSA_PSS_PARAMS), nullptr);
        if (parameters == nullptr ||
            !X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_rsassaPss), V_ASN1_SEQUENCE, parameters)) {
            ASN1_STRING_free(parameters);
            return false;
        }
        return true;
    }

  private:
    CK_RSA_PKCS_PSS_PARAMS parameter_ = {};
};

}  // namespace

std::unique_ptr<SignatureScheme> MakeRsaPssScheme() {
    return std::make_unique<RsaPssScheme>();
}
