// The signing window's private messages and its progress timer.
#pragma once

#include <windows.h>

#define SDM_WORKER_STARTED (WM_USER + 3)  // from the worker; ignored
#define SDM_CERT_TABLE (WM_USER + 5)      // 0, 0: the table waits in the window's delivery
#define SDM_WORKER_FAILED (WM_USER + 6)   // 0, ResultCode
#define SDM_SHOWN (WM_USER + 10)          // 0, 0: posted by the window to itself as it is shown
#define SDM_SIGN_DONE (WM_USER + 11)      // 0, 0: the sign worker's attempt has ended
#define SDM_TABLE_CHANGED (WM_USER + 12)  // 0, 0: a new table waits in the delivery
#define SDM_UNREADABLE_CERTIFICATE (WM_USER + 13)  // slot, ResultCode: the search waits for the box

constexpr UINT_PTR PROGRESS_TIMER_ID = 1000;
constexpr UINT kProgressPeriodMilliseconds = 1000;
