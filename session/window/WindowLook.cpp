#include "session/window/WindowLook.h"

#include <algorithm>

#include "session/Texts.h"
#include "session/window/Transition.h"

namespace window {

namespace {

std::string PinLabel(const WindowState& s) {
    if (!s.markedKey) return texts::kTokenPin;
    return s.kind == kIdentityCertificate ? texts::kIdentityPin : texts::kUtilityPin;
}

bool Several(const WindowState& s) {
    return s.table && s.table->size() > 1;
}

// The second interface's facts of the chosen certificate, when it is readable.
void ShowFacts(const WindowState& s, WindowLook& look) {
    const CertificateEntry* chosen = Chosen(s);
    if (!s.facts || chosen == nullptr || !chosen->Readable()) return;
    look.facts.area = {true, true};
    look.facts.details = {true, MayShowDetails(s)};
    look.facts.facts = FactsOf(chosen->certificate.get(), s.now);
}

// The list for several entries, the field for one.
void ShowChoice(const WindowState& s, WindowLook& look) {
    const bool several = Several(s);
    look.certificateList = {several, several};
    look.certificateField = {!several, !several && !s.fieldGreyed};
    look.fieldText = FieldText::kEntry;
    look.listSelection = several ? s.chosen : -1;
    ShowFacts(s, look);
}

// The second interface's window takes the PIN, and Sign, while it searches.
void SearchingWithPin(const WindowState& s, WindowLook& look) {
    look.fieldText = FieldText::kSearching;
    look.pin = {true, s.textShown};
    look.sign = {true, MaySign(s)};
    look.pinGroup = s.signPending ? texts::kPinSignsOnceFound : texts::kPinWhileSearching;
}

void Searching(const WindowState& s, WindowLook& look) {
    look.certificateField = {true, true};
    look.fieldText = FieldText::kInitializing;
    look.progress = {true, true};
    look.progressPosition = std::min(s.ticks, kProgressCap);
    look.pinGroup = texts::kProgressLabel;
    if (s.facts) SearchingWithPin(s, look);
}

// Why the first search failed, in a signer's words.
const char* CannotStartReason(ResultCode code) {
    switch (code) {
        case RC_TOKEN_INIT_FAILED:
            return texts::kNoTokenLibrary;
        case RC_SLOT_LIST_FAILED:
            return texts::kReadersNotListed;
        case RC_SLOT_INFO_FAILED:
            return texts::kReaderFault;
        case RC_OPEN_SESSION_FAILED:
            return texts::kCardNotOpened;
        default:
            return texts::kSearchFailed;
    }
}

// The reason in the window, and nothing to do but Close.
void CannotStart(const WindowState& s, WindowLook& look) {
    look.certificateField = {true, true};
    look.fieldText = FieldText::kCannotStart;
    look.pin = {true, false};
    look.pinGroup = texts::kPinWhileSearching;
    look.notice = CannotStartReason(s.failure);
    look.noticeCode = s.failure;
    look.cancelLabel = texts::kClose;
}

// No token to sign with yet: the window says so where the list goes, and the
// session can still be saved or cancelled.
void Waiting(const WindowState& s, WindowLook& look) {
    look.certificateField = {true, true};
    look.fieldText = FieldText::kInsertCard;
    look.pin = {true, false};
    look.pinGroup = PinLabel(s);
}

void Ready(const WindowState& s, WindowLook& look) {
    ShowChoice(s, look);
    look.pin = {true, s.textShown && Chosen(s) != nullptr && !s.pinPad};
    look.sign = {true, MaySign(s)};
    look.pinGroup = PinLabel(s);
    if (s.pinPad) look.pinGroup += texts::kOnSecureReader;
}

// Nothing to press while the token works: the window only answers.
void Signing(const WindowState& s, WindowLook& look) {
    ShowChoice(s, look);
    look.certificateList.enabled = false;
    look.certificateField.enabled = false;
    look.pin = {true, false};
    look.sign = {true, false};
    look.pinGroup = s.pinPad ? texts::kEnterPinOnPad : texts::kSigningOnToken;
}

// At Ready the keyboard is where the signer acts next: the PIN field, or Sign
// on a reader that takes the PIN on its own keypad (Enter signs either way:
// Sign is the default button). A window that cannot sign leaves it on Cancel.
FocusTarget FocusOf(const WindowLook& look, bool pinPad) {
    if (pinPad ? look.sign.enabled : look.pin.enabled)
        return pinPad ? FocusTarget::kSign : FocusTarget::kPin;
    return FocusTarget::kCancel;
}

// An ended window keeps what it showed, and nothing in it can be pressed.
void Ended(const WindowState& s, WindowLook& look) {
    if (s.failure != RC_OK)
        CannotStart(s, look);
    else if (s.table && !s.table->empty())
        Signing(s, look);
    else
        Searching(s, look);
    for (ControlLook* control : {&look.certificateField, &look.certificateList, &look.progress,
                                 &look.pin, &look.sign, &look.facts.details})
        control->enabled = false;
}

WindowLook Look(const WindowState& s) {
    WindowLook look;
    look.progressPosition = kProgressRange;
    look.sign.visible = true;
    look.cancelLabel = texts::kCancel;
    switch (s.phase) {
        case Phase::kSearching:
            Searching(s, look);
            break;
        case Phase::kWaiting:
            Waiting(s, look);
            break;
        case Phase::kReady:
            Ready(s, look);
            break;
        case Phase::kSigning:
            Signing(s, look);
            break;
        case Phase::kCannotStart:
            CannotStart(s, look);
            break;
        case Phase::kEnded:
            Ended(s, look);
            break;
        case Phase::kTelling:
        case Phase::kConfirming:
            break;  // shown as Ready (LookOf)
    }
    look.cancel = {true, MayCancel(s)};
    look.saveAs = {true, MaySave(s)};
    look.focus = FocusOf(look, s.pinPad);
    look.focusRequest = s.focusRequest;
    look.focusUnlessMoved = s.focusUnlessMoved;
    return look;
}

}  // namespace

// While one of Sign's boxes is open the window stands as it was at Ready
// (the box, owned by it, keeps it from being used meanwhile).
WindowLook LookOf(const WindowState& s) {
    if (s.phase != Phase::kTelling && s.phase != Phase::kConfirming) return Look(s);
    WindowState asReady = s;
    asReady.phase = Phase::kReady;
    return Look(asReady);
}

}  // namespace window
