/*
 * Starts a thread on a heap block it shares with its owner; one atomic exchange on that block's
 * state decides whether Join waits for the body or the body never runs.
 */
#include "session/WorkerThread.h"

#include <openssl/crypto.h>

#include <atomic>
#include <utility>

// What the thread and its owner share; whichever goes last releases it.
struct WorkerThread::Launch {
    enum State { kWaiting, kRunning, kLetGo };
    std::function<void()> body;
    std::atomic<int> state{kWaiting};
    HMODULE module = nullptr;  // this module, referenced for the thread
};

bool WorkerThread::Start(std::function<void()> body) {
    auto launch = std::make_shared<Launch>();
    launch->body = std::move(body);
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&WorkerThread::Main), &launch->module))
        return false;
    // The thread needs a reference of its own, as Join may drop the owner's before Main runs.
    auto* handed = new std::shared_ptr<Launch>(launch);
    thread_ = CreateThread(nullptr, 0, Main, handed, 0, nullptr);
    if (thread_ == nullptr) {
        FreeLibrary(launch->module);
        delete handed;
        return false;
    }
    launch_ = std::move(launch);
    return true;
}

void WorkerThread::Join() {
    if (thread_ == nullptr) return;
    int waiting = Launch::kWaiting;
    // Only one exchange from kWaiting succeeds; losing it means the body has begun, so its end is
    // awaited.
    if (!launch_->state.compare_exchange_strong(waiting, Launch::kLetGo))
        WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    launch_.reset();
}

DWORD WINAPI WorkerThread::Main(LPVOID handed) {
    HMODULE module = nullptr;
    {
        // Scoped so that the reference is dropped before the exit call, which never returns and
        // runs no destructors.
        std::shared_ptr<Launch> launch = std::move(*static_cast<std::shared_ptr<Launch>*>(handed));
        delete static_cast<std::shared_ptr<Launch>*>(handed);
        module = launch->module;
        int waiting = Launch::kWaiting;
        if (launch->state.compare_exchange_strong(waiting, Launch::kRunning)) {
            launch->body();
            OPENSSL_thread_stop();
        }
    }
    // A plain FreeLibrary could unload the code it returns to.
    FreeLibraryAndExitThread(module, 0);
}
