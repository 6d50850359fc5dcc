#include "session/SigningWindow.h"

#include <commctrl.h>

#include <cstdio>
#include <ctime>
#include <utility>

#include "resources/Resource.h"
#include "session/CertificateViewer.h"
#include "session/DisplayText.h"
#include "session/HostWindows.h"
#include "session/ModuleEntry.h"
#include "session/SaveAs.h"
#include "session/SessionMessages.h"
#include "session/Texts.h"
#include "session/WindowBoxes.h"
#include "session/window/Transition.h"
#include "signing/KeyUnlock.h"
#include "signing/TokenFacts.h"
#include "crypto/OpenSslOwners.h"

using window::Command;
using window::CommandKind;
using window::Event;
using window::EventKind;

namespace {

void ShowWindowFailure(DWORD error) {
    char text[1024];
    std::snprintf(text, sizeof(text), texts::kWindowNotCreated, static_cast<unsigned long>(error));
    MessageBoxA(nullptr, text, texts::kWindowNotCreatedCaption, MB_OK | MB_ICONERROR);
}

// The picture control loaded the logo from the template and owns it, but the
// platform's dialog code does not delete it with the window: taken out of the
// control, it is deleted here (the control deletes only an image it still holds).
void ReleaseLogo(HWND window) {
    auto logo = reinterpret_cast<HGDIOBJ>(
        SendDlgItemMessageW(window, IDC_LOGO, STM_SETIMAGE, IMAGE_BITMAP, 0));
    if (logo != nullptr) DeleteObject(logo);
}

window::WindowSetup SetupOf(const HostRequest& request) {
    window::WindowSetup setup;
    setup.kind = request.kind;
    setup.facts = request.signerFacts;
    setup.allowExpired = request.allowExpired;
    return setup;
}

// Shows the entry's certificate in the system's viewer; false when it cannot.
bool ShowDetails(HWND window, const CertificateEntry& entry) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(entry.certificate.get(), &der);
    OwnedBytes owned(der);
    if (length <= 0) return false;
    return ShowInCertificateViewer(window, der, static_cast<size_t>(length));
}

}  // namespace

SigningWindow::SigningWindow(const HostRequest& request, const WindowRequest& window)
    : request_(request), asked_(window), state_(window::Initial(SetupOf(request))) {
    DisplayText display = MakeDisplayText(request, window.display);
    displayText_ = std::move(display.text);
    textMarked_ = display.marked;
}

ResultCode SigningWindow::Run() {
    DWORD error = 0;
    {
        // Modal to the host: its windows come back before anything else ends.
        HostWindowsDisabled host;
        const int layout = request_.signerFacts ? IDD_SIGN_TEXT : IDD_SIGN;
        DialogBoxParamW(moduleInstance, MAKEINTRESOURCEW(layout), host.Owner(), Procedure,
                        reinterpret_cast<LPARAM>(this));
        error = GetLastError();
    }
    // Whatever way the window went, the workers have ended before anything else.
    stop_.Request();
    if (search_) search_->Join();
    if (signer_) signer_->Join();
    // Every ending leaves the token library as it found it, ready for the next
    // session: a quit message that ended the loop without an ending of ours
    // (the platform's loop has posted it again for the host's own) too.
    library_.End();
    if (failure_) std::rethrow_exception(failure_);
    if (window_ == nullptr) {
        ShowWindowFailure(error);
        return RC_INTERNAL_ERROR;
    }
    return state_.result;
}

// No exception may cross the platform's dialog code: it is kept for Run.
INT_PTR CALLBACK SigningWindow::Procedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<SigningWindow*>(second);
        self->window_ = window;
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<SigningWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    try {
        return self->Dispatch(message, first, second);
    } catch (...) {
        if (!self->failure_) self->failure_ = std::current_exception();
        self->OnFailure();
        return TRUE;
    }
}

