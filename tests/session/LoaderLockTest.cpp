// A host that calls from its DllMain holds the loader lock: the search's
// thread cannot begin while the window is open, and the search never answers.
// The signer can leave all the same, and the thread that begins once the lock
// is released runs nothing of the ended session, through the real DLL under
// Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <thread>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using driver::Inspect;
using session_testing::Kind;
using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

size_t ThreadsOfThisProcess() {
    size_t count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

TEST(LoaderLock, SignerCanLeaveAndTheLateThreadTouchesNothing) {
    TestToken token;
    auto signer = token.Leaf("Jane Doe", {kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234").Certificate(signer.certificate);
    token.description.Certificate(token.CaCertificate()).Key(signer.key);
    token.Write();
    ASSERT_NE(session_testing::Plugin(), nullptr);
    const size_t threads = ThreadsOfThisProcess();

    HMODULE host = nullptr;
    std::thread loading([&] { host = LoadLibraryW(L"LoaderLockHost.dll"); });
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(Inspect(window, IDCANCEL).enabled) << "at first, as in every session";
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDCANCEL).enabled; },
                                  std::chrono::seconds(10)))
        << "the signer can leave a search that does not answer";
    EXPECT_EQ(Inspect(window, IDC_CERT_FIELD).text, texts::kInitializing);
    driver::Click(window, IDCANCEL);
    loading.join();
    ASSERT_NE(host, nullptr);
    using Result = int (*)();
    auto result =
        reinterpret_cast<Result>(reinterpret_cast<void*>(GetProcAddress(host, "LoaderLockResult")));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result(), RC_CANCELLED);

    // The search's thread began once the lock was released, and ended.
    EXPECT_TRUE(driver::WaitUntil([&] { return ThreadsOfThisProcess() <= threads; },
                                  std::chrono::seconds(10)));
    EXPECT_TRUE(token.Journal().empty()) << "no token call for the ended session";

    // The next session of the process signs.
    session_testing::Outcome outcome =
        session_testing::SignThroughWindow(Kind::Identity, "Pay 100 to the bearer.", "1234");
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(test_support::VerifyInProcess(test_support::DecodeBase64(outcome.signature),
                                            "Pay 100 to the bearer.",
                                            token_testing::TestCa().certificate.get()),
              "");
    FreeLibrary(host);
}

}  // namespace
