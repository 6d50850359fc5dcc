// The ways a signing window can end besides its own buttons, through the real
// DLL under Wine: a quit message posted to the host's thread, a close message
// posted to the window, and a text the window cannot show.
#include <gtest/gtest.h>

#include <cstdlib>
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

constexpr const char* kText = "Pay 100 to the bearer.\r\n";

size_t Succeeded(const std::vector<fixtures::JournalEntry>& journal, const std::string& function) {
    size_t count = 0;
    for (const auto& call : fixtures::CallsOf(journal, function))
        count += call.Field("rv") == "0x00000000";
    return count;
}

class Ending : public ::testing::Test {
  protected:
    void SetUp() override {
        auto signer = token.Leaf("Jane Doe", {kIdentityPolicy});
        token.description.Slot(1).Token("Card").UserPin("1234").Certificate(signer.certificate);
        token.description.Certificate(token.CaCertificate()).Key(signer.key);
        token.Write();
    }
    // The token library is left as every ending leaves it: each initialisation
    // finalized, each token session closed.
    void ExpectLibraryReleased() {
        auto journal = token.Journal();
        EXPECT_GE(Succeeded(journal, "C_Initialize"), 1u);
        EXPECT_EQ(Succeeded(journal, "C_Initialize"), Succeeded(journal, "C_Finalize"));
        EXPECT_EQ(Succeeded(journal, "C_OpenSession"), Succeeded(journal, "C_CloseSession"));
    }
    // A following session of the same process reaches Ready and signs.
    void ExpectNextSessionSigns() {
        Outcome outcome = session_testing::SignThroughWindow(Kind::Identity, kText, "1234");
        ASSERT_EQ(outcome.result, RC_OK);
        std::vector<unsigned char> der = test_support::DecodeBase64(outcome.signature);
        EXPECT_EQ(
            test_support::VerifyInProcess(der, kText, token_testing::TestCa().certificate.get()),
            "");
    }
    TestToken token;
};

struct QuitCase {
    const char* name;
    bool whenReady;  // else while the tokens are searched
};

class QuitMessage : public Ending, public ::testing::WithParamInterface<QuitCase> {};

// A host whose main window closes posts a quit message while the signing
// window is open: the session ends as cancelled, and the host's own loop still
// gets its quit message.
TEST_P(QuitMessage, EndsAsCancelledAndReachesTheHostsLoop) {
    SessionRun run(Kind::Identity, kText);
    HWND window = GetParam().whenReady ? run.Ready() : run.Window();
    ASSERT_NE(window, nullptr);
    if (GetParam().whenReady) driver::Type(window, IDC_PIN, "12");
    run.PostQuitToHost(42);
    Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_CANCELLED);
    EXPECT_TRUE(outcome.untouched);
    EXPECT_TRUE(outcome.quitWaiting) << "the host's loop sees its quit message";
    EXPECT_EQ(outcome.quitCode, 42u);
    EXPECT_FALSE(IsWindow(window));
    ExpectLibraryReleased();
    ExpectNextSessionSigns();
}

INSTANTIATE_TEST_SUITE_P(Phases, QuitMessage,
                         ::testing::Values(QuitCase{"WhileSearching", false},
                                           QuitCase{"WhenReady", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A close message acts as Cancel does, and only while Cancel can be pressed.
TEST_F(Ending, CloseMessageActsAsCancelWhenCancelIsEnabled) {
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(Inspect(window, IDCANCEL).enabled);
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(run.Ready(), window) << "a close while searching ends nothing";
    PostMessageW(window, WM_CLOSE, 0, 0);
    Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_CANCELLED);
    EXPECT_TRUE(outcome.untouched);
    EXPECT_FALSE(outcome.quitWaiting);
    ExpectLibraryReleased();
}

// The largest block this process can allocate now, to within a mebibyte.
size_t LargestAllocation() {
    size_t fits = 0, fails = size_t{2} << 30;
    while (fails - fits > (size_t{1} << 20)) {
        size_t size = fits + (fails - fits) / 2;
        if (void* block = std::malloc(size)) {
            std::free(block);
            fits = size;
        } else {
            fails = size;
        }
    }
    return fits;
}

// Holds the large blocks of the address space that the text leaves free, so
// that no second copy of the text can be made in this process; small ones stay
// free for everything else a session needs.
class LargeBlocksHeld {
  public:
    explicit LargeBlocksHeld(size_t atLeast) {
        for (size_t size; (size = LargestAllocation()) >= atLeast;)
            blocks_.push_back(std::malloc(size));
    }
    ~LargeBlocksHeld() {
        for (void* block : blocks_) std::free(block);
    }
    LargeBlocksHeld(const LargeBlocksHeld&) = delete;
    LargeBlocksHeld& operator=(const LargeBlocksHeld&) = delete;

  private:
    std::vector<void*> blocks_;
};

// A text the window cannot show is never signed: the user is told, and can
// only save it or cancel. Here the session's own copy of the text can be made,
// but no copy of it for the window.
TEST_F(Ending, TextTheWindowCannotShowCannotBeSigned) {
    size_t largest = LargestAllocation();
    ASSERT_GT(largest, size_t{128} << 20);
    const size_t length = largest / 2 - (size_t{16} << 20);
    std::string text(length, 'x');
    // Room for the session's copy, given back once everything else is held.
    void* room = std::malloc(length + 1);
    ASSERT_NE(room, nullptr);
    LargeBlocksHeld held(size_t{32} << 20);
    std::free(room);
    SessionRun run(Kind::Identity, std::move(text));
    HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    driver::MessageBoxSeen box = driver::WaitForMessageBox();
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.owner, window);
    EXPECT_TRUE(driver::IsAbove(box.window, window));
    EXPECT_EQ(box.caption, texts::kTextNotShownCaption);
    EXPECT_EQ(box.text, texts::kTextNotShown);
    EXPECT_EQ(Inspect(window, IDC_TEXT).text, "");
    driver::Answer(box);
    ASSERT_EQ(run.Ready(), window);
    EXPECT_FALSE(Inspect(window, IDC_PIN).enabled);
    EXPECT_FALSE(Inspect(window, IDOK).enabled);
    EXPECT_TRUE(Inspect(window, IDC_SAVE_AS).enabled);
    driver::Click(window, IDOK);  // as the keyboard's Enter would: nothing happens
    Sleep(300);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(fixtures::CallsOf(token.Journal(), "C_Login").size(), 0u);
    driver::Click(window, IDCANCEL);
    Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_CANCELLED);
    EXPECT_TRUE(outcome.untouched);
}

}  // namespace
