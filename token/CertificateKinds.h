// Reading certificate objects and telling their kind by certificate policy.
#pragma once

#include <openssl/x509.h>

#include <cstddef>

#include "penmark_result_codes.h"
#include "crypto/OpenSslOwners.h"
#include "token/Pkcs11.h"

// Which certificates a session asks for.
enum CertificateKind { kIdentityCertificate = 1, kUtilityCertificate = 2 };

// The certificate-policy identifiers that make a certificate of a kind, as
// dotted-decimal text: a list of its own for each kind, a policy a line of it
// (CertificateKinds.cpp).
struct KindPolicies {
    CertificateKind kind;
    const char* const* identifiers;
    size_t count;
};

// The policies of a kind; null for a number that names no kind.
const KindPolicies* PoliciesOf(int kind);
// Every kind's policies, for those who walk them (tests, the fuzzers).
const KindPolicies* KindPoliciesBegin();
const KindPolicies* KindPoliciesEnd();

// 1 when the object's value is a certificate with one of the kind's policies;
// 0 otherwise, every failure included. With `parsed`, a certificate of the
// kind is handed back there.
int IsCertificateOfKind(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, int kind,
                        OwnedX509* parsed = nullptr);

// Whether a certificate-policies identifier of the certificate is one of the
// kind's; false on every failure.
bool HasPolicyIn(const X509* certificate, const KindPolicies& policies);

// Reads the object's CKA_VALUE and parses it into `certificate` (what it held
// is released first). RC_OK, RC_INVALID_CERTIFICATE when it does not parse,
// RC_OBJECT_SEARCH_FAILED when it cannot be read; on failure it holds nothing.
ResultCode ReadCertificate(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                           OwnedX509& certificate);
