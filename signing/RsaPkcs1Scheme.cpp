// RSA with PKCS#1 v1.5: the token pads and signs the DigestInfo it is given.
// The original road, and the default of every RSA key.
#include "signing/SignatureScheme.h"

namespace {

class RsaPkcs1Scheme : public SignatureScheme {
  public:
    const MechanismRow& Mechanism() const override { return MechanismOf(SchemeKind::kRsaPkcs1); }
    void TokenInput(const DigestRow& digest, const unsigned char* value,
                    std::vector<unsigned char>& input) const override {
        input.assign(digest.digestInfoHeader, digest.digestInfoHeader + digest.digestInfoHeaderLength);
        input.insert(input.end(), value, value + digest.size);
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
};

}  // namespace

std::unique_ptr<SignatureScheme> MakeRsaPkcs1Scheme() {
    return std::make_unique<RsaPkcs1Scheme>();
}
