// The Sign command: what the Sign button does in the Ready window.
#include <memory>

#include "resources/Resource.h"
#include "session/PinBuffer.h"
#include "session/SignWorker.h"
#include "session/SigningDialog.h"
#include "session/Texts.h"
#include "signing/KeyUnlock.h"
#include "signing/Signing.h"
#include "signing/TokenFacts.h"

// A new table of the readers waits while Sign's boxes are open: the entry
// chosen is one of the table's, and the user's answer is about it.
void SigningDialog::OnSign() {
    tableHeld_ = true;
    BeginAttempt();
    tableHeld_ = false;
    if (phase_ == Phase::kReady) FollowReadersAgain();
}

// Checks that a PIN and a certificate were given and has the sign worker
// sign; OnSignDone goes on when it has. The PIN is read from the field only
// for the token call, encoded as the interface and the key's road need, and
// handed to the worker, which wipes it when the token has had it: no box is
// shown while it is held.
void SigningDialog::BeginAttempt() {
    if (!pinPad_ && GetWindowTextLengthW(GetDlgItem(window_, IDC_PIN)) == 0)
        return ShowMessage(texts::kEnterPin, texts::kEnterPinCaption);
    // An entry whose certificate could not be read cannot be signed with.
    const CertificateEntry* entry = Chosen();
    if (entry == nullptr || !entry->Readable())
        return ShowMessage(texts::kSelectCard, texts::kSelectCardCaption);

    // A card one wrong PIN away from being blocked: the user decides first.
    if (PinHasOneTryLeft(*entry, request_.kind) && !ConfirmLastTry()) {
        ClearPinField();
        return;
    }

    auto pin = std::make_unique<PinBuffer>();
    const PinEncoding encoding =
        PinEncodingFor(UnlockFor(request_.kind, entry->markedKey), request_.loginPin);
    if (!pinPad_ && !pin->Read(GetDlgItem(window_, IDC_PIN), encoding)) {
        ClearPinField();
        return End(RC_INTERNAL_ERROR);
    }
    SetPhase(Phase::kSigning);
    if (worker_) worker_->Pause(true);  // the readers are not looked at while the token signs
    signWorker_ = std::make_unique<SignWorker>(window_, *entry, request_, std::move(pin));
    if (!signWorker_->Start()) {
        signWorker_.reset();
        ClearPinField();
        MessageBoxA(window_, texts::kWorkerNotStarted, texts::kWorkerNotStartedCaption,
                    MB_OK | MB_ICONERROR | MB_TOPMOST);
        End(RC_INTERNAL_ERROR);
    }
}

// The worker's attempt has ended: the window goes on as the result says,
// ended, or back at Ready for another try when the token rejected the PIN.
void SigningDialog::OnSignDone() {
    if (!signWorker_ || phase_ != Phase::kSigning) return;
    signWorker_->Join();
    const SigningResult result = signWorker_->Result();
    signWorker_.reset();
    switch (result.end) {
        case SigningEnd::kPinRejected:
            // Each try opens a token session of its own; the field of a single
            // entry stays greyed from here on.
            ShowMessage(texts::kPinNotValid, texts::kLoginFailureCaption);
            fieldGreyed_ = true;
            SetPhase(Phase::kReady);
            return FollowReadersAgain();
        case SigningEnd::kPinBlocked:
            ShowMessage(texts::kPinBlocked, texts::kLoginFailureCaption);
            break;
        case SigningEnd::kFinished:
            break;
    }
    ClearPinField();
    End(result.code);
}
