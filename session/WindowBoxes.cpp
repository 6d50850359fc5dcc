#include "session/WindowBoxes.h"

#include <prsht.h>

#include <cstdio>
#include <cwchar>

#include "session/SignerDates.h"
#include "session/Texts.h"

namespace {

struct BoxText {
    const char* text;
    const char* caption;
    UINT style;
};

BoxText TextOf(window::Message message) {
    using window::Message;
    switch (message) {
        case Message::kTextNotShown:
            return {texts::kTextNotShown, texts::kTextNotShownCaption, MB_ICONWARNING};
        case Message::kEnterPin:
            return {texts::kEnterPin, texts::kEnterPinCaption, 0};
        case Message::kSelectCard:
            return {texts::kSelectCard, texts::kSelectCardCaption, 0};
        case Message::kPinNotValid:
            return {texts::kPinNotValid, texts::kLoginFailureCaption, 0};
        case Message::kPinBlocked:
            return {texts::kPinBlocked, texts::kLoginFailureCaption, 0};
        case Message::kWorkerNotStarted:
            return {texts::kWorkerNotStarted, texts::kWorkerNotStartedCaption, MB_ICONERROR};
        case Message::kUnreadableCertificate:
            return {texts::kUnreadableCertificate, texts::kUnreadableCertificateCaption,
                    MB_ICONINFORMATION};
        case Message::kCertificateExpired:
        case Message::kCertificateNotYetValid:
        case Message::kCertificateDatesUnknown:
            break;  // wide, with a date: TellDates
    }
    return {"", "", 0};
}

// A dialog (boxes, the save dialog and the certificate viewer are of the
// dialog class) that the window owns. The viewer is a property sheet, whose
// own loop ends only by one of its buttons.
BOOL CALLBACK CloseIfOwned(HWND box, LPARAM window) {
    wchar_t kind[16] = {};
    GetClassNameW(box, kind, 16);
    if (GetWindow(box, GW_OWNER) != reinterpret_cast<HWND>(window) ||
        lstrcmpW(kind, L"#32770") != 0)
        return TRUE;
    if (SendMessageW(box, PSM_GETCURRENTPAGEHWND, 0, 0) != 0)
        SendMessageW(box, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    else
        EndDialog(box, IDCANCEL);
    return TRUE;
}

// The box of a certificate out of its dates, with the date that says why.
bool TellDates(HWND window, const window::Command& tell) {
    using window::Message;
    const wchar_t* format = nullptr;
    switch (tell.message) {
        case Message::kCertificateExpired:
            format = texts::kCertificateExpired;
            break;
        case Message::kCertificateNotYetValid:
            format = texts::kCertificateNotYetValid;
            break;
        case Message::kCertificateDatesUnknown:
            format = texts::kCertificateDatesUnknown;
            break;
        default:
            return false;
    }
    wchar_t text[512];
    std::swprintf(text, 512, format, SignerDate(tell.date).c_str());
    MessageBoxW(window, text, texts::kCertificateRefusedCaption,
                MB_OK | MB_TOPMOST | MB_ICONWARNING);
    return true;
}

}  // namespace

void TellInBox(HWND window, const window::Command& tell) {
    // The box is to stand over the window, which may not have been shown yet.
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (TellDates(window, tell)) return;
    const BoxText box = TextOf(tell.message);
    char text[256];
    const char* said = box.text;
    if (tell.message == window::Message::kUnreadableCertificate) {
        std::snprintf(text, sizeof(text), box.text, static_cast<unsigned long>(tell.slot),
                      tell.code);
        said = text;
    }
    MessageBoxA(window, said, box.caption, MB_OK | MB_TOPMOST | box.style);
}

bool ConfirmLastTry(HWND window) {
    return MessageBoxA(window, texts::kLastPinTry, texts::kLastPinTryCaption,
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST) == IDYES;
}

void CloseOwnedBoxes(HWND window) {
    EnumThreadWindows(GetCurrentThreadId(), CloseIfOwned, reinterpret_cast<LPARAM>(window));
}
