// The kinds of key a signature can be made with, told from a certificate's
// public key or from a token key's curve parameters.
#pragma once

#include <openssl/evp.h>

#include <cstddef>

enum class KeyKind { kRsa, kEcP256, kEcP384, kEcP521, kEcOtherCurve, kOther };

// The kind of a public key (a certificate's); kOther for a null key.
KeyKind KeyKindOf(const EVP_PKEY* key);
// The kind named by the DER of an EC key's parameters (PKCS#11's CKA_EC_PARAMS:
// the curve's OBJECT IDENTIFIER); kEcOtherCurve for any other curve or
// encoding.
KeyKind EcKindOfParameters(const unsigned char* der, size_t length);

bool IsEc(KeyKind kind);
// An EC kind the plug-in signs with: P-256, P-384 or P-521.
bool IsSupportedEc(KeyKind kind);
// How the trace names a kind, curves by their NIST names.
const char* KeyKindName(KeyKind kind);
// The curve's name for a public EC key ("secp256k1"), or "unknown".
const char* EcCurveName(const EVP_PKEY* key, char* buffer, size_t size);
