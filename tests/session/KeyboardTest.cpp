// The signing window from the keyboard alone, through the real DLL under Wine:
// keys go through the platform's input injection to whichever control has the
// focus, as a person types them.
#include <gtest/gtest.h>
#include <oleacc.h>

#include <string>
#include <vector>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using driver::FocusedControl;
using driver::Inspect;
using driver::Key;
using driver::TypeKeys;
using session_testing::Kind;
using session_testing::Outcome;
using session_testing::SessionRun;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "Signed from the keyboard.\r\n";

// An ASCII text in UTF-16, as the accessibility layer gives names.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The common name of the signer certificate of a signature.
std::string SignerName(const Outcome& outcome) {
    test_support::Pkcs7 p7 =
        test_support::ParsePkcs7(test_support::DecodeBase64(outcome.signature));
    if (!p7 || !PKCS7_type_is_signed(p7.get())) return "";
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(p7->d.sign->signer_info, 0);
    X509* signer = X509_find_by_issuer_and_serial(p7->d.sign->cert, info->issuer_and_serial->issuer,
                                                  info->issuer_and_serial->serial);
    char name[256] = {};
    if (signer)
        X509_NAME_get_text_by_NID(X509_get_subject_name(signer), NID_commonName, name,
                                  sizeof(name));
    return name;
}

class Keyboard : public ::testing::Test {
  protected:
    // One card per name, each on a reader of its own (slot 1, 2, ...).
    void Cards(const std::vector<std::string>& names, bool pinPad = false) {
        unsigned long slot = 1;
        for (const std::string& name : names) {
            auto signer = token.Leaf(name, {kIdentityPolicy});
            token.description.Slot(slot++).Token("Card " + name).UserPin("1234");
            if (pinPad) token.description.PinPad();
            token.description.Certificate(signer.certificate).Key(signer.key);
        }
        token.Write();
    }
    // The export's result, with the signature verified when it is RC_OK.
    void ExpectSignedBy(SessionRun& run, const std::string& name) {
        Outcome outcome = run.Wait();
        ASSERT_EQ(outcome.result, RC_OK);
        std::vector<unsigned char> der = test_support::DecodeBase64(outcome.signature);
        EXPECT_EQ(
            test_support::VerifyInProcess(der, kText, token_testing::TestCa().certificate.get()),
            "");
        EXPECT_EQ(SignerName(outcome), name);
    }
    TestToken token;
};

TEST_F(Keyboard, OneCertificateThePinAndEnter) {
    Cards({"Jane Doe"});
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FocusedControl(window), IDC_PIN) << "the PIN is typed where the focus is";
    TypeKeys("1234");
    EXPECT_TRUE(Inspect(window, IDOK).enabled);
    Key(VK_RETURN);
    ExpectSignedBy(run, "Jane Doe");
}

TEST_F(Keyboard, SeveralCertificatesTheSecondPickedFromTheKeyboard) {
    Cards({"First Signer", "Second Signer"});
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(driver::ListSelection(window, IDC_CERT_LIST), 0);
    EXPECT_EQ(FocusedControl(window), IDC_PIN);
    Key(VK_TAB, true);
    EXPECT_EQ(FocusedControl(window), IDC_CERT_LIST);
    Key(VK_DOWN);
    EXPECT_EQ(driver::ListSelection(window, IDC_CERT_LIST), 1);
    EXPECT_EQ(FocusedControl(window), IDC_CERT_LIST) << "the focus stays where the user put it";
    Key(VK_TAB);
    EXPECT_EQ(FocusedControl(window), IDC_PIN);
    TypeKeys("1234");
    Key(VK_RETURN);
    ExpectSignedBy(run, "Second Signer");
}

TEST_F(Keyboard, PinPadReaderSignsWithEnter) {
    Cards({"Pad Signer"}, true);
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FocusedControl(window), IDOK) << "no PIN is typed here";
    Key(VK_RETURN);
    ExpectSignedBy(run, "Pad Signer");
}

TEST_F(Keyboard, WrongPinThenTheRightOne) {
    Cards({"Jane Doe"});
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    TypeKeys("9999");
    Key(VK_RETURN);
    driver::MessageBoxSeen box = driver::WaitForMessageBox();
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.text, texts::kPinNotValid);
    Key(VK_RETURN);  // on the box, which has the focus
    ASSERT_TRUE(driver::WaitUntil([&] { return !IsWindow(box.window); }));
    ASSERT_TRUE(driver::WaitUntil([&] { return FocusedControl(window) == IDC_PIN; }))
        << "back in the emptied PIN field";
    EXPECT_EQ(Inspect(window, IDC_PIN).text, "");
    TypeKeys("1234");
    Key(VK_RETURN);
    ExpectSignedBy(run, "Jane Doe");
}

TEST_F(Keyboard, EscapeCancels) {
    Cards({"Jane Doe"});
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    Key(VK_ESCAPE);
    Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_CANCELLED);
    EXPECT_TRUE(outcome.untouched);
}

// Tab walks the window in reading order, passing over what is disabled.
TEST_F(Keyboard, TabFollowsTheReadingOrder) {
    Cards({"Jane Doe"});
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    auto walk = [&](size_t steps) {
        std::vector<int> seen;
        for (size_t i = 0; i < steps; ++i) {
            Key(VK_TAB);
            seen.push_back(FocusedControl(window));
        }
        return seen;
    };
    // Sign is disabled until the PIN is long enough.
    EXPECT_EQ(walk(5),
              (std::vector<int>{IDC_SAVE_AS, IDCANCEL, IDC_TEXT, IDC_CERT_FIELD, IDC_PIN}));
    TypeKeys("1234");
    EXPECT_EQ(walk(6),
              (std::vector<int>{IDOK, IDC_SAVE_AS, IDCANCEL, IDC_TEXT, IDC_CERT_FIELD, IDC_PIN}));
    Key(VK_ESCAPE);
    EXPECT_EQ(run.Wait().result, RC_CANCELLED);
}

