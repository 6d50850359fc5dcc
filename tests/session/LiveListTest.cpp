// PenmarkSignText's window follows the readers through the real DLL under
// Wine: it waits for a card that is not in yet, shows a token within two
// seconds of its coming, forgets one that goes (the choice and the PIN with
// it), and signs with what is there; with a library that has slot events and
// with one that has none. The test token's cards come and go with files the
// test makes and removes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "penmark.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"
#include "testing/fixtures/EnvironmentVariable.h"

using driver::Inspect;
using session_testing::Returned;
using session_testing::TextSession;
using token_testing::kIdentityPolicy;
using token_testing::kUtilityPolicy;
using token_testing::TestToken;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kText = "Signed once the card was in.";

// A card whose presence is a file: in while it exists.
class Card {
  public:
    Card(TestToken& token, unsigned long slot, const std::string& label, const char* policy)
        : presence_(token.Folder().File(label + ".in")) {
        auto leaf = token.Leaf(label, {policy});
        token.description.Slot(slot).PresentWhen(presence_).Token(label).UserPin("1234");
        token.description.Certificate(leaf.certificate).Key(leaf.key);
    }
    void PutIn() const { std::ofstream(presence_) << "in"; }
    void TakeOut() const { std::filesystem::remove(presence_); }

  private:
    std::string presence_;
};

bool Waiting(HWND window) {
    return Inspect(window, IDC_CERT_FIELD).visible &&
           Inspect(window, IDC_CERT_FIELD).text == texts::kInsertCard;
}

// Milliseconds until the predicate holds (within 10 s), or -1.
template <class Predicate>
long MillisecondsUntil(Predicate predicate) {
    const auto start = Clock::now();
    if (!driver::WaitUntil(predicate, std::chrono::seconds(10))) return -1;
    return static_cast<long>(
        std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

bool Shows(HWND window, const std::string& name) {
    return Inspect(window, IDC_CERT_FIELD).text.rfind(name + ":", 0) == 0;
}

void SignAndVerify(TextSession& session, HWND window) {
    driver::Type(window, IDC_PIN, "1234");
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDOK).enabled; }));
    driver::Click(window, IDOK);
    Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);
    EXPECT_EQ(
        test_support::VerifyInProcess(out.bytes, kText, token_testing::TestCa().certificate.get()),
        "");
}

// A test token described by the test, and PenmarkSignText called over it.
class LiveReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(session_testing::Plugin(), nullptr);  // loaded on this thread first
    }
    // Writes the description and calls; the window once its first search is done.
    HWND Open() {
        token.Write();
        session =
            std::make_unique<TextSession>(kText, PENMARK_DIGEST_SHA256, PENMARK_FLAG_DER_OUTPUT);
        return session_testing::SearchedWindow();
    }
    TestToken token;
    std::unique_ptr<TextSession> session;  // ends before the token's folder goes
};

// With slot events and without them (polling the slot list).
class LiveList : public LiveReaders, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        LiveReaders::SetUp();
        token.description.SlotEvents(GetParam());
    }
};

TEST_P(LiveList, WaitsForTheCardThenSignsWithIt) {
    Card card(token, 1, "Late Signer", kIdentityPolicy);
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Waiting(window));
    EXPECT_FALSE(Inspect(window, IDOK).enabled);
    EXPECT_FALSE(Inspect(window, IDC_PIN).enabled);
    EXPECT_TRUE(Inspect(window, IDC_SAVE_AS).enabled);
    Sleep(3000);
    ASSERT_TRUE(Waiting(window)) << "still open, still waiting";
    card.PutIn();
    const long shown = MillisecondsUntil([&] { return Shows(window, "Late Signer"); });
    EXPECT_GE(shown, 0);
    EXPECT_LE(shown, 2000) << "listed within 2 s of coming";
    std::printf("listed %ld ms after the card came\n", shown);
    EXPECT_TRUE(Inspect(window, IDC_PIN).enabled);
    EXPECT_EQ(driver::FocusedControl(window), IDC_PIN) << "as at Ready";
    SignAndVerify(*session, window);
}

