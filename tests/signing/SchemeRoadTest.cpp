// The key kinds through the core: which certificates each interface lists,
// the scheme each key signs with (PKCS#1 v1.5, RSASSA-PSS, ECDSA on each
// curve) with every digest, what the structure says of it, and a token that
// lacks the scheme's mechanism.
#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "crypto/OpenSslOwners.h"
#include "signing/Discovery.h"
#include "signing/Signing.h"
#include "tests/support/Notices.h"
#include "tests/support/Signatures.h"
#include "tests/support/TableRows.h"
#include "tests/support/TestToken.h"

using token_testing::Containing;
using token_testing::TestToken;

namespace {

constexpr const char* kPin = "1234";

enum class Key { kRsa, kP256, kP384, kP521, kSecp256k1 };

fixtures::Key MakeKey(Key key) {
    switch (key) {
        case Key::kP256:
            return fixtures::GenerateEcKey(NID_X9_62_prime256v1);
        case Key::kP384:
            return fixtures::GenerateEcKey(NID_secp384r1);
        case Key::kP521:
            return fixtures::GenerateEcKey(NID_secp521r1);
        case Key::kSecp256k1:
            return fixtures::GenerateEcKey(NID_secp256k1);
        case Key::kRsa:
            break;
    }
    return fixtures::GenerateRsaKey(2048);
}

// One token with one identity certificate of the key kind and its key.
class Schemes : public ::testing::Test {
  protected:
    void Describe(Key key, const std::string& absent = "") {
        signer = fixtures::MakeLeaf(
            token_testing::TestCa(),
            fixtures::CertificateOptions().Subject("CN", "Scheme").Policy(token_testing::kIdentityPolicy),
            MakeKey(key));
        fixtures::WriteFile(token.Folder().Path() / "signer.pem",
                            fixtures::CertificatePem(*signer.certificate));
        fixtures::WriteFile(token.Folder().Path() / "signer.key",
                            fixtures::PrivateKeyPem(*signer.key));
        token.description.Slot(1).Token("Card").UserPin(kPin).Digests("all");
        if (!absent.empty()) token.description.MechanismsAbsent(absent);
        token.description.Certificate("signer.pem").Key("signer.key");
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

struct ListCase {
    const char* name;
    Key key;
    ResultCode oldInterface;  // what discovery gives the original exports
    ResultCode second;        // and PenmarkSignText
};

class Listing : public Schemes, public ::testing::WithParamInterface<ListCase> {};

TEST_P(Listing, EachInterfaceListsTheKeysItSignsWith) {
    const ListCase& c = GetParam();
    Describe(c.key);
    EXPECT_EQ(Discover(ListedKeys::kAllButEc), c.oldInterface);
    EXPECT_EQ(Discover(ListedKeys::kRsaAndSupportedEc), c.second);
    if (c.key == Key::kSecp256k1) {
        EXPECT_EQ(Containing(token.Trace(), "EC curve secp256k1 not supported").size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Listing,
    ::testing::Values(ListCase{"Rsa", Key::kRsa, RC_OK, RC_OK},
                      ListCase{"P256", Key::kP256, RC_NO_CERTIFICATES, RC_OK},
                      ListCase{"P384", Key::kP384, RC_NO_CERTIFICATES, RC_OK},
                      ListCase{"P521", Key::kP521, RC_NO_CERTIFICATES, RC_OK},
                      ListCase{"OtherCurve", Key::kSecp256k1, RC_NO_CERTIFICATES,
                               RC_NO_CERTIFICATES}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

struct SchemeCase {
    Key key;
    bool rsaPss;
    SignatureDigest digest;
};

std::string SchemeName(const ::testing::TestParamInfo<SchemeCase>& info) {
    const char* keys[] = {"Rsa", "P256", "P384", "P521", "Secp256k1"};
    std::string name = keys[static_cast<int>(info.param.key)];
    if (info.param.rsaPss) name += "Pss";
    return name + test_support::CaseName(DigestFacts(info.param.digest).name);
}

class SchemeRoad : public Schemes, public ::testing::WithParamInterface<SchemeCase> {};

// The structure names what was done, and verifiers that are not ours agree.
TEST_P(SchemeRoad, SignsWithTheKeysSchemeAndVerifies) {
    const SchemeCase& c = GetParam();
    Describe(c.key);
    ASSERT_EQ(Discover(ListedKeys::kRsaAndSupportedEc), RC_OK);
    SigningResult result = Sign(c.digest, c.rsaPss);
    ASSERT_EQ(result.code, RC_OK);

    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
    const DigestRow& digest = DigestFacts(c.digest);
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), digest.Nid());
    const X509_ALGOR* algorithm = info->digest_enc_alg;
    auto journal = token.Journal();
    auto signInit = fixtures::CallsOf(journal, "C_SignInit");
    ASSERT_EQ(signInit.size(), 1u);
    if (c.key != Key::kRsa) {
        EXPECT_EQ(OBJ_obj2nid(algorithm->algorithm), digest.ecdsaNid);
        EXPECT_EQ(algorithm->parameter, nullptr) << "ecdsa-with-SHA* has no parameters";
        EXPECT_EQ(signInit[0].Field("mechanism"), "0x1041");
        // A DER ECDSA-Sig-Value, not the token's r‖s.
        const unsigned char* cursor = ASN1_STRING_get0_data(info->enc_digest);
        OwnedEcdsaSignature value(
            d2i_ECDSA_SIG(nullptr, &cursor, ASN1_STRING_length(info->enc_digest)));
        EXPECT_TRUE(value);
    } else if (c.rsaPss) {
        EXPECT_EQ(OBJ_obj2nid(algorithm->algorithm), NID_rsassaPss);
        ASSERT_NE(algorithm->parameter, nullptr);
        OwnedPssParameters pss(static_cast<RSA_PSS_PARAMS*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(RSA_PSS_PARAMS), algorithm->parameter)));
        ASSERT_TRUE(pss);
        // DER leaves out the defaults: SHA-1, MGF1 with SHA-1, a 20-byte salt.
        const bool sha1 = c.digest == SignatureDigest::kSha1;
        EXPECT_EQ(pss->hashAlgorithm == nullptr, sha1);
        EXPECT_EQ(pss->maskGenAlgorithm == nullptr, sha1);
        EXPECT_EQ(pss->saltLength == nullptr, sha1);
        if (!sha1) {
            EXPECT_EQ(OBJ_obj2nid(pss->hashAlgorithm->algorithm), digest.Nid());
            EXPECT_EQ(OBJ_obj2nid(pss->maskGenAlgorithm->algorithm), NID_mgf1);
            EXPECT_EQ(ASN1_INTEGER_get(pss->saltLength), static_cast<long>(digest.size));
        }
        char expected[64];
        std::snprintf(expected, sizeof(expected), "hash:0x%lx,mgf:0x%lx,salt:%zu",
                      digest.tokenMechanism, digest.tokenMgf1, digest.size);
        EXPECT_EQ(signInit[0].Field("pss"), expected);
    } else {
        EXPECT_EQ(OBJ_obj2nid(algorithm->algorithm), NID_rsaEncryption);
        EXPECT_EQ(signInit[0].Field("mechanism"), "0x1");
    }
    X509* ca = token_testing::TestCa().certificate.get();
    EXPECT_EQ(test_support::VerifyInProcess(der, kText, ca), "");
#ifndef _WIN32
    // certtool takes any RSASSA-PSS signer info for SHA-256 with MGF1-SHA-256;
    // it refuses OpenSSL's own PSS signatures with other digests alike.
    const bool certtool = !(c.key == Key::kRsa && c.rsaPss && c.digest != SignatureDigest::kSha256);
    EXPECT_EQ(test_support::VerifyWithTools(der, kText, ca, token.Folder().Path().string(), certtool),
              "");
#endif
}

std::vector<SchemeCase> AllSchemes() {
    std::vector<SchemeCase> cases;
    for (const DigestRow* row : test_support::EveryDigest()) {
        cases.push_back({Key::kRsa, true, row->digest});
        for (Key key : {Key::kP256, Key::kP384, Key::kP521})
            cases.push_back({key, false, row->digest});
    }
    cases.push_back({Key::kRsa, false, SignatureDigest::kSha256});
    // The PSS flag means nothing to an EC key.
    cases.push_back({Key::kP256, true, SignatureDigest::kSha256});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SchemeRoad, ::testing::ValuesIn(AllSchemes()), SchemeName);

struct AbsentCase {
    const char* name;
    Key key;
    bool rsaPss;
    const char* absent;
    const char* trace;
};

class AbsentMechanism : public Schemes, public ::testing::WithParamInterface<AbsentCase> {};

// Asked before the key is used: the session ends with RC_SIGN_FAILED and the
// trace names what was missing; nothing is signed.
TEST_P(AbsentMechanism, EndsTheSessionWithSignFailed) {
    const AbsentCase& c = GetParam();
    Describe(c.key, c.absent);
    ASSERT_EQ(Discover(ListedKeys::kRsaAndSupportedEc), RC_OK);
    der.assign(2, 0xEE);
    SigningResult result = Sign(SignatureDigest::kSha256, c.rsaPss);
    EXPECT_EQ(result.end, SigningEnd::kFinished);
    EXPECT_EQ(result.code, RC_SIGN_FAILED);
    EXPECT_EQ(der, std::vector<unsigned char>(2, 0xEE));
    EXPECT_EQ(Containing(token.Trace(), c.trace).size(), 1u);
    EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_SignInit").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbsentMechanism,
    ::testing::Values(AbsentCase{"Ecdsa", Key::kP384, false, "CKM_ECDSA",
                                 "ChooseSigner:: Mechanism Not Offered: CKM_ECDSA\\n"},
                      AbsentCase{"Pss", Key::kRsa, true, "CKM_RSA_PKCS_PSS",
                                 "ChooseSigner:: Mechanism Not Offered: CKM_RSA_PKCS_PSS\\n"}),
    [](const ::testing::TestParamInfo<AbsentCase>& info) { return std::string(info.param.name); });

// A key on the token that is not the certificate's kind (a card changed in
// the reader, a token set up wrongly) is never used.
TEST_F(Schemes, KeyOfAnotherKindThanItsCertificateIsNotUsed) {
    signer = fixtures::MakeLeaf(
        token_testing::TestCa(),
        fixtures::CertificateOptions().Subject("CN", "Mismatch").Policy(token_testing::kIdentityPolicy),
        MakeKey(Key::kP256));
    fixtures::Key rsa = MakeKey(Key::kRsa);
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
