// The key kinds through the real DLL under Wine: PenmarkSignText signs with
// each kind's scheme by every digest it takes, case by case from the tables
// (ECDSA on each curve, RSASSA-PSS); a token without the mechanism ends the
// session with RC_SIGN_FAILED; the original exports never list an EC
// certificate. Signatures are checked with OpenSSL here and
// written out for the command-line verifiers (verify-outputs.sh).
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/objects.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

#include "crypto/Digests.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/SchemeCases.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using session_testing::Returned;
using session_testing::TextSession;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "Signed with the card's own kind of key.\r\n";

// One signer per key kind for the whole program: keys are slow to make.
const fixtures::Credential& SignerWith(const KeyKindRow& kind) {
    static std::map<const KeyKindRow*, fixtures::Credential> made;
    auto found = made.find(&kind);
    if (found != made.end()) return found->second;
    return made
        .emplace(
            &kind,
            fixtures::MakeLeaf(
                token_testing::TestCa(),
                fixtures::CertificateOptions().Subject("CN", kind.name).Policy(kIdentityPolicy),
                test_support::KeyOfKind(kind)))
        .first->second;
}

const KeyKindRow& Kind(KeyKind kind) {
    for (const KeyKindRow* row : test_support::EveryKeyKind())
        if (row->kind == kind) return *row;
    return *test_support::EveryKeyKind().back();
}

void Describe(TestToken& token, const KeyKindRow& kind, const std::string& absent = "") {
    const fixtures::Credential& signer = SignerWith(kind);
    fixtures::WriteFile(token.Folder().Path() / "signer.pem",
                        fixtures::CertificatePem(*signer.certificate));
    fixtures::WriteFile(token.Folder().Path() / "signer.key", fixtures::PrivateKeyPem(*signer.key));
    token.description.Slot(2).Token("Card").UserPin("1234").Digests("all");
    if (!absent.empty()) token.description.MechanismsAbsent(absent);
    token.description.Certificate("signer.pem");
    token.description.Certificate(token.CaCertificate());
    token.description.Key("signer.key");
    token.Write();
}

// For the command-line verifiers. certtool takes every RSASSA-PSS signer info
// for SHA-256, whatever its parameters: the others go to openssl alone.
void WriteForTools(const std::string& name, const std::vector<unsigned char>& der,
                   bool certtoolReadsIt) {
    std::string base = std::string(session_testing::OutputFolder()) + "/" + name +
                       (certtoolReadsIt ? "" : ".openssl-only");
    std::ofstream(base + ".der", std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    std::ofstream(base + ".txt", std::ios::binary).write(kText, std::strlen(kText));
    fixtures::WriteFile("outputs/ca.pem",
                        fixtures::CertificatePem(*token_testing::TestCa().certificate));
}

// What each scheme's signer info says of it and what the token was asked; a
// scheme this test does not know fails here until its case is written.
void ExpectSchemeNamed(SchemeKind scheme, const DigestRow& digest, const PKCS7_SIGNER_INFO& info,
                       const fixtures::JournalEntry& signInit) {
    const int algorithm = OBJ_obj2nid(info.digest_enc_alg->algorithm);
    switch (scheme) {
        case SchemeKind::kRsaPss:
            EXPECT_EQ(algorithm, NID_rsassaPss);
            EXPECT_EQ(signInit.Field("mechanism"), "0xd");
            EXPECT_NE(signInit.Field("pss").find("salt:" + std::to_string(digest.size)),
                      std::string::npos)
                << signInit.text;
            return;
        case SchemeKind::kEcdsa:
            EXPECT_EQ(algorithm, digest.ecdsaNid);
            EXPECT_EQ(info.digest_enc_alg->parameter, nullptr);
            EXPECT_EQ(signInit.Field("mechanism"), "0x1041");
            return;
        case SchemeKind::kRsaPkcs1:  // the original road, with every digest in sign_text_test
        case SchemeKind::kNone:
            break;
    }
    ADD_FAILURE() << "no expectation for the scheme of " << MechanismOf(scheme).name;
}

// Every case of the tables but the original road's scheme.
std::vector<test_support::SchemeCase> SchemeCasesBeyondTheOriginal() {
    std::vector<test_support::SchemeCase> cases;
    for (const test_support::SchemeCase& c : test_support::SchemeCases(true))
        if (c.Scheme() != SchemeKind::kRsaPkcs1) cases.push_back(c);
    return cases;
}

class Scheme : public ::testing::TestWithParam<test_support::SchemeCase> {};

TEST_P(Scheme, SignsWithTheKindsSchemeAndNamesIt) {
    const test_support::SchemeCase& c = GetParam();
    const DigestRow& digest = *c.digest;
    TestToken token;
    Describe(token, *c.kind);
    TextSession session(kText, digest.hostCode,
                        PENMARK_FLAG_DER_OUTPUT | (c.rsaPss ? PENMARK_FLAG_RSA_PSS : 0));
    HWND window = session.Ready("1234");
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);

    test_support::Pkcs7 p7 = test_support::ParsePkcs7(out.bytes);
    ASSERT_TRUE(p7);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), digest.Nid());
    auto signInit = fixtures::CallsOf(token.Journal(), "C_SignInit");
    ASSERT_EQ(signInit.size(), 1u);
    ExpectSchemeNamed(c.Scheme(), digest, *info, signInit[0]);
    EXPECT_EQ(
        test_support::VerifyInProcess(out.bytes, kText, token_testing::TestCa().certificate.get()),
        "");
    WriteForTools(
        test_support::SchemeCaseName(c), out.bytes,
        !(c.Scheme() == SchemeKind::kRsaPss && digest.digest != SignatureDigest::kSha256));
}

INSTANTIATE_TEST_SUITE_P(Tables, Scheme, ::testing::ValuesIn(SchemeCasesBeyondTheOriginal()),
                         [](const ::testing::TestParamInfo<test_support::SchemeCase>& info) {
                             return test_support::SchemeCaseName(info.param);
                         });

// The mechanism is asked for before the key is used: a token without it ends
// the session by itself with RC_SIGN_FAILED once Sign is pressed.
TEST(Mechanism, MissingOneEndsWithSignFailed) {
    struct {
        KeyKind kind;
        unsigned int flags;
        const char* absent;
    } cases[] = {{KeyKind::kEcP256, 0, "CKM_ECDSA"},
                 {KeyKind::kRsa, PENMARK_FLAG_RSA_PSS, "CKM_RSA_PKCS_PSS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.absent);
        TestToken token;
        Describe(token, Kind(c.kind), c.absent);
        TextSession session(kText, PENMARK_DIGEST_SHA256, c.flags);
        HWND window = session.Ready("1234");
        ASSERT_NE(window, nullptr);
        driver::Click(window, IDOK);
        Returned out = session.Wait();
        EXPECT_EQ(out.result, RC_SIGN_FAILED);
        EXPECT_TRUE(out.nullOnFailure);
        EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_SignInit").empty());
    }
}

// The original exports list no EC certificate: a token that holds only EC
// certificates of the kind ends the session by itself as one without any.
TEST(OriginalExports, EcOnlyTokenHasNoCertificates) {
    TestToken token;
    Describe(token, Kind(KeyKind::kEcP256));
    session_testing::SessionRun run(session_testing::Kind::Identity, kText);
    session_testing::Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_NO_CERTIFICATES);
    EXPECT_TRUE(outcome.untouched);
    EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_Login").empty());
}

}  // namespace
