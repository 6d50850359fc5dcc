// The fault sweep: every token call that discovery, the key and issuer
// lookups and the signature make, answered at its first and at a later
// occurrence with a failure code or with an answer that breaks the rules. The
// road must end with the code its case names, write nothing to the caller's
// output unless it signed, and leave nothing allocated.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/faults/Road.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"
#include "token/CertificateObject.h"
#include "token/CertificateSearch.h"
#include "token/IssuerLookup.h"
#include "token/KeyLookup.h"

using fixtures::Calls;
using token_testing::TestToken;

namespace {

// The same constant is handed to the road as the text to sign and to the verifier as the text
// signed, so the two cannot drift apart. It ends in CR LF, so those two bytes are part of what is
// verified.
constexpr const char* kText = "Pay 100 to Jane Doe.\r\n";
constexpr const char* kUserPin = "1234";
// Differs from kUserPin, so on the login card, where both PINs are set, mixing up the two is a
// wrong PIN rather than an accidental match.
constexpr const char* kIdentityPin = "123456";

// Signer, intermediate and root, made once: the road walks the whole chain.
struct Chain {
    // All three go onto the token, and the root also serves as the trust anchor when a signature
    // is verified.
    fixtures::Credential root, intermediate, signer;
};
// The function-local static is built on the first call and then shared by every case, so the keys
// are generated once per process and not once per fault. Callers get a const reference, because a
// change made for one case would carry over into the next.
const Chain& TestChain() {
    static const Chain chain = [] {
        Chain c;
        // The order of the three steps is fixed: each certificate is issued by the credential made
        // just before it, so the issuer has to be there first.
        c.root =
            fixtures::MakeRootCa(fixtures::CertificateOptions().Subject("CN", "Sweep Root"), 1024);
        c.intermediate = fixtures::MakeIntermediateCa(
            c.root, fixtures::CertificateOptions().Subject("CN", "Sweep Intermediate"), 1024);
        // Of the three, this is the one given kIdentityPolicy, and the road is run for
        // kIdentityCertificate. The two CA certificates lie on the same token without it, so
        // discovery has certificates to read and pass over.
        c.signer = fixtures::MakeLeaf(c.intermediate,
                                      fixtures::CertificateOptions()
                                          .Subject("CN", "Sweep Signer")
                                          .Policy(token_testing::kIdentityPolicy),
                                      1024);
        return c;
    }();
    return chain;
}

// Which token the case runs on.
enum class Card {
    kLogin,   // the key needs C_Login
    kOwnPin,  // an identity key with its own PIN: no login, the vendor signing calls
};

// Gives the PIN that is both typed into the road and set as the token's user PIN, so the two
// agree: "1234" for kLogin, "123456" for kOwnPin.
const char* Pin(Card card) {
    return card == Card::kOwnPin ? kIdentityPin : kUserPin;
}

// One slot holding signer, intermediate and root certificates and the key.
void Describe(TestToken& token, Card card) {
    // Builds the description only; nothing is bound here. The caller can therefore still add a
    // fault before it binds the token.
    const Chain& chain = TestChain();
    // Writes the PEM file into the token's folder and returns the bare name, so that the file
    // written and the file named in the description are the same. It captures the token by
    // reference and is used only within this function.
    auto write = [&](const std::string& name, const X509& certificate) {
        fixtures::WriteFile(token.Folder().Path() / name, fixtures::CertificatePem(certificate));
        return name;
    };
    // The key does not go through the lambda, which takes certificates. Its name is therefore
    // spelled twice, and it must match the one given to Key() below.
    fixtures::WriteFile(token.Folder().Path() / "signer.key",
                        fixtures::PrivateKeyPem(*chain.signer.key));
    // One PIN for both, so that a card whose key flag is lost still logs in.
    token.description.Slot(1).Token("Sweep").UserPin(Pin(card)).IdentityPin(kIdentityPin);
    // The order signer, intermediate, root decides how many steps each issuer lookup takes. The
    // first passes the signer and finds the intermediate at its second object; the second passes
    // both and finds the root at its third. Another order would move the occurrences that the
    // issuer cases name, and their faults would strike other calls.
    token.description.Certificate(write("signer.pem", *chain.signer.certificate));
    token.description.Certificate(write("intermediate.pem", *chain.intermediate.certificate));
    token.description.Certificate(write("root.pem", *chain.root.certificate));
    token.description.Key("signer.key");
    // These settings come after Key() because they describe the key. The key is made non-private
    // because PKCS #11 hides private objects from a session that has not logged in, and the road
    // with this card makes no C_Login call before it looks the key up.
    if (card == Card::kOwnPin)
        token.description.Private(false).Flag("CKA_IDENTITY_KEY", true).Flag("CKA_OWN_PIN", true);
}

// GoogleTest makes a new fixture object for each test, so each case has its own token, description
// and journal, and a fault set in one case cannot reach the next.
class Sweep : public ::testing::Test {
  protected:
    // Call this last, once the description is complete with its fault, since it binds the token
    // and runs the whole road at once. The PIN follows the card, so a case fails through its fault
    // and not through a wrong PIN.
    faults::RoadOutcome Run(Card card) {
        token.Bind();
        return faults::RunRoad(kIdentityCertificate, Pin(card), kText);
    }
    TestToken token;
};

// How often the clean road calls each function: the occurrences of the sweep
// below are counted in it. The library is started and ended once, by the core.
TEST_F(Sweep, CleanRoadsMakeTheCallsTheSweepCounts) {
    // The larger counts follow from three certificates in one slot. C_FindObjects: four calls in
    // each discovery pass (three objects and the end), one for the key-flag probe, one for the
    // key, then two and three for the issuer lookups: 4 + 4 + 1 + 1 + 2 + 3 = 15.
    // C_GetAttributeValue: a length and a value for each certificate in both passes (6 + 6),
    // ReadCertificate 2, the key's CKA_ID 2 and type 1, the issuer candidates 4 + 6: 27 in all.
    // The cards differ only in login, logout and the signing calls.
    const std::map<Card, std::map<std::string, size_t>> expected = {
        {Card::kLogin,
         {{"C_Initialize", 1},
          {"RVC_SetProperty", 1},
          {"C_GetSlotList", 2},
          {"C_GetSlotInfo", 2},
          {"C_OpenSession", 3},
          {"C_CloseSession", 3},
          {"C_FindObjectsInit", 6},
          {"C_FindObjects", 15},
          {"C_FindObjectsFinal", 6},
          {"C_GetAttributeValue", 27},
          {"C_Login", 1},
          {"C_DigestInit", 1},
          {"C_DigestUpdate", 1},
          {"C_DigestFinal", 1},
          {"C_SignInit", 1},
          {"C_Sign", 1},
          {"C_Logout", 1},
          {"C_Finalize", 1}}},
        {Card::kOwnPin,
         {{"C_Initialize", 1},
          {"RVC_SetProperty", 1},
          {"C_GetSlotList", 2},
          {"C_GetSlotInfo", 2},
          {"C_OpenSession", 3},
          {"C_CloseSession", 3},
          {"C_FindObjectsInit", 6},
          {"C_FindObjects", 15},
          {"C_FindObjectsFinal", 6},
          {"C_GetAttributeValue", 27},
          {"C_DigestInit", 1},
          {"C_DigestUpdate", 1},
          {"C_DigestFinal", 1},
          {"T_UPId_Status", 1},
          {"T_Id_SignInit", 1},
          {"T_Id_Sign", 1},
          {"C_Finalize", 1}}},
    };
    for (const auto& [card, calls] : expected) {
        // A token of its own for each card, in place of the fixture's, keeps the second road's
        // calls out of the first one's counts.
        TestToken clean;
        Describe(clean, card);
        clean.Bind();
        faults::RoadOutcome outcome = faults::RunRoad(kIdentityCertificate, Pin(card), kText);
        ASSERT_EQ(outcome.code, RC_OK);
        // Signer, intermediate and root: the root is carried in the signature too. This is the
        // full length that FaultCase takes as its default.
        EXPECT_EQ(outcome.chainLength, 3);
        // Counting into a map and comparing whole maps works both ways: a function the road no
        // longer calls is missing, and one it newly calls appears as an extra key. If this
        // comparison fails after a change to the road, the occurrence numbers of the sweep have to
        // be worked out again as well, because a call added early shifts all later ones of that
        // function.
        std::map<std::string, size_t> made;
        for (const auto& entry : clean.Journal()) ++made[entry.function];
        EXPECT_EQ(made, calls) << (card == Card::kLogin ? "login card" : "own-PIN card");
    }
}

// One fault and the outcome it must lead to. The sweep below is a table of these, so a new fault
// needs only a new row.
struct FaultCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that GoogleTest accepts there.
    const char* name;
    // Must be a card whose road makes the call: C_Login and C_Sign occur only with kLogin, the T_
    // functions only with kOwnPin.
    Card card;
    const char* call;
    // Counted from 1 and for this function alone, not over all calls. For example, C_FindObjects
    // #12 lies past the two passes (1 to 8), the probe (9) and the key (10); #11 gives the first
    // issuer lookup the signer, and #12 would give it the intermediate. With that answer broken,
    // the signature carries the signer alone, and the case expects a chain length of 1.
    unsigned long occurrence;
    const char* answer;  // a CKR_ name or a rule-breaking answer
    // RC_OK marks a fault the road must live through, such as a failing C_CloseSession or
    // C_Logout. The value also selects which checks the test makes: those of a signature, or that
    // of untouched output.
    ResultCode expected;
    // Falls below 3 when an issuer lookup is disturbed, since that shortens the chain but does not
    // stop the signing: 1 if the first lookup breaks off, 2 if the second does. It is not looked
    // at when another code than RC_OK is expected.
    int chainLength = 3;  // certificates in the signature, when the road signs
};

