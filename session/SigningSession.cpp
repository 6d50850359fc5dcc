#include "session/SigningSession.h"

#include <atomic>
#include <cstdio>

#include "resources/Resource.h"
#include "session/SessionMessages.h"
#include "session/SigningWindow.h"
#include "token/CryptoLibrary.h"
#include "token/ModuleEntry.h"
#include "token/TokenLibraryBinding.h"

SigningSession signingSession;

namespace {

// One session at a time in the process.
std::atomic<bool> sessionRunning{false};

class SessionClaim {
public:
    SessionClaim() : claimed_(!sessionRunning.exchange(true)) {}
    ~SessionClaim() {
        if (claimed_) sessionRunning = false;
    }
    SessionClaim(const SessionClaim&) = delete;
    SessionClaim& operator=(const SessionClaim&) = delete;
    bool Claimed() const { return claimed_; }

private:
    bool claimed_;
};

// Whatever way the session leaves, the worker has ended and the session's
// memory is released: the host may unload the module right after the call.
class SessionCleanup {
public:
    SessionCleanup() = default;
    ~SessionCleanup() { ReleaseSigningSession(); }
    SessionCleanup(const SessionCleanup&) = delete;
    SessionCleanup& operator=(const SessionCleanup&) = delete;
};

void JoinWorker(SigningSession& session) {
    if (session.workerThread == nullptr) return;
    WaitForSingleObject(session.workerThread, INFINITE);
    CloseHandle(session.workerThread);
    session.workerThread = nullptr;
}

// The modal loop ended without any of the session's endings (a quit message
// posted to the host's thread: the platform's loop has posted it again for the
// host's own loop). The worker has ended by the time this returns, and the
// token library is left as every other ending leaves it.
void EndUnfinishedSession(SigningSession& session) {
    JoinWorker(session);
    FinalizeTokenLibrary();
}

void ShowWindowFailure() {
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "Unable to load signing dialog.  The signing operation can not continue.  Error "
                  "code = %lX",
                  static_cast<unsigned long>(GetLastError()));
    MessageBoxA(nullptr, text, "Trelion Error", MB_OK | MB_ICONERROR);
}

}  // namespace

void FinalizeTokenLibrary() {
    if (IsTokenLibraryBound(&tokenLibrary)) tokenLibrary.C_Finalize(nullptr);
}

int CertificateCount() {
    return signingSession.table ? signingSession.table->count : 0;
}

void ReleaseSigningSession() {
    SigningSession& session = signingSession;
    JoinWorker(session);
    session = SigningSession();  // a table never taken goes with the delivery
}

ResultCode RunSigningSession(const char* text, const char* fileName, char* signature,
                             int* signatureLength, int isIdentity) {
    if (text == nullptr || signature == nullptr || signatureLength == nullptr) return RC_BAD_ARGUMENT;
    SessionClaim claim;
    if (!claim.Claimed()) return RC_INTERNAL_ERROR;  // a session is running already
    SessionCleanup cleanup;
    // Before the display copy or anything else of the session touches libcrypto.
    if (!InitialiseCryptoLibrary()) return RC_INTERNAL_ERROR;
    // Bound here, on the host's thread, never under the loader lock.
    BindProcessTokenLibrary();

    SigningDialogProc(nullptr, SDM_SET_OUTPUT, reinterpret_cast<WPARAM>(signature),
                      reinterpret_cast<LPARAM>(signatureLength));
    SigningDialogProc(nullptr, SDM_SET_TEXT, reinterpret_cast<WPARAM>(text),
                      reinterpret_cast<LPARAM>(fileName));
    SigningDialogProc(nullptr, SDM_SET_KIND, static_cast<WPARAM>(isIdentity), 0);
    DialogBoxParamW(moduleInstance, MAKEINTRESOURCEW(IDD_SIGN), nullptr, SigningDialogProc, 0);
    SigningSession& session = signingSession;
    if (session.failure) std::rethrow_exception(session.failure);
    if (!session.windowCreated) {
        ShowWindowFailure();
        return RC_INTERNAL_ERROR;
    }
    if (!session.ended) EndUnfinishedSession(session);
    return session.result;
}
