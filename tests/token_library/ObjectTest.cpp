// Objects on the test token: attributes from PEM files and the description,
// the two-call reads, searches on any attribute type, private objects and handles.
#include "tests/token_library/TokenLibraryTest.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <algorithm>
#include <functional>
#include <set>

namespace token_library_test {
namespace {

using fixtures::TokenDescription;

// The description in SetUp spells the same number as text, so the two have to change together. It
// lies in the range PKCS#11 leaves to vendors, from 0x80000000 up.
constexpr CK_ATTRIBUTE_TYPE kVendorNumber = 0x80001234;

// Slot 1: Alice's certificate and key, the root without CKA_ID, a certificate
// object whose value is no certificate, and a data object with a vendor number.
// Slot 2: Bob's certificate and a key that is not private.
class Objects : public TokenLibraryTest {
  protected:
    // Follows the order of the objects in slot 1's description, because the token hands them out
    // in that order. kObjects is the count, not an object.
    enum Name { AliceCertificate, AliceKey, Root, Broken, Numbers, kObjects };
    std::vector<CK_OBJECT_HANDLE> handles;  // by Name, as seen once logged in
    CK_SESSION_HANDLE session = 0;

    // Starts the token, logs in once to collect the handles of all five objects, the private key's
    // included, and logs out again. Each test therefore begins logged out with an open session on
    // slot 1.
    void SetUp() override {
        TokenLibraryTest::SetUp();
        WriteMaterial();
        TokenDescription d;
        d.Slot(1).Token("Alice").UserPin("1234");
        d.Certificate("alice.pem").Flag("CKA_UTILITY_KEY", true);
        d.Key("alice.key").Flag("CKA_IDENTITY_KEY", true).Flag("CKA_OWN_PIN", true);
        // The missing CKA_ID gives the read tests an attribute that a certificate would normally
        // have.
        d.Certificate(folder.File("ca.pem")).Label("Root").Omit("CKA_ID");
        d.Object("certificate").Label("broken").Bytes("CKA_VALUE", {0x30, 0x82, 0x01});
        d.Object("data")
            .Label("numbers")
            .Ulong("0x80001234", 7)
            .Attribute("CKA_APPLICATION", "text", "Penmark test");
        d.Slot(2).Token("Bob").UserPin("4321");
        d.Certificate("bob.pem");
        // Makes the key visible without a login, the counterpart to Alice's key, which needs one.
        d.Key("bob.key").Private(false);
        ASSERT_EQ(Start(d), CKR_OK);

        session = OpenSession(1);
        LogIn();
        Template everything;
        handles = FindAll(session, everything);
        // Tests index handles by Name, so a wrong count has to stop here.
        ASSERT_EQ(handles.size(), size_t{kObjects});
        ASSERT_EQ(p11.C_Logout(session), CKR_OK);
    }

    // An ASSERT in a helper leaves the helper and not the test that called it: after a failed
    // login the test is marked as failed but runs on.
    void LogIn() {
        CK_BYTE pin[] = {'1', '2', '3', '4'};
        ASSERT_EQ(p11.C_Login(session, CKU_USER, pin, 4), CKR_OK);
    }