INT_PTR SigningWindow::Dispatch(UINT message, WPARAM first, LPARAM second) {
    switch (message) {
        case WM_INITDIALOG:
            OnInit();
            return TRUE;
        case WM_TIMER:
            Feed(Event::Of(EventKind::kTick));
            return TRUE;
        case SDM_SHOWN:
            Feed(Event::Of(EventKind::kShown));
            return TRUE;
        case SDM_CERT_TABLE:
        case SDM_TABLE_CHANGED:
            if (std::unique_ptr<CertificateTable> table = delivery_.Take())
                Feed(Event::Table(
                    message == SDM_CERT_TABLE ? EventKind::kTableArrived : EventKind::kTableChanged,
                    std::shared_ptr<const CertificateTable>(std::move(table))));
            return TRUE;
        case SDM_WORKER_FAILED:
            Feed(Event::Failed(EventKind::kSearchFailed, static_cast<ResultCode>(second)));
            return TRUE;
        case SDM_UNREADABLE_CERTIFICATE:
            Feed(
                Event::Unreadable(static_cast<CK_SLOT_ID>(first), static_cast<ResultCode>(second)));
            return TRUE;
        case SDM_SIGN_DONE:
            if (signer_) OnSignDone();
            return TRUE;
        case WM_ACTIVATE:
            if (LOWORD(first) == WA_INACTIVE && view_) view_->Deactivated();
            return FALSE;
        case WM_SHOWWINDOW:
            // The modal loop shows the window once its queue is first empty
            // (a search that answers at once comes before): what needs it on
            // the screen comes after.
            if (first != FALSE && !shownPosted_) {
                shownPosted_ = true;
                PostMessageW(window_, SDM_SHOWN, 0, 0);
            }
            return FALSE;
        case WM_COMMAND:
            OnCommand(LOWORD(first), HIWORD(first));
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
    }
    return FALSE;
}

// The attempt's output goes to the host when the attempt ends the session; a
// session that ended before leaves the host's output untouched.
void SigningWindow::OnSignDone() {
    signer_->Join();
    const SigningResult result = signer_->Result();
    const bool live = state_.phase == window::Phase::kSigning;
    Feed(Event::SignDone(result));
    if (live && state_.phase == window::Phase::kEnded) signer_->HandOver();
    signer_.reset();
}

void SigningWindow::OnInit() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // No more characters than the PIN buffer holds: a longer PIN is never cut.
    SendDlgItemMessageW(window_, IDC_PIN, EM_LIMITTEXT, kPinCharacters, 0);
    pin_ = std::make_unique<PinField>(GetDlgItem(window_, IDC_PIN));
    view_ = std::make_unique<WindowView>(window_);
    const bool shown = ShowText(window_, std::move(displayText_), textMarked_);
    if (!shown) SetDlgItemTextA(window_, IDC_TEXT, "");
    if (request_.signerFacts) ShowRequester(window_, request_.requester);
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Feed(Event::Opened(shown));
    // Told without loading it: the viewer is loaded only for Details.
    if (request_.signerFacts)
        Feed(Event::Answer(EventKind::kViewerKnown, 0, CertificateViewerPresent()));
}

void SigningWindow::OnCommand(int id, int notification) {
    switch (id) {
        case IDC_PIN:
            if (notification == EN_CHANGE && pin_ && !pin_->Overwriting())
                Feed(Event::Number(EventKind::kPinLength, pin_->Length()));
            break;
        case IDC_CERT_LIST:
            if (notification == CBN_SELCHANGE)
                Feed(Event::Number(EventKind::kSelection, ListSelection()));
            break;
        case IDOK:
            Feed(Event::Number(EventKind::kSign, ListSelection()));
            break;
        case IDC_SAVE_AS:
            Feed(Event::Of(EventKind::kSaveAs));
            break;
        case IDC_DETAILS:
            if (notification == BN_CLICKED) Feed(Event::Of(EventKind::kDetails));
            break;
        case IDCANCEL:
            Feed(Event::Of(EventKind::kCancel));
            break;
    }
}

// The window goes: without an ending of ours it is the host's quit. What the
// fields held is wiped while they are still there.
void SigningWindow::OnDestroy() {
    if (state_.phase != window::Phase::kEnded) Feed(Event::Of(EventKind::kHostQuit));
    if (pin_) pin_->Clear();
    WipeText(window_);
    ReleaseLogo(window_);
}

// An exception in the handler ends the session as an internal error; when
// even that throws, the window is ended here, the PIN wiped.
void SigningWindow::OnFailure() {
    try {
        events_.clear();  // what waited is of no account now
        Feed(Event::Of(EventKind::kFailure));
        return;
    } catch (...) {
    }
    stop_.Request();
    if (search_) search_->Pause(true);
    if (pin_) pin_->Clear();
    state_.phase = window::Phase::kEnded;
    state_.result = RC_INTERNAL_ERROR;
    EndDialog(window_, RC_INTERNAL_ERROR);
}

