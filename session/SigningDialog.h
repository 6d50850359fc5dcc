// The signing window: the controller of one signing session, over the signing
// core. It shows the host's text, has the worker search the tokens, lists the
// certificates, takes the PIN and runs the Sign command.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <vector>

#include "penmark_result_codes.h"
#include "session/EnumerationWorker.h"
#include "session/SignWorker.h"
#include "session/TableDelivery.h"
#include "signing/Request.h"
#include "signing/TokenLibrary.h"
#include "token/CertificateTable.h"
#include "token/TrelionCard.h"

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
    enum class Phase { kEnumerating, kWaiting, kReady, kSigning, kEnded };

    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM first, LPARAM second);
    INT_PTR Dispatch(UINT message, WPARAM first, LPARAM second);

    // The controls as each phase has them.
    void SetPhase(Phase phase);
    void End(ResultCode code);
    void FocusWhereTheUserActs();

    void OnInit();
    void OnProgressTimer();
    void OnCertificateTable();
    void OnTableChanged();
    void FollowTable(CertificateTable next);
    void ShowChoiceLayout();
    void OnWorkerFailed(ResultCode code);
    void OnTextNotShown();
    void OnCommand(int id, int notification);
    void OnPinChanged();
    void OnSelectionChanged();
    void OnSign();
    void BeginAttempt();
    void OnSignDone();
    void FollowReadersAgain();
    void OnSaveAs();
    void OnCancel();

    bool ShowDisplayText();
    void ShowMarksNotice();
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
    // The session's use of the token library: declared before the worker, so
    // that it ends after the worker has been joined.
    TokenLibraryUse library_;
    std::unique_ptr<wchar_t[]> displayText_;  // until the text field holds its own
    bool textMarked_ = false;                 // some character of it is shown as a mark
    HWND window_ = nullptr;
    Phase phase_ = Phase::kEnumerating;
    CertificateTable table_;
    TableDelivery delivery_;
    std::unique_ptr<EnumerationWorker> worker_;
    HWND focusLeftOn_ = nullptr;  // where the waiting window put the keyboard
    bool tableHeld_ = false;      // a new table waits in the delivery meanwhile
    std::unique_ptr<SignWorker> signWorker_;  // while Sign's attempt runs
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
