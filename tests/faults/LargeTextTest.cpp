// A text of 64 MiB through the real DLL under Wine: shown in the window,
// saved with Save As byte for byte, and signed; the signature verifies over
// the whole text.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "penmark_result_codes.h"
#include "resources/Resource.h"
#include "tests/session/PluginHost.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using session_testing::Kind;
using session_testing::Outcome;
using session_testing::SessionRun;
using token_testing::TestToken;

namespace {

constexpr size_t kLargeText = 64u * 1024 * 1024;

std::string LargeText() {
    std::string text;
    text.reserve(kLargeText);
    char line[64];
    for (unsigned n = 0; text.size() < kLargeText; ++n) {
        int length =
            std::snprintf(line, sizeof(line), "Line %08u of a very long text to sign.\r\n", n);
        text.append(line, static_cast<size_t>(length));
    }
    text.resize(kLargeText);
    return text;
}

TEST(LargeText, SixtyFourMebibytesAreShownSavedAndSigned) {
    TestToken token;
    auto signer = token.Leaf("Large Text Signer", {token_testing::kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234").Certificate(signer.certificate);
    token.description.Certificate(token.CaCertificate()).Key(signer.key);
    token.Write();
    const std::string text = LargeText();

    auto started = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                started)
            .count();
    };
    SessionRun run(Kind::Identity, text, "large.txt");
    // Filling the window's text field takes a while at this size.
    HWND window = driver::WaitForWindow(driver::kSigningCaption, std::chrono::minutes(5));
    // Whatever fails below, the window is cancelled so that the export returns.
    struct CancelIfOpen {
        HWND window;
        ~CancelIfOpen() {
            if (window != nullptr && IsWindow(window)) driver::Click(window, IDCANCEL);
        }
    } cancel{window};
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(driver::WaitUntil(
        [&] {
            return !driver::Inspect(window, IDC_PROGRESS).visible &&
                   driver::Inspect(window, IDCANCEL).enabled;
        },
        std::chrono::minutes(5)));
    std::printf("ready after %lld s\n", static_cast<long long>(seconds()));
    // The display copy is the text itself: its line breaks are CR LF already.
    LRESULT shown = SendMessageW(GetDlgItem(window, IDC_TEXT), WM_GETTEXTLENGTH, 0, 0);
    EXPECT_EQ(static_cast<size_t>(shown), text.size());

    std::string saved = token.Folder().File("large copy.txt");
    driver::Click(window, IDC_SAVE_AS);
    ASSERT_TRUE(driver::SaveAs(saved, std::chrono::seconds(120)));
    // The file is written once the dialog has closed.
    EXPECT_TRUE(driver::WaitUntil(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(saved, error) == text.size();
        },
        std::chrono::minutes(2)));
    {
        std::ifstream in(saved, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(bytes == text) << "saved " << bytes.size() << " bytes of " << text.size();
    }

    std::printf("saved after %lld s\n", static_cast<long long>(seconds()));
    driver::Type(window, IDC_PIN, "1234");
    driver::Click(window, IDOK);
    Outcome outcome = run.Wait();
    std::printf("signed after %lld s\n", static_cast<long long>(seconds()));
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(test_support::VerifyInProcess(test_support::DecodeBase64(outcome.signature), text,
                                            token_testing::TestCa().certificate.get()),
              "");
}

}  // namespace
