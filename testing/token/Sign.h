// The signing operation of a session, with OpenSSL and the key from its PEM
// file: CKM_RSA_PKCS (a PKCS#1 v1.5 block of the caller's DigestInfo as it is),
// CKM_RSA_PKCS_PSS (RSASSA-PSS over the caller's hash) and CKM_ECDSA (raw r and
// s over the caller's hash).
#pragma once

#include "testing/token/Objects.h"
#include "token/Pkcs11.h"

#include <memory>

namespace testtoken {

// A signature mechanism and what its parameter says.
struct SignMechanism {
    CK_MECHANISM_TYPE type = CKM_RSA_PKCS;
    // CKM_RSA_PKCS_PSS: the digest the hash was made with, MGF1's digest, the salt.
    CK_MECHANISM_TYPE hash = 0;
    CK_RSA_PKCS_MGF_TYPE mgf = 0;
    CK_ULONG saltLength = 0;
};

// Reads the mechanism a signature is started with: CKR_OK, or
// CKR_MECHANISM_INVALID (not a signature mechanism of the library) or
// CKR_MECHANISM_PARAM_INVALID (a PSS parameter missing, of the wrong size, or
// naming a digest or MGF1 digest the library does not know).
CK_RV ReadSignMechanism(const CK_MECHANISM& mechanism, SignMechanism* read);

// Whether the object can sign with the mechanism: CKR_OK, or
// CKR_KEY_TYPE_INCONSISTENT (no private key of the mechanism's key type with
// key material of that type: RSA for the RSA mechanisms, EC for CKM_ECDSA),
// CKR_KEY_FUNCTION_NOT_PERMITTED (CKA_SIGN is not true) or
// CKR_MECHANISM_PARAM_INVALID (a PSS salt too long for the modulus).
CK_RV CheckSigningKey(const TokenObject& key, const SignMechanism& mechanism);

class SignOperation {
  public:
    // identity: started by T_Id_SignInit and finished by T_Id_Sign only.
    SignOperation(std::shared_ptr<EVP_PKEY> key, const SignMechanism& mechanism, bool identity)
        : key_(std::move(key)), mechanism_(mechanism), identity_(identity) {}

    bool Identity() const { return identity_; }
    // RSA: the modulus's length in bytes; ECDSA: twice the group order's.
    CK_ULONG SignatureLength() const;
    // CKM_RSA_PKCS: at most the modulus length less the 11 bytes of padding;
    // PSS: exactly the hash's length; ECDSA: any (a long hash is cut to the
    // order's size by ECDSA itself).
    bool TakesDataLength(CK_ULONG length) const;
    // Writes SignatureLength() bytes; false when OpenSSL fails.
    bool Sign(const CK_BYTE* data, CK_ULONG length, CK_BYTE* signature) const;
    // As Sign, but with a fresh key of the same size (or curve): a signature of
    // the right form that no certificate of this key verifies.
    bool SignWithOtherKey(const CK_BYTE* data, CK_ULONG length, CK_BYTE* signature) const;

  private:
    std::shared_ptr<EVP_PKEY> key_;
    SignMechanism mechanism_;
    bool identity_;
};

}  // namespace testtoken
