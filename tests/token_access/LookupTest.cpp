// The private key of a chosen certificate and the issuer chain on the token.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestToken.h"
#include "token/CertificateObject.h"
#include "token/CertificateSearch.h"
#include "token/IssuerLookup.h"
#include "token/KeyLookup.h"
#include "crypto/OpenSslOwners.h"
#include "token/TokenCalls.h"

using fixtures::Calls;
using token_testing::Containing;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

// A token on slot 1 whose certificates are found first, then a session on it.
class Lookup : public ::testing::Test {
  protected:
    // Call this after the description is complete, since Start writes it. An ASSERT that fails in
    // here leaves only this helper, not the test that called it. Tests that read nothing but
    // certificates pass false, as those need no login.
    void Open(bool login = true) {
        token.Start();
        CK_ULONG count = 0;
        // Discovery runs before the lookup under test and makes token calls of its own, so faults
        // set by call number have to count those calls too.
        ASSERT_EQ(LoadCertificates(&table, &count, kIdentityCertificate, 8), RC_OK);
        ASSERT_FALSE(table.empty());
        // The session is always on slot 1, so the token must be described there. It stays apart
        // from the sessions discovery opens and closes for itself.
        ASSERT_EQ(tokenLibrary.C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                             nullptr, &session),
                  CKR_OK);
        // The PIN has to match the UserPin("1234") of the descriptions. Its length is passed as 4,
        // without the terminating zero.
        CK_UTF8CHAR pin[] = "1234";
        if (login) {
            ASSERT_EQ(tokenLibrary.C_Login(session, CKU_USER, pin, 4), CKR_OK);
        }
    }
    // The CKA_ID of a key object, as text.
    std::string KeyId(CK_OBJECT_HANDLE key) {
        // The call replaces the buffer size in the attribute with the real length, which then cuts
        // the text. An identifier over 16 bytes makes the call fail and gives "?", which no key
        // here uses.
        unsigned char id[16] = {};
        CK_ATTRIBUTE attribute = {CKA_ID, id, sizeof(id)};
        if (tokenLibrary.C_GetAttributeValue(session, key, &attribute, 1) != CKR_OK) return "?";
        return std::string(reinterpret_cast<char*>(id), attribute.ulValueLen);
    }
    std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

    TestToken token;
    CK_SESSION_HANDLE session = 0;
    CertificateTable table;
    // The first certificate found, its object and the certificate read from it.
    CK_OBJECT_HANDLE Object() const { return table[0].object; }
    X509* Certificate() const { return table[0].certificate.get(); }
};

TEST_F(Lookup, EachModeFindsItsKey) {
    auto signer = token.Leaf("signer", {kIdentityPolicy});
    auto other = token.Leaf("other", {kIdentityPolicy});
    token.description.Slot(1).Token("Keys").UserPin("1234");
    // The certificate's identifier S is what the lookups by identifier start from; the keys below
    // are ordered so that a wrong rule picks the wrong one.
    token.description.Certificate(signer.certificate).Id(Bytes("S"));
    // The identity key comes first and has another identifier. A ById lookup that ignored
    // identifiers would return O, and an IdentityMarked lookup that compared them would find
    // nothing.
    token.description.Key(other.key).Id(Bytes("O")).Flag("CKA_IDENTITY_KEY", true);
    token.description.Key(signer.key).Id(Bytes("S"));
    // This key has the utility mark but the wrong identifier and stands before the key with both,
    // so going by the mark alone would return U.
    token.description.Key(other.key).Id(Bytes("U")).Flag("CKA_UTILITY_KEY", true);
    token.description.Key(signer.key).Id(Bytes("S")).Flag("CKA_UTILITY_KEY", true);
    Open();

    CK_OBJECT_HANDLE key = 0;
    ASSERT_EQ(FindPrivateKey(session, &key, Object(), ById), RC_OK);
    EXPECT_EQ(KeyId(key), "S");
    ASSERT_EQ(FindPrivateKey(session, &key, Object(), static_cast<KeyLookupMode>(3)), RC_OK)
        << "any other mode is ById";
    EXPECT_EQ(KeyId(key), "S");
    ASSERT_EQ(FindPrivateKey(session, &key, Object(), IdentityMarked), RC_OK);
    EXPECT_EQ(KeyId(key), "O") << "whatever its identifier";
    ASSERT_EQ(FindPrivateKey(session, &key, Object(), UtilityMarked), RC_OK);
    EXPECT_EQ(KeyId(key), "S") << "identifier and mark both";

    // Two keys matched ById: the first the token reports, and every search closed.
    auto journal = token.Journal();
    EXPECT_EQ(fixtures::CallsOf(journal, "C_FindObjectsInit").size(),
              fixtures::CallsOf(journal, "C_FindObjectsFinal").size());
}

