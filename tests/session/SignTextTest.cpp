// PenmarkSignText through the real DLL under Wine: the digests, the two
// outputs, the ESS attribute, texts with NUL bytes and UTF-8 as the window
// shows them and as they are signed, and the requests refused with no window.
// Signatures are checked with OpenSSL here and written out for the
// command-line verifiers (verify-outputs.sh).
#include <gtest/gtest.h>

#include <openssl/objects.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "penmark.h"
#include "resources/Resource.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/Signatures.h"
#include "tests/support/TableRows.h"
#include "tests/support/TestToken.h"

using driver::Inspect;
using session_testing::ControlText;
using session_testing::FreeSignature;
using session_testing::Hex;
using session_testing::Plugin;
using session_testing::Returned;
using session_testing::SignText;
using session_testing::SignTextExport;
using session_testing::TextSession;
using token_testing::kIdentityPolicy;
using token_testing::kUtilityPolicy;
using token_testing::TestToken;

using namespace std::string_literals;

namespace {

// Signs texts through the plug-in's newer export and checks the returned bytes with OpenSSL, apart
// from the code that made them. A signing test puts a key and its certificates on a TestToken,
// writes it, opens a TextSession with the text and options, gets the window from Ready with the
// PIN typed, clicks OK and reads the result from Wait. DerOf brings base64 and DER results to one
// form for the PKCS7 helpers, and WriteForTools keeps copies for the command-line verifiers. Where
// the way of signing matters, the token's journal of calls is read afterwards. Refused requests go
// straight to the export, without a session.
constexpr const char* kText = "I agree to the terms.\r\nSigned today.\n";

// The signer's token: user PIN 1234; its certificate and the CA's.
void DescribeCard(TestToken& token) {
    // Both policies are set, so the same card serves identity and utility requests.
    auto signer = token.Leaf("Signer", {kIdentityPolicy, kUtilityPolicy});
    token.description.Slot(3).Token("Card").UserPin("1234");
    token.description.Certificate(signer.certificate);
    // With the CA's certificate on the token, a signature carries two certificates, which the
    // tests count later.
    token.description.Certificate(token.CaCertificate());
    token.description.Key(signer.key);
}

// The DER of a returned signature: as it is, or decoded from its base64.
std::vector<unsigned char> DerOf(const Returned& out, bool der) {
    // The flag must say what was asked for in the request: DER bytes sent through the base64
    // decoder would not come back as a signature.
    if (der) return out.bytes;
    return test_support::DecodeBase64(std::string(out.bytes.begin(), out.bytes.end()));
}

// Reads the digest algorithm recorded for the first signer as OpenSSL's numeric identifier. The
// structure must be parsed signed data with at least one signer, so callers assert the parse
// first.
int SignerDigestNid(const test_support::Pkcs7& p7) {
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    return OBJ_obj2nid(signer->digest_alg->algorithm);
}

// Looks among the signed attributes only, so an attribute placed outside the signature does not
// count. The pointer found still belongs to the signer and is not freed here.
bool HasEssSigningCertificateV2(const test_support::Pkcs7& p7) {
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    return PKCS7_get_signed_attribute(signer, NID_id_smime_aa_signingCertificateV2) != nullptr;
}

// For the command-line verifiers: the signature, the text, the CA.
void WriteForTools(const std::string& name, const std::vector<unsigned char>& der,
                   const std::string& text) {
    std::string base = std::string(session_testing::OutputFolder()) + "/" + name;
    // The stream is a temporary, so the file is closed at the end of the statement. Binary mode
    // here and for the text matters because the signature covers the exact bytes, line endings and
    // NULs included.
    std::ofstream(base + ".der", std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    std::ofstream(base + ".txt", std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    // Each call writes the same CA to the same name, so the order in which tests run makes no
    // difference.
    fixtures::WriteFile("outputs/ca.pem",
                        fixtures::CertificatePem(*token_testing::TestCa().certificate));
}

// 1 MiB of every byte value in turn: a NUL first and every 256 bytes after.
std::string MebibyteWithNulBytes() {
    // 1 << 20 is 1,048,576 bytes, exactly 4,096 rounds of the 256 values, so the text ends with
    // the byte 0xFF.
    std::string text(1 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i % 256);
    return text;
}

// One request and what its signature must show: digest is the code the host passes, digestNid the
// OpenSSL identifier expected inside the result. The name serves both as the test's name and as
// the name of the files written for the tools, so it has to be unique.
struct Made {
    const char* name;
    int digest;
    unsigned int flags;
    int digestNid;
    // The defaults let a row stop after digestNid. A row that sets the kind must spell out the
    // text as well, because the fields are filled in order.
    std::string text = kText;
    int kind = PENMARK_KIND_IDENTITY;
};

class SignatureMade : public ::testing::TestWithParam<Made> {
  protected:
    TestToken token;
};

TEST_P(SignatureMade, VerifiesOverEveryByteWithTheRequestedOptions) {
    const Made& m = GetParam();
    DescribeCard(token);
    token.Write();
    TextSession session(m.text, m.digest, m.flags, m.kind);
    HWND window = session.Ready("1234");
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    // Without a result there are no bytes to check, so the test stops here on failure instead of
    // reporting every later check too.
    ASSERT_EQ(out.result, RC_OK);
    EXPECT_TRUE(out.terminated);
    EXPECT_TRUE(out.fromProcessHeap);
    bool der = (m.flags & PENMARK_FLAG_DER_OUTPUT) != 0;
    if (!der) {
        // Finding no character outside the alphabet also rules out line breaks within the base64.
        EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end())
                      .find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789+/="),
                  std::string::npos);
    }
    std::vector<unsigned char> signature = DerOf(out, der);
    ASSERT_FALSE(signature.empty());
    // The helper returns an empty string when the signature verifies and something else when it
    // does not, hence the comparison with an empty string here and its opposite below.
    EXPECT_EQ(
        test_support::VerifyInProcess(signature, m.text, token_testing::TestCa().certificate.get()),
        "");
    // An empty text has no last byte to change, and calling back() on it would be undefined.
    if (!m.text.empty()) {
        std::string altered = m.text;
        // Flips the lowest bit of the last byte: a final LF, 0x0A, becomes 0x0B, and a final NUL
        // becomes 1. For the texts with NUL bytes this shows that signing did not stop at the
        // first one.
        altered.back() ^= 1;
        EXPECT_NE(test_support::VerifyInProcess(signature, altered,
                                                token_testing::TestCa().certificate.get()),
                  "")
            << "the last byte is signed too";
    }
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(signature);
    ASSERT_TRUE(p7);
    EXPECT_EQ(SignerDigestNid(p7), m.digestNid);
    // Checks both directions: the attribute is there when asked for and absent when not.
    EXPECT_EQ(HasEssSigningCertificateV2(p7), (m.flags & PENMARK_FLAG_SIGNING_CERTIFICATE_V2) != 0);
    EXPECT_EQ(sk_X509_num(p7->d.sign->cert), 2) << "the signer and its CA, as the token holds them";
    WriteForTools(m.name, signature, m.text);
}

// The length 13 counts first, a NUL, second and a NUL, 5 + 1 + 6 + 1; without it the string would
// end at the first NUL. The UTF-8 row holds the byte 0xFF, which is not valid UTF-8, and must
// still verify over the bytes as given, whatever the window shows for them.
INSTANTIATE_TEST_SUITE_P(
    Options, SignatureMade,
    ::testing::Values(
        Made{"TextSha256ByDefault", PENMARK_DIGEST_SHA256, 0, NID_sha256},
        Made{"TextSha512WithEss", PENMARK_DIGEST_SHA512, PENMARK_FLAG_SIGNING_CERTIFICATE_V2,
             NID_sha512},
        Made{"TextSha384Der", PENMARK_DIGEST_SHA384, PENMARK_FLAG_DER_OUTPUT, NID_sha384},
        Made{"TextSha1UtilityDerWithEss", PENMARK_DIGEST_SHA1,
             PENMARK_FLAG_DER_OUTPUT | PENMARK_FLAG_SIGNING_CERTIFICATE_V2, NID_sha1, kText,
             PENMARK_KIND_UTILITY},
        Made{"TextWithNulBytes", PENMARK_DIGEST_SHA256, 0, NID_sha256,
             std::string("first\0second\0", 13)},
        Made{"TextUtf8", PENMARK_DIGEST_SHA256, PENMARK_FLAG_UTF8_TEXT, NID_sha256,
             "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xFF end"},
        Made{"EmptyText", PENMARK_DIGEST_SHA256, PENMARK_FLAG_DER_OUTPUT, NID_sha256, ""},
        Made{"MebibyteWithNulBytes", PENMARK_DIGEST_SHA256, PENMARK_FLAG_DER_OUTPUT, NID_sha256,
             MebibyteWithNulBytes()}),
    [](const ::testing::TestParamInfo<Made>& info) { return info.param.name; });

// A 4096-bit key, beyond what the original functions sign with.
TEST(Keys, A4096BitKeySigns) {
    TestToken token;
    // Made directly instead of through the token's Leaf so that the key size can be given.
    fixtures::Credential signer = fixtures::MakeLeaf(
        token_testing::TestCa(),
        fixtures::CertificateOptions().Subject("CN", "Wide").Policy(kIdentityPolicy), 4096);
    // The description below names these files without a folder, so they are written into the
    // token's own folder under the same names.
    fixtures::WriteFile(token.Folder().Path() / "wide.pem",
                        fixtures::CertificatePem(*signer.certificate));
    fixtures::WriteFile(token.Folder().Path() / "wide.key", fixtures::PrivateKeyPem(*signer.key));
    token.description.Slot(1).Token("Card").UserPin("1234");
    token.description.Certificate("wide.pem").Key("wide.key");
    token.Write();
    TextSession session(kText, PENMARK_DIGEST_SHA512, PENMARK_FLAG_DER_OUTPUT);
    HWND window = session.Ready("1234");
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(out.bytes);
    ASSERT_TRUE(p7);
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    // An RSA signature is as long as the key's modulus: 4096 bits / 8 = 512 bytes.
    EXPECT_EQ(ASN1_STRING_length(info->enc_digest), 512);
    EXPECT_EQ(
        test_support::VerifyInProcess(out.bytes, kText, token_testing::TestCa().certificate.get()),
        "");
    WriteForTools("Key4096Sha512", out.bytes, kText);
}

// Every digest with each key size on each road: the standard road (the key
// found by its CKA_ID after C_Login) and the own-PIN road (an identity key
// with its own PIN, signed in an identity session with no login).
enum class Road { Standard, OwnPin };

// Makes one credential for each key size and reuses it, because generating large RSA keys is slow
// and the table asks for each size many times. The returned reference stays valid when another
// size is added, since a std::map does not move its elements.
const fixtures::Credential& SignerOfSize(int bits) {
    static std::map<int, fixtures::Credential> made;
    auto found = made.find(bits);
    if (found == made.end())
        found = made.emplace(bits, fixtures::MakeLeaf(token_testing::TestCa(),
                                                      fixtures::CertificateOptions()
                                                          .Subject("CN", "Signer")
                                                          .Policy(kIdentityPolicy),
                                                      bits))
                    .first;
    return found->second;
}

// Returns the journal from the last C_OpenSession on, that entry included, so that calls made
// earlier while searching for certificates are not counted as part of signing. With sessions
// opened at entries 2 and 9 the result starts at 9; with none it is empty. The loop compares
// before it decrements, so the unsigned index reaches 0 without wrapping and an empty journal is
// never read.
std::vector<fixtures::JournalEntry> FromLastSession(
    const std::vector<fixtures::JournalEntry>& journal) {
    for (size_t i = journal.size(); i-- > 0;)
        if (journal[i].function == "C_OpenSession")
            return std::vector<fixtures::JournalEntry>(journal.begin() + static_cast<long>(i),
                                                       journal.end());
    return {};
}

// The digest row is held by pointer, so the table it points into has to outlive the tests.
class DigestKeyRoad : public ::testing::TestWithParam<std::tuple<const DigestRow*, int, Road>> {};

TEST_P(DigestKeyRoad, SignsVerifiesAndNamesItsDigest) {
    const DigestRow& d = *std::get<0>(GetParam());
    const int bits = std::get<1>(GetParam());
    const Road road = std::get<2>(GetParam());
    const fixtures::Credential& signer = SignerOfSize(bits);
    TestToken token;
    fixtures::WriteFile(token.Folder().Path() / "signer.pem",
                        fixtures::CertificatePem(*signer.certificate));
    fixtures::WriteFile(token.Folder().Path() / "signer.key", fixtures::PrivateKeyPem(*signer.key));
    // The token has both PINs on both roads. Their lengths differ, 4 and 6, so the pin_len in the
    // journal tells which one was sent.
    token.description.Slot(3).Token("Card").UserPin("1234").IdentityPin("123456");
    token.description.Certificate("signer.pem");
    token.description.Certificate(token.CaCertificate());
    token.description.Key("signer.key");
    // These marks are the only difference between the two roads on the token; without them the key
    // is an ordinary one that needs a login.
    if (road == Road::OwnPin)
        token.description.Private(false).Flag("CKA_IDENTITY_KEY", true).Flag("CKA_OWN_PIN", true);
    token.Write();
    TextSession session(kText, d.hostCode, PENMARK_FLAG_DER_OUTPUT);
    HWND window = session.Ready(road == Road::OwnPin ? "123456" : "1234");
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(out.bytes);
    ASSERT_TRUE(p7);
    EXPECT_EQ(SignerDigestNid(p7), d.Nid());
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
    // The signature's length shows that the key of the wanted size was used: 256 bytes for 2048
    // bits, 512 for 4096.
    EXPECT_EQ(ASN1_STRING_length(info->enc_digest), bits / 8);
    EXPECT_EQ(
        test_support::VerifyInProcess(out.bytes, kText, token_testing::TestCa().certificate.get()),
        "");

    // Read only after Wait has returned, when the signing calls are all in the journal.
    auto signing = FromLastSession(token.Journal());
    auto searches = fixtures::CallsOf(signing, "C_FindObjectsInit");
    // The first search is read by index on both roads, so there must be one.
    ASSERT_FALSE(searches.empty());
    if (road == Road::Standard) {
        auto logins = fixtures::CallsOf(signing, "C_Login");
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].Field("pin_len"), "4");
        // 0x102 is the PKCS#11 number of CKA_ID. Finding it in the first template shows that the
        // key was looked up by identifier and not by taking the first key on the token.
        EXPECT_NE(searches[0].Field("template").find("0x102:"), std::string::npos)
            << "the key searched by its CKA_ID: " << searches[0].text;
        EXPECT_EQ(fixtures::CallsOf(signing, "C_Sign").size(), 1u);
        EXPECT_TRUE(fixtures::CallsOf(signing, "T_Id_Sign").empty());
    } else {
        // No login at all is allowed on this road: the PIN belongs to the key and travels with the
        // signing call itself.
        EXPECT_TRUE(fixtures::CallsOf(signing, "C_Login").empty());
        // The number lies in the range that PKCS#11 leaves to vendors, from 0x80000000 up, so only
        // a token with this extension can answer the search.
        EXPECT_NE(searches[0].Field("template").find("0x80000009:"), std::string::npos)
            << "the key searched by its identity mark: " << searches[0].text;
        // Signing must take exactly one of the two functions, so each road counts one call of its
        // own and none of the other's.
        auto signs = fixtures::CallsOf(signing, "T_Id_Sign");
        ASSERT_EQ(signs.size(), 1u);
        EXPECT_EQ(signs[0].Field("pin_len"), "6") << "the key's own PIN goes to the token";
        EXPECT_TRUE(fixtures::CallsOf(signing, "C_Sign").empty());
    }
    // Digest, size and road all go into the name, ending for example in Rsa2048Standard, so that
    // no case overwrites the files of another.
    WriteForTools("Table" + test_support::CaseName(d.name) + "Rsa" + std::to_string(bits) +
                      (road == Road::Standard ? "Standard" : "OwnPin"),
                  out.bytes, kText);
}

