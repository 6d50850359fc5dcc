#include "session/WorkerThread.h"

#include <openssl/crypto.h>

#include <utility>

bool WorkerThread::Start(std::function<void()> body) {
    body_ = std::move(body);
    thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    return thread_ != nullptr;
}

void WorkerThread::Join() {
    if (thread_ == nullptr) return;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI WorkerThread::Main(LPVOID self) {
    static_cast<WorkerThread*>(self)->body_();
    OPENSSL_thread_stop();
    return 0;
}
