// The PleaseWait export driven as a host and a person would: the host calls it
// through GetProcAddress; a second thread finds the window, reads it, tries to
// close it, and times how long it stays.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "resources/Resource.h"
#include "tests/pleasewait/Plugin.h"

namespace {

using Clock = std::chrono::steady_clock;
using PleaseWaitExport = int(__cdecl*)(int);

constexpr const wchar_t* kCaption = L"Kelvane Penmark";
// Wine is slow to make and show windows; the display times are whole seconds.
constexpr long long kToleranceMs = 400;

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// A visible top-level dialog of this process with the please-wait caption.
HWND FindWindowOfThisProcess() {
    for (HWND window = FindWindowExW(nullptr, nullptr, L"#32770", kCaption); window;
         window = FindWindowExW(nullptr, window, L"#32770", kCaption)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

HWND WaitForWindow(std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    for (;;) {
        if (HWND window = FindWindowOfThisProcess()) return window;
        if (Clock::now() >= end) return nullptr;
        Sleep(5);
    }
}

std::wstring StaticText(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0) return TextOf(child);
    return {};
}

// The ways a person (or the system on their behalf) asks a dialog to close.
enum class CloseAttempt { ClickOk, ClickCancel, Enter, Escape, Close, SystemClose };
constexpr CloseAttempt kAllCloseAttempts[] = {CloseAttempt::ClickOk, CloseAttempt::ClickCancel,
                                              CloseAttempt::Enter,   CloseAttempt::Escape,
                                              CloseAttempt::Close,   CloseAttempt::SystemClose};

void Send(HWND window, UINT message, WPARAM first, LPARAM second) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, first, second, SMTO_ABORTIFHUNG, 2000, &result);
}

// Enter and Escape are posted: the dialog manager sees them in the modal loop.
void PressKey(HWND window, WPARAM key) {
    LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC))
                  << 16;
    PostMessageW(window, WM_KEYDOWN, key, scan | 1);
    PostMessageW(window, WM_KEYUP, key, scan | 1 | (1 << 30) | (1u << 31));
}