// Two key sizes on two roads make four cases for every digest in the table, and a new digest row
// gets its four without a change here.
INSTANTIATE_TEST_SUITE_P(Table, DigestKeyRoad,
                         ::testing::Combine(::testing::ValuesIn(test_support::EveryDigest()),
                                            ::testing::Values(2048, 4096),
                                            ::testing::Values(Road::Standard, Road::OwnPin)),
                         [](const ::testing::TestParamInfo<DigestKeyRoad::ParamType>& info) {
                             return test_support::CaseName(std::get<0>(info.param)->name) + "Rsa" +
                                    std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) == Road::Standard ? "Standard"
                                                                               : "OwnPin");
                         });

// The two outputs of the same request are the same SignedData: the base64 one
// decodes to as many bytes, with the same certificates and digest.
TEST(Outputs, DerAndBase64Agree) {
    TestToken token;
    DescribeCard(token);
    token.Write();
    // Index 0 holds the result asked for as base64 and index 1 the one asked for as DER, matching
    // the loop variable.
    std::vector<unsigned char> signatures[2];
    for (int der = 0; der < 2; ++der) {
        TextSession session(kText, PENMARK_DIGEST_SHA512, der ? PENMARK_FLAG_DER_OUTPUT : 0u);
        HWND window = session.Ready("1234");
        ASSERT_NE(window, nullptr);
        driver::Click(window, IDOK);
        Returned out = session.Wait();
        ASSERT_EQ(out.result, RC_OK);
        if (!der) {
            // Padded base64 comes in groups of four characters.
            EXPECT_EQ(out.length % 4, 0u);
            // Every three bytes, or part of three at the end, become four characters: 100 bytes
            // would give 4 * (102 / 3) = 136. The equality also shows that the reported length
            // counts neither a terminator nor line breaks.
            EXPECT_EQ(out.length, 4 * ((DerOf(out, false).size() + 2) / 3));
        }
        signatures[der] = DerOf(out, der != 0);
    }
    // Only the sizes are compared, not the bytes, because these are two separate signings.
    ASSERT_EQ(signatures[0].size(), signatures[1].size());
    test_support::Pkcs7 base64 = test_support::ParsePkcs7(signatures[0]);
    test_support::Pkcs7 der = test_support::ParsePkcs7(signatures[1]);
    ASSERT_TRUE(base64 && der);
    EXPECT_EQ(SignerDigestNid(base64), SignerDigestNid(der));
    // The loop below uses one index for both lists, so their lengths must agree first. It then
    // requires the same certificates in the same order.
    ASSERT_EQ(sk_X509_num(base64->d.sign->cert), sk_X509_num(der->d.sign->cert));
    for (int i = 0; i < sk_X509_num(der->d.sign->cert); ++i)
        EXPECT_EQ(
            X509_cmp(sk_X509_value(base64->d.sign->cert, i), sk_X509_value(der->d.sign->cert, i)),
            0);
    for (const auto& signature : signatures)
        EXPECT_EQ(test_support::VerifyInProcess(signature, kText,
                                                token_testing::TestCa().certificate.get()),
                  "");
}

