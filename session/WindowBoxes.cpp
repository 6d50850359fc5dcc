#include "session/WindowBoxes.h"

#include <cstdio>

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
    }
    return {"", "", 0};
}

// A dialog (boxes and the save dialog are of the dialog class) that the
// window owns.
BOOL CALLBACK CloseIfOwned(HWND box, LPARAM window) {
    wchar_t kind[16] = {};
    GetClassNameW(box, kind, 16);
    if (GetWindow(box, GW_OWNER) == reinterpret_cast<HWND>(window) &&
        lstrcmpW(kind, L"#32770") == 0)
        EndDialog(box, IDCANCEL);
    return TRUE;
}

}  // namespace

void TellInBox(HWND window, window::Message message, CK_SLOT_ID slot, ResultCode code) {
    const BoxText box = TextOf(message);
    char text[256];
    const char* said = box.text;
    if (message == window::Message::kUnreadableCertificate) {
        std::snprintf(text, sizeof(text), box.text, static_cast<unsigned long>(slot), code);
        said = text;
    }
    // The box is to stand over the window, which may not have been shown yet.
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MessageBoxA(window, said, box.caption, MB_OK | MB_TOPMOST | box.style);
}

bool ConfirmLastTry(HWND window) {
    return MessageBoxA(window, texts::kLastPinTry, texts::kLastPinTryCaption,
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST) == IDYES;
}

void CloseOwnedBoxes(HWND window) {
    EnumThreadWindows(GetCurrentThreadId(), CloseIfOwned, reinterpret_cast<LPARAM>(window));
}
