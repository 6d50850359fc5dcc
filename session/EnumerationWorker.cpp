#include "session/EnumerationWorker.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "session/SessionMessages.h"
#include "crypto/CryptoLibrary.h"
#include "signing/Discovery.h"
#include "signing/LiveCertificates.h"
#include "signing/TokenGate.h"

namespace {

// A certificate the search found and could not read: the window tells the
// signer, in a box of its own; the search waits for the answer.
class NoticeThroughWindow : public DiscoveryNotices {
  public:
    explicit NoticeThroughWindow(std::function<void(CK_SLOT_ID, ResultCode)> tell)
        : tell_(std::move(tell)) {}
    void UnreadableCertificate(CK_SLOT_ID slot, ResultCode code) override { tell_(slot, code); }

  private:
    std::function<void(CK_SLOT_ID, ResultCode)> tell_;
};

bool Post(HWND window, UINT message, WPARAM first, LPARAM second) {
    return PostMessageW(window, message, first, second) != FALSE;
}

}  // namespace

bool EnumerationWorker::Start() {
    answered_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (answered_ == nullptr || !stop_.Usable()) return false;
    return thread_.Start([this] { Run(); });
}

// Until the window has answered, or the session has stopped (no box is shown
// for an ended one).
void EnumerationWorker::TellUnreadable(CK_SLOT_ID slot, ResultCode code) {
    if (stop_.Requested() ||
        !Post(window_, SDM_UNREADABLE_CERTIFICATE, static_cast<WPARAM>(slot), code))
        return;
    HANDLE either[] = {answered_, stop_.Event()};
    WaitForMultipleObjects(2, either, FALSE, INFINITE);
}

// The thread's boundary: every failure, an exception included, is one post.
void EnumerationWorker::Run() {
    ResultCode result = RC_WORKER_FAILED;
    try {
        Post(window_, SDM_WORKER_STARTED, 0, 0);
        if (InitialiseCryptoLibrary()) {
            if (pause_ > 0) Sleep(pause_);
            LiveCertificates live(kind_, keys_);
            result = Search(live);
            if (result == RC_OK && followReaders_) result = Watch(live);
            if (result == RC_OK) return;
        }
    } catch (...) {
        result = RC_WORKER_FAILED;
    }
    Post(window_, SDM_WORKER_FAILED, 0, result);
}

// The first search, handed to the window. A window that follows the readers
// waits for a card where the others end.
ResultCode EnumerationWorker::Search(LiveCertificates& live) {
    NoticeThroughWindow notices(
        [this](CK_SLOT_ID slot, ResultCode code) { TellUnreadable(slot, code); });
    auto table = std::make_unique<CertificateTable>();
    ResultCode result = RC_OK;
    {
        TokenGate gate;
        result = DiscoverCertificates(library_, kind_, keys_, *table, notices);
    }
    if (followReaders_ && (result == RC_NO_READER || result == RC_NO_CERTIFICATES)) {
        table->clear();
        result = RC_OK;
    }
    if (result != RC_OK) return result;
    if (followReaders_) live.Begin(*table, !library_.StartedByHost());
    delivery_.Put(std::move(table));
    if (!Post(window_, SDM_CERT_TABLE, 0, 0)) delivery_.Discard();
    return RC_OK;
}

// Looks at the readers until stopped (RC_OK), or until a look ends the session.
ResultCode EnumerationWorker::Watch(LiveCertificates& live) {
    while (WaitForSingleObject(stop_.Event(), kWatchPeriodMilliseconds) == WAIT_TIMEOUT) {
        if (paused_) continue;
        auto next = std::make_unique<CertificateTable>();
        TokenGate gate;
        const LiveCertificates::Look look = live.Next(*next);
        if (look.outcome == LiveCertificates::Outcome::kEnded) {
            // Before the gate opens: an attempt waiting for it finds the
            // session stopped and does not go into the token.
            stop_.Request();
            return look.code;
        }
        if (look.outcome != LiveCertificates::Outcome::kChanged) continue;
        delivery_.Put(std::move(next));
        if (!Post(window_, SDM_TABLE_CHANGED, 0, 0)) delivery_.Discard();
    }
    return RC_OK;
}
