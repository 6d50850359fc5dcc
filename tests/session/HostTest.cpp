// What the host can do while the signing window waits, through the real DLL
// under Wine, on both interfaces: a host that rewrites its buffer gets the
// bytes it called with signed and saved, and a host's windows are disabled
// while the signing window is open, its active one owning it, and enabled
// and active again on every ending.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "penmark.h"
#include "resources/Resource.h"
#include "session/Texts.h"
#include "tests/session/PluginHost.h"
#include "tests/support/Signatures.h"
#include "tests/support/TestToken.h"

using token_testing::kIdentityPolicy;
using token_testing::TestToken;

namespace {

using OldExport = int(__cdecl*)(const char*, const char*, char*, int*);
using SignTextExport = int(__cdecl*)(const PENMARK_SIGN_REQUEST*, unsigned char**, unsigned int*);
using FreeExport = void(__cdecl*)(unsigned char*);

template <class Export>
Export Find(const char* name) {
    return reinterpret_cast<Export>(
        reinterpret_cast<void*>(GetProcAddress(session_testing::Plugin(), name)));
}

enum class Interface { kOld, kSignText };

// One call of an export on the calling thread with the host's own buffer; the
// DER of the signature on RC_OK.
int CallExport(Interface which, char* buffer, size_t length, std::vector<unsigned char>* der) {
    if (which == Interface::kOld) {
        std::string signature(64 * 1024, '\0');
        int signatureLength = 0;
        int result = Find<OldExport>("GetIdentityTextSignature")(buffer, nullptr, &signature[0],
                                                                 &signatureLength);
        if (result == RC_OK)
            *der = test_support::DecodeBase64(
                signature.substr(0, static_cast<size_t>(signatureLength)));
        return result;
    }
    PENMARK_SIGN_REQUEST request = {};
    request.size = sizeof(request);
    request.kind = PENMARK_KIND_IDENTITY;
    request.text = reinterpret_cast<const unsigned char*>(buffer);
    request.textLength = static_cast<unsigned int>(length);
    request.digest = PENMARK_DIGEST_SHA256;
    request.flags = PENMARK_FLAG_DER_OUTPUT;
    unsigned char* signature = nullptr;
    unsigned int signatureLength = 0;
    int result = Find<SignTextExport>("PenmarkSignText")(&request, &signature, &signatureLength);
    if (result == RC_OK) {
        der->assign(signature, signature + signatureLength);
        Find<FreeExport>("PenmarkFreeSignature")(signature);
    }
    return result;
}

void DescribeCard(TestToken& token) {
    auto signer = token.Leaf("Host", {kIdentityPolicy});
    token.description.Slot(1).Token("Card").UserPin("1234");
    token.description.Certificate(signer.certificate).Key(signer.key);
    token.Write();
}

HWND WaitReady() {
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    if (window == nullptr) return nullptr;
    bool ready = driver::WaitUntil([&] {
        return !driver::Inspect(window, IDC_PROGRESS).visible &&
               driver::Inspect(window, IDCANCEL).enabled;
    });
    return ready ? window : nullptr;
}

std::string Name(const ::testing::TestParamInfo<Interface>& info) {
    return info.param == Interface::kOld ? "Original" : "SignText";
}

class Buffer : public ::testing::TestWithParam<Interface> {};

// The host rewrites its text, same length, while the window shows it: what is
// saved and signed is what it called with.
TEST_P(Buffer, RewrittenWhileTheWindowWaitsChangesNothingSignedOrSaved) {
    TestToken token;
    DescribeCard(token);
    const std::string original = "Pay 100 EUR to Alice.", changed = "Pay 900 EUR to Eve!!.";
    ASSERT_EQ(original.size(), changed.size());
    std::string buffer = original;
    std::vector<unsigned char> der;
    int result = -1;
    // Loaded here, not on the host's thread while this one drives windows:
    // the loader and the window calls of two threads at once can stall.
    ASSERT_NE(session_testing::Plugin(), nullptr);
    std::thread host([&] { result = CallExport(GetParam(), &buffer[0], buffer.size(), &der); });
    HWND window = WaitReady();
    ASSERT_NE(window, nullptr);
    buffer.replace(0, changed.size(), changed);

    std::string path = (std::filesystem::current_path() / "saved-buffer.txt").string();
    std::filesystem::remove(path);
    driver::Click(window, IDC_SAVE_AS);
    ASSERT_TRUE(driver::SaveAs(path));
    ASSERT_TRUE(driver::WaitUntil([&] { return std::filesystem::exists(path); }));
    driver::Type(window, IDC_PIN, "1234");
    driver::Click(window, IDOK);
    host.join();
    ASSERT_EQ(result, RC_OK);

    std::ifstream file(path, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, original);
    X509* ca = token_testing::TestCa().certificate.get();
    EXPECT_EQ(test_support::VerifyInProcess(der, original, ca), "");
    EXPECT_NE(test_support::VerifyInProcess(der, changed, ca), "");
}

INSTANTIATE_TEST_SUITE_P(Interfaces, Buffer,
                         ::testing::Values(Interface::kOld, Interface::kSignText), Name);

LRESULT CALLBACK HostProcedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    return DefWindowProcW(window, message, first, second);
}

