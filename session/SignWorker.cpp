#include "session/SignWorker.h"

#include "session/SessionMessages.h"
#include "signing/TokenGate.h"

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
            result_ = SignWithEntry((*table_)[static_cast<size_t>(entry_)], request_, pin_->data());
    } catch (...) {
        result_ = {SigningEnd::kFinished, RC_INTERNAL_ERROR};
    }
    pin_->Wipe();
    PostMessageW(window_, SDM_SIGN_DONE, 0, 0);
}
