// A host of the real Penmark.dll for end-to-end tests: the export runs on a
// thread of its own, as on a host's calling thread, while the test acts on the
// window from the test's thread like a person.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "testing/driver/WindowDriver.h"

namespace session_testing {

// The plug-in, loaded from the test program's folder once per process.
HMODULE Plugin();

struct Outcome {
    int result = -1;
    std::string signature;  // what the export wrote, when it wrote
    int length = -7;        // the length cell
    bool untouched = true;  // buffer and cell as the host left them
    // A quit message waiting in the host thread's queue after the export
    // returned, and its exit code.
    bool quitWaiting = false;
    WPARAM quitCode = 0;
};

enum class Kind { Identity, Utility };

class SessionRun {
  public:
    SessionRun(Kind kind, std::string text, const char* fileName = nullptr);
    ~SessionRun();
    SessionRun(const SessionRun&) = delete;
    SessionRun& operator=(const SessionRun&) = delete;

    // The signing window once it is there (null when none appears).
    HWND Window();
    // Waits until the window is Ready: the certificate table has arrived.
    HWND Ready();
    // Waits for the export to return.
    Outcome Wait();
    // Posts a quit message to the host's calling thread, as a host whose main
    // window was closed does.
    void PostQuitToHost(WPARAM exitCode);

  private:
    std::string text_;
    std::string fileName_;
    bool hasFileName_;
    std::string buffer_;
    int length_ = -7;
    int result_ = -1;
    std::atomic<DWORD> hostThread_{0};
    bool quitWaiting_ = false;
    WPARAM quitCode_ = 0;
    std::thread thread_;
    bool joined_ = false;
};

// The signing window once its first search has answered (the progress bar
// gone, Cancel enabled); null when none appears or it never answers.
HWND SearchedWindow();

// A whole session as a person signs: Ready, the PIN typed, Sign. The outcome
// has result -1 when the window never became Ready.
Outcome SignThroughWindow(Kind kind, const std::string& text, const std::string& pin);

}  // namespace session_testing
