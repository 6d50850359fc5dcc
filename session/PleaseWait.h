// The "Please Wait..." window of the PleaseWait export (Windows only).
#pragma once

#include <windows.h>

// Shows the window on the calling thread for `milliseconds` when positive (a
// time then kept for later calls), otherwise for the time kept (1000 ms at
// load); always 0.
int ShowPleaseWait(int milliseconds);

// The window's handler; its initialisation parameter is the display time.
INT_PTR CALLBACK PleaseWaitProc(HWND window, UINT message, WPARAM first, LPARAM second);
