#include "session/PleaseWait.h"

#include <commctrl.h>

#include "resources/Resource.h"
#include "session/ModuleEntry.h"

// Shared by all threads without a lock: a window takes the value stored last
// before its initialisation.
int waitMilliseconds = 1000;

namespace {

constexpr UINT_PTR kCloseTimer = 1000;

bool IsDisplayTimeHandover(HWND window, UINT message, WPARAM first, LPARAM second) {
    return window == nullptr && message == 0 && first == 0 && second > 0;
}

INT_PTR OnInitDialog(HWND window) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetTimer(window, kCloseTimer, static_cast<UINT>(waitMilliseconds), nullptr);
    return 1;
}

// Any timer message ends the window; the timer goes with it.
INT_PTR OnTimer(HWND window) {
    EndDialog(window, IDOK);
    return 1;
}

}  // namespace

int ShowPleaseWait(int milliseconds) {
    PleaseWaitProc(nullptr, 0, 0, milliseconds);
    // No owner: the window stands on its own, modal on the caller's thread. Its
    // end value, and whether it could be made at all, change nothing for the host.
    DialogBoxParamW(moduleInstance, MAKEINTRESOURCEW(IDD_PLEASE_WAIT), nullptr, PleaseWaitProc, 0);
    return 0;
}

// Everything but the timer is left unhandled, so the buttons, Enter, Escape and
// the close command do nothing: the user cannot end the wait.
INT_PTR CALLBACK PleaseWaitProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (IsDisplayTimeHandover(window, message, first, second)) {
        waitMilliseconds = static_cast<int>(second);
        return 1;
    }
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog(window);
        case WM_TIMER:
            return OnTimer(window);
        default:
            return 0;
    }
}
