#include "session/SignWorker.h"

#include "session/SessionMessages.h"
#include "signing/TokenGate.h"

#include <cstring>

#include "pkcs7/Pkcs7.h"

// The attempt writes into the worker's own output, which has the room the
// original interface's buffer always has.
SignWorker::SignWorker(HWND window, window::SharedTable table, int entry,
                       const HostRequest& request, const SessionStop& stop,
                       std::unique_ptr<PinBuffer> pin)
    : window_(window),
      table_(std::move(table)),
      entry_(entry),
      request_(request),
      own_(request),
      stop_(stop),
      pin_(std::move(pin)) {
    if (request.der != nullptr) {
        own_.der = &der_;
    } else if (request.signature != nullptr && request.signatureLength != nullptr) {
        buffer_.assign(kMaxSignatureOutput, '\0');
        own_.signature = buffer_.data();
        own_.signatureLength = &bufferLength_;
    }
}

// Only a signature is handed over: an attempt that failed wrote nothing.
void SignWorker::HandOver() {
    if (result_.code != RC_OK) return;
    if (request_.der != nullptr) {
        request_.der->swap(der_);
    } else if (request_.signature != nullptr && request_.signatureLength != nullptr) {
        std::memcpy(request_.signature, buffer_.data(), static_cast<size_t>(bufferLength_) + 1);
        *request_.signatureLength = bufferLength_;
    }
}

bool SignWorker::Start() {
    if (thread_.Start([this] { Run(); })) return true;
    pin_->Wipe();
    return false;
}

// The thread's boundary: the result, an exception's included, is one post.
void SignWorker::Run() {
    try {
        TokenGate gate;  // a look at the readers that runs ends first
        if (stop_.Requested())
            result_ = {SigningEnd::kFinished, RC_CANCELLED};
        else
            result_ = SignWithEntry((*table_)[static_cast<size_t>(entry_)], own_, pin_->data());
    } catch (...) {
        result_ = {SigningEnd::kFinished, RC_INTERNAL_ERROR};
    }
    pin_->Wipe();
    PostMessageW(window_, SDM_SIGN_DONE, 0, 0);
}
