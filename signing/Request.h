// The host's request as both interfaces hand it to the core: what is signed,
// how it is shown, how the signature is made and where it goes. Everything it
// points to is the host's.
#pragma once

#include <cstddef>
#include <vector>

#include "pkcs7/Pkcs7.h"
#include "token/CertificateKinds.h"

// The room for the token's signature: the modulus of a 2048-bit key (the old
// interface's limit) and of a 4096-bit one.
constexpr size_t kSignatureRoom2048 = 256;
constexpr size_t kSignatureRoom4096 = 512;

// How the token signs. The defaults are the old interface's.
struct SignerOptions {
    // The signature buffer given to the token; a longer signature fails
    // (RC_SIGN_FAILED).
    size_t signatureRoom = kSignatureRoom2048;
    // An RSA key signs with RSASSA-PSS instead of PKCS#1 v1.5 (an EC key
    // always signs with ECDSA).
    bool rsaPss = false;
    // EC keys on the curves the plug-in signs with are listed beside RSA keys;
    // without it EC certificates are never listed.
    bool ecKeys = false;
};

struct HostRequest {
    CertificateKind kind = kIdentityCertificate;
    const char* text = nullptr;  // signed and saved as it is, all textLength bytes
    size_t textLength = 0;
    const char* fileName = nullptr;  // suggested name for Save As, or null
    // The old interface's output: base64 into the host's buffer and its length
    // cell (the default SignatureOptions and SignerOptions).
    char* signature = nullptr;
    int* signatureLength = nullptr;
    // When set, the signature is made as `options` and `signer` say, as DER
    // into `der` (replaced only on RC_OK).
    std::vector<unsigned char>* der = nullptr;
    SignatureOptions options;
    SignerOptions signer;
    // The window follows the readers while it is open: it waits for a card
    // where the old interface ends, and shows tokens as they come and go.
    bool followReaders = false;
    // The second interface's window: who asks, the chosen certificate's
    // facts, no pause before the search. The old interface's window is as it
    // always was.
    bool signerFacts = false;
    // Who asks for the signature, as the host names it (UTF-8), or null.
    const char* requester = nullptr;
    // The language the host asks the window in (a BCP 47 tag), or null.
    const char* language = nullptr;
    // A certificate that has expired or is not yet valid may sign.
    bool allowExpired = false;
};
