// The end of a session as its threads see it: set once, by the window when
// it ends or by the watch of the readers when a look ends the session (under
// the token gate, so that no attempt goes into the token after it). A worker
// that finds it set makes no further token call for the session.
#pragma once

#include <windows.h>

#include <atomic>

class SessionStop {
  public:
    SessionStop() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~SessionStop() {
        if (event_ != nullptr) CloseHandle(event_);
    }
    SessionStop(const SessionStop&) = delete;
    SessionStop& operator=(const SessionStop&) = delete;

    // False when the event a worker waits on could not be made: no worker
    // is started then.
    bool Usable() const { return event_ != nullptr; }
    void Request() {
        requested_ = true;
        if (event_ != nullptr) SetEvent(event_);
    }
    bool Requested() const { return requested_; }
    // Signalled once requested: for a worker's waits.
    HANDLE Event() const { return event_; }

  private:
    HANDLE event_;
    std::atomic<bool> requested_{false};
};
