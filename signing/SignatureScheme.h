// How a key kind signs on the token: one scheme per kind, each with its row in
// the table of mechanisms. A scheme says what its kind needs: whether the
// token is given the digest of the signed attributes or the attributes
// themselves, which digests it signs with, the mechanism with its parameter,
// the signature as CMS carries it, the algorithm's identifier, and how the
// signature is checked.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "crypto/Digests.h"
#include "crypto/KeyKinds.h"
#include "token/Pkcs11.h"

// The table of mechanisms: one row per scheme.
struct MechanismRow {
    SchemeKind scheme;
    CK_MECHANISM_TYPE mechanism;
    const char* name;  // as the trace names it
    // Asked of the token (C_GetMechanismInfo) before the key is used: the
    // original road, which every token offers, asks nothing.
    bool askedFirst;
    // The token signs the DER of the signed attributes itself rather than
    // their digest.
    bool signsMessage;
};

const MechanismRow& MechanismOf(SchemeKind scheme);

class SignatureScheme {
  public:
    virtual ~SignatureScheme() = default;
    virtual const MechanismRow& Mechanism() const = 0;
    // Whether the scheme signs with the digest (of the text, and of the
    // attributes where the token is given a digest).
    virtual bool TakesDigest(const DigestRow&) const { return true; }
    // What the token is given to sign: `data` is the attributes' digest, or
    // the attributes themselves for a scheme whose row says signsMessage.
    virtual void TokenInput(const DigestRow& digest, const unsigned char* data, size_t length,
                            std::vector<unsigned char>& input) const = 0;
    // The mechanism with its parameter for the digest; the parameter lives in
    // the scheme until the next call.
    virtual CK_MECHANISM TokenMechanism(const DigestRow& digest) = 0;
    // The token's answer as the signer info's encryptedDigest; false when it
    // is no signature of this scheme.
    virtual bool CmsSignature(const unsigned char* answer, size_t length,
                              std::vector<unsigned char>& signature) const = 0;
    // The signer info's signature algorithm, with its parameters.
    virtual bool SetAlgorithm(const DigestRow& digest, X509_ALGOR* algorithm) const = 0;
    // Sets up `context` to check a signature over the signed attributes, as
    // the signer info names its digest and signature algorithm (with its
    // parameters), with `key`: false when they are not this scheme's.
    virtual bool StartVerification(EVP_MD_CTX* context, const DigestRow& digest,
                                   const X509_ALGOR& algorithm, EVP_PKEY* key) const = 0;
};

// The scheme of its row; never null for a scheme of the table.
std::unique_ptr<SignatureScheme> MakeScheme(SchemeKind scheme);
