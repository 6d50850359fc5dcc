// The host's windows while the signing window is open: owned by the calling
// thread's active top-level window, with every enabled top-level window of
// that thread disabled, as a modal dialog has them; all enabled again, and the
// owner activated, when the signing window has gone.
#pragma once

#include <windows.h>

#include <vector>

class HostWindowsDisabled {
  public:
    // Disables the calling thread's enabled top-level windows.
    HostWindowsDisabled();
    // Enables them again and activates the owner.
    ~HostWindowsDisabled();
    HostWindowsDisabled(const HostWindowsDisabled&) = delete;
    HostWindowsDisabled& operator=(const HostWindowsDisabled&) = delete;

    // The signing window's owner: the thread's active top-level window, or
    // null for a host with no window.
    HWND Owner() const { return owner_; }

  private:
    static BOOL CALLBACK Disable(HWND window, LPARAM self);
    HWND owner_ = nullptr;
    std::vector<HWND> disabled_;
};
