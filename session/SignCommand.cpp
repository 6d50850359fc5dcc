// The Sign command: what the Sign button does in the Ready window.
#include "resources/Resource.h"
#include "session/PinBuffer.h"
#include "session/SigningDialog.h"
#include "session/Texts.h"
#include "signing/KeyUnlock.h"
#include "signing/Signing.h"
#include "signing/TokenFacts.h"

// Checks that a PIN and a certificate were given, has the core sign, and
// ends the window with the result, or goes back to Ready for another try
// when the token rejected the PIN. The PIN is read from the field only for the
// token call, encoded as the interface and the key's road need, and wiped when
// it returns: no box is shown while it is held.
void SigningDialog::OnSign() {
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

    PinBuffer pin;
    const PinEncoding encoding =
        PinEncodingFor(UnlockFor(request_.kind, entry->markedKey), request_.loginPin);
    if (!pinPad_ && !pin.Read(GetDlgItem(window_, IDC_PIN), encoding)) {
        ClearPinField();
        return End(RC_INTERNAL_ERROR);
    }
    SetPhase(Phase::kSigning);
    SigningResult result = SignWithEntry(*entry, request_, pin.data());
    pin.Wipe();
    switch (result.end) {
        case SigningEnd::kPinRejected:
            // Each try opens a token session of its own; the field of a single
            // entry stays greyed from here on.
            ShowMessage(texts::kPinNotValid, texts::kLoginFailureCaption);
            fieldGreyed_ = true;
            return SetPhase(Phase::kReady);
        case SigningEnd::kPinBlocked:
            ShowMessage(texts::kPinBlocked, texts::kLoginFailureCaption);
            break;
        case SigningEnd::kFinished:
            break;
    }
    ClearPinField();
    End(result.code);
}
