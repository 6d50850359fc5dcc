// The signing window's private messages and progress constants.
#pragma once

#include <windows.h>

#define SDM_SET_TEXT (WM_USER + 1)        // text, fileName: delivered with no window
#define SDM_SET_OUTPUT (WM_USER + 2)      // signature, signatureLength: with no window
#define SDM_WORKER_STARTED (WM_USER + 3)  // from the worker; ignored
#define SDM_CERT_TABLE (WM_USER + 5)      // 0, 0: the table waits in the session's delivery
#define SDM_WORKER_FAILED (WM_USER + 6)   // 0, ResultCode
#define SDM_SET_KIND (WM_USER + 7)        // isIdentity, 0: with no window
#define SDM_TEXT_NOT_SHOWN (WM_USER + 10)  // 0, 0: posted when the text field refused the text

constexpr int PROGRESS_RANGE = 20;
constexpr UINT_PTR PROGRESS_TIMER_ID = 1000;
constexpr UINT kProgressPeriodMilliseconds = 1000;
constexpr float kProgressCapFactor = 0.8f;
