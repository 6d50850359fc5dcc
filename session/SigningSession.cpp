#include "session/SigningSession.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "session/SigningWindow.h"
#include "session/WindowRequest.h"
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

// The session's own copy of the host's text, taken at the call: what is shown,
// saved and signed, whatever the host does to its buffer meanwhile. Wiped
// when the session ends.
class PrivateText {
  public:
    PrivateText(const char* text, size_t length)
        : bytes_(new char[Room(length)]), length_(length) {  // throws std::bad_alloc
        if (length > 0) std::memcpy(bytes_.get(), text, length);
        bytes_[length] = '\0';
    }
    ~PrivateText() { SecureZeroMemory(bytes_.get(), length_ + 1); }
    PrivateText(const PrivateText&) = delete;
    PrivateText& operator=(const PrivateText&) = delete;
    const char* data() const { return bytes_.get(); }

  private:
    static size_t Room(size_t length) {
        if (length == static_cast<size_t>(-1)) throw std::bad_alloc();  // no such text
        return length + 1;
    }
    std::unique_ptr<char[]> bytes_;
    size_t length_;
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
    return RunSigningSession(request, WindowRequest());
}

ResultCode RunSigningSession(const HostRequest& request, const WindowRequest& window) {
    SessionClaim claim;
    if (!claim.Claimed()) return RC_INTERNAL_ERROR;  // a session is running already
    // Before the display copy or anything else of the session touches libcrypto.
    if (!InitialiseCryptoLibrary()) return RC_INTERNAL_ERROR;
    // Bound here, on the host's thread, never under the loader lock.
    BindTokenLibraryIfUnbound();
    // Nothing of the session reads the host's buffer after this.
    PrivateText text(request.text, request.textLength);
    HostRequest own = request;
    own.text = text.data();
    // Whatever way the session leaves, its worker has ended and its memory is
    // released: the host may unload the module right after the call.
    SigningWindow signingWindow(own, window);
    return signingWindow.Run();
}
