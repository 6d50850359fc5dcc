// A host that initialised the token library itself, opened a session and
// perhaps logged in before it asks for a signature: the session signs with
// the host's library through either output, leaves the host's session and
// login as they were, and finalizes nothing; once the host has finalized, a
// session initialises and finalizes on its own again.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "signing/Discovery.h"
#include "signing/Signing.h"
#include "signing/TokenLibrary.h"
#include "tests/support/LibraryHost.h"
#include "tests/support/Notices.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using test_support::LibraryHost;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "Signed beside the host's own session.\n";

struct HostCase {
    const char* name;
    bool hostLogsIn;  // else a session with no login
    bool der;         // the second interface's output; else the original's base64
};

class HostLibrary : public ::testing::TestWithParam<HostCase> {
  protected:
    void SetUp() override {
        auto signer = token.Leaf("Host Signer", {token_testing::kIdentityPolicy});
        token.description.Slot(1).Token("Card").UserPin("1234");
        token.description.Certificate(signer.certificate).Key(signer.key);
        token.Bind();
    }
    // One session of the core as the window runs it: its own use of the
    // library, discovery, the attempt with the PIN, the end of the use.
    // Returns the signature's DER, empty when it failed.
    std::vector<unsigned char> SignOnce() {
        TokenLibraryUse library;
        CertificateTable table;
        test_support::RecordedNotices notices;
        EXPECT_EQ(DiscoverCertificates(library, kIdentityCertificate, ListedKeys::kAllButEc, table,
                                       notices),
                  RC_OK);
        if (table.size() != 1) return {};
        std::vector<char> output(16 * 1024, '\0');
        int outputLength = 0;
        std::vector<unsigned char> der;
        HostRequest request;
        request.text = kText;
        request.textLength = std::string(kText).size();
        request.signature = output.data();
        request.signatureLength = &outputLength;
        if (GetParam().der) {
            request.options.digest = SignatureDigest::kSha256;
            request.options.outputLimit = kNoOutputLimit;
            request.der = &der;
        }
        SigningResult result = SignWithEntry(table[0], request, "1234");
        library.End();
        EXPECT_EQ(result.code, RC_OK);
        if (result.code != RC_OK) return {};
        return GetParam().der ? der : test_support::DecodeBase64(output.data());
    }
    static void ExpectVerifies(const std::vector<unsigned char>& der) {
        EXPECT_EQ(
            test_support::VerifyInProcess(der, kText, token_testing::TestCa().certificate.get()),
            "");
    }
    TestToken token;
};

TEST_P(HostLibrary, SignsAndLeavesTheHostsSessionAndLogin) {
    const HostCase& c = GetParam();
    LibraryHost host;
    ASSERT_TRUE(host.Loaded());
    ASSERT_EQ(host.Initialize(), CKR_OK);
    ASSERT_EQ(host.OpenSession(1), CKR_OK);
    if (c.hostLogsIn) {
        ASSERT_EQ(host.Login("1234"), CKR_OK);
    }
    const CK_STATE state = c.hostLogsIn ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;

    for (int call = 1; call <= 2; ++call) {
        ExpectVerifies(SignOnce());
        LibraryHost::SessionSeen seen = host.Session();
        EXPECT_EQ(seen.rv, CKR_OK) << "the host's session after call " << call;
        EXPECT_EQ(seen.state, state) << "the host's login as it was, after call " << call;
    }
    auto journal = token.Journal();
    EXPECT_EQ(test_support::HostLeftAlone(journal, host.SessionHandle()), "");
    auto logins = fixtures::CallsOf(journal, "C_Login");
    ASSERT_EQ(logins.size(), c.hostLogsIn ? 3u : 2u);
    EXPECT_EQ(logins.back().Field("rv"), c.hostLogsIn ? "0x00000100" : "0x00000000")
        << "CKR_USER_ALREADY_LOGGED_IN: the host's login; else one of the session's own";
    EXPECT_EQ(fixtures::CallsOf(journal, "C_Logout").size(), c.hostLogsIn ? 0u : 2u)
        << "only the logins the sessions made are ended";

    ASSERT_EQ(host.Finalize(), CKR_OK);
    const size_t before = token.Journal().size();
    ExpectVerifies(SignOnce());
    auto after = token.Journal();
    after.erase(after.begin(), after.begin() + static_cast<long>(before));
    auto initialize = fixtures::CallsOf(after, "C_Initialize");
    ASSERT_EQ(initialize.size(), 1u);
    EXPECT_EQ(initialize[0].Field("rv"), "0x00000000") << "the session's own initialisation";
    EXPECT_EQ(fixtures::CallsOf(after, "C_Finalize").size(), 1u) << "and its own end";
}

void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostLibrary,
                         ::testing::Values(HostCase{"LoggedInBase64", true, false},
                                           HostCase{"LoggedInDer", true, true},
                                           HostCase{"SessionOnlyBase64", false, false},
                                           HostCase{"SessionOnlyDer", false, true}),
                         [](const ::testing::TestParamInfo<HostCase>& info) {
                             return info.param.name;
                         });

// An attempt that fails after its own login ends that login all the same:
// the host's session, which outlives the attempt's, is not left logged in.
TEST(HostLibraryFailure, AnAttemptThatFailsAfterItsLoginEndsIt) {
    struct Case {
        const char* name;
        bool keyOfAnotherId;  // else the token's digest fails
        ResultCode code;
    };
    for (const Case& c :
         {Case{"NoKey", true, RC_NO_KEY_FOUND}, Case{"DigestFails", false, RC_SIGN_FAILED}}) {
        TestToken token;
        auto signer = token.Leaf("Host Signer", {token_testing::kIdentityPolicy});
        token.description.Slot(1).Token("Card").UserPin("1234");
        token.description.Certificate(signer.certificate).Key(signer.key);
        if (c.keyOfAnotherId)
            token.description.Id({0x0B});
        else
            token.description.Fault("C_DigestInit", "CKR_DEVICE_ERROR");
        token.Bind();
        LibraryHost host;
        ASSERT_EQ(host.Initialize(), CKR_OK);
        ASSERT_EQ(host.OpenSession(1), CKR_OK);

        TokenLibraryUse library;
        CertificateTable table;
        test_support::RecordedNotices notices;
        ASSERT_EQ(DiscoverCertificates(library, kIdentityCertificate, ListedKeys::kAllButEc, table,
                                       notices),
                  RC_OK);
        ASSERT_EQ(table.size(), 1u);
        std::vector<char> output(16 * 1024, '\0');
        int outputLength = 0;
        HostRequest request;
        request.text = kText;
        request.textLength = std::string(kText).size();
        request.signature = output.data();
        request.signatureLength = &outputLength;
        EXPECT_EQ(SignWithEntry(table[0], request, "1234").code, c.code) << c.name;
        library.End();

        LibraryHost::SessionSeen seen = host.Session();
        EXPECT_EQ(seen.rv, CKR_OK) << c.name;
        EXPECT_EQ(seen.state, static_cast<CK_STATE>(CKS_RW_PUBLIC_SESSION))
            << c.name << ": the attempt's login ended with it";
        EXPECT_EQ(test_support::HostLeftAlone(token.Journal(), host.SessionHandle()), "") << c.name;
    }
}

}  // namespace
