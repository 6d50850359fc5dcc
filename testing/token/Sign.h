// The signing operation of a session: CKM_RSA_PKCS, a PKCS#1 v1.5 signature
// block made from the caller's data as it is (the caller passes a DigestInfo).
#pragma once

#include "testing/token/Objects.h"
#include "token/Pkcs11.h"

#include <memory>

namespace testtoken {

// Whether the object can sign with CKM_RSA_PKCS: CKR_OK, or
// CKR_KEY_TYPE_INCONSISTENT (no RSA private key with key material) or
// CKR_KEY_FUNCTION_NOT_PERMITTED (CKA_SIGN is not true).
CK_RV CheckSigningKey(const TokenObject& key);

class SignOperation {
  public:
    // identity: started by T_Id_SignInit and finished by T_Id_Sign only.
    SignOperation(std::shared_ptr<EVP_PKEY> key, bool identity)
        : key_(std::move(key)), identity_(identity) {}

    bool Identity() const { return identity_; }
    // The signature's length: the modulus's length in bytes.
    CK_ULONG SignatureLength() const;
    // PKCS#1 v1.5 padding takes 11 bytes of the block.
    CK_ULONG MaxDataLength() const;
    // Writes SignatureLength() bytes; false when OpenSSL fails.
    bool Sign(const CK_BYTE* data, CK_ULONG length, CK_BYTE* signature) const;
    // As Sign, but with a fresh key of the same size: a signature of the right
    // form that no certificate of this key verifies.
    bool SignWithOtherKey(const CK_BYTE* data, CK_ULONG length, CK_BYTE* signature) const;

  private:
    std::shared_ptr<EVP_PKEY> key_;
    bool identity_;
};

}  // namespace testtoken
