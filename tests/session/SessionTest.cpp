// The signing session up to Ready, through the real DLL under Wine: the window
// as a person sees it, the certificate list, PIN labels and PIN-pad readers,
// the progress bar, Save As, Cancel, and the worker's failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/support/TestToken.h"

using driver::Inspect;
using session_testing::Kind;
using session_testing::SessionRun;
using token_testing::kIdentityPolicy;
using token_testing::kUtilityPolicy;
using token_testing::TestToken;

namespace {

// Drives the signing window from the test's thread while the plug-in's export blocks on a thread
// of its own. A fixture test first describes the readers, tokens and certificates it needs and
// writes them out, then builds a SessionRun, takes the window from Window while the search is
// still on or from Ready once it is over, acts on it through the driver, and collects the export's
// outcome from Wait. The order matters, since the session reads the token as it was written before
// the run began. Sessions that reach Ready are ended with Cancel, which also shows that the host's
// buffer and length cell were left alone.
constexpr const char* kText = "Line one\r\nLine two\n\tindented\rlast";

// PKCS#11 token labels are fixed fields of 32 characters filled up with blanks, and the window
// shows them with the blanks. "Card A" has 6 characters and so gets 26 spaces. The label may have
// at most 32 characters, because the subtraction is unsigned.
std::string Padded(const std::string& label) {
    return label + std::string(32 - label.size(), ' ');
}

// Cancels a Ready window and checks the host's output stayed as it was.
void CancelAndExpectUntouched(HWND window, SessionRun& run) {
    // The click has to come before Wait, which blocks until the export returns; a Ready window
    // stays open until somebody ends it.
    driver::Click(window, IDCANCEL);
    session_testing::Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_CANCELLED);
    EXPECT_TRUE(outcome.untouched);
}

// GoogleTest builds a new fixture object for each test, so the slots and faults described by one
// test do not reach the next.
class Session : public ::testing::Test {
  protected:
    TestToken token;
};

TEST_F(Session, EnumeratingThenReadyWithOneCertificate) {
    // The last argument is the expiry in the certificate's own form, YYMMDDHHMMSSZ; 301231 comes
    // back as 2030/12/31 in the certificate line checked below.
    auto signer = token.Leaf("Jane Doe", {kIdentityPolicy}, "301231235959Z");
    token.description.Slot(1).Token("Card A").UserPin("1234").Certificate(signer.certificate);
    token.Write();
    SessionRun run(Kind::Identity, kText, "letter.txt");
    HWND window = run.Window();
    ASSERT_NE(window, nullptr);

    // While the tokens are searched.
    EXPECT_EQ(Inspect(window, IDC_CERT_FIELD).text, texts::kInitializing);
    EXPECT_EQ(Inspect(window, IDC_PIN_GROUP).text, texts::kProgressLabel);
    // The display copy of kText: the CR LF stays one break, the lone LF and the lone CR each
    // become CR LF, and the tab becomes a single space.
    EXPECT_EQ(Inspect(window, IDC_TEXT).text, "Line one\r\nLine two\r\n indented\r\nlast");
    EXPECT_TRUE(Inspect(window, IDC_PROGRESS).visible);
    // One step is tolerated because the bar may already have moved between the window's appearance
    // and this read.
    EXPECT_LE(driver::ProgressPosition(window, IDC_PROGRESS), 1) << "a new session starts empty";
    EXPECT_FALSE(Inspect(window, IDC_PIN).visible);
    EXPECT_FALSE(Inspect(window, IDC_CERT_LIST).visible);
    EXPECT_FALSE(Inspect(window, IDOK).enabled);
    // Cancel is disabled during the search, and the Escape sent below must be just as powerless.
    // The proof is that Ready still finds the window afterwards.
    EXPECT_FALSE(Inspect(window, IDCANCEL).enabled);
    EXPECT_TRUE(Inspect(window, IDC_SAVE_AS).enabled);
    EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_SYSMENU, 0) << "no close box";
    driver::PressKey(window, VK_ESCAPE);  // ends nothing while searching

    ASSERT_NE(run.Ready(), nullptr);
    EXPECT_EQ(driver::ProgressPosition(window, IDC_PROGRESS), 20) << "full once the count came";
    EXPECT_FALSE(Inspect(window, IDC_CERT_LIST).visible);
    driver::Control field = Inspect(window, IDC_CERT_FIELD);
    EXPECT_TRUE(field.visible);
    EXPECT_TRUE(field.enabled);
    // The line is made of the subject's common name, the expiry date and the token's label, joined
    // by a colon and a space.
    EXPECT_EQ(field.text, "Jane Doe: 2030/12/31: " + Padded("Card A"));
    EXPECT_EQ(Inspect(window, IDC_PIN_GROUP).text, texts::kTokenPin);
    EXPECT_TRUE(Inspect(window, IDC_PIN).enabled);
    EXPECT_FALSE(Inspect(window, IDOK).enabled);
    // Type adds to what the box already holds, so the two calls step from three characters to
    // four, the point at which OK becomes enabled.
    driver::Type(window, IDC_PIN, "123");
    EXPECT_FALSE(Inspect(window, IDOK).enabled);
    driver::Type(window, IDC_PIN, "4");
    EXPECT_TRUE(Inspect(window, IDOK).enabled) << "four characters for a token PIN";

    // The picture is left in the working directory for a person to look at; the test itself checks
    // only that it could be saved.
    std::filesystem::path picture = std::filesystem::current_path() / "ready-window.bmp";
    EXPECT_TRUE(driver::SaveScreenshot(window, picture.string()));
    CancelAndExpectUntouched(window, run);
}

