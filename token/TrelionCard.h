// Reading certificate objects and telling their kind by certificate policy.
#pragma once

#include <openssl/x509.h>

#include "penmark_result_codes.h"
#include "token/Pkcs11.h"

// Which certificates a session asks for.
enum CertificateKind { kIdentityCertificate = 1, kUtilityCertificate = 2 };

// The policy identifiers of each kind, as dotted-decimal text.
extern const char* const IdentityPolicyTable[];
extern const char* const UtilityPolicyTable[];
extern const int kPolicyTableSize;

// 1 when the object's value is a certificate whose policies match the kind's
// table; 0 otherwise, every failure included.
int isTrelionCert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, int kind);

// 1 when a certificate-policies identifier of the certificate equals one of the
// table's entries; 0 otherwise, every failure included.
int MatchCertPolicy(const X509* certificate, const char* const* table, int entries);

// Reads the object's CKA_VALUE and parses it into *certificate (a certificate
// already there is released first). RC_OK, RC_INVALID_CERTIFICATE when it does
// not parse, RC_OBJECT_SEARCH_FAILED when it cannot be read; on failure the
// cell is null.
ResultCode LoadX509Cert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, X509** certificate);