TEST_P(LiveList, ForgetsTheChosenCardWhenItGoesAndTakesItBack) {
    Card card(token, 1, "Pulled Out", kIdentityPolicy);
    card.PutIn();
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Shows(window, "Pulled Out"));
    driver::Type(window, IDC_PIN, "1234");
    ASSERT_TRUE(Inspect(window, IDOK).enabled);
    card.TakeOut();
    EXPECT_LE(MillisecondsUntil([&] { return Waiting(window); }), 2000);
    EXPECT_EQ(session_testing::ControlText(window, IDC_PIN), L"") << "the PIN typed is wiped";
    EXPECT_FALSE(Inspect(window, IDOK).enabled);
    EXPECT_FALSE(Inspect(window, IDC_PIN).enabled);
    card.PutIn();
    EXPECT_GE(MillisecondsUntil([&] { return Shows(window, "Pulled Out"); }), 0);
    SignAndVerify(*session, window);
}

TEST_P(LiveList, SecondCardBesideTheChosenOneKeepsTheChoice) {
    Card first(token, 1, "First", kIdentityPolicy);
    Card second(token, 2, "Second", kIdentityPolicy);
    first.PutIn();
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    driver::Type(window, IDC_PIN, "12");
    second.PutIn();
    ASSERT_GE(MillisecondsUntil([&] { return Inspect(window, IDC_CERT_LIST).visible; }), 0);
    const std::vector<std::string> lines = driver::ListLines(window, IDC_CERT_LIST);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("First:", 0), 0u) << "the slot list's order";
    EXPECT_EQ(lines[1].rfind("Second:", 0), 0u);
    EXPECT_EQ(driver::ListSelection(window, IDC_CERT_LIST), 0) << "the choice stays";
    EXPECT_EQ(session_testing::ControlText(window, IDC_PIN), L"12") << "and so does the PIN";

    // The chosen one goes: nothing is chosen, the PIN is wiped, Sign waits.
    driver::PickLine(window, IDC_CERT_LIST, 1);
    driver::Type(window, IDC_PIN, "1234");
    second.TakeOut();
    ASSERT_GE(MillisecondsUntil([&] { return !Inspect(window, IDC_CERT_LIST).visible; }), 0);
    EXPECT_TRUE(Shows(window, "First"));
    EXPECT_EQ(session_testing::ControlText(window, IDC_PIN), L"");
    EXPECT_FALSE(Inspect(window, IDOK).enabled);
    SignAndVerify(*session, window);
}

TEST_P(LiveList, CardOfTheOtherKindChangesNothingAndCancelEnds) {
    Card utility(token, 1, "Utility Only", kUtilityPolicy);
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Waiting(window));
    utility.PutIn();
    Sleep(2000);
    EXPECT_TRUE(Waiting(window));
    EXPECT_FALSE(Inspect(window, IDOK).enabled);
    driver::Click(window, IDCANCEL);
    EXPECT_EQ(session->Wait().result, RC_CANCELLED);
}

INSTANTIATE_TEST_SUITE_P(Libraries, LiveList, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithSlotEvents" : "WithoutSlotEvents";
                         });

// A reader plugged in after the library started is found (it needs a new slot
// list), its card listed and signed with.
TEST_F(LiveReaders, ReaderAddedWhileTheWindowWaits) {
    const std::string plugged = token.Folder().File("reader.in");
    auto leaf = token.Leaf("New Reader", {kIdentityPolicy});
    token.description.Slot(4).ReaderPresentWhen(plugged).Token("New Reader").UserPin("1234");
    token.description.Certificate(leaf.certificate).Key(leaf.key);
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Waiting(window));
    std::ofstream(plugged) << "in";
    EXPECT_LE(MillisecondsUntil([&] { return Shows(window, "New Reader"); }), 2000);
    SignAndVerify(*session, window);
}

// The trace tells each change of the list: the slot, present or gone, and how
// many certificates.
TEST_F(LiveReaders, TraceTellsEachChange) {
    Card card(token, 2, "Traced", kIdentityPolicy);
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    card.PutIn();
    ASSERT_GE(MillisecondsUntil([&] { return Shows(window, "Traced"); }), 0);
    card.TakeOut();
    ASSERT_GE(MillisecondsUntil([&] { return Waiting(window); }), 0);
    driver::Click(window, IDCANCEL);
    EXPECT_EQ(session->Wait().result, RC_CANCELLED);
    const auto trace = token.Trace();
    EXPECT_EQ(token_testing::Containing(trace, "Slot 2 Token Present, 1 Certificates").size(), 1u);
    EXPECT_EQ(token_testing::Containing(trace, "Slot 2 Token Gone").size(), 1u);
}

