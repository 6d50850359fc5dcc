// The bounds of what a token may hold: 20 readers of 10 certificates each, a
// chain of 16 certificates (and one more), a subject of 10,000 characters, a
// token label that fills its field with no blank or NUL after it. Each is
// listed, shown and signed with, within the buffers the road has. A token
// whose searches never end: each search stops at its bound. An attribute a
// token says is longer than 16 MiB: refused before anything is allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pkcs7/Pkcs7.h"
#include "session/ListPresentation.h"
#include "signing/TokenLibrary.h"
#include "tests/faults/Road.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"
#include "token/CertificateObject.h"
#include "token/CertificateSearch.h"
#include "token/IssuerLookup.h"
#include "token/KeyLookup.h"
#include "token/TokenCalls.h"

using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "Bounds.\n";
constexpr const char* kPin = "1234";

class Bounds : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(faults::LeaksNow(), 0); }

    std::string Store(const std::string& name, const X509& certificate) {
        fixtures::WriteFile(token.Folder().Path() / name, fixtures::CertificatePem(certificate));
        return name;
    }
    std::string StoreKey(const std::string& name, const EVP_PKEY& key) {
        fixtures::WriteFile(token.Folder().Path() / name, fixtures::PrivateKeyPem(key));
        return name;
    }
    TestToken token;
};

TEST_F(Bounds, TwentyReadersOfTenCertificatesAreAllListedAndTheFirstSigns) {
    auto signer = token.Leaf("Crowd", {kIdentityPolicy});
    for (unsigned long slot = 1; slot <= 20; ++slot) {
        token.description.Slot(slot).Token("Reader " + std::to_string(slot)).UserPin(kPin);
        // An eleventh certificate in each slot has no room and is passed over.
        for (int i = 0; i < 11; ++i) token.description.Certificate(signer.certificate);
        token.description.Key(signer.key);
    }
    token.Bind();
    faults::RoadOutcome outcome = faults::RunRoad(kIdentityCertificate, kPin, kText);
    EXPECT_EQ(outcome.entries, 200u);
    ASSERT_EQ(outcome.code, RC_OK);
    EXPECT_TRUE(outcome.notices.empty());
    EXPECT_EQ(test_support::VerifyInProcess(test_support::DecodeBase64(outcome.signature), kText,
                                            token_testing::TestCa().certificate.get()),
              "");
}

// A root and `length - 1` certificates below it, each issued by the one above;
// the last is the signer. One key serves them all.
class LongChain : public Bounds, public ::testing::WithParamInterface<int> {};

