// What the window asks of an entry's token before a Sign: whether the PIN the
// attempt would log in with has one try left (the flag, after wrong PINs), a
// key with its own PIN that is never asked about, and the reader's PIN pad.
#include <gtest/gtest.h>

#include <string>

#include "signing/TokenFacts.h"
#include "tests/support/TestToken.h"

using token_testing::TestToken;

namespace {

struct LastTryCase {
    const char* name;
    int wrongPins;  // of three tries
    bool flagsShown;
    CertificateKind kind;
    bool markedKey;
    bool oneTryLeft;
    size_t asked;  // C_GetTokenInfo calls
};

class LastTry : public ::testing::TestWithParam<LastTryCase> {};

TEST_P(LastTry, AsTheTokensFlagSaysForThePinOfTheLogin) {
    const LastTryCase& c = GetParam();
    TestToken token;
    token.description.Slot(1).Token("Card").PinCountFlags(c.flagsShown).UserPin("1234", 3);
    token.Start();
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(tokenLibrary.C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session),
              CKR_OK);
    CK_UTF8CHAR wrong[] = "9999";
    for (int i = 0; i < c.wrongPins; ++i)
        ASSERT_EQ(tokenLibrary.C_Login(session, CKU_USER, wrong, 4), CKR_PIN_INCORRECT);
    tokenLibrary.C_CloseSession(session);

    CertificateEntry entry;
    entry.slot = 1;
    entry.markedKey = c.markedKey;
    const size_t before = fixtures::CallsOf(token.Journal(), "C_GetTokenInfo").size();
    EXPECT_EQ(PinHasOneTryLeft(entry, c.kind), c.oneTryLeft);
    EXPECT_EQ(fixtures::CallsOf(token.Journal(), "C_GetTokenInfo").size() - before, c.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LastTry,
    ::testing::Values(
        LastTryCase{"NoWrongPin", 0, true, kIdentityCertificate, false, false, 1},
        LastTryCase{"TwoTriesLeft", 1, true, kIdentityCertificate, false, false, 1},
        LastTryCase{"OneTryLeft", 2, true, kIdentityCertificate, false, true, 1},
        LastTryCase{"OneTryLeftNotShown", 2, false, kIdentityCertificate, false, false, 1},
        // A marked identity key signs with its own PIN, not the login's.
        LastTryCase{"OwnPinKeyIsNotAsked", 2, true, kIdentityCertificate, true, false, 0},
        LastTryCase{"MarkedUtilityKeyLogsIn", 2, true, kUtilityCertificate, true, true, 1},
        LastTryCase{"UtilityKey", 2, true, kUtilityCertificate, false, true, 1}),
    [](const ::testing::TestParamInfo<LastTryCase>& info) { return info.param.name; });

TEST(PinPad, AsTheTokenSays) {
    TestToken token;
    token.description.Slot(1).Token("Pad").PinPad(true);
    token.description.Slot(2).Token("Keyboard");
    token.Start();
    EXPECT_TRUE(ReadsPinOnPad(1));
    EXPECT_FALSE(ReadsPinOnPad(2));
    EXPECT_FALSE(ReadsPinOnPad(7)) << "no such slot";
}

}  // namespace