TEST_F(Session, SeveralCertificatesAreListedInTableOrder) {
    auto a = token.Leaf("Alpha", {kUtilityPolicy}, "301231235959Z");
    auto b = token.Leaf("Beta", {kUtilityPolicy}, "311231235959Z");
    auto c = token.Leaf("Gamma", {kUtilityPolicy}, "321231235959Z");
    // Slot 5 is described before slot 2 on purpose. The expected list starts with Beta from slot
    // 5, so the order is neither that of slot numbers nor that of expiry dates, and Alpha and
    // Gamma follow in the order they were put on their token.
    token.description.Slot(5).Token("Second").UserPin("1234").Certificate(b.certificate);
    token.description.Slot(2)
        .Token("First")
        .UserPin("1234")
        .Certificate(a.certificate)
        .Certificate(c.certificate);
    token.Write();
    SessionRun run(Kind::Utility, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    // With more than one certificate the list takes the place of the single-line field; with one
    // certificate it is the other way round.
    EXPECT_TRUE(Inspect(window, IDC_CERT_LIST).visible);
    EXPECT_TRUE(Inspect(window, IDC_CERT_LIST).enabled);
    EXPECT_FALSE(Inspect(window, IDC_CERT_FIELD).visible);
    EXPECT_EQ(driver::ListLines(window, IDC_CERT_LIST),
              (std::vector<std::string>{"Beta: 2031/12/31: " + Padded("Second"),
                                        "Alpha: 2030/12/31: " + Padded("First"),
                                        "Gamma: 2032/12/31: " + Padded("First")}));
    EXPECT_EQ(driver::ListSelection(window, IDC_CERT_LIST), 0);
    CancelAndExpectUntouched(window, run);
}

// PIN label and minimum length, by kind of session and key flag.
struct LabelCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    Kind kind;
    bool keyWithOwnPin;  // the token holds the vendor-marked identity key
    const char* label;
    // The shortest PIN that enables OK. It must be at least 1, because the test first types one
    // character fewer.
    size_t minimum;
};