// What the text field shows for a host's bytes.
struct Shown {
    // The flags decide whether the bytes are read as UTF-8 or in the code page. The expected text
    // is in UTF-16 units, so a character beyond U+FFFF takes two: U+1F600 is D83D followed by
    // DE00.
    const char* name;
    std::string text;
    unsigned int flags;
    std::wstring expected;
};

class DisplayCopy : public ::testing::TestWithParam<Shown> {};

TEST_P(DisplayCopy, ShowsEveryByteAsDecoded) {
    const Shown& s = GetParam();
    TestToken token;
    DescribeCard(token);
    token.Write();
    TextSession session(s.text, PENMARK_DIGEST_SHA256, s.flags);
    // Nothing is signed here, so no PIN is typed; the window only has to show its text.
    HWND window = session.Ready("");
    ASSERT_NE(window, nullptr);
    // Compared as hex so that a failure shows control characters and marks that would not be
    // readable when printed.
    EXPECT_EQ(Hex(ControlText(window, IDC_TEXT)), Hex(s.expected));
    driver::Click(window, IDCANCEL);
    Returned out = session.Wait();
    EXPECT_EQ(out.result, RC_CANCELLED);
    EXPECT_TRUE(out.nullOnFailure);
}

// The ill-formed bytes are split into several literals because a hex escape takes every hex digit
// after it, so \x80b would be one escape. In the line break row CR, LF, CR LF and LF CR each give
// one break while CR CR gives two; its s suffix keeps the text behind the NUL. In the last row the
// NUL between CR and LF keeps them apart, so they count as two breaks with the mark between them.
INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayCopy,
    ::testing::Values(
        Shown{"NulMarkedInTheCodePage", std::string("first\0second\0", 13), 0,
              L"first\u2400second\u2400"},
        Shown{"NulMarkedInUtf8", std::string("\0a\0\0", 4), PENMARK_FLAG_UTF8_TEXT,
              L"\u2400a\u2400\u2400"},
        Shown{"Utf8AccentsAndCjk", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
              PENMARK_FLAG_UTF8_TEXT, L"Caf\u00E9 \u65E5\u672C \xD83D\xDE00"},
        // A lone continuation, a byte never in UTF-8, an overlong form, a
        // surrogate, a sequence cut by another character and one cut by the
        // end: each of their bytes as its mark.
        Shown{"Utf8IllFormedBytesMarked",
              "a\x80"
              "b\xFF"
              "c\xC0\xAF"
              "d\xED\xA0\x80"
              "e\xE6\x97"
              "f\xE6\x97",
              PENMARK_FLAG_UTF8_TEXT,
              L"a\u27E60x80\u27E7b\u27E60xFF\u27E7c\u27E60xC0\u27E7\u27E60xAF\u27E7"
              L"d\u27E60xED\u27E7\u27E60xA0\u27E7\u27E60x80\u27E7"
              L"e\u27E60xE6\u27E7\u27E60x97\u27E7f\u27E60xE6\u27E7\u27E60x97\u27E7"},
        Shown{"LineBreaksAndTabs", "a\rb\nc\r\nd\n\re\r\rf\tg\0h"s, PENMARK_FLAG_UTF8_TEXT,
              L"a\r\nb\r\nc\r\nd\r\ne\r\n\r\nf g\u2400h"},
        Shown{"CodePageBreaksAroundNul", std::string("a\r\0\nb\t", 6), 0, L"a\r\n\u2400\r\nb "}),
    [](const ::testing::TestParamInfo<Shown>& info) { return info.param.name; });

