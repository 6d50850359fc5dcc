// The thread that searches every token for the session's certificates and
// posts the table, or one failure code, to the signing window.
#pragma once

#include <windows.h>

#include "session/CertificateTable.h"
#include "token/TrelionCard.h"

// What a worker is started with: the window it reports to, and where it
// leaves the table. Both outlive the worker.
struct WorkerStart {
    HWND window = nullptr;
    TableDelivery* delivery = nullptr;
};

// Thread procedures, one per kind; the argument is the WorkerStart.
DWORD WINAPI IdentityCertificateEnumerationWorker(LPVOID start);
DWORD WINAPI UtilityCertificateEnumerationWorker(LPVOID start);

// The worker's steps for a kind, on the calling thread.
void CertificateEnumerationWorker(const WorkerStart& start, int kind);

// Milliseconds the worker waits before it initialises the token library.
constexpr DWORD kEnumerationPauseMilliseconds = 2000;
