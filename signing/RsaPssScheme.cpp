// RSASSA-PSS: the token signs the digest itself with the hash, MGF1 with the
// same hash and a salt as long as the hash, and the signer info says so in its
// RSASSA-PSS-params; the check reads those parameters as a relying party does.
#include <openssl/rsa.h>

#include "crypto/OpenSslOwners.h"
#include "signing/SignatureScheme.h"

namespace {

// The digest an AlgorithmIdentifier names, or null.
const EVP_MD* DigestNamed(const X509_ALGOR* algorithm) {
    const DigestRow* row =
        algorithm == nullptr ? nullptr : DigestOfNid(OBJ_obj2nid(algorithm->algorithm));
    return row == nullptr ? nullptr : row->algorithm();
}

// RSASSA-PSS-params: the hash (SHA-1 when absent), MGF1 with a hash (MGF1
// with SHA-1 when absent), the salt length (20 when absent).
struct PssParameters {
    const EVP_MD* hash = nullptr;
    const EVP_MD* mgf1Hash = nullptr;
    int saltLength = 20;
};

bool ReadPssParameters(const X509_ALGOR& algorithm, PssParameters* out) {
    const ASN1_TYPE* parameter = algorithm.parameter;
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
    void TokenInput(const DigestRow&, const unsigned char* data, size_t length,
                    std::vector<unsigned char>& input) const override {
        input.assign(data, data + length);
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
    bool StartVerification(EVP_MD_CTX* context, const DigestRow& digest,
                           const X509_ALGOR& algorithm, EVP_PKEY* key) const override {
        PssParameters pss;
        EVP_PKEY_CTX* keyContext = nullptr;  // owned by the digest context
        return OBJ_obj2nid(algorithm.algorithm) == NID_rsassaPss &&
               EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA && ReadPssParameters(algorithm, &pss) &&
               pss.hash == digest.algorithm() &&
               EVP_DigestVerifyInit(context, &keyContext, digest.algorithm(), nullptr, key) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, pss.mgf1Hash) == 1 &&
               EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, pss.saltLength) == 1;
    }

  private:
    CK_RSA_PKCS_PSS_PARAMS parameter_ = {};
};

}  // namespace

std::unique_ptr<SignatureScheme> MakeRsaPssScheme() {
    return std::make_unique<RsaPssScheme>();
}
