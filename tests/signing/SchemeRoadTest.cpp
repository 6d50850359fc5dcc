// The key kinds through the core, case by case from the tables: which
// certificates each interface lists, the scheme each kind signs with by every
// digest its scheme takes (and the refusal of those it does not), what the
// structure says of it, and a token that lacks the scheme's mechanism.
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "crypto/OpenSslOwners.h"
#include "signing/Discovery.h"
#include "signing/Signing.h"
#include "tests/support/Notices.h"
#include "tests/support/SchemeCases.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using test_support::SchemeCase;
using token_testing::Containing;
using token_testing::TestToken;

namespace {

constexpr const char* kPin = "1234";

// One key per kind for the whole program: keys are slow to make.
const fixtures::Key& KeyOf(const KeyKindRow& kind) {
    static std::map<const KeyKindRow*, fixtures::Key> made;
    fixtures::Key& key = made[&kind];
    if (!key) key = test_support::KeyOfKind(kind);
    return key;
}

std::string Hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

// One token with one identity certificate of the key and, when asked, the key.
class Schemes : public ::testing::Test {
  protected:
    void Describe(EVP_PKEY& key, const std::string& absent = "", bool withKey = true) {
        EVP_PKEY_up_ref(&key);
        signer = fixtures::MakeLeaf(token_testing::TestCa(),
                                    fixtures::CertificateOptions()
                                        .Subject("CN", "Scheme")
                                        .Policy(token_testing::kIdentityPolicy),
                                    fixtures::Key(&key));
        fixtures::WriteFile(token.Folder().Path() / "signer.pem",
                            fixtures::CertificatePem(*signer.certificate));
        token.description.Slot(1).Token("Card").UserPin(kPin).Digests("all");
        if (!absent.empty()) token.description.MechanismsAbsent(absent);
        token.description.Certificate("signer.pem");
        if (withKey) {
            fixtures::WriteFile(token.Folder().Path() / "signer.key",
                                fixtures::PrivateKeyPem(*signer.key));
            token.description.Key("signer.key");
        }
        token.Bind();
    }
    ResultCode Discover(ListedKeys keys) {
        return DiscoverCertificates(library, kIdentityCertificate, keys, table, notices);
    }
    // The second interface's road: DER, no output limit, 4096-bit room.
    SigningResult Sign(SignatureDigest digest, bool rsaPss) {
        HostRequest request;
        request.text = kText.data();
        request.textLength = kText.size();
        request.options.digest = digest;
        request.options.outputLimit = kNoOutputLimit;
        request.signer.signatureRoom = kSignatureRoom4096;
        request.signer.rsaPss = rsaPss;
        request.signer.ecKeys = true;
        request.der = &der;
        return SignWithEntry(table[0], request, kPin);
    }

