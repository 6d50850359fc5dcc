#include "session/SigningSession.h"

#include <atomic>
#include <cstring>

#include "session/SigningDialog.h"
#include "crypto/CryptoLibrary.h"
#include "signing/Request.h"
#include "signing/TokenLibrary.h"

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

}  // namespace

ResultCode RunSigningSession(const char* text, const char* fileName, char* signature,
                             int* signatureLength, CertificateKind kind) {
    if (text == nullptr || signature == nullptr || signatureLength == nullptr)
        return RC_BAD_ARGUMENT;
    HostRequest request;
    request.text = text;
    request.textLength = std::strlen(text);
    request.fileName = fileName;
    request.signature = signature;
    request.signatureLength = signatureLength;
    request.kind = kind;
    return RunSigningSession(request);
}

ResultCode RunSigningSession(const HostRequest& request) {
    SessionClaim claim;
    if (!claim.Claimed()) return RC_INTERNAL_ERROR;  // a session is running already
    // Before the display copy or anything else of the session touches libcrypto.
    if (!InitialiseCryptoLibrary()) return RC_INTERNAL_ERROR;
    // Bound here, on the host's thread, never under the loader lock.
    BindTokenLibraryIfUnbound();
    // Whatever way the session leaves, its worker has ended and its memory is
    // released: the host may unload the module right after the call.
    SigningDialog dialog(request);
    return dialog.Run();
}