class PinLabels : public Session, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(PinLabels, LabelAndMinimumLength) {
    const LabelCase& c = GetParam();
    // The certificate carries both policies, so sessions of either kind accept it and only the
    // kind and the key's flags differ between the cases.
    auto signer = token.Leaf("Signer", {kIdentityPolicy, kUtilityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234").IdentityPin("123456");
    token.description.Certificate(signer.certificate).Flag("CKA_UTILITY_KEY", true);
    token.description.Key(signer.key);
    // These calls go to the description itself and not to a key object, so they have to stay after
    // the Key call whose entry they mark.
    if (c.keyWithOwnPin)
        token.description.Private(false).Flag("CKA_IDENTITY_KEY", true).Flag("CKA_OWN_PIN", true);
    token.Write();
    SessionRun run(c.kind, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Inspect(window, IDC_PIN_GROUP).text, c.label);
    // One short of the minimum, then one more: for a minimum of 6, five sevens leave OK disabled
    // and the sixth enables it. An off-by-one in either direction fails one of the two checks.
    driver::Type(window, IDC_PIN, std::string(c.minimum - 1, '7'));
    EXPECT_FALSE(Inspect(window, IDOK).enabled);
    driver::Type(window, IDC_PIN, "7");
    EXPECT_TRUE(Inspect(window, IDOK).enabled);
    CancelAndExpectUntouched(window, run);
}

// Only an identity session on a marked key asks for six characters. The same marked key in a
// utility session changes the label but keeps the minimum of four, and an unmarked key gives the
// plain token PIN label for both kinds.
INSTANTIATE_TEST_SUITE_P(
    Keys, PinLabels,
    ::testing::Values(LabelCase{"IdentityKeyOwnPin", Kind::Identity, true, texts::kIdentityPin, 6},
                      LabelCase{"UtilityMarked", Kind::Utility, true, texts::kUtilityPin, 4},
                      LabelCase{"IdentityPlain", Kind::Identity, false, texts::kTokenPin, 4},
                      LabelCase{"UtilityPlain", Kind::Utility, false, texts::kTokenPin, 4}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

TEST_F(Session, PinPadReaderTakesThePinItselfAndSwitchingFollows) {
    auto pad = token.Leaf("On Pad", {kIdentityPolicy});
    auto plain = token.Leaf("Plain", {kIdentityPolicy});
    token.description.Slot(1).Token("Pad").PinPad().UserPin("1234").Certificate(pad.certificate);
    token.description.Slot(2).Token("Keys").UserPin("1234").Certificate(plain.certificate);
    token.Write();
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    // On the PIN pad the box is disabled and OK is enabled at once, since there is nothing to type
    // in the window. On the plain token the box is enabled but empty, so OK has to wait for a PIN.
    auto expectPad = [&](bool onPad) {
        EXPECT_EQ(
            Inspect(window, IDC_PIN_GROUP).text,
            onPad ? std::string(texts::kTokenPin) + texts::kOnSecureReader : texts::kTokenPin);
        EXPECT_EQ(Inspect(window, IDC_PIN).enabled, !onPad);
        EXPECT_EQ(Inspect(window, IDC_PIN).text, "");
        EXPECT_EQ(Inspect(window, IDOK).enabled, onPad);
    };
    expectPad(true);
    driver::PickLine(window, IDC_CERT_LIST, 1);
    expectPad(false);
    // Five characters would be enough for OK. Going to the pad and back must clear them, otherwise
    // the last expectPad(false) would find text in the box and OK enabled.
    driver::Type(window, IDC_PIN, "12345");
    driver::PickLine(window, IDC_CERT_LIST, 0);
    expectPad(true);
    driver::PickLine(window, IDC_CERT_LIST, 1);
    expectPad(false);
    CancelAndExpectUntouched(window, run);
}

// The worker's failures reach the host as their codes; the window ends by itself.
struct FailureCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It receives
    // the fixture's token, which does not exist yet when the table is built.
    void (*describe)(TestToken&);
    int result;
};

class WorkerFailures : public Session, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorkerFailures, EndTheSessionWithTheirCode) {
    GetParam().describe(token);
    token.Write();
    // Taken before the run is built, so that the whole call is measured and the lower bound cannot
    // fail through a late start.
    const auto called = std::chrono::steady_clock::now();
    SessionRun run(Kind::Identity, kText);
    EXPECT_NE(run.Window(), nullptr) << "the window shows while the tokens are searched";
    session_testing::Outcome outcome = run.Wait();
    const auto took = std::chrono::steady_clock::now() - called;
    EXPECT_EQ(outcome.result, GetParam().result);
    EXPECT_TRUE(outcome.untouched);
    // By itself, once the search after the two-second pause has failed: the
    // old interface never waits for a card.
    EXPECT_GE(took, std::chrono::milliseconds(2000));
    // Leaves four seconds beyond the pause for loading and searching. A session waiting for a card
    // or for a person would run past it.
    EXPECT_LT(took, std::chrono::milliseconds(6000));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WorkerFailures,
    ::testing::Values(
        FailureCase{"NoTokenInAnyReader", [](TestToken& t) { t.description.Slot(1).Slot(2); },
                    RC_NO_READER},
        FailureCase{"NoCertificateOfTheKind",
                    [](TestToken& t) {
                        // The token is present and readable, but its one certificate is for the
                        // other kind of session, so the result must differ from that of an empty
                        // reader.
                        auto utility = t.Leaf("Utility only", {kUtilityPolicy});
                        t.description.Slot(1).Token("Card").UserPin("1234").Certificate(
                            utility.certificate);
                    },
                    RC_NO_CERTIFICATES},
        FailureCase{"InitializeFails",
                    [](TestToken& t) {
                        // A token is present, so the result can only come from the failing call
                        // and not from an empty reader. The same holds for the next case.
                        t.description.Slot(1).Token("Card");
                        t.description.Fault("C_Initialize", "CKR_HOST_MEMORY");
                    },
                    RC_TOKEN_INIT_FAILED},
        FailureCase{"SlotListFails",
                    [](TestToken& t) {
                        t.description.Slot(1).Token("Card");
                        t.description.Fault("C_GetSlotList", "CKR_DEVICE_ERROR");
                    },
                    RC_SLOT_LIST_FAILED}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(Session, ProgressStopsAtSixteenUntilTheCountArrives) {
    auto unreadable = token.Leaf("Held", {kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234").Certificate(unreadable.certificate);
    // The filling pass cannot read the certificate: its message box holds the
    // worker for as long as nobody answers it.
    token.description.Fault("C_GetAttributeValue", "CKR_DEVICE_ERROR", fixtures::Calls::Nth(5));
    // The fault above lets the first four attribute reads succeed, so the certificate is found
    // before reading it fails. If the worker comes to make more or fewer reads before its filling
    // pass, the number has to change with it.
    token.Write();
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    driver::MessageBoxSeen box = driver::WaitForMessageBox();
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.caption, texts::kUnreadableCertificateCaption);
    char said[128];
    // Built from the product's own format string, so the argument types must match its
    // conversions: an unsigned long, then an int. A result longer than the buffer would be cut and
    // the comparison would fail.
    std::snprintf(said, sizeof(said), texts::kUnreadableCertificate, 1ul, 9);
    EXPECT_EQ(box.text, said);
    EXPECT_TRUE(box.topmost);
    EXPECT_TRUE(driver::IsAbove(box.window, window)) << "in sight, above the signing window";
    // Long enough for the bar to reach its stop; a shorter wait might read it while it is still
    // climbing.
    Sleep(17500);
    EXPECT_EQ(driver::ProgressPosition(window, IDC_PROGRESS), 16);
    // The answer releases the worker, which then delivers the count, and the bar goes from 16
    // straight to 20.
    driver::Answer(box);
    ASSERT_NE(run.Ready(), nullptr);
    EXPECT_EQ(driver::ProgressPosition(window, IDC_PROGRESS), 20);
    const std::string unknown =
        std::string(texts::kUnknownCertificate) + ": " + texts::kUnknownDate + ": ";
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the token's label after it is not compared.
    EXPECT_EQ(Inspect(window, IDC_CERT_FIELD).text.rfind(unknown, 0), 0u);
    // An entry without a certificate cannot be signed with.
    driver::Type(window, IDC_PIN, "1234");
    // The four characters typed before have enabled OK, so the refusal is due to the missing
    // certificate and not to a short PIN. The session stays open afterwards and still has to be
    // cancelled.
    driver::Click(window, IDOK);
    driver::MessageBoxSeen missing = driver::WaitForMessageBox();
    EXPECT_EQ(missing.text, texts::kSelectCard);
    driver::Answer(missing);
    CancelAndExpectUntouched(window, run);
}

TEST_F(Session, SaveAsWritesTheHostsBytes) {
    auto signer = token.Leaf("Saver", {kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234").Certificate(signer.certificate);
    token.Write();
    std::string saved = token.Folder().File("saved copy.txt");
    {
        // The block ends this run before the next one starts, because a signing call made while
        // another runs is refused.
        SessionRun run(Kind::Identity, kText, nullptr);
        HWND window = run.Ready();
        ASSERT_NE(window, nullptr);
        driver::Click(window, IDC_SAVE_AS);
        EXPECT_EQ(driver::SaveDialogFileName(), "") << "no name suggested";
        ASSERT_TRUE(driver::SaveAs(saved));
        // Binary mode keeps the C runtime from turning CR LF into LF on reading, which would hide
        // a change in the line endings.
        std::ifstream in(saved, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, kText) << "line endings and tabs as the host gave them";

        // A name that cannot be opened: the message, and the window as it was.
        const std::string nowhere = token.Folder().File("no such folder\\x.txt");
        driver::Click(window, IDC_SAVE_AS);
        ASSERT_TRUE(driver::SaveAs(nowhere));
        driver::MessageBoxSeen box = driver::WaitForMessageBox();
        EXPECT_EQ(box.caption, texts::kCannotSaveCaption);
        const std::string named = std::string(texts::kCannotSave) + "\n\n" + nowhere;
        // Only the beginning is compared, because the reason that follows is not fixed by the
        // test.
        EXPECT_EQ(box.text.substr(0, named.size()), named) << "the file's name, then why";
        EXPECT_TRUE(box.topmost);
        EXPECT_TRUE(driver::IsAbove(box.window, window)) << "in sight, above the signing window";
        driver::Answer(box);
        EXPECT_TRUE(Inspect(window, IDC_PIN).enabled);
        EXPECT_TRUE(Inspect(window, IDCANCEL).enabled);
        CancelAndExpectUntouched(window, run);
    }
    SessionRun run(Kind::Identity, kText, "suggested.txt");
    HWND window = run.Window();
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDC_SAVE_AS);  // while the tokens are searched, too
    EXPECT_EQ(driver::SaveDialogFileName(), "suggested.txt");
    EXPECT_TRUE(driver::CancelSaveAs());
    ASSERT_NE(run.Ready(), nullptr);
    CancelAndExpectUntouched(window, run);
}

TEST_F(Session, ASecondSigningCallWhileOneRunsIsRefused) {
    auto signer = token.Leaf("Busy", {kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234").Certificate(signer.certificate);
    token.Write();
    SessionRun first(Kind::Identity, kText);
    HWND window = first.Window();
    ASSERT_NE(window, nullptr);
    // The second call is of the other kind, which shows that the two kinds share one limit. It can
    // be waited for while the first window is still open, since it returns without a person's
    // help.
    SessionRun second(Kind::Utility, kText);  // from another thread, meanwhile
    session_testing::Outcome refused = second.Wait();
    EXPECT_EQ(refused.result, RC_INTERNAL_ERROR);
    EXPECT_TRUE(refused.untouched);
    // The same handle as before means that the first session kept its window and was not
    // restarted.
    ASSERT_EQ(first.Ready(), window) << "the running session goes on untouched";
    CancelAndExpectUntouched(window, first);
}

TEST_F(Session, NullArgumentsAreRefusedWithoutAWindow) {
    using SigningExport = int(__cdecl*)(const char*, const char*, char*, int*);
    // The cast goes through void* because GetProcAddress returns a generic function pointer, and
    // compilers warn about casting that directly to another signature. The calling convention in
    // the alias must match the export on 32-bit x86.
    auto sign = reinterpret_cast<SigningExport>(reinterpret_cast<void*>(
        GetProcAddress(session_testing::Plugin(), "GetIdentityTextSignature")));
    // Seven marks and the terminator fill all eight bytes, and -7 cannot be a real length, so a
    // write to either would show in the checks below.
    char buffer[8] = "#######";
    int length = -7;
    // Each call leaves out one of the text, the buffer and the length cell. They run on the test's
    // own thread, so a window appearing here would hold up the test.
    EXPECT_EQ(sign(nullptr, nullptr, buffer, &length), RC_BAD_ARGUMENT);
    EXPECT_EQ(sign("text", nullptr, nullptr, &length), RC_BAD_ARGUMENT);
    EXPECT_EQ(sign("text", nullptr, buffer, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(length, -7);
    EXPECT_STREQ(buffer, "#######");
}

}  // namespace
