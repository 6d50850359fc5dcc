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

void ReleaseSigningSession() {
    SigningSession& session = signingSession;
    if (session.workerThread != nullptr) {
        WaitForSingleObject(session.workerThread, INFINITE);
        CloseHandle(session.workerThread);
    }
    if (session.certificates != nullptr)
        for (int i = 0; i < session.certificateCount; ++i) X509_free(session.certificates[i]);
    delete[] session.certificates;
    delete[] session.slotIds;
    delete[] session.objectHandles;
    delete[] session.keyFlags;
    session = SigningSession();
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
    INT_PTR end = DialogBoxParamW(moduleInstance, MAKEINTRESOURCEW(IDD_SIGN), nullptr,
                                  SigningDialogProc, 0);
    if (signingSession.failure) std::rethrow_exception(signingSession.failure);
    if (end == -1) {
        ShowWindowFailure();
        return RC_INTERNAL_ERROR;
    }
    return static_cast<ResultCode>(end);
}