// Each event goes through the transition in the order it came; what it asks
// is carried out, and the state put on the screen once no event waits (and
// before a box, which stands over the window as the state has it). An event
// that a command raises as it is carried out (a field's change notice) waits
// its turn; a box's own loop brings further events, which are handled at
// once, inside it.
void SigningWindow::Feed(const Event& event) {
    events_.push_back(event);
    if (busy_) return;
    struct Busy {
        bool& busy;
        ~Busy() { busy = false; }  // on every way out, an exception's too
    } handling{busy_ = true};
    while (!events_.empty()) {
        Event next = events_.front();
        events_.pop_front();
        // The certificates' dates are judged at the time each event comes.
        next.now = static_cast<UnixSeconds>(std::time(nullptr));
        window::Step step = window::Next(state_, next);
        state_ = std::move(step.state);
        for (const Command& command : step.commands) {
            if (!command.Blocks()) {
                Execute(command);
                continue;
            }
            view_->Render(state_);
            busy_ = false;
            Execute(command);
            busy_ = true;
        }
    }
    view_->Render(state_);
}

void SigningWindow::Execute(const Command& command) {
    switch (command.kind) {
        case CommandKind::kStartSearch:
            return StartSearch();
        case CommandKind::kStopTimer:
            KillTimer(window_, PROGRESS_TIMER_ID);
            return;
        case CommandKind::kLookUpPinPad: {
            const CertificateEntry& entry = (*command.table)[static_cast<size_t>(command.entry)];
            Event known =
                Event::Answer(EventKind::kPinPadKnown, command.entry, ReadsPinOnPad(entry.slot));
            known.table = command.table;
            events_.push_back(known);
            return;
        }
        case CommandKind::kReadLastTry: {
            const CertificateEntry& entry = (*command.table)[static_cast<size_t>(command.entry)];
            events_.push_back(Event::Answer(EventKind::kLastTryKnown, command.entry,
                                            PinHasOneTryLeft(entry, request_.kind)));
            return;
        }
        case CommandKind::kAskLastTry:
            events_.push_back(
                Event::Answer(EventKind::kLastTryAnswered, 0, ConfirmLastTry(window_)));
            return;
        case CommandKind::kTell:
            TellInBox(window_, command);
            if (command.message == window::Message::kUnreadableCertificate && search_)
                search_->Answered();
            if (command.answered) events_.push_back(Event::Of(EventKind::kBoxClosed));
            return;
        case CommandKind::kClearPin:
            pin_->Clear();
            return;
        case CommandKind::kPauseWatch:
        case CommandKind::kResumeWatch:
            if (search_) search_->Pause(command.kind == CommandKind::kPauseWatch);
            return;
        case CommandKind::kStartSigning:
            return StartSigning(command);
        case CommandKind::kSaveAs:
            SaveHostText(window_, request_);
            return;
        case CommandKind::kStop:
            stop_.Request();  // no look at the readers, no attempt from here on
            return;
        case CommandKind::kEnd:
            KillTimer(window_, PROGRESS_TIMER_ID);
            CloseOwnedBoxes(window_);
            EndDialog(window_, command.code);
            return;
        case CommandKind::kShowDetails:
            if (!ShowDetails(window_, (*command.table)[static_cast<size_t>(command.entry)]))
                events_.push_back(Event::Answer(EventKind::kViewerKnown, 0, false));
            return;
    }
}

void SigningWindow::StartSearch() {
    SetTimer(window_, PROGRESS_TIMER_ID, kProgressPeriodMilliseconds, nullptr);
    const ListedKeys keys =
        request_.signer.ecKeys ? ListedKeys::kRsaAndSupportedEc : ListedKeys::kAllButEc;
    // The original interface keeps its pause before the token library starts.
    const DWORD pause = request_.signerFacts ? 0 : kEnumerationPauseMilliseconds;
    search_ = std::make_unique<EnumerationWorker>(
        window_, request_.kind, keys, request_.followReaders, pause, library_, delivery_, stop_);
    if (!search_->Start()) events_.push_back(Event::Of(EventKind::kSearchNotStarted));
}

// The PIN is read from the field only for the token call, encoded as the
// interface and the key's road need, and handed to the worker, which wipes
// it when the token has had it.
void SigningWindow::StartSigning(const Command& command) {
    const CertificateEntry& entry = (*command.table)[static_cast<size_t>(command.entry)];
    auto pin = std::make_unique<PinBuffer>();
    const PinEncoding encoding =
        PinEncodingFor(UnlockFor(request_.kind, entry.markedKey), asked_.loginPin);
    if (!state_.pinPad && !pin_->Read(*pin, encoding)) {
        events_.push_back(Event::Of(EventKind::kPinUnreadable));
        return;
    }
    signer_ = std::make_unique<SignWorker>(window_, command.table, command.entry, request_, stop_,
                                           std::move(pin));
    if (!signer_->Start()) {
        signer_.reset();
        events_.push_back(Event::Of(EventKind::kSignNotStarted));
    }
}

int SigningWindow::ListSelection() const {
    return static_cast<int>(SendDlgItemMessageW(window_, IDC_CERT_LIST, CB_GETCURSEL, 0, 0));
}
