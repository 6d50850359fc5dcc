// Which signer a chosen certificate's key gets: its scheme from the key's type
// (and curve) and the host's options.
#pragma once

#include <memory>

#include "pkcs7/Signer.h"
#include "signing/Request.h"
#include "token/Pkcs11.h"

// The signer for `key` in the session: PKCS#1 v1.5 for an RSA key, or
// RSASSA-PSS when the options ask for it; ECDSA for an EC key on P-256, P-384
// or P-521. The key must be of the certificate's kind (a key whose type
// cannot be read is taken to be). A scheme whose mechanism the token does not
// offer gives RC_SIGN_FAILED, as does a key the plug-in cannot sign with.
// `ownPin` as TokenSigner takes it. On RC_OK `signer` holds the signer.
ResultCode ChooseSigner(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const X509& certificate,
                        const SignerOptions& options, const char* ownPin,
                        std::unique_ptr<Signer>& signer);
