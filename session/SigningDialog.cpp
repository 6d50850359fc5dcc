#include "session/SigningDialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <new>

#include "resources/Resource.h"
#include "session/ListPresentation.h"
#include "session/DisplayText.h"
#include "session/HostWindows.h"
#include "session/ModuleEntry.h"
#include "session/PinBuffer.h"
#include "session/SaveAs.h"
#include "session/SessionMessages.h"
#include "session/Texts.h"
#include "signing/KeyUnlock.h"
#include "signing/TokenFacts.h"

namespace {


void ShowControl(HWND window, int id, bool shown) {
    ShowWindow(GetDlgItem(window, id), shown ? SW_SHOW : SW_HIDE);
}

void EnableControl(HWND window, int id, bool enabled) {
    EnableWindow(GetDlgItem(window, id), enabled ? TRUE : FALSE);
}

const char* PinLabel(CertificateKind kind, bool markedKey) {
    if (!markedKey) return texts::kTokenPin;
    return kind == kIdentityCertificate ? texts::kIdentityPin : texts::kUtilityPin;
}

void ShowWindowFailure(DWORD error) {
    char text[1024];
    std::snprintf(text, sizeof(text), texts::kWindowNotCreated, static_cast<unsigned long>(error));
    MessageBoxA(nullptr, text, texts::kWindowNotCreatedCaption, MB_OK | MB_ICONERROR);
}

}  // namespace

SigningDialog::SigningDialog(const HostRequest& request) : request_(request) {
    DisplayText display = MakeDisplayText(request);
    displayText_ = std::move(display.text);
    textMarked_ = display.marked;
}

ResultCode SigningDialog::Run() {
    DWORD error = 0;
    {
        // Modal to the host: its windows come back before anything else ends.
        HostWindowsDisabled host;
        DialogBoxParamW(moduleInstance, MAKEINTRESOURCEW(IDD_SIGN), host.Owner(), Procedure,
                        reinterpret_cast<LPARAM>(this));
        error = GetLastError();
    }
    // Whatever way the window went, the workers have ended before anything else.
    if (worker_) {
        worker_->Stop();
        worker_->Join();
    }
    if (signWorker_) signWorker_->Join();
    // Every ending leaves the token library as it found it, ready for the next
    // session: a quit message that ended the loop without an ending of ours
    // (the platform's loop has posted it again for the host's own) too.
    library_.End();
    if (failure_) std::rethrow_exception(failure_);
    if (window_ == nullptr) {
        ShowWindowFailure(error);
        return RC_INTERNAL_ERROR;
    }
    return result_;
}

// No exception may cross the platform's dialog code: it is kept for Run.
INT_PTR CALLBACK SigningDialog::Procedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<SigningDialog*>(second);
        dialog->window_ = window;
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
    }
    auto* self = reinterpret_cast<SigningDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    try {
        return self->Dispatch(message, first, second);
    } catch (...) {
        if (!self->failure_) self->failure_ = std::current_exception();
        self->End(RC_INTERNAL_ERROR);
        return TRUE;
    }
}

INT_PTR SigningDialog::Dispatch(UINT message, WPARAM first, LPARAM second) {
    switch (message) {
        case WM_INITDIALOG:
            OnInit();
            return TRUE;
        case WM_TIMER:
            OnProgressTimer();
            return TRUE;
        case SDM_WORKER_STARTED:
            return TRUE;
        case SDM_CERT_TABLE:
            OnCertificateTable();
            return TRUE;
        case SDM_WORKER_FAILED:
            OnWorkerFailed(static_cast<ResultCode>(second));
            return TRUE;
        case SDM_TEXT_NOT_SHOWN:
            OnTextNotShown();
            return TRUE;
        case SDM_SIGN_DONE:
            OnSignDone();
            return TRUE;
        case SDM_TABLE_CHANGED:
            OnTableChanged();
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(first), HIWORD(first));
            return TRUE;
        case WM_DESTROY:
            ReleaseLogo();
            return FALSE;
    }
    return FALSE;
}

