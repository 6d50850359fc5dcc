// A certificate's own object, found again by its value.
#pragma once

#include <openssl/x509.h>

#include "penmark_result_codes.h"
#include "token/Pkcs11.h"

// Finds the certificate object whose value is the certificate's DER, in this
// session; its handle into *object. RC_OK, or RC_OBJECT_SEARCH_FAILED when the
// search fails or does not find exactly one.
ResultCode FindCertificateObject(CK_SESSION_HANDLE session, const X509& certificate,
                                 CK_OBJECT_HANDLE* object);
