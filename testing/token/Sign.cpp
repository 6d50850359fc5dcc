/*
 * Makes RSA and ECDSA signatures over data the caller has already hashed or wrapped.
 * ReadSignMechanism checks the mechanism and its parameter, CheckSigningKey matches them with an
 * object, and a SignOperation then holds the key and signs. The later steps lean on the earlier
 * ones: digest lookups are used without a null check once ReadSignMechanism has accepted them.
 */
#include "testing/token/Sign.h"

#include "testing/token/Mechanisms.h"
#include "testing/token/OpenSsl.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace testtoken {

namespace {

const EVP_MD* HashDigest(CK_MECHANISM_TYPE hash) {
    const DigestMechanism* row = DigestMechanismOf(hash);
    return row == nullptr ? nullptr : row->md();
}

const EVP_MD* MgfDigest(CK_RSA_PKCS_MGF_TYPE mgf) {
    const DigestMechanism* row = DigestMechanismOfMgf1(mgf);
    return row == nullptr ? nullptr : row->md();
}

// The byte size of one of r and s: that of the group order.
CK_ULONG EcHalfLength(const EVP_PKEY* key) {
    // Rounded up to whole bytes: 256 bits give 32, and 521 bits give 66.
    return static_cast<CK_ULONG>((EVP_PKEY_get_bits(key) + 7) / 8);
}

// A DER ECDSA-Sig-Value as r and s, each big-endian and padded on the left to
// the order's size, as PKCS#11 hands out an ECDSA signature.
bool RawEcdsaSignature(const std::vector<unsigned char>& der, CK_ULONG half, CK_BYTE* signature) {
    const unsigned char* in = der.data();
    EcdsaSignaturePtr parsed(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(der.size())));
    if (!parsed) return false;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s still belong to the parsed signature and are freed with it.
    ECDSA_SIG_get0(parsed.get(), &r, &s);
    int size = static_cast<int>(half);
    // The padded form fails when a number does not fit, so a value is never cut short to fill its
    // half.
    return BN_bn2binpad(r, signature, size) == size &&
           BN_bn2binpad(s, signature + half, size) == size;
}

// No message digest is set for CKM_RSA_PKCS and CKM_ECDSA, so OpenSSL signs
// the bytes as given, as a card's raw operation does; for PSS the digest only
// names the hash the data already is. Writes `length` bytes.
bool SignWith(EVP_PKEY* key, const SignMechanism& mechanism, const CK_BYTE* data,
              CK_ULONG dataLength, CK_BYTE* signature, CK_ULONG length) {
    PKeyContextPtr context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context || EVP_PKEY_sign_init(context.get()) != 1) return false;
    EVP_PKEY_CTX* c = context.get();
    if (mechanism.type == CKM_RSA_PKCS && EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) != 1)
        return false;
    if (mechanism.type == CKM_RSA_PKCS_PSS &&
        (EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PSS_PADDING) != 1 ||
         EVP_PKEY_CTX_set_signature_md(c, HashDigest(mechanism.hash)) != 1 ||
         EVP_PKEY_CTX_set_rsa_mgf1_md(c, MgfDigest(mechanism.mgf)) != 1 ||
         EVP_PKEY_CTX_set_rsa_pss_saltlen(c, static_cast<int>(mechanism.saltLength)) != 1))
        return false;
    // The first call gives only an upper bound, the second the true size. They can differ for
    // ECDSA, whose DER length varies with r and s, so the buffer is trimmed before it is parsed.
    size_t room = 0;
    if (EVP_PKEY_sign(c, nullptr, &room, data, dataLength) != 1) return false;
    std::vector<unsigned char> out(room);
    if (EVP_PKEY_sign(c, out.data(), &room, data, dataLength) != 1) return false;
    out.resize(room);
    if (mechanism.type == CKM_ECDSA) return RawEcdsaSignature(out, length / 2, signature);
    if (out.size() != length) return false;
    std::copy(out.begin(), out.end(), signature);
    return true;
}

}  // namespace