void SigningDialog::SetPhase(Phase phase) {
    phase_ = phase;
    HWND w = window_;
    switch (phase) {
        case Phase::kEnumerating:
            SetDlgItemTextA(w, IDC_CERT_FIELD, texts::kInitializing);
            SetDlgItemTextA(w, IDC_PIN_GROUP, texts::kProgressLabel);
            EnableControl(w, IDC_PIN, false);
            EnableControl(w, IDC_SAVE_AS, true);
            EnableControl(w, IDOK, false);
            EnableControl(w, IDCANCEL, false);
            EnableControl(w, IDC_CERT_LIST, false);
            ShowControl(w, IDC_CERT_LIST, false);
            ShowControl(w, IDC_PIN, false);
            ShowControl(w, IDC_PROGRESS, true);
            break;
        case Phase::kWaiting:
            // No token to sign with yet: the window says so where the list
            // goes, and the session can still be saved or cancelled.
            ShowControl(w, IDC_PROGRESS, false);
            EnableControl(w, IDC_PROGRESS, false);
            ShowControl(w, IDC_CERT_LIST, false);
            ShowControl(w, IDC_CERT_FIELD, true);
            EnableControl(w, IDC_CERT_FIELD, true);
            SetDlgItemTextA(w, IDC_CERT_FIELD, texts::kInsertCard);
            ShowControl(w, IDC_PIN, true);
            ClearPinField();
            EnableControl(w, IDC_PIN, false);
            EnableSign(false);
            EnableControl(w, IDC_SAVE_AS, true);
            EnableControl(w, IDCANCEL, true);
            markedKey_ = false;
            pinPad_ = false;
            SetDlgItemTextA(w, IDC_PIN_GROUP, PinLabel(request_.kind, markedKey_));
            FocusWhereTheUserActs();
            focusLeftOn_ = GetFocus();
            break;
        case Phase::kReady: {
            ShowChoiceLayout();
            ShowControl(w, IDC_PIN, true);
            EnableControl(w, IDC_PIN, textShown_);
            EnableControl(w, IDC_SAVE_AS, true);
            EnableControl(w, IDCANCEL, true);
            SetDlgItemTextA(w, IDC_PIN_GROUP, PinLabel(request_.kind, markedKey_));
            pinPad_ = UpdatePinEntryMode();
            FocusWhereTheUserActs();
            break;
        }
        case Phase::kSigning:
            // Nothing to press while the token works: the window only answers.
            for (int id : {IDOK, IDCANCEL, IDC_CERT_LIST, IDC_SAVE_AS, IDC_PIN, IDC_CERT_FIELD})
                EnableControl(w, id, false);
            SetDlgItemTextA(w, IDC_PIN_GROUP, pinPad_ ? texts::kEnterPinOnPad : texts::kSigningOnToken);
            break;
        case Phase::kEnded:
            break;
    }
}

// The list for several entries, the field for one; the progress bar goes.
void SigningDialog::ShowChoiceLayout() {
    HWND w = window_;
    bool several = table_.size() > 1;
    ShowControl(w, IDC_PROGRESS, false);
    EnableControl(w, IDC_PROGRESS, false);
    ShowControl(w, IDC_CERT_LIST, several);
    ShowControl(w, IDC_CERT_FIELD, !several);
    if (several)
        EnableControl(w, IDC_CERT_LIST, true);
    else if (!fieldGreyed_)
        EnableControl(w, IDC_CERT_FIELD, true);
}

// At Ready the keyboard is where the user acts next: the PIN field, or Sign
// on a reader that takes the PIN on its own keypad (Enter signs either way:
// Sign is the default button). A window that cannot sign leaves it on Cancel.
void SigningDialog::FocusWhereTheUserActs() {
    int target = pinPad_ ? IDOK : IDC_PIN;
    if (!IsWindowEnabled(GetDlgItem(window_, target))) target = IDCANCEL;
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window_, target)),
                 TRUE);
}

void SigningDialog::End(ResultCode code) {
    if (worker_) worker_->Stop();  // no look at the readers from here on
    result_ = code;
    ended_ = true;
    SetPhase(Phase::kEnded);
    KillTimer(window_, PROGRESS_TIMER_ID);
    EndDialog(window_, code);
}

// The field takes the display copy, which goes once the field holds its own.
// False when the field could not take the whole text (the control may report
// success and hold less).
bool SigningDialog::ShowDisplayText() {
    if (!displayText_) return false;  // no display copy could be made
    size_t length = std::wcslen(displayText_.get());
    BOOL set = SetDlgItemTextW(window_, IDC_TEXT, displayText_.get());
    displayText_.reset();
    if (textMarked_) ShowMarksNotice();
    return set &&
           static_cast<size_t>(GetWindowTextLengthW(GetDlgItem(window_, IDC_TEXT))) == length;
}

