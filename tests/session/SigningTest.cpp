// The whole signing road through the real DLL under Wine: Sign, login or the
// key's own PIN, key lookup, the signature, the rejected-PIN retry and every
// ending. Signatures are checked with OpenSSL here and written out for the
// command-line verifiers (verify-outputs.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using driver::Inspect;
using fixtures::Calls;
using session_testing::Kind;
using session_testing::Outcome;
using session_testing::SessionRun;
using token_testing::kIdentityPolicy;
using token_testing::kUtilityPolicy;
using token_testing::TestToken;

namespace {

// Holds both a CR LF and a bare LF, so a conversion of line ends in either direction would change
// the signed bytes and make the verification fail.
constexpr const char* kText = "I agree to the terms.\r\nSigned today.\n";

// What a person does in the Ready window before Sign, and what the token holds.
struct Scenario {
    // Names the test case and also its output files, as in outputs/EmptyText.der, so two scenarios
    // must not share a name.
    const char* name;
    Kind kind;
    // A function and not a finished token, because the fixture's token exists only once the test
    // runs.
    std::function<void(TestToken&)> describe;
    std::string pin;  // typed into the PIN field; empty: nothing typed
    std::string text = kText;
};

// The signer's token: user PIN 1234, identity PIN 123456.
TestToken::Files DescribeCard(TestToken& token, bool identityKey, bool utilityMark,
                              bool pinPad = false) {
    // The leaf carries both policies, so one card can serve identity and utility sessions, and
    // what differs between the roads is the marks on its objects.
    auto signer = token.Leaf("Signer", {kIdentityPolicy, kUtilityPolicy});
    token.description.Slot(3).Token("Card").UserPin("1234").IdentityPin("123456");
    if (pinPad) token.description.PinPad();
    token.description.Certificate(signer.certificate);
    // A flag belongs to the object added last, so the order of these calls matters: here it marks
    // the certificate, and the same call after Key marks the key.
    if (utilityMark) token.description.Flag("CKA_UTILITY_KEY", true);
    // The CA's certificate lies on the token as well, and the signatures are later expected to
    // carry both certificates.
    token.description.Certificate(token.CaCertificate());
    token.description.Key(signer.key);
    // The identity key can be found without a login and asks for a PIN of its own, which is what
    // leads a session onto the road without C_Login.
    if (identityKey)
        token.description.Private(false).Flag("CKA_IDENTITY_KEY", true).Flag("CKA_OWN_PIN", true);
    if (utilityMark) token.description.Flag("CKA_UTILITY_KEY", true);
    return signer;
}

std::vector<fixtures::JournalEntry> After(const std::vector<fixtures::JournalEntry>& journal,
                                          const std::string& function) {
    // Walks back from the end to the last call of the function and returns everything from there
    // on: open, find, open, sign cut at "open" gives open, sign. The condition compares before it
    // decrements, so the unsigned index also visits entry 0 and then stops.
    for (size_t i = journal.size(); i-- > 0;)
        if (journal[i].function == function)
            return std::vector<fixtures::JournalEntry>(journal.begin() + static_cast<long>(i),
                                                       journal.end());
    // A function that was never called gives an empty list, and the counts taken from it are then
    // zero.
    return {};
}

size_t Count(const std::vector<fixtures::JournalEntry>& journal, const std::string& function) {
    // Counts the calls whatever they returned, unlike Succeeded below, which counts only those
    // that were carried out.
    return fixtures::CallsOf(journal, function).size();
}

// Calls of a function that the token carried out.
size_t Succeeded(const std::vector<fixtures::JournalEntry>& journal, const std::string& function) {
    size_t count = 0;
    for (const auto& call : fixtures::CallsOf(journal, function))
        count += call.Field("rv") == "0x00000000";
    return count;
}

class Signing : public ::testing::Test {
  protected:
    // Runs a session to the Sign click; returns the window (null if not Ready).
    HWND ReachReady(SessionRun& run, const std::string& pin) {
        HWND window = run.Ready();
        // Without a window nothing is typed, and the null goes back to the test, whose own
        // assertion then reports it.
        if (window && !pin.empty()) driver::Type(window, IDC_PIN, pin);
        return window;
    }
    // Every initialisation of the token library in the session was finalized.
    void ExpectInitializePaired() {
        // Only successful calls are paired, because a C_Initialize or C_OpenSession that failed
        // leaves nothing to finalize or close. Call this after run.Wait(), when the session has
        // finished with the token.
        auto journal = token.Journal();
        EXPECT_EQ(Succeeded(journal, "C_Initialize"), Succeeded(journal, "C_Finalize"));
        EXPECT_EQ(Succeeded(journal, "C_OpenSession"), Succeeded(journal, "C_CloseSession"));
    }
    TestToken token;
};

// Taking the parameter as a second base keeps the fixture's token and helpers in common with the
// tests that have no parameter.
class SignatureMade : public Signing, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SignatureMade, VerifiesOverTheText) {
    const Scenario& s = GetParam();
    s.describe(token);
    token.Write();
    SessionRun run(s.kind, s.text);
    HWND window = ReachReady(run, s.pin);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Inspect(window, IDOK).enabled);
    driver::Click(window, IDOK);
    Outcome outcome = run.Wait();
    ASSERT_EQ(outcome.result, RC_OK);
    // The length given to the host must match the signature text itself, with nothing missing or
    // added.
    EXPECT_EQ(outcome.length, static_cast<int>(outcome.signature.size()));

    // This interface hands out Base64 text, so it is decoded once and the same DER serves the
    // checks and the output file.
    std::vector<unsigned char> der = test_support::DecodeBase64(outcome.signature);
    EXPECT_EQ(test_support::VerifyInProcess(der, s.text, token_testing::TestCa().certificate.get()),
              "");
    test_support::Pkcs7 p7 = test_support::ParsePkcs7(der);
    ASSERT_TRUE(p7);
    EXPECT_EQ(sk_X509_num(p7->d.sign->cert), 2) << "the signer and its CA, as the token holds them";

    // For the command-line verifiers: the signature, the text, the CA.
    std::filesystem::create_directories("outputs");
    std::string base = std::string("outputs/") + s.name;
    // Binary mode, here and for the text, keeps the bytes as they are; a translated line end would
    // make the command-line verifiers refuse a good signature.
    std::ofstream(base + ".der", std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    std::ofstream(base + ".txt", std::ios::binary) << s.text;
    fixtures::WriteFile("outputs/ca.pem",
                        fixtures::CertificatePem(*token_testing::TestCa().certificate));
    ExpectInitializePaired();
}