// While the token signs (here a login on the reader's pad that takes the
// person two seconds) the readers are not looked at: no call of the watch
// falls inside the login.
TEST_F(LiveReaders, NoLookWhileTheTokenSigns) {
    fixtures::EnvironmentVariable timed("PENMARK_TEST_TOKEN_JOURNAL_TIME", "1");
    auto leaf = token.Leaf("On The Pad", {kIdentityPolicy});
    token.description.Slot(1).Token("Pad").UserPin("1234").PinPad().PinPadTime(2000);
    token.description.Certificate(leaf.certificate).Key(leaf.key);
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    Sleep(1200);  // the watch looks meanwhile
    ASSERT_TRUE(Inspect(window, IDOK).enabled);
    driver::Click(window, IDOK);
    ASSERT_EQ(session->Wait().result, RC_OK);

    const auto journal = token.Journal();
    const auto logins = fixtures::CallsOf(journal, "C_Login");
    ASSERT_EQ(logins.size(), 1u);
    const long long from = std::stoll(logins[0].Field("time"));
    const long long to = std::stoll(logins[0].Field("end"));
    EXPECT_GE(to - from, 2000000) << "the login took the person's time (microseconds)";
    size_t looks = 0;
    for (const auto& entry : journal) {
        if (entry.IsNote() || entry.Field("time").empty()) continue;
        const long long at = std::stoll(entry.Field("time"));
        if (entry.function == "C_GetSlotList") ++looks;
        if (entry.function != "C_Login") {
            EXPECT_FALSE(at > from && at < to) << "called during the login: " << entry.text;
        }
    }
    EXPECT_GT(looks, 3u) << "the watch looked before Sign";
}

// A library that lists more than 20 tokens ends the session as it does at
// the start: the list could not be had.
TEST_F(LiveReaders, MoreThanTwentyTokensEndTheSessionAsAtTheStart) {
    const std::string crowd = token.Folder().File("crowd.in");
    for (unsigned long slot = 1; slot <= 21; ++slot)
        token.description.Slot(slot).PresentWhen(crowd).Token("Card " + std::to_string(slot));
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Waiting(window));
    std::ofstream(crowd) << "in";
    EXPECT_EQ(session->Wait().result, RC_SLOT_LIST_FAILED);
}

// A card pulled out while the last-try question is open: the question is about
// the entry the window showed, which stays until it is answered; after No the
// window follows the readers again.
TEST_F(LiveReaders, ListWaitsWhileTheLastTryIsAskedAbout) {
    const std::string in = token.Folder().File("card.in");
    auto leaf = token.Leaf("Last Try", {kIdentityPolicy});
    token.description.Slot(1).PresentWhen(in).Token("Card").UserPin("1234", 2).PinCountFlags(true);
    token.description.Certificate(leaf.certificate).Key(leaf.key);
    std::ofstream(in) << "in";
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    driver::Type(window, IDC_PIN, "9999");  // a wrong one first: one attempt is left
    driver::Click(window, IDOK);
    driver::MessageBoxSeen wrong = driver::WaitForMessageBox();
    ASSERT_EQ(wrong.text, texts::kPinNotValid);
    driver::Answer(wrong);
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDC_PIN).enabled; }));
    driver::Type(window, IDC_PIN, "1234");
    driver::Click(window, IDOK);
    driver::MessageBoxSeen question = driver::WaitForMessageBox();
    ASSERT_EQ(question.text, texts::kLastPinTry);
    std::filesystem::remove(in);
    Sleep(1500);  // three looks: the watch has seen the card go
    EXPECT_TRUE(Shows(window, "Last Try")) << "the list as it was while the question is open";
    PostMessageW(question.window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    EXPECT_GE(MillisecondsUntil([&] { return Waiting(window); }), 0);
    driver::Click(window, IDCANCEL);
    EXPECT_EQ(session->Wait().result, RC_CANCELLED);
}

// The keyboard goes to the PIN field when the first certificate comes, unless
// the signer has put it elsewhere meanwhile.
TEST_F(LiveReaders, FocusStaysWhereTheSignerPutIt) {
    Card card(token, 1, "Focus Kept", kIdentityPolicy);
    HWND window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Waiting(window));
    PostMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, IDC_SAVE_AS)),
                 TRUE);
    ASSERT_TRUE(driver::WaitUntil([&] { return driver::FocusedControl(window) == IDC_SAVE_AS; }));
    card.PutIn();
    ASSERT_GE(MillisecondsUntil([&] { return Shows(window, "Focus Kept"); }), 0);
    EXPECT_EQ(driver::FocusedControl(window), IDC_SAVE_AS);
    EXPECT_TRUE(Inspect(window, IDC_PIN).enabled);
    driver::Click(window, IDCANCEL);
    EXPECT_EQ(session->Wait().result, RC_CANCELLED);
}

}  // namespace
