#include "session/EnumerationWorker.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <memory>

#include "session/SessionMessages.h"
#include "session/Texts.h"
#include "signing/Discovery.h"
#include "crypto/CryptoLibrary.h"

namespace {

// A certificate the search found and could not read: the user is told at once,
// in a box of its own above the signing window; the search waits for the answer.
class UnreadableCertificateBox : public DiscoveryNotices {
  public:
    void UnreadableCertificate(CK_SLOT_ID slot, ResultCode code) override {
        char text[128];
        std::snprintf(text, sizeof(text), texts::kUnreadableCertificate,
                      static_cast<unsigned long>(slot), code);
        // No owner: topmost and application-modal, or it would open behind the
        // topmost signing window.
        MessageBoxA(nullptr, text, texts::kUnreadableCertificateCaption,
                    MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_SYSTEMMODAL);
    }
};

bool Post(HWND window, UINT message, WPARAM first, LPARAM second) {
    return PostMessageW(window, message, first, second) != FALSE;
}

}  // namespace

bool EnumerationWorker::Start() {
    thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    return thread_ != nullptr;
}

void EnumerationWorker::Join() {
    if (thread_ == nullptr) return;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI EnumerationWorker::Main(LPVOID self) {
    static_cast<EnumerationWorker*>(self)->Run();
    OPENSSL_thread_stop();  // libcrypto's state for this thread goes with it
    return 0;
}

// The thread's boundary: every failure, an exception included, is one post.
void EnumerationWorker::Run() {
    ResultCode result = RC_WORKER_FAILED;
    try {
        Post(window_, SDM_WORKER_STARTED, 0, 0);
        if (InitialiseCryptoLibrary()) {
            Sleep(kEnumerationPauseMilliseconds);
            UnreadableCertificateBox notices;
            auto table = std::make_unique<CertificateTable>();
            result = DiscoverCertificates(library_, kind_, keys_, *table, notices);
            if (result == RC_OK) {
                delivery_.Put(std::move(table));
                if (!Post(window_, SDM_CERT_TABLE, 0, 0)) delivery_.Discard();
                return;
            }
        }
    } catch (...) {
        result = RC_WORKER_FAILED;
    }
    Post(window_, SDM_WORKER_FAILED, 0, result);
}
