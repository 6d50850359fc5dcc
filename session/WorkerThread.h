// A thread of the signing session's (the search of the readers, the signing):
// started once, joined at the latest when it ends. libcrypto's state for the
// thread (its error queue, its random generators) goes with the thread.
#pragma once

#include <windows.h>

#include <functional>

class WorkerThread {
  public:
    WorkerThread() = default;
    ~WorkerThread() { Join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `body` on a new thread; false when none could be started.
    bool Start(std::function<void()> body);
    // Waits for the thread to end, when it was started.
    void Join();

  private:
    static DWORD WINAPI Main(LPVOID self);

    std::function<void()> body_;
    HANDLE thread_ = nullptr;
};