// GoogleTest prints a parameter with this operator when a case fails, for example "C_Login #1
// CKR_PIN_LOCKED"; without it the struct would appear as raw bytes. It has to stay in the
// namespace of FaultCase to be found.
std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.call << " #" << c.occurrence << " " << c.answer;
}

// A separate fixture class, because the clean-road test runs once on Sweep without a parameter,
// while this one runs once for each row.
class FaultSweep : public Sweep, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultSweep, EndsWithItsCodeWritesNothingAndLeaksNothing) {
    const FaultCase& c = GetParam();
    {
        Describe(token, c.card);
        // Only the named occurrence is answered wrongly. The calls after it, among them those that
        // close searches and sessions, get ordinary answers again, so the case shows how the road
        // cleans up after a single fault.
        token.description.Fault(c.call, c.answer, Calls::Nth(c.occurrence));
        faults::RoadOutcome outcome = Run(c.card);
        // Does not end the test on a mismatch, so the checks below still tell whether the fault
        // was reached and whether output was written.
        EXPECT_EQ(outcome.code, c.expected);
        std::vector<fixtures::JournalEntry> journal = token.Journal();
        // An entry with a fault field is a call that was answered with the fault. Without this
        // check, a row that expects RC_OK would pass even if its occurrence number were too high
        // and the road had run undisturbed.
        bool fired = false;
        for (const auto& entry : journal) fired = fired || !entry.Field("fault").empty();
        EXPECT_TRUE(fired) << "the road never made call #" << c.occurrence << " of " << c.call;
        if (c.expected == RC_OK) {
            // Ends the test when there is no signature, as the checks after it would have nothing
            // to examine.
            ASSERT_FALSE(outcome.signature.empty());
            EXPECT_EQ(outcome.chainLength, c.chainLength);
            // A chain cut short cannot be verified up to the root.
            if (c.chainLength == 3) {
                // Surviving a fault is not enough; the signature must also be right. After
                // DigestLengthAboveBuffer, for instance, the road reports RC_OK, and the result
                // still has to verify over kText up to the root.
                EXPECT_EQ(
                    test_support::VerifyInProcess(test_support::DecodeBase64(outcome.signature),
                                                  kText, TestChain().root.certificate.get()),
                    "");
            }
        } else {
            // A failing road must leave the caller's output as it was, however late the fault
            // came: a failure in C_Sign is held to the same rule as one in the first
            // C_GetSlotList.
            EXPECT_TRUE(outcome.untouched) << "output written on a failure";
        }
    }
    // Stands after the inner block so that the outcome and the journal are already destroyed and
    // their memory is not counted. It applies to rows that sign as well as to those that fail.
    EXPECT_EQ(faults::LeaksNow(), 0);
}

