// The "Please Wait..." window of the PleaseWait export (Windows only).
#pragma once

#include <windows.h>

// Display time in milliseconds: 1000 at load; a positive PleaseWait argument
// changes it for later calls.
extern int waitMilliseconds;

// Shows the window for waitMilliseconds (after taking a positive argument) on
// the calling thread; always 0.
int ShowPleaseWait(int milliseconds);

// The window's handler; called with no window to hand over the display time.
INT_PTR CALLBACK PleaseWaitProc(HWND window, UINT message, WPARAM first, LPARAM second);
