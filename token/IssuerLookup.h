// The issuer certificates of a chain, by subject name.
#pragma once

#include <openssl/x509.h>

#include "crypto/OpenSslOwners.h"
#include "penmark_result_codes.h"
#include "token/Pkcs11.h"

// Finds the certificate whose subject is `wantedName`: on RC_OK `issuer` holds
// it and *issuerName its issuer name, inside it. On every other result
// `issuer` holds nothing and the name cell is null.
ResultCode FindIssuerCertificate(CK_SESSION_HANDLE session, OwnedX509& issuer,
                                 const X509_NAME* wantedName, const X509_NAME** issuerName);
