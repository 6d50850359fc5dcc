// The digest operation of a session (C_DigestInit ... C_DigestFinal), SHA-1 only.
#pragma once

#include "testing/token/OpenSsl.h"
#include "token/Pkcs11.h"

namespace testtoken {

class DigestOperation {
  public:
    static bool Supports(CK_MECHANISM_TYPE mechanism) { return mechanism == CKM_SHA_1; }

    // False when OpenSSL cannot start the digest.
    bool Start();
    bool Update(const CK_BYTE* data, CK_ULONG length);
    CK_ULONG Length() const { return 20; }
    // Writes Length() bytes; the operation is used up.
    bool Finish(CK_BYTE* digest);

    // C_Digest is a single-part digest: it may not follow C_DigestUpdate.
    bool HasParts() const { return hasParts_; }

  private:
    MdContextPtr context_;
    bool hasParts_ = false;
};

}  // namespace testtoken
