// The thread that signs once Sign is pressed: the login (on a PIN-pad reader,
// as long as the person takes on it), the key and the token's signature run
// here, so that the window keeps answering meanwhile. It posts SDM_SIGN_DONE
// once, when the attempt has ended; the result then waits in the worker.
#pragma once

#include <windows.h>

#include <memory>

#include "session/PinBuffer.h"
#include "session/WorkerThread.h"
#include "signing/Request.h"
#include "signing/Signing.h"
#include "token/CertificateTable.h"

class SignWorker {
  public:
    // Everything but the PIN stays the window's and outlives the thread; the
    // PIN is the worker's, wiped once the token has had it.
    SignWorker(HWND window, const CertificateEntry& entry, const HostRequest& request,
               std::unique_ptr<PinBuffer> pin)
        : window_(window), entry_(entry), request_(request), pin_(std::move(pin)) {}
    ~SignWorker() = default;  // the thread, declared last, is joined first
    SignWorker(const SignWorker&) = delete;
    SignWorker& operator=(const SignWorker&) = delete;

    // False when the thread could not be started (the PIN is wiped then too).
    bool Start();
    // Waits for the thread to end, when it was started.
    void Join() { thread_.Join(); }
    // How the attempt ended; read once SDM_SIGN_DONE came, or after Join.
    SigningResult Result() const { return result_; }

  private:
    void Run();

    HWND window_;
    const CertificateEntry& entry_;
    const HostRequest& request_;
    std::unique_ptr<PinBuffer> pin_;
    SigningResult result_{SigningEnd::kFinished, RC_INTERNAL_ERROR};
    WorkerThread thread_;
};
