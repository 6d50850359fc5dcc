#include "session/PleaseWait.h"

#include <commctrl.h>

#include <atomic>

#include "resources/Resource.h"
#include "session/ModuleEntry.h"

namespace {

constexpr UINT_PTR kCloseTimer = 1000;

// The display time of calls that give none: 1000 ms until a positive time is
// given, then the last one given. Any thread may call; each window keeps the
// time it was made with.
std::atomic<int> keptMilliseconds{1000};

INT_PTR OnInitDialog(HWND window, LPARAM milliseconds) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetTimer(window, kCloseTimer, static_cast<UINT>(milliseconds), nullptr);
    return 1;
}

// Any timer message ends the window; the timer goes with it.
INT_PTR OnTimer(HWND window) {
    EndDialog(window, IDOK);
    return 1;
}

// The display time of a call given `milliseconds`: a positive value, kept for
// later calls; otherwise the time kept.
int DisplayMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return keptMilliseconds.load();
    keptMilliseconds.store(milliseconds);
    return milliseconds;
}

}  // namespace

int ShowPleaseWait(int milliseconds) {
    // No owner: the window stands on its own, modal on the caller's thread. Its
    // end value, and whether it could be made at all, change nothing for the host.
    DialogBoxParamW(moduleInstance, MAKEINTRESOURCEW(IDD_PLEASE_WAIT), nullptr, PleaseWaitProc,
                    static_cast<LPARAM>(DisplayMilliseconds(milliseconds)));
    return 0;
}

// Everything but the timer is left unhandled, so the buttons, Enter, Escape and
// the close command do nothing: the user cannot end the wait.
INT_PTR CALLBACK PleaseWaitProc(HWND window, UINT message, WPARAM, LPARAM second) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog(window, second);
        case WM_TIMER:
            return OnTimer(window);
        default:
            return 0;
    }
}