// Save As writes all the bytes, those after a NUL too.
TEST(SaveAs, WritesEveryByte) {
    TestToken token;
    DescribeCard(token);
    token.Write();
    // The length is given because the text goes on after the NUL: 4 + 1 + 4 + 2 = 11 bytes.
    const std::string text("head\0tail\r\n", 11);
    TextSession session(text, PENMARK_DIGEST_SHA256, 0);
    HWND window = session.Ready("");
    ASSERT_NE(window, nullptr);
    std::string path = (std::filesystem::current_path() / "saved-nul.txt").string();
    // A file left by an earlier run would satisfy the wait below at once and might be read in
    // place of the new one.
    std::filesystem::remove(path);
    driver::Click(window, IDC_SAVE_AS);
    ASSERT_TRUE(driver::SaveAs(path));
    // The file may exist before its last byte is written, so it is read only after the session has
    // been cancelled and has returned.
    ASSERT_TRUE(driver::WaitUntil([&] { return std::filesystem::exists(path); }));
    driver::Click(window, IDCANCEL);
    EXPECT_EQ(session.Wait().result, RC_CANCELLED);
    std::ifstream file(path, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, text);
}

// A text of `length` letters, kept for the whole program.
const char* Bytes(size_t length) {
    static std::map<size_t, std::string> made;
    // emplace keeps an entry that is already there, and map elements do not move, so a pointer
    // handed out earlier stays valid. The request stores only the pointer, so the letters must
    // outlive it.
    return made.emplace(length, std::string(length, 'r')).first->second.c_str();
}