void Attempt(HWND window, CloseAttempt attempt) {
    switch (attempt) {
        case CloseAttempt::ClickOk:
            Send(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
            break;
        case CloseAttempt::ClickCancel:
            Send(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
            break;
        case CloseAttempt::Enter:
            PressKey(window, VK_RETURN);
            break;
        case CloseAttempt::Escape:
            PressKey(window, VK_ESCAPE);
            break;
        case CloseAttempt::Close:
            Send(window, WM_CLOSE, 0, 0);
            break;
        case CloseAttempt::SystemClose:
            Send(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
    }
}

// What the second thread does while a window is up.
enum class Act { Watch, TryToClose, PostForeignTimer };

struct Sighting {
    bool appeared = false;
    long long appearedAfterMs = 0;  // from the call's start
    std::wstring text;
    bool hasBothButtons = false;
    bool owned = true;
    bool systemMenu = true;
    bool topmost = false;
    bool openAfterCloseAttempts = false;
    bool gone = false;
    long long shownMs = 0;  // from first seen visible to gone
};

Sighting WatchWindow(Clock::time_point callStart, Act act, long long expectedMs) {
    Sighting seen;
    HWND window = WaitForWindow(std::chrono::seconds(5));
    if (!window) return seen;
    auto shown = Clock::now();
    seen.appeared = true;
    seen.appearedAfterMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(shown - callStart).count();
    seen.text = StaticText(window);
    seen.hasBothButtons = GetDlgItem(window, IDOK) && GetDlgItem(window, IDCANCEL);
    seen.owned = GetWindow(window, GW_OWNER) != nullptr;
    seen.systemMenu = (GetWindowLongW(window, GWL_STYLE) & WS_SYSMENU) != 0;
    seen.topmost = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;

    if (act == Act::TryToClose) {
        for (CloseAttempt attempt : kAllCloseAttempts) Attempt(window, attempt);
        Sleep(300);  // the posted keys and commands are handled by now
        seen.openAfterCloseAttempts = IsWindow(window) && IsWindowVisible(window);
    } else if (act == Act::PostForeignTimer) {
        PostMessageW(window, WM_TIMER, 7, 0);
    }

    auto end = shown + std::chrono::milliseconds(expectedMs + 3000);
    while (IsWindow(window) && IsWindowVisible(window) && Clock::now() < end) Sleep(5);
    seen.gone = !IsWindow(window) || !IsWindowVisible(window);
    seen.shownMs = MillisecondsSince(shown);
    return seen;
}

TEST(PleaseWait, ShowsForTheLastPositiveTimeAndOnlyItsTimerEndsIt) {
    // The display time is the module's state from its load on.
    ASSERT_EQ(GetModuleHandleW(L"Penmark.dll"), nullptr);
    plugin::Loaded plugin;
    ASSERT_TRUE(plugin.FromHostFolder()) << "LoadLibrary: " << GetLastError();
    auto pleaseWait = plugin.Export<PleaseWaitExport>("PleaseWait");
    ASSERT_NE(pleaseWait, nullptr);

    struct Call {
        int argument;
        long long expectedMs;
        Act act;
    };
    const Call calls[] = {
        {-5, 1000, Act::Watch},         // nothing stored: the time set at load
        {0, 1000, Act::Watch},          // nor by zero
        {2500, 2500, Act::TryToClose},  // a positive time, and no way for the user to end it
        {0, 2500, Act::Watch},          // the positive time stays for later calls
        {0, 0, Act::PostForeignTimer},  // any timer message ends it, whatever its id
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(testing::Message() << "PleaseWait(" << call.argument << ") after "
                                        << (&call - calls) << " calls");
        Sighting seen;
        auto start = Clock::now();
        std::thread watcher([&] { seen = WatchWindow(start, call.act, call.expectedMs); });
        int result = pleaseWait(call.argument);
        long long callMs = MillisecondsSince(start);
        watcher.join();

        EXPECT_EQ(result, 0);
        ASSERT_TRUE(seen.appeared);
        EXPECT_EQ(seen.text, L"Please Wait...");
        EXPECT_TRUE(seen.hasBothButtons);
        EXPECT_FALSE(seen.owned);
        EXPECT_FALSE(seen.systemMenu);
        EXPECT_TRUE(seen.topmost);
        if (call.act == Act::TryToClose) {
            EXPECT_TRUE(seen.openAfterCloseAttempts);
        }
        ASSERT_TRUE(seen.gone);
        EXPECT_NEAR(seen.shownMs, call.expectedMs, kToleranceMs);
        // Modal: the call returns when the window has gone, not before.
        EXPECT_NEAR(callMs, seen.appearedAfterMs + seen.shownMs, kToleranceMs);
        std::printf("PleaseWait(%d): shown after %lld ms for %lld ms, call took %lld ms\n",
                    call.argument, seen.appearedAfterMs, seen.shownMs, callMs);
    }
}

// Two threads show the window at once, each for a time of its own. The first
// thread's window is held as it is being made (a hook of that thread's window
// creation) until the second thread's window, with another time, is up: each
// window keeps the time it was asked for.
PleaseWaitExport heldCallsOther = nullptr;
std::atomic<bool> holding{true};
std::thread other;
std::atomic<long long> otherCallMs{-1};
long long heldMs = 0;

LRESULT CALLBACK HoldFirstWindow(int code, WPARAM first, LPARAM second) {
    if (code == HCBT_CREATEWND && holding.exchange(false)) {
        auto start = Clock::now();
        other = std::thread([] {
            auto otherStart = Clock::now();
            heldCallsOther(2000);
            otherCallMs = MillisecondsSince(otherStart);
        });
        WaitForWindow(std::chrono::seconds(5));
        heldMs = MillisecondsSince(start);
    }
    return CallNextHookEx(nullptr, code, first, second);
}

TEST(PleaseWait, EachWindowKeepsTheTimeItWasAskedFor) {
    plugin::Loaded plugin;
    ASSERT_TRUE(plugin.FromHostFolder()) << "LoadLibrary: " << GetLastError();
    heldCallsOther = plugin.Export<PleaseWaitExport>("PleaseWait");
    ASSERT_NE(heldCallsOther, nullptr);
    HHOOK hook = SetWindowsHookExW(WH_CBT, HoldFirstWindow, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    auto start = Clock::now();
    heldCallsOther(200);
    long long callMs = MillisecondsSince(start);
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(other.joinable()) << "the first window was never made";
    other.join();
    std::printf("PleaseWait(200) held %lld ms, took %lld ms; PleaseWait(2000) took %lld ms\n",
                heldMs, callMs, otherCallMs.load());
    EXPECT_NEAR(callMs - heldMs, 200, kToleranceMs) << "the other call's time was taken";
    EXPECT_NEAR(otherCallMs.load(), 2000, kToleranceMs);
}

// The same template under a handler that ends on IDOK and IDCANCEL, as dialogs
// usually do: every close attempt above must end it, or the please-wait
// window's staying open would prove nothing.
constexpr INT_PTR kNotEnded = 99;

INT_PTR CALLBACK ConventionalHandler(HWND window, UINT message, WPARAM first, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetTimer(window, 1, 3000, nullptr);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(first) == IDOK || LOWORD(first) == IDCANCEL) {
                EndDialog(window, LOWORD(first));
                return TRUE;
            }
            return FALSE;
        case WM_TIMER:
            EndDialog(window, kNotEnded);
            return TRUE;
        default:
            return FALSE;
    }
}

TEST(PleaseWait, EachCloseAttemptEndsAConventionalDialog) {
    plugin::Loaded plugin;
    ASSERT_TRUE(plugin.FromHostFolder()) << "LoadLibrary: " << GetLastError();
    const struct {
        CloseAttempt attempt;
        INT_PTR ends;
    } cases[] = {
        {CloseAttempt::ClickOk, IDOK},   {CloseAttempt::ClickCancel, IDCANCEL},
        {CloseAttempt::Enter, IDOK},     {CloseAttempt::Escape, IDCANCEL},
        {CloseAttempt::Close, IDCANCEL}, {CloseAttempt::SystemClose, IDCANCEL},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::Message() << "attempt " << static_cast<int>(each.attempt));
        std::thread person([&] {
            if (HWND window = WaitForWindow(std::chrono::seconds(5))) Attempt(window, each.attempt);
        });
        INT_PTR ended = DialogBoxParamW(plugin.module, MAKEINTRESOURCEW(IDD_PLEASE_WAIT), nullptr,
                                        ConventionalHandler, 0);
        person.join();
        EXPECT_EQ(ended, each.ends);
    }
}

}  // namespace
