#include "session/SigningWindow.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "resources/Resource.h"
#include "session/EnumerationWorker.h"
#include "session/ListPresentation.h"
#include "session/SessionMessages.h"
#include "session/SignCommand.h"
#include "session/SigningSession.h"
#include "token/ModuleEntry.h"
#include "token/TokenLibraryBinding.h"

namespace {

constexpr int kPinBufferSize = 256;
constexpr size_t kSaveNameBufferSize = 260;
constexpr DWORD kSaveNameDeclaredSize = 256;

SigningSession& session = signingSession;

bool Enumerating() {
    return !session.table;
}

// Sign can be pressed only for a text the window shows.
void EnableSign(HWND window, bool enabled) {
    EnableControl(window, IDOK, enabled && session.textShown);
}

// The hand-over deliveries, made before the window exists.
void HandOver(UINT message, WPARAM first, LPARAM second) {
    switch (message) {
        case SDM_SET_TEXT:
            session.text = reinterpret_cast<const char*>(first);
            session.fileName = reinterpret_cast<const char*>(second);
            session.displayText = MakeDisplayText(session.text);
            break;
        case SDM_SET_OUTPUT:
            session.signature = reinterpret_cast<char*>(first);
            session.signatureLength = reinterpret_cast<int*>(second);
            break;
        case SDM_SET_KIND:
            session.isIdentity = static_cast<int>(first);
            break;
    }
}

// The edit control keeps its text in UTF-16. Converted here, in the code page
// the ANSI call converts with, the display copy can go before the control takes
// its own: otherwise both copies and the call's own conversion are held at once.
// False when the field could not take the whole text (the control may report
// success and hold less).
bool ShowDisplayText(HWND window) {
    if (!session.displayText) return false;  // no display copy could be made
    const char* text = session.displayText.get();
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return false;
    std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[length]);
    BOOL set = FALSE;
    if (!wide || MultiByteToWideChar(CP_ACP, 0, text, -1, wide.get(), length) != length) {
        set = SetDlgItemTextA(window, IDC_TEXT, text);
    } else {
        session.displayText.reset();  // the window's copy is the only one needed from here on
        set = SetDlgItemTextW(window, IDC_TEXT, wide.get());
    }
    return set && GetWindowTextLengthW(GetDlgItem(window, IDC_TEXT)) == length - 1;
}

