// The thread that searches every token for the session's certificates and
// hands the table, or one failure code, to the signing window; for a window
// that follows the readers, it then watches them and hands each new table.
#pragma once

#include <windows.h>

#include <atomic>

#include "session/SessionStop.h"
#include "session/TableDelivery.h"
#include "session/WorkerThread.h"
#include "signing/LiveCertificates.h"
#include "signing/TokenLibrary.h"
#include "token/CertificateSearch.h"
#include "token/CertificateKinds.h"

// Milliseconds the original interface's worker waits before it starts the
// token library (the second interface's starts at once).
constexpr DWORD kEnumerationPauseMilliseconds = 2000;

// The worker of one session. It posts SDM_CERT_TABLE once the table waits in
// the delivery, or SDM_WORKER_FAILED with the code. A certificate it cannot
// read is told through the window (SDM_UNREADABLE_CERTIFICATE), whose box is
// answered before the search goes on (Answered), or the session stops. A
// worker that follows the readers takes no token and no certificate for a
// failure (the window then waits with an empty table) and goes on looking at
// the readers every kWatchPeriodMilliseconds until the session stops, posting
// SDM_TABLE_CHANGED when a new table waits in the delivery, or
// SDM_WORKER_FAILED when a look ends the session (which it stops first); it
// does not look while it is paused. The window, the delivery, the stop and
// this object outlive the thread: it is joined when the object ends, at the
// latest (a thread that never began is let go: WorkerThread.h).
class EnumerationWorker {
  public:
    // The worker starts the session's use of the token library; the window
    // ends it once the worker has been joined.
    EnumerationWorker(HWND window, CertificateKind kind, ListedKeys keys, bool followReaders,
                      DWORD pauseMilliseconds, TokenLibraryUse& library, TableDelivery& delivery,
                      SessionStop& stop)
        : window_(window),
          kind_(kind),
          keys_(keys),
          followReaders_(followReaders),
          pause_(pauseMilliseconds),
          library_(library),
          delivery_(delivery),
          stop_(stop) {}
    ~EnumerationWorker() {
        if (answered_ != nullptr) CloseHandle(answered_);
    }
    EnumerationWorker(const EnumerationWorker&) = delete;
    EnumerationWorker& operator=(const EnumerationWorker&) = delete;

    // False when the thread could not be started.
    bool Start();
    // While the token signs the watch does not look (a look that runs ends
    // before the sign worker goes in: the token gate).
    void Pause(bool paused) { paused_ = paused; }
    // The window has told the signer of an unreadable certificate.
    void Answered() { SetEvent(answered_); }
    // Waits for the thread to end (the session has stopped first).
    void Join() { thread_.Join(); }

  private:
    void Run();
    ResultCode Search(LiveCertificates& live);
    ResultCode Watch(LiveCertificates& live);
    void TellUnreadable(CK_SLOT_ID slot, ResultCode code);

    HWND window_;
    CertificateKind kind_;
    ListedKeys keys_;
    bool followReaders_;
    DWORD pause_;
    TokenLibraryUse& library_;
    TableDelivery& delivery_;
    SessionStop& stop_;
    HANDLE answered_ = nullptr;
    std::atomic<bool> paused_{false};
    WorkerThread thread_;  // last: joined before anything it uses goes
};
