/*
 * Turns an entry of a token description into an object made of PKCS#11 attributes. MakeObject
 * first fills in defaults from the entry's source, a PEM certificate, a PEM private key or a raw
 * class, then lays the entry's own settings over them, so the order of its steps decides which
 * value wins. Attribute values are plain bytes, which the lookup methods read back as flags or
 * numbers. A PEM file that cannot be used ends in a DescriptionError that names the entry's line.
 */
#include "testing/token/Objects.h"

#include "testing/token/Environment.h"
#include "testing/token/OpenSsl.h"

#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace testtoken {

// The pointer leads into the attributes vector, so a Set that adds an attribute, or a Remove, can
// leave it dangling.
const Attribute* TokenObject::Find(CK_ATTRIBUTE_TYPE type) const {
    for (const auto& attribute : attributes)
        if (attribute.type == type) return &attribute;
    return nullptr;
}

// Looks only at the list of types, not at the attributes: a type can be sensitive while Find has
// no value for it, as SetUpKey arranges.
bool TokenObject::IsSensitive(CK_ATTRIBUTE_TYPE type) const {
    return std::find(sensitive.begin(), sensitive.end(), type) != sensitive.end();
}

bool TokenObject::IsTrue(CK_ATTRIBUTE_TYPE type) const {
    const Attribute* attribute = Find(type);
    // The size is tested before the first byte is read, so an empty value is simply not true. A
    // byte other than CK_TRUE does not count as true either.
    return attribute != nullptr && attribute->value.size() == 1 && attribute->value[0] == CK_TRUE;
}

std::optional<CK_ULONG> TokenObject::Ulong(CK_ATTRIBUTE_TYPE type) const {
    const Attribute* attribute = Find(type);
    if (attribute == nullptr || attribute->value.size() != sizeof(CK_ULONG)) return std::nullopt;
    CK_ULONG value;
    // Copied rather than read through a cast pointer, since the value is a run of bytes and not a
    // CK_ULONG object.
    std::memcpy(&value, attribute->value.data(), sizeof value);
    return value;
}

void TokenObject::Set(CK_ATTRIBUTE_TYPE type, std::vector<CK_BYTE> value) {
    for (auto& attribute : attributes) {
        if (attribute.type == type) {
            attribute.value = std::move(value);
            // Stopping at the first match is enough while attributes are added through Set alone,
            // as that keeps one entry for each type.
            return;
        }
    }
    attributes.push_back(Attribute{type, std::move(value)});
}

void TokenObject::Remove(CK_ATTRIBUTE_TYPE type) {
    // The attributes that stay keep their order, and a type that is not present changes nothing.
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [type](const Attribute& a) { return a.type == type; }),
                     attributes.end());
}

namespace {

// The bytes are in the machine's own order and size, which is what TokenObject::Ulong expects
// back. With an eight-byte little-endian CK_ULONG, 3 becomes 03 and seven zero bytes.
std::vector<CK_BYTE> Ulong(CK_ULONG value) {
    const CK_BYTE* bytes = reinterpret_cast<const CK_BYTE*>(&value);
    return std::vector<CK_BYTE>(bytes, bytes + sizeof value);
}

std::vector<CK_BYTE> Bool(bool value) {
    return {static_cast<CK_BYTE>(value ? CK_TRUE : CK_FALSE)};
}

std::vector<CK_BYTE> Text(const std::string& text) {
    // No terminating null is stored: the length of a text is the size of the vector.
    return std::vector<CK_BYTE>(text.begin(), text.end());
}

// The DER of an OpenSSL object through its i2d function.
template <class T, class U>
std::vector<CK_BYTE> Der(int (*encode)(T*, unsigned char**), U* object) {
    // An i2d function given null only reports the length, so the buffer can be made to fit before
    // the second call fills it. A failure here gives an empty vector.
    int length = encode(object, nullptr);
    if (length <= 0) return {};
    std::vector<CK_BYTE> der(static_cast<size_t>(length));
    // The encoder moves the pointer it is given past the last byte written, so it gets a copy and
    // not the vector's own.
    unsigned char* out = der.data();
    encode(object, &out);
    return der;
}

// Cards name a key pair by a hash of its public key, so a certificate and its
// key agree without the description giving an identifier: SHA-1 of the
// subjectPublicKey bits of the certificate (the DER RSAPublicKey, or the EC
// point's octets).
std::vector<CK_BYTE> KeyIdentifier(const unsigned char* publicKey, size_t length) {
    std::vector<CK_BYTE> id(SHA_DIGEST_LENGTH);
    SHA1(publicKey, length, id.data());
    return id;
}

std::string Stem(const std::string& path) {
    std::string name = path.substr(FolderOf(path).size());
    auto dot = name.find_last_of('.');
    // Only the last extension goes: "a.b.pem" gives "a.b". A name whose only dot comes first, such
    // as ".pem", is kept whole, as it would otherwise become empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Being noreturn, it lets callers use a pointer right after the check that calls this. The line in
// the message is the entry's in the description, not one in the PEM file.
[[noreturn]] void Fail(const ObjectEntry& entry, const std::string& message) {
    throw DescriptionError("line " + std::to_string(entry.line) + ": " + message);
}

BioPtr ReadPem(const ObjectEntry& entry) {
    std::optional<std::string> pem = ReadWholeFile(entry.path);
    if (!pem) Fail(entry, "cannot read \"" + entry.path + "\"");
    if (pem->empty()) Fail(entry, "\"" + entry.path + "\" is empty");
    // A memory BIO of its own: it keeps a copy of the text, not a view of it.
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || BIO_write(bio.get(), pem->data(), static_cast<int>(pem->size())) <= 0)
        Fail(entry, "cannot buffer \"" + entry.path + "\"");
    return bio;
}

void SetUpCertificate(const ObjectEntry& entry, TokenObject& object) {
    BioPtr bio = ReadPem(entry);
    X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) Fail(entry, "\"" + entry.path + "\" holds no PEM certificate");
    // Borrowed from the certificate, so it is not freed here and must not outlive it. Its data
    // leaves out the tag, the length and the unused-bits octet of the BIT STRING, which is why the
    // hash agrees with the one SetUpKey takes.
    const ASN1_BIT_STRING* publicKey = X509_get0_pubkey_bitstr(certificate.get());

