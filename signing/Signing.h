// Signing the host's text with one certificate of the table: the token
// session, the login, the key, the signer, the signature, and every ending.
#pragma once

#include "penmark_result_codes.h"
#include "signing/Request.h"
#include "token/CertificateTable.h"

// How an attempt ended.
enum class SigningEnd {
    kFinished,     // the session is over with `code` (RC_OK: signed)
    kPinRejected,  // the token refused the PIN: the user may try again
    kPinBlocked,   // the login found the PIN blocked: the user is told, then `code` ends it
};

struct SigningResult {
    SigningEnd end = SigningEnd::kFinished;
    ResultCode code = RC_OK;
};

// One attempt with a readable entry and the PIN as the token takes it (empty
// on a reader with its own PIN pad). A token session is opened on the entry's
// slot for the attempt and closed whatever happens, and a login the attempt
// made is ended with it; a token the host had logged in stays logged in. The
// signature goes where the request says (its DER output when set, else the
// old interface's base64).
SigningResult SignWithEntry(const CertificateEntry& entry, const HostRequest& request,
                            const char* pin);

// Signs the request's text in an open session with a key found for the
// certificate: the key's signer, the chain from the token. `ownPin`: the key
// has its own PIN, `pin`, which goes with the data (the session is not logged
// in); otherwise the session is logged in, and stays so: the login is its
// maker's to end.
ResultCode SignWithKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const X509& certificate,
                       const HostRequest& request, const char* pin, bool ownPin);

// What a C_Login answer means for the attempt: RC_OK to go on, a rejected PIN,
// a blocked one, or the code that ends the session.
SigningResult LoginOutcome(CK_RV loginResult);
