// The mechanisms the test token library knows, one row each: the name a
// description gives it, its numbers and what OpenSSL does for it. Every part
// of the library reads these rows, and so do the tests that need the token's
// numbers: a mechanism the library learns is a row here and nowhere else.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "token/Pkcs11.h"

namespace testtoken {

// A digest the token can offer (C_DigestInit) and that RSASSA-PSS may name as
// its hash and MGF1's.
struct DigestMechanism {
    const char* name;  // as a description's `digests` line names it
    CK_MECHANISM_TYPE mechanism;
    CK_RSA_PKCS_MGF_TYPE mgf1;  // MGF1 with this digest
    const EVP_MD* (*md)();
};

inline constexpr DigestMechanism kDigestMechanisms[] = {
    {"sha1", CKM_SHA_1, CKG_MGF1_SHA1, EVP_sha1},
    {"sha256", CKM_SHA256, CKG_MGF1_SHA256, EVP_sha256},
    {"sha384", CKM_SHA384, CKG_MGF1_SHA384, EVP_sha384},
    {"sha512", CKM_SHA512, CKG_MGF1_SHA512, EVP_sha512},
};

// A signature mechanism every token has unless its description takes it away.
struct SignatureMechanism {
    const char* name;  // its CKM_ name, as `mechanisms-absent` names it
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE keyType;  // the token keys it signs with
    int keyMaterial;      // and their OpenSSL key type
    // The key sizes C_GetMechanismInfo gives, in bits: of the modulus, or of
    // the curve's order.
    CK_ULONG minKeyBits;
    CK_ULONG maxKeyBits;
};

inline constexpr SignatureMechanism kSignatureMechanisms[] = {
    {"CKM_RSA_PKCS", CKM_RSA_PKCS, CKK_RSA, EVP_PKEY_RSA, 512, 16384},
    {"CKM_RSA_PKCS_PSS", CKM_RSA_PKCS_PSS, CKK_RSA, EVP_PKEY_RSA, 512, 16384},
    {"CKM_ECDSA", CKM_ECDSA, CKK_EC, EVP_PKEY_EC, 256, 521},
};

// The rows of a mechanism, an MGF1 generator or a name; null for any other.
inline const DigestMechanism* DigestMechanismOf(CK_MECHANISM_TYPE mechanism) {
    for (const DigestMechanism& row : kDigestMechanisms)
        if (row.mechanism == mechanism) return &row;
    return nullptr;
}

inline const DigestMechanism* DigestMechanismOfMgf1(CK_RSA_PKCS_MGF_TYPE mgf1) {
    for (const DigestMechanism& row : kDigestMechanisms)
        if (row.mgf1 == mgf1) return &row;
    return nullptr;
}

inline const DigestMechanism* DigestMechanismNamed(const std::string& name) {
    for (const DigestMechanism& row : kDigestMechanisms)
        if (name == row.name) return &row;
    return nullptr;
}

inline const SignatureMechanism* SignatureMechanismOf(CK_MECHANISM_TYPE mechanism) {
    for (const SignatureMechanism& row : kSignatureMechanisms)
        if (row.mechanism == mechanism) return &row;
    return nullptr;
}

inline const SignatureMechanism* SignatureMechanismNamed(const std::string& name) {
    for (const SignatureMechanism& row : kSignatureMechanisms)
        if (name == row.name) return &row;
    return nullptr;
}

}  // namespace testtoken