TEST_F(Lookup, UtilityMarkedNeedsTheMarkAsWellAsTheIdentifier) {
    auto signer = token.Leaf("signer", {kIdentityPolicy});
    token.description.Slot(1).Token("Keys").UserPin("1234");
    token.description.Certificate(signer.certificate).Id(Bytes("S"));
    // The key matches by identifier but has neither mark, so both marked modes must end with
    // RC_NO_KEY_FOUND instead of falling back to the identifier.
    token.description.Key(signer.key).Id(Bytes("S"));
    Open();
    CK_OBJECT_HANDLE key = 0;
    EXPECT_EQ(FindPrivateKey(session, &key, Object(), UtilityMarked), RC_NO_KEY_FOUND);
    EXPECT_EQ(FindPrivateKey(session, &key, Object(), IdentityMarked), RC_NO_KEY_FOUND);
    // Both modes write the same trace text, so the two lookups make two lines.
    EXPECT_EQ(Containing(token.Trace(), "FindIdentityKey:: No Identity key Found\\n").size(), 2u);
}

// Failures of the key lookup, one token call at a time.
struct KeyFailure {
    // The name does more than label the case: the test body compares it to choose extra set-up and
    // to decide how many searches may stay unclosed.
    const char* name;
    std::function<void(fixtures::TokenDescription&)> fault;
    ResultCode result;
    const char* trace;
};

class KeyLookupFailures : public Lookup, public ::testing::WithParamInterface<KeyFailure> {};

TEST_P(KeyLookupFailures, EveryModeEndsWithItsCode) {
    auto signer = token.Leaf("signer", {kIdentityPolicy});
    token.description.Slot(1).Token("Keys").UserPin("1234");
    token.description.Certificate(signer.certificate).Id(Bytes("S"));
    // Omit has to follow the certificate directly, before a key is added, because it applies to
    // the object described last. The case's own callback runs too late for that, so the case is
    // picked by name.
    if (std::string(GetParam().name) == "CertificateWithoutId") token.description.Omit("CKA_ID");
    // The key has the identifier and both marks, so without a fault each of the three modes would
    // find it. A failure can then come only from the fault.
    token.description.Key(signer.key)
        .Id(Bytes("S"))
        .Flag("CKA_IDENTITY_KEY", true)
        .Flag("CKA_UTILITY_KEY", true);
    GetParam().fault(token.description);
    Open();
    // The three lookups share one session, so each must clean up after its failure for the next to
    // start. IdentityMarked fails in the identifier cases too, which shows that the certificate's
    // identifier is read in that mode as well.
    for (KeyLookupMode mode : {ById, IdentityMarked, UtilityMarked}) {
        CK_OBJECT_HANDLE key = 0;
        EXPECT_EQ(FindPrivateKey(session, &key, Object(), mode), GetParam().result) << mode;
    }
    EXPECT_EQ(Containing(token.Trace(), GetParam().trace).size(), 3u);
    auto journal = token.Journal();
    // The journal lists failed calls too. When C_FindObjectsInit itself fails there is no search
    // to close, so the three lookups leave a difference of 3; otherwise it is 0.
    EXPECT_EQ(fixtures::CallsOf(journal, "C_FindObjectsInit").size() -
                  fixtures::CallsOf(journal, "C_FindObjectsFinal").size(),
              std::string(GetParam().name) == "FindObjectsInitFails" ? 3u : 0u)
        << "every search that started was closed";
}

// Discovery makes its own calls first (the certificate search, then the
// key-flag probe); the faults count from the key lookups on.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyLookupFailures,
    ::testing::Values(
        KeyFailure{"CertificateWithoutId", [](fixtures::TokenDescription&) {},
                   RC_OBJECT_SEARCH_FAILED, "FindIdentityKey:: pC_GetAttributeValue Failed\\n"},
        KeyFailure{"IdLengthReadFails",
                   [](fixtures::TokenDescription& d) {
                       // Discovery takes attribute reads 1 to 4. From the fifth on each read
                       // fails, so each lookup stops at its first one, the length.
                       d.Fault("C_GetAttributeValue", "CKR_DEVICE_ERROR", Calls::From(5));
                   },
                   RC_OBJECT_SEARCH_FAILED, "FindIdentityKey:: pC_GetAttributeValue Failed\\n"},
        // Each lookup reads the identifier's length, then its value.
        KeyFailure{"IdValueReadFails",
                   [](fixtures::TokenDescription& d) {
                       // With reads 1 to 4 used by discovery, the lookups read length and value as
                       // 5 and 6, 7 and 8, 9 and 10. Failing just the even ones lets each length
                       // succeed and its value fail.
                       for (unsigned long n : {6, 8, 10})
                           d.Fault("C_GetAttributeValue", "CKR_DEVICE_ERROR", Calls::Nth(n));
                   },
                   RC_OBJECT_SEARCH_FAILED, "FindIdentityKey:: pC_GetAttributeValue Failed\\n"},
        KeyFailure{"FindObjectsInitFails",
                   [](fixtures::TokenDescription& d) {
                       // Discovery starts two searches, for certificates and for the key flag, so
                       // the third start is the first lookup's own.
                       d.Fault("C_FindObjectsInit", "CKR_DEVICE_ERROR", Calls::From(3));
                   },
                   RC_OBJECT_SEARCH_FAILED, "FindIdentityKey:: pC_FindObjectsInit Failed\\n"},
        KeyFailure{"FindObjectsFails",
                   [](fixtures::TokenDescription& d) {
                       // Discovery uses three calls: the certificate, the end and the key-flag
                       // probe. The fourth is the first lookup's.
                       d.Fault("C_FindObjects", "CKR_DEVICE_ERROR", Calls::From(4));
                   },
                   RC_OBJECT_SEARCH_FAILED, "FindIdentityKey:: pC_FindObjects Failed\\n"}),
    [](const ::testing::TestParamInfo<KeyFailure>& info) { return info.param.name; });