// The PIN follows the road: 123456 is the identity key's own PIN, 1234 the user PIN for C_Login,
// and with a PIN pad nothing is typed in the window. The last two cases try the limits of the
// text, zero bytes and 1,048,576 bytes.
INSTANTIATE_TEST_SUITE_P(
    Roads, SignatureMade,
    ::testing::Values(Scenario{"IdentityKeyWithItsOwnPin", Kind::Identity,
                               [](TestToken& t) { DescribeCard(t, true, false); }, "123456"},
                      Scenario{"UtilityMarkedKey", Kind::Utility,
                               [](TestToken& t) { DescribeCard(t, true, true); }, "1234"},
                      Scenario{"IdentityPlainKey", Kind::Identity,
                               [](TestToken& t) { DescribeCard(t, false, false); }, "1234"},
                      Scenario{"UtilityPlainKey", Kind::Utility,
                               [](TestToken& t) { DescribeCard(t, false, false); }, "1234"},
                      Scenario{"PinPadReader", Kind::Identity,
                               [](TestToken& t) { DescribeCard(t, false, false, true); }, ""},
                      Scenario{"AlreadyLoggedIn", Kind::Identity,
                               [](TestToken& t) {
                                   DescribeCard(t, false, false);
                                   // Applies to the key, the object added last. PKCS#11 shows
                                   // private objects only after a login, so a public key keeps the
                                   // search independent of the login that is made to fail below.
                                   t.description.Private(false);
                                   // A user who is already logged in must not stop the session:
                                   // the case still expects a complete signature.
                                   t.description.Fault("C_Login", "CKR_USER_ALREADY_LOGGED_IN");
                               },
                               "1234"},
                      Scenario{"EmptyText", Kind::Identity,
                               [](TestToken& t) { DescribeCard(t, false, false); }, "1234", ""},
                      Scenario{"OneMebibyteText", Kind::Utility,
                               [](TestToken& t) { DescribeCard(t, false, false); }, "1234",
                               std::string(1 << 20, 'x')}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// What the token was asked on each road.
TEST_F(Signing, EachRoadAsksTheTokenWhatItShould) {
    // One row gives the card and the person's input, followed by what the token's journal must
    // then show.
    struct Road {
        Kind kind;
        bool identityKey, utilityMark, pinPad;
        std::string pin;
        bool login;
        CK_ULONG loginPinLength;
        std::string keyTemplate;  // the vendor or identifier types of the key search
    };
    // An identity key is looked up by its vendor attribute and signs without a login. In the
    // second row the card has both marks, and the utility session goes by the utility mark and
    // logs in with the 4 characters of "1234". Keys without a mark are found by 0x102, the CKA_ID
    // of PKCS#11. With a PIN pad the login passes a length of 0, as the PIN is entered at the
    // reader.
    const Road roads[] = {
        {Kind::Identity, true, false, false, "123456", false, 0, "0x80000009"},
        {Kind::Utility, true, true, false, "1234", true, 4, "0x8000000a"},
        {Kind::Identity, false, false, false, "1234", true, 4, "0x102"},
        {Kind::Utility, false, false, true, "", true, 0, "0x102"},
    };
    for (const Road& road : roads) {
        // Each row has a token of its own, so the journal holds the calls of that one road.
        TestToken card;
        DescribeCard(card, road.identityKey, road.utilityMark, road.pinPad);
        card.Write();
        SessionRun run(road.kind, kText);
        HWND window = ReachReady(run, road.pin);
        ASSERT_NE(window, nullptr);
        driver::Click(window, IDOK);
        ASSERT_EQ(run.Wait().result, RC_OK);
        // The search for certificates opens token sessions too. Cutting at the last C_OpenSession
        // leaves only the signing attempt, so the first search found below is the one for the key.
        auto signing = After(card.Journal(), "C_OpenSession");
        auto logins = fixtures::CallsOf(signing, "C_Login");
        ASSERT_EQ(logins.size(), road.login ? 1u : 0u);
        if (road.login) {
            EXPECT_EQ(logins[0].Field("pin_len"), std::to_string(road.loginPinLength));
        }
        auto searches = fixtures::CallsOf(signing, "C_FindObjectsInit");
        ASSERT_FALSE(searches.empty());
        // The colon closes the attribute type, so 0x102 cannot match the beginning of a longer
        // number.
        EXPECT_NE(searches[0].Field("template").find(road.keyTemplate + ":"), std::string::npos)
            << searches[0].text;
        // After a login the key signs through C_Sign, followed by one logout. The identity key
        // signs through T_Id_Sign, which takes the PIN along, and as nobody logged in there is
        // nothing to log out.
        if (road.login) {
            EXPECT_EQ(Count(signing, "C_Sign"), 1u);
            EXPECT_EQ(Count(signing, "C_Logout"), 1u);
        } else {
            auto signs = fixtures::CallsOf(signing, "T_Id_Sign");
            ASSERT_EQ(signs.size(), 1u);
            EXPECT_EQ(signs[0].Field("pin_len"), "6") << "the key's own PIN goes to the token";
            EXPECT_EQ(Count(signing, "C_Logout"), 0u);
        }
    }
}

// Endings other than a signature: the code, the message first, nothing written.
struct Ending {
    const char* name;
    Kind kind;
    std::function<void(TestToken&)> describe;
    std::string pin;
    // What the host's call returns; several endings are told apart by this number alone, as they
    // show no message.
    int result;
    std::string message;  // "caption|text"; empty: none
};

class FailureEndings : public Signing, public ::testing::WithParamInterface<Ending> {};

TEST_P(FailureEndings, CodeAndMessageAndNothingWritten) {
    const Ending& e = GetParam();
    e.describe(token);
    token.Write();
    SessionRun run(e.kind, kText);
    HWND window = ReachReady(run, e.pin);
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDOK);
    // The box has to be answered before the wait below, because the session does not end while its
    // message is open.
    if (!e.message.empty()) {
        driver::MessageBoxSeen box = driver::WaitForMessageBox();
        EXPECT_EQ(box.caption + "|" + box.text, e.message);
        EXPECT_EQ(box.owner, window);
        EXPECT_TRUE(box.topmost);
        driver::Answer(box);
    }
    Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, e.result);
    // A failed call must leave the host's output as it was, so that no partial signature can be
    // taken for a result.
    EXPECT_TRUE(outcome.untouched);
    ExpectInitializePaired();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FailureEndings,
    ::testing::Values(Ending{"PinLocked", Kind::Identity,
                             [](TestToken& t) {
                                 DescribeCard(t, false, false);
                                 // Of the endings in this list, the locked PIN is the one that
                                 // tells the person something before the session ends.
                                 t.description.Fault("C_Login", "CKR_PIN_LOCKED");
                             },
                             "1234", RC_PIN_LOCKED,
                             std::string(texts::kLoginFailureCaption) + "|" + texts::kPinBlocked},
                      Ending{"PinNotInitialised", Kind::Identity,
                             [](TestToken& t) {
                                 DescribeCard(t, false, false);
                                 t.description.Fault("C_Login", "CKR_USER_PIN_NOT_INITIALIZED");
                             },
                             "1234", RC_PIN_NOT_INITIALIZED, ""},
                      Ending{"OtherLoginError", Kind::Utility,
                             [](TestToken& t) {
                                 DescribeCard(t, false, false);
                                 // A login error without a code of its own is reported as
                                 // RC_PIN_INCORRECT, but the window does not offer another try as
                                 // it does for a rejected PIN.
                                 t.description.Fault("C_Login", "CKR_DEVICE_ERROR");
                             },
                             "1234", RC_PIN_INCORRECT, ""},
                      Ending{"NoKey", Kind::Identity,
                             [](TestToken& t) {
                                 // The certificate is put on the card without its key, so the
                                 // session gets as far as Ready and the login, and fails only at
                                 // the key lookup.
                                 auto signer = t.Leaf("Keyless", {kIdentityPolicy});
                                 t.description.Slot(1).Token("Card").UserPin("1234").Certificate(
                                     signer.certificate);
                             },
                             "1234", RC_NO_KEY_FOUND, ""},
                      Ending{"OpenSessionFails", Kind::Identity,
                             [](TestToken& t) {
                                 DescribeCard(t, false, false);
                                 // The discovery passes open the first two token sessions, so
                                 // failing from the third call on lets the window reach Ready and
                                 // strikes the attempt to sign.
                                 t.description.Fault("C_OpenSession", "CKR_SESSION_COUNT",
                                                     Calls::From(3));
                             },
                             "1234", RC_OPEN_SESSION_FAILED, ""},
                      Ending{"SignedWithAnotherKey", Kind::Utility,
                             [](TestToken& t) {
                                 DescribeCard(t, false, false);
                                 // The token answers with a signature from a different key.
                                 // Expecting RC_SIGN_FAILED shows that the result is checked
                                 // before the host gets it.
                                 t.description.Fault("C_Sign", "other-key");
                             },
                             "1234", RC_SIGN_FAILED, ""},
                      Ending{"OwnPinSignedWithAnotherKey", Kind::Identity,
                             [](TestToken& t) {
                                 DescribeCard(t, true, false);
                                 // The same check on the road of the key's own PIN, where
                                 // T_Id_Sign makes the signature.
                                 t.description.Fault("T_Id_Sign", "other-key");
                             },
                             "123456", RC_SIGN_FAILED, ""}),
    [](const ::testing::TestParamInfo<Ending>& info) { return info.param.name; });

