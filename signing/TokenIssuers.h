// The issuers of a signer's certificate as the token of a session holds them.
#pragma once

#include "pkcs7/Signer.h"
#include "token/Pkcs11.h"

class TokenIssuers : public IssuerSource {
  public:
    explicit TokenIssuers(CK_SESSION_HANDLE session) : session_(session) {}
    OwnedX509 IssuerNamed(const X509_NAME* subject) override;

  private:
    CK_SESSION_HANDLE session_;
};