    object.Set(CKA_CLASS, Ulong(CKO_CERTIFICATE));
    object.Set(CKA_TOKEN, Bool(true));
    object.Set(CKA_PRIVATE, Bool(false));
    object.Set(CKA_LABEL, Text(Stem(entry.path)));
    object.Set(CKA_CERTIFICATE_TYPE, Ulong(CKC_X_509));
    object.Set(CKA_ID, KeyIdentifier(publicKey->data, static_cast<size_t>(publicKey->length)));
    object.Set(CKA_SUBJECT, Der(i2d_X509_NAME, X509_get_subject_name(certificate.get())));
    object.Set(CKA_ISSUER, Der(i2d_X509_NAME, X509_get_issuer_name(certificate.get())));
    // The serial number is stored as a whole DER INTEGER and not as bare digits: serial 5 becomes
    // 02 01 05.
    object.Set(CKA_SERIAL_NUMBER, Der(i2d_ASN1_INTEGER, X509_get0_serialNumber(certificate.get())));
    object.Set(CKA_VALUE, Der(i2d_X509, certificate.get()));
}

std::vector<CK_BYTE> BignumParameter(const EVP_PKEY* key, const char* name) {
    // Starts as null so that OpenSSL allocates the number, which BignumPtr then owns and frees.
    // The result is big-endian without leading zeros: an exponent of 65537 gives 01 00 01. A
    // parameter the key lacks gives an empty vector.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
    BignumPtr number(raw);
    std::vector<CK_BYTE> bytes(static_cast<size_t>(BN_num_bytes(number.get())));
    BN_bn2bin(number.get(), bytes.data());
    return bytes;
}

// The DER OBJECT IDENTIFIER of the key's named curve, as CKA_EC_PARAMS holds
// it; empty for a key whose curve has no name OpenSSL knows.
std::vector<CK_BYTE> NamedCurve(const EVP_PKEY* key) {
    // A name too long for the buffer makes the call fail, which gives the same empty result as a
    // curve without a name.
    char name[64] = {};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name,
                                       nullptr) != 1)
        return {};
    int nid = OBJ_sn2nid(name);
    // The object comes from OpenSSL's own table, so it is not freed here.
    const ASN1_OBJECT* oid = nid == NID_undef ? nullptr : OBJ_nid2obj(nid);
    return oid == nullptr ? std::vector<CK_BYTE>() : Der(i2d_ASN1_OBJECT, oid);
}

// CKA_EC_POINT: the point in a DER OCTET STRING.
std::vector<CK_BYTE> OctetString(const std::vector<CK_BYTE>& content) {
    ASN1_OCTET_STRING* raw = ASN1_OCTET_STRING_new();
    if (raw == nullptr) return {};
    std::unique_ptr<ASN1_OCTET_STRING, OpenSslDeleter<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>
        octets(raw);
    // The string takes a copy of the content. An uncompressed P-256 point of 65 bytes comes out as
    // 67, with 04 41 in front.
    if (ASN1_OCTET_STRING_set(raw, content.data(), static_cast<int>(content.size())) != 1)
        return {};
    return Der(i2d_ASN1_OCTET_STRING, raw);
}

