#include "session/PleaseWait.h"

int waitMilliseconds = 1000;

int ShowPleaseWait(int milliseconds) {
    (void)milliseconds;
    return 0;
}

INT_PTR CALLBACK PleaseWaitProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
