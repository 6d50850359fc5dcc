// What the structure asks of whoever signs: the builder knows no token, no
// mechanism and no key; a signer knows nothing of PKCS#7.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <vector>

#include "crypto/Digests.h"
#include "crypto/OpenSslOwners.h"
#include "penmark_result_codes.h"

class TracedFunction;

class Signer {
  public:
    virtual ~Signer() = default;
    // The certificate the signature is made for; it stays the signer's.
    virtual const X509& Certificate() const = 0;
    // Sets the signer info's signature algorithm (with its parameters) for a
    // signature made with `digest`. False when it cannot be set.
    virtual bool SignatureAlgorithm(SignatureDigest digest, X509_ALGOR* algorithm) const = 0;
    // Signs the DER of the signed attributes (a universal SET OF) with
    // `digest`, the signature as CMS carries it into `signature`. Its failures
    // are traced as the function `trace` belongs to.
    virtual ResultCode Sign(SignatureDigest digest, const unsigned char* attributes, size_t length,
                            std::vector<unsigned char>& signature, const TracedFunction& trace) = 0;
    // Sets up `context` to check a signature over the signed attributes, as a
    // signer info names its digest and signature algorithm (with its
    // parameters), with `key`: false when they are not what this signer makes.
    virtual bool StartVerification(EVP_MD_CTX* context, const DigestRow& digest,
                                   const X509_ALGOR& algorithm, EVP_PKEY* key) const = 0;
};

// Where the issuers of the signer's certificate are found.
class IssuerSource {
  public:
    virtual ~IssuerSource() = default;
    // The certificate whose subject is `subject`, or null.
    virtual OwnedX509 IssuerNamed(const X509_NAME* subject) = 0;
};
