// The objects on a test token: certificates and RSA or EC private keys made from PEM
// files, and raw objects, each a list of attributes as PKCS#11 reads them.
#pragma once

#include "testing/token/Description.h"
#include "token/Pkcs11.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

namespace testtoken {

struct Attribute {
    CK_ATTRIBUTE_TYPE type = 0;
    std::vector<CK_BYTE> value;
};

class TokenObject {
  public:
    CK_OBJECT_HANDLE handle = 0;
    std::vector<Attribute> attributes;         // in the order they are set up
    std::vector<CK_ATTRIBUTE_TYPE> sensitive;  // present on the card, never readable
    std::shared_ptr<EVP_PKEY> signingKey;      // private keys from PEM only

    const Attribute* Find(CK_ATTRIBUTE_TYPE type) const;
    bool IsSensitive(CK_ATTRIBUTE_TYPE type) const;
    // True when the attribute is present and holds CK_TRUE.
    bool IsTrue(CK_ATTRIBUTE_TYPE type) const;
    // The value of a CK_ULONG attribute, or nothing when it is absent or not one.
    std::optional<CK_ULONG> Ulong(CK_ATTRIBUTE_TYPE type) const;
    // Private objects are seen only by a session that is logged in.
    bool IsPrivate() const { return IsTrue(CKA_PRIVATE); }

    // Sets an attribute, replacing one of the same type in its place.
    void Set(CK_ATTRIBUTE_TYPE type, std::vector<CK_BYTE> value);
    void Remove(CK_ATTRIBUTE_TYPE type);
};

// Builds the object of a description with the given handle. Throws
// DescriptionError when a PEM file cannot be read or holds the wrong thing.
TokenObject MakeObject(const ObjectEntry& entry, CK_OBJECT_HANDLE handle);

}  // namespace testtoken