// Told once the window is on the screen: the text could not be shown, so the
// session cannot be signed; saving and cancelling still can be done.
void ShowTextNotShown(HWND window) {
    // The news comes before the modal loop would first show the window: the
    // box is to stand over the window, not alone.
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MessageBoxA(window,
                "The text to be signed cannot be shown in this window, so it cannot be signed.\n"
                "You can save it to a file or cancel.",
                "Trelion Plugin", MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

void OnInitDialog(HWND window) {
    session.windowCreated = true;
    session.pinPadMode = 0;
    session.progressTicks = 0;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    session.textShown = ShowDisplayText(window);
    if (!session.textShown) {
        SetDlgItemTextA(window, IDC_TEXT, "");
        PostMessageW(window, SDM_TEXT_NOT_SHOWN, 0, 0);
    }
    SetDlgItemTextA(window, IDC_CERT_FIELD, "Initializing...");
    SetDlgItemTextA(window, IDC_PIN_GROUP, "Progress");
    EnableControl(window, IDC_PIN, false);
    EnableControl(window, IDC_SAVE_AS, true);
    EnableControl(window, IDOK, false);
    EnableControl(window, IDCANCEL, false);
    EnableControl(window, IDC_CERT_LIST, false);
    ShowControl(window, IDC_CERT_LIST, false);
    ShowControl(window, IDC_PIN, false);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    ShowControl(window, IDC_PROGRESS, true);
    SendDlgItemMessageW(window, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, PROGRESS_RANGE));
    SendDlgItemMessageW(window, IDC_PROGRESS, PBM_SETSTEP, 1, 0);
    SetTimer(window, PROGRESS_TIMER_ID, kProgressPeriodMilliseconds, nullptr);

    LPTHREAD_START_ROUTINE worker = session.isIdentity == 1 ? IdentityCertificateEnumerationWorker
                                                            : UtilityCertificateEnumerationWorker;
    session.workerStart = WorkerStart{window, &session.delivery};
    session.workerThread = CreateThread(nullptr, 0, worker, &session.workerStart, 0, nullptr);
    if (session.workerThread == nullptr) {
        FinalizeTokenLibrary();
        MessageBoxA(nullptr, "Fatal Internal Error 1\nPlease Contanct Tolvex Support",
                    "Trelion Plugin Error", MB_OK | MB_ICONERROR | MB_TOPMOST);
        EndSession(window, RC_INTERNAL_ERROR);
    }
}

void OnProgressTimer(HWND window) {
    // The bar stops at 80 % until the worker reports.
    const int cap = static_cast<int>(static_cast<float>(PROGRESS_RANGE) * kProgressCapFactor);
    if (session.progressTicks < cap) {
        SendDlgItemMessageW(window, IDC_PROGRESS, PBM_STEPIT, 0, 0);
        ++session.progressTicks;
    }
}

void OnCertificateTable(HWND window) {
    std::unique_ptr<CertificateTable> table = session.delivery.Take();
    if (!table || session.table) return;
    SendDlgItemMessageW(window, IDC_PROGRESS, PBM_SETPOS, PROGRESS_RANGE, 0);
    session.table = std::move(table);
    const CertificateTable& entries = *session.table;
    ShowControl(window, IDC_PROGRESS, false);
    EnableControl(window, IDC_PROGRESS, false);
    KillTimer(window, PROGRESS_TIMER_ID);

    char entry[kEntryTextSize];
    if (entries.count <= 1) {
        ShowControl(window, IDC_CERT_LIST, false);
        ShowControl(window, IDC_CERT_FIELD, true);
        FormatCertificateEntry(entries.certificates[0], entries.slotIds[0], entry);
        SetDlgItemTextA(window, IDC_CERT_FIELD, entry);
        EnableControl(window, IDC_CERT_FIELD, true);
    } else {
        ShowControl(window, IDC_CERT_LIST, true);
        ShowControl(window, IDC_CERT_FIELD, false);
        for (int i = 0; i < entries.count; ++i) {
            FormatCertificateEntry(entries.certificates[i], entries.slotIds[i], entry);
            SendDlgItemMessageA(window, IDC_CERT_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        }
        SendDlgItemMessageA(window, IDC_CERT_LIST, CB_SETCURSEL, 0, 0);
        EnableControl(window, IDC_CERT_LIST, true);
    }
    session.currentKeyFlag = entries.keyFlags[0];
    ShowControl(window, IDC_PIN, true);
    EnableControl(window, IDC_PIN, session.textShown);
    EnableControl(window, IDC_SAVE_AS, true);
    EnableControl(window, IDCANCEL, true);
    SetDlgItemTextA(window, IDC_PIN_GROUP, PinLabel(session.isIdentity, session.currentKeyFlag));
    session.pinPadMode = UpdatePinEntryMode(window, entries.slotIds.get(), entries.count,
                                            session.isIdentity, session.currentKeyFlag);
}

void OnPinChanged(HWND window) {
    int minimum = session.isIdentity && session.currentKeyFlag ? 6 : 4;
    char pin[kPinBufferSize] = {};
    int length = GetDlgItemTextA(window, IDC_PIN, pin, kPinBufferSize);
    SecureZeroMemory(pin, sizeof(pin));
    EnableSign(window, session.pinPadMode == 1 || length >= minimum);
}

void OnSelectionChanged(HWND window) {
    int line = static_cast<int>(SendDlgItemMessageW(window, IDC_CERT_LIST, CB_GETCURSEL, 0, 0));
    const CertificateTable& entries = *session.table;
    if (line < 0 || line >= entries.count) return;
    session.currentKeyFlag = entries.keyFlags[line];
    SetDlgItemTextA(window, IDC_PIN_GROUP, PinLabel(session.isIdentity, session.currentKeyFlag));
    session.pinPadMode = UpdatePinEntryMode(window, entries.slotIds.get(), entries.count,
                                            session.isIdentity, session.currentKeyFlag);
}

// Saves the host's text, byte for byte, under a name the user chooses.
void OnSaveAs(HWND window) {
    char name[kSaveNameBufferSize] = {};
    // A suggested name that does not fit starts the dialog empty.
    if (session.fileName && std::strlen(session.fileName) < kSaveNameDeclaredSize)
        std::strcpy(name, session.fileName);
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window;
    dialog.hInstance = moduleInstance;
    dialog.lpstrFile = name;
    dialog.nMaxFile = kSaveNameDeclaredSize;
    dialog.lpstrTitle = "Save Data As";
    dialog.Flags = OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameA(&dialog)) return;
    FILE* file = std::fopen(name, "wb+");
    if (file == nullptr) {
        // Topmost, or it would open behind the signing window.
        MessageBoxA(nullptr, "Unable to open the file to save the data.", "Trelion Plugin",
                    MB_OK | MB_TOPMOST | MB_SYSTEMMODAL);
        return;
    }
    std::fwrite(session.text, 1, std::strlen(session.text), file);
    std::fclose(file);
}

void OnCommand(HWND window, int id, int notification) {
    switch (id) {
        case IDC_PIN:
            if (notification == EN_CHANGE && !Enumerating()) OnPinChanged(window);
            break;
        case IDC_CERT_LIST:
            if (notification == CBN_SELCHANGE && !Enumerating()) OnSelectionChanged(window);
            break;
        case IDOK:
            // Nothing to sign with before the table has arrived, nor a text
            // the user could not see.
            if (!Enumerating() && session.textShown) RunSignCommand(window);
            break;
        case IDC_SAVE_AS:
            if (IsWindowEnabled(GetDlgItem(window, IDC_SAVE_AS))) OnSaveAs(window);
            break;
        case IDCANCEL:
            // While the tokens are searched the session ends only by the worker.
            if (!IsWindowEnabled(GetDlgItem(window, IDCANCEL))) break;
            FinalizeTokenLibrary();  // so that the next session can initialise it again
            SetDlgItemTextA(window, IDC_PIN, "");
            EndSession(window, RC_CANCELLED);
            break;
    }
}

}  // namespace