    const std::string kText = std::string("Signed with any key\0 kind.\n", 27);
    TestToken token;
    fixtures::Credential signer;
    TokenLibraryUse library;
    CertificateTable table;
    test_support::RecordedNotices notices;
    std::vector<unsigned char> der;
};

// A key of each row: its own, or for the rows that take the rest, one they take.
struct ListCase {
    const KeyKindRow* kind;
    const char* key;  // for a row that takes the rest: the key's type or curve
};

fixtures::Key KeyOfCase(const ListCase& c) {
    if (c.key == nullptr) return test_support::KeyOfKind(*c.kind);
    if (c.kind->publicKeyType == EVP_PKEY_EC) return fixtures::Key(EVP_EC_gen(c.key));
    return fixtures::Key(EVP_PKEY_Q_keygen(nullptr, nullptr, c.key));
}

std::vector<ListCase> EveryKind() {
    std::vector<ListCase> cases;
    for (const KeyKindRow* kind : test_support::EveryKeyKind())
        if (test_support::NamesItsKeys(*kind))
            cases.push_back({kind, nullptr});
        else if (kind->publicKeyType == EVP_PKEY_EC)
            cases.push_back({kind, "secp256k1"});
        else
            cases.push_back({kind, "ED448"});
    return cases;
}

class Listing : public Schemes, public ::testing::WithParamInterface<ListCase> {};

// The original exports list the kinds they always listed; the second interface
// every kind it signs with.
TEST_P(Listing, EachInterfaceListsTheKindsOfItsRow) {
    const KeyKindRow& kind = *GetParam().kind;
    fixtures::Key key = KeyOfCase(GetParam());
    ASSERT_TRUE(key);
    Describe(*key, "", false);
    EXPECT_EQ(Discover(ListedKeys::kAllButEc), kind.listedByOriginal ? RC_OK : RC_NO_CERTIFICATES);
    EXPECT_EQ(Discover(ListedKeys::kRsaAndSupportedEc),
              kind.scheme != SchemeKind::kNone ? RC_OK : RC_NO_CERTIFICATES);
    if (GetParam().key != nullptr && kind.publicKeyType == EVP_PKEY_EC) {
        EXPECT_EQ(Containing(token.Trace(), "EC curve secp256k1 not supported").size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Listing, ::testing::ValuesIn(EveryKind()),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             return test_support::CaseName(info.param.kind->name);
                         });

// What each scheme's signer info says of it and what the token was asked; a
// scheme this test does not know fails here until its case is written.
void ExpectSchemeNamed(SchemeKind scheme, const DigestRow& digest, const PKCS7_SIGNER_INFO& info,
                       const fixtures::JournalEntry& signInit) {
    const X509_ALGOR* algorithm = info.digest_enc_alg;
    switch (scheme) {
        case SchemeKind::kRsaPkcs1:
            EXPECT_EQ(OBJ_obj2nid(algorithm->algorithm), NID_rsaEncryption);
            EXPECT_EQ(signInit.Field("mechanism"), Hex(CKM_RSA_PKCS));
            return;
        case SchemeKind::kRsaPss: {
            EXPECT_EQ(OBJ_obj2nid(algorithm->algorithm), NID_rsassaPss);
            ASSERT_NE(algorithm->parameter, nullptr);
            OwnedPssParameters pss(static_cast<RSA_PSS_PARAMS*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(RSA_PSS_PARAMS), algorithm->parameter)));
            ASSERT_TRUE(pss);
            // DER leaves out the defaults: SHA-1, MGF1 with SHA-1, a 20-byte salt.
            const bool sha1 = digest.digest == SignatureDigest::kSha1;
            EXPECT_EQ(pss->hashAlgorithm == nullptr, sha1);
            EXPECT_EQ(pss->maskGenAlgorithm == nullptr, sha1);
            EXPECT_EQ(pss->saltLength == nullptr, sha1);
            if (!sha1) {
                EXPECT_EQ(OBJ_obj2nid(pss->hashAlgorithm->algorithm), digest.Nid());
                EXPECT_EQ(OBJ_obj2nid(pss->maskGenAlgorithm->algorithm), NID_mgf1);
                EXPECT_EQ(ASN1_INTEGER_get(pss->saltLength), static_cast<long>(digest.size));
            }
            EXPECT_EQ(signInit.Field("mechanism"), Hex(CKM_RSA_PKCS_PSS));
            char expected[64];
            std::snprintf(expected, sizeof(expected), "hash:0x%lx,mgf:0x%lx,salt:%zu",
                          digest.tokenMechanism, digest.tokenMgf1, digest.size);
            EXPECT_EQ(signInit.Field("pss"), expected);
            return;
        }
        case SchemeKind::kEcdsa: {
            EXPECT_EQ(OBJ_obj2nid(algorithm->algorithm), digest.ecdsaNid);
            EXPECT_EQ(algorithm->parameter, nullptr) << "ecdsa-with-* has no parameters";
            EXPECT_EQ(signInit.Field("mechanism"), Hex(CKM_ECDSA));
            // A DER ECDSA-Sig-Value, not the token's r‖s.
            const unsigned char* cursor = ASN1_STRING_get0_data(info.enc_digest);
            OwnedEcdsaSignature value(
                d2i_ECDSA_SIG(nullptr, &cursor, ASN1_STRING_length(info.enc_digest)));
            EXPECT_TRUE(value);
            return;
        }
        case SchemeKind::kNone:
            break;
    }
    ADD_FAILURE() << "no expectation for the scheme of " << MechanismOf(scheme).name;
}

class SchemeRoad : public Schemes, public ::testing::WithParamInterface<SchemeCase> {};

// The structure names what was done, and verifiers that are not ours agree.
TEST_P(SchemeRoad, SignsWithTheKindsSchemeAndVerifies) {
    const SchemeCase& c = GetParam();
    const DigestRow& digest = *c.digest;
    Describe(*KeyOf(*c.kind));
    ASSERT_EQ(Discover(ListedKeys::kRsaAndSupportedEc), RC_OK);
    SigningResult result = Sign(digest.digest, c.rsaPss);
    ASSERT_EQ(result.code, RC_OK);

    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), digest.Nid());
    auto signInit = fixtures::CallsOf(token.Journal(), "C_SignInit");
    ASSERT_EQ(signInit.size(), 1u);
    ExpectSchemeNamed(c.Scheme(), digest, *info, signInit[0]);
    X509* ca = token_testing::TestCa().certificate.get();
    EXPECT_EQ(test_support::VerifyInProcess(der, kText, ca), "");
#ifndef _WIN32
    // certtool takes any RSASSA-PSS signer info for SHA-256 with MGF1-SHA-256;
    // it refuses OpenSSL's own PSS signatures with other digests alike.
    const bool certtool =
        !(c.Scheme() == SchemeKind::kRsaPss && digest.digest != SignatureDigest::kSha256);
    EXPECT_EQ(test_support::VerifyWithTools(der, kText, ca, token.Folder().Path().string(), certtool),
              "");
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, SchemeRoad, ::testing::ValuesIn(test_support::SchemeCases(true)),
                         [](const ::testing::TestParamInfo<SchemeCase>& info) {
                             return test_support::SchemeCaseName(info.param);
                         });

