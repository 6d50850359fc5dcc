// The kinds of key a signature can be made with, one row each: how a
// certificate's public key and a token's key show that they are of it, how
// the trace names it, which interface lists it and the scheme it signs with.
#pragma once

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstddef>

enum class KeyKind { kRsa, kEcP256, kEcP384, kEcP521, kEcOtherCurve, kOther };

// How a kind signs on the token: one scheme each, held by signing/.
enum class SchemeKind { kNone, kRsaPkcs1, kRsaPss, kEcdsa };

// Rows that take what the rows above them did not.
constexpr int kAnyKeyType = -1;
constexpr unsigned long kAnyTokenKeyType = ~0ul;
constexpr int kAnyCurve = -1;

struct KeyKindRow {
    KeyKind kind;
    const char* name;  // as the trace names it
    // A certificate's key of the kind: its type in the library and its named
    // curve (NID_undef: a key type without one).
    int publicKeyType;
    int publicKeyCurve;
    // The token's key of the kind: its CKA_KEY_TYPE (a PKCS#11 number: this
    // room includes no token header; tests hold it against the header) and the
    // curve its CKA_EC_PARAMS names (NID_undef: a key type without one).
    unsigned long tokenKeyType;
    int tokenCurve;
    // The scheme it signs with, and the one when the host asks RSA keys for
    // RSASSA-PSS; kNone: the plug-in signs with no such key.
    SchemeKind scheme;
    SchemeKind pssScheme;
    // The original exports list certificates of the kind (they list no EC key).
    bool listedByOriginal;
};

// The kind of a public key (a certificate's); the last row's for a null key.
const KeyKindRow& KindOfCertificateKey(const EVP_PKEY* key);
// Whether a token key of this CKA_KEY_TYPE names its curve in CKA_EC_PARAMS.
bool TokenKeyTypeNamesCurve(unsigned long tokenKeyType);
// The kind of a token key of this CKA_KEY_TYPE whose CKA_EC_PARAMS are `curve`
// (the DER of the curve's OBJECT IDENTIFIER; null: not read); any other
// encoding or curve is a curve of no row.
const KeyKindRow& KindOfTokenKey(unsigned long tokenKeyType, const unsigned char* curve,
                                 size_t length);
// Every row, for those who walk the table (tests).
const KeyKindRow* KeyKindRowsBegin();
const KeyKindRow* KeyKindRowsEnd();

// The curve's name for a public EC key ("secp256k1"), or "unknown".
const char* EcCurveName(const EVP_PKEY* key, char* buffer, size_t size);
