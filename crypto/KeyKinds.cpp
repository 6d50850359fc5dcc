#include "crypto/KeyKinds.h"

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/objects.h>

#include <climits>
#include <cstring>

#include "crypto/OpenSslOwners.h"

namespace {

KeyKind KindOfCurve(int nid) {
    switch (nid) {
        case NID_X9_62_prime256v1:
            return KeyKind::kEcP256;
        case NID_secp384r1:
            return KeyKind::kEcP384;
        case NID_secp521r1:
            return KeyKind::kEcP521;
        default:
            return KeyKind::kEcOtherCurve;
    }
}

}  // namespace

KeyKind KeyKindOf(const EVP_PKEY* key) {
    if (key == nullptr) return KeyKind::kOther;
    switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_RSA:
            return KeyKind::kRsa;
        case EVP_PKEY_EC: {
            char name[64] = {};
            if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof(name),
                                               nullptr) != 1)
                return KeyKind::kEcOtherCurve;
            return KindOfCurve(OBJ_sn2nid(name));
        }
        default:
            return KeyKind::kOther;
    }
}

KeyKind EcKindOfParameters(const unsigned char* der, size_t length) {
    if (der == nullptr || length == 0 || length > LONG_MAX) return KeyKind::kEcOtherCurve;
    const unsigned char* cursor = der;
    // Only a named curve, and nothing after it.
    OwnedObject curve(d2i_ASN1_OBJECT(nullptr, &cursor, static_cast<long>(length)));
    if (!curve || cursor != der + length) return KeyKind::kEcOtherCurve;
    return KindOfCurve(OBJ_obj2nid(curve.get()));
}

bool IsEc(KeyKind kind) {
    return kind == KeyKind::kEcP256 || kind == KeyKind::kEcP384 || kind == KeyKind::kEcP521 ||
           kind == KeyKind::kEcOtherCurve;
}

bool IsSupportedEc(KeyKind kind) {
    return IsEc(kind) && kind != KeyKind::kEcOtherCurve;
}

const char* KeyKindName(KeyKind kind) {
    switch (kind) {
        case KeyKind::kRsa:
            return "RSA";
        case KeyKind::kEcP256:
            return "EC P-256";
        case KeyKind::kEcP384:
            return "EC P-384";
        case KeyKind::kEcP521:
            return "EC P-521";
        case KeyKind::kEcOtherCurve:
            return "EC on another curve";
        case KeyKind::kOther:
            break;
    }
    return "another key type";
}

const char* EcCurveName(const EVP_PKEY* key, char* buffer, size_t size) {
    if (key == nullptr || size == 0 ||
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, buffer, size, nullptr) != 1)
        return "unknown";
    return buffer;
}
