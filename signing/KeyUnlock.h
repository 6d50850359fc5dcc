// How the key of a chosen certificate is unlocked and found, from the kind of
// session and whether the key is one of the token's vendor-marked keys.
#pragma once

#include "signing/Request.h"
#include "token/KeyLookup.h"
#include "token/CertificateKinds.h"

struct KeyUnlock {
    bool login;            // C_Login with the user PIN before the key is used
    KeyLookupMode lookup;  // how the private key is searched for
    bool ownPin;           // the key has its own identity PIN, sent with the data to sign
};

// Identity session, marked key: its own PIN, no login, found by its mark.
// Utility session, marked key: login, found by CKA_ID and its utility mark.
// Any other key: login, found by CKA_ID.
constexpr KeyUnlock UnlockFor(CertificateKind kind, bool markedKey) {
    if (!markedKey) return {true, ById, false};
    if (kind == kIdentityCertificate) return {false, IdentityMarked, true};
    return {true, UtilityMarked, false};
}

// The fewest PIN characters Sign accepts: 6 for a key's own PIN, else 4.
constexpr int MinimumPinLength(const KeyUnlock& unlock) {
    return unlock.ownPin ? 6 : 4;
}
