// The warning before the last PIN attempt, through the real DLL under Wine: a
// card with three attempts, after two wrong PINs, asks before the third.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using driver::Inspect;
using session_testing::Kind;
using session_testing::Outcome;
using session_testing::SessionRun;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "One attempt left.\r\n";

class PinTry : public ::testing::Test {
  protected:
    HWND Start(bool countFlags, bool pinPad = false) {
        auto signer = token.Leaf("Jane Doe", {kIdentityPolicy});
        token.description.Slot(1).Token("Card").UserPin("1234", 3).PinCountFlags(countFlags);
        if (pinPad) token.description.PinPad();
        token.description.Certificate(signer.certificate).Key(signer.key);
        token.Write();
        run.emplace(Kind::Identity, kText);
        return run->Ready();
    }
    // A wrong PIN typed and signed, and the "not valid" box answered.
    void WrongPin(HWND window) {
        driver::Type(window, IDC_PIN, "9999");
        driver::Click(window, IDOK);
        driver::MessageBoxSeen box = driver::WaitForMessageBox();
        ASSERT_EQ(box.text, texts::kPinNotValid);
        driver::Answer(box);
    }
    size_t Logins() { return fixtures::CallsOf(token.Journal(), "C_Login").size(); }
    // Sign on a card that is blocked by now: the login says so, and the
    // session ends with it.
    Outcome SignOnceBlocked(HWND window) {
        driver::Type(window, IDC_PIN, "1234");
        driver::Click(window, IDOK);
        driver::MessageBoxSeen blocked = driver::WaitForMessageBox();
        EXPECT_EQ(blocked.text, texts::kPinBlocked);
        driver::Answer(blocked);
        Outcome outcome = run->Wait();
        EXPECT_EQ(outcome.result, RC_PIN_LOCKED);
        return outcome;
    }
    // Presses the box's Yes or No button.
    static void Choose(const driver::MessageBoxSeen& box, int button) {
        PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        driver::WaitUntil([&] { return !IsWindow(box.window); });
    }
    TestToken token;
    std::optional<SessionRun> run;
};

TEST_F(PinTry, WarnsBeforeTheLastAttemptAndNoKeepsTheCard) {
    HWND window = Start(true);
    ASSERT_NE(window, nullptr);
    WrongPin(window);
    WrongPin(window);
    ASSERT_EQ(Logins(), 2u);

    driver::Type(window, IDC_PIN, "1234");
    driver::Click(window, IDOK);
    driver::MessageBoxSeen warning = driver::WaitForMessageBox();
    ASSERT_NE(warning.window, nullptr);
    EXPECT_EQ(warning.text, texts::kLastPinTry);
    EXPECT_EQ(warning.caption, texts::kLastPinTryCaption);
    EXPECT_EQ(warning.owner, window);
    EXPECT_TRUE(warning.topmost);
    EXPECT_NE(GetDlgItem(warning.window, IDYES), nullptr);
    EXPECT_NE(GetDlgItem(warning.window, IDNO), nullptr);
    // Beside the test program, to be looked at.
    EXPECT_TRUE(driver::SaveScreenshot(window, "last-attempt.bmp"));
    Choose(warning, IDNO);
    EXPECT_EQ(Logins(), 2u) << "no login after No";
    EXPECT_EQ(Inspect(window, IDC_PIN).text, "");
    EXPECT_TRUE(Inspect(window, IDC_PIN).enabled);
    EXPECT_TRUE(Inspect(window, IDCANCEL).enabled);

    driver::Type(window, IDC_PIN, "1234");
    driver::Click(window, IDOK);
    warning = driver::WaitForMessageBox();
    ASSERT_EQ(warning.text, texts::kLastPinTry);
    Choose(warning, IDYES);
    Outcome outcome = run->Wait();
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(test_support::VerifyInProcess(test_support::DecodeBase64(outcome.signature), kText,
                                            token_testing::TestCa().certificate.get()),
              "");
    EXPECT_EQ(Logins(), 3u);
}

TEST_F(PinTry, YesWithAWrongPinBlocksTheCard) {
    HWND window = Start(true);
    ASSERT_NE(window, nullptr);
    WrongPin(window);
    WrongPin(window);
    driver::Type(window, IDC_PIN, "9999");
    driver::Click(window, IDOK);
    driver::MessageBoxSeen warning = driver::WaitForMessageBox();
    ASSERT_EQ(warning.text, texts::kLastPinTry);
    Choose(warning, IDYES);
    // The token counts the third wrong PIN as wrong; from then on it is locked,
    // so the next Sign has nothing to warn of and the login says blocked.
    driver::MessageBoxSeen wrong = driver::WaitForMessageBox();
    ASSERT_EQ(wrong.text, texts::kPinNotValid);
    driver::Answer(wrong);
    Outcome outcome = SignOnceBlocked(window);
    EXPECT_TRUE(outcome.untouched);
}

// A token that shows no counter: three wrong PINs as before, and no warning.
TEST_F(PinTry, TokenWithoutTheFlagsNeverWarns) {
    HWND window = Start(false);
    ASSERT_NE(window, nullptr);
    WrongPin(window);
    WrongPin(window);
    WrongPin(window);
    Outcome outcome = SignOnceBlocked(window);
    EXPECT_EQ(Logins(), 4u);
}

}  // namespace