// A host's main window and a second top-level window of the same thread.
struct HostWindows {
    HostWindows() {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = HostProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PenmarkTestHost";
        RegisterClassW(&windowClass);
        main =
            CreateWindowExW(0, L"PenmarkTestHost", L"Host main", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            10, 10, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
        tool =
            CreateWindowExW(0, L"PenmarkTestHost", L"Host tool", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            40, 40, 200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
        SetActiveWindow(main);
    }
    ~HostWindows() {
        DestroyWindow(tool);
        DestroyWindow(main);
    }
    HWND main = nullptr, tool = nullptr;
};

enum class Ending { kSign, kCancel, kFailure };

struct ModalCase {
    const char* name;
    Interface interface;
    Ending ending;
    int result;
};

class Modal : public ::testing::TestWithParam<ModalCase> {};

TEST_P(Modal, HostWindowsDisabledWhileOpenAndBackOnEveryEnding) {
    const ModalCase& c = GetParam();
    TestToken token;
    if (c.ending == Ending::kFailure) {
        // A failure that ends the search through both interfaces (the second
        // one's window waits for a card where there is none to sign with, and
        // says why the session cannot start until Close is pressed).
        token.description.Slot(1).Token("Card").UserPin("1234");
        token.description.Fault("C_GetSlotList", "CKR_DEVICE_ERROR");
        token.Write();
    } else {
        DescribeCard(token);
    }
    HWND main = nullptr, tool = nullptr;
    bool activeBefore = false, enabledAfter = false, activeAfter = false;
    int result = -1;
    std::vector<unsigned char> der;
    ASSERT_NE(session_testing::Plugin(), nullptr);  // loaded here, as above
    std::thread host([&] {
        HostWindows windows;
        main = windows.main;
        tool = windows.tool;
        activeBefore = GetActiveWindow() == windows.main;
        std::string text = "Modal to its host.";
        result = CallExport(c.interface, &text[0], text.size(), &der);
        enabledAfter = IsWindowEnabled(windows.main) && IsWindowEnabled(windows.tool);
        activeAfter = GetActiveWindow() == windows.main;
    });
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindow(window, GW_OWNER), main) << "owned by the host's active window";
    EXPECT_FALSE(IsWindowEnabled(main));
    EXPECT_FALSE(IsWindowEnabled(tool)) << "every top-level window of the thread";
    if (c.ending != Ending::kFailure) {
        ASSERT_EQ(WaitReady(), window);
        if (c.ending == Ending::kSign) driver::Type(window, IDC_PIN, "1234");
        driver::Click(window, c.ending == Ending::kSign ? IDOK : IDCANCEL);
    } else if (c.interface == Interface::kSignText) {
        ASSERT_TRUE(driver::WaitUntil([&] { return driver::Inspect(window, IDC_NOTICE).visible; }));
        EXPECT_FALSE(IsWindowEnabled(main)) << "still modal while it says why";
        driver::Click(window, IDCANCEL);  // Close
    }
    host.join();
    EXPECT_TRUE(activeBefore);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(enabledAfter) << "enabled again before the export returned";
    EXPECT_TRUE(activeAfter) << "the owner active again";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Modal,
    ::testing::Values(
        ModalCase{"OriginalSign", Interface::kOld, Ending::kSign, RC_OK},
        ModalCase{"OriginalCancel", Interface::kOld, Ending::kCancel, RC_CANCELLED},
        ModalCase{"OriginalFailure", Interface::kOld, Ending::kFailure, RC_SLOT_LIST_FAILED},
        ModalCase{"SignTextSign", Interface::kSignText, Ending::kSign, RC_OK},
        ModalCase{"SignTextCancel", Interface::kSignText, Ending::kCancel, RC_CANCELLED},
        ModalCase{"SignTextFailure", Interface::kSignText, Ending::kFailure, RC_SLOT_LIST_FAILED}),
    [](const ::testing::TestParamInfo<ModalCase>& info) { return std::string(info.param.name); });

// A login on the reader's pad that takes the person three seconds: the window
// answers all along (it repaints, moves, and the system sees it alive), says
// where the PIN goes, and lets nothing be pressed until the token is done.
TEST(PinPad, WindowAnswersWhileThePersonTypesOnThePad) {
    TestToken token;
    auto signer = token.Leaf("Pad", {kIdentityPolicy});
    token.description.Slot(1).Token("Pad card").UserPin("1234").PinPad().PinPadTime(3000);
    token.description.Certificate(signer.certificate).Key(signer.key);
    token.Write();
    ASSERT_NE(session_testing::Plugin(), nullptr);  // loaded here, as above
    std::string text = "Signed on the pad.";
    std::vector<unsigned char> der;
    int result = -1;
    std::thread host(
        [&] { result = CallExport(Interface::kSignText, &text[0], text.size(), &der); });
    HWND window = WaitReady();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(driver::Inspect(window, IDOK).enabled) << "Sign on a PIN-pad reader needs no PIN";
    const auto pressed = std::chrono::steady_clock::now();
    driver::Click(window, IDOK);
    ASSERT_TRUE(driver::WaitUntil([&] { return !driver::Inspect(window, IDCANCEL).enabled; }));
    EXPECT_EQ(driver::Inspect(window, IDC_PIN_GROUP).text, texts::kEnterPinOnPad);
    EXPECT_FALSE(driver::Inspect(window, IDOK).enabled);
    EXPECT_FALSE(driver::Inspect(window, IDC_SAVE_AS).enabled);
    long slowest = 0;
    int answered = 0;
    RECT before = {};
    GetWindowRect(window, &before);
    while (std::chrono::steady_clock::now() - pressed < std::chrono::milliseconds(2500)) {
        const auto asked = std::chrono::steady_clock::now();
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer) != 0)
            ++answered;
        const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - asked)
                                                .count());
        if (took > slowest) slowest = took;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(answered, 10);
    EXPECT_LT(slowest, 200) << "the window answered within 200 ms all along";
    // It moves, as a person drags it.
    EXPECT_TRUE(SetWindowPos(window, nullptr, before.left + 20, before.top + 10, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    RECT after = {};
    GetWindowRect(window, &after);
    EXPECT_EQ(after.left, before.left + 20);
    EXPECT_EQ(after.top, before.top + 10);
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(3000))
        << "all of it while the person was still on the pad";
    host.join();
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(3000));
    ASSERT_EQ(result, RC_OK);
    EXPECT_EQ(test_support::VerifyInProcess(der, text, token_testing::TestCa().certificate.get()),
              "");
}

}  // namespace
