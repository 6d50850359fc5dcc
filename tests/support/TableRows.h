// Test cases made from the product's tables: a row added there brings its
// cases with it, named after the row, and no test keeps a list of its own.
#pragma once

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cctype>
#include <string>
#include <vector>

#include "crypto/Digests.h"
#include "crypto/KeyKinds.h"
#include "testing/fixtures/Certificates.h"

namespace test_support {

// A test name gtest accepts (letters, digits, underscores) from a row's own
// words, each capitalised: "SHA-256" gives "SHA256", "EC on another curve"
// "ECOnAnotherCurve".
inline std::string CaseName(const std::string& words) {
    std::string name;
    bool wordStarts = true;
    for (char c : words) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_')
            name += wordStarts ? static_cast<char>(std::toupper(byte)) : c;
        wordStarts = c == ' ';
    }
    return name;
}

// Every row of the digest table, in its order.
inline std::vector<const DigestRow*> EveryDigest() {
    std::vector<const DigestRow*> rows;
    for (const DigestRow* row = DigestRowsBegin(); row != DigestRowsEnd(); ++row)
        rows.push_back(row);
    return rows;
}

// A host code no row of the digest table has: one above the highest.
inline int UnknownHostCode() {
    int highest = 0;
    for (const DigestRow* row : EveryDigest())
        if (row->hostCode > highest) highest = row->hostCode;
    return highest + 1;
}

// Every row of the key kinds' table, in its order.
inline std::vector<const KeyKindRow*> EveryKeyKind() {
    std::vector<const KeyKindRow*> rows;
    for (const KeyKindRow* row = KeyKindRowsBegin(); row != KeyKindRowsEnd(); ++row)
        rows.push_back(row);
    return rows;
}

// Whether a row names one key type (and curve) rather than taking what the
// rows above it did not.
inline bool NamesItsKeys(const KeyKindRow& kind) {
    return kind.publicKeyType != kAnyKeyType && kind.publicKeyCurve != kAnyCurve;
}

// A fresh key of a row that names its keys: of its type, on its curve (RSA:
// 2048 bits). Null when the library makes none.
inline fixtures::Key KeyOfKind(const KeyKindRow& kind) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(kind.publicKeyType, nullptr);
    EVP_PKEY* key = nullptr;
    if (context != nullptr && EVP_PKEY_keygen_init(context) == 1 &&
        (kind.publicKeyCurve == NID_undef ||
         EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context, kind.publicKeyCurve) == 1))
        EVP_PKEY_keygen(context, &key);
    EVP_PKEY_CTX_free(context);
    return fixtures::Key(key);
}

}  // namespace test_support
