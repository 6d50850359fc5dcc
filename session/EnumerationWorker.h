// The thread that searches every token for the session's certificates and
// hands the table, or one failure code, to the signing window.
#pragma once

#include <windows.h>

#include "session/TableDelivery.h"
#include "signing/TokenLibrary.h"
#include "token/CertificateSearch.h"
#include "token/TrelionCard.h"

// Milliseconds the worker waits before it starts the token library.
constexpr DWORD kEnumerationPauseMilliseconds = 2000;

// The worker of one session. It posts SDM_CERT_TABLE once the table waits in
// the delivery, or SDM_WORKER_FAILED with the code; nothing after that. The
// window, the delivery and this object outlive the thread: it is joined when
// the object ends, at the latest.
class EnumerationWorker {
  public:
    // The worker starts the session's use of the token library; the window
    // ends it once the worker has been joined.
    EnumerationWorker(HWND window, CertificateKind kind, ListedKeys keys, TokenLibraryUse& library,
                      TableDelivery& delivery)
        : window_(window), kind_(kind), keys_(keys), library_(library), delivery_(delivery) {}
    ~EnumerationWorker() { Join(); }
    EnumerationWorker(const EnumerationWorker&) = delete;
    EnumerationWorker& operator=(const EnumerationWorker&) = delete;

    // False when the thread could not be started.
    bool Start();
    // Waits for the thread to end, when it was started.
    void Join();

  private:
    static DWORD WINAPI Main(LPVOID self);
    void Run();

    HWND window_;
    CertificateKind kind_;
    ListedKeys keys_;
    TokenLibraryUse& library_;
    TableDelivery& delivery_;
    HANDLE thread_ = nullptr;
};
