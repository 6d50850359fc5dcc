// Following the readers: what the window of a session that follows them does
// when a new table of their certificates comes.
#include <memory>
#include <utility>

#include "resources/Resource.h"
#include "session/SigningDialog.h"
#include "signing/LiveCertificates.h"

// The readers changed. While the token signs, or Sign's boxes are open, the
// new table waits in the delivery: the attempt's entry is the table's.
void SigningDialog::OnTableChanged() {
    if (tableHeld_ || (phase_ != Phase::kReady && phase_ != Phase::kWaiting)) return;
    std::unique_ptr<CertificateTable> table = delivery_.Take();
    if (table) FollowTable(std::move(*table));
}

// Shows the new table as today's list is shown. The chosen certificate stays
// chosen, with its PIN, while its token is in; when it goes, the PIN typed is
// wiped and nothing is chosen. The first certificate to come to a waiting
// window is chosen as at Ready, the keyboard going to the PIN unless the user
// has put it elsewhere meanwhile.
void SigningDialog::FollowTable(CertificateTable next) {
    const bool waiting = phase_ == Phase::kWaiting;
    const CertificateEntry* chosen = waiting ? nullptr : Chosen();
    const int kept = chosen != nullptr ? FindSameCertificate(next, *chosen) : -1;
    HWND focus = GetFocus();
    const bool focusMoved = waiting && focus != focusLeftOn_;
    table_ = std::move(next);
    SendDlgItemMessageW(window_, IDC_CERT_LIST, CB_RESETCONTENT, 0, 0);
    if (table_.empty()) return SetPhase(Phase::kWaiting);
    ShowEntries();
    if (waiting) {
        markedKey_ = table_[0].markedKey;
        SetPhase(Phase::kReady);
        if (focusMoved && focus != nullptr && IsWindowEnabled(focus))
            SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
        return;
    }
    ShowChoiceLayout();
    if (kept >= 0) {
        if (table_.size() > 1) SendDlgItemMessageW(window_, IDC_CERT_LIST, CB_SETCURSEL, kept, 0);
        return;
    }
    if (table_.size() > 1) SendDlgItemMessageW(window_, IDC_CERT_LIST, CB_SETCURSEL, -1, 0);
    const CertificateEntry* entry = Chosen();
    markedKey_ = entry != nullptr && entry->markedKey;
    pinPad_ = UpdatePinEntryMode();  // the PIN group's label with it
}

// Back at Ready after an attempt: the readers are looked at again, and a table
// that came while the token signed is shown now.
void SigningDialog::FollowReadersAgain() {
    if (!worker_) return;
    worker_->Pause(false);
    if (std::unique_ptr<CertificateTable> table = delivery_.Take()) FollowTable(std::move(*table));
}
