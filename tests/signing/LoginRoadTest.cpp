// Signing with an entry through the core, each answer the login can get: how
// the attempt ends, with which code, and whether it logs out (only a login it
// made: an already logged-in token is the host's); the attempt never ends the
// token library (after a rejected PIN the next try needs it), the session's
// use of it does.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "signing/Discovery.h"
#include "signing/Signing.h"
#include "signing/TokenLibrary.h"
#include "tests/support/Notices.h"
#include "tests/support/TestToken.h"

using token_testing::TestToken;

// Found by the test framework through the type's own namespace.
void PrintTo(SigningEnd end, std::ostream* out) {
    *out << (end == SigningEnd::kFinished      ? "finished"
             : end == SigningEnd::kPinRejected ? "PIN rejected"
                                               : "PIN blocked");
}

namespace {

struct LoginCase {
    const char* name;
    const char* answer;  // C_Login's answer; null: as the token gives it
    SigningEnd end;
    ResultCode code;
    bool loggedOut = false;
};

class LoginRoad : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginRoad, EndsAsTheLoginAnswerSays) {
    const LoginCase& c = GetParam();
    TestToken token;
    auto signer = token.Leaf("Login Road", {token_testing::kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234").Certificate(signer.certificate);
    // A key usable without login: where the road goes on past the login, it signs.
    token.description.Key(signer.key).Private(false);
    if (c.answer) token.description.Fault("C_Login", c.answer);
    token.Bind();

    CertificateTable table;
    test_support::RecordedNotices notices;
    TokenLibraryUse library;
    ASSERT_EQ(
        DiscoverCertificates(library, kIdentityCertificate, ListedKeys::kAllButEc, table, notices),
        RC_OK);
    ASSERT_EQ(table.size(), 1u);
    std::vector<char> output(16 * 1024, '#');
    int outputLength = -7;
    const std::string text = "Login road.\n";
    HostRequest request;
    request.text = text.data();
    request.textLength = text.size();
    request.signature = output.data();
    request.signatureLength = &outputLength;
    SigningResult result = SignWithEntry(table[0], request, "1234");

    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(outputLength > 0, c.code == RC_OK);
    auto journal = token.Journal();
    EXPECT_EQ(fixtures::CallsOf(journal, "C_Login").size(), 1u);
    EXPECT_EQ(fixtures::CallsOf(journal, "C_Logout").size(), c.loggedOut ? 1u : 0u);
    EXPECT_EQ(fixtures::CallsOf(journal, "C_OpenSession").size(),
              fixtures::CallsOf(journal, "C_CloseSession").size());
    EXPECT_TRUE(fixtures::CallsOf(journal, "C_Finalize").empty());
    library.End();
    EXPECT_EQ(fixtures::CallsOf(token.Journal(), "C_Finalize").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LoginRoad,
    ::testing::Values(
        LoginCase{"Accepted", nullptr, SigningEnd::kFinished, RC_OK, true},
        LoginCase{"AlreadyLoggedIn", "CKR_USER_ALREADY_LOGGED_IN", SigningEnd::kFinished, RC_OK},
        LoginCase{"PinIncorrect", "CKR_PIN_INCORRECT", SigningEnd::kPinRejected, RC_PIN_INCORRECT},
        LoginCase{"PinLocked", "CKR_PIN_LOCKED", SigningEnd::kPinBlocked, RC_PIN_LOCKED},
        LoginCase{"PinNotInitialized", "CKR_USER_PIN_NOT_INITIALIZED", SigningEnd::kFinished,
                  RC_PIN_NOT_INITIALIZED},
        LoginCase{"DeviceError", "CKR_DEVICE_ERROR", SigningEnd::kFinished, RC_PIN_INCORRECT}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

}  // namespace