    // Turns names into the handles seen in SetUp, in the order given, to compare with a search
    // result.
    std::vector<CK_OBJECT_HANDLE> Handles(std::initializer_list<Name> names) const {
        std::vector<CK_OBJECT_HANDLE> list;
        for (Name name : names) list.push_back(handles[name]);
        return list;
    }
};

// Big-endian bytes without leading zeros, the form PKCS#11 uses for CKA_MODULUS. OpenSSL allocates
// the number because the pointer starts as null, so it is freed here.
Bytes Bignum(const EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &number), 1);
    Bytes bytes(static_cast<size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    BN_free(number);
    return bytes;
}

// CKA_SERIAL_NUMBER holds the whole DER INTEGER, with tag and length, and not the bare number.
// OpenSSL allocates the buffer, which is freed after the copy.
Bytes SerialDer(const X509* certificate) {
    unsigned char* der = nullptr;
    int length = i2d_ASN1_INTEGER(X509_get0_serialNumber(certificate), &der);
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

struct Expected {
    CK_ATTRIBUTE_TYPE type;
    Bytes value;
};

TEST_F(Objects, CertificateAndKeyFromPemReadAsACardHasThem) {
    const Material& m = TestMaterial();
    X509* alice = m.alice.certificate.get();
    // Values come from the certificate in memory, apart from the issuer, which is taken from the
    // root's subject: the two names must be the same bytes.
    const Expected certificate[] = {
        {CKA_CLASS, UlongBytes(CKO_CERTIFICATE)},
        {CKA_CERTIFICATE_TYPE, UlongBytes(CKC_X_509)},
        {CKA_TOKEN, {CK_TRUE}},
        {CKA_PRIVATE, {CK_FALSE}},
        {CKA_LABEL, PinBytes("alice")},
        {CKA_VALUE, fixtures::CertificateDer(*alice)},
        {CKA_SUBJECT, Der(X509_get_subject_name(alice))},
        {CKA_ISSUER, Der(X509_get_subject_name(m.ca.certificate.get()))},
        {CKA_SERIAL_NUMBER, SerialDer(alice)},
        {CKA_UTILITY_KEY, {CK_TRUE}},
    };
    for (const auto& e : certificate)
        EXPECT_EQ(Read(session, handles[AliceCertificate], e.type), e.value)
            << "attribute 0x" << std::hex << e.type;

    // The certificate was read before this login to show that it is public; the key can't be read
    // without it.
    LogIn();
    const Expected key[] = {
        {CKA_CLASS, UlongBytes(CKO_PRIVATE_KEY)},
        {CKA_KEY_TYPE, UlongBytes(CKK_RSA)},
        {CKA_PRIVATE, {CK_TRUE}},
        {CKA_SIGN, {CK_TRUE}},
        {CKA_SENSITIVE, {CK_TRUE}},
        {CKA_MODULUS, Bignum(m.alice.key.get(), OSSL_PKEY_PARAM_RSA_N)},
        {CKA_PUBLIC_EXPONENT, {0x01, 0x00, 0x01}},
        {CKA_IDENTITY_KEY, {CK_TRUE}},
        {CKA_OWN_PIN, {CK_TRUE}},
    };
    for (const auto& e : key)
        EXPECT_EQ(Read(session, handles[AliceKey], e.type), e.value)
            << "attribute 0x" << std::hex << e.type;

    // Without an identifier in the description, a certificate and its key agree.
    Bytes id = Read(session, handles[AliceCertificate], CKA_ID);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(Read(session, handles[AliceKey], CKA_ID), id);
    // A session on the other slot without a login, which is enough to read a certificate. Bob's
    // identifier must differ, so the token can't be giving every object the same one.
    CK_SESSION_HANDLE bob = OpenSession(2);
    Template bobCertificate;
    bobCertificate.Ulong(CKA_CLASS, CKO_CERTIFICATE);
    EXPECT_NE(Read(bob, FindAll(bob, bobCertificate).at(0), CKA_ID), id);

    EXPECT_EQ(Read(session, handles[Broken], CKA_VALUE), (Bytes{0x30, 0x82, 0x01}));
    EXPECT_EQ(Read(session, handles[Numbers], kVendorNumber), UlongBytes(7));
    EXPECT_EQ(Read(session, handles[Numbers], CKA_APPLICATION), PinBytes("Penmark test"));
}

// One attribute read and what it must give.
struct ReadCase {
    const char* what;
    int object;  // an Objects::Name
    CK_ATTRIBUTE_TYPE type;
    // Signed so that -1 can mark the length query, which passes a null pointer with length 0.
    long buffer;  // the buffer's size; -1: a null value pointer
    CK_RV rv;
    CK_ULONG length;
};

TEST_F(Objects, TwoCallReadsFollowTheStandard) {
    LogIn();
    // The true length of the value, from which the buffer sizes around it are derived.
    const CK_ULONG size =
        static_cast<CK_ULONG>(fixtures::CertificateDer(*TestMaterial().alice.certificate).size());
    const long n = static_cast<long>(size);
    const CK_ULONG unavailable = CK_UNAVAILABLE_INFORMATION;
    // A successful read reports the value's length even when the buffer is larger. A buffer one
    // byte short gets CK_UNAVAILABLE_INFORMATION and not the length needed, unlike C_Sign.
    const ReadCase cases[] = {
        {"length query", AliceCertificate, CKA_VALUE, -1, CKR_OK, size},
        {"exact buffer", AliceCertificate, CKA_VALUE, n, CKR_OK, size},
        {"larger buffer", AliceCertificate, CKA_VALUE, n + 10, CKR_OK, size},
        {"one byte short", AliceCertificate, CKA_VALUE, n - 1, CKR_BUFFER_TOO_SMALL, unavailable},
        {"left out", Root, CKA_ID, -1, CKR_ATTRIBUTE_TYPE_INVALID, unavailable},
        {"never there", AliceCertificate, 0x8000FFFF, 8, CKR_ATTRIBUTE_TYPE_INVALID, unavailable},
        {"sensitive", AliceKey, CKA_PRIVATE_EXPONENT, -1, CKR_ATTRIBUTE_SENSITIVE, unavailable},
    };
    for (const auto& c : cases) {
        // Both -1 and 0 give an empty vector; the null pointer for -1 is chosen separately in the
        // next statement.
        Bytes buffer(c.buffer > 0 ? static_cast<size_t>(c.buffer) : 0);
        CK_ATTRIBUTE attribute{c.type, c.buffer < 0 ? nullptr : buffer.data(),
                               static_cast<CK_ULONG>(buffer.size())};
        EXPECT_EQ(p11.C_GetAttributeValue(session, handles[c.object], &attribute, 1), c.rv)
            << c.what;
        EXPECT_EQ(attribute.ulValueLen, c.length) << c.what;
    }
}

// Two of the four attributes must fail, the omitted CKA_ID and the label \"Root\", whose 4 bytes
// don't fit into 2. The attributes around them must still be answered.
TEST_F(Objects, SeveralAttributesInOneReadAreEachAnswered) {
    CK_ULONG objectClass = 0;
    CK_BYTE label[2] = {};
    CK_BYTE id[20] = {};
    CK_ATTRIBUTE attributes[] = {
        {CKA_CLASS, &objectClass, sizeof objectClass},
        {CKA_ID, id, sizeof id},
        {CKA_LABEL, label, sizeof label},
        {CKA_TOKEN, nullptr, 0},
    };
    CK_RV rv = p11.C_GetAttributeValue(session, handles[Root], attributes, 4);
    // With two different failures in one call either code is acceptable, so the test doesn't tie
    // the token to the order in which it checks.
    EXPECT_TRUE(rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_BUFFER_TOO_SMALL) << rv;
    EXPECT_EQ(objectClass, CKO_CERTIFICATE);
    EXPECT_EQ(attributes[0].ulValueLen, sizeof objectClass);
    EXPECT_EQ(attributes[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(attributes[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    // The last attribute is a length query after two failures: a CK_BBOOL is one byte.
    EXPECT_EQ(attributes[3].ulValueLen, 1u);

    CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
    EXPECT_EQ(p11.C_GetAttributeValue(session, 0, &value, 1), CKR_OBJECT_HANDLE_INVALID);
    // Far enough above the last handle of slot 1 to miss the objects of slot 2 as well.
    EXPECT_EQ(p11.C_GetAttributeValue(session, handles.back() + 1000, &value, 1),
              CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(p11.C_GetAttributeValue(session + 1000, handles[Root], &value, 1),
              CKR_SESSION_HANDLE_INVALID);
}

// One search: the lambda fills the template, and receives Alice's identifier because that is known
// only at run time.
struct SearchCase {
    const char* name;
    bool loggedIn;
    std::function<void(Template&, const Bytes& aliceId)> search;
    std::vector<int> found;  // Objects::Name values, in the token's order
};

TEST_F(Objects, TemplatesMatchAnyAttributeByItsExactBytes) {
    LogIn();
    // Taken once up front; the logout that follows gives the first case the logged-out state every
    // case starts from.
    const Bytes aliceId = Read(session, handles[AliceCertificate], CKA_ID);
    ASSERT_EQ(p11.C_Logout(session), CKR_OK);
    const SearchCase cases[] = {
        {"everything public",
         false,
         [](Template&, const Bytes&) {},
         {AliceCertificate, Root, Broken, Numbers}},
        {"everything",
         true,
         [](Template&, const Bytes&) {},
         {AliceCertificate, AliceKey, Root, Broken, Numbers}},
        {"certificates",
         false,
         [](Template& t, const Bytes&) { t.Ulong(CKA_CLASS, CKO_CERTIFICATE); },
         {AliceCertificate, Root, Broken}},
        {"identity key probe",
         true,
         [](Template& t, const Bytes&) {
             // Three conditions at once: an object must match all of them to be found.
             t.Ulong(CKA_CLASS, CKO_PRIVATE_KEY)
                 .Bool(CKA_IDENTITY_KEY, true)
                 .Bool(CKA_OWN_PIN, true);
         },
         {AliceKey}},
        {"identity key probe, logged out",
         false,
         [](Template& t, const Bytes&) {
             // The same template as before, now without a login: a private key is left out
             // silently, not reported as an error.
             t.Ulong(CKA_CLASS, CKO_PRIVATE_KEY)
                 .Bool(CKA_IDENTITY_KEY, true)
                 .Bool(CKA_OWN_PIN, true);
         },
         {}},
        {"utility mark",
         false,
         [](Template& t, const Bytes&) { t.Bool(CKA_UTILITY_KEY, true); },
         {AliceCertificate}},
        {"utility mark false",
         false,
         [](Template& t, const Bytes&) { t.Bool(CKA_UTILITY_KEY, false); },
         {}},
        {"utility mark of another length",
         false,
         [](Template& t, const Bytes&) {
             // Begins with the byte that would match but is four bytes long, so it must find
             // nothing: length counts as part of the value.
             t.Value(CKA_UTILITY_KEY, {CK_TRUE, 0, 0, 0});
         },
         {}},
        {"vendor number",
         false,
         [](Template& t, const Bytes&) { t.Ulong(kVendorNumber, 7); },
         {Numbers}},
        {"vendor number, other value",
         false,
         [](Template& t, const Bytes&) { t.Ulong(kVendorNumber, 8); },
         {}},
        {"label",
         false,
         [](Template& t, const Bytes&) { t.Value(CKA_LABEL, PinBytes("broken")); },
         {Broken}},
        {"key by the certificate's identifier",
         true,
         [](Template& t, const Bytes& id) {
             t.Ulong(CKA_CLASS, CKO_PRIVATE_KEY).Value(CKA_ID, id);
         },
         {AliceKey}},
        {"identifier",
         true,
         [](Template& t, const Bytes& id) { t.Value(CKA_ID, id); },
         {AliceCertificate, AliceKey}},
    };
    for (const auto& c : cases) {
        if (c.loggedIn) LogIn();
        Template search;
        c.search(search, aliceId);
        std::vector<CK_OBJECT_HANDLE> expected;
        for (int name : c.found) expected.push_back(handles[name]);
        // Compares order as well as content, so the names in each case must stand in the order of
        // the description.
        EXPECT_EQ(FindAll(session, search), expected) << c.name;
        if (c.loggedIn) {
            ASSERT_EQ(p11.C_Logout(session), CKR_OK);
        }
    }
}

// Five objects fetched in portions: 2, then the remaining 3, then 0. A count of zero with CKR_OK
// is the end of the search, not an error.
TEST_F(Objects, SearchesHandOutAtMostTheMaximumPerCallInTheSameOrder) {
    LogIn();
    CK_OBJECT_HANDLE found[10] = {};
    CK_ULONG count = 0;
    // An empty template matches every object the session may see, here all five because of the
    // login.
    ASSERT_EQ(p11.C_FindObjectsInit(session, nullptr, 0), CKR_OK);
    ASSERT_EQ(p11.C_FindObjects(session, found, 2, &count), CKR_OK);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(p11.C_FindObjects(session, found + 2, 10, &count), CKR_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>(found, found + 5), handles);
    ASSERT_EQ(p11.C_FindObjects(session, found, 10, &count), CKR_OK);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(p11.C_FindObjectsFinal(session), CKR_OK);
}

// Walks one session through the states of a search. Each refused call must leave the state as it
// was, which the call after it relies on.
TEST_F(Objects, SearchOperationStates) {
    CK_OBJECT_HANDLE object;
    CK_ULONG count;
    EXPECT_EQ(p11.C_FindObjects(session, &object, 1, &count), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(p11.C_FindObjectsFinal(session), CKR_OPERATION_NOT_INITIALIZED);
    // A null pointer with a length of 5 contradicts itself. The refusal may not start a search, or
    // the next C_FindObjectsInit would find one active.
    CK_ATTRIBUTE nullValue{CKA_LABEL, nullptr, 5};
    EXPECT_EQ(p11.C_FindObjectsInit(session, &nullValue, 1), CKR_ARGUMENTS_BAD);

    ASSERT_EQ(p11.C_FindObjectsInit(session, nullptr, 0), CKR_OK);
    EXPECT_EQ(p11.C_FindObjectsInit(session, nullptr, 0), CKR_OPERATION_ACTIVE);
    CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
    EXPECT_EQ(p11.C_DigestInit(session, &sha1), CKR_OPERATION_ACTIVE)
        << "one operation at a time in a session";
    // A bad argument doesn't end the search: C_FindObjectsFinal still succeeds after it.
    EXPECT_EQ(p11.C_FindObjects(session, nullptr, 1, &count), CKR_ARGUMENTS_BAD);
    ASSERT_EQ(p11.C_FindObjectsFinal(session), CKR_OK);
    // Shows that the final call released the session for a new search.
    EXPECT_EQ(p11.C_FindObjectsInit(session, nullptr, 0), CKR_OK);
}

TEST_F(Objects, PrivateObjectsAreHiddenUntilLogin) {
    CK_ATTRIBUTE value{CKA_MODULUS, nullptr, 0};
    // The handle is known from SetUp, but without a login it is answered like one that doesn't
    // exist.
    EXPECT_EQ(p11.C_GetAttributeValue(session, handles[AliceKey], &value, 1),
              CKR_OBJECT_HANDLE_INVALID);
    Template keys;
    keys.Ulong(CKA_CLASS, CKO_PRIVATE_KEY);
    EXPECT_TRUE(FindAll(session, keys).empty());

    // The login goes through the first session and the logout through this one; both must take
    // effect in the other session too.
    CK_SESSION_HANDLE second = OpenSession(1);
    LogIn();
    EXPECT_EQ(FindAll(second, keys), Handles({AliceKey})) << "the login is the token's";
    EXPECT_EQ(p11.C_GetAttributeValue(second, handles[AliceKey], &value, 1), CKR_OK);
    ASSERT_EQ(p11.C_Logout(second), CKR_OK);
    EXPECT_TRUE(FindAll(session, keys).empty());

    // A key the description makes public is there without a login.
    CK_SESSION_HANDLE bob = OpenSession(2);
    std::vector<CK_OBJECT_HANDLE> bobKeys = FindAll(bob, keys);
    ASSERT_EQ(bobKeys.size(), 1u);
    EXPECT_EQ(Read(bob, bobKeys[0], CKA_PRIVATE), Bytes{CK_FALSE});
}

// Compares the handles of both slots, then uses one of them across a closed session and a restart
// of the library.
TEST_F(Objects, HandlesAreUniqueAcrossSlotsAndStableForTheProcess) {
    CK_SESSION_HANDLE bob = OpenSession(2);
    Template everything;
    std::vector<CK_OBJECT_HANDLE> bobObjects = FindAll(bob, everything);
    ASSERT_EQ(bobObjects.size(), 2u);
    std::set<CK_OBJECT_HANDLE> all(handles.begin(), handles.end());
    all.insert(bobObjects.begin(), bobObjects.end());
    // A set drops duplicates, so the sizes add up, 5 + 2 = 7, when no handle occurs on both slots.
    EXPECT_EQ(all.size(), handles.size() + bobObjects.size());
    EXPECT_EQ(all.count(CK_INVALID_HANDLE), 0u);

    CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
    EXPECT_EQ(p11.C_GetAttributeValue(bob, handles[AliceCertificate], &value, 1),
              CKR_OBJECT_HANDLE_INVALID)
        << "an object of another token";

    // Found in one session, used in a later one, and after the library restarted.
    const Bytes der = fixtures::CertificateDer(*TestMaterial().alice.certificate);
    // Closing the session ends its use, but the object's handle must still work in the session
    // opened next.
    ASSERT_EQ(p11.C_CloseSession(session), CKR_OK);
    CK_SESSION_HANDLE later = OpenSession(1);
    EXPECT_EQ(Read(later, handles[AliceCertificate], CKA_VALUE), der);
    // Finalizing ends all sessions, so a new one is opened, while the object handles collected in
    // SetUp are used again unchanged.
    ASSERT_EQ(p11.C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(p11.C_Initialize(nullptr), CKR_OK);
    later = OpenSession(1);
    EXPECT_EQ(Read(later, handles[AliceCertificate], CKA_VALUE), der);
    // Nobody has logged in since the restart, so Alice's key is absent; the other four must come
    // back with their old handles and in the old order.
    EXPECT_EQ(FindAll(later, everything), Handles({AliceCertificate, Root, Broken, Numbers}));
}

}  // namespace
}  // namespace token_library_test