// The identity PIN's status bits before signing end the session.
TEST_F(Signing, IdentityStatusBeforeSigningEndsTheSession) {
    // Pairs a status byte of the token with the code expected for it: 0x02 must end as not
    // initialised, 0x10 as locked.
    for (auto [bits, result] :
         {std::pair<int, int>{0x02, RC_PIN_NOT_INITIALIZED}, {0x10, RC_PIN_LOCKED}}) {
        TestToken card;
        auto signer = card.Leaf("Signer", {kIdentityPolicy});
        // The PIN typed below is the right one, so the ending can come only from the status set
        // here.
        card.description.Slot(1).Token("Card").UserPin("1234").IdentityPin("123456").IdentityStatus(
            static_cast<unsigned char>(bits));
        card.description.Certificate(signer.certificate);
        card.description.Key(signer.key)
            .Private(false)
            .Flag("CKA_IDENTITY_KEY", true)
            .Flag("CKA_OWN_PIN", true);
        card.Write();
        SessionRun run(Kind::Identity, kText);
        HWND window = ReachReady(run, "123456");
        ASSERT_NE(window, nullptr);
        driver::Click(window, IDOK);
        // No message box is answered before this wait, so the session has to end without one,
        // unlike the PIN found locked at C_Login.
        Outcome outcome = run.Wait();
        EXPECT_EQ(outcome.result, result) << bits;
        EXPECT_TRUE(outcome.untouched);
    }
}