// The chain: signer, intermediate, root, plus certificates of no interest.
class IssuerLookup : public Lookup {
  protected:
    // Only the leaf has an identity policy, so discovery puts it at entry 0 even when the
    // unparsable object comes first. On the token the root stands before the intermediate, so
    // finding the leaf's issuer means passing over certificates that do not match.
    void Chain(bool unparsableFirst) {
        intermediate = fixtures::MakeIntermediateCa(
            token_testing::TestCa(), {{{"O", "Penmark Tests"}, {"CN", "Intermediate"}}, "", "", {}},
            1024);
        auto leaf =
            fixtures::MakeLeaf(intermediate, {{{"CN", "Signer"}}, "", "", {kIdentityPolicy}}, 1024);
        // The PEM files go into the token's folder because the description names its files
        // relative to that folder.
        fixtures::WriteFile(token.Folder().Path() / "intermediate.pem",
                            fixtures::CertificatePem(*intermediate.certificate));
        fixtures::WriteFile(token.Folder().Path() / "leaf.pem",
                            fixtures::CertificatePem(*leaf.certificate));
        token.description.Slot(1).Token("Chain").UserPin("1234");
        if (unparsableFirst) token.description.Object("certificate").Bytes("CKA_VALUE", {1, 2, 3});
        token.description.Certificate("leaf.pem");
        token.description.Certificate(token.CaCertificate());
        token.description.Certificate("intermediate.pem");
    }
    ResultCode FindIssuerOf(X509* certificate) {
        // The cell is cleared first, so a value left by an earlier lookup cannot pass for the
        // result of this one.
        name = nullptr;
        ResultCode result =
            FindIssuerCertificate(session, owned, X509_get_issuer_name(certificate), &name);
        // This is a borrowed pointer. It stays valid only until the next lookup replaces what
        // `owned` holds.
        found = owned.get();
        return result;
    }
    std::string Cn(X509* certificate) {
        char text[64] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, text,
                                  sizeof(text));
        return text;
    }
    fixtures::Credential intermediate;
    X509* found = nullptr;
    const X509_NAME* name = nullptr;
    OwnedX509 owned;
};

TEST_F(IssuerLookup, WalksUpToTheSelfIssuedRoot) {
    Chain(false);
    Open(false);
    ASSERT_EQ(FindIssuerOf(Certificate()), RC_OK);
    EXPECT_EQ(Cn(found), "Intermediate");
    // On success the lookup also returns the found certificate's issuer name, which is the subject
    // to search for next. X509_NAME_cmp gives 0 for equal names.
    EXPECT_EQ(X509_NAME_cmp(name, X509_get_issuer_name(found)), 0);
    // The next lookup replaces `owned`, which would free the certificate whose issuer name is
    // being searched for. The copy keeps that name alive during the call.
    OwnedX509 intermediateFound(X509_dup(found));
    ASSERT_EQ(FindIssuerOf(intermediateFound.get()), RC_OK);
    EXPECT_EQ(Cn(found), "Penmark Test CA");
    EXPECT_EQ(X509_NAME_cmp(name, X509_get_subject_name(found)), 0) << "a root names itself";
}

