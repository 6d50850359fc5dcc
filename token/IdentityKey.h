// Searches on the tokens: the certificates of a kind on every token, the
// private key of a chosen certificate, and the issuer certificates.
#pragma once

#include <openssl/x509.h>

#include "penmark_result_codes.h"
#include "token/CertificateTable.h"
#include "token/Pkcs11.h"
#include "token/TrelionCard.h"

// How the private key of a certificate is searched for.
enum KeyLookupMode { ById = 0, IdentityMarked = 1, UtilityMarked = 2 };

// Room for certificate handles in one slot's search.
constexpr int kHandlesPerSlot = 10;

// Counts (table null) or collects (into `table`, at most `capacity` entries)
// the certificates of `kind` on every token present. The count cell is set to
// 0 first and raised for every entry counted or recorded. An entry whose
// certificate cannot be read holds its slot, no certificate and object handle
// 0; `notices`, when given, is told of it as it happens. Entries beyond
// `capacity` are passed over.
ResultCode LoadIdentityCerts(CertificateTable* table, CK_ULONG* count, CertificateKind kind,
                             CK_ULONG capacity = 0, DiscoveryNotices* notices = nullptr);

// Stores into handles[0..9] the certificate objects of the session that are of
// `kind`, in the order the token reports them; further ones are passed over.
ResultCode FindIdentityCert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* handles,
                            CertificateKind kind);

// Finds the private key of the certificate object into *key. A mode outside
// the enumeration searches as ById does. `certificateGone`, when given, is set
// when the token no longer knows the certificate object's handle.
ResultCode FindIdentityKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* key,
                           CK_OBJECT_HANDLE certificateObject, KeyLookupMode mode,
                           bool* certificateGone = nullptr);

// Finds the certificate object whose value is the certificate's DER, in this
// session; its handle into *object. RC_OK, or RC_OBJECT_SEARCH_FAILED when the
// search fails or does not find exactly one.
ResultCode FindCertificateObject(CK_SESSION_HANDLE session, const X509& certificate,
                                 CK_OBJECT_HANDLE* object);

// Finds the certificate whose subject is `wantedName`: on RC_OK `issuer` holds
// it and *issuerName its issuer name, inside it. On every other result
// `issuer` holds nothing and the name cell is null.
ResultCode LoadIdentityIssuerCert(CK_SESSION_HANDLE session, OwnedX509& issuer,
                                  const X509_NAME* wantedName, const X509_NAME** issuerName);
