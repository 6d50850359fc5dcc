// Digests and signatures on the test token, and the identity-PIN extensions;
// OpenSSL is the judge of every result.
#include "tests/token_library/TokenLibraryTest.h"

#include <openssl/rsa.h>

#include <optional>

#include "testing/token/Mechanisms.h"

namespace token_library_test {
namespace {

using fixtures::TokenDescription;

// True when OpenSSL accepts the signature as PKCS#1 v1.5 with SHA-1 over the digest.
bool Verifies(X509* certificate, const Bytes& digest, const Bytes& signature) {
    // The key is borrowed from the certificate and must not be freed here.
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    // The order matters: OpenSSL accepts the padding and digest settings only after the verify
    // operation is initialised, and a null context stops the chain first. With SHA-1 set, OpenSSL
    // expects the bare 20-byte digest and accounts for the DigestInfo around it itself.
    // Verification can return 0 or a negative number on failure, so only 1 counts.
    return context && EVP_PKEY_verify_init(context.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha1()) == 1 &&
           EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(),
                           digest.size()) == 1;
}

class Digest : public TokenLibraryTest {
  protected:
    CK_SESSION_HANDLE session = 0;
    CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};

    // The base set-up runs first, and the description has no digests line, so this token offers
    // its default, SHA-1 alone.
    void SetUp() override {
        TokenLibraryTest::SetUp();
        TokenDescription d;
        d.Slot(1).Token("Card");
        ASSERT_EQ(Start(d), CKR_OK);
        session = OpenSession(1);
    }
};

TEST_F(Digest, Sha1EqualsOpenSslsInOneOrManyParts) {
    // SHA-1 works on 64-byte blocks: 0 and 3 stay within one, 95 is a full block and 31 bytes
    // more, and 10000 runs over many.
    for (size_t size : {size_t{0}, size_t{3}, size_t{95}, size_t{10000}}) {
        Bytes data(size);
        // The cast keeps the low eight bits, so the bytes run 1, 8, 15 and so on and wrap past
        // 255. Neighbouring bytes differ, so data taken in the wrong order changes the digest.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<CK_BYTE>(i * 7 + 1);
        const Bytes expected = Sha1(data);

        Bytes digest(20);
        // The length is both input and output: the room on entry, the digest's size on return. The
        // later calls in this round rely on its still being 20.
        CK_ULONG length = 20;
        ASSERT_EQ(p11.C_DigestInit(session, &sha1), CKR_OK);
        // For size 0 the vector's pointer may be null, so the token has to accept an empty part
        // whatever the pointer is.
        ASSERT_EQ(p11.C_DigestUpdate(session, data.data(), static_cast<CK_ULONG>(size)), CKR_OK);
        ASSERT_EQ(p11.C_DigestFinal(session, digest.data(), &length), CKR_OK);
        EXPECT_EQ(length, 20u);
        EXPECT_EQ(digest, expected) << size << " bytes in one part";

        // The odd sizes split unevenly, 95 into 47 and 48 and 3 into 1 and 2, so the first part
        // leaves an unfinished block to carry over. For size 0 both parts are empty.
        size_t half = size / 2;
        ASSERT_EQ(p11.C_DigestInit(session, &sha1), CKR_OK);
        ASSERT_EQ(p11.C_DigestUpdate(session, data.data(), static_cast<CK_ULONG>(half)), CKR_OK);
        ASSERT_EQ(
            p11.C_DigestUpdate(session, data.data() + half, static_cast<CK_ULONG>(size - half)),
            CKR_OK);
        ASSERT_EQ(p11.C_DigestFinal(session, digest.data(), &length), CKR_OK);
        EXPECT_EQ(digest, expected) << size << " bytes in two parts";

        // Each way of digesting needs its own C_DigestInit, because the successful final call
        // before it ended the operation.
        ASSERT_EQ(p11.C_DigestInit(session, &sha1), CKR_OK);
        ASSERT_EQ(
            p11.C_Digest(session, data.data(), static_cast<CK_ULONG>(size), digest.data(), &length),
            CKR_OK);
        EXPECT_EQ(digest, expected) << size << " bytes by C_Digest";
    }
}

