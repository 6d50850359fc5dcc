// Which signer a chosen certificate's key gets: its kind from the key's type
// (and curve), and the scheme the kind's row names for the host's options.
#pragma once

#include <memory>

#include "crypto/Digests.h"
#include "pkcs7/Signer.h"
#include "signing/Request.h"
#include "token/Pkcs11.h"

// The signer for `key` in the session, signing with `digest`: the scheme of
// the key's kind (KeyKinds.cpp), or the kind's RSASSA-PSS scheme when the
// options ask for it. The key must be of the certificate's kind (a key whose
// type cannot be read is taken to be). A kind without a scheme, a scheme
// whose mechanism the token does not offer and a digest the scheme does not
// sign with give RC_SIGN_FAILED. `ownPin` as TokenSigner takes it. On RC_OK
// `signer` holds the signer.
ResultCode ChooseSigner(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const X509& certificate,
                        const SignerOptions& options, SignatureDigest digest, const char* ownPin,
                        std::unique_ptr<Signer>& signer);
