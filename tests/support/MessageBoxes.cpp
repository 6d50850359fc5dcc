#include "tests/support/MessageBoxes.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>
#else
#include "platform/posix/MessageBoxes.h"
#endif

namespace test_support {

struct MessageBoxes::Watcher {
    mutable std::mutex lock;
    std::vector<std::string> shown;
    void Add(const std::string& caption, const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        shown.push_back(caption + "|" + text);
    }
#ifdef _WIN32
    std::atomic<bool> running{true};
    std::thread thread;

    // A message box of this process: a dialog with the static text 0xFFFF.
    static BOOL CALLBACK Visit(HWND window, LPARAM self) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char className[16] = {};
        GetClassNameA(window, className, sizeof(className));
        if (process != GetCurrentProcessId() || std::string(className) != "#32770" ||
            !IsWindowVisible(window) || GetDlgItem(window, 0xFFFF) == nullptr)
            return TRUE;
        char caption[512] = {}, text[2048] = {};
        GetWindowTextA(window, caption, sizeof(caption));
        GetDlgItemTextA(window, 0xFFFF, text, sizeof(text));
        reinterpret_cast<Watcher*>(self)->Add(caption, text);
        SendMessageA(window, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
#endif
};

#ifdef _WIN32
MessageBoxes::MessageBoxes() : watcher_(new Watcher) {
    Watcher* watcher = watcher_.get();
    watcher->thread = std::thread([watcher] {
        while (watcher->running) {
            EnumWindows(Watcher::Visit, reinterpret_cast<LPARAM>(watcher));
            Sleep(20);
        }
    });
}

MessageBoxes::~MessageBoxes() {
    watcher_->running = false;
    watcher_->thread.join();
}
#else
namespace {
MessageBoxes::Watcher* current = nullptr;
int Answer(void*, const char* text, const char* caption, unsigned) {
    if (current) current->Add(caption ? caption : "", text ? text : "");
    return 1;
}
}  // namespace

MessageBoxes::MessageBoxes() : watcher_(new Watcher) {
    current = watcher_.get();
    platform::SetMessageBoxHandler(Answer);
}

MessageBoxes::~MessageBoxes() {
    platform::SetMessageBoxHandler(nullptr);
    current = nullptr;
}
#endif

std::vector<std::string> MessageBoxes::Shown() const {
    std::lock_guard<std::mutex> guard(watcher_->lock);
    return watcher_->shown;
}

}  // namespace test_support
