// The detached SignedData made on the token: its layout read back with OpenSSL,
// what the token was given, the certificate chain, every failure, and
// verification by verifiers that are not ours.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pkcs7/Pkcs7.h"
#include "tests/pkcs7/LimitedSha1.h"
#include "signing/Request.h"
#include "signing/TokenIssuers.h"
#include "signing/TokenSigner.h"
#include "tests/support/Signatures.h"
#include "tests/support/TableRows.h"
#include "tests/support/TestToken.h"
#include "token/CertificateObject.h"
#include "token/CertificateSearch.h"
#include "token/IssuerLookup.h"
#include "token/KeyLookup.h"

using fixtures::Calls;
using token_testing::Containing;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

// Mixed line ends, a tab and a trailing newline make a signer that tidies or re-encodes the text
// give another digest. The text holds no NUL, so strlen and the std::string made from it cover the
// same bytes.
constexpr const char* kText = "Pay 100 to Jane Doe.\r\nThank you.\t\n";
// The 15 bytes that stand before a SHA-1 digest in the DigestInfo the token signs. The layout test
// resizes a copy to 35 and writes the 20 digest bytes at offset 15, so a header of another length
// would break both numbers.
const std::vector<unsigned char> kDigestInfoHeader = {
    0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

// The buffer starts zeroed, so a certificate without a common name gives an empty string instead
// of stray bytes. A name longer than 63 characters comes back cut, which is ample for the short
// names compared here.
std::string Cn(const X509* certificate) {
    char text[64] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, text,
                              sizeof(text));
    return text;
}

// OpenSSL allocates the buffer because the pointer goes in null, so it is released with
// OPENSSL_free after the copy. A failed encoding has a length of zero or less and gives an empty
// vector.
std::vector<unsigned char> Der(const X509_ATTRIBUTE* attribute) {
    unsigned char* bytes = nullptr;
    int length = i2d_X509_ATTRIBUTE(attribute, &bytes);
    std::vector<unsigned char> der(bytes, bytes + (length > 0 ? length : 0));
    OPENSSL_free(bytes);
    return der;
}

// A token on slot 1 holding a signer's certificate and key (and whatever else
// a test adds), a logged-in session on it, and the signature's output.
class Signing : public ::testing::Test {
  protected:
    // A short 1024-bit key keeps the many tests quick. A test that needs another key or
    // certificate replaces signer before it stores the files, since the token works from the files
    // and not from this object.
    void SetUp() override { signer = MakeSigner("Signer", 1024); }
    fixtures::Credential MakeSigner(const std::string& name, int bits) {
        return fixtures::MakeLeaf(
            token_testing::TestCa(),
            fixtures::CertificateOptions().Subject("CN", name).Policy(kIdentityPolicy), bits);
    }
    // Writes a credential's PEM files (NAME.pem, NAME.key) into the token's
    // folder; returns the certificate's file name.
    std::string Store(const std::string& name, const fixtures::Credential& credential) {
        fixtures::WriteFile(token.Folder().Path() / (name + ".pem"),
                            fixtures::CertificatePem(*credential.certificate));
        // A credential may come without its private key, as the second CA of the cycle in Chains
        // does. Then the certificate is written alone and no key file must be named in the token's
        // description.
        if (credential.key)
            fixtures::WriteFile(token.Folder().Path() / (name + ".key"),
                                fixtures::PrivateKeyPem(*credential.key));
        return name + ".pem";
    }
    // The signer's token: user PIN 1234, and its identity key with PIN 123456.
    void DescribeSigner(bool identityKey = false) {
        // The description names files and Store writes them, so the two must agree on "signer".
        // The tests add whatever else the token holds after this call and before Open, which
        // starts the token.
        Store("signer", signer);
        token.description.Slot(1).Token("Signing").UserPin("1234").IdentityPin("123456");
        token.description.Certificate("signer.pem");
        token.description.Key("signer.key");
        // A private object cannot be seen before login, so a key meant for the road without login
        // is made public as well as marked. Open(false) then finds it by that mark.
        if (identityKey) token.description.Private(false).Flag("CKA_IDENTITY_KEY", true);
    }
    // Brings the token to the state Sign needs: started, a read-write session open, logged in if
    // asked, and key set to the signer's private key. The key is reached through the certificate,
    // so the certificate is searched for first.
    void Open(bool login = true) {
        token.Start();
        ASSERT_EQ(tokenLibrary.C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                             nullptr, &session),
                  CKR_OK);
        CK_UTF8CHAR pin[] = "1234";
        if (login) {
            ASSERT_EQ(tokenLibrary.C_Login(session, CKU_USER, pin, 4), CKR_OK);
        }
        CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
        // The template asks for a certificate and nothing more, and one handle is taken. A token
        // with several certificates must therefore have the signer's described first, as the tests
        // do, or the key lookup would start from a CA's certificate.
        CK_ATTRIBUTE search[] = {{CKA_CLASS, &certificateClass, sizeof(certificateClass)}};
        CK_OBJECT_HANDLE object = 0;
        CK_ULONG found = 0;
        tokenLibrary.C_FindObjectsInit(session, search, 1);
        tokenLibrary.C_FindObjects(session, &object, 1, &found);
        // PKCS#11 allows one active search in a session, so this one is ended before the session
        // goes to FindPrivateKey. The results of the three search calls are not looked at singly;
        // a failure shows as found staying 0.
        tokenLibrary.C_FindObjectsFinal(session);
        ASSERT_EQ(found, 1u);
        // After a login the key is matched to the certificate by its ID. Without one the search
        // goes by the identity mark, which DescribeSigner(true) and the IdentityPath test put on
        // the key.
        ASSERT_EQ(FindPrivateKey(session, &key, object, login ? ById : IdentityMarked), RC_OK);
    }
    // Signs `text` with the signer's certificate, which stays the test's.
    ResultCode Sign(const std::string& text, bool identityPin = false, const char* pin = "") {
        // Fills the 65,536 bytes with a marker and sets an impossible length, so OutputUntouched
        // can tell a failure that wrote something from one that did not. The last byte is NUL so
        // the buffer can be read as a string even then.
        output.assign(64 * 1024, '#');
        output.back() = '\0';
        outputLength = -7;
        // The PIN goes on to the signer only with identityPin set; otherwise a null own PIN
        // selects the login road and the pin argument has no effect. An empty PIN with identityPin
        // set is still the own-PIN road, because the pointer is not null.
        TokenSigner tokenSigner = Pkcs1Signer(identityPin ? pin : nullptr);
        TokenIssuers issuers(session);
        return GetPkcs7Signature(tokenSigner, issuers,
                                 reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                 output.data(), &outputLength);
    }
    // The original road's signer for the signer's key: PKCS#1 v1.5, logged in
    // or with the key's own PIN.
    TokenSigner Pkcs1Signer(const char* ownPin = nullptr,
                            size_t signatureRoom = kSignatureRoom2048) {
        // Binds the session and key found by Open to the certificate held by the fixture, so Open
        // must have run before a signature is made. Builder passes a larger signatureRoom for
        // 4096-bit keys; the default suits 2048 bits and less.
        return TokenSigner(session, key, *signer.certificate, MakeScheme(SchemeKind::kRsaPkcs1),
                           signatureRoom, ownPin);
    }
    // Looks at the second byte from the end because Sign itself puts a NUL in the last one. Both
    // ends of the buffer and the length must still hold what Sign put there.
    bool OutputUntouched() const {
        return outputLength == -7 && output[0] == '#' && output[output.size() - 2] == '#';
    }
    std::vector<unsigned char> Der() const { return test_support::DecodeBase64(output.data()); }
    // Verified by OpenSSL in process and, natively, by the command-line tools.
    void ExpectVerifies(const std::string& text, X509* ca) {
        // The verifiers answer with a string that is empty on success, so a failing test prints
        // the reason. Tests that want a refusal compare with the empty string by EXPECT_NE.
        EXPECT_EQ(test_support::VerifyInProcess(Der(), text, ca), "");
#ifndef _WIN32
        EXPECT_EQ(test_support::VerifyWithTools(Der(), text, ca, token.Folder().Path().string()),
                  "");
#endif
    }
    // Hides fixtures::CallsOf inside the fixture, which is why tests that need the calls' fields
    // write the namespace out. This one gives the count over the journal as it stands now,
    // including calls made by earlier signatures in the same test.
    size_t CallsOf(const std::string& function) const {
        return fixtures::CallsOf(token.Journal(), function).size();
    }

    TestToken token;
    fixtures::Credential signer;
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE key = 0;
    std::vector<char> output;
    int outputLength = 0;
};

// The parameter is the RSA key's length in bits. It also fixes the signature's length, 1024 / 8 =
// 128 bytes or 2048 / 8 = 256.
class SignatureLayout : public Signing, public ::testing::WithParamInterface<int> {};

