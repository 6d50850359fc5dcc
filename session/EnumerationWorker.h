// The thread that searches every token for the session's certificates and
// posts the table, or one failure code, to the signing window.
#pragma once

#include <windows.h>

#include "token/TrelionCard.h"

// Thread procedures, one per kind; the argument is the signing window.
DWORD WINAPI IdentityCertificateEnumerationWorker(LPVOID window);
DWORD WINAPI UtilityCertificateEnumerationWorker(LPVOID window);

// The worker's steps for a kind, on the calling thread.
void CertificateEnumerationWorker(HWND window, int kind);

// Milliseconds the worker waits before it initialises the token library.
constexpr DWORD kEnumerationPauseMilliseconds = 2000;
