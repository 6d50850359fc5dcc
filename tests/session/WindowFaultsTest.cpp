// What a review found, trying the window as a hostile host and token would,
// through the real DLL under Wine: a question answered after the session
// ended, the PIN left in memory by an ending, and a box the window does not
// own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "penmark.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/MemoryProbe.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/TestToken.h"

using driver::Inspect;
using session_testing::Kind;
using session_testing::Secret;
using session_testing::SessionRun;
using session_testing::TextSession;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "Pay 100 to the bearer.";

class WindowFaults : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(session_testing::Plugin(), nullptr); }

    // More than 20 tokens, in once the file `crowd` is there: the watch's next
    // look ends the session.
    std::string Crowd() {
        const std::string crowd = token.Folder().File("crowd.in");
        for (unsigned long slot = 2; slot <= 22; ++slot)
            token.description.Slot(slot).PresentWhen(crowd).Token("Crowd " + std::to_string(slot));
        return crowd;
    }
    void Card(const std::string& pin, unsigned long retries = 3) {
        auto leaf = token.Leaf("Jane Doe", {kIdentityPolicy});
        token.description.Slot(1).Token("Card").UserPin(pin, retries).PinCountFlags(true);
        token.description.Certificate(leaf.certificate).Key(leaf.key);
    }
    size_t Logins() const { return fixtures::CallsOf(token.Journal(), "C_Login").size(); }

    TestToken token;
};

// The last-try question is open when the watch ends the session: the ending
// closes the question, and no answer leads to a login on the card's last try.
TEST_F(WindowFaults, LastTryQuestionAfterTheWatchEndedTheSessionLogsNothingIn) {
    Card("1234", 2);
    const std::string crowd = Crowd();
    token.Write();
    TextSession session(kText, PENMARK_DIGEST_SHA256, PENMARK_FLAG_DER_OUTPUT);
    HWND window = session_testing::SearchedWindow();
    ASSERT_NE(window, nullptr);
    driver::Type(window, IDC_PIN, "9999");  // a wrong one first: one attempt is left
    driver::Click(window, IDOK);
    driver::MessageBoxSeen wrong = driver::WaitForMessageBox();
    ASSERT_EQ(wrong.text, texts::kPinNotValid);
    driver::Answer(wrong);
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDC_PIN).enabled; }));
    const size_t wrongLogin = Logins();
    driver::Type(window, IDC_PIN, "1234");
    driver::Click(window, IDOK);
    driver::MessageBoxSeen question = driver::WaitForMessageBox();
    ASSERT_EQ(question.text, texts::kLastPinTry);
    std::ofstream(crowd) << "in";
    const bool closed =
        driver::WaitUntil([&] { return !IsWindow(question.window); }, std::chrono::seconds(5));
    // A question still open is answered Yes, as the signer would.
    if (!closed) PostMessageW(question.window, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    EXPECT_EQ(session.Wait().result, RC_SLOT_LIST_FAILED);
    EXPECT_TRUE(closed) << "the ending closes the question over the window";
    EXPECT_EQ(Logins(), wrongLogin) << "no login for an ended session";
}

// A look at the readers that runs as Sign is pressed ends the session: the
// attempt, which waits for its turn in the token, makes no login.
TEST_F(WindowFaults, AttemptBehindALookThatEndsTheSessionLogsNothingIn) {
    Card("1234");
    const std::string crowd = Crowd();
    token.description.SlotListTime(1200);
    token.Write();
    TextSession session(kText, PENMARK_DIGEST_SHA256, PENMARK_FLAG_DER_OUTPUT);
    HWND window = session_testing::SearchedWindow();
    ASSERT_NE(window, nullptr);
    driver::Type(window, IDC_PIN, "1234");
    // A look has just listed the readers; the next one begins half a second
    // later, takes 1.2 s to list them and finds the crowd: Sign is pressed
    // inside it.
    const size_t lists = fixtures::CallsOf(token.Journal(), "C_GetSlotList").size();
    ASSERT_TRUE(driver::WaitUntil(
        [&] { return fixtures::CallsOf(token.Journal(), "C_GetSlotList").size() > lists; }));
    std::ofstream(crowd) << "in";
    Sleep(1000);
    driver::Click(window, IDOK);
    EXPECT_EQ(session.Wait().result, RC_SLOT_LIST_FAILED);
    EXPECT_EQ(Logins(), 0u) << "no login for an ended session";
}