class RefusedDigest : public Schemes, public ::testing::WithParamInterface<SchemeCase> {};

// A digest the kind's scheme does not sign with ends the session with
// RC_SIGN_FAILED before the key is used, and the trace says so.
TEST_P(RefusedDigest, EndsTheSessionWithSignFailed) {
    const SchemeCase& c = GetParam();
    Describe(*KeyOf(*c.kind));
    ASSERT_EQ(Discover(ListedKeys::kRsaAndSupportedEc), RC_OK);
    der.assign(2, 0xEE);
    SigningResult result = Sign(c.digest->digest, c.rsaPss);
    EXPECT_EQ(result.end, SigningEnd::kFinished);
    EXPECT_EQ(result.code, RC_SIGN_FAILED);
    EXPECT_EQ(der, std::vector<unsigned char>(2, 0xEE));
    const std::string trace = std::string("ChooseSigner:: ") + c.digest->name + " Not Taken By " +
                              MechanismOf(c.Scheme()).name + "\\n";
    EXPECT_EQ(Containing(token.Trace(), trace).size(), 1u);
    EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_SignInit").empty());
}

// No case while every scheme signs with every digest: the cases come with the
// first scheme that refuses one.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedDigest,
                         ::testing::ValuesIn(test_support::SchemeCases(false)),
                         [](const ::testing::TestParamInfo<SchemeCase>& info) {
                             return test_support::SchemeCaseName(info.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RefusedDigest);

// A kind's scheme whose mechanism is asked for before the key is used, one
// case for each such scheme.
std::vector<SchemeCase> AskedFirst() {
    std::vector<SchemeCase> cases;
    std::vector<SchemeKind> seen;
    for (const SchemeCase& c : test_support::SchemeCases(true)) {
        const SchemeKind scheme = c.Scheme();
        if (!MechanismOf(scheme).askedFirst ||
            std::find(seen.begin(), seen.end(), scheme) != seen.end())
            continue;
        seen.push_back(scheme);
        cases.push_back(c);
    }
    return cases;
}

class AbsentMechanism : public Schemes, public ::testing::WithParamInterface<SchemeCase> {};

// Asked before the key is used: the session ends with RC_SIGN_FAILED and the
// trace names what was missing; nothing is signed.
TEST_P(AbsentMechanism, EndsTheSessionWithSignFailed) {
    const SchemeCase& c = GetParam();
    const char* mechanism = MechanismOf(c.Scheme()).name;
    Describe(*KeyOf(*c.kind), mechanism);
    ASSERT_EQ(Discover(ListedKeys::kRsaAndSupportedEc), RC_OK);
    der.assign(2, 0xEE);
    SigningResult result = Sign(c.digest->digest, c.rsaPss);
    EXPECT_EQ(result.end, SigningEnd::kFinished);
    EXPECT_EQ(result.code, RC_SIGN_FAILED);
    EXPECT_EQ(der, std::vector<unsigned char>(2, 0xEE));
    EXPECT_EQ(Containing(token.Trace(),
                         std::string("ChooseSigner:: Mechanism Not Offered: ") + mechanism + "\\n")
                  .size(),
              1u);
    EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_SignInit").empty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, AbsentMechanism, ::testing::ValuesIn(AskedFirst()),
                         [](const ::testing::TestParamInfo<SchemeCase>& info) {
                             return test_support::CaseName(MechanismOf(info.param.Scheme()).name);
                         });

// A key on the token that is not the certificate's kind (a card changed in
// the reader, a token set up wrongly) is never used.
TEST_F(Schemes, KeyOfAnotherKindThanItsCertificateIsNotUsed) {
    signer = fixtures::MakeLeaf(token_testing::TestCa(),
                                fixtures::CertificateOptions()
                                    .Subject("CN", "Mismatch")
                                    .Policy(token_testing::kIdentityPolicy),
                                fixtures::GenerateEcKey(NID_X9_62_prime256v1));
    fixtures::Key rsa = fixtures::GenerateRsaKey(2048);
    fixtures::WriteFile(token.Folder().Path() / "signer.pem",
                        fixtures::CertificatePem(*signer.certificate));
    fixtures::WriteFile(token.Folder().Path() / "other.key", fixtures::PrivateKeyPem(*rsa));
    token.description.Slot(1).Token("Card").UserPin(kPin);
    token.description.Certificate("signer.pem").Id({0x01});
    token.description.Key("other.key").Id({0x01});
    token.Bind();
    ASSERT_EQ(Discover(ListedKeys::kRsaAndSupportedEc), RC_OK);
    EXPECT_EQ(Sign(SignatureDigest::kSha256, false).code, RC_SIGN_FAILED);
    EXPECT_EQ(Containing(token.Trace(), "ChooseSigner:: Key Is RSA, Certificate Is EC P-256\\n").size(),
              1u);
    EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_SignInit").empty());
}

}  // namespace
