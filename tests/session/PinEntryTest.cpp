// The PIN as the window sends it, through the real DLL under Wine: in the
// system code page through the original interface and on the own-PIN road, in
// UTF-8 for a login through PenmarkSignText; the field takes no more than the
// 255 characters the plug-in holds, and a PIN of that length signs whole. The
// test token compares the PIN's bytes, so a signature is the right PIN; the
// journal gives their number.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "tests/session/InterfaceCall.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using session_testing::Interface;
using session_testing::InterfaceCall;
using session_testing::Kind;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "Signed with a PIN beyond ASCII.\r\n";

std::string Encoded(const std::wstring& text, UINT codePage) {
    int length = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length,
                        nullptr, nullptr);
    return bytes;
}

struct PinCase {
    const char* name;
    Interface interface;
    bool ownPin;         // an identity key with its own PIN: T_Id_Sign takes it
    std::wstring typed;  // what the person types
    UINT tokenCodePage;  // how the token was personalised with the field's PIN
    size_t held;         // characters the field holds
    size_t pinBytes;     // what the token was given
};

void PrintTo(const PinCase& c, std::ostream* out) {
    *out << c.name;
}

class PinEntry : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinEntry, TheTokenGetsThePinInItsEncoding) {
    const PinCase& c = GetParam();
    ASSERT_NE(Encoded(L"\u00e9", CP_ACP), Encoded(L"\u00e9", CP_UTF8))
        << "a system code page that encodes e-acute unlike UTF-8";
    const std::string pin = Encoded(c.typed.substr(0, c.held), c.tokenCodePage);
    ASSERT_EQ(pin.size(), c.pinBytes);
    TestToken token;
    auto signer = token.Leaf("Pin Signer", {kIdentityPolicy});
    token.description.Slot(1).Token("Card");
    if (c.ownPin)
        token.description.UserPin("1234").IdentityPin(pin);
    else
        token.description.UserPin(pin);
    token.description.Certificate(signer.certificate).Key(signer.key);
    if (c.ownPin)
        token.description.Private(false).Flag("CKA_IDENTITY_KEY", true).Flag("CKA_OWN_PIN", true);
    token.Write();

    InterfaceCall call(c.interface, Kind::Identity, kText);
    HWND window = call.Ready();
    ASSERT_NE(window, nullptr);
    driver::Type(window, IDC_PIN, c.typed);
    EXPECT_EQ(static_cast<size_t>(GetWindowTextLengthW(GetDlgItem(window, IDC_PIN))), c.held);
    session_testing::CallResult out = call.SignAndWait(window);
    ASSERT_EQ(out.result, RC_OK) << out.box;
    EXPECT_EQ(
        test_support::VerifyInProcess(out.der, kText, token_testing::TestCa().certificate.get()),
        "");
    auto given = fixtures::CallsOf(token.Journal(), c.ownPin ? "T_Id_Sign" : "C_Login");
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(given.back().Field("pin_len"), std::to_string(c.pinBytes));
}

const std::wstring kAccented = L"1234\u00e9";
const std::wstring kOwnAccented = L"12345\u00e9";
const std::wstring kTooLong(300, L'\u00e9');

INSTANTIATE_TEST_SUITE_P(
    Pins, PinEntry,
    ::testing::Values(
        PinCase{"OriginalInTheCodePage", Interface::kOriginal, false, kAccented, CP_ACP, 5, 5},
        PinCase{"SignTextInUtf8", Interface::kSignText, false, kAccented, CP_UTF8, 5, 6},
        PinCase{"SignTextOwnPinInTheCodePage", Interface::kSignText, true, kOwnAccented, CP_ACP, 6,
                6},
        PinCase{"OriginalLongestPin", Interface::kOriginal, false, kTooLong, CP_ACP, 255, 255},
        PinCase{"SignTextLongestPinInUtf8", Interface::kSignText, false, kTooLong, CP_UTF8, 255,
                510}),
    [](const ::testing::TestParamInfo<PinCase>& info) { return std::string(info.param.name); });

}  // namespace
