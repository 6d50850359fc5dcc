// Signing a text with one certificate of the table: the token session, the
// login, the key, the signature, and every ending.
#pragma once

#include <cstddef>
#include <vector>

#include "penmark_result_codes.h"
#include "pkcs7/Pkcs7.h"
#include "token/CertificateTable.h"
#include "token/TrelionCard.h"

// What is signed, with which PIN, and where the signature goes: as base64
// into `output` (the old interface's signature: the default options, whatever
// `signature` says), or, when `der` is set, as DER into `der`, made as
// `signature` says.
struct SigningRequest {
    CertificateKind kind = kIdentityCertificate;
    const char* pin = "";  // as typed; empty on a reader with its own PIN pad
    const unsigned char* text = nullptr;
    size_t textLength = 0;
    char* output = nullptr;                     // written only on RC_OK
    int* outputLength = nullptr;                // likewise
    SignatureOptions signature;                 // for the DER output
    std::vector<unsigned char>* der = nullptr;  // replaced only on RC_OK
};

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

// One attempt with a readable entry. A token session is opened on the entry's
// slot for the attempt and closed whatever happens. When the session is over
// (kFinished, kPinBlocked) the token library is finalized too; after a
// rejected PIN it stays initialised for the next attempt.
SigningResult SignWithEntry(const CertificateEntry& entry, const SigningRequest& request);

// Whether the entry's token says that one attempt is left for the PIN an
// attempt with this entry would log in with (the user PIN): one C_GetTokenInfo.
// A key with its own PIN, whose status the token reports its own way, answers
// false without a call, and so does a token that does not answer.
bool PinHasOneTryLeft(const CertificateEntry& entry, CertificateKind kind);

// What a C_Login answer means for the attempt: RC_OK to go on, a rejected PIN,
// a blocked one, or the code that ends the session.
SigningResult LoginOutcome(CK_RV loginResult);