TEST_F(Digest, LengthQueriesAndShortBuffersKeepTheOperation) {
    const Bytes data = PinBytes("abc");
    ASSERT_EQ(p11.C_DigestInit(session, &sha1), CKR_OK);
    // The PKCS#11 prototypes take non-const data pointers, hence the cast on constant data.
    ASSERT_EQ(p11.C_DigestUpdate(session, const_cast<CK_BYTE*>(data.data()), 3), CKR_OK);
    CK_ULONG length = 0;
    // A null buffer asks only for the length. The operation has to stay open, or the calls that
    // follow would find nothing to finish.
    EXPECT_EQ(p11.C_DigestFinal(session, nullptr, &length), CKR_OK);
    EXPECT_EQ(length, 20u);
    Bytes digest(20);
    // One byte too few must give CKR_BUFFER_TOO_SMALL and put the needed 20 into the length. The
    // successful call after it uses that corrected value as its room.
    length = 19;
    EXPECT_EQ(p11.C_DigestFinal(session, digest.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 20u);
    ASSERT_EQ(p11.C_DigestFinal(session, digest.data(), &length), CKR_OK);
    EXPECT_EQ(digest, Sha1(data));
    EXPECT_EQ(p11.C_DigestFinal(session, digest.data(), &length), CKR_OPERATION_NOT_INITIALIZED)
        << "the final call ends the operation";
}

TEST_F(Digest, OperationRules) {
    CK_MECHANISM md5{CKM_MD5, nullptr, 0};
    CK_MECHANISM sha256{CKM_SHA256, nullptr, 0};
    EXPECT_EQ(p11.C_DigestInit(session, &md5), CKR_MECHANISM_INVALID);
    EXPECT_EQ(p11.C_DigestInit(session, &sha256), CKR_MECHANISM_INVALID);
    EXPECT_EQ(p11.C_DigestInit(session, nullptr), CKR_ARGUMENTS_BAD);
    CK_BYTE byte = 0;
    // The three refused starts above must have left no operation behind, which this answer
    // confirms.
    EXPECT_EQ(p11.C_DigestUpdate(session, &byte, 1), CKR_OPERATION_NOT_INITIALIZED);
    ASSERT_EQ(p11.C_DigestInit(session, &sha1), CKR_OK);
    // The second start is refused but the first operation lives on, as the successful update after
    // it shows.
    EXPECT_EQ(p11.C_DigestInit(session, &sha1), CKR_OPERATION_ACTIVE);
    ASSERT_EQ(p11.C_DigestUpdate(session, &byte, 1), CKR_OK);
    CK_ULONG length = 20;
    Bytes digest(20);
    EXPECT_EQ(p11.C_Digest(session, &byte, 1, digest.data(), &length), CKR_OPERATION_ACTIVE)
        << "a single-part digest cannot finish a multi-part one";
    // The offset makes a number that belongs to no open session.
    EXPECT_EQ(p11.C_DigestUpdate(session + 1000, &byte, 1), CKR_SESSION_HANDLE_INVALID);
}

// Every digest of the library, on a token that offers them all (slot 1) and on
// one with the default, SHA-1 alone (slot 2): what C_GetMechanismInfo and
// C_DigestInit say.
TEST_F(TokenLibraryTest, DigestsOnlyWhereTheTokenOffersThem) {
    TokenDescription d;
    d.Slot(1).Token("Offers").Digests("all");
    d.Slot(2).Token("Default");
    ASSERT_EQ(Start(d), CKR_OK);
    const CK_SESSION_HANDLE offers = OpenSession(1), plain = OpenSession(2);
    const Bytes data = PinBytes("signed attributes");
    // The loop follows the token's own table of digests, so a digest added there is tested here as
    // well.
    for (const testtoken::DigestMechanism& c : testtoken::kDigestMechanisms) {
        SCOPED_TRACE(c.name);
        // OpenSSL supplies both the expected size and the expected value, so no digest lengths are
        // written into the test.
        Bytes expected(static_cast<size_t>(EVP_MD_get_size(c.md())));
        ASSERT_EQ(EVP_Digest(data.data(), data.size(), expected.data(), nullptr, c.md(), nullptr),
                  1);
        CK_MECHANISM mechanism{c.mechanism, nullptr, 0};
        CK_MECHANISM_INFO info{};
        ASSERT_EQ(p11.C_GetMechanismInfo(1, c.mechanism, &info), CKR_OK) << c.mechanism;
        EXPECT_EQ(info.flags, static_cast<CK_FLAGS>(CKF_DIGEST));
        ASSERT_EQ(p11.C_DigestInit(offers, &mechanism), CKR_OK);
        CK_ULONG length = 0;
        ASSERT_EQ(p11.C_DigestUpdate(offers, const_cast<CK_BYTE*>(data.data()),
                                     static_cast<CK_ULONG>(data.size())),
                  CKR_OK);
        // The size is asked for after the data has gone in, so this also shows for each digest
        // that a length query keeps the data already taken.
        ASSERT_EQ(p11.C_DigestFinal(offers, nullptr, &length), CKR_OK);
        EXPECT_EQ(length, expected.size());
        Bytes digest(length);
        ASSERT_EQ(p11.C_DigestFinal(offers, digest.data(), &length), CKR_OK);
        EXPECT_EQ(digest, expected) << c.mechanism;

        // Slot 2 has only the default, so SHA-1 alone is accepted there. The mechanism query and
        // the start of a digest have to give the same answer.
        CK_RV offered = c.mechanism == CKM_SHA_1 ? CKR_OK : CKR_MECHANISM_INVALID;
        EXPECT_EQ(p11.C_GetMechanismInfo(2, c.mechanism, &info), offered) << c.mechanism;
        EXPECT_EQ(p11.C_DigestInit(plain, &mechanism), offered) << c.mechanism;
        // For SHA-1 the start on slot 2 succeeded and left an operation active. It is finished
        // here so that the next digest's start is refused for its mechanism and not with
        // CKR_OPERATION_ACTIVE.
        if (offered == CKR_OK) {
            length = static_cast<CK_ULONG>(digest.size());
            ASSERT_EQ(p11.C_Digest(plain, const_cast<CK_BYTE*>(data.data()),
                                   static_cast<CK_ULONG>(data.size()), digest.data(), &length),
                      CKR_OK);
        }
    }
    CK_MECHANISM_INFO info{};
    ASSERT_EQ(p11.C_GetMechanismInfo(2, CKM_RSA_PKCS, &info), CKR_OK);
    EXPECT_EQ(info.flags, static_cast<CK_FLAGS>(CKF_SIGN));
    EXPECT_EQ(p11.C_GetMechanismInfo(2, CKM_MD5, &info), CKR_MECHANISM_INVALID);
    // Slot 2 does not offer SHA-256 either, so this result shows that the null pointer is checked
    // before the mechanism.
    EXPECT_EQ(p11.C_GetMechanismInfo(2, CKM_SHA256, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11.C_GetMechanismInfo(9, CKM_SHA256, &info), CKR_SLOT_ID_INVALID);

    auto calls = fixtures::CallsOf(Journal(), "C_GetMechanismInfo");
    ASSERT_FALSE(calls.empty());
    // The first journal entry comes from the first round of the loop, on slot 1. The expected
    // 0x220 is CKM_SHA_1 and 0x400 is CKF_DIGEST, so SHA-1 must stay the first row of the digest
    // table.
    EXPECT_EQ(calls[0].Field("slot"), "1");
    EXPECT_EQ(calls[0].Field("mechanism"), "0x220");
    EXPECT_EQ(calls[0].Field("flags"), "0x400");
}

TEST_F(TokenLibraryTest, DigestsLineNamesKnownDigestsOnce) {
    // The lines have an unknown digest, a digest given twice and no digest at all. Each failed
    // start must leave the library uninitialised, or the next round would be told that it is
    // already initialised.
    for (const char* line : {"digests md5", "digests sha256 sha256", "digests"}) {
        fixtures::WriteFile(descriptionPath, std::string("slot 1\ntoken\n") + line + "\n");
        EXPECT_EQ(p11.C_Initialize(nullptr), CKR_GENERAL_ERROR) << line;
    }
}

// Slot 1: Alice's certificate and 2048-bit key, and a key that may not sign.
// Slot 2: Bob's certificate and 1024-bit key.
class Signing : public TokenLibraryTest {
  protected:
    CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
    // CKM_RSA_PKCS only pads and signs what it is given, so the caller has to build the
    // DigestInfo: 15 bytes that name SHA-1 and then the 20-byte digest, the 35 bytes passed to the
    // signing calls.
    const Bytes digestInfo = Sha1DigestInfo(Sha1(PinBytes("signed attributes")));

    void SetUp() override {
        TokenLibraryTest::SetUp();
        WriteMaterial();
        TokenDescription d;
        d.Slot(1).Token("Alice").UserPin("1234");
        d.Certificate("alice.pem").Key("alice.key");
        // The identifier 0xEE keeps this key from matching Alice's certificate and gives the
        // refusal test a way to find it.
        d.Key("bob.key").Label("cannot sign").Flag("CKA_SIGN", false).Id({0xEE});
        d.Slot(2).Token("Bob").UserPin("1234");
        d.Certificate("bob.pem").Key("bob.key");
        ASSERT_EQ(Start(d), CKR_OK);
    }

    void LogIn(CK_SESSION_HANDLE session) {
        CK_BYTE pin[] = {'1', '2', '3', '4'};
        ASSERT_EQ(p11.C_Login(session, CKU_USER, pin, 4), CKR_OK);
    }

    // The private key with the identifier of the slot's first certificate.
    CK_OBJECT_HANDLE KeyOfCertificate(CK_SESSION_HANDLE session) {
        // Log in before calling this, because private keys stay hidden from a search until then.
        // The result is 0 when there is no certificate, no matching key or more than one, so an
        // ambiguous match shows up as a failure.
        Template certificates;
        certificates.Ulong(CKA_CLASS, CKO_CERTIFICATE);
        std::vector<CK_OBJECT_HANDLE> found = FindAll(session, certificates);
        if (found.empty()) return 0;
        Template key;
        key.Ulong(CKA_CLASS, CKO_PRIVATE_KEY).Value(CKA_ID, Read(session, found[0], CKA_ID));
        found = FindAll(session, key);
        return found.size() == 1 ? found[0] : 0;
    }

    // The size of `signature` on entry is the room offered. Success cuts it to the real length and
    // failure leaves it alone. The data is taken by value because C_Sign wants a non-const
    // pointer.
    CK_RV Sign(CK_SESSION_HANDLE session, Bytes data, Bytes& signature) {
        CK_ULONG length = static_cast<CK_ULONG>(signature.size());
        CK_RV rv = p11.C_Sign(session, data.data(), static_cast<CK_ULONG>(data.size()),
                              signature.data(), &length);
        if (rv == CKR_OK) signature.resize(length);
        return rv;
    }
};

struct KeySize {
    CK_SLOT_ID slot;
    X509* certificate;
    // A signature is as long as the key's modulus: 2048 bits make 256 bytes, 1024 bits make 128.
    CK_ULONG signatureLength;
};

TEST_F(Signing, DigestInfoSignaturesVerifyWithTheCertificatesKey) {
    const Material& m = TestMaterial();
    for (const KeySize& k :
         {KeySize{1, m.alice.certificate.get(), 256}, KeySize{2, m.bob.certificate.get(), 128}}) {
        CK_SESSION_HANDLE session = OpenSession(k.slot);
        LogIn(session);
        CK_OBJECT_HANDLE key = KeyOfCertificate(session);
        ASSERT_NE(key, 0u);
        ASSERT_EQ(p11.C_SignInit(session, &rsa, key), CKR_OK);

        Bytes data = digestInfo;
        CK_ULONG length = 0;
        EXPECT_EQ(p11.C_Sign(session, data.data(), 35, nullptr, &length), CKR_OK);
        EXPECT_EQ(length, k.signatureLength);
        // The buffer is sized for the larger key. For Bob's key it is longer than needed, which is
        // allowed, and Sign cuts it to 128.
        Bytes signature(256);
        // One byte less than needed, 255 or 127, must be refused with the right length put back
        // and the operation kept.
        length = k.signatureLength - 1;
        EXPECT_EQ(p11.C_Sign(session, data.data(), 35, signature.data(), &length),
                  CKR_BUFFER_TOO_SMALL);
        EXPECT_EQ(length, k.signatureLength);
        ASSERT_EQ(Sign(session, data, signature), CKR_OK) << "the operation survived the queries";
        EXPECT_EQ(signature.size(), k.signatureLength);
        EXPECT_TRUE(Verifies(k.certificate, Sha1(PinBytes("signed attributes")), signature));
        // The successful signature ended the operation, so a second one needs a new C_SignInit.
        EXPECT_EQ(Sign(session, data, signature), CKR_OPERATION_NOT_INITIALIZED);
    }
}

TEST_F(Signing, DataLongerThanTheKeyTakesEndsTheOperation) {
    CK_SESSION_HANDLE session = OpenSession(2);
    LogIn(session);
    CK_OBJECT_HANDLE key = KeyOfCertificate(session);
    Bytes signature(128);
    ASSERT_EQ(p11.C_SignInit(session, &rsa, key), CKR_OK);
    // PKCS#1 v1.5 padding takes at least 11 bytes, so a 128-byte key signs at most 117. These 118
    // bytes are one too many.
    EXPECT_EQ(Sign(session, Bytes(128 - 10, 0x5A), signature), CKR_DATA_LEN_RANGE);
    // Unlike a buffer that is too short, data that is too long ends the operation, so the next
    // attempt has to start with C_SignInit.
    EXPECT_EQ(Sign(session, digestInfo, signature), CKR_OPERATION_NOT_INITIALIZED);
    ASSERT_EQ(p11.C_SignInit(session, &rsa, key), CKR_OK);
    EXPECT_EQ(Sign(session, Bytes(128 - 11, 0x5A), signature), CKR_OK) << "the longest data";
}

TEST_F(Signing, SignInitRefusesWhatCannotSign) {
    CK_SESSION_HANDLE session = OpenSession(1);
    CK_SESSION_HANDLE other = OpenSession(2);
    LogIn(session);
    // Both tokens are logged in, so none of the refusals below can be put down to a missing login.
    LogIn(other);
    CK_OBJECT_HANDLE key = KeyOfCertificate(session);
    Template certificates;
    certificates.Ulong(CKA_CLASS, CKO_CERTIFICATE);
    // at(0) throws when nothing was found, which fails the test here instead of passing on a
    // meaningless handle.
    CK_OBJECT_HANDLE certificate = FindAll(session, certificates).at(0);
    Template unsigning;
    unsigning.Value(CKA_ID, {0xEE});
    CK_OBJECT_HANDLE cannotSign = FindAll(session, unsigning).at(0);
    CK_OBJECT_HANDLE otherTokensKey = KeyOfCertificate(other);
    CK_MECHANISM sha1WithRsa{CKM_SHA1_RSA_PKCS, nullptr, 0};

    struct Refusal {
        const char* what;
        CK_MECHANISM* mechanism;
        CK_OBJECT_HANDLE key;
        CK_RV rv;
    } refusals[] = {
        {"mechanism", &sha1WithRsa, key, CKR_MECHANISM_INVALID},
        {"no mechanism", nullptr, key, CKR_ARGUMENTS_BAD},
        {"a certificate", &rsa, certificate, CKR_KEY_TYPE_INCONSISTENT},
        {"CKA_SIGN false", &rsa, cannotSign, CKR_KEY_FUNCTION_NOT_PERMITTED},
        {"no such handle", &rsa, 0, CKR_KEY_HANDLE_INVALID},
        {"another token's key", &rsa, otherTokensKey, CKR_KEY_HANDLE_INVALID},
    };
    // All refusals run on one session, so each must leave no operation behind. Otherwise the next
    // row would get CKR_OPERATION_ACTIVE in place of its own code.
    for (const auto& r : refusals)
        EXPECT_EQ(p11.C_SignInit(session, r.mechanism, r.key), r.rv) << r.what;

    ASSERT_EQ(p11.C_Logout(session), CKR_OK);
    // The same handle is refused after the logout and works again after the next login, so it
    // outlives the change of login state.
    EXPECT_EQ(p11.C_SignInit(session, &rsa, key), CKR_USER_NOT_LOGGED_IN);
    LogIn(session);
    ASSERT_EQ(p11.C_SignInit(session, &rsa, key), CKR_OK);
    EXPECT_EQ(p11.C_SignInit(session, &rsa, key), CKR_OPERATION_ACTIVE);
    Bytes signature(256);
    CK_ULONG length = 256;
    Bytes data = digestInfo;
    EXPECT_EQ(p11.T_Id_Sign(session, data.data(), 35, signature.data(), &length, nullptr, 0),
              CKR_OPERATION_NOT_INITIALIZED)
        << "an operation started by C_SignInit ends by C_Sign";
}

// A token whose identity key (Alice's) signs with its own identity PIN; Bob's
// key is private and is no identity key.
class IdentityPin : public TokenLibraryTest {
  protected:
    CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
    // This is the bare digest that Verifies expects. What goes to the token is the DigestInfo
    // built around it.
    const Bytes digest = Sha1(PinBytes("signed attributes"));
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE identityKey = 0;
    CK_OBJECT_HANDLE otherKey = 0;

    // The callback adds its lines after the token and before the first certificate, so that they
    // apply to the token. When it returns, the library is started, both key handles are known and
    // the session is logged out again.
    void Describe(const std::function<void(TokenDescription&)>& tokenLines) {
        WriteMaterial();
        TokenDescription d;
        d.Slot(1).Token("Identity").UserPin("1234");
        tokenLines(d);
        d.Certificate("alice.pem");
        d.Key("alice.key").Flag("CKA_IDENTITY_KEY", true).Flag("CKA_OWN_PIN", true);
        d.Key("bob.key");
        ASSERT_EQ(Start(d), CKR_OK);
        session = OpenSession(1);
        CK_BYTE pin[] = {'1', '2', '3', '4'};
        // Bob's key is private and can be found only while logged in. The login serves this search
        // alone and is undone below, so the tests begin in a public session.
        ASSERT_EQ(p11.C_Login(session, CKU_USER, pin, 4), CKR_OK);
        Template identity;
        identity.Bool(CKA_IDENTITY_KEY, true);
        identityKey = FindAll(session, identity).at(0);
        Template keys;
        keys.Ulong(CKA_CLASS, CKO_PRIVATE_KEY);
        // Both keys match this search and come in the order described: Alice's identity key is at
        // 0, Bob's at 1.
        otherKey = FindAll(session, keys).at(1);
        ASSERT_EQ(p11.C_Logout(session), CKR_OK);
    }

    // The status byte and the retries byte of T_UPId_Status's area.
    std::pair<int, int> Status() {
        // The last two bytes are markers behind the area. If the call wrote beyond its 6 bytes,
        // byte 6 would no longer hold 0xEE.
        CK_BYTE area[8] = {0, 0, 0, 0, 0, 0, 0xEE, 0xEE};
        EXPECT_EQ(p11.T_UPId_Status(session, 0, area, 0), CKR_OK);
        EXPECT_EQ(area[6], 0xEE) << "the area is 6 bytes";
        return {area[0], area[1]};
    }

    // T_Id_SignInit and T_Id_Sign with a PIN (none: a null pointer).
    CK_RV SignWithPin(const std::optional<std::string>& pin, Bytes* signature = nullptr) {
        // Each attempt starts its own operation. A refused PIN must therefore end the operation,
        // or the next attempt would fail here and not at its PIN.
        CK_RV rv = p11.T_Id_SignInit(session, &rsa, identityKey);
        if (rv != CKR_OK) return rv;
        Bytes data = Sha1DigestInfo(digest);
        Bytes out(256);
        CK_ULONG length = 256;
        // The bytes are held in a local so that the pointer stays valid during the call. Without a
        // PIN the token gets a null pointer and length 0, which is not the same as an empty PIN.
        Bytes pinBytes = pin ? PinBytes(*pin) : Bytes();
        rv = p11.T_Id_Sign(session, data.data(), 35, out.data(), &length,
                           pin ? pinBytes.data() : nullptr, static_cast<CK_ULONG>(pinBytes.size()));
        out.resize(length);
        // The bytes mean something only when the call returned CKR_OK; they are handed out after a
        // failure too.
        if (signature != nullptr) *signature = out;
        return rv;
    }
};

TEST_F(IdentityPin, IdentityKeySignsWithItsOwnPinAndNoLogin) {
    Describe([](TokenDescription& d) { d.IdentityPin("9999"); });
    EXPECT_EQ(Status(), std::make_pair(0, 3));
    EXPECT_EQ(p11.C_SignInit(session, &rsa, identityKey), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(p11.T_Id_SignInit(session, &rsa, otherKey), CKR_USER_NOT_LOGGED_IN)
        << "only an identity key goes without a login";

    // A length query checks no PIN and keeps the operation.
    ASSERT_EQ(p11.T_Id_SignInit(session, &rsa, identityKey), CKR_OK);
    Bytes data = Sha1DigestInfo(digest);
    CK_ULONG length = 0;
    CK_BYTE wrong[] = {'0'};
    // The PIN given here is wrong on purpose. The query still succeeds, and the status checked
    // below stays at 0 with 3 retries, so no attempt was used up.
    EXPECT_EQ(p11.T_Id_Sign(session, data.data(), 35, nullptr, &length, wrong, 1), CKR_OK);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(Status(), std::make_pair(0, 3));
    CK_BYTE right[] = {'9', '9', '9', '9'};
    Bytes signature(256);
    length = 256;
    ASSERT_EQ(p11.T_Id_Sign(session, data.data(), 35, signature.data(), &length, right, 4), CKR_OK);
    EXPECT_EQ(length, 256u);
    EXPECT_TRUE(Verifies(TestMaterial().alice.certificate.get(), digest, signature));

    CK_SESSION_INFO info;
    ASSERT_EQ(p11.C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION) << "the identity PIN is no login";
}

TEST_F(IdentityPin, WrongPinsRaiseTheStatusBitsUntilLocked) {
    Describe([](TokenDescription& d) { d.IdentityPin("9999", 3); });
    // The steps run on one token and build on each other. The first wrong PIN sets 0x04 and leaves
    // 2 retries, and the right one resets that to 0 and 3. Three wrong ones in a row then count
    // down to 0 and add 0x08 to 0x04, making 0x0C. After that even the right PIN is refused and
    // changes nothing.
    struct Step {
        const char* pin;
        CK_RV rv;
        int status;
        int retries;
    } steps[] = {
        {"1111", CKR_PIN_INCORRECT, 0x04, 2}, {"9999", CKR_OK, 0x00, 3},
        {"1111", CKR_PIN_INCORRECT, 0x04, 2}, {"2222", CKR_PIN_INCORRECT, 0x04, 1},
        {"3333", CKR_PIN_INCORRECT, 0x0C, 0}, {"9999", CKR_PIN_LOCKED, 0x0C, 0},
    };
    int n = 0;
    for (const auto& s : steps) {
        ++n;
        EXPECT_EQ(SignWithPin(s.pin), s.rv) << "step " << n;
        EXPECT_EQ(Status(), std::make_pair(s.status, s.retries)) << "step " << n;
    }
}

struct StatusCase {
    const char* name;
    std::function<void(TokenDescription&)> token;
    // An empty optional means that the caller passes no PIN at all, as with a token that has its
    // own PIN pad.
    std::optional<std::string> pin;
    int statusBefore;
    CK_RV rv;
    int statusAfter;
};

// GoogleTest uses this to print a failing case by its name; without it the parameter would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const StatusCase& c) {
    return out << c.name;
}

class IdentityStatus : public IdentityPin, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(IdentityStatus, DescriptionSetsTheBitsAndSigningHeedsThem) {
    const StatusCase& c = GetParam();
    Describe(c.token);
    // The status is read before and after signing, so a case shows both what the description set
    // and what the attempt changed. The retries are not compared here.
    EXPECT_EQ(Status().first, c.statusBefore);
    Bytes signature;
    EXPECT_EQ(SignWithPin(c.pin, &signature), c.rv);
    EXPECT_EQ(Status().first, c.statusAfter);
    // Refused cases yield no signature, so only accepted ones are checked with OpenSSL.
    if (c.rv == CKR_OK) {
        EXPECT_TRUE(Verifies(TestMaterial().alice.certificate.get(), digest, signature));
    }
}

// Apart from the PIN pad, each case gives the right PIN, so a refusal comes from the token's
// state. A token with no identity PIN reports the same 0x02 as one marked not initialised, and a
// PIN with no retries left reports 0x08 by itself. Both 0x08 and 0x10 give CKR_PIN_LOCKED, while
// 0x04 does not stop signing and is cleared by it.
INSTANTIATE_TEST_SUITE_P(
    Bits, IdentityStatus,
    ::testing::Values(
        StatusCase{"NotInitialised",
                   [](TokenDescription& d) { d.IdentityPin("9999").IdentityStatus(0x02); }, "9999",
                   0x02, CKR_USER_PIN_NOT_INITIALIZED, 0x02},
        StatusCase{"NoIdentityPin", [](TokenDescription&) {}, "9999", 0x02,
                   CKR_USER_PIN_NOT_INITIALIZED, 0x02},
        StatusCase{"Locked",
                   [](TokenDescription& d) { d.IdentityPin("9999").IdentityStatus(0x08); }, "9999",
                   0x08, CKR_PIN_LOCKED, 0x08},
        StatusCase{"Blocked",
                   [](TokenDescription& d) { d.IdentityPin("9999").IdentityStatus(0x10); }, "9999",
                   0x10, CKR_PIN_LOCKED, 0x10},
        StatusCase{"NoRetriesLeft", [](TokenDescription& d) { d.IdentityPin("9999", 0); }, "9999",
                   0x08, CKR_PIN_LOCKED, 0x08},
        StatusCase{"LastPinWrongClearedByARightOne",
                   [](TokenDescription& d) { d.IdentityPin("9999").IdentityStatus(0x04); }, "9999",
                   0x04, CKR_OK, 0x00},
        StatusCase{"PinPadTakesNoPinFromTheCaller",
                   [](TokenDescription& d) { d.PinPad().IdentityPin("9999"); }, std::nullopt, 0x00,
                   CKR_OK, 0x00}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace token_library_test