// Requests refused before any window or token call.
TEST(Refused, BadRequestsReturnAtOnceWithNoWindow) {
    TestToken token;
    DescribeCard(token);
    token.Write();
    const std::string text = kText;
    // Everything not set below is zero or null, which makes a request that would be accepted as it
    // stands. Each case then changes one thing, so the code returned has one cause.
    PENMARK_SIGN_REQUEST good = {};
    good.size = sizeof(good);
    good.kind = PENMARK_KIND_IDENTITY;
    // Points into the local string, which has to live until the last call has returned.
    good.text = reinterpret_cast<const unsigned char*>(text.data());
    good.textLength = static_cast<unsigned int>(text.size());
    // The three booleans concern the arguments of the call itself, while change edits the request
    // behind the first one.
    struct Case {
        const char* name;
        void (*change)(PENMARK_SIGN_REQUEST&);
        bool nullRequest, nullSignature, nullLength;
        int result;
    };
    // The size cases lie four bytes to either side of the real structure, so near misses are
    // refused too and the size is not taken as a minimum. The unknown flag is combined with a
    // valid one to show that a known bit does not let an unknown one pass.
    const Case cases[] = {
        {"null request", [](PENMARK_SIGN_REQUEST&) {}, true, false, false, RC_BAD_ARGUMENT},
        {"null signature", [](PENMARK_SIGN_REQUEST&) {}, false, true, false, RC_BAD_ARGUMENT},
        {"null length", [](PENMARK_SIGN_REQUEST&) {}, false, false, true, RC_BAD_ARGUMENT},
        {"null text", [](PENMARK_SIGN_REQUEST& r) { r.text = nullptr; }, false, false, false,
         RC_BAD_ARGUMENT},
        {"size 0", [](PENMARK_SIGN_REQUEST& r) { r.size = 0; }, false, false, false,
         RC_UNKNOWN_REQUEST_SIZE},
        {"size too small", [](PENMARK_SIGN_REQUEST& r) { r.size = sizeof(r) - 4; }, false, false,
         false, RC_UNKNOWN_REQUEST_SIZE},
        {"size too large", [](PENMARK_SIGN_REQUEST& r) { r.size = sizeof(r) + 4; }, false, false,
         false, RC_UNKNOWN_REQUEST_SIZE},
        // Each DLL takes its own bitness's layouts only: 36 and 28 bytes on x86,
        // 56 and 40 on x64.
        {"the other bitness's size",
         [](PENMARK_SIGN_REQUEST& r) { r.size = sizeof(void*) == 8 ? 36 : 56; }, false, false,
         false, RC_UNKNOWN_REQUEST_SIZE},
        {"the other bitness's first size",
         [](PENMARK_SIGN_REQUEST& r) { r.size = sizeof(void*) == 8 ? 28 : 40; }, false, false,
         false, RC_UNKNOWN_REQUEST_SIZE},
        {"kind 0", [](PENMARK_SIGN_REQUEST& r) { r.kind = 0; }, false, false, false,
         RC_BAD_REQUEST_FIELD},
        {"kind 3", [](PENMARK_SIGN_REQUEST& r) { r.kind = 3; }, false, false, false,
         RC_BAD_REQUEST_FIELD},
        {"digest of no row",
         [](PENMARK_SIGN_REQUEST& r) { r.digest = test_support::UnknownHostCode(); }, false, false,
         false, RC_BAD_REQUEST_FIELD},
        {"digest -1", [](PENMARK_SIGN_REQUEST& r) { r.digest = -1; }, false, false, false,
         RC_BAD_REQUEST_FIELD},
        {"unknown flag", [](PENMARK_SIGN_REQUEST& r) { r.flags = PENMARK_FLAG_DER_OUTPUT | 0x20u; },
         false, false, false, RC_BAD_REQUEST_FIELD},
        {"requester of 1,025 bytes", [](PENMARK_SIGN_REQUEST& r) { r.requester = Bytes(1025); },
         false, false, false, RC_BAD_REQUEST_FIELD},
        {"language of 1,025 bytes", [](PENMARK_SIGN_REQUEST& r) { r.language = Bytes(1025); },
         false, false, false, RC_BAD_REQUEST_FIELD},
    };
    SignTextExport sign = SignText();
    ASSERT_NE(sign, nullptr);
    for (const Case& c : cases) {
        // A fresh copy for each case, so that the change made by one does not carry over to the
        // next.
        PENMARK_SIGN_REQUEST request = good;
        c.change(request);
        // Starting values that a refused call must replace with null and 0. Had they begun as null
        // and 0, the checks below would pass even if the export wrote nothing. The address is only
        // compared, not read through.
        unsigned char* signature = reinterpret_cast<unsigned char*>(1);
        unsigned int length = 77;
        // A window would hold the call: it must come back without one.
        auto call = std::async(std::launch::async, [&] {
            return sign(c.nullRequest ? nullptr : &request, c.nullSignature ? nullptr : &signature,
                        c.nullLength ? nullptr : &length);
        });
        // The launch policy above forces a thread of its own; a deferred task would not start
        // until get, and wait_for would report it as deferred instead of ready.
        ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        EXPECT_EQ(call.get(), c.result) << c.name;
        // Where the case passed null for a cell, the local variable was never handed over and
        // keeps its starting value, so it is not checked.
        if (!c.nullSignature) {
            EXPECT_EQ(signature, nullptr) << c.name;
        }
        if (!c.nullLength) {
            EXPECT_EQ(length, 0u) << c.name;
        }
    }
    // C_Initialize has to come before other work with a PKCS#11 module, so its absence from the
    // journal covers the whole run of cases at once.
    EXPECT_TRUE(fixtures::CallsOf(token.Journal(), "C_Initialize").empty())
        << "no token call for a refused request";
    FreeSignature()(nullptr);  // allowed, and nothing to free
}

}  // namespace