// Signs once, then checks from the outside in: the base64 text, the SignedData, its single signer
// info, the signed attributes, the bytes inside the RSA signature, and finally the token's
// journal. Each later part uses pointers into p7, which must stay alive to the end.
TEST_P(SignatureLayout, ReadsBackAsTheDetachedSignedDataItMustBe) {
    // Replaces the 1024-bit signer from SetUp, and must come before DescribeSigner writes the
    // certificate and key files. Done later, the token would hold one key and the checks below
    // would use another.
    signer = MakeSigner("Signer", GetParam());
    DescribeSigner();
    token.description.Certificate(token.CaCertificate());
    Open();
    ASSERT_EQ(Sign(kText), RC_OK);

    std::string text = output.data();
    // The length reported leaves out the NUL, so it equals what the string constructor finds.
    // Base64 with padding comes in groups of four characters, and hosts get it as one unbroken
    // line.
    EXPECT_EQ(outputLength, static_cast<int>(text.size()));
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);

    test_support::Pkcs7 p7 = test_support::ParsePkcs7(Der());
    ASSERT_TRUE(p7);
    ASSERT_TRUE(PKCS7_type_is_signed(p7.get()));
    PKCS7_SIGNED* signedData = p7->d.sign;
    EXPECT_EQ(ASN1_INTEGER_get(signedData->version), 1);
    ASSERT_EQ(sk_X509_ALGOR_num(signedData->md_algs), 1);
    X509_ALGOR* digestAlgorithm = sk_X509_ALGOR_value(signedData->md_algs, 0);
    EXPECT_EQ(OBJ_obj2nid(digestAlgorithm->algorithm), NID_sha1);
    EXPECT_EQ(ASN1_TYPE_get(digestAlgorithm->parameter), V_ASN1_NULL);
    EXPECT_TRUE(PKCS7_type_is_data(signedData->contents));
    EXPECT_EQ(signedData->contents->d.data, nullptr) << "detached";
    EXPECT_EQ(signedData->crl, nullptr);
    // The signer comes first and its issuer second. The CA is there because its certificate was
    // put on the token; without it the chain would stop at the signer.
    ASSERT_EQ(sk_X509_num(signedData->cert), 2);
    EXPECT_EQ(Cn(sk_X509_value(signedData->cert, 0)), "Signer");
    EXPECT_EQ(Cn(sk_X509_value(signedData->cert, 1)), "Penmark Test CA");

    ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(signedData->signer_info), 1);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(signedData->signer_info, 0);
    EXPECT_EQ(ASN1_INTEGER_get(info->version), 1);
    // A signer info names its certificate by issuer name and serial number, not by subject. A
    // verifier picks the certificate by this pair, so a mismatch would leave the signature without
    // a signer.
    EXPECT_EQ(X509_NAME_cmp(info->issuer_and_serial->issuer,
                            X509_get_issuer_name(signer.certificate.get())),
              0);
    EXPECT_EQ(ASN1_INTEGER_cmp(info->issuer_and_serial->serial,
                               X509_get0_serialNumber(signer.certificate.get())),
              0);
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), NID_sha1);
    EXPECT_EQ(ASN1_TYPE_get(info->digest_alg->parameter), V_ASN1_NULL);
    EXPECT_EQ(OBJ_obj2nid(info->digest_enc_alg->algorithm), NID_rsaEncryption);
    EXPECT_EQ(ASN1_TYPE_get(info->digest_enc_alg->parameter), V_ASN1_NULL);
    EXPECT_EQ(info->unauth_attr, nullptr);

    // contentType, signingTime, messageDigest, in DER order.
    ASSERT_EQ(sk_X509_ATTRIBUTE_num(info->auth_attr), 3);
    std::vector<int> types, lengths;
    for (int i = 0; i < 3; ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(info->auth_attr, i);
        types.push_back(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)));
        // The leading colons are needed: inside the fixture the name Der means the member that
        // decodes the output, which hides the function taking an attribute.
        lengths.push_back(static_cast<int>(::Der(attribute).size()));
    }
    EXPECT_EQ(types, (std::vector<int>{NID_pkcs9_contentType, NID_pkcs9_signingTime,
                                       NID_pkcs9_messageDigest}));
    // DER sorts a SET OF by the encoded elements. All three begin with the same tag, so the length
    // byte decides: 24, 28 and 35 bytes of content, or 26, 30 and 37 with the two header bytes.
    // The order holds whatever order the attributes were added in.
    EXPECT_EQ(lengths, (std::vector<int>{26, 30, 37}));
    ASN1_TYPE* messageDigest = PKCS7_get_signed_attribute(info, NID_pkcs9_messageDigest);
    unsigned char textDigest[SHA_DIGEST_LENGTH];
    // The digest is taken here from the plain text, apart from the code under test, so the
    // attribute is compared with a value that does not depend on the content pipeline.
    SHA1(reinterpret_cast<const unsigned char*>(kText), std::strlen(kText), textDigest);
    ASSERT_EQ(ASN1_STRING_length(messageDigest->value.octet_string), SHA_DIGEST_LENGTH);
    EXPECT_EQ(std::memcmp(ASN1_STRING_get0_data(messageDigest->value.octet_string), textDigest,
                          SHA_DIGEST_LENGTH),
              0);

    // What the token digested: the 95 bytes of the attribute SET; what it
    // signed: the 35-byte DigestInfo of their SHA-1.
    unsigned char* attributes = nullptr;
    // In the message the attributes carry a context tag, but the signature covers them encoded as
    // a SET. The PKCS7_ATTR_SIGN item gives that second form, so the first byte is 0x31; digesting
    // the bytes as they stand in the message would give another value.
    int attributesLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(info->auth_attr),
                                         &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    ASSERT_EQ(attributesLength, 95);
    EXPECT_EQ(attributes[0], 0x31);
    // 0x5D is 93, the sum of the three attributes, 26 + 30 + 37. With the tag and this length byte
    // the SET takes 95 bytes, the count the token's digest call must show further down.
    EXPECT_EQ(attributes[1], 0x5D);
    std::vector<unsigned char> expected = kDigestInfoHeader;
    expected.resize(35);
    SHA1(attributes, 95, expected.data() + 15);
    OPENSSL_free(attributes);

    EXPECT_EQ(ASN1_STRING_length(info->enc_digest), GetParam() / 8);
    std::vector<unsigned char> recovered(GetParam() / 8);
    size_t recoveredLength = recovered.size();
    // Recovering undoes the RSA step with the certificate's public key and strips the PKCS#1
    // padding. No digest is set on the context, so the whole DigestInfo comes back and not just
    // the digest in it.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(X509_get0_pubkey(signer.certificate.get()), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_verify_recover_init(context.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_verify_recover(context.get(), recovered.data(), &recoveredLength,
                                      ASN1_STRING_get0_data(info->enc_digest),
                                      static_cast<size_t>(ASN1_STRING_length(info->enc_digest))),
              1);
    // The vector was made as long as the key, since recoveredLength goes in as the room available.
    // The call lowers it to the real length, here 35, and without the resize the comparison would
    // include trailing zeros.
    recovered.resize(recoveredLength);
    EXPECT_EQ(recovered, expected) << "the token signed the DigestInfo of the attributes' SHA-1";

    auto journal = token.Journal();
    auto updates = fixtures::CallsOf(journal, "C_DigestUpdate");
    // One update with the 95 attribute bytes shows that the text itself did not go to the token;
    // it reaches the signature through the messageDigest attribute. One signing call with 35 bytes
    // shows that the token got a finished DigestInfo and not the attributes.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].Field("data_len"), "95");
    auto signs = fixtures::CallsOf(journal, "C_Sign");
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(signs[0].Field("data_len"), "35");
    EXPECT_TRUE(fixtures::CallsOf(journal, "C_Logout").empty())
        << "the signer leaves the login to whoever made it";

    ExpectVerifies(kText, token_testing::TestCa().certificate.get());
}

INSTANTIATE_TEST_SUITE_P(KeySizes, SignatureLayout, ::testing::Values(1024, 2048));

// The signingTime of the first signer info, as the library holds it.
const ASN1_TYPE* SigningTimeOf(PKCS7* p7) {
    // The result points into p7 and is valid as long as p7 lives, so the caller must not free it.
    // Null means that there is no signer info or that it has no signing time.
    PKCS7_SIGNER_INFO* signerInfo = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    return signerInfo == nullptr ? nullptr
                                 : PKCS7_get_signed_attribute(signerInfo, NID_pkcs9_signingTime);
}

