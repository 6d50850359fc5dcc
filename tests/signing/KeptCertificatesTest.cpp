// The certificates a use of the token library parses: a value read again gives
// the certificate parsed before, any other value its own, and the end of the
// use lets them all go.
#include <gtest/gtest.h>

#include <vector>

#include "signing/Discovery.h"
#include "tests/support/Notices.h"
#include "tests/support/TestToken.h"
#include "token/IssuerLookup.h"
#include "token/ParsedCertificates.h"

using token_testing::TestToken;

namespace {

std::vector<unsigned char> LeafDer(const char* name) {
    fixtures::Credential leaf = fixtures::MakeLeaf(
        token_testing::TestCa(), fixtures::CertificateOptions().Subject("CN", name), 1024);
    return fixtures::CertificateDer(*leaf.certificate);
}

// The value with its last byte (in the signature, which parsing does not
// check) replaced: a certificate of its own that still parses.
std::vector<unsigned char> Variant(std::vector<unsigned char> der, unsigned char last) {
    der.back() = last;
    return der;
}

class KeptCertificates : public ::testing::Test {
  protected:
    void TearDown() override { ForgetParsedCertificates(); }
};

TEST_F(KeptCertificates, SameValueOnceParsedAndAnyOtherOnItsOwn) {
    const std::vector<unsigned char> der = LeafDer("Kept");
    OwnedX509 before = ParseCertificateValue(der);
    ASSERT_TRUE(before);
    EXPECT_NE(ParseCertificateValue(der).get(), before.get()) << "nothing kept outside a use";

    KeepParsedCertificates();
    OwnedX509 first = ParseCertificateValue(der);
    ASSERT_TRUE(first);
    EXPECT_NE(first.get(), before.get());
    EXPECT_EQ(ParseCertificateValue(der).get(), first.get());
    OwnedX509 changed = ParseCertificateValue(Variant(der, static_cast<unsigned char>(~der.back())));
    ASSERT_TRUE(changed);
    EXPECT_NE(changed.get(), first.get());
    EXPECT_NE(X509_cmp(changed.get(), first.get()), 0) << "a value differing in one byte";
    OwnedX509 other = ParseCertificateValue(LeafDer("Other"));
    ASSERT_TRUE(other);
    EXPECT_NE(X509_NAME_cmp(X509_get_subject_name(other.get()),
                            X509_get_subject_name(first.get())),
              0);
    EXPECT_FALSE(ParseCertificateValue({0x30, 0x03, 0x02, 0x01, 0x01}));

    ForgetParsedCertificates();
    OwnedX509 after = ParseCertificateValue(der);
    EXPECT_NE(after.get(), first.get()) << "forgotten at the end of the use";
    EXPECT_EQ(X509_cmp(after.get(), first.get()), 0);
}

TEST_F(KeptCertificates, NoMoreThanTheBoundAreKept) {
    const std::vector<unsigned char> der = LeafDer("Bound");
    KeepParsedCertificates();
    std::vector<OwnedX509> held;
    for (size_t i = 0; i <= kMaxKeptCertificates; ++i) {
        held.push_back(ParseCertificateValue(Variant(der, static_cast<unsigned char>(i))));
        ASSERT_TRUE(held.back());
    }
    EXPECT_EQ(ParseCertificateValue(Variant(der, 0)).get(), held.front().get());
    OwnedX509 beyond =
        ParseCertificateValue(Variant(der, static_cast<unsigned char>(kMaxKeptCertificates)));
    EXPECT_NE(beyond.get(), held.back().get()) << "parsed again, not kept";
    EXPECT_EQ(X509_cmp(beyond.get(), held.back().get()), 0);
}

// Through the core: discovery's entry and the issuer walk share one parse of
// the signer's value while the library is in use, and none once it ended.
TEST_F(KeptCertificates, KeptFromTheLibrarysStartToItsEnd) {
    TestToken token;
    auto signer = token.Leaf("Signer", {token_testing::kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234");
    token.description.Certificate(token.CaCertificate());
    token.description.Certificate(signer.certificate).Key(signer.key);
    token.Bind();

    CertificateTable table;
    test_support::RecordedNotices notices;
    TokenLibraryUse library;
    ASSERT_EQ(DiscoverCertificates(library, kIdentityCertificate, ListedKeys::kAllButEc, table,
                                   notices),
              RC_OK);
    ASSERT_EQ(table.size(), 1u);
    X509* entry = table[0].certificate.get();
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(tokenLibrary.C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session),
              CKR_OK);
    OwnedX509 walked;
    const X509_NAME* issuerName = nullptr;
    ASSERT_EQ(FindIssuerCertificate(session, walked, X509_get_subject_name(entry), &issuerName),
              RC_OK);
    EXPECT_EQ(walked.get(), entry);
    tokenLibrary.C_CloseSession(session);

    library.End();
    EXPECT_NE(ParseCertificateValue(fixtures::CertificateDer(*entry)).get(), entry);
}

}  // namespace
