/*
 * Sorts a key into one row of a constant table, from a certificate's public key or from a token
 * key's type and curve bytes. Both roads first reduce the curve to a library identifier, then take
 * the first row whose key type and curve both match. The order of rows therefore matters: named
 * curves stand before the row for other curves, and the last row matches everything, so every key
 * gets a row.
 */
#include "crypto/KeyKinds.h"

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/objects.h>

#include <climits>
#include <iterator>

#include "crypto/OpenSslOwners.h"

namespace {

// PKCS#11's CKK_RSA and CKK_EC.
constexpr unsigned long kTokenRsa = 0x0;
constexpr unsigned long kTokenEc = 0x3;

// The first row that takes a key wins: the catch-alls come last.
constexpr KeyKindRow kKinds[] = {
    {KeyKind::kRsa, "RSA", EVP_PKEY_RSA, NID_undef, kTokenRsa, NID_undef, SchemeKind::kRsaPkcs1,
     SchemeKind::kRsaPss, true},
    {KeyKind::kEcP256, "EC P-256", EVP_PKEY_EC, NID_X9_62_prime256v1, kTokenEc,
     NID_X9_62_prime256v1, SchemeKind::kEcdsa, SchemeKind::kEcdsa, false},
    {KeyKind::kEcP384, "EC P-384", EVP_PKEY_EC, NID_secp384r1, kTokenEc, NID_secp384r1,
     SchemeKind::kEcdsa, SchemeKind::kEcdsa, false},
    {KeyKind::kEcP521, "EC P-521", EVP_PKEY_EC, NID_secp521r1, kTokenEc, NID_secp521r1,
     SchemeKind::kEcdsa, SchemeKind::kEcdsa, false},
    {KeyKind::kEcOtherCurve, "EC on another curve", EVP_PKEY_EC, kAnyCurve, kTokenEc, kAnyCurve,
     SchemeKind::kNone, SchemeKind::kNone, false},
    {KeyKind::kOther, "another key type", kAnyKeyType, kAnyCurve, kAnyTokenKeyType, kAnyCurve,
     SchemeKind::kNone, SchemeKind::kNone, true},
};

bool Takes(int rowCurve, int curve) {
    return rowCurve == kAnyCurve || rowCurve == curve;
}

// The named curve of a public key; NID_undef for a key without one.
int CurveOf(const EVP_PKEY* key) {
    char name[64] = {};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof(name),
                                       nullptr) != 1)
        return NID_undef;
    // A name the library does not know gives NID_undef too, so such an EC key passes the named
    // curves and ends at kEcOtherCurve.
    return OBJ_sn2nid(name);
}

// The curve a DER OBJECT IDENTIFIER names, with nothing after it; NID_undef
// for anything else.
int CurveNamed(const unsigned char* der, size_t length) {
    // The upper limit keeps the cast to long below from overflowing.
    if (der == nullptr || length == 0 || length > LONG_MAX) return NID_undef;
    const unsigned char* cursor = der;
    OwnedObject curve(d2i_ASN1_OBJECT(nullptr, &cursor, static_cast<long>(length)));
    // The parser moves the cursor past what it read, so P-256's 10-byte identifier handed over
    // with length 11 is refused.
    if (!curve || cursor != der + length) return NID_undef;
    return OBJ_obj2nid(curve.get());
}

}  // namespace

const KeyKindRow& KindOfCertificateKey(const EVP_PKEY* key) {
    if (key == nullptr) return *(std::end(kKinds) - 1);
    const int type = EVP_PKEY_get_base_id(key), curve = CurveOf(key);
    for (const KeyKindRow& row : kKinds)
        if ((row.publicKeyType == kAnyKeyType || row.publicKeyType == type) &&
            Takes(row.publicKeyCurve, curve))
            return row;
    return *(std::end(kKinds) - 1);
}

bool TokenKeyTypeNamesCurve(unsigned long tokenKeyType) {
    // Types are compared exactly, without the wildcard: 0x3 meets the P-256 row and gives true,
    // 0x0 meets only the RSA row, which has no curve, and gives false.
    for (const KeyKindRow& row : kKinds)
        if (row.tokenKeyType == tokenKeyType && row.tokenCurve != NID_undef) return true;
    return false;
}

const KeyKindRow& KindOfTokenKey(unsigned long tokenKeyType, const unsigned char* curve,
                                 size_t length) {
    // Type 0x3 with P-384's identifier gives kEcP384; with a null curve it gives kEcOtherCurve.
    const int named = CurveNamed(curve, length);
    for (const KeyKindRow& row : kKinds)
        if ((row.tokenKeyType == kAnyTokenKeyType || row.tokenKeyType == tokenKeyType) &&
            Takes(row.tokenCurve, named))
            return row;
    return *(std::end(kKinds) - 1);
}

const KeyKindRow* KeyKindRowsBegin() {
    return std::begin(kKinds);
}

const KeyKindRow* KeyKindRowsEnd() {
    return std::end(kKinds);
}

const char* EcCurveName(const EVP_PKEY* key, char* buffer, size_t size) {
    // Callers must use the returned pointer and not the buffer, since a failure, such as a name
    // too long for it, returns a literal.
    if (key == nullptr || size == 0 ||
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, buffer, size, nullptr) != 1)
        return "unknown";
    return buffer;
}
