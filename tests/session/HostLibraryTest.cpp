// A host that uses the token library itself, through the real DLL under Wine:
// this program loads the same Ravelin.dll (the test token library beside it),
// initialises it, opens a session and perhaps logs in before it calls an
// export. The call signs; the host's session outlives it, logged in where it
// was; the journal shows no C_Finalize, C_CloseAllSessions or foreign
// C_Logout of the plug-in's; once the host has finalized, the next call
// initialises and finalizes on its own.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "tests/session/InterfaceCall.h"
#include "tests/support/LibraryHost.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using session_testing::Interface;
using session_testing::InterfaceCall;
using session_testing::Kind;
using test_support::LibraryHost;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

constexpr const char* kText = "Signed beside the host's own session.\r\n";

struct HostCase {
    const char* name;
    bool hostLogsIn;  // else a session with no login
    Interface interface;
};

void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

class HostLibrary : public ::testing::TestWithParam<HostCase> {
  protected:
    void SetUp() override {
        auto signer = token.Leaf("Host Signer", {kIdentityPolicy});
        token.description.SlotEvents(true);
        token.description.Slot(1).Token("Card").UserPin("1234");
        token.description.Certificate(signer.certificate).Key(signer.key);
        token.Write();
    }
    // The looks at the readers of PenmarkSignText's window in `journal`: the
    // slot events it took, and the new slot lists it asked for.
    static size_t Events(const std::vector<fixtures::JournalEntry>& journal) {
        return fixtures::CallsOf(journal, "C_WaitForSlotEvent").size();
    }
    static size_t NewSlotLists(const std::vector<fixtures::JournalEntry>& journal) {
        size_t count = 0;
        for (const auto& call : fixtures::CallsOf(journal, "C_GetSlotList"))
            if (call.Field("list") == "null") ++count;
        return count;
    }
    // One call through the case's interface, signed with the token's PIN.
    void SignOnce() {
        InterfaceCall call(GetParam().interface, Kind::Identity, kText);
        HWND window = call.Ready();
        ASSERT_NE(window, nullptr);
        // The second interface's window looks at the readers meanwhile.
        if (GetParam().interface == Interface::kSignText) Sleep(1200);
        driver::Type(window, IDC_PIN, "1234");
        session_testing::CallResult out = call.SignAndWait(window);
        ASSERT_EQ(out.result, RC_OK) << out.box;
        EXPECT_EQ(test_support::VerifyInProcess(out.der, kText,
                                                token_testing::TestCa().certificate.get()),
                  "");
    }
    TestToken token;
};

TEST_P(HostLibrary, SignsAndLeavesTheHostsSessionAndLogin) {
    const HostCase& c = GetParam();
    LibraryHost host;
    ASSERT_TRUE(host.Loaded());
    ASSERT_EQ(host.Initialize(), CKR_OK);
    ASSERT_EQ(host.OpenSession(1), CKR_OK);
    if (c.hostLogsIn) {
        ASSERT_EQ(host.Login("1234"), CKR_OK);
    }

    ASSERT_NO_FATAL_FAILURE(SignOnce());
    LibraryHost::SessionSeen seen = host.Session();
    EXPECT_EQ(seen.rv, CKR_OK) << "the host's session outlives the call";
    EXPECT_EQ(seen.state,
              static_cast<CK_STATE>(c.hostLogsIn ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION))
        << "the host's login as it was";
    auto journal = token.Journal();
    EXPECT_EQ(test_support::HostLeftAlone(journal, host.SessionHandle()), "");
    auto logins = fixtures::CallsOf(journal, "C_Login");
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.back().Field("rv"), c.hostLogsIn ? "0x00000100" : "0x00000000")
        << "CKR_USER_ALREADY_LOGGED_IN: the host's login; else the plug-in's own";
    if (c.interface == Interface::kSignText) {
        EXPECT_EQ(Events(journal), 0u) << "the slot events of the host's library stay the host's";
        EXPECT_GT(NewSlotLists(journal), 0u) << "the window looked at the readers by the slot list";
    }

    ASSERT_EQ(host.Finalize(), CKR_OK);
    const size_t before = token.Journal().size();
    ASSERT_NO_FATAL_FAILURE(SignOnce());
    auto after = token.Journal();
    after.erase(after.begin(), after.begin() + static_cast<long>(before));
    auto initialize = fixtures::CallsOf(after, "C_Initialize");
    ASSERT_EQ(initialize.size(), 1u);
    EXPECT_EQ(initialize[0].Field("rv"), "0x00000000") << "the plug-in's own initialisation";
    EXPECT_EQ(fixtures::CallsOf(after, "C_Finalize").size(), 1u) << "and its own end";
    if (c.interface == Interface::kSignText) {
        EXPECT_GT(Events(after), 0u) << "its own library's slot events are the window's";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostLibrary,
    ::testing::Values(HostCase{"LoggedInOriginal", true, Interface::kOriginal},
                      HostCase{"LoggedInSignText", true, Interface::kSignText},
                      HostCase{"SessionOnlyOriginal", false, Interface::kOriginal},
                      HostCase{"SessionOnlySignText", false, Interface::kSignText}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
