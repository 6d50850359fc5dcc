// The test token library's life, slots, tokens, sessions and logins, through the
// system's real binding.
#include "tests/token_library/TokenLibraryTest.h"

#include <functional>
#include <optional>

namespace token_library_test {
namespace {

using fixtures::TokenDescription;

// The tests take the token library from C_Initialize to C_Finalize and compare the return codes,
// flags and session states it gives on the way with fixed expectations. Most of them write a
// description of slots and tokens, call Start and then work through the binding p11, while the
// export test binds library variants of its own. Login state belongs to the token and is shared by
// its sessions, so the order of opening, logging in and closing decides the results. The login
// sequences run from a table in which each step builds on the state the step before left.
class Lifecycle : public TokenLibraryTest {};

TEST_F(Lifecycle, InitialiseTwiceIsRefusedAndFinaliseInitialiseWorksAgain) {
    TokenDescription d;
    d.Slot(1).Token("Card");
    ASSERT_EQ(Start(d), CKR_OK);
    EXPECT_EQ(p11.C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);

    CK_INFO info;
    // The refused second C_Initialize must leave the running library as it was, so ordinary calls
    // still work.
    ASSERT_EQ(p11.C_GetInfo(&info), CKR_OK);
    EXPECT_EQ(info.cryptokiVersion.major, 2);
    EXPECT_EQ(info.cryptokiVersion.minor, 40);

    EXPECT_EQ(p11.C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(p11.C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(p11.C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
    // This time C_Initialize is called directly: the description Start wrote is still in place,
    // and the count of 1 below shows that it is used again.
    ASSERT_EQ(p11.C_Initialize(nullptr), CKR_OK);
    CK_ULONG count = 0;
    EXPECT_EQ(p11.C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(Lifecycle, InitialiseArgumentsAreChecked) {
    TokenDescription d;
    d.Slot(1);
    // The description is only written here and Start is left out, because the test makes its own
    // C_Initialize calls with arguments.
    d.Write(descriptionPath);
    CK_C_INITIALIZE_ARGS args{};
    int reserved = 0;
    // PKCS #11 requires pReserved to be null, so any other pointer must be refused, whatever it
    // points to.
    args.pReserved = &reserved;
    EXPECT_EQ(p11.C_Initialize(&args), CKR_ARGUMENTS_BAD);
    args = CK_C_INITIALIZE_ARGS{};
    args.flags = CKF_OS_LOCKING_OK;
    // This also shows that the refused call left the library uninitialised: otherwise the answer
    // would be CKR_CRYPTOKI_ALREADY_INITIALIZED.
    EXPECT_EQ(p11.C_Initialize(&args), CKR_OK);
}

// Calls that need an initialised library, each with valid-looking arguments.
struct GuardedCall {
    const char* name;
    std::function<CK_RV(TokenLibraryBinding&)> call;
};

// The handles and slot ids need not exist, since the calls are refused before they are looked at.
// C_Encrypt and C_WaitForSlotEvent are in the table although the test below finds them unsupported
// once the library runs.
const GuardedCall kGuardedCalls[] = {
    {"C_GetSlotList",
     [](TokenLibraryBinding& p) {
         CK_ULONG n = 0;
         return p.C_GetSlotList(CK_TRUE, nullptr, &n);
     }},
    {"C_GetTokenInfo",
     [](TokenLibraryBinding& p) {
         CK_TOKEN_INFO info;
         return p.C_GetTokenInfo(1, &info);
     }},
    {"C_OpenSession",
     [](TokenLibraryBinding& p) {
         CK_SESSION_HANDLE s;
         return p.C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
     }},
    {"C_Login", [](TokenLibraryBinding& p) { return p.C_Login(1, CKU_USER, nullptr, 0); }},
    {"C_FindObjectsInit",
     [](TokenLibraryBinding& p) { return p.C_FindObjectsInit(1, nullptr, 0); }},
    {"T_UPId_Status",
     [](TokenLibraryBinding& p) {
         CK_BYTE area[6] = {};
         return p.T_UPId_Status(1, 0, area, 0);
     }},
    {"C_Encrypt",
     [](TokenLibraryBinding& p) { return p.C_Encrypt(1, nullptr, 0, nullptr, nullptr); }},
    {"C_WaitForSlotEvent",
     [](TokenLibraryBinding& p) { return p.C_WaitForSlotEvent(0, nullptr, nullptr); }},
};

TEST_F(Lifecycle, CallsBeforeInitialiseAreRefusedAndUnusedFunctionsAreUnsupported) {
    // The fixture has bound the library but nothing has initialised it yet, so this loop must come
    // before Start.
    for (const auto& c : kGuardedCalls)
        EXPECT_EQ(c.call(p11), CKR_CRYPTOKI_NOT_INITIALIZED) << c.name;
    TokenDescription d;
    d.Slot(1).Token("Card");
    ASSERT_EQ(Start(d), CKR_OK);
    EXPECT_EQ(p11.C_Encrypt(1, nullptr, 0, nullptr, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
    // The description has no slot-events line, so the function counts as unsupported, and that
    // answer comes before any complaint about the null slot pointer.
    EXPECT_EQ(p11.C_WaitForSlotEvent(0, nullptr, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(p11.C_SignUpdate(1, nullptr, 0), CKR_FUNCTION_NOT_SUPPORTED);
}

TEST_F(Lifecycle, FinaliseClosesEverySessionAndEndsTheLogin) {
    TokenDescription d;
    d.Slot(1).Token("Card").UserPin("1234");
    ASSERT_EQ(Start(d), CKR_OK);
    CK_SESSION_HANDLE session = OpenSession(1);
    CK_BYTE pin[] = {'1', '2', '3', '4'};
    ASSERT_EQ(p11.C_Login(session, CKU_USER, pin, 4), CKR_OK);
    ASSERT_EQ(p11.C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(p11.C_Initialize(nullptr), CKR_OK);

    CK_SESSION_INFO info;
    // Finalising drops the sessions for good: the old handle stays invalid after the library is
    // initialised again.
    EXPECT_EQ(p11.C_GetSessionInfo(session, &info), CKR_SESSION_HANDLE_INVALID);
    CK_SESSION_HANDLE fresh = OpenSession(1);
    EXPECT_NE(fresh, session) << "session handles are never reused";
    ASSERT_EQ(p11.C_GetSessionInfo(fresh, &info), CKR_OK);
    // A fresh session starts public, although nobody called C_Logout: the login ended with
    // C_Finalize.
    EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION);
}

// The full library hands out every function in its list; the variants leave
// out exactly the export they are named after.
TEST(Variants, ExportWhatTheirNamesSay) {
    // The bindings are local, not the fixture's p11, because each variant is a library of its own.
    // No description is needed, as nothing here calls C_Initialize.
    TokenLibraryBinding full;
    ASSERT_EQ(BindTokenLibrary(&full, "Ravelin.dll"), 1);
    ASSERT_NE(full.RVC_SetProperty, nullptr);
    CK_FUNCTION_LIST_PTR list = nullptr;
    ASSERT_EQ(full.C_GetFunctionList(&list), CKR_OK);
    EXPECT_EQ(list->version.major, 2);
    EXPECT_EQ(list->version.minor, 40);
// The function table expands this once for each PKCS #11 name. It compares the pointer in the
// library's own list with the one in the binding, so a list entry set to the wrong function is
// reported by name.
#define TOKEN_LIBRARY_SAME_ENTRY(name) EXPECT_EQ(list->name, full.name) << #name;
    PENMARK_PKCS11_FUNCTIONS(TOKEN_LIBRARY_SAME_ENTRY)
#undef TOKEN_LIBRARY_SAME_ENTRY
    UnbindTokenLibrary(&full);

    TokenLibraryBinding noSetProperty;
    // Binding succeeds although RVC_SetProperty is missing: that export is optional and its
    // pointer stays null, so code that uses it has to check it first.
    ASSERT_EQ(BindTokenLibrary(&noSetProperty, "Ravelin_NoSetProperty.dll"), 1);
    EXPECT_EQ(noSetProperty.RVC_SetProperty, nullptr);
    EXPECT_NE(noSetProperty.T_UPId_Status, nullptr);
    UnbindTokenLibrary(&noSetProperty);

    TokenLibraryBinding noStatus;
    // Here binding answers 0: unlike RVC_SetProperty above, the export this variant lacks is
    // required.
    EXPECT_EQ(BindTokenLibrary(&noStatus, "Ravelin_NoStatus.dll"), 0);
}

// Slots 1 and 3 hold a token, slot 5 is empty.
class Slots : public TokenLibraryTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first, because Start below relies on it.
        TokenLibraryTest::SetUp();
        TokenDescription d;
        d.Slot(1, "First reader").Token("Alice's card").UserPin("1234");
        // Slot 5 stands before slot 3 on purpose, so that a list in the order of the description
        // can be told from a sorted one. Slot 2 is left out and serves as the unknown id.
        d.Slot(5, "Empty reader");
        d.Slot(3, "PIN pad reader").Token("Bob").PinPad().UserPin("4321");
        // Slot 7 holds a token too, one that needs no login and has no user PIN, so it shows the
        // flags in their barest form.
        d.Slot(7).Token("Blank card").LoginRequired(false);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without a started library.
        ASSERT_EQ(Start(d), CKR_OK);
    }
};

TEST_F(Slots, ListCountsFiltersAndReportsAShortList) {
    CK_ULONG count = 0;
    ASSERT_EQ(p11.C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 3u);

    CK_SLOT_ID slots[20] = {};
    // The count goes in as the room in the array and comes out as the number of slots. With room
    // for 2 and 3 slots to report, the call fails but still tells the caller how much room to
    // bring.
    count = 2;
    EXPECT_EQ(p11.C_GetSlotList(CK_TRUE, slots, &count), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u) << "the count needed";

    // Set again before each call, because the call before has overwritten it.
    count = 20;
    ASSERT_EQ(p11.C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
    EXPECT_EQ(std::vector<CK_SLOT_ID>(slots, slots + count), (std::vector<CK_SLOT_ID>{1, 3, 7}));

    count = 20;
    ASSERT_EQ(p11.C_GetSlotList(CK_FALSE, slots, &count), CKR_OK);
    // The order is that of the description, 1, 5, 3, 7, and not that of the numbers.
    EXPECT_EQ(std::vector<CK_SLOT_ID>(slots, slots + count), (std::vector<CK_SLOT_ID>{1, 5, 3, 7}));

    EXPECT_EQ(p11.C_GetSlotList(CK_TRUE, slots, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(Slots, SlotInfoTellsWhetherATokenIsPresent) {
    CK_SLOT_INFO info;
    ASSERT_EQ(p11.C_GetSlotInfo(1, &info), CKR_OK);
    EXPECT_TRUE(info.flags & CKF_TOKEN_PRESENT);
    // The field is 64 characters wide, padded with blanks and without a terminating null. "First
    // reader" takes 12, so 52 blanks follow.
    EXPECT_EQ(Field(info.slotDescription, sizeof info.slotDescription),
              "First reader" + std::string(64 - 12, ' '));
    ASSERT_EQ(p11.C_GetSlotInfo(5, &info), CKR_OK);
    EXPECT_FALSE(info.flags & CKF_TOKEN_PRESENT);
    EXPECT_EQ(p11.C_GetSlotInfo(2, &info), CKR_SLOT_ID_INVALID);

    CK_TOKEN_INFO tokenInfo;
    // A known slot without a token and an unknown slot give different codes. Callers can tell an
    // empty reader from a wrong id by them.
    EXPECT_EQ(p11.C_GetTokenInfo(5, &tokenInfo), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(p11.C_GetTokenInfo(2, &tokenInfo), CKR_SLOT_ID_INVALID);
    CK_SESSION_HANDLE session;
    EXPECT_EQ(p11.C_OpenSession(5, CKF_SERIAL_SESSION, nullptr, nullptr, &session),
              CKR_TOKEN_NOT_PRESENT);
}

struct TokenInfoCase {
    CK_SLOT_ID slot;
    std::string label;
    CK_FLAGS flags;
};

TEST_F(Slots, TokenInfoCarriesThePaddedLabelAndTheFlags) {
    // The flag that all three tokens carry. The cases add what their descriptions ask for: a PIN
    // and a required login for slots 1 and 3, and the PIN pad for slot 3.
    const CK_FLAGS base = CKF_TOKEN_INITIALIZED;
    const TokenInfoCase cases[] = {
        {1, "Alice's card", base | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED},
        {3, "Bob",
         base | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_PROTECTED_AUTHENTICATION_PATH},
        {7, "Blank card", base},
    };
    for (const auto& c : cases) {
        CK_TOKEN_INFO info;
        ASSERT_EQ(p11.C_GetTokenInfo(c.slot, &info), CKR_OK);
        // Labels are padded with blanks to 32 characters: "Bob" is followed by 29.
        EXPECT_EQ(Field(info.label, 32), c.label + std::string(32 - c.label.size(), ' '));
        // The whole value is compared and not single bits, so an unexpected flag, such as a low
        // PIN count on a fresh token, fails as well.
        EXPECT_EQ(info.flags, c.flags) << "slot " << c.slot;
    }
    static_assert(CKF_PROTECTED_AUTHENTICATION_PATH == 0x100, "the PIN-pad flag");
}

TEST_F(Slots, SessionsShareTheirTokensLoginUntilTheLastOneCloses) {
    CK_SESSION_HANDLE session;
    // CKF_SERIAL_SESSION is missing, and PKCS #11 requires it in every C_OpenSession call.
    EXPECT_EQ(p11.C_OpenSession(1, CKF_RW_SESSION, nullptr, nullptr, &session),
              CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    CK_SESSION_HANDLE a = OpenSession(1);
    CK_SESSION_HANDLE b = 0;
    // Opened without CKF_RW_SESSION, so this session is read-only while the first is read-write.
    // One login therefore shows as two different states below.
    ASSERT_EQ(p11.C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &b), CKR_OK);
    CK_SESSION_HANDLE other = OpenSession(3);
    EXPECT_NE(a, b);

    auto state = [&](CK_SESSION_HANDLE s) {
        CK_SESSION_INFO info{};
        EXPECT_EQ(p11.C_GetSessionInfo(s, &info), CKR_OK);
        return info.state;
    };
    CK_BYTE pin[] = {'1', '2', '3', '4'};
    ASSERT_EQ(p11.C_Login(a, CKU_USER, pin, 4), CKR_OK);
    EXPECT_EQ(state(a), CKS_RW_USER_FUNCTIONS);
    EXPECT_EQ(state(b), CKS_RO_USER_FUNCTIONS) << "the login is the token's";
    EXPECT_EQ(state(other), CKS_RW_PUBLIC_SESSION) << "another token is not logged in";
    // The login made through the first session counts for this one too, so a second attempt is
    // refused even with the right PIN.
    EXPECT_EQ(p11.C_Login(b, CKU_USER, pin, 4), CKR_USER_ALREADY_LOGGED_IN);

    ASSERT_EQ(p11.C_CloseSession(a), CKR_OK);
    EXPECT_EQ(p11.C_CloseSession(a), CKR_SESSION_HANDLE_INVALID);
    // One session of the token is still open, so the login outlives the session it was made on.
    EXPECT_EQ(state(b), CKS_RO_USER_FUNCTIONS);
    ASSERT_EQ(p11.C_CloseSession(b), CKR_OK);
    // The new session is opened only after the last one closed. Had the login survived, its state
    // would be CKS_RW_USER_FUNCTIONS.
    EXPECT_EQ(state(OpenSession(1)), CKS_RW_PUBLIC_SESSION) << "the last session ended the login";

    ASSERT_EQ(p11.C_CloseAllSessions(3), CKR_OK);
    CK_SESSION_INFO info;
    EXPECT_EQ(p11.C_GetSessionInfo(other, &info), CKR_SESSION_HANDLE_INVALID);
}

// One login attempt, or a logout, and what it must give.
struct LoginStep {
    // LoginAsOfficer differs from Login only in the user type it passes, CKU_SO in place of
    // CKU_USER. Logout ignores the PIN.
    enum Action { Login, Logout, LoginAsOfficer } action;
    std::optional<std::string> pin;  // none: a null PIN pointer
    CK_RV expected;
};

// The token function adds to the description of slot 1, whose token is already there, so a case
// states only its PIN settings. The steps then run in order on one session.
struct LoginCase {
    const char* name;
    std::function<void(TokenDescription&)> token;
    std::vector<LoginStep> steps;
};

// GoogleTest uses this to print the parameter of a test, which would otherwise appear as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const LoginCase& c) {
    return out << c.name;
}

class Login : public TokenLibraryTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(Login, Sequence) {
    TokenDescription d;
    d.Slot(1).Token("Card");
    GetParam().token(d);
    ASSERT_EQ(Start(d), CKR_OK);
    // One session serves the whole sequence, so the login and the used-up tries carry over from
    // step to step.
    CK_SESSION_HANDLE session = OpenSession(1);
    int step = 0;
    for (const auto& s : GetParam().steps) {
        ++step;
        CK_RV rv;
        Bytes pin = s.pin ? PinBytes(*s.pin) : Bytes();
        // A step without a PIN passes a null pointer with length 0, which is how a caller leaves
        // the entry to a PIN pad.
        CK_BYTE_PTR pinPointer = s.pin ? pin.data() : nullptr;
        CK_ULONG pinLength = static_cast<CK_ULONG>(pin.size());
        switch (s.action) {
            case LoginStep::Login:
                rv = p11.C_Login(session, CKU_USER, pinPointer, pinLength);
                break;
            case LoginStep::LoginAsOfficer:
                rv = p11.C_Login(session, CKU_SO, pinPointer, pinLength);
                break;
            case LoginStep::Logout:
            // Logout shares the default branch, so rv is set on every path before it is compared.
            default:
                rv = p11.C_Logout(session);
                break;
        }
        // EXPECT and not ASSERT: the later steps still run after a mismatch, and the step number,
        // counted from 1, tells where it began.
        EXPECT_EQ(rv, s.expected) << "step " << step;
    }
}

// These shared steps fit descriptions whose PIN is "1234". kRight also expects that nobody is
// logged in yet, so a second login in a row needs a step of its own.
const LoginStep kRight{LoginStep::Login, "1234", CKR_OK};
const LoginStep kLogout{LoginStep::Logout, std::nullopt, CKR_OK};
const LoginStep kWrong{LoginStep::Login, "0000", CKR_PIN_INCORRECT};

// With 3 tries, each of three wrong PINs still answers CKR_PIN_INCORRECT, and the lock shows from
// the fourth attempt, for the right PIN too. With 2 tries, a wrong PIN leaves 1 and the right one
// brings back 2, so the next wrong PIN leaves 1 and the last login works; without the reset it
// would find the PIN locked. On a PIN pad a null or empty PIN logs in, but a PIN the caller does
// pass is still checked. The last lambda names each test after its case, so names must be unique
// and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    States, Login,
    ::testing::Values(LoginCase{"RightPinThenAlreadyLoggedIn",
                                [](TokenDescription& d) { d.UserPin("1234"); },
                                {kRight,
                                 {LoginStep::Login, "1234", CKR_USER_ALREADY_LOGGED_IN},
                                 kLogout,
                                 {LoginStep::Logout, std::nullopt, CKR_USER_NOT_LOGGED_IN}}},
                      LoginCase{"WrongPinsCountDownToLocked",
                                [](TokenDescription& d) { d.UserPin("1234", 3); },
                                {kWrong,
                                 kWrong,
                                 kWrong,
                                 {LoginStep::Login, "1234", CKR_PIN_LOCKED},
                                 {LoginStep::Login, "0000", CKR_PIN_LOCKED}}},
                      LoginCase{"RightPinRestoresTheCounter",
                                [](TokenDescription& d) { d.UserPin("1234", 2); },
                                {kWrong, kRight, kLogout, kWrong, kRight}},
                      LoginCase{"NoRetriesLeftFromTheStart",
                                [](TokenDescription& d) { d.UserPin("1234", 0); },
                                {{LoginStep::Login, "1234", CKR_PIN_LOCKED}}},
                      LoginCase{"PinNotInitialised",
                                [](TokenDescription&) {},
                                {{LoginStep::Login, "1234", CKR_USER_PIN_NOT_INITIALIZED},
                                 {LoginStep::Login, std::nullopt, CKR_USER_PIN_NOT_INITIALIZED}}},
                      LoginCase{"PinPadTakesNoPinFromTheCaller",
                                [](TokenDescription& d) { d.PinPad().UserPin("1234"); },
                                {{LoginStep::Login, std::nullopt, CKR_OK},
                                 kLogout,
                                 {LoginStep::Login, "", CKR_OK},
                                 kLogout,
                                 kWrong}},
                      LoginCase{"NullPinWithoutPinPad",
                                [](TokenDescription& d) { d.UserPin("1234"); },
                                {{LoginStep::Login, std::nullopt, CKR_ARGUMENTS_BAD}}},
                      LoginCase{"OnlyTheUserLogsIn",
                                [](TokenDescription& d) { d.UserPin("1234"); },
                                {{LoginStep::LoginAsOfficer, "1234", CKR_USER_TYPE_INVALID}}}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(Slots, WrongPinsShowInTheTokenFlags) {
    CK_SESSION_HANDLE session = OpenSession(1);
    auto flags = [&] {
        CK_TOKEN_INFO info;
        EXPECT_EQ(p11.C_GetTokenInfo(1, &info), CKR_OK);
        // The mask drops the flags that do not change here, so the checks below compare the PIN
        // state alone.
        return info.flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED);
    };
    CK_BYTE wrong[] = {'9', '9', '9', '9'};
    EXPECT_EQ(flags(), 0u);
    EXPECT_EQ(p11.C_Login(session, CKU_USER, wrong, 4), CKR_PIN_INCORRECT);
    // The description sets no number of tries, and the answers show three. The states replace each
    // other: low after one wrong PIN, final try after two and locked after three, with one flag
    // set at a time.
    EXPECT_EQ(flags(), CKF_USER_PIN_COUNT_LOW);
    EXPECT_EQ(p11.C_Login(session, CKU_USER, wrong, 4), CKR_PIN_INCORRECT);
    EXPECT_EQ(flags(), CKF_USER_PIN_FINAL_TRY);
    // The attempt that locks the PIN still answers CKR_PIN_INCORRECT, so the lock can be seen here
    // only in the flags.
    EXPECT_EQ(p11.C_Login(session, CKU_USER, wrong, 4), CKR_PIN_INCORRECT);
    EXPECT_EQ(flags(), CKF_USER_PIN_LOCKED);
}

}  // namespace
}  // namespace token_library_test
