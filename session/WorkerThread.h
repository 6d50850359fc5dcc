// A thread of the signing session's (the search of the readers, the signing):
// started once, ended by Join at the latest when it goes. libcrypto's state
// for the thread (its error queue, its random generators) goes with it.
//
// A thread that has not begun to run when it is joined is let go instead of
// waited for: a host that calls from its DllMain holds the loader lock, and
// no new thread begins before it is released. When such a thread begins at
// last it runs nothing (it touches nothing of the ended session) and ends;
// it holds a reference to this module until then, so that its code stays
// loaded whatever the host does meanwhile.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

class WorkerThread {
  public:
    WorkerThread() = default;
    ~WorkerThread() { Join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `body` on a new thread; false when none could be started.
    bool Start(std::function<void()> body);
    // Waits for the thread to end when it has begun; lets it go when it has not.
    void Join();

  private:
    struct Launch;
    static DWORD WINAPI Main(LPVOID launch);

    std::shared_ptr<Launch> launch_;
    HANDLE thread_ = nullptr;
};