TEST_P(LongChain, SignatureCarriesAtMostSixteen) {
    const int length = GetParam();
    fixtures::Credential root =
        fixtures::MakeRootCa(fixtures::CertificateOptions().Subject("CN", "Level 0"), 1024);
    std::vector<fixtures::Credential> chain;
    chain.push_back({fixtures::Key(), fixtures::Certificate(X509_dup(root.certificate.get()))});
    EVP_PKEY_up_ref(root.key.get());
    chain.back().key.reset(root.key.get());
    for (int level = 1; level < length; ++level) {
        fixtures::CertificateOptions options;
        options.Subject("CN", "Level " + std::to_string(level));
        bool leaf = level == length - 1;
        if (leaf) options.Policy(kIdentityPolicy);
        fixtures::Credential next;
        next.certificate =
            fixtures::IssueCertificate(root.key.get(), options, &chain.back(), !leaf);
        EVP_PKEY_up_ref(root.key.get());
        next.key.reset(root.key.get());
        chain.push_back(std::move(next));
    }
    token.description.Slot(1).Token("Chain").UserPin(kPin);
    token.description.Certificate(Store("signer.pem", *chain.back().certificate));
    for (int level = length - 2; level >= 0; --level)
        token.description.Certificate(
            Store("level" + std::to_string(level) + ".pem", *chain[level].certificate));
    token.description.Key(StoreKey("signer.key", *root.key));
    token.Bind();

    faults::RoadOutcome outcome = faults::RunRoad(kIdentityCertificate, kPin, kText);
    ASSERT_EQ(outcome.code, RC_OK);
    EXPECT_EQ(outcome.chainLength, std::min(length, kMaxChainCertificates));
    if (length <= kMaxChainCertificates) {
        EXPECT_EQ(test_support::VerifyInProcess(test_support::DecodeBase64(outcome.signature),
                                                kText, root.certificate.get()),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongChain, ::testing::Values(16, 17));

TEST_F(Bounds, TenThousandCharacterSubjectAndAFullLabelFitTheEntryLine) {
    // The common name first: every attribute after it stays in the name.
    fixtures::CertificateOptions options;
    options.Subject("CN", "Long Subject");
    std::string unit(60, 'u');
    while (options.subject.size() < 160) options.Subject("OU", unit);
    options.NotAfter("491231235959Z").Policy(kIdentityPolicy);
    fixtures::Credential signer = fixtures::MakeLeaf(token_testing::TestCa(), options, 1024);
    char* line = X509_NAME_oneline(X509_get_subject_name(signer.certificate.get()), nullptr, 0);
    ASSERT_NE(line, nullptr);
    EXPECT_GE(std::strlen(line), 10000u);
    OPENSSL_free(line);

    const std::string label = "0123456789ABCDEF0123456789ABCDEF";  // all 32 bytes, no blank, no NUL
    token.description.Slot(4).Token(label).UserPin(kPin);
    token.description.Certificate(Store("signer.pem", *signer.certificate))
        .Label(std::string(300, 'L'));
    token.description.Key(StoreKey("signer.key", *signer.key));
    token.Bind();

    // The line as the window shows it: the name cut, date and label whole. The
    // label is read from the token, within the session's start and end.
    char entry[kEntryTextSize + 8];
    std::memset(entry, '#', sizeof(entry));
    {
        TokenLibraryUse library;
        ASSERT_EQ(library.Start(), RC_OK);
        FormatCertificateEntry(signer.certificate.get(), 4, entry);
    }
    std::string text(entry);
    EXPECT_EQ(text.size(), kEntryTextSize - 1);
    EXPECT_EQ(entry[kEntryTextSize], '#') << "written beyond the entry buffer";
    EXPECT_EQ(text.rfind("Long Subject/OU=uuu", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - label.size() - 14), ": 2049/12/31: " + label);

    faults::RoadOutcome outcome = faults::RunRoad(kIdentityCertificate, kPin, kText);
    ASSERT_EQ(outcome.code, RC_OK);
    EXPECT_EQ(test_support::VerifyInProcess(test_support::DecodeBase64(outcome.signature), kText,
                                            token_testing::TestCa().certificate.get()),
              "");
}

// From the `from`-th C_FindObjects on, the token never reports the end of a
// search. The road's calls on a token of one certificate and its key: the
// counting pass 1-2, the filling pass 3-4 and the key-flag probe 5, the key
// lookup 6, the issuer lookup from 7 (the issuer is not on the token).
struct EndlessCase {
    const char* name;
    unsigned long from;
    ResultCode code;
    size_t searchCalls;  // C_FindObjects calls of the whole road
};

class EndlessSearch : public Bounds, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessSearch, RoadEndsAndNoSearchGoesPastTheBound) {
    const EndlessCase& c = GetParam();
    auto signer = token.Leaf("Endless", {kIdentityPolicy});
    token.description.Slot(1).Token("Endless").UserPin(kPin);
    token.description.Certificate(signer.certificate);
    token.description.Key(signer.key);
    token.description.Fault("C_FindObjects", "endless", fixtures::Calls::From(c.from));
    token.Bind();
    faults::RoadOutcome outcome = faults::RunRoad(kIdentityCertificate, kPin, kText);
    ASSERT_EQ(outcome.code, c.code);
    auto journal = token.Journal();
    EXPECT_EQ(fixtures::CallsOf(journal, "C_FindObjects").size(), c.searchCalls);
    EXPECT_EQ(fixtures::CallsOf(journal, "C_FindObjectsInit").size(),
              fixtures::CallsOf(journal, "C_FindObjectsFinal").size());
    if (c.code == RC_OK) {
        EXPECT_EQ(outcome.chainLength, 1) << "the chain ends where its search did";
        EXPECT_EQ(test_support::VerifyInProcess(test_support::DecodeBase64(outcome.signature),
                                                kText, token_testing::TestCa().certificate.get()),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Searches, EndlessSearch,
    ::testing::Values(EndlessCase{"Discovery", 1, RC_NO_CERTIFICATES, kMaxSearchCalls},
                      EndlessCase{"IssuerLookup", 7, RC_OK, 6 + kMaxSearchCalls}),
    [](const ::testing::TestParamInfo<EndlessCase>& info) { return info.param.name; });

struct LengthCase {
    const char* name;
    CK_ULONG length;  // what the token says the value's length is
    AttributeRead read;
    size_t reads;  // C_GetAttributeValue calls
};

class AttributeLength : public Bounds, public ::testing::WithParamInterface<LengthCase> {};

// The certificate's value read with the length the token first gives: up to
// 16 MiB a buffer of that size and a second read (which gives the value), one
// byte more refused at once, as more than a buffer may hold.
TEST_P(AttributeLength, UpTo16MiBIsReadAndNothingBeyond) {
    const LengthCase& c = GetParam();
    auto signer = token.Leaf("Long", {kIdentityPolicy});
    token.description.Slot(1).Token("Lengths");
    token.description.Certificate(signer.certificate);
    token.description.Fault("C_GetAttributeValue", "length=" + std::to_string(c.length),
                            fixtures::Calls::Nth(1));
    token.Start();
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(tokenLibrary.C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session),
              CKR_OK);
    ObjectSearch search(session);
    ASSERT_EQ(StartCertificateSearch(search), CKR_OK);
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    ASSERT_EQ(search.Next(&object, &found), CKR_OK);
    ASSERT_EQ(found, 1u);
    search.Close();

    std::vector<unsigned char> value;
    EXPECT_EQ(ReadAttribute(session, object, CKA_VALUE, value), c.read);
    auto reads = fixtures::CallsOf(token.Journal(), "C_GetAttributeValue");
    ASSERT_EQ(reads.size(), c.reads);
    EXPECT_EQ(reads[0].Field("fault"), "length");
    if (c.read == AttributeRead::kOk) {
        const unsigned char* cursor = value.data();
        OwnedX509 read(d2i_X509(nullptr, &cursor, static_cast<long>(value.size())));
        ASSERT_TRUE(read) << "the value as the token holds it";
        EXPECT_EQ(cursor, value.data() + value.size());
        char name[16] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(read.get()), NID_commonName, name,
                                  sizeof(name));
        EXPECT_STREQ(name, "Long");
    }
    tokenLibrary.C_CloseSession(session);
}

constexpr CK_ULONG k16MiB = 16ul * 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Lengths, AttributeLength,
    ::testing::Values(LengthCase{"SixteenMiB", k16MiB, AttributeRead::kOk, 2},
                      LengthCase{"OneByteMore", k16MiB + 1, AttributeRead::kAllocationFailed, 1}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

}  // namespace