CK_RV ReadSignMechanism(const CK_MECHANISM& mechanism, SignMechanism* read) {
    // Filled in apart from the caller's structure, which is left untouched when an error is
    // returned.
    SignMechanism result;
    result.type = mechanism.mechanism;
    if (result.type == CKM_RSA_PKCS_PSS) {
        if (mechanism.pParameter == nullptr ||
            mechanism.ulParameterLen != sizeof(CK_RSA_PKCS_PSS_PARAMS))
            return CKR_MECHANISM_PARAM_INVALID;
        const auto* pss = static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(mechanism.pParameter);
        if (HashDigest(pss->hashAlg) == nullptr || MgfDigest(pss->mgf) == nullptr)
            return CKR_MECHANISM_PARAM_INVALID;
        result.hash = pss->hashAlg;
        result.mgf = pss->mgf;
        // Taken over unchecked, as its limit depends on the modulus: CheckSigningKey tests it once
        // the key is known.
        result.saltLength = pss->sLen;
    } else if (SignatureMechanismOf(result.type) == nullptr) {
        return CKR_MECHANISM_INVALID;
    }
    *read = result;
    return CKR_OK;
}

CK_RV CheckSigningKey(const TokenObject& key, const SignMechanism& mechanism) {
    const SignatureMechanism* row = SignatureMechanismOf(mechanism.type);
    // An absent attribute yields no value and so compares unequal. The key material is checked
    // besides CKA_KEY_TYPE because a description can override that attribute.
    if (row == nullptr || key.Ulong(CKA_CLASS) != CKO_PRIVATE_KEY ||
        key.Ulong(CKA_KEY_TYPE) != row->keyType || !key.signingKey ||
        EVP_PKEY_get_base_id(key.signingKey.get()) != row->keyMaterial)
        return CKR_KEY_TYPE_INCONSISTENT;
    if (!key.IsTrue(CKA_SIGN)) return CKR_KEY_FUNCTION_NOT_PERMITTED;
    if (mechanism.type == CKM_RSA_PKCS_PSS) {
        // The encoded message holds the hash, the salt and two bytes more, in
        // the modulus's bits less one.
        CK_ULONG encoded = static_cast<CK_ULONG>((EVP_PKEY_get_bits(key.signingKey.get()) + 6) / 8);
        CK_ULONG hash = static_cast<CK_ULONG>(EVP_MD_get_size(HashDigest(mechanism.hash)));
        // The second test keeps the subtraction in the third from wrapping around, and the first
        // keeps the later cast to int in range. A 2048-bit modulus gives 256 encoded bytes, so
        // with SHA-256 the salt may have up to 256 - 32 - 2 = 222.
        if (mechanism.saltLength > INT_MAX || encoded < hash + 2 ||
            mechanism.saltLength > encoded - hash - 2)
            return CKR_MECHANISM_PARAM_INVALID;
    }
    return CKR_OK;
}

CK_ULONG SignOperation::SignatureLength() const {
    if (mechanism_.type == CKM_ECDSA) return 2 * EcHalfLength(key_.get());
    return static_cast<CK_ULONG>(EVP_PKEY_get_size(key_.get()));
}

bool SignOperation::TakesDataLength(CK_ULONG length) const {
    switch (mechanism_.type) {
        case CKM_RSA_PKCS: {
            CK_ULONG modulus = SignatureLength();
            // The modulus is compared first so that the unsigned subtraction cannot wrap. A
            // 2048-bit key has 256 bytes and takes up to 245 bytes of data.
            return modulus > 11 && length <= modulus - 11;
        }
        case CKM_RSA_PKCS_PSS:
            return length == static_cast<CK_ULONG>(EVP_MD_get_size(HashDigest(mechanism_.hash)));
        default:
            return true;
    }
}

bool SignOperation::Sign(const CK_BYTE* data, CK_ULONG length, CK_BYTE* signature) const {
    return SignWith(key_.get(), mechanism_, data, length, signature, SignatureLength());
}

// Generates a throwaway key with each call and leaves this operation's own key as it is. RSA
// generation makes this much slower than Sign.
bool SignOperation::SignWithOtherKey(const CK_BYTE* data, CK_ULONG length,
                                     CK_BYTE* signature) const {
    PKeyPtr other;
    if (mechanism_.type == CKM_ECDSA) {
        char curve[64] = {};
        if (EVP_PKEY_get_utf8_string_param(key_.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve,
                                           sizeof curve, nullptr) != 1)
            return false;
        other.reset(EVP_EC_gen(curve));
    } else {
        other.reset(EVP_RSA_gen(static_cast<unsigned int>(EVP_PKEY_get_bits(key_.get()))));
    }
    if (!other) return false;
    SignOperation otherSign(std::shared_ptr<EVP_PKEY>(other.release(), EVP_PKEY_free), mechanism_,
                            identity_);
    // The caller's buffer is sized for this key, so the lengths are compared before the other key
    // writes into it.
    return otherSign.SignatureLength() == SignatureLength() &&
           otherSign.Sign(data, length, signature);
}

}  // namespace testtoken
