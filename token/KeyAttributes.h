// What a private key on the token says of itself: its type and, for an EC
// key, its curve.
#pragma once

#include <vector>

#include "token/Pkcs11.h"

// CKA_KEY_TYPE of the key; false when it cannot be read.
bool ReadKeyType(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, CK_KEY_TYPE* type);
// CKA_EC_PARAMS of the key (the DER of its curve); false when it cannot be read.
bool ReadEcParameters(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                      std::vector<unsigned char>& parameters);