// One line above the text, the text field shorter by it: the signer is told
// what the marks in the text are before reading it.
void SigningDialog::ShowMarksNotice() {
    HWND field = GetDlgItem(window_, IDC_TEXT);
    RECT area = {};
    GetWindowRect(field, &area);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&area), 2);
    RECT line = {0, 0, 0, 18};  // two lines, in dialog units
    MapDialogRect(window_, &line);
    const int height = line.bottom, width = area.right - area.left;
    HWND notice = CreateWindowExW(0, L"STATIC", texts::kMarksNotice,
                                  WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, area.left, area.top,
                                  width, height, window_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_MARKS_NOTICE)),
                                  moduleInstance, nullptr);
    if (notice == nullptr) return;
    SendMessageW(notice, WM_SETFONT, SendMessageW(field, WM_GETFONT, 0, 0), FALSE);
    SetWindowPos(field, nullptr, area.left, area.top + height, width,
                 area.bottom - area.top - height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SigningDialog::OnInit() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // No more characters than the PIN buffer holds: a longer PIN is never cut.
    SendDlgItemMessageW(window_, IDC_PIN, EM_LIMITTEXT, kPinCharacters, 0);
    textShown_ = ShowDisplayText();
    if (!textShown_) {
        SetDlgItemTextA(window_, IDC_TEXT, "");
        PostMessageW(window_, SDM_TEXT_NOT_SHOWN, 0, 0);
    }
    SetPhase(Phase::kEnumerating);
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, PROGRESS_RANGE));
    SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETSTEP, 1, 0);
    SetTimer(window_, PROGRESS_TIMER_ID, kProgressPeriodMilliseconds, nullptr);

    const ListedKeys keys =
        request_.signer.ecKeys ? ListedKeys::kRsaAndSupportedEc : ListedKeys::kAllButEc;
    worker_ = std::make_unique<EnumerationWorker>(window_, request_.kind, keys,
                                                  request_.followReaders, library_, delivery_);
    if (!worker_->Start()) {
        MessageBoxA(nullptr, texts::kWorkerNotStarted, texts::kWorkerNotStartedCaption,
                    MB_OK | MB_ICONERROR | MB_TOPMOST);
        End(RC_INTERNAL_ERROR);
    }
}

void SigningDialog::OnProgressTimer() {
    // The bar stops at 80 % until the worker reports.
    const int cap = static_cast<int>(static_cast<float>(PROGRESS_RANGE) * kProgressCapFactor);
    if (progressTicks_ < cap) {
        SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_STEPIT, 0, 0);
        ++progressTicks_;
    }
}

void SigningDialog::OnCertificateTable() {
    std::unique_ptr<CertificateTable> table = delivery_.Take();
    if (!table || phase_ != Phase::kEnumerating) return;
    SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, PROGRESS_RANGE, 0);
    table_ = std::move(*table);
    KillTimer(window_, PROGRESS_TIMER_ID);
    // Only a window that follows the readers is given an empty table.
    if (table_.empty()) return SetPhase(Phase::kWaiting);
    ShowEntries();
    markedKey_ = table_[0].markedKey;
    SetPhase(Phase::kReady);
}

// The entry text of each entry: in the field for one, in the list for more.
void SigningDialog::ShowEntries() {
    char entry[kEntryTextSize];
    if (table_.size() <= 1) {
        FormatCertificateEntry(table_[0].certificate.get(), table_[0].slot, entry);
        SetDlgItemTextA(window_, IDC_CERT_FIELD, entry);
        return;
    }
    for (const CertificateEntry& each : table_) {
        FormatCertificateEntry(each.certificate.get(), each.slot, entry);
        SendDlgItemMessageA(window_, IDC_CERT_LIST, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(entry));
    }
    SendDlgItemMessageA(window_, IDC_CERT_LIST, CB_SETCURSEL, 0, 0);
}

void SigningDialog::OnWorkerFailed(ResultCode code) {
    End(code);
}

