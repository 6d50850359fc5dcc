#include "session/EnumerationWorker.h"

#include <cstdio>
#include <memory>

#include "session/SessionMessages.h"
#include "session/Texts.h"
#include "crypto/CryptoLibrary.h"
#include "signing/Discovery.h"
#include "signing/LiveCertificates.h"
#include "signing/TokenGate.h"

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
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr) return false;
    return thread_.Start([this] { Run(); });
}

void EnumerationWorker::Stop() {
    if (stop_ != nullptr) SetEvent(stop_);
}

void EnumerationWorker::Join() {
    thread_.Join();
    if (stop_ != nullptr) {
        CloseHandle(stop_);
        stop_ = nullptr;
    }
}

// The thread's boundary: every failure, an exception included, is one post.
void EnumerationWorker::Run() {
    ResultCode result = RC_WORKER_FAILED;
    try {
        Post(window_, SDM_WORKER_STARTED, 0, 0);
        if (InitialiseCryptoLibrary()) {
            Sleep(kEnumerationPauseMilliseconds);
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
    UnreadableCertificateBox notices;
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
    while (WaitForSingleObject(stop_, kWatchPeriodMilliseconds) == WAIT_TIMEOUT) {
        if (paused_) continue;
        auto next = std::make_unique<CertificateTable>();
        const LiveCertificates::Look look = live.Next(*next);
        if (look.outcome == LiveCertificates::Outcome::kEnded) return look.code;
        if (look.outcome != LiveCertificates::Outcome::kChanged) continue;
        delivery_.Put(std::move(next));
        if (!Post(window_, SDM_TABLE_CHANGED, 0, 0)) delivery_.Discard();
    }
    return RC_OK;
}
