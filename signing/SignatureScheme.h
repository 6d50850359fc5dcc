// How a key kind signs on the token: one scheme per kind, each with its row in
// the table of mechanisms. A scheme turns the digest of the signed attributes
// into what the token signs, names the mechanism with its parameter, turns the
// token's answer into the signature CMS carries, and names the algorithm.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "crypto/Digests.h"
#include "token/Pkcs11.h"

enum class SchemeKind { kRsaPkcs1, kRsaPss, kEcdsa };

// The table of mechanisms: one row per scheme.
struct MechanismRow {
    SchemeKind scheme;
    CK_MECHANISM_TYPE mechanism;
    const char* name;  // as the trace names it
    // Asked of the token (C_GetMechanismInfo) before the key is used: the
    // original road, which every token offers, asks nothing.
    bool askedFirst;
};

const MechanismRow& MechanismOf(SchemeKind scheme);

class SignatureScheme {
  public:
    virtual ~SignatureScheme() = default;
    virtual const MechanismRow& Mechanism() const = 0;
    // What the token is given to sign for the attributes' digest.
    virtual void TokenInput(const DigestRow& digest, const unsigned char* value,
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
};

std::unique_ptr<SignatureScheme> MakeRsaPkcs1Scheme();
std::unique_ptr<SignatureScheme> MakeRsaPssScheme();
std::unique_ptr<SignatureScheme> MakeEcdsaScheme();
std::unique_ptr<SignatureScheme> MakeScheme(SchemeKind scheme);
