#include "session/SignCommand.h"

#include <cstring>

#include "pkcs7/Pkcs7.h"
#include "resources/Resource.h"
#include "session/SigningSession.h"
#include "session/SigningWindow.h"
#include "token/IdentityKey.h"
#include "token/TokenLibraryBinding.h"

namespace {

SigningSession& session = signingSession;

// The PIN as typed, wiped when the attempt is over.
class PinBuffer {
public:
    PinBuffer() = default;
    ~PinBuffer() { SecureZeroMemory(text_, sizeof(text_)); }
    PinBuffer(const PinBuffer&) = delete;
    PinBuffer& operator=(const PinBuffer&) = delete;
    char* data() { return text_; }
    static constexpr int size() { return 256; }
    CK_ULONG length() const { return static_cast<CK_ULONG>(std::strlen(text_)); }

private:
    char text_[256] = {};
};

void ShowMessage(HWND window, const char* text, const char* caption) {
    MessageBoxA(window, text, caption, MB_OK | MB_TOPMOST);
}

// Every ending leaves the token library ready for the next session of the
// process: the token session closed, the library finalized.
void EndSigning(HWND window, CK_SESSION_HANDLE tokenSession, int code) {
    if (tokenSession != CK_INVALID_HANDLE) tokenLibrary.C_CloseSession(tokenSession);
    FinalizeTokenLibrary();
    SetDlgItemTextA(window, IDC_PIN, "");
    EndSession(window, code);
}

// Back to Ready for another try; each try opens a new token session.
void RejectPin(HWND window, CK_SESSION_HANDLE tokenSession) {
    tokenLibrary.C_CloseSession(tokenSession);
    ShowMessage(window, "The PIN entered was not valid.", "Login Failure");
    EnableControl(window, IDOK, true);
    EnableControl(window, IDC_SAVE_AS, true);
    EnableControl(window, IDC_PIN, true);
    const CertificateTable& entries = *session.table;
    if (entries.count > 1) EnableControl(window, IDC_CERT_LIST, true);
    session.pinPadMode = UpdatePinEntryMode(window, entries.slotIds.get(), entries.count,
                                            session.isIdentity, session.currentKeyFlag);
}

bool KeyHasOwnPin() { return session.isIdentity != 0 && session.currentKeyFlag != 0; }

int LookupMode() {
    if (session.currentKeyFlag == 0) return ById;
    return session.isIdentity ? IdentityMarked : UtilityMarked;
}

}  // namespace

void RunSignCommand(HWND window) {
    PinBuffer pin;
    if (session.pinPadMode != 1) {
        GetDlgItemTextA(window, IDC_PIN, pin.data(), PinBuffer::size());
        if (pin.length() == 0) {
            ShowMessage(window, "You must enter the Identity pin", "Error");
            return;
        }
    }
    CertificateTable& entries = *session.table;
    int entry = ChosenEntry(window, entries.count);
    // An entry whose certificate could not be read cannot be signed with.
    if (entry < 0 || entry >= entries.count || entries.certificates[entry] == nullptr) {
        ShowMessage(window, "You must select an Trelion Card to sign with", "Trelion Error");
        return;
    }
    for (int id : {IDOK, IDC_CERT_LIST, IDC_SAVE_AS, IDC_PIN, IDC_CERT_FIELD})
        EnableControl(window, id, false);

    CK_SESSION_HANDLE tokenSession = CK_INVALID_HANDLE;
    if (tokenLibrary.C_OpenSession(entries.slotIds[entry], CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                   nullptr, nullptr, &tokenSession) != CKR_OK)
        return EndSigning(window, CK_INVALID_HANDLE, RC_OPEN_SESSION_FAILED);

    if (!KeyHasOwnPin()) {
        CK_RV rv = tokenLibrary.C_Login(tokenSession, CKU_USER,
                                        reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.length());
        switch (rv) {
            case CKR_OK:
            case CKR_USER_ALREADY_LOGGED_IN:
                break;
            case CKR_PIN_INCORRECT:
                return RejectPin(window, tokenSession);
            case CKR_PIN_LOCKED:
                ShowMessage(window, "The PIN is blocked.", "Login Failure");
                return EndSigning(window, tokenSession, RC_PIN_LOCKED);
            case CKR_USER_PIN_NOT_INITIALIZED:
                return EndSigning(window, tokenSession, RC_PIN_NOT_INITIALIZED);
            default:
                return EndSigning(window, tokenSession, RC_PIN_INCORRECT);
        }
    }

    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    ResultCode result =
        FindIdentityKey(tokenSession, &key, entries.objectHandles[entry], LookupMode());
    if (result != RC_OK) return EndSigning(window, tokenSession, result);

    X509* certificate = entries.certificates[entry];
    result = GetPkcs7Signature(pin.data(), tokenSession, &key, certificate,
                               reinterpret_cast<const unsigned char*>(session.text),
                               std::strlen(session.text), session.signature,
                               session.signatureLength, KeyHasOwnPin() ? 1 : 0);
    if (result == RC_PIN_INCORRECT) return RejectPin(window, tokenSession);
    // On success the builder dropped the table's reference to the certificate.
    if (result == RC_OK) entries.certificates[entry] = nullptr;
    EndSigning(window, tokenSession, result);
}
