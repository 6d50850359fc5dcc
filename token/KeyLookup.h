// The private key of a chosen certificate.
#pragma once

#include "penmark_result_codes.h"
#include "token/Pkcs11.h"

// How the private key of a certificate is searched for.
enum KeyLookupMode { ById = 0, IdentityMarked = 1, UtilityMarked = 2 };

// Finds the private key of the certificate object into *key. A mode outside
// the enumeration searches as ById does. `certificateGone`, when given, is set
// when the token no longer knows the certificate object's handle.
ResultCode FindPrivateKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* key,
                          CK_OBJECT_HANDLE certificateObject, KeyLookupMode mode,
                          bool* certificateGone = nullptr);
