#include "session/SignWorker.h"

#include <openssl/crypto.h>

#include "session/SessionMessages.h"
#include "signing/TokenGate.h"

bool SignWorker::Start() {
    thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    if (thread_ == nullptr) pin_->Wipe();
    return thread_ != nullptr;
}

void SignWorker::Join() {
    if (thread_ == nullptr) return;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI SignWorker::Main(LPVOID self) {
    static_cast<SignWorker*>(self)->Run();
    OPENSSL_thread_stop();  // libcrypto's state for this thread goes with it
    return 0;
}

// The thread's boundary: the result, an exception's included, is one post.
void SignWorker::Run() {
    try {
        TokenGate gate;  // a look at the readers that runs ends first
        result_ = SignWithEntry(entry_, request_, pin_->data());
    } catch (...) {
        result_ = {SigningEnd::kFinished, RC_INTERNAL_ERROR};
    }
    pin_->Wipe();
    PostMessageW(window_, SDM_SIGN_DONE, 0, 0);
}
