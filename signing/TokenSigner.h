// The signer of the structure for a key on the token: the attributes' digest
// on the token (or in software where the token does not offer it) unless the
// key's scheme signs the attributes themselves, then the scheme on the token,
// logged in or with the key's own PIN.
#pragma once

#include <memory>

#include "pkcs7/Signer.h"
#include "signing/SignatureScheme.h"
#include "token/Pkcs11.h"

class TokenSigner : public Signer {
  public:
    // `ownPin`: the key's own PIN, which goes with the data (the identity-PIN
    // road); null when the session is logged in. Everything stays the
    // caller's and must outlive the signer. `room`: the bytes the token may
    // answer.
    TokenSigner(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const X509& certificate,
                std::unique_ptr<SignatureScheme> scheme, size_t room, const char* ownPin);

    const X509& Certificate() const override { return certificate_; }
    bool SignatureAlgorithm(SignatureDigest digest, X509_ALGOR* algorithm) const override;
    ResultCode Sign(SignatureDigest digest, const unsigned char* attributes, size_t length,
                    std::vector<unsigned char>& signature, const TracedFunction& trace) override;
    bool StartVerification(EVP_MD_CTX* context, const DigestRow& digest,
                           const X509_ALGOR& algorithm, EVP_PKEY* key) const override;

  private:
    ResultCode Digest(const DigestRow& digest, const unsigned char* data, size_t length,
                      unsigned char* value, const TracedFunction& trace);
    bool Offered(CK_MECHANISM_TYPE mechanism);
    ResultCode SignLoggedIn(CK_MECHANISM& mechanism, std::vector<unsigned char>& input,
                            unsigned char* answer, CK_ULONG* length, const TracedFunction& trace);
    ResultCode SignWithOwnPin(CK_MECHANISM& mechanism, std::vector<unsigned char>& input,
                              unsigned char* answer, CK_ULONG* length, const TracedFunction& trace);

    CK_SESSION_HANDLE session_;
    CK_OBJECT_HANDLE key_;
    const X509& certificate_;
    std::unique_ptr<SignatureScheme> scheme_;
    size_t room_;
    const char* ownPin_;
};
