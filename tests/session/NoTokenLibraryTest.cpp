// PenmarkSignText in a program with no token library anywhere it is looked
// for, through the real DLL under Wine: the window says so and offers only
// Close, which gives the host RC_TOKEN_INIT_FAILED; the original interface
// ends by itself with the same code, as it always has.
#include <gtest/gtest.h>

#include <cstdio>

#include "penmark.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"

using driver::Inspect;
using session_testing::Returned;
using session_testing::TextSession;

namespace {

constexpr const char* kText = "Signed on a computer without the card software.\r\n";

TEST(NoTokenLibrary, SignTextSaysSoAndOffersOnlyClose) {
    ASSERT_EQ(GetModuleHandleW(L"Ravelin.dll"), nullptr);
    TextSession session(kText, PENMARK_DIGEST_SHA256, 0);
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(driver::WaitUntil([&] { return Inspect(window, IDC_NOTICE).visible; }));
    char said[512];
    std::snprintf(said, sizeof(said), texts::kNoTokenLibrary, RC_TOKEN_INIT_FAILED);
    EXPECT_EQ(Inspect(window, IDC_NOTICE).text, said);
    EXPECT_EQ(Inspect(window, IDCANCEL).text, texts::kClose);
    EXPECT_TRUE(Inspect(window, IDCANCEL).enabled);
    for (int id : {IDC_PIN, IDOK, IDC_SAVE_AS, IDC_DETAILS})
        EXPECT_FALSE(Inspect(window, id).enabled) << id;
    driver::Click(window, IDCANCEL);
    Returned out = session.Wait();
    EXPECT_EQ(out.result, RC_TOKEN_INIT_FAILED);
    EXPECT_TRUE(out.nullOnFailure);
}

TEST(NoTokenLibrary, OriginalInterfaceEndsByItself) {
    session_testing::SessionRun run(session_testing::Kind::Identity, kText);
    EXPECT_NE(run.Window(), nullptr);
    session_testing::Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.result, RC_TOKEN_INIT_FAILED);
    EXPECT_TRUE(outcome.untouched);
}

}  // namespace
