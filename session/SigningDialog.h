// The signing window: the controller of one signing session, over the signing
// core. It shows the host's text, has the worker search the tokens, lists the
// certificates, takes the PIN and runs the Sign command.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <vector>

#include "penmark_result_codes.h"
#include "pkcs7/Pkcs7.h"
#include "session/EnumerationWorker.h"
#include "session/TableDelivery.h"
#include "token/CertificateTable.h"
#include "token/TrelionCard.h"

// How the window decodes the host's text for the display copy.
enum class TextDisplay {
    kSystemCodePage,        // the old interface's: the text has no NUL
    kSystemCodePageMarked,  // each NUL shown as the mark U+2400
    kUtf8Marked,            // invalid sequences as U+FFFD, each NUL as U+2400
};

// What the host asked for; everything in it is the host's.
struct HostRequest {
    const char* text = nullptr;  // signed and saved as it is, all textLength bytes
    size_t textLength = 0;
    const char* fileName = nullptr;  // suggested name for Save As, or null
    char* signature = nullptr;       // the old interface's output buffer
    int* signatureLength = nullptr;  // and its length cell
    CertificateKind kind = kIdentityCertificate;
    TextDisplay display = TextDisplay::kSystemCodePage;
    // When set, the signature is made as `options` says into `der` instead.
    std::vector<unsigned char>* der = nullptr;
    SignatureOptions options;
};

class SigningDialog {
  public:
    explicit SigningDialog(const HostRequest& request);
    SigningDialog(const SigningDialog&) = delete;
    SigningDialog& operator=(const SigningDialog&) = delete;

    // Runs the window modally on the calling thread and returns the session's
    // result. A loop that ended without one of the session's endings (a quit
    // message for the host's thread) gives RC_CANCELLED. An exception caught
    // in the window's handler is thrown again from here.
    ResultCode Run();

  private:
    enum class Phase { kEnumerating, kReady, kSigning, kEnded };

    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM first, LPARAM second);
    INT_PTR Dispatch(UINT message, WPARAM first, LPARAM second);

    // The controls as each phase has them.
    void SetPhase(Phase phase);
    void End(ResultCode code);
    void FocusWhereTheUserActs();

    void OnInit();
    void OnProgressTimer();
    void OnCertificateTable();
    void OnWorkerFailed(ResultCode code);
    void OnTextNotShown();
    void OnCommand(int id, int notification);
    void OnPinChanged();
    void OnSelectionChanged();
    void OnSign();
    void OnSaveAs();
    void OnCancel();

    bool ShowDisplayText();
    void ShowEntries();
    int ChosenEntry() const;
    const CertificateEntry* Chosen() const;
    bool ChosenKeyHasOwnPin() const;
    bool UpdatePinEntryMode();
    void ClearPinField();
    void ReleaseLogo();
    void EnableSign(bool enabled);
    void ShowMessage(const char* text, const char* caption) const;
    bool ConfirmLastTry() const;

    HostRequest request_;
    std::unique_ptr<char[]> displayText_;
    std::unique_ptr<wchar_t[]> wideDisplayText_;  // the display copy of a marked display
    HWND window_ = nullptr;
    Phase phase_ = Phase::kEnumerating;
    CertificateTable table_;
    TableDelivery delivery_;
    std::unique_ptr<EnumerationWorker> worker_;
    int progressTicks_ = 0;
    bool markedKey_ = false;    // of the entry now chosen
    bool pinPad_ = false;       // the chosen token reads the PIN on its own keypad
    bool textShown_ = false;    // a text the user cannot see is never signed
    bool fieldGreyed_ = false;  // the single entry's field after a rejected PIN
    bool ended_ = false;
    bool overwritingPin_ = false;  // the filler that goes before the field is emptied
    ResultCode result_ = RC_CANCELLED;
    std::exception_ptr failure_;
};