// A rejected PIN leads back to Ready; the next try opens a new token session.
struct Rejection {
    const char* name;
    Kind kind;
    // Chooses who rejects the PIN: C_Login when false, the identity key's own signing call when
    // true.
    bool identityKey;
    std::string wrong, right;
};

class RejectedPin : public Signing, public ::testing::WithParamInterface<Rejection> {};

TEST_P(RejectedPin, BackToReadyThenSigned) {
    const Rejection& r = GetParam();
    DescribeCard(token, r.identityKey, false);
    token.Write();
    SessionRun run(r.kind, kText);
    HWND window = ReachReady(run, r.wrong);
    ASSERT_NE(window, nullptr);
    driver::Click(window, IDOK);
    driver::MessageBoxSeen box = driver::WaitForMessageBox();
    // The person reads the same message on both roads, whichever call turned the PIN down.
    EXPECT_EQ(box.caption + "|" + box.text,
              std::string(texts::kLoginFailureCaption) + "|" + texts::kPinNotValid);
    driver::Answer(box);
    // The window recovers on its own thread once the box is answered, so the test waits for the
    // PIN field to open before it looks at the other controls.
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDC_PIN).enabled; }));
    EXPECT_EQ(Inspect(window, IDC_PIN).text, "") << "the PIN field is emptied";
    EXPECT_TRUE(Inspect(window, IDC_SAVE_AS).enabled);
    EXPECT_FALSE(Inspect(window, IDC_CERT_FIELD).enabled)
        << "one certificate: the field stays greyed";
    EXPECT_TRUE(Inspect(window, IDC_CERT_FIELD).visible);
    driver::Type(window, IDC_PIN, r.right);
    EXPECT_TRUE(Inspect(window, IDOK).enabled);
    driver::Click(window, IDOK);
    Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_OK);
    auto journal = token.Journal();
    // Two discovery passes and two attempts make 4. A fifth would mean a repeated search, a third
    // that the rejected attempt's session was used again.
    EXPECT_EQ(Count(journal, "C_OpenSession"), 4u)
        << "one per discovery pass, then one per attempt";
    EXPECT_EQ(test_support::VerifyInProcess(test_support::DecodeBase64(outcome.signature), kText,
                                            token_testing::TestCa().certificate.get()),
              "");
    ExpectInitializePaired();
}

