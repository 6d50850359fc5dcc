/*
 * Drives a PKCS#11 library through the function table that SetUp binds and TearDown finalizes and
 * unbinds. A test calls Start before OpenSession, then passes the session to FindAll and Read,
 * with Template supplying the search attributes. OpenSession, FindAll and Read record a failed
 * call as a non-fatal failure, so the test carries on with what they return. The free functions
 * turn numbers, digests, names and PINs into byte vectors, the form Template stores and Read
 * returns.
 */
#include "tests/token_library/TokenLibraryTest.h"

#include <openssl/sha.h>

namespace token_library_test {

const Material& TestMaterial() {
    // The lambda runs on the first call only, and concurrent first callers wait for it. The root
    // comes first because both leaves are issued from it.
    static const Material material = [] {
        Material m;
        using fixtures::CertificateOptions;
        m.ca = fixtures::MakeRootCa(
            CertificateOptions().Subject("O", "Penmark").Subject("CN", "Test Root"));
        m.alice = fixtures::MakeLeaf(m.ca, CertificateOptions()
                                               .Subject("O", "Penmark")
                                               .Subject("CN", "Alice, Signer")
                                               .Policy("1.2.840.114021.1.4.2"));
        m.bob = fixtures::MakeLeaf(m.ca, CertificateOptions().Subject("CN", "Bob"), 1024);
        return m;
    }();
    return material;
}

Template& Template::Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
    return Value(type, UlongBytes(value));
}

Template& Template::Bool(CK_ATTRIBUTE_TYPE type, bool value) {
    return Value(type, {static_cast<CK_BYTE>(value ? CK_TRUE : CK_FALSE)});
}

Template& Template::Value(CK_ATTRIBUTE_TYPE type, Bytes value) {
    entries_.emplace_back(type, std::move(value));
    return *this;
}

// Rebuilds the array from entries_, so take the pointer after the last entry is added: an earlier
// one covers fewer attributes than size() then reports. With no entries it is null and size() is
// 0, which C_FindObjectsInit treats as a search matching every object.
CK_ATTRIBUTE_PTR Template::data() {
    attributes_.clear();
    for (auto& [type, value] : entries_)
        attributes_.push_back(CK_ATTRIBUTE{type, value.empty() ? nullptr : value.data(),
                                           static_cast<CK_ULONG>(value.size())});
    return attributes_.empty() ? nullptr : attributes_.data();
}

void TokenLibraryTest::SetUp() {
    ASSERT_EQ(BindTokenLibrary(&p11, "Ravelin.dll"), 1);
}

void TokenLibraryTest::TearDown() {
    // A fatal failure in SetUp skips the test body but still runs TearDown, so the library may be
    // unbound here.
    if (!IsTokenLibraryBound(&p11)) return;
    // Must precede the unbinding, which ends the use of this pointer. The result is ignored
    // because a test may not have initialized the library.
    p11.C_Finalize(nullptr);
    UnbindTokenLibrary(&p11);
}

void TokenLibraryTest::WriteMaterial() const {
    const Material& m = TestMaterial();
    fixtures::WriteFile(folder.File("ca.pem"), fixtures::CertificatePem(*m.ca.certificate));
    fixtures::WriteFile(folder.File("alice.pem"), fixtures::CertificatePem(*m.alice.certificate));
    fixtures::WriteFile(folder.File("alice.key"), fixtures::PrivateKeyPem(*m.alice.key));
    fixtures::WriteFile(folder.File("bob.pem"), fixtures::CertificatePem(*m.bob.certificate));
    fixtures::WriteFile(folder.File("bob.key"), fixtures::PrivateKeyPem(*m.bob.key));
}

CK_RV TokenLibraryTest::Start(const fixtures::TokenDescription& description) {
    description.Write(descriptionPath);
    return p11.C_Initialize(nullptr);
}

CK_SESSION_HANDLE TokenLibraryTest::OpenSession(CK_SLOT_ID slot) {
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(
        p11.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
        CKR_OK);
    return session;
}

std::vector<CK_OBJECT_HANDLE> TokenLibraryTest::FindAll(CK_SESSION_HANDLE session,
                                                        Template& search) {
    std::vector<CK_OBJECT_HANDLE> found;
    EXPECT_EQ(p11.C_FindObjectsInit(session, search.data(), search.size()), CKR_OK);
    for (;;) {
        CK_OBJECT_HANDLE object = 0;
        CK_ULONG count = 99;
        CK_RV rv = p11.C_FindObjects(session, &object, 1, &count);
        EXPECT_EQ(rv, CKR_OK);
        // Leaves the loop on an error too, so that C_FindObjectsFinal still ends the search; a
        // session can hold only one at a time.
        if (rv != CKR_OK || count == 0) break;
        EXPECT_EQ(count, 1u);
        found.push_back(object);
    }
    EXPECT_EQ(p11.C_FindObjectsFinal(session), CKR_OK);
    return found;
}

Bytes TokenLibraryTest::Read(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                             CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    EXPECT_EQ(p11.C_GetAttributeValue(session, object, &attribute, 1), CKR_OK);
    // This marker has all bits set and must be caught before it is used as a size for the vector.
    if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) return {};
    Bytes value(attribute.ulValueLen);
    attribute.pValue = value.data();
    EXPECT_EQ(p11.C_GetAttributeValue(session, object, &attribute, 1), CKR_OK);
    EXPECT_EQ(attribute.ulValueLen, value.size());
    return value;
}

Bytes UlongBytes(CK_ULONG value) {
    // Copies the value in host byte order and at the platform's width: 3 becomes 03 00 00 00 on
    // Windows, where CK_ULONG has four bytes.
    const CK_BYTE* bytes = reinterpret_cast<const CK_BYTE*>(&value);
    return Bytes(bytes, bytes + sizeof value);
}

Bytes Sha1(const Bytes& data) {
    Bytes digest(SHA_DIGEST_LENGTH);
    SHA1(data.data(), data.size(), digest.data());
    return digest;
}

Bytes Sha1DigestInfo(const Bytes& digest) {
    static const CK_BYTE header[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                       0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    Bytes info(sizeof header + digest.size());
    std::copy(header, header + sizeof header, info.begin());
    std::copy(digest.begin(), digest.end(), info.begin() + sizeof header);
    return info;
}

Bytes Der(const X509_NAME* name) {
    // Starting from null makes OpenSSL allocate the buffer, which is then ours to free. A negative
    // length on failure yields an empty vector.
    unsigned char* der = nullptr;
    int length = i2d_X509_NAME(name, &der);
    Bytes bytes(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

Bytes PinBytes(const std::string& pin) {
    return Bytes(pin.begin(), pin.end());
}

// Takes the full width, since these fields are blank-padded and have no terminating null; the
// padding stays in the result.
std::string Field(const unsigned char* field, size_t size) {
    return std::string(reinterpret_cast<const char*>(field), size);
}

}  // namespace token_library_test
