// The core's two outputs: the DER road signs as the request's options say, the
// base64 road stays the old interface's whatever they say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signing/Discovery.h"
#include "signing/Signing.h"
#include "tests/support/Notices.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using token_testing::TestToken;

namespace {

// One row of the test: which output is asked for, the key size, and what the signature and the
// token's journal must then show. The options in the request are the same for both rows, so the
// expected values differ where the base64 road ignores them.
struct RoadCase {
    const char* name;
    bool der;  // the DER road, with the options below; else the base64 road
    int bits;
    int nid;  // the digest the signature carries
    bool essAttribute;
    size_t mechanismQueries;  // C_GetMechanismInfo calls
};

class OutputRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(OutputRoad, SignsAsTheRoadSays) {
    const RoadCase& c = GetParam();
    TestToken token;
    fixtures::Credential signer = fixtures::MakeLeaf(
        token_testing::TestCa(),
        fixtures::CertificateOptions().Subject("CN", "Road").Policy(token_testing::kIdentityPolicy),
        c.bits);
    fixtures::WriteFile(token.Folder().Path() / "road.pem",
                        fixtures::CertificatePem(*signer.certificate));
    fixtures::WriteFile(token.Folder().Path() / "road.key", fixtures::PrivateKeyPem(*signer.key));
    token.description.Slot(1).Token("Card").UserPin("1234").Digests("sha1 sha384");
    token.description.Certificate("road.pem").Key("road.key");
    token.Bind();

    // Locals go in reverse order, so the library use ends before the token whose folder and
    // description it works on.
    CertificateTable table;
    test_support::RecordedNotices notices;
    TokenLibraryUse library;
    ASSERT_EQ(DiscoverCertificates(library, kIdentityCertificate, ListedKeys::kAllButEc, table,
                                   notices),
              RC_OK);
    ASSERT_EQ(table.size(), 1u);
    // The length is given because of the NUL inside: without it the string would end after "Road",
    // 4 bytes instead of 12, and a text cut at the NUL would go unnoticed.
    const std::string text("Road\0 text.\n", 12);
    // The filler and the -7 below are marks that show whether the base64 output was written.
    std::vector<char> output(16 * 1024, '#');
    int outputLength = -7;
    std::vector<unsigned char> der;
    HostRequest request;
    request.text = text.data();
    request.textLength = text.size();
    request.signature = output.data();
    request.signatureLength = &outputLength;
    // Set for both rows: the DER row must come out with SHA-384 and the attribute, the base64 row
    // with SHA-1 and without it.
    request.options.digest = SignatureDigest::kSha384;
    request.options.signingCertificateV2 = true;
    request.options.outputLimit = kNoOutputLimit;
    request.signer.signatureRoom = kSignatureRoom4096;
    // A non-null der is what selects the DER road; the host's buffer and length cell stay in the
    // request either way.
    if (c.der) request.der = &der;
    SigningResult result = SignWithEntry(table[0], request, "1234");
    ASSERT_EQ(result.end, SigningEnd::kFinished);
    ASSERT_EQ(result.code, RC_OK);

    if (c.der) {
        EXPECT_EQ(outputLength, -7) << "the base64 output is left alone";
        EXPECT_EQ(output[0], '#');
    } else {
        EXPECT_TRUE(der.empty());
        // No length is passed, so the text's end is the NUL that signing wrote over the filler.
        der = test_support::DecodeBase64(output.data());
    }
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), c.nid);
    EXPECT_EQ(PKCS7_get_signed_attribute(info, NID_id_smime_aa_signingCertificateV2) != nullptr,
              c.essAttribute);
    // An RSA signature is as long as its modulus: 4096 bits give 512 bytes, 2048 give 256.
    EXPECT_EQ(ASN1_STRING_length(info->enc_digest), c.bits / 8);
    EXPECT_EQ(test_support::VerifyInProcess(der, text, token_testing::TestCa().certificate.get()),
              "");
    auto journal = token.Journal();
    // The journal also covers the discovery above, so a query made there would count too.
    EXPECT_EQ(fixtures::CallsOf(journal, "C_GetMechanismInfo").size(), c.mechanismQueries);
    auto inits = fixtures::CallsOf(journal, "C_DigestInit");
    ASSERT_EQ(inits.size(), 1u);
    // The mechanism numbers are PKCS #11's: 0x260 is CKM_SHA384, 0x220 is CKM_SHA_1. The token
    // thus hashed with the digest that the signature names.
    EXPECT_EQ(inits[0].Field("mechanism"), c.der ? "0x260" : "0x220");
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OutputRoad,
    ::testing::Values(RoadCase{"DerAsTheOptionsSay", true, 4096, NID_sha384, true, 1},
                      RoadCase{"Base64AsBefore", false, 2048, NID_sha1, false, 0}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

}  // namespace
