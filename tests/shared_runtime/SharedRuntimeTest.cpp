// The plug-in in a host built with MinGW's shared runtime: the host imports
// libgcc_s_dw2-1.dll, so it is loaded before the plug-in. An exception thrown
// and caught inside the plug-in must stay there, and the process go on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "tests/session/PluginHost.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using session_testing::Kind;
using session_testing::Outcome;
using session_testing::SessionRun;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "Signed in a host of the shared runtime.\r\n";

void DescribeCard(TestToken& token) {
    auto signer = token.Leaf("Shared Runtime", {kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234").Certificate(signer.certificate);
    token.description.Key(signer.key);
}

TEST(SharedRuntimeHost, ACaughtExceptionEndsItsSessionAndTheNextOneSigns) {
    ASSERT_NE(GetModuleHandleW(L"libgcc_s_dw2-1.dll"), nullptr) << "the host's runtime is loaded";
    {
        // Every attribute length the token answers is huge: reading the
        // certificate's attributes throws inside the plug-in, which passes the
        // certificate over.
        TestToken token;
        DescribeCard(token);
        token.description.Fault("C_GetAttributeValue", "length-huge");
        token.Write();
        SessionRun run(Kind::Identity, kText);
        Outcome outcome = run.Wait();
        EXPECT_EQ(outcome.result, RC_NO_CERTIFICATES);
        EXPECT_TRUE(outcome.untouched);
    }
    TestToken token;
    DescribeCard(token);
    token.Write();
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    driver::Type(window, IDC_PIN, "1234");
    driver::Click(window, IDOK);
    Outcome outcome = run.Wait();
    ASSERT_EQ(outcome.result, RC_OK);
    std::vector<unsigned char> der = test_support::DecodeBase64(outcome.signature);
    EXPECT_EQ(test_support::VerifyInProcess(der, kText, token_testing::TestCa().certificate.get()),
              "");
}

}  // namespace
