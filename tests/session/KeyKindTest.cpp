// The key kinds through the real DLL under Wine: PenmarkSignText signs with
// ECDSA on each curve and with RSASSA-PSS, with every digest; a token without
// the mechanism ends the session with RC_SIGN_FAILED; the original exports
// never list an EC certificate. Signatures are checked with OpenSSL here and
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
#include "tests/support/Signatures.h"
#include "tests/support/TableRows.h"
#include "tests/support/TestToken.h"

using session_testing::Returned;
using session_testing::TextSession;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "Signed with the card's own kind of key.\r\n";

enum class Key { kRsa, kP256, kP384, kP521 };
const char* const kKeyNames[] = {"Rsa", "P256", "P384", "P521"};

// One signer per key kind for the whole program: keys are slow to make.
const fixtures::Credential& SignerWith(Key key) {
    static std::map<Key, fixtures::Credential> made;
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    const int curves[] = {0, NID_X9_62_prime256v1, NID_secp384r1, NID_secp521r1};
    fixtures::Key subject = key == Key::kRsa ? fixtures::GenerateRsaKey(2048)
                                             : fixtures::GenerateEcKey(curves[static_cast<int>(key)]);
    return made
        .emplace(key, fixtures::MakeLeaf(token_testing::TestCa(),
                                         fixtures::CertificateOptions()
                                             .Subject("CN", kKeyNames[static_cast<int>(key)])
                                             .Policy(kIdentityPolicy),
                                         std::move(subject)))
        .first->second;
}

void Describe(TestToken& token, Key key, const std::string& absent = "") {
    const fixtures::Credential& signer = SignerWith(key);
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
    std::filesystem::create_directories("outputs");
    std::string base = "outputs/" + name + (certtoolReadsIt ? "" : ".openssl-only");
    std::ofstream(base + ".der", std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    std::ofstream(base + ".txt", std::ios::binary).write(kText, std::strlen(kText));
    fixtures::WriteFile("outputs/ca.pem",
                        fixtures::CertificatePem(*token_testing::TestCa().certificate));
}

// (key, PSS flag, digest)
using SchemeParam = std::tuple<Key, bool, const DigestRow*>;
class Scheme : public ::testing::TestWithParam<SchemeParam> {};

TEST_P(Scheme, SignsWithTheKeysSchemeAndNamesIt) {
    const Key key = std::get<0>(GetParam());
    const bool pss = std::get<1>(GetParam());
    const DigestRow& digest = *std::get<2>(GetParam());
    TestToken token;
    Describe(token, key);
    TextSession session(kText, digest.hostCode,
                        PENMARK_FLAG_DER_OUTPUT | (pss ? PENMARK_FLAG_RSA_PSS : 0));
    HWND window = session.Ready("1234");
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);

    test_support::Pkcs7 p7 = test_support::ParsePkcs7(out.bytes);
    ASSERT_TRUE(p7);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), digest.Nid());
    const int algorithm = OBJ_obj2nid(info->digest_enc_alg->algorithm);
    auto signInit = fixtures::CallsOf(token.Journal(), "C_SignInit");
    ASSERT_EQ(signInit.size(), 1u);
    if (key == Key::kRsa) {
        EXPECT_EQ(algorithm, NID_rsassaPss);
        EXPECT_EQ(signInit[0].Field("mechanism"), "0xd");
        EXPECT_NE(signInit[0].Field("pss").find("salt:" + std::to_string(digest.size)),
                  std::string::npos)
            << signInit[0].text;
    } else {
        EXPECT_EQ(algorithm, digest.ecdsaNid);
        EXPECT_EQ(info->digest_enc_alg->parameter, nullptr);
        EXPECT_EQ(signInit[0].Field("mechanism"), "0x1041");
    }
    EXPECT_EQ(
        test_support::VerifyInProcess(out.bytes, kText, token_testing::TestCa().certificate.get()),
        "");
    WriteForTools(std::string(kKeyNames[static_cast<int>(key)]) + (pss ? "Pss" : "") +
                      test_support::CaseName(digest.name),
                  out.bytes, !(key == Key::kRsa && digest.digest != SignatureDigest::kSha256));
}

std::string SchemeName(const ::testing::TestParamInfo<SchemeParam>& info) {
    return std::string(kKeyNames[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) ? "Pss" : "") +
           test_support::CaseName(std::get<2>(info.param)->name);
}

INSTANTIATE_TEST_SUITE_P(Pss, Scheme,
                         ::testing::Combine(::testing::Values(Key::kRsa), ::testing::Values(true),
                                            ::testing::ValuesIn(test_support::EveryDigest())),
                         SchemeName);
INSTANTIATE_TEST_SUITE_P(Ecdsa, Scheme,
                         ::testing::Combine(::testing::Values(Key::kP256, Key::kP384, Key::kP521),
                                            ::testing::Values(false),
                                            ::testing::ValuesIn(test_support::EveryDigest())),
                         SchemeName);

// The mechanism is asked for before the key is used: a token without it ends
// the session by itself with RC_SIGN_FAILED once Sign is pressed.
TEST(Mechanism, MissingOneEndsWithSignFailed) {
    struct {
        Key key;
        unsigned int flags;
        const char* absent;
    } cases[] = {{Key::kP256, 0, "CKM_ECDSA"}, {Key::kRsa, PENMARK_FLAG_RSA_PSS, "CKM_RSA_PKCS_PSS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.absent);
        TestToken token;
        Describe(token, c.key, c.absent);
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
    Describe(token, Key::kP256);
    session_testing::SessionRun run(session_testing::Kind::Identity, kText);
    session_testing::Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_NO_CERTIFICATES);
    EXPECT_TRUE(outcome.untouched);
    EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_Login").empty());
}

}  // namespace
