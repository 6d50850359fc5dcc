// Reading certificate objects and telling their kind by certificate policy.
#pragma once

#include <openssl/x509.h>

#include <iterator>

#include "penmark_result_codes.h"
#include "crypto/OpenSslOwners.h"
#include "token/Pkcs11.h"

// Which certificates a session asks for.
enum CertificateKind { kIdentityCertificate = 1, kUtilityCertificate = 2 };

// The policy identifiers of each kind, as dotted-decimal text.
inline constexpr const char* IdentityPolicyTable[] = {
    "1.2.840.114021.1.4.2",
    "1.2.840.114021.1.13.2",
    "1.2.840.114021.1.22.2",
    "1.2.840.114021.1.30.2",
};
inline constexpr const char* UtilityPolicyTable[] = {
    "1.2.840.114021.1.5.2",
    "1.2.840.114021.1.14.2",
    "1.2.840.114021.1.23.2",
    "1.2.840.114021.1.31.2",
};
inline constexpr int kPolicyTableSize = static_cast<int>(std::size(IdentityPolicyTable));
static_assert(std::size(UtilityPolicyTable) == std::size(IdentityPolicyTable));

// 1 when the object's value is a certificate whose policies match the kind's
// table; 0 otherwise, every failure included. With `parsed`, a certificate of
// the kind is handed back there.
int isTrelionCert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, int kind,
                  OwnedX509* parsed = nullptr);

// 1 when a certificate-policies identifier of the certificate equals one of the
// table's entries; 0 otherwise, every failure included.
int MatchCertPolicy(const X509* certificate, const char* const* table, int entries);

// Reads the object's CKA_VALUE and parses it into `certificate` (what it held
// is released first). RC_OK, RC_INVALID_CERTIFICATE when it does not parse,
// RC_OBJECT_SEARCH_FAILED when it cannot be read; on failure it holds nothing.
ResultCode LoadX509Cert(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, OwnedX509& certificate);