void SetUpKey(const ObjectEntry& entry, TokenObject& object) {
    BioPtr bio = ReadPem(entry);
    PKeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) Fail(entry, "\"" + entry.path + "\" holds no unencrypted PEM private key");
    int type = EVP_PKEY_get_base_id(key.get());
    // Refused before an attribute is set, because everything below treats a key that is not RSA as
    // EC.
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC)
        Fail(entry, "\"" + entry.path + "\" holds a private key that is neither RSA nor EC");
    // The DER RSAPublicKey, or the EC point's octets: what a certificate of the
    // key holds as its subjectPublicKey bits.
    std::vector<CK_BYTE> publicKey = Der(i2d_PublicKey, key.get());

    object.Set(CKA_CLASS, Ulong(CKO_PRIVATE_KEY));
    object.Set(CKA_TOKEN, Bool(true));
    object.Set(CKA_PRIVATE, Bool(true));
    object.Set(CKA_LABEL, Text(Stem(entry.path)));
    object.Set(CKA_KEY_TYPE, Ulong(type == EVP_PKEY_RSA ? CKK_RSA : CKK_EC));
    object.Set(CKA_ID, KeyIdentifier(publicKey.data(), publicKey.size()));
    object.Set(CKA_SENSITIVE, Bool(true));
    object.Set(CKA_EXTRACTABLE, Bool(false));
    object.Set(CKA_SIGN, Bool(true));
    if (type == EVP_PKEY_RSA) {
        object.Set(CKA_MODULUS, BignumParameter(key.get(), OSSL_PKEY_PARAM_RSA_N));
        object.Set(CKA_PUBLIC_EXPONENT, BignumParameter(key.get(), OSSL_PKEY_PARAM_RSA_E));
        // These types are only named as sensitive and get no value here, so no private number from
        // the PEM file lands among the attributes.
        object.sensitive = {CKA_VALUE,      CKA_PRIVATE_EXPONENT, CKA_PRIME_1,    CKA_PRIME_2,
                            CKA_EXPONENT_1, CKA_EXPONENT_2,       CKA_COEFFICIENT};
    } else {
        std::vector<CK_BYTE> curve = NamedCurve(key.get());
        // CKA_EC_PARAMS is filled with the curve's identifier, so a key with explicit parameters
        // only cannot be described.
        if (curve.empty())
            Fail(entry, "\"" + entry.path + "\" holds an EC key on a curve without a name");
        object.Set(CKA_EC_PARAMS, std::move(curve));
        object.Set(CKA_EC_POINT, OctetString(publicKey));
        object.sensitive = {CKA_VALUE};
    }
    // Ownership passes from the unique pointer to a shared one, so a signing operation that holds
    // the key keeps it alive by itself. The deleter has to be given, as EVP_PKEY is an incomplete
    // type here.
    object.signingKey = std::shared_ptr<EVP_PKEY>(key.release(), EVP_PKEY_free);
}

// Sets only the attributes that give the object its class, with no label, identifier or signing
// key. A raw private key can therefore be found, but CheckSigningKey refuses it.
void SetUpRaw(const ObjectEntry& entry, TokenObject& object) {
    switch (entry.rawClass) {
        case RawClass::Certificate:
            object.Set(CKA_CLASS, Ulong(CKO_CERTIFICATE));
            object.Set(CKA_TOKEN, Bool(true));
            object.Set(CKA_PRIVATE, Bool(false));
            object.Set(CKA_CERTIFICATE_TYPE, Ulong(CKC_X_509));
            break;
        case RawClass::PrivateKey:
            object.Set(CKA_CLASS, Ulong(CKO_PRIVATE_KEY));
            object.Set(CKA_TOKEN, Bool(true));
            object.Set(CKA_PRIVATE, Bool(true));
            // Just a default: an entry that lists CKA_KEY_TYPE among its attributes replaces it.
            object.Set(CKA_KEY_TYPE, Ulong(CKK_RSA));
            break;
        case RawClass::Data:
            object.Set(CKA_CLASS, Ulong(CKO_DATA));
            object.Set(CKA_TOKEN, Bool(true));
            object.Set(CKA_PRIVATE, Bool(false));
            break;
        case RawClass::None:
            // Without a class the object starts empty and has only what the entry gives.
            break;
    }
}

}  // namespace

// Defaults come first, then the entry's identifier, label and privacy, then its attribute list,
// and omissions last. An entry with both a label and a CKA_LABEL attribute thus ends up with the
// attribute's value, and omitting CKA_LABEL as well leaves none.
TokenObject MakeObject(const ObjectEntry& entry, CK_OBJECT_HANDLE handle) {
    TokenObject object;
    object.handle = handle;
    switch (entry.source) {
        case ObjectSource::Certificate:
            SetUpCertificate(entry, object);
            break;
        case ObjectSource::Key:
            SetUpKey(entry, object);
            break;
        case ObjectSource::Raw:
            SetUpRaw(entry, object);
            break;
    }
    if (entry.id) object.Set(CKA_ID, *entry.id);
    if (entry.label) object.Set(CKA_LABEL, Text(*entry.label));
    if (entry.isPrivate) object.Set(CKA_PRIVATE, Bool(*entry.isPrivate));
    for (const auto& attribute : entry.attributes) object.Set(attribute.type, attribute.value);
    // Removal touches the attributes only: a type listed as sensitive stays so.
    for (CK_ATTRIBUTE_TYPE type : entry.omitted) object.Remove(type);
    return object;
}

}  // namespace testtoken