// Each wrong PIN has the length of the right one, so it is turned down for its digits and not for
// its length.
INSTANTIATE_TEST_SUITE_P(
    Pins, RejectedPin,
    ::testing::Values(Rejection{"ByLogin", Kind::Identity, false, "9999", "1234"},
                      Rejection{"ByTheKeysOwnPin", Kind::Identity, true, "654321", "123456"}),
    [](const ::testing::TestParamInfo<Rejection>& info) { return info.param.name; });

TEST_F(Signing, MissingPinOrSelectionKeepsTheWindowReady) {
    // Two certificates on one card give the window a list to choose from; with a single one the
    // field stays greyed and there would be no selection to remove.
    auto one = token.Leaf("One", {kIdentityPolicy});
    auto two = token.Leaf("Two", {kIdentityPolicy});
    token.description.Slot(1)
        .Token("Card")
        .UserPin("1234")
        .Certificate(one.certificate)
        .Key(one.key);
    token.description.Certificate(two.certificate).Key(two.key);
    token.Write();
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);

    driver::Click(window, IDOK);  // as Enter would, with nothing typed
    driver::MessageBoxSeen box = driver::WaitForMessageBox();
    EXPECT_EQ(box.caption + "|" + box.text,
              std::string(texts::kEnterPinCaption) + "|" + texts::kEnterPin);
    driver::Answer(box);

    driver::Type(window, IDC_PIN, "1234");
    // Index -1 clears the selection. CB_SETCURSEL sends the dialog no notice of the change, so the
    // window has to look at the list itself when Sign is pressed.
    SendDlgItemMessageA(window, IDC_CERT_LIST, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    driver::Click(window, IDOK);
    box = driver::WaitForMessageBox();
    EXPECT_EQ(box.caption + "|" + box.text,
              std::string(texts::kSelectCardCaption) + "|" + texts::kSelectCard);
    driver::Answer(box);
    EXPECT_TRUE(Inspect(window, IDC_CERT_LIST).enabled);
    EXPECT_EQ(Inspect(window, IDC_PIN).text, "1234") << "the controls as they were";

    // Lines count from zero, so this is the second certificate, "Two"; a session that fell back to
    // the first line would be caught by the name check at the end.
    driver::PickLine(window, IDC_CERT_LIST, 1);
    driver::Type(window, IDC_PIN, "1234");
    driver::Click(window, IDOK);
    Outcome outcome = run.Wait();
    ASSERT_EQ(outcome.result, RC_OK);
    test_support::Pkcs7 p7 =
        test_support::ParsePkcs7(test_support::DecodeBase64(outcome.signature));
    ASSERT_TRUE(p7);
    // Entry 0 of the signature's certificates is the signer's, and its common name shows which of
    // the two was used.
    char name[32] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(sk_X509_value(p7->d.sign->cert, 0)),
                              NID_commonName, name, sizeof(name));
    EXPECT_STREQ(name, "Two") << "signed with the certificate picked";
}

}  // namespace
