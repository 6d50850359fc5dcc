// The signing window: the boundary between the platform's dialog and the
// window's behaviour (window/Transition.h). Its dialog procedure turns
// messages into events, carries out the commands each event gives, puts the
// state on the screen through the view, and catches everything.
#pragma once

#include <windows.h>

#include <deque>
#include <exception>
#include <memory>

#include "penmark_result_codes.h"
#include "session/EnumerationWorker.h"
#include "session/SessionStop.h"
#include "session/SignWorker.h"
#include "session/TableDelivery.h"
#include "session/WindowFields.h"
#include "session/WindowRequest.h"
#include "session/WindowView.h"
#include "session/window/WindowState.h"
#include "signing/Request.h"
#include "signing/TokenLibrary.h"

class SigningWindow {
  public:
    SigningWindow(const HostRequest& request, const WindowRequest& window);
    SigningWindow(const SigningWindow&) = delete;
    SigningWindow& operator=(const SigningWindow&) = delete;

    // Runs the window modally on the calling thread and returns the session's
    // result. A loop that ended without one of the session's endings (a quit
    // message for the host's thread) gives RC_CANCELLED. An exception caught
    // in the window's handler is thrown again from here.
    ResultCode Run();

  private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM first, LPARAM second);
    INT_PTR Dispatch(UINT message, WPARAM first, LPARAM second);
    void OnInit();
    void OnCommand(int id, int notification);
    void OnDestroy();
    void OnSignDone();
    void OnFailure();

    void Feed(const window::Event& event);
    void Execute(const window::Command& command);
    void StartSearch();
    void StartSigning(const window::Command& command);
    int ListSelection() const;

    HostRequest request_;
    WindowRequest asked_;
    // The session's use of the token library: declared before the workers,
    // so that it ends after they have been joined.
    TokenLibraryUse library_;
    SessionStop stop_;
    std::unique_ptr<wchar_t[]> displayText_;  // until the text field holds its own
    bool textMarked_ = false;                 // some character of it is shown as a mark
    HWND window_ = nullptr;
    std::unique_ptr<WindowView> view_;
    std::unique_ptr<PinField> pin_;
    window::WindowState state_;
    std::deque<window::Event> events_;  // waiting for the transition
    bool busy_ = false;                 // events are being handled
    bool shownPosted_ = false;          // SDM_SHOWN is on its way
    TableDelivery delivery_;
    std::unique_ptr<EnumerationWorker> search_;
    std::unique_ptr<SignWorker> signer_;  // while an attempt runs
    std::exception_ptr failure_;
};
