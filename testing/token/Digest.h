// The digest operation of a session (C_DigestInit ... C_DigestFinal): any digest
// of the library's table (Mechanisms.h), as far as the token offers it.
#pragma once

#include "testing/token/OpenSsl.h"
#include "token/Pkcs11.h"

namespace testtoken {

class DigestOperation {
  public:
    // The digest of a mechanism the library knows, or null.
    static const EVP_MD* Algorithm(CK_MECHANISM_TYPE mechanism);
    static bool Supports(CK_MECHANISM_TYPE mechanism) { return Algorithm(mechanism) != nullptr; }

    // False when OpenSSL cannot start the digest (or does not know the mechanism).
    bool Start(CK_MECHANISM_TYPE mechanism);
    bool Update(const CK_BYTE* data, CK_ULONG length);
    CK_ULONG Length() const { return length_; }
    // Writes Length() bytes; the operation is used up.
    bool Finish(CK_BYTE* digest);

    // C_Digest is a single-part digest: it may not follow C_DigestUpdate.
    bool HasParts() const { return hasParts_; }

  private:
    MdContextPtr context_;
    CK_ULONG length_ = 0;
    bool hasParts_ = false;
};

}  // namespace testtoken
