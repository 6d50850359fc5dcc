// The module's attach/detach notifications (Windows only).
#pragma once

#include <windows.h>

// This module's instance handle, as the loader passes it to the entry point.
extern HINSTANCE moduleInstance;

// What the entry point does. Nothing here loads a library: the loader lock is
// held during these notifications, and loading under it can deadlock the host.
// The token library is bound on the first signing call instead, and released
// here only when the module itself is unloaded (FreeLibrary, reserved null), not
// when the process is ending. Always TRUE, so the module stays loaded.
BOOL HandleModuleNotification(HINSTANCE instance, DWORD reason, LPVOID reserved);