// The old interface's SignedData as the library's own PKCS#7 signer makes it
// with the key in memory: the same certificates in the same order, SHA-1 with
// RSA, contentType, then the signing time given, then messageDigest. Hosts and
// relying parties hold signatures of this exact shape.
std::vector<unsigned char> ReferenceSignedData(const fixtures::Credential& signer,
                                               const std::vector<X509*>& issuers,
                                               const ASN1_TYPE& signingTime,
                                               const std::string& text) {
    // Follows the library's required order: type, signer info, attributes, certificates, content,
    // then the digest pipeline and the final signature. A step that fails gives an empty vector,
    // which the caller tests for before it compares.
    OwnedPkcs7 p7(PKCS7_new());
    if (!p7 || !PKCS7_set_type(p7.get(), NID_pkcs7_signed)) return {};
    // The signer info belongs to p7 once it is added, so it is not freed here. Adding it also
    // enters SHA-1 among the SignedData's digest algorithms, from which PKCS7_dataInit builds the
    // pipeline.
    PKCS7_SIGNER_INFO* signerInfo =
        PKCS7_add_signature(p7.get(), signer.certificate.get(), signer.key.get(), EVP_sha1());
    if (signerInfo == nullptr ||
        !PKCS7_add_signed_attribute(signerInfo, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                    OBJ_nid2obj(NID_pkcs7_data)) ||
        !PKCS7_add_certificate(p7.get(), signer.certificate.get()))
        return {};
    for (X509* issuer : issuers)
        if (!PKCS7_add_certificate(p7.get(), issuer)) return {};
    // A copy is needed because the attribute takes ownership of the value it is given, while the
    // original still belongs to the parsed signature. After the hand-over the pointer is cleared,
    // so freeing the wrapper does not free the attribute's value too.
    ASN1_TYPE* time = ASN1_TYPE_new();
    if (time == nullptr || !ASN1_TYPE_set1(time, signingTime.type, signingTime.value.ptr))
        return {};
    // PKCS7_dataFinal adds the current time if the signer info has no signing time. Setting the
    // given one first prevents that; otherwise the two signatures would differ whenever the clock
    // had moved on.
    if (!PKCS7_add_signed_attribute(signerInfo, NID_pkcs9_signingTime, time->type,
                                    time->value.ptr)) {
        ASN1_TYPE_free(time);
        return {};
    }
    time->value.ptr = nullptr;  // the attribute holds it now
    ASN1_TYPE_free(time);
    // Marking the data detached makes PKCS7_dataInit end the pipeline in a null sink, so the text
    // is digested and not stored. It has to be done before the pipeline is opened.
    if (!PKCS7_content_new(p7.get(), NID_pkcs7_data) || !PKCS7_set_detached(p7.get(), 1)) return {};
    OwnedBio pipeline(PKCS7_dataInit(p7.get(), nullptr));
    if (!pipeline ||
        BIO_write(pipeline.get(), text.data(), static_cast<int>(text.size())) !=
            static_cast<int>(text.size()) ||
        !PKCS7_dataFinal(p7.get(), pipeline.get()))
        return {};
    unsigned char* der = nullptr;
    int length = i2d_PKCS7(p7.get(), &der);
    std::vector<unsigned char> bytes(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

// Byte for byte what the library's own signer makes from the same text, key,
// chain and signing time: the old interface's output keeps its exact shape
// whatever the road to the token's signature.
TEST_P(SignatureLayout, OldInterfaceOutputIsByteForByteTheLibrarysOwnSignedData) {
    signer = MakeSigner("Signer", GetParam());
    DescribeSigner();
    token.description.Certificate(token.CaCertificate());
    Open();
    ASSERT_EQ(Sign(kText), RC_OK);
    std::vector<unsigned char> made = Der();
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(made);
    ASSERT_TRUE(p7);
    // The moment of signing cannot be known beforehand, so it is read back from the signature just
    // made and given to the reference. It is the one input that differs from run to run.
    const ASN1_TYPE* signingTime = SigningTimeOf(p7.get());
    ASSERT_NE(signingTime, nullptr);
    EXPECT_EQ(signingTime->type, V_ASN1_UTCTIME);

    std::vector<unsigned char> reference = ReferenceSignedData(
        signer, {token_testing::TestCa().certificate.get()}, *signingTime, kText);
    ASSERT_FALSE(reference.empty());
    // Whole messages can be compared because RSA with PKCS#1 v1.5 padding is deterministic: the
    // same key and DigestInfo give the same signature bytes. A scheme with random salt could not
    // be tested this way.
    EXPECT_EQ(made, reference);
}

// Text of length zero is valid input and not an error. The messageDigest is then the digest of no
// bytes, and the verifiers must agree on that.
TEST_F(Signing, EmptyTextIsSignedToo) {
    DescribeSigner();
    Open();
    ASSERT_EQ(Sign(""), RC_OK);
    ExpectVerifies("", token_testing::TestCa().certificate.get());
}

TEST_F(Signing, EveryTextByteCountsAndNothingElse) {
    DescribeSigner();
    Open();
    ASSERT_EQ(Sign(kText), RC_OK);
    std::string altered = kText;
    // A change of one letter's case is enough to alter the digest. The verifier must answer with
    // something other than the empty string that stands for success.
    altered[0] = 'p';
    EXPECT_NE(
        test_support::VerifyInProcess(Der(), altered, token_testing::TestCa().certificate.get()),
        "");
}

// The certificates that go with the signature, by what the token holds.
struct ChainCase {
    const char* name;
    int intermediates;  // CAs between the signer and the root, on the token
    bool rootOnToken;
    bool cycle;  // the signer and one CA name each other as issuers
    std::vector<std::string> expected;
    // How many times an issuer was looked for, counted in the trace. With one CA on the token and
    // no root it is 2: the signer's issuer is found, then the CA's is not.
    size_t lookups;
    // Set when the chain ends because a lookup found nothing. It stays clear when the chain ends
    // at a self-issued root, at a certificate already carried, or at the limit of sixteen.
    bool noIssuerTrace;
};

class Chains : public Signing, public ::testing::WithParamInterface<ChainCase> {};

// Builds the certificates the case asks for, puts the signer's on the token first so that Open
// picks it, signs, and compares the common names in the SignedData with the expected chain. The
// trace then tells why the chain ended where it did.
TEST_P(Chains, CertificatesInChainOrder) {
    const ChainCase& c = GetParam();
    token.description.Slot(1).Token("Chain").UserPin("1234");
    if (c.cycle) {
        // A self-signed "B" issues "A"; then B's real certificate is issued by A.
        fixtures::Key keyA = fixtures::GenerateRsaKey(1024), keyB = fixtures::GenerateRsaKey(1024);
        // This first form of B exists to sign A and is not stored on the token. The later B has
        // the same name and key, so A's signature still checks against it, while B itself now
        // names A as issuer.
        fixtures::Credential b0{
            nullptr,
            fixtures::IssueCertificate(
                keyB.get(), fixtures::CertificateOptions().Subject("CN", "B"), nullptr, true)};
        // Two owners will free this key, keyB and b0, so its reference count is raised before the
        // second takes the pointer.
        EVP_PKEY_up_ref(keyB.get());
        b0.key.reset(keyB.get());
        fixtures::Credential a{std::move(keyA), nullptr};
        a.certificate = fixtures::IssueCertificate(
            a.key.get(), fixtures::CertificateOptions().Subject("CN", "A").Policy(kIdentityPolicy),
            &b0, true);
        fixtures::Credential b{
            nullptr, fixtures::IssueCertificate(
                         keyB.get(), fixtures::CertificateOptions().Subject("CN", "B"), &a, true)};
        signer = std::move(a);
        token.description.Certificate(Store("signer", signer));
        token.description.Key("signer.key");
        token.description.Certificate(Store("b", b));
    } else {
        fixtures::Credential issuer =
            fixtures::MakeRootCa(fixtures::CertificateOptions().Subject("CN", "Root"), 1024);
        std::vector<fixtures::Credential> cas;
        for (int i = 0; i < c.intermediates; ++i)
            cas.push_back(fixtures::MakeIntermediateCa(
                cas.empty() ? issuer : cas.back(),
                fixtures::CertificateOptions().Subject("CN", "CA" + std::to_string(i + 1)), 1024));
        signer = fixtures::MakeLeaf(
            cas.empty() ? issuer : cas.back(),
            fixtures::CertificateOptions().Subject("CN", "Signer").Policy(kIdentityPolicy), 1024);
        token.description.Certificate(Store("signer", signer));
        token.description.Key("signer.key");
        // Goes from the CA that issued the signer up to the one nearest the root. With two
        // intermediates that is CA2 and then CA1, stored as ca1 and ca0, since file names count
        // from zero and subject names from one.
        for (size_t i = cas.size(); i-- > 0;)
            token.description.Certificate(Store("ca" + std::to_string(i), cas[i]));
        if (c.rootOnToken) token.description.Certificate(Store("root", issuer));
    }
    Open();
    ASSERT_EQ(Sign(kText), RC_OK);
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(Der());
    ASSERT_TRUE(p7);
    std::vector<std::string> names;
    for (int i = 0; i < sk_X509_num(p7->d.sign->cert); ++i)
        names.push_back(Cn(sk_X509_value(p7->d.sign->cert, i)));
    EXPECT_EQ(names, c.expected);
    auto trace = token.Trace();
    EXPECT_EQ(Containing(trace, "function=LoadIdentityIssuerCert").size(), c.lookups);
    EXPECT_EQ(Containing(trace, "GetPkcs7Signature:: No Issuer Certificate\\n").size(),
              c.noIssuerTrace ? 1u : 0u);
}

// Sixteen names: the signer and the fifteen CAs from CA17 down to CA3. CA2, CA1 and the root are
// on the token but beyond the limit, so the case expects 15 lookups and no missing issuer.
std::vector<std::string> LongChain() {
    std::vector<std::string> names = {"Signer"};
    for (int i = 17; names.size() < 16; --i) names.push_back("CA" + std::to_string(i));
    return names;
}

// In the cycle case the second lookup does find A, the issuer of B, but A is already carried and
// the chain stops at two. The whole chain takes three lookups for four certificates, as the root
// names itself and needs none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Chains,
    ::testing::Values(
        ChainCase{"SignerOnly", 0, false, false, {"Signer"}, 1, true},
        ChainCase{
            "WholeChainToTheRoot", 2, true, false, {"Signer", "CA2", "CA1", "Root"}, 3, false},
        ChainCase{"StopsShortOfTheRoot", 1, false, false, {"Signer", "CA1"}, 2, true},
        ChainCase{"CycleIsCut", 0, false, true, {"A", "B"}, 2, false},
        ChainCase{"AtMostSixteen", 17, true, false, LongChain(), 15, false}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// A null issuer makes the certificate self-signed, so its subject and issuer names are equal and
// the chain ends before the first search. The signer's own certificate then serves as the trusted
// one for verification.
TEST_F(Signing, SelfIssuedSignerNeedsNoLookup) {
    fixtures::Key self = fixtures::GenerateRsaKey(1024);
    signer.certificate = fixtures::IssueCertificate(
        self.get(), fixtures::CertificateOptions().Subject("CN", "Self").Policy(kIdentityPolicy),
        nullptr, false);
    signer.key = std::move(self);
    token.description.Slot(1).Token("Self").UserPin("1234");
    token.description.Certificate(Store("signer", signer));
    token.description.Key("signer.key");
    Open();
    ASSERT_EQ(Sign(kText), RC_OK);
    EXPECT_TRUE(Containing(token.Trace(), "function=LoadIdentityIssuerCert").empty());
    ExpectVerifies(kText, signer.certificate.get());
}

// Failures on the standard path: nothing written, the certificate still the caller's.
struct StandardFailure {
    const char* name;
    const char* function;  // the token call that fails; null: a 4096-bit key
    const char* trace;
    // The default makes the call fail outright. "other-key" is different: the call succeeds but
    // signs with the wrong key, so no return code tells of it and the check of the finished
    // signature has to.
    const char* answer = "CKR_DEVICE_ERROR";  // what the failing call gives
};

class StandardPathFailures : public Signing,
                             public ::testing::WithParamInterface<StandardFailure> {};

// Whichever step fails, the caller sees the same code, and the trace names the step. The trace
// line must appear exactly once, so neither a retry nor a second report of the same failure would
// pass.
TEST_P(StandardPathFailures, SignFailedAndNothingWritten) {
    const StandardFailure& c = GetParam();
    // A 4096-bit key gives 512 signature bytes, more than the room Sign leaves for a 2048-bit one.
    // The signing call fails with no fault planted, so the trace is the same as in the Sign row.
    if (c.function == nullptr) signer = MakeSigner("Big", 4096);
    DescribeSigner();
    if (c.function != nullptr) token.description.Fault(c.function, c.answer);
    Open();
    EXPECT_EQ(Sign(kText), RC_SIGN_FAILED);
    EXPECT_TRUE(OutputUntouched());
    // Reading the name again shows that the certificate is still valid after the failure. Had the
    // signing code freed it, this line and the fixture's own clean-up would touch released memory.
    EXPECT_EQ(Cn(signer.certificate.get()), c.function ? "Signer" : "Big");
    EXPECT_EQ(Containing(token.Trace(), c.trace).size(), 1u);
    EXPECT_EQ(CallsOf("C_Logout"), 0u) << "the login is its maker's to end";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StandardPathFailures,
    ::testing::Values(
        StandardFailure{"DigestInit", "C_DigestInit",
                        "Tx_PKCS7_dataFinal:: C_DigestInit Failed\\n"},
        StandardFailure{"DigestUpdate", "C_DigestUpdate",
                        "Tx_PKCS7_dataFinal:: C_DigestUpdate Failed\\n"},
        StandardFailure{"DigestFinal", "C_DigestFinal",
                        "Tx_PKCS7_dataFinal:: C_DigestFinal Failed\\n"},
        StandardFailure{"SignInit", "C_SignInit", "Tx_PKCS7_dataFinal:: C_SignInit Failed\\n"},
        StandardFailure{"Sign", "C_Sign", "Tx_PKCS7_dataFinal:: C_Sign Failed\\n"},
        StandardFailure{"KeyLongerThan2048Bits", nullptr, "Tx_PKCS7_dataFinal:: C_Sign Failed\\n"},
        StandardFailure{"SignedWithAnotherKey", "C_Sign",
                        "GetPkcs7Signature:: Signature Verification Failed\\n", "other-key"}),
    [](const ::testing::TestParamInfo<StandardFailure>& info) { return info.param.name; });

// The identity-PIN path: status bits before and after the token's refusal.
struct IdentityCase {
    const char* name;
    // Negative values leave the description alone, so the bits follow from how the given PIN
    // fares. Other values are set before signing starts, to reach states that a single PIN entry
    // would not produce.
    int status;             // identity status bits at the start; -1: as the PIN makes them
    unsigned long retries;  // identity PIN retries left
    const char* pin;
    const char* fault;  // a vendor call that fails
    ResultCode result;
    const char* trace;
    const char* answer = "CKR_DEVICE_ERROR";  // what the failing call gives
};

class IdentityPath : public Signing, public ::testing::WithParamInterface<IdentityCase> {};

// Signs without a login, using the key's own PIN, and checks that the status bits turn into the
// right result code. On success the vendor call must have got the same 35-byte DigestInfo as
// C_Sign does on the login road.
TEST_P(IdentityPath, StatusBitsGiveTheResult) {
    const IdentityCase& c = GetParam();
    Store("signer", signer);
    token.description.Slot(1).Token("Identity").UserPin("1234").IdentityPin("123456", c.retries);
    if (c.status >= 0) token.description.IdentityStatus(static_cast<unsigned char>(c.status));
    token.description.Certificate("signer.pem");
    // Not private, so it is visible in a session without login; marked, so that Open(false) finds
    // it; and with its own PIN, which takes the place of the user login when it signs.
    token.description.Key("signer.key")
        .Private(false)
        .Flag("CKA_IDENTITY_KEY", true)
        .Flag("CKA_OWN_PIN", true);
    if (c.fault) token.description.Fault(c.fault, c.answer);
    Open(false);
    EXPECT_EQ(Sign(kText, true, c.pin), c.result);
    EXPECT_EQ(CallsOf("C_Logout"), 0u) << "the identity-PIN path never logs out";
    if (c.result == RC_OK) {
        EXPECT_EQ(fixtures::CallsOf(token.Journal(), "T_Id_Sign")[0].Field("data_len"), "35");
        ExpectVerifies(kText, token_testing::TestCa().certificate.get());
    } else {
        EXPECT_TRUE(OutputUntouched());
    }
    if (c.trace) {
        EXPECT_EQ(Containing(token.Trace(), c.trace).size(), 1u);
    }
}

// 0x0A joins the not-initialised bit 0x02 and the locked bit 0x08, and the first must win. A wrong
// PIN with one try left still reports an incorrect PIN and not a locked one. Bit 0x04 alone does
// not stop a signature made with the right PIN.
INSTANTIATE_TEST_SUITE_P(
    Bits, IdentityPath,
    ::testing::Values(
        IdentityCase{"RightPin", -1, 3, "123456", nullptr, RC_OK, nullptr},
        IdentityCase{"LastPinWrongLetsSigningGoOn", 0x04, 3, "123456", nullptr, RC_OK, nullptr},
        IdentityCase{"NotInitialised", 0x02, 3, "123456", nullptr, RC_PIN_NOT_INITIALIZED, nullptr},
        IdentityCase{"NotInitialisedTestedFirst", 0x0A, 3, "123456", nullptr,
                     RC_PIN_NOT_INITIALIZED, nullptr},
        IdentityCase{"Locked", 0x08, 3, "123456", nullptr, RC_PIN_LOCKED, nullptr},
        IdentityCase{"Blocked", 0x10, 3, "123456", nullptr, RC_PIN_LOCKED, nullptr},
        IdentityCase{"WrongPin", -1, 3, "654321", nullptr, RC_PIN_INCORRECT, nullptr},
        IdentityCase{"WrongPinOnTheLastTry", -1, 1, "654321", nullptr, RC_PIN_INCORRECT, nullptr},
        IdentityCase{"SignInitFails", -1, 3, "123456", "T_Id_SignInit", RC_SIGN_FAILED,
                     "Tx_PKCS7_dataFinal:: T_Id_SignInit Failed\\n"},
        IdentityCase{"SignFailsWithNoBitSet", -1, 3, "123456", "T_Id_Sign", RC_SIGN_FAILED,
                     "Tx_PKCS7_dataFinal:: T_Id_Sign Failed\\n"},
        IdentityCase{"SignedWithAnotherKey", -1, 3, "123456", "T_Id_Sign", RC_SIGN_FAILED,
                     "GetPkcs7Signature:: Signature Verification Failed\\n", "other-key"}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

// Sign is called with a PIN but without the identity flag, so the PIN must go unused: one C_Sign
// and no vendor signing call. The login made by Open is also still in place afterwards.
TEST_F(Signing, WithoutTheIdentityFlagAGivenPinTakesTheStandardPath) {
    DescribeSigner();
    Open();
    ASSERT_EQ(Sign(kText, false, "123456"), RC_OK);
    EXPECT_EQ(CallsOf("C_Sign"), 1u);
    EXPECT_EQ(CallsOf("T_Id_Sign"), 0u);
    EXPECT_EQ(CallsOf("C_Logout"), 0u);
}

// The host's buffer as the guide sizes it: n <= 460 + I + S + c1 + ... + ck
// DER bytes (I the DER length of the signer certificate's issuer name, S its
// serial number's length in bytes, ci the certificates carried), and never
// more than 65,536 bytes with the NUL.
size_t GuideBufferBound(size_t issuerName, size_t serial, const std::vector<size_t>& certificates) {
    // For an issuer name of 300 bytes, a serial of 20 and one certificate of 1,000, n is 1,780.
    // That makes 594 groups of three, 2,376 characters, and 2,377 bytes with the NUL.
    size_t n = 460 + issuerName + serial;
    for (size_t c : certificates) n += c;
    return std::min<size_t>(65536, 4 * ((n + 2) / 3) + 1);
}

// With a null output pointer the library measures the encoding and writes nothing, so there is no
// buffer to free.
size_t DerSize(const X509_NAME* name) {
    return static_cast<size_t>(i2d_X509_NAME(name, nullptr));
}

// A name of about `bytes` DER bytes: the CN, then OU values of 60 characters.
fixtures::CertificateOptions BigName(const std::string& cn, size_t bytes) {
    // Counts 13 bytes of wrapping for the CN and 75 for an OU that really takes 71, so the name
    // ends a little under the target. For "Signer" and 300 bytes, size runs 19, 94, 169 and stops
    // at 244, which gives three OUs. The letter changes from one OU to the next.
    fixtures::CertificateOptions options;
    options.Subject("CN", cn);
    for (size_t size = cn.size() + 13; size + 75 <= bytes; size += 75)
        options.Subject("OU", std::string(60, static_cast<char>('a' + size % 26)));
    return options;
}

// The signer's key, 2048 bits: the longest signature a token may give.
const fixtures::Key& SignerKey() {
    // Making a 2048-bit key is slow, so one is shared by the size cases. A credential that takes
    // it must first raise the reference count, because it will free the key while this static one
    // still holds it.
    static const fixtures::Key key = fixtures::GenerateRsaKey(2048);
    return key;
}

struct SizeCase {
    const char* name;
    size_t certificates;  // in the chain on the token, the signer's first
    size_t nameBytes;     // each subject name's DER size, about
    size_t kept;          // certificates in the signature; 0: it fails
};

class OutputSize : public Signing, public ::testing::WithParamInterface<SizeCase> {};

// Builds a chain of certificates of known size, signs, and compares the written length with the
// guide's formula, worked out here from the certificates themselves. Where the limit forces
// certificates out, it checks that they go from the top of the chain.
TEST_P(OutputSize, GuideBoundHoldsAndNothingBeyond64KiB) {
    const SizeCase& c = GetParam();
    token.description.Slot(1).Token("Big").UserPin("1234");
    // From the root down to the issuer of the signer; the root stays off the
    // token when the signer is alone.
    std::vector<fixtures::Credential> cas;
    cas.push_back(fixtures::MakeRootCa(BigName("Root", c.nameBytes), 1024));
    // Starts at 2 because the root and the signer are already counted: for 16 certificates it adds
    // 14 CAs between them. For one certificate nothing is added, and the root is there just to
    // issue the signer.
    for (size_t i = 2; i < c.certificates; ++i)
        cas.push_back(fixtures::MakeIntermediateCa(
            cas.back(), BigName("CA" + std::to_string(i), c.nameBytes), 1024));
    fixtures::CertificateOptions leaf = BigName("Signer", c.nameBytes);
    // The serial's first byte is below 0x80, so DER puts no zero in front of it and it stays 20
    // bytes long. The test asserts that length below, as the formula uses it.
    leaf.Policy(kIdentityPolicy).Serial("7f0102030405060708090a0b0c0d0e0f10111213");
    EVP_PKEY_up_ref(SignerKey().get());
    signer.key.reset(SignerKey().get());
    signer.certificate = fixtures::IssueCertificate(signer.key.get(), leaf, &cas.back(), false);
    token.description.Certificate(Store("signer", signer));
    token.description.Key("signer.key");
    std::vector<size_t> sizes = {fixtures::CertificateDer(*signer.certificate).size()};
    // The count is tested before the index is lowered, so a signer meant to stand alone gets no CA
    // on its token. The sizes are gathered in chain order, signer first, which is the order they
    // are compared in later.
    for (size_t i = cas.size(); c.certificates > 1 && i-- > 0;) {
        token.description.Certificate(Store("ca" + std::to_string(i), cas[i]));
        sizes.push_back(fixtures::CertificateDer(*cas[i].certificate).size());
    }
    ASSERT_EQ(sizes.size(), c.certificates);
    const ASN1_INTEGER* serial = X509_get0_serialNumber(signer.certificate.get());
    ASSERT_EQ(ASN1_STRING_length(serial), 20);
    size_t issuerName = DerSize(X509_get_issuer_name(signer.certificate.get()));
    ASSERT_GT(issuerName, 200u);
    size_t bound =
        GuideBufferBound(issuerName, static_cast<size_t>(ASN1_STRING_length(serial)), sizes);
    Open();

    // The signer's certificate cannot be left out, so when it alone goes past the limit there is
    // nothing to drop. The signature fails with its own trace line and the host's buffer stays as
    // it was.
    if (c.kept == 0) {
        EXPECT_EQ(Sign(kText), RC_SIGN_FAILED);
        EXPECT_TRUE(OutputUntouched());
        EXPECT_EQ(Containing(token.Trace(), "GetPkcs7Signature:: Signature Too Long\\n").size(),
                  1u);
        return;
    }
    ASSERT_EQ(Sign(kText), RC_OK);
    // The reported length leaves out the NUL, but the buffer bound and the limit count it, so one
    // is added before either comparison.
    size_t written = static_cast<size_t>(outputLength) + 1;
    EXPECT_LE(written, bound) << "the guide's bound";
    EXPECT_LE(written, 65536u);
    EXPECT_EQ(output[written - 1], '\0');
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(Der());
    ASSERT_TRUE(p7);
    ASSERT_EQ(static_cast<size_t>(sk_X509_num(p7->d.sign->cert)), c.kept);
    // What is left is the chain from the signer up, in its order.
    for (size_t i = 0; i < c.kept; ++i)
        EXPECT_EQ(static_cast<size_t>(
                      i2d_X509(sk_X509_value(p7->d.sign->cert, static_cast<int>(i)), nullptr)),
                  sizes[i]);
    bool cut = c.kept < c.certificates;
    EXPECT_EQ(
        Containing(token.Trace(), "GetPkcs7Signature:: Issuer Certificates Left Out To Fit\\n")
            .size(),
        cut ? 1u : 0u);
    // A cut chain is held to the limit alone: the bound counts certificates that are no longer
    // there, and the CAs that would lead up to the root are missing, so it cannot be verified
    // against the root.
    if (!cut) {
        // Tight enough to be of use: within a few bytes of the real length.
        EXPECT_LE(bound - written, 16u) << "bound " << bound << ", written " << written;
        EXPECT_EQ(test_support::VerifyInProcess(Der(), kText, cas.front().certificate.get()), "");
    }
}

// Certificates of about 4 KB (names of 1,900 bytes, as subject and issuer);
// 16 of them take more than 64 KiB of base64, so the top of the chain is left
// out; a signer's certificate beyond 48 KB cannot be carried at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSize,
    ::testing::Values(SizeCase{"IssuerNameOver200BytesAnd20ByteSerial", 1, 300, 1},
                      SizeCase{"OneCertificateOf4KB", 1, 1900, 1},
                      SizeCase{"ThreeCertificatesOf4KB", 3, 1900, 3},
                      SizeCase{"SixteenCertificatesOf4KB", 16, 1900, 11},
                      SizeCase{"SignerAloneBeyondTheLimit", 1, 25000, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// Builds the SignedData by hand and leaves out the signed attributes. Completing it must be
// refused before the token is asked for anything, which the absence of C_DigestInit shows.
TEST_F(Signing, SignerInfoWithoutSignedAttributesIsRefused) {
    DescribeSigner();
    Open();
    test_support::Pkcs7 p7(PKCS7_new());
    ASSERT_TRUE(PKCS7_set_type(p7.get(), NID_pkcs7_signed));
    TokenSigner tokenSigner = Pkcs1Signer();
    ASSERT_NE(AddSignerInfo(p7.get(), tokenSigner, SignatureDigest::kSha1), nullptr);
    ASSERT_TRUE(PKCS7_content_new(p7.get(), NID_pkcs7_data));
    PKCS7_set_detached(p7.get(), 1);
    OwnedBio pipeline = OpenContentPipeline(p7.get());
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(CompleteSignerInfos(p7.get(), pipeline.get(), tokenSigner), RC_BAD_ARGUMENT);
    EXPECT_EQ(Containing(token.Trace(), "Tx_PKCS7_dataFinal:: Bad Arguments\\n").size(), 1u);
    EXPECT_EQ(CallsOf("C_DigestInit"), 0u);
}

// No token is started here: opening and feeding the pipeline needs the signer's certificate and
// scheme but no session. The pipeline must be one digest filter followed by a null sink, so the
// text is digested once and kept nowhere.
TEST_F(Signing, PipelineDigestsExactlyTheBytesWritten) {
    test_support::Pkcs7 p7(PKCS7_new());
    ASSERT_TRUE(PKCS7_set_type(p7.get(), NID_pkcs7_signed));
    TokenSigner tokenSigner = Pkcs1Signer();
    ASSERT_NE(AddSignerInfo(p7.get(), tokenSigner, SignatureDigest::kSha1), nullptr);
    OwnedBio owned = OpenContentPipeline(p7.get());
    BIO* pipeline = owned.get();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(BIO_method_type(pipeline), BIO_TYPE_MD);
    ASSERT_NE(BIO_next(pipeline), nullptr);
    EXPECT_EQ(BIO_method_type(BIO_next(pipeline)), BIO_TYPE_NULL);
    EXPECT_EQ(BIO_next(BIO_next(pipeline)), nullptr);
    BIO_write(pipeline, "abc", 3);
    EVP_MD_CTX* state = nullptr;
    BIO_get_md_ctx(pipeline, &state);
    unsigned char digest[SHA_DIGEST_LENGTH], expected[SHA_DIGEST_LENGTH];
    // The context got from the BIO is the pipeline's own running state. Finishing a copy gives the
    // digest so far and leaves the original able to take more, so the copy is freed here and the
    // original is not.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, state);
    EVP_DigestFinal_ex(copy, digest, nullptr);
    EVP_MD_CTX_free(copy);
    SHA1(reinterpret_cast<const unsigned char*>("abc"), 3, expected);
    EXPECT_EQ(std::memcmp(digest, expected, SHA_DIGEST_LENGTH), 0);
}

// A sink that takes at most `most` bytes of a write (0: every write fails).
struct PartialSink {
    int most;
    size_t taken = 0;
    int writes = 0;
};

// Returns how much it took, which can be less than was offered, and that is the case WriteContent
// must notice. The count of calls goes up before the failure return, so a refused write is counted
// as well.
int PartialSinkWrite(BIO* bio, const char*, int length) {
    auto* sink = static_cast<PartialSink*>(BIO_get_data(bio));
    ++sink->writes;
    if (sink->most == 0) return -1;
    int took = std::min(length, sink->most);
    sink->taken += static_cast<size_t>(took);
    return took;
}

// Success must mean that the sink took the whole text. A sink that takes 100 of 1,000 bytes gives
// failure after one call, with no attempt to send the rest, and an empty text succeeds without a
// call to the sink.
TEST(ContentWrite, EveryByteOrFailure) {
    // Made once and kept for the life of the process, since each new BIO type uses up an index.
    // The create callback has to mark the BIO as initialised, or the library refuses writes before
    // they reach the sink.
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "partial");
        BIO_meth_set_write(made, PartialSinkWrite);
        BIO_meth_set_create(made, [](BIO* bio) {
            BIO_set_init(bio, 1);
            return 1;
        });
        return made;
    }();
    const std::string text(1000, 'x');
    const struct {
        const char* name;
        int most;
        size_t length;
        bool written;
        size_t taken;
        int writes;
    } cases[] = {
        {"TakesEverything", INT_MAX, text.size(), true, text.size(), 1},
        {"TakesPart", 100, text.size(), false, 100, 1},
        {"Fails", 0, text.size(), false, 0, 1},
        {"EmptyText", INT_MAX, 0, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PartialSink sink{c.most};
        OwnedBio bio(BIO_new(method));
        ASSERT_TRUE(bio);
        // The BIO keeps a plain pointer to the sink and does not own it. The sink is declared
        // before the BIO, so it is destroyed after it.
        BIO_set_data(bio.get(), &sink);
        EXPECT_EQ(
            WriteContent(bio.get(), reinterpret_cast<const unsigned char*>(text.data()), c.length),
            c.written);
        EXPECT_EQ(sink.taken, c.taken);
        EXPECT_EQ(sink.writes, c.writes) << "nothing more is sent after a short write";
    }
}

// A pipeline that cannot take the text whole ends the signature with the code
// of a content pipeline that failed: nothing is signed over less than the text.
TEST_F(Signing, TextThePipelineCannotTakeWholeIsNotSigned) {
    DescribeSigner();
    token.description.Certificate(token.CaCertificate());
    Open();
    const std::string text(64 * 1024, 'x');
    // Stands in for SHA-1 until it goes out of scope, so both signatures below are made under it.
    // The 65,536-byte text goes past its limit and the short one stays within it.
    LimitedSha1 limited(4096);
    ASSERT_TRUE(limited.Active());
    unsigned char digest[SHA_DIGEST_LENGTH];
    // Proves that the replacement is really in use. If the library still used its ordinary SHA-1
    // this would succeed, and the failure expected from Sign would test nothing.
    ASSERT_FALSE(EVP_Digest(text.data(), text.size(), digest, nullptr, EVP_sha1(), nullptr))
        << "the limited digest is the one in use";

    EXPECT_EQ(Sign(text), RC_DATA_INIT_FAILED);
    EXPECT_TRUE(OutputUntouched());
    EXPECT_EQ(CallsOf("C_SignInit"), 0u);
    EXPECT_EQ(Containing(token.Trace(), "GetPkcs7Signature:: Data Write Error\\n").size(), 1u);

    // A text it takes whole signs as ever.
    ASSERT_EQ(Sign(kText), RC_OK);
    ExpectVerifies(kText, token_testing::TestCa().certificate.get());
}

// The pipeline puts the digests it may need into the table of digest names
// itself: a table that has lost SHA-1 still signs.
TEST_F(Signing, Sha1MissingFromTheDigestTableIsRegisteredAgainByThePipeline) {
    DescribeSigner();
    token.description.Certificate(token.CaCertificate());
    Open();
    // Take every name SHA-1 goes by out of the table of digest names.
    for (const char* name : {"SHA1", "sha1", "SHA-1", "SSL3-SHA1", "ssl3-sha1", "1.3.14.3.2.26"})
        OBJ_NAME_remove(name, OBJ_NAME_TYPE_MD_METH);
    // The table is shared by the whole process, and one alias left behind could still lead to the
    // digest. This confirms that the name is gone, so the signature that follows depends on the
    // pipeline's own registration.
    ASSERT_EQ(EVP_get_digestbyname("SHA1"), nullptr);
    ASSERT_EQ(Sign(kText), RC_OK);
    EXPECT_TRUE(
        Containing(token.Trace(), "GetPkcs7Signature:: Data Initialization Error\\n").empty());
    ExpectVerifies(kText, token_testing::TestCa().certificate.get());
}

// A digest algorithm of the SignedData that names no digest: no pipeline.
TEST_F(Signing, DigestAlgorithmWithoutADigestGivesNoPipeline) {
    test_support::Pkcs7 p7(PKCS7_new());
    ASSERT_TRUE(PKCS7_set_type(p7.get(), NID_pkcs7_signed));
    TokenSigner tokenSigner = Pkcs1Signer();
    ASSERT_NE(AddSignerInfo(p7.get(), tokenSigner, SignatureDigest::kSha1), nullptr);
    // The first opening shows that the SignedData is sound, so the null result further down can be
    // put down to the changed algorithm alone. The pipeline made here is freed at once.
    ASSERT_NE(OpenContentPipeline(p7.get()), nullptr);
    X509_ALGOR* algorithm = sk_X509_ALGOR_value(p7->d.sign->md_algs, 0);
    ASSERT_NE(algorithm, nullptr);
    // Swaps in an algorithm identifier that is well formed and known to the library but stands for
    // a key type and not a digest. The signer info is left as it was.
    ASSERT_TRUE(X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr));
    EXPECT_EQ(OpenContentPipeline(p7.get()), nullptr);
}

// Signatures made with a choice of options through the builder.

// A key of each size the builder is asked for, made once.
const fixtures::Key& CachedKey(int bits) {
    // Both keys are made on the first call, whichever size is asked for. A size other than 4096
    // gives the 2048-bit key, so a new size needs a key of its own here.
    static const fixtures::Key key2048 = fixtures::GenerateRsaKey(2048);
    static const fixtures::Key key4096 = fixtures::GenerateRsaKey(4096);
    return bits == 4096 ? key4096 : key2048;
}

// A text with NUL bytes inside: every byte is signed.
const std::string kTextWithNuls("Pay 100\0 to Jane\0\0 Doe.\r\n", 26);

std::vector<unsigned char> DigestOf(const EVP_MD* md, const unsigned char* data, size_t length) {
    std::vector<unsigned char> digest(static_cast<size_t>(EVP_MD_get_size(md)));
    EVP_Digest(data, length, digest.data(), nullptr, md, nullptr);
    return digest;
}

// Matches how the journal writes mechanisms, without leading zeros. Return codes are padded to
// eight digits there, so the tests write those out instead of using this.
std::string Hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

class Builder : public Signing {
  protected:
    // The signer with a cached key of `bits` as DescribeSigner has it, on a
    // token offering the digests named (the description's default: none).
    void DescribeSignerWith(int bits, bool identityKey, const std::string& digests = "") {
        // The cached key outlives the test, so the credential gets a reference of its own before
        // it takes the pointer. The certificate is issued anew for each test and must be stored
        // after the key is in place.
        EVP_PKEY_up_ref(CachedKey(bits).get());
        signer.key.reset(CachedKey(bits).get());
        signer.certificate = fixtures::IssueCertificate(
            signer.key.get(),
            fixtures::CertificateOptions().Subject("CN", "Signer").Policy(kIdentityPolicy),
            &token_testing::TestCa(), false);
        Store("signer", signer);
        token.description.Slot(1).Token("Signing").UserPin("1234").IdentityPin("123456");
        if (!digests.empty()) token.description.Digests(digests);
        token.description.Certificate("signer.pem");
        token.description.Key("signer.key");
        if (identityKey) token.description.Private(false).Flag("CKA_IDENTITY_KEY", true);
    }
    ResultCode Build(const std::string& text, const SignatureOptions& options, bool identityPin) {
        // Three marker bytes let a failing test show that the vector was not cleared or partly
        // filled. A successful build must replace them.
        der.assign(3, 0xEE);
        // The own PIN is the one DescribeSignerWith gives the token. room stays at the 2048-bit
        // size unless a test raises it, and a 4096-bit key fails without that.
        TokenSigner tokenSigner = Pkcs1Signer(identityPin ? "123456" : nullptr, room);
        TokenIssuers issuers(session);
        return BuildPkcs7Signature(tokenSigner, issuers,
                                   reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                   options, der);
    }
    void ExpectDerVerifies(const std::string& text) {
        X509* ca = token_testing::TestCa().certificate.get();
        EXPECT_EQ(test_support::VerifyInProcess(der, text, ca), "");
#ifndef _WIN32
        EXPECT_EQ(test_support::VerifyWithTools(der, text, ca, token.Folder().Path().string()), "");
#endif
    }
    std::vector<unsigned char> der;
    size_t room = kSignatureRoom2048;  // the bytes the token may answer
};

// The DigestInfo of a digest as the library encodes one: what PKCS#1 v1.5
// signs.
std::vector<unsigned char> LibraryDigestInfo(const EVP_MD* md,
                                             const std::vector<unsigned char>& digest) {
    // Lets the library encode the structure, so the expected bytes do not come from the code under
    // test. The two pointers obtained from it lead into sig and go when it is freed; the encoded
    // copy is separate and needs its own release.
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_getm(sig, &algorithm, &value);
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
    ASN1_OCTET_STRING_set(value, digest.data(), static_cast<int>(digest.size()));
    unsigned char* der = nullptr;
    int length = i2d_X509_SIG(sig, &der);
    X509_SIG_free(sig);
    std::vector<unsigned char> info(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return info;
}

// The digest the original exports sign with: on the token always, never asked for.
const SignatureDigest kOriginalDigest = SignatureOptions().digest;

struct BuilderCase {
    const DigestRow* digest;
    int bits;
    bool ownPin;  // the key's own PIN (T_Id_Sign) rather than the login road
    // Has no bearing on the original digest, which goes to the token without being asked for. For
    // the others it decides between the token and software.
    bool tokenOffersDigest;  // else the token offers SHA-1 alone
};

class DigestChoice : public Builder, public ::testing::WithParamInterface<BuilderCase> {};

// Checks that one digest is used in all its places: the SignedData's list, the signer info, the
// messageDigest attribute and the DigestInfo inside the signature. The journal then shows where
// the attributes were digested, and the verifiers confirm the whole.
TEST_P(DigestChoice, SameDigestThroughoutOnTheTokenWhenOfferedAndVerifiedByOthers) {
    const BuilderCase& c = GetParam();
    const DigestRow& d = *c.digest;
    const EVP_MD* md = d.algorithm();
    DescribeSignerWith(c.bits, c.ownPin, c.tokenOffersDigest ? "all" : "");
    Open(!c.ownPin);
    SignatureOptions options;
    options.digest = d.digest;
    // Set for both key sizes, so a 2048-bit key signs with more room than it needs. That is why
    // the journal shows 512 for each case while the signature itself is as long as the key.
    room = kSignatureRoom4096;
    options.outputLimit = kNoOutputLimit;
    ASSERT_EQ(Build(kTextWithNuls, options, c.ownPin), RC_OK);

    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    ASSERT_EQ(sk_X509_ALGOR_num(p7->d.sign->md_algs), 1);
    X509_ALGOR* digestAlgorithm = sk_X509_ALGOR_value(p7->d.sign->md_algs, 0);
    EXPECT_EQ(OBJ_obj2nid(digestAlgorithm->algorithm), d.Nid());
    EXPECT_EQ(ASN1_TYPE_get(digestAlgorithm->parameter), V_ASN1_NULL);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
    EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), d.Nid());
    EXPECT_EQ(ASN1_TYPE_get(info->digest_alg->parameter), V_ASN1_NULL);

    // messageDigest: every byte of the text, NULs and all.
    ASN1_TYPE* messageDigest = PKCS7_get_signed_attribute(info, NID_pkcs9_messageDigest);
    ASSERT_NE(messageDigest, nullptr);
    const ASN1_OCTET_STRING* value = messageDigest->value.octet_string;
    EXPECT_EQ(std::vector<unsigned char>(ASN1_STRING_get0_data(value),
                                         ASN1_STRING_get0_data(value) + ASN1_STRING_length(value)),
              DigestOf(md, reinterpret_cast<const unsigned char*>(kTextWithNuls.data()),
                       kTextWithNuls.size()));

    // The DigestInfo inside the signature: the digest's identifier and the
    // attributes' digest.
    unsigned char* attributes = nullptr;
    int attributesLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(info->auth_attr),
                                         &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    std::vector<unsigned char> expected =
        LibraryDigestInfo(md, DigestOf(md, attributes, static_cast<size_t>(attributesLength)));
    OPENSSL_free(attributes);
    ASSERT_EQ(ASN1_STRING_length(info->enc_digest), c.bits / 8);
    std::vector<unsigned char> recovered(static_cast<size_t>(c.bits / 8));
    size_t recoveredLength = recovered.size();
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new(X509_get0_pubkey(signer.certificate.get()), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_verify_recover_init(context.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_verify_recover(context.get(), recovered.data(), &recoveredLength,
                                      ASN1_STRING_get0_data(info->enc_digest),
                                      static_cast<size_t>(ASN1_STRING_length(info->enc_digest))),
              1);
    recovered.resize(recoveredLength);
    EXPECT_EQ(recovered, expected);

    // Where the attributes were digested, and what was signed.
    auto journal = token.Journal();
    auto queries = fixtures::CallsOf(journal, "C_GetMechanismInfo");
    auto inits = fixtures::CallsOf(journal, "C_DigestInit");
    const bool original = d.digest == kOriginalDigest;
    bool onToken = original || c.tokenOffersDigest;
    if (original) {
        EXPECT_TRUE(queries.empty()) << "SHA-1 is digested on the token without asking";
    } else {
        // A digest other than the original is asked about once before use. The token's refusal,
        // 0x00000070, is not an error for the caller: it moves the digest into software and leaves
        // one trace line.
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(queries[0].Field("slot"), "1");
        EXPECT_EQ(queries[0].Field("mechanism"), Hex(d.tokenMechanism));
        EXPECT_EQ(queries[0].Field("rv"), onToken ? "0x00000000" : "0x00000070");
    }
    if (onToken) {
        ASSERT_EQ(inits.size(), 1u);
        EXPECT_EQ(inits[0].Field("mechanism"), Hex(d.tokenMechanism));
        auto updates = fixtures::CallsOf(journal, "C_DigestUpdate");
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].Field("data_len"), std::to_string(attributesLength));
    } else {
        EXPECT_TRUE(inits.empty()) << "digested in software";
    }
    EXPECT_EQ(Containing(token.Trace(), "Tx_PKCS7_dataFinal:: Token Digest Not Offered\\n").size(),
              onToken ? 0u : 1u);
    auto signs = fixtures::CallsOf(journal, c.ownPin ? "T_Id_Sign" : "C_Sign");
    ASSERT_EQ(signs.size(), 1u);
    // The token gets the whole DigestInfo, digest identifier included, under the plain RSA
    // mechanism, which adds padding and does no hashing. The mechanism is therefore the same for
    // all the digests, and software digests work with it too.
    EXPECT_EQ(signs[0].Field("data_len"), std::to_string(expected.size()));
    EXPECT_EQ(signs[0].Field("signature"), "512") << "the room for a 4096-bit signature";
    auto signInits = fixtures::CallsOf(journal, c.ownPin ? "T_Id_SignInit" : "C_SignInit");
    ASSERT_EQ(signInits.size(), 1u);
    EXPECT_EQ(signInits[0].Field("mechanism"), Hex(CKM_RSA_PKCS));

    ExpectDerVerifies(kTextWithNuls);
    // The first seven characters are the text up to its first NUL. A signer that measured the text
    // as a C string would have signed just those, and this check would then find a valid
    // signature.
    EXPECT_NE(test_support::VerifyInProcess(der, kTextWithNuls.substr(0, 7),
                                            token_testing::TestCa().certificate.get()),
              "")
        << "the text does not end at its first NUL";
}

// Every digest of the table; the original's is on the token whatever it offers.
std::vector<BuilderCase> BuilderCases() {
    // The original digest gives four cases, two key sizes by two roads. The others give eight,
    // since they also run with the token not offering them.
    std::vector<BuilderCase> cases;
    for (const DigestRow* digest : test_support::EveryDigest())
        for (int bits : {2048, 4096})
            for (bool ownPin : {false, true})
                for (bool offered : {true, false})
                    if (digest->digest != kOriginalDigest || offered)
                        cases.push_back({digest, bits, ownPin, offered});
    return cases;
}

// Test names must be unique within the suite, so the name takes in the digest, key size and road.
// The place of digesting is left out for the original digest, which has no second variant to tell
// apart.
std::string BuilderCaseName(const ::testing::TestParamInfo<BuilderCase>& info) {
    const BuilderCase& c = info.param;
    std::string where = c.digest->digest == kOriginalDigest ? ""
                        : c.tokenOffersDigest               ? "OnToken"
                                                            : "InSoftware";
    return test_support::CaseName(c.digest->name) + "Rsa" + std::to_string(c.bits) +
           (c.ownPin ? "OwnPin" : "Login") + where;
}

INSTANTIATE_TEST_SUITE_P(Cases, DigestChoice, ::testing::ValuesIn(BuilderCases()), BuilderCaseName);

// DER of one element: tag, length, content.
std::vector<unsigned char> Tlv(unsigned char tag, const std::vector<unsigned char>& content) {
    std::vector<unsigned char> out = {tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else {
        std::vector<unsigned char> length;
        for (; n > 0; n >>= 8) length.insert(length.begin(), static_cast<unsigned char>(n));
        out.push_back(static_cast<unsigned char>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The first argument is taken by value, so the append works on a copy and the caller's vector
// keeps its content.
std::vector<unsigned char> Cat(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Builder, SigningCertificateV2NamesTheSignerAndVerifiesWithOpenSsl) {
    DescribeSignerWith(2048, false);
    token.description.Certificate(token.CaCertificate());
    Open();
    SignatureOptions options;
    options.digest = SignatureDigest::kSha256;
    options.signingCertificateV2 = true;
    ASSERT_EQ(Build(kText, options, false), RC_OK);
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
    // The three usual attributes and the one asked for. Without the option there are three, as the
    // layout test shows.
    EXPECT_EQ(sk_X509_ATTRIBUTE_num(info->auth_attr), 4);
    ASN1_TYPE* attribute = PKCS7_get_signed_attribute(info, NID_id_smime_aa_signingCertificateV2);
    ASSERT_NE(attribute, nullptr);
    ASSERT_EQ(ASN1_TYPE_get(attribute), V_ASN1_SEQUENCE);
    // For a sequence the library keeps the complete encoding, tag and length included, in this
    // string. It can therefore be compared directly with the expected bytes, whose outermost
    // element is the same sequence.
    const ASN1_STRING* value = attribute->value.sequence;
    std::vector<unsigned char> encoded(ASN1_STRING_get0_data(value),
                                       ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));

    // SigningCertificateV2 { certs { ESSCertIDv2 { certHash (SHA-256, its
    // algorithm left out), IssuerSerial { GeneralNames { directoryName },
    // serialNumber } } } }, built here from the certificate.
    X509* certificate = signer.certificate.get();
    std::vector<unsigned char> certificateDer = fixtures::CertificateDer(*certificate);
    std::vector<unsigned char> hash =
        DigestOf(EVP_sha256(), certificateDer.data(), certificateDer.size());
    unsigned char* name = nullptr;
    int nameLength = i2d_X509_NAME(X509_get_issuer_name(certificate), &name);
    std::vector<unsigned char> issuer(name, name + nameLength);
    OPENSSL_free(name);
    unsigned char* serial = nullptr;
    int serialLength = i2d_ASN1_INTEGER(X509_get0_serialNumber(certificate), &serial);
    std::vector<unsigned char> serialDer(serial, serial + serialLength);
    OPENSSL_free(serial);
    // The issuer name and the serial are already complete DER elements, so they are wrapped or
    // joined without another header of their own. The directory name keeps its own sequence tag
    // inside the 0xA4 element.
    std::vector<unsigned char> issuerSerial =
        Tlv(0x30, Cat(Tlv(0x30, Tlv(0xA4, issuer)), serialDer));
    // From the inside out: the hash and the issuer with serial form one certificate ID, the next
    // sequence is the list holding that single ID, and the outermost is the attribute value.
    std::vector<unsigned char> expected =
        Tlv(0x30, Tlv(0x30, Tlv(0x30, Cat(Tlv(0x04, hash), issuerSerial))));
    EXPECT_EQ(encoded, expected);

    ExpectDerVerifies(kText);
}

// Signs twice over the same chain of sixteen, first without a limit and then with the default
// options. The first keeps the chain whole and verifies up to the root; the second falls back to
// the same eleven certificates as the matching OutputSize case.
TEST_F(Builder, DerWithoutLimitKeepsEveryCertificateOldLimitLeavesIssuersOut) {
    token.description.Slot(1).Token("Big").UserPin("1234");
    std::vector<fixtures::Credential> cas;
    cas.push_back(fixtures::MakeRootCa(BigName("Root", 1900), 1024));
    for (int i = 2; i < 16; ++i)
        cas.push_back(fixtures::MakeIntermediateCa(cas.back(),
                                                   BigName("CA" + std::to_string(i), 1900), 1024));
    EVP_PKEY_up_ref(CachedKey(2048).get());
    signer.key.reset(CachedKey(2048).get());
    signer.certificate = fixtures::IssueCertificate(
        signer.key.get(), BigName("Signer", 1900).Policy(kIdentityPolicy), &cas.back(), false);
    token.description.Certificate(Store("signer", signer));
    token.description.Key("signer.key");
    for (size_t i = cas.size(); i-- > 0;)
        token.description.Certificate(Store("ca" + std::to_string(i), cas[i]));
    Open();

    SignatureOptions options;
    options.digest = SignatureDigest::kSha256;
    options.outputLimit = kNoOutputLimit;
    ASSERT_EQ(Build(kText, options, false), RC_OK);
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    EXPECT_EQ(sk_X509_num(p7->d.sign->cert), 16);
    // Shows that the chain really is too big for the old limit. If it were not, the second half of
    // the test could pass without anything being left out.
    EXPECT_GT(Base64OutputSize(der.size()), kMaxSignatureOutput);
    EXPECT_TRUE(Containing(token.Trace(), "Issuer Certificates Left Out To Fit").empty());
    EXPECT_EQ(test_support::VerifyInProcess(der, kText, cas.front().certificate.get()), "");

    CK_UTF8CHAR pin[] = "1234";
    // A second login is the simplest way to ask whether the first still stands: the token answers
    // that the user is already logged in. The next signature relies on that login.
    ASSERT_EQ(tokenLibrary.C_Login(session, CKU_USER, pin, 4), CKR_USER_ALREADY_LOGGED_IN)
        << "the signer left the login as it was";
    ASSERT_EQ(Build(kText, SignatureOptions(), false), RC_OK);
    p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    EXPECT_EQ(sk_X509_num(p7->d.sign->cert), 11) << "the old interface's limit";
    EXPECT_LE(Base64OutputSize(der.size()), kMaxSignatureOutput);
    EXPECT_EQ(
        Containing(token.Trace(), "BuildPkcs7Signature:: Issuer Certificates Left Out To Fit\\n")
            .size(),
        1u);
}

// A 4096-bit key needs the room asked for: without it the signature fails as
// the old interface's does, and nothing is given back.
TEST_F(Builder, FourThousandBitKeyWithoutTheRoomFails) {
    // room is left at its default for 2048 bits, while the key's signature needs 512 bytes. The
    // builder must fail and leave the marker bytes in der, and the older call must fail in the
    // same way on the same token.
    DescribeSignerWith(4096, false);
    Open();
    SignatureOptions options;
    options.digest = SignatureDigest::kSha256;
    EXPECT_EQ(Build(kText, options, false), RC_SIGN_FAILED);
    EXPECT_EQ(der, std::vector<unsigned char>(3, 0xEE));
    EXPECT_EQ(Containing(token.Trace(), "Tx_PKCS7_dataFinal:: C_Sign Failed\\n").size(), 1u);
    EXPECT_EQ(Sign(kText), RC_SIGN_FAILED) << "the old wrapper";
    EXPECT_TRUE(OutputUntouched());
}

// The short inputs cover each remainder of the length by three, and so both paddings and none. The
// last one is chosen to give the values 62 and 63, where alphabets differ, and must come out as
// "+/+/".
TEST(Base64, StandardAlphabetPaddedWithoutLineBreaks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"}};
    for (const auto& c : cases) {
        char out[16];
        // Filling the buffer first means that a missing NUL shows up as extra characters in the
        // comparison. Sixteen bytes are enough, since the longest case gives eight characters and
        // the NUL.
        std::memset(out, '#', sizeof(out));
        auto begin = reinterpret_cast<const unsigned char*>(c.first.data());
        base64_encode(begin, begin + c.first.size(), out);
        EXPECT_STREQ(out, c.second.c_str()) << c.first;
    }
    std::vector<unsigned char> long_input(100, 0xAB);
    // One hundred bytes make 34 groups of three, the last one padded, so 136 characters and a NUL.
    // A line break anywhere would make the string longer than that.
    std::vector<char> out(4 * 34 + 1);
    base64_encode(long_input.data(), long_input.data() + long_input.size(), out.data());
    EXPECT_EQ(std::string(out.data()).size(), 4u * 34) << "no line breaks in long output";
}

// UTCTime has two digits for the year and covers 1950 to 2049. The cases stand on both sides of
// each edge: one second after 491231235959Z the year must be written in full, and the same goes
// for the second before 1950.
TEST(SigningTime, UtcTimeWithinItsYearsGeneralizedTimeOutside) {
    struct Case {
        std::int64_t moment;
        const char* text;
    } cases[] = {{0, "700101000000Z"},
                 {2524607999, "491231235959Z"},
                 {2524608000, "20500101000000Z"},
                 {-631152001, "19491231235959Z"},
                 {-631152000, "500101000000Z"}};
    for (const Case& c : cases) {
        ASN1_TIME* time = SigningTime(c.moment);
        ASSERT_NE(time, nullptr);
        std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                         static_cast<size_t>(ASN1_STRING_length(time)));
        EXPECT_EQ(text, c.text);
        // The text's length tells the two forms apart, 13 characters with a two-digit year and 15
        // with four. The type must agree with it, as a verifier reads the year by the type.
        EXPECT_EQ(time->type, text.size() == 13 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME);
        ASN1_TIME_free(time);
    }
}

}  // namespace