// Told once the window is on the screen: the text could not be shown, so the
// session cannot be signed; saving and cancelling still can be done. The news
// comes before the modal loop would first show the window: the box is to stand
// over the window, not alone.
void SigningDialog::OnTextNotShown() {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    MessageBoxA(window_, texts::kTextNotShown, texts::kTextNotShownCaption,
                MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

void SigningDialog::OnCommand(int id, int notification) {
    switch (id) {
        case IDC_PIN:
            if (notification == EN_CHANGE && phase_ != Phase::kEnumerating && !overwritingPin_)
                OnPinChanged();
            break;
        case IDC_CERT_LIST:
            if (notification == CBN_SELCHANGE && phase_ == Phase::kReady) OnSelectionChanged();
            break;
        case IDOK:
            // Nothing to sign with before the table has arrived, nor a text
            // the user could not see.
            if (phase_ == Phase::kReady && textShown_) OnSign();
            break;
        case IDC_SAVE_AS:
            if (IsWindowEnabled(GetDlgItem(window_, IDC_SAVE_AS))) OnSaveAs();
            break;
        case IDCANCEL:
            // While the tokens are searched the session ends only by the worker.
            if (IsWindowEnabled(GetDlgItem(window_, IDCANCEL))) OnCancel();
            break;
    }
}

// Sign is enabled once the field holds the fewest characters the key takes;
// counted without reading the PIN.
void SigningDialog::OnPinChanged() {
    int minimum = MinimumPinLength(UnlockFor(request_.kind, markedKey_));
    int length = GetWindowTextLengthW(GetDlgItem(window_, IDC_PIN));
    EnableSign((pinPad_ || length >= minimum) && Chosen() != nullptr);
}

void SigningDialog::OnSelectionChanged() {
    const CertificateEntry* entry = Chosen();
    if (entry == nullptr) return;
    markedKey_ = entry->markedKey;
    SetDlgItemTextA(window_, IDC_PIN_GROUP, PinLabel(request_.kind, markedKey_));
    pinPad_ = UpdatePinEntryMode();
}

void SigningDialog::OnSaveAs() {
    SaveHostText(window_, request_);
}

void SigningDialog::OnCancel() {
    ClearPinField();
    End(RC_CANCELLED);
}

int SigningDialog::ChosenEntry() const {
    if (table_.size() <= 1) return 0;
    return static_cast<int>(SendDlgItemMessageW(window_, IDC_CERT_LIST, CB_GETCURSEL, 0, 0));
}

const CertificateEntry* SigningDialog::Chosen() const {
    int chosen = ChosenEntry();
    if (chosen < 0 || static_cast<size_t>(chosen) >= table_.size()) return nullptr;
    return &table_[static_cast<size_t>(chosen)];
}

// Empties the PIN field. What the control holds is overwritten first, in its own
// buffer (the same length is replaced in place, with no undo copy), and its undo
// buffer cleared; the filler is no PIN the Sign button should react to.
void SigningDialog::ClearPinField() {
    HWND field = GetDlgItem(window_, IDC_PIN);
    int length = GetWindowTextLengthW(field);
    if (length > 0) {
        std::unique_ptr<wchar_t[]> filler(new (std::nothrow) wchar_t[length + 1]);
        if (filler) {
            for (int i = 0; i < length; ++i) filler[i] = L'*';
            filler[length] = L'\0';
            overwritingPin_ = true;
            SendMessageW(field, EM_SETSEL, 0, -1);
            SendMessageW(field, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(filler.get()));
            overwritingPin_ = false;
        }
    }
    SendMessageW(field, EM_EMPTYUNDOBUFFER, 0, 0);
    SetWindowTextW(field, L"");
    SendMessageW(field, EM_EMPTYUNDOBUFFER, 0, 0);
}

// The picture control loaded the logo from the template and owns it, but the
// platform's dialog code does not delete it with the window: taken out of the
// control, it is deleted here (the control deletes only an image it still holds).
void SigningDialog::ReleaseLogo() {
    auto logo = reinterpret_cast<HGDIOBJ>(
        SendDlgItemMessageW(window_, IDC_LOGO, STM_SETIMAGE, IMAGE_BITMAP, 0));
    if (logo != nullptr) DeleteObject(logo);
}

// Sets the PIN controls for the chosen token; true when it reads the PIN on
// its own keypad. The PIN field is emptied either way.
bool SigningDialog::UpdatePinEntryMode() {
    const CertificateEntry* entry = Chosen();
    bool pinPad = entry != nullptr && ReadsPinOnPad(entry->slot);
    ClearPinField();
    EnableControl(window_, IDC_PIN, entry != nullptr && !pinPad && textShown_);
    EnableSign(pinPad);
    const char* label = PinLabel(request_.kind, markedKey_);
    if (pinPad) {
        char text[64];
        std::snprintf(text, sizeof(text), "%s%s", label, texts::kOnSecureReader);
        SetDlgItemTextA(window_, IDC_PIN_GROUP, text);
    } else {
        SetDlgItemTextA(window_, IDC_PIN_GROUP, label);
    }
    return pinPad;
}

// Sign can be pressed only for a text the window shows.
void SigningDialog::EnableSign(bool enabled) {
    EnableControl(window_, IDOK, enabled && textShown_);
}

// Yes goes on with the attempt; No, the default, keeps the card as it is.
bool SigningDialog::ConfirmLastTry() const {
    return MessageBoxA(window_, texts::kLastPinTry, texts::kLastPinTryCaption,
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST) == IDYES;
}

void SigningDialog::ShowMessage(const char* text, const char* caption) const {
    MessageBoxA(window_, text, caption, MB_OK | MB_TOPMOST);
}