// PenmarkSignText's window takes the keyboard at the PIN as soon as it is on
// the screen: a PIN typed at once and Enter while the search still runs (each
// list of the readers takes 400 ms here) sign once, when it is Ready.
TEST_F(Keyboard, SignTextPinTypedAtOnceAndEnterBeforeReadySignOnce) {
    token.description.SlotListTime(400);
    Cards({"Quick Signer"});
    session_testing::TextSession session(kText, PENMARK_DIGEST_SHA256, PENMARK_FLAG_DER_OUTPUT);
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(driver::WaitUntil([&] { return FocusedControl(window) == IDC_PIN; }));
    ASSERT_TRUE(Inspect(window, IDC_PROGRESS).visible) << "still searching";
    TypeKeys("1234");
    Key(VK_RETURN);
    EXPECT_TRUE(Inspect(window, IDC_PROGRESS).visible) << "Enter came before Ready";
    EXPECT_EQ(Inspect(window, IDC_PIN_GROUP).text, texts::kPinSignsOnceFound);
    session_testing::Returned out = session.Wait();
    ASSERT_EQ(out.result, RC_OK);
    EXPECT_EQ(
        test_support::VerifyInProcess(out.bytes, kText, token_testing::TestCa().certificate.get()),
        "");
    EXPECT_EQ(fixtures::CallsOf(token.Journal(), "C_Login").size(), 1u);
    EXPECT_EQ(fixtures::CallsOf(token.Journal(), "C_Sign").size(), 1u) << "one signature";
}

// A session that cannot start has the keyboard on Close, the one thing to do.
TEST_F(Keyboard, SignTextCannotStartClosesWithEnter) {
    token.description.Fault("C_Initialize", "CKR_HOST_MEMORY");
    Cards({"Jane Doe"});
    session_testing::TextSession session(kText, PENMARK_DIGEST_SHA256, 0);
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDC_NOTICE).visible; }));
    ASSERT_TRUE(driver::WaitUntil([&] { return FocusedControl(window) == IDCANCEL; }));
    Key(VK_RETURN);
    EXPECT_EQ(session.Wait().result, RC_TOKEN_INIT_FAILED);
}

// PenmarkSignText's window in reading order: who asks, the text, the
// certificate and its Details, the PIN, then the buttons.
TEST_F(Keyboard, SignTextTabFollowsTheReadingOrder) {
    Cards({"Jane Doe"});
    session_testing::TextSession session(kText, PENMARK_DIGEST_SHA256, 0);
    HWND window = session.Ready("");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(FocusedControl(window), IDC_PIN);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        Key(VK_TAB);
        seen.push_back(FocusedControl(window));
    }
    EXPECT_EQ(seen, (std::vector<int>{IDC_SAVE_AS, IDCANCEL, IDC_REQUESTER, IDC_TEXT,
                                      IDC_CERT_FIELD, IDC_DETAILS}));
    Key(VK_ESCAPE);
    EXPECT_EQ(session.Wait().result, RC_CANCELLED);
}

// Each field is named by the group box before it: the accessibility layer's
// name where it gives one, and the window order in any case.
TEST_F(Keyboard, FieldsAreNamedByTheirGroupCaptions) {
    Cards({"First Signer", "Second Signer"});
    SessionRun run(Kind::Identity, kText);
    HWND window = run.Ready();
    ASSERT_NE(window, nullptr);
    HWND storeGroup = GetWindow(GetDlgItem(window, IDC_CERT_LIST), GW_HWNDPREV);
    EXPECT_EQ(driver::Inspect(GetParent(storeGroup), GetDlgCtrlID(storeGroup)).text,
              "Trelion Certificate Store");
    EXPECT_EQ(GetWindow(GetDlgItem(window, IDC_CERT_FIELD), GW_HWNDPREV),
              GetDlgItem(window, IDC_CERT_LIST));
    EXPECT_EQ(GetWindow(GetDlgItem(window, IDC_PIN), GW_HWNDPREV),
              GetDlgItem(window, IDC_PIN_GROUP));
    EXPECT_EQ(Inspect(window, IDC_PIN_GROUP).text, texts::kTokenPin);

    CoInitialize(nullptr);
    IAccessible* accessible = nullptr;
    if (SUCCEEDED(AccessibleObjectFromWindow(GetDlgItem(window, IDC_PIN), OBJID_CLIENT,
                                             IID_IAccessible,
                                             reinterpret_cast<void**>(&accessible)))) {
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        if (SUCCEEDED(accessible->get_accName(self, &name)) && name != nullptr) {
            std::wstring text(name);
            SysFreeString(name);
            std::printf("accessible name of the PIN field: \"%ls\"\n", text.c_str());
            EXPECT_EQ(text, Wide(texts::kTokenPin));
        } else {
            std::printf("the accessibility layer gives the PIN field no name here\n");
        }
        accessible->Release();
    }
    CoUninitialize();
    Key(VK_ESCAPE);
    EXPECT_EQ(run.Wait().result, RC_CANCELLED);
}

}  // namespace