void EndSession(HWND window, int code) {
    session.result = static_cast<ResultCode>(code);
    session.ended = true;
    KillTimer(window, PROGRESS_TIMER_ID);
    EndDialog(window, code);
}

const char* PinLabel(int isIdentity, int keyFlag) {
    if (keyFlag == 0) return "Token PIN";
    return isIdentity ? "Identity PIN" : "Utility PIN";
}

void ShowControl(HWND window, int id, bool shown) {
    ShowWindow(GetDlgItem(window, id), shown ? SW_SHOW : SW_HIDE);
}

void EnableControl(HWND window, int id, bool enabled) {
    EnableWindow(GetDlgItem(window, id), enabled ? TRUE : FALSE);
}

int ChosenEntry(HWND window, int certificateCount) {
    if (certificateCount <= 1) return 0;
    return static_cast<int>(SendDlgItemMessageW(window, IDC_CERT_LIST, CB_GETCURSEL, 0, 0));
}

int UpdatePinEntryMode(HWND window, const CK_SLOT_ID* slotIds, int certificateCount,
                       int isIdentity, int keyFlag) {
    int chosen = ChosenEntry(window, certificateCount);
    int pinPad = 0;
    if (slotIds != nullptr && chosen >= 0 && chosen < certificateCount &&
        IsTokenLibraryBound(&tokenLibrary)) {
        CK_TOKEN_INFO info = {};
        pinPad = tokenLibrary.C_GetTokenInfo(slotIds[chosen], &info) == CKR_OK &&
                 (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH);
    }
    SetDlgItemTextA(window, IDC_PIN, "");
    EnableControl(window, IDC_PIN, !pinPad && session.textShown);
    EnableSign(window, pinPad);
    const char* label = PinLabel(isIdentity, keyFlag);
    if (pinPad) {
        char text[64];
        std::snprintf(text, sizeof(text), "%s Entry on Secure Reader", label);
        SetDlgItemTextA(window, IDC_PIN_GROUP, text);
    } else {
        SetDlgItemTextA(window, IDC_PIN_GROUP, label);
    }
    return pinPad;
}

namespace {

INT_PTR Dispatch(HWND window, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog(window);
            return TRUE;
        case WM_TIMER:
            OnProgressTimer(window);
            return TRUE;
        case SDM_WORKER_STARTED:
            return TRUE;
        case SDM_CERT_TABLE:
            OnCertificateTable(window);
            return TRUE;
        case SDM_TEXT_NOT_SHOWN:
            ShowTextNotShown(window);
            return TRUE;
        case SDM_WORKER_FAILED:
            FinalizeTokenLibrary();
            EndSession(window, static_cast<ResultCode>(second));
            return TRUE;
        case WM_COMMAND:
            OnCommand(window, LOWORD(first), HIWORD(first));
            return TRUE;
    }
    return FALSE;
}

}  // namespace

INT_PTR CALLBACK SigningDialogProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (window == nullptr) {
        HandOver(message, first, second);
        return TRUE;
    }
    // No exception may cross the platform's dialog code: keep it for the export.
    try {
        return Dispatch(window, message, first, second);
    } catch (...) {
        if (!session.failure) session.failure = std::current_exception();
        FinalizeTokenLibrary();
        EndSession(window, RC_INTERNAL_ERROR);
        return TRUE;
    }
}