TEST_F(IssuerLookup, NoCertificateWithThatSubject) {
    Chain(false);
    Open(false);
    // The fixture's certificate is released into an OpenSSL owner here, so it is freed once, by
    // `stranger`.
    OwnedX509 stranger(
        fixtures::MakeLeaf(token_testing::TestCa(), {{{"CN", "x"}}, "", "", {}}, 1024)
            .certificate.release());
    X509_NAME* unknown = X509_NAME_new();
    // The length -1 lets OpenSSL measure the string, the position -1 appends the entry, and 0
    // makes it a name component of its own.
    X509_NAME_add_entry_by_txt(unknown, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Nobody"), -1, -1, 0);
    // OpenSSL copies the name, so the test still has to free its own. The certificate's signature
    // no longer fits the changed issuer, which does not matter: the lookup is given only the
    // issuer name.
    X509_set_issuer_name(stranger.get(), unknown);
    X509_NAME_free(unknown);
    EXPECT_EQ(FindIssuerOf(stranger.get()), RC_NO_ISSUER_CERTIFICATE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(
        Containing(token.Trace(), "LoadIdentityIssuerCert:: pC_FindObjects No object found\\n")
            .size(),
        1u);
}

TEST_F(IssuerLookup, UnparsableObjectBeforeTheIssuerEndsTheWalk) {
    Chain(true);
    Open(false);
    // The intermediate is on the token, behind the bad object. The lookup stops at that object
    // with its own code instead of skipping it as discovery does.
    EXPECT_EQ(FindIssuerOf(Certificate()), RC_INVALID_ISSUER_CERTIFICATE);
    EXPECT_EQ(found, nullptr);
    auto trace = token.Trace();
    EXPECT_EQ(Containing(trace, "LoadX509Cert:: Invalid Certificate\\n").size(), 1u);
    EXPECT_EQ(Containing(trace, "LoadIdentityIssuerCert:: Invalid Cert\\n").size(), 1u);
}

TEST_F(IssuerLookup, FailingSearchHandsNothingBack) {
    Chain(false);
    // Discovery makes five search calls on this token: three certificates, the end and the
    // key-flag probe. The sixth is the first call of the issuer lookup.
    token.description.Fault("C_FindObjects", "CKR_DEVICE_ERROR", Calls::From(6));
    Open(false);
    EXPECT_EQ(FindIssuerOf(Certificate()), RC_OBJECT_SEARCH_FAILED);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(name, nullptr);
    auto journal = token.Journal();
    EXPECT_EQ(fixtures::CallsOf(journal, "C_FindObjectsInit").size(),
              fixtures::CallsOf(journal, "C_FindObjectsFinal").size());
}

// A token whose searches never report their end: the issuer lookup is cut off
// at the bound; the key lookup asks once and needs no bound.
TEST_F(Lookup, SearchesThatNeverEndAreCutOffAtTheBound) {
    auto signer = token.Leaf("signer", {kIdentityPolicy});
    token.description.Slot(1).Token("Endless").UserPin("1234");
    token.description.Certificate(signer.certificate);
    token.description.Key(signer.key);
    // Discovery's three calls (the certificate, the end, the key-flag probe)
    // are answered as usual.
    token.description.Fault("C_FindObjects", "endless", Calls::From(4));
    Open();
    // The journal covers the whole test, so calls made by one lookup are found as the difference
    // between two readings.
    auto searchCalls = [&] { return fixtures::CallsOf(token.Journal(), "C_FindObjects").size(); };
    const size_t before = searchCalls();

    // The issuer, the test CA, is not on the token: the signer comes back for ever.
    OwnedX509 issuer(X509_dup(Certificate()));  // what it held is let go of
    // This name belongs to the certificate in the table, not to the copy in `issuer`, so it stays
    // valid when the copy is let go. The same variable is both the name to look for and the cell
    // for the answer, and it must be null after the failure.
    const X509_NAME* name = X509_get_issuer_name(Certificate());
    EXPECT_EQ(FindIssuerCertificate(session, issuer, name, &name), RC_OBJECT_SEARCH_FAILED);
    EXPECT_EQ(issuer, nullptr);
    EXPECT_EQ(name, nullptr);
    // The lookup makes exactly as many calls as the bound allows and then reports a failed search,
    // not a missing issuer.
    EXPECT_EQ(searchCalls() - before, kMaxSearchCalls);
    EXPECT_EQ(Containing(token.Trace(), "LoadIdentityIssuerCert:: pC_FindObjects Failed\\n").size(),
              1u);

    struct KeyCase {
        KeyLookupMode mode;
        ResultCode result;
    };
    // One case finds a key and the other finds none, and each makes a single C_FindObjects call.
    // That is why an endless search cannot hold up the key lookup.
    for (KeyCase c : {KeyCase{ById, RC_OK}, KeyCase{IdentityMarked, RC_NO_KEY_FOUND}}) {
        const size_t calls = searchCalls();
        CK_OBJECT_HANDLE key = 0;
        EXPECT_EQ(FindPrivateKey(session, &key, Object(), c.mode), c.result) << c.mode;
        EXPECT_EQ(searchCalls() - calls, 1u) << c.mode;
    }
    auto journal = token.Journal();
    EXPECT_EQ(fixtures::CallsOf(journal, "C_FindObjectsInit").size(),
              fixtures::CallsOf(journal, "C_FindObjectsFinal").size());
}

}  // namespace
