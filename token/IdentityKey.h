// Searches on the tokens: the certificates of a kind on every token, the
// private key of a chosen certificate, and the issuer certificates.
#pragma once

#include <openssl/x509.h>

#include "penmark_result_codes.h"
#include "token/Pkcs11.h"
#include "token/TrelionCard.h"

// How the private key of a certificate is searched for.
enum KeyLookupMode { ById = 0, IdentityMarked = 1, UtilityMarked = 2 };

// Room for certificate handles in one slot's search.
constexpr int kHandlesPerSlot = 10;

// Counts (the three arrays null) or collects (all three given, with room for
// `capacity` entries) the certificates of `kind` on every token present. The
// count cell is set to 0 first and raised for every entry recorded; keyFlags, a
// cell holding the key-flag array, may be null. An entry whose certificate
// cannot be read holds its slot, no certificate and object handle 0. Entries
// beyond `capacity` are passed over.
ResultCode LoadIdentityCerts(CK_SLOT_ID* slotIds, X509** certificates,
                             CK_OBJECT_HANDLE* objectHandles, CK_ULONG* count, int** keyFlags,
                             int kind, CK_ULONG capacity = 0);

// Stores into handles[0..9] the certificate objects of the session that are of
// `kind`, in the order the token reports them; further ones are passed over.
ResultCode FindIdentityCert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* handles, int kind);

// Finds the private key of the certificate object into *key.
ResultCode FindIdentityKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* key,
                           CK_OBJECT_HANDLE certificateObject, int mode);

// Finds the certificate whose subject is `wantedName`: on RC_OK *issuer holds
// it (the caller's from then on) and *issuerName its issuer name, inside it.
// On every other result both cells are null.
ResultCode LoadIdentityIssuerCert(CK_SESSION_HANDLE session, X509** issuer,
                                  const X509_NAME* wantedName, const X509_NAME** issuerName);
