#include "session/HostWindows.h"

HostWindowsDisabled::HostWindowsDisabled() {
    HWND active = GetActiveWindow();
    owner_ = active != nullptr ? GetAncestor(active, GA_ROOT) : nullptr;
    EnumThreadWindows(GetCurrentThreadId(), Disable, reinterpret_cast<LPARAM>(this));
}

BOOL CALLBACK HostWindowsDisabled::Disable(HWND window, LPARAM self) {
    auto* disabled = reinterpret_cast<HostWindowsDisabled*>(self);
    if (IsWindowEnabled(window)) {
        // Remembered before it is disabled: nothing is left disabled that was
        // not (the vector may throw; the window then keeps its state).
        disabled->disabled_.push_back(window);
        EnableWindow(window, FALSE);
    }
    return TRUE;
}

HostWindowsDisabled::~HostWindowsDisabled() {
    // The owner first, so that the system has a window to activate when the
    // signing window has gone, then the others.
    for (HWND window : disabled_)
        if (window == owner_ && IsWindow(window)) EnableWindow(window, TRUE);
    for (HWND window : disabled_)
        if (window != owner_ && IsWindow(window)) EnableWindow(window, TRUE);
    if (owner_ != nullptr && IsWindow(owner_)) SetActiveWindow(owner_);
}
