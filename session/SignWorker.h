// The thread that signs once Sign is pressed: the login (on a PIN-pad reader,
// as long as the person takes on it), the key and the token's signature run
// here, so that the window keeps answering meanwhile. It posts SDM_SIGN_DONE
// once, when the attempt has ended; the result then waits in the worker, and
// what it made for the host (the original interface's buffer and length cell,
// or the DER) waits beside it until the window hands it over: a session that
// ended meanwhile leaves the host's output as it was. An attempt that finds
// the session stopped when its turn in the token comes makes no token call.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "session/PinBuffer.h"
#include "session/SessionStop.h"
#include "session/WorkerThread.h"
#include "session/window/WindowState.h"
#include "signing/Request.h"
#include "signing/Signing.h"

class SignWorker {
  public:
    // The table is shared with the window; the request and the stop stay the
    // window's and outlive the thread; the PIN is the worker's, wiped once
    // the token has had it.
    SignWorker(HWND window, window::SharedTable table, int entry, const HostRequest& request,
               const SessionStop& stop, std::unique_ptr<PinBuffer> pin);
    ~SignWorker() = default;  // the thread, declared last, is joined first
    SignWorker(const SignWorker&) = delete;
    SignWorker& operator=(const SignWorker&) = delete;

    // False when the thread could not be started (the PIN is wiped then too).
    bool Start();
    // Waits for the thread to end, when it was started.
    void Join() { thread_.Join(); }
    // How the attempt ended; read once SDM_SIGN_DONE came, or after Join.
    SigningResult Result() const { return result_; }
    // Gives the host what the attempt wrote for it; once, after Join.
    void HandOver();

  private:
    void Run();

    HWND window_;
    window::SharedTable table_;
    int entry_;
    const HostRequest& request_;
    HostRequest own_;  // the request, with the worker's output in place of the host's
    std::vector<char> buffer_;
    int bufferLength_ = 0;
    std::vector<unsigned char> der_;
    const SessionStop& stop_;
    std::unique_ptr<PinBuffer> pin_;
    SigningResult result_{SigningEnd::kFinished, RC_INTERNAL_ERROR};
    WorkerThread thread_;
};