// Occurrences are those of the clean road above: in the counting pass, the
// filling pass (ReadCertificate, the key-flag probe), the key lookup, the two
// issuer lookups and the signature.
INSTANTIATE_TEST_SUITE_P(
    Calls, FaultSweep,
    ::testing::Values(
        // Discovery: the slot list.
        FaultCase{"SlotListFails", Card::kLogin, "C_GetSlotList", 1, "CKR_DEVICE_ERROR",
                  RC_SLOT_LIST_FAILED},
        FaultCase{"SlotListTooSmall", Card::kLogin, "C_GetSlotList", 1, "CKR_BUFFER_TOO_SMALL",
                  RC_SLOT_LIST_FAILED},
        FaultCase{"SlotListFailsWhenFilling", Card::kLogin, "C_GetSlotList", 2, "CKR_GENERAL_ERROR",
                  RC_SLOT_LIST_FAILED},
        FaultCase{"SlotCountAboveRoom", Card::kLogin, "C_GetSlotList", 1, "count-above",
                  RC_SLOT_LIST_FAILED},
        FaultCase{"SlotCountAboveRoomWhenFilling", Card::kLogin, "C_GetSlotList", 2, "count-above",
                  RC_SLOT_LIST_FAILED},
        // Slot information: only device errors end discovery.
        FaultCase{"SlotDeviceError", Card::kLogin, "C_GetSlotInfo", 1, "CKR_DEVICE_ERROR",
                  RC_SLOT_INFO_FAILED},
        FaultCase{"SlotDeviceMemoryWhenFilling", Card::kLogin, "C_GetSlotInfo", 2,
                  "CKR_DEVICE_MEMORY", RC_SLOT_INFO_FAILED},
        FaultCase{"SlotInfoOtherErrorIgnored", Card::kLogin, "C_GetSlotInfo", 1,
                  "CKR_FUNCTION_FAILED", RC_OK},
        // Sessions: discovery's two and the signing one; closing never matters.
        FaultCase{"OpenSessionCounting", Card::kLogin, "C_OpenSession", 1, "CKR_DEVICE_ERROR",
                  RC_OPEN_SESSION_FAILED},
        FaultCase{"OpenSessionFilling", Card::kLogin, "C_OpenSession", 2, "CKR_TOKEN_NOT_PRESENT",
                  RC_OPEN_SESSION_FAILED},
        FaultCase{"OpenSessionSigning", Card::kLogin, "C_OpenSession", 3, "CKR_SESSION_COUNT",
                  RC_OPEN_SESSION_FAILED},
        FaultCase{"CloseSessionFails", Card::kLogin, "C_CloseSession", 1, "CKR_DEVICE_ERROR",
                  RC_OK},
        FaultCase{"CloseSessionFailsAfterSigning", Card::kLogin, "C_CloseSession", 3,
                  "CKR_DEVICE_ERROR", RC_OK},
        // Searches: certificate search, key-flag probe, key lookup, issuer lookups.
        FaultCase{"CertificateSearchInit", Card::kLogin, "C_FindObjectsInit", 1, "CKR_DEVICE_ERROR",
                  RC_NO_CERTIFICATES},
        FaultCase{"CertificateSearchInitFilling", Card::kLogin, "C_FindObjectsInit", 2,
                  "CKR_OPERATION_ACTIVE", RC_NO_CERTIFICATES},
        FaultCase{"ProbeInitFails", Card::kOwnPin, "C_FindObjectsInit", 3, "CKR_DEVICE_ERROR",
                  RC_OK},
        FaultCase{"KeySearchInit", Card::kLogin, "C_FindObjectsInit", 4, "CKR_DEVICE_ERROR",
                  RC_OBJECT_SEARCH_FAILED},
        FaultCase{"IssuerSearchInit", Card::kLogin, "C_FindObjectsInit", 5, "CKR_DEVICE_ERROR",
                  RC_OK, 1},
        FaultCase{"SecondIssuerSearchInit", Card::kLogin, "C_FindObjectsInit", 6,
                  "CKR_DEVICE_ERROR", RC_OK, 2},
        FaultCase{"CertificateSearchFails", Card::kLogin, "C_FindObjects", 1, "CKR_DEVICE_ERROR",
                  RC_NO_CERTIFICATES},
        FaultCase{"CertificateSearchFailsLate", Card::kLogin, "C_FindObjects", 4,
                  "CKR_DEVICE_REMOVED", RC_NO_CERTIFICATES},
        FaultCase{"CertificateCountAbove", Card::kLogin, "C_FindObjects", 1, "count-above",
                  RC_NO_CERTIFICATES},
        FaultCase{"CertificateCountAboveWhenFilling", Card::kLogin, "C_FindObjects", 6,
                  "count-above", RC_NO_CERTIFICATES},
        FaultCase{"ProbeFails", Card::kOwnPin, "C_FindObjects", 9, "CKR_DEVICE_ERROR", RC_OK},
        FaultCase{"ProbeCountAbove", Card::kLogin, "C_FindObjects", 9, "count-above", RC_OK},
        FaultCase{"KeySearchFails", Card::kLogin, "C_FindObjects", 10, "CKR_DEVICE_ERROR",
                  RC_OBJECT_SEARCH_FAILED},
        FaultCase{"KeyCountAbove", Card::kLogin, "C_FindObjects", 10, "count-above",
                  RC_INVALID_CARD},
        FaultCase{"IssuerSearchFails", Card::kLogin, "C_FindObjects", 11, "CKR_DEVICE_ERROR", RC_OK,
                  1},
        FaultCase{"IssuerCountAbove", Card::kLogin, "C_FindObjects", 12, "count-above", RC_OK, 1},
        FaultCase{"SecondIssuerCountAbove", Card::kLogin, "C_FindObjects", 15, "count-above", RC_OK,
                  2},
        FaultCase{"SearchFinalFails", Card::kLogin, "C_FindObjectsFinal", 1, "CKR_DEVICE_ERROR",
                  RC_OK},
        // A search the token would not close keeps its session busy: signing fails.
        FaultCase{"SearchFinalFailsLate", Card::kLogin, "C_FindObjectsFinal", 6, "CKR_DEVICE_ERROR",
                  RC_SIGN_FAILED},
        // Attribute reads: classification, ReadCertificate, the key's CKA_ID and type, the issuer
        // candidates.
        FaultCase{"ClassifyLengthFails", Card::kLogin, "C_GetAttributeValue", 1, "CKR_DEVICE_ERROR",
                  RC_NO_CERTIFICATES},
        FaultCase{"ClassifyValueFails", Card::kLogin, "C_GetAttributeValue", 2, "CKR_DEVICE_ERROR",
                  RC_NO_CERTIFICATES},
        FaultCase{"ClassifyLengthUnavailable", Card::kLogin, "C_GetAttributeValue", 1,
                  "length-unavailable", RC_NO_CERTIFICATES},
        FaultCase{"ClassifyLengthHuge", Card::kLogin, "C_GetAttributeValue", 1, "length-huge",
                  RC_NO_CERTIFICATES},
        FaultCase{"ClassifyLengthAboveValue", Card::kLogin, "C_GetAttributeValue", 1,
                  "length-above-value", RC_OK},
        FaultCase{"ClassifyValueAboveBuffer", Card::kLogin, "C_GetAttributeValue", 2,
                  "length-above-value", RC_NO_CERTIFICATES},
        FaultCase{"ClassifyWhenFillingFails", Card::kLogin, "C_GetAttributeValue", 7,
                  "CKR_DEVICE_ERROR", RC_NO_CERTIFICATES},
        FaultCase{"ReadCertificateFails", Card::kLogin, "C_GetAttributeValue", 13,
                  "CKR_DEVICE_ERROR", RC_OBJECT_SEARCH_FAILED},
        FaultCase{"ReadCertificateLengthUnavailable", Card::kLogin, "C_GetAttributeValue", 13,
                  "length-unavailable", RC_OBJECT_SEARCH_FAILED},
        FaultCase{"ReadCertificateAboveBuffer", Card::kLogin, "C_GetAttributeValue", 14,
                  "length-above-value", RC_OBJECT_SEARCH_FAILED},
        FaultCase{"KeyIdLengthFails", Card::kLogin, "C_GetAttributeValue", 15, "CKR_DEVICE_ERROR",
                  RC_OBJECT_SEARCH_FAILED},
        FaultCase{"KeyIdLengthHuge", Card::kLogin, "C_GetAttributeValue", 15, "length-huge",
                  RC_OBJECT_SEARCH_FAILED},
        FaultCase{"KeyIdLengthUnavailable", Card::kOwnPin, "C_GetAttributeValue", 15,
                  "length-unavailable", RC_OBJECT_SEARCH_FAILED},
        FaultCase{"KeyIdAboveBuffer", Card::kLogin, "C_GetAttributeValue", 16, "length-above-value",
                  RC_OBJECT_SEARCH_FAILED},
        // The key's type: a token that does not say is taken to hold the
        // certificate's kind of key.
        FaultCase{"KeyTypeFails", Card::kLogin, "C_GetAttributeValue", 17, "CKR_DEVICE_ERROR",
                  RC_OK},
        FaultCase{"KeyTypeUnavailable", Card::kOwnPin, "C_GetAttributeValue", 17,
                  "length-unavailable", RC_OK},
        FaultCase{"IssuerCandidateFails", Card::kLogin, "C_GetAttributeValue", 18,
                  "CKR_DEVICE_ERROR", RC_OK, 1},
        FaultCase{"IssuerCandidateAboveBuffer", Card::kLogin, "C_GetAttributeValue", 21,
                  "length-above-value", RC_OK, 1},
        FaultCase{"LastIssuerCandidateHuge", Card::kLogin, "C_GetAttributeValue", 26, "length-huge",
                  RC_OK, 2},
        // Login.
        FaultCase{"LoginPinIncorrect", Card::kLogin, "C_Login", 1, "CKR_PIN_INCORRECT",
                  RC_PIN_INCORRECT},
        FaultCase{"LoginPinLocked", Card::kLogin, "C_Login", 1, "CKR_PIN_LOCKED", RC_PIN_LOCKED},
        FaultCase{"LoginPinNotInitialized", Card::kLogin, "C_Login", 1,
                  "CKR_USER_PIN_NOT_INITIALIZED", RC_PIN_NOT_INITIALIZED},
        FaultCase{"LoginDeviceError", Card::kLogin, "C_Login", 1, "CKR_DEVICE_ERROR",
                  RC_PIN_INCORRECT},
        // The token's digest of the signed attributes.
        FaultCase{"DigestInitFails", Card::kLogin, "C_DigestInit", 1, "CKR_DEVICE_ERROR",
                  RC_SIGN_FAILED},
        FaultCase{"DigestUpdateFails", Card::kOwnPin, "C_DigestUpdate", 1, "CKR_DEVICE_ERROR",
                  RC_SIGN_FAILED},
        FaultCase{"DigestFinalFails", Card::kLogin, "C_DigestFinal", 1, "CKR_BUFFER_TOO_SMALL",
                  RC_SIGN_FAILED},
        FaultCase{"DigestLengthAboveBuffer", Card::kLogin, "C_DigestFinal", 1,
                  "length-above-buffer", RC_OK},
        // Signing with the login.
        FaultCase{"SignInitFails", Card::kLogin, "C_SignInit", 1, "CKR_KEY_HANDLE_INVALID",
                  RC_SIGN_FAILED},
        FaultCase{"SignFails", Card::kLogin, "C_Sign", 1, "CKR_DEVICE_ERROR", RC_SIGN_FAILED},
        FaultCase{"SignBufferTooSmall", Card::kLogin, "C_Sign", 1, "CKR_BUFFER_TOO_SMALL",
                  RC_SIGN_FAILED},
        FaultCase{"SignatureAboveBuffer", Card::kLogin, "C_Sign", 1, "length-above-buffer",
                  RC_SIGN_FAILED},
        FaultCase{"SignedWithAnotherKey", Card::kLogin, "C_Sign", 1, "other-key", RC_SIGN_FAILED},
        FaultCase{"LogoutFails", Card::kLogin, "C_Logout", 1, "CKR_DEVICE_ERROR", RC_OK},
        // Signing with the key's own PIN.
        FaultCase{"StatusFails", Card::kOwnPin, "T_UPId_Status", 1, "CKR_DEVICE_ERROR", RC_OK},
        FaultCase{"IdSignInitFails", Card::kOwnPin, "T_Id_SignInit", 1, "CKR_DEVICE_ERROR",
                  RC_SIGN_FAILED},
        FaultCase{"IdSignFailsWithoutStatusBits", Card::kOwnPin, "T_Id_Sign", 1,
                  "CKR_PIN_INCORRECT", RC_SIGN_FAILED},
        FaultCase{"IdSignatureAboveBuffer", Card::kOwnPin, "T_Id_Sign", 1, "length-above-buffer",
                  RC_SIGN_FAILED},
        FaultCase{"IdSignedWithAnotherKey", Card::kOwnPin, "T_Id_Sign", 1, "other-key",
                  RC_SIGN_FAILED}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A rule-breaking answer only on a function that has such a count or length.
TEST(FaultAnswers, OnAFunctionWithoutSuchACountTheDescriptionIsMalformed) {
    // A function, an answer for it, and whether the test token accepts the two together.
    struct Case {
        const char* function;
        const char* answer;
        bool usable;
    };
    // Each answer that fits one function is set against a function it does not fit. C_FindObjects
    // reports a count and can be "endless"; C_Login has no count, and C_GetSlotList is no search
    // that could go on without end. This guards the sweep: a row with a senseless pair is reported
    // and not quietly ignored.
    for (const Case& c :
         {Case{"C_FindObjects", "count-above", true}, Case{"C_Login", "count-above", false},
          Case{"C_FindObjects", "endless", true}, Case{"C_GetSlotList", "endless", false},
          Case{"C_GetAttributeValue", "length-huge", true},
          Case{"C_Sign", "length-unavailable", false},
          Case{"T_Id_Sign", "length-above-buffer", true},
          Case{"C_GetAttributeValue", "length-above-buffer", false},
          Case{"C_Sign", "other-key", true}, Case{"C_DigestFinal", "other-key", false}}) {
        TestToken token;
        // A slot and a token are enough, with no certificate or key, because the test goes no
        // further than C_Initialize.
        token.description.Slot(1).Token("Card").Fault(c.function, c.answer);
        // The description is written and the library bound by hand, without RunRoad, because the
        // test needs the bare return value of C_Initialize. The file must be written before that
        // call, which is where a malformed description is reported.
        token.Write();
        ASSERT_EQ(BindTokenLibrary(&tokenLibrary, "Ravelin.dll"), 1);
        CK_RV rv = tokenLibrary.C_Initialize(nullptr);
        // A malformed description shows up as CKR_GENERAL_ERROR, so the whole token is refused
        // before the named function is ever called.
        EXPECT_EQ(rv, c.usable ? CKR_OK : CKR_GENERAL_ERROR) << c.function << " " << c.answer;
        // C_Finalize belongs only to a C_Initialize that succeeded; PKCS #11 treats it as an error
        // on a library that was not initialized.
        if (rv == CKR_OK) tokenLibrary.C_Finalize(nullptr);
        // tokenLibrary is shared by the whole program, so each round gives it back before the next
        // one binds it again with another description.
        UnbindTokenLibrary(&tokenLibrary);
    }
}

}  // namespace