// The box of a certificate the search cannot read is the window's own: the
// window cannot be used while it is open.
TEST_F(WindowFaults, UnreadableCertificateBoxIsOwnedByTheWindow) {
    auto unreadable = token.Leaf("Held", {kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234").Certificate(unreadable.certificate);
    token.description.Fault("C_GetAttributeValue", "CKR_DEVICE_ERROR", fixtures::Calls::Nth(5));
    token.Write();
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    driver::MessageBoxSeen box = driver::WaitForMessageBox();
    ASSERT_EQ(box.caption, texts::kUnreadableCertificateCaption);
    EXPECT_EQ(box.owner, window);
    EXPECT_FALSE(IsWindowEnabled(window)) << "nothing of the window can be used under the box";
    EXPECT_TRUE(box.topmost);
    driver::Answer(box);
    ASSERT_EQ(run.Ready(), window);
    EXPECT_TRUE(IsWindowEnabled(window));
    driver::Click(window, IDCANCEL);
    EXPECT_EQ(run.Wait().result, RC_CANCELLED);
}

// The host's quit comes while the reader's pad takes the PIN: the session ends
// as cancelled, and what the attempt makes after that never reaches the host.
TEST_F(WindowFaults, QuitWhileTheTokenSignsLeavesTheHostsBufferAsItWas) {
    auto leaf = token.Leaf("Jane Doe", {kIdentityPolicy});
    token.description.Slot(1).Token("Pad").UserPin("1234").PinPad().PinPadTime(2500);
    token.description.Certificate(leaf.certificate).Key(leaf.key);
    token.Write();
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDOK);
    ASSERT_TRUE(driver::WaitUntil(
        [&] { return Inspect(window, IDC_PIN_GROUP).text == texts::kEnterPinOnPad; }));
    run.PostQuitToHost(3);
    session_testing::Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_CANCELLED);
    EXPECT_TRUE(outcome.untouched) << "buffer and length cell as the host left them";
    EXPECT_EQ(Logins(), 1u) << "the login on the pad ran to its end";
}

// The copies the window made of the host's text (the display copy, the text
// field's buffer) are wiped as they go, like the session's own copy.
TEST_F(WindowFaults, NoCopyOfTheTextIsLeftAfterTheSession) {
    Card("1234");
    token.Write();
    Secret text(64);
    using Sign = int(__cdecl*)(const char*, const char*, char*, int*);
    auto sign = reinterpret_cast<Sign>(reinterpret_cast<void*>(
        GetProcAddress(session_testing::Plugin(), "GetIdentityTextSignature")));
    std::vector<char> buffer(64 * 1024);
    int length = 0, result = -1;
    std::thread host([&] { result = sign(text.Bytes(), nullptr, buffer.data(), &length); });
    HWND window = session_testing::SearchedWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_GE(text.WideCopies(), 1u) << "the probe sees the text in the field";
    driver::Click(window, IDCANCEL);
    host.join();
    EXPECT_EQ(result, RC_CANCELLED);
    EXPECT_EQ(text.WideCopies(), 0u) << "as shown";
    EXPECT_EQ(text.ByteCopies(), 0u) << "as the host gave it";
}

enum class Ending { kCancel, kWatch, kQuit, kSigned };

struct EndingCase {
    const char* name;
    Ending ending;
};

class PinCopies : public WindowFaults, public ::testing::WithParamInterface<EndingCase> {};

// The PIN typed is in the field while the window is open (the probe sees it)
// and nowhere in the process once the session has ended, however it ended.
// A PIN the token had (a signature) is counted against the copies the test
// token keeps of its own description.
TEST_P(PinCopies, NoneIsLeftAfterTheEnding) {
    Secret pin(40);
    const Ending ending = GetParam().ending;
    Card(ending == Ending::kSigned ? pin.Text() : "1234");
    const std::string crowd = ending == Ending::kWatch ? Crowd() : "";
    token.Write();
    std::unique_ptr<SessionRun> run;
    std::unique_ptr<TextSession> text;
    if (ending == Ending::kWatch)
        text = std::make_unique<TextSession>(kText, PENMARK_DIGEST_SHA256, PENMARK_FLAG_DER_OUTPUT);
    else
        run = std::make_unique<SessionRun>(Kind::Identity, kText);
    HWND window = session_testing::SearchedWindow();
    ASSERT_NE(window, nullptr);
    const size_t before = pin.ByteCopies();
    pin.TypeInto(window, IDC_PIN);
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDOK).enabled; }));
    EXPECT_GE(pin.WideCopies(), 1u) << "the probe sees the PIN in the field";
    switch (ending) {
        case Ending::kCancel:
            driver::Click(window, IDCANCEL);
            EXPECT_EQ(run->Wait().result, RC_CANCELLED);
            break;
        case Ending::kWatch:
            std::ofstream(crowd) << "in";
            EXPECT_EQ(text->Wait().result, RC_SLOT_LIST_FAILED);
            break;
        case Ending::kQuit:
            run->PostQuitToHost(1);
            EXPECT_EQ(run->Wait().result, RC_CANCELLED);
            break;
        case Ending::kSigned:
            driver::Click(window, IDOK);
            EXPECT_EQ(run->Wait().result, RC_OK);
            break;
    }
    EXPECT_EQ(pin.WideCopies(), 0u) << "as typed";
    EXPECT_LE(pin.ByteCopies(), before) << "as the token takes it";
}

INSTANTIATE_TEST_SUITE_P(Endings, PinCopies,
                         ::testing::Values(EndingCase{"Cancel", Ending::kCancel},
                                           EndingCase{"TheWatchEndsIt", Ending::kWatch},
                                           EndingCase{"QuitMessage", Ending::kQuit},
                                           EndingCase{"Signed", Ending::kSigned}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
