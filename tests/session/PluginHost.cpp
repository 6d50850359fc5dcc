/*
 * Runs one of the plug-in's two signing exports on a thread of its own, so that the test's thread
 * can drive the signing window meanwhile. The constructor starts the call, Ready waits for a
 * window that can be used, and Wait joins the thread before it reads the results that thread
 * wrote. SignThroughWindow does all of this in one go.
 */
#include "tests/session/PluginHost.h"

#include <cstring>
#include <vector>

#include "resources/Resource.h"

namespace session_testing {
namespace {

using SigningExport = int(__cdecl*)(const char*, const char*, char*, int*);
constexpr size_t kBufferSize = 64 * 1024;

SigningExport Export(Kind kind) {
    const char* name =
        kind == Kind::Identity ? "GetIdentityTextSignature" : "GetUtilityTextSignature";
    return reinterpret_cast<SigningExport>(reinterpret_cast<void*>(GetProcAddress(Plugin(), name)));
}

}  // namespace

HMODULE Plugin() {
    static HMODULE plugin = LoadLibraryW(L"Penmark.dll");
    return plugin;
}

SessionRun::SessionRun(Kind kind, std::string text, const char* fileName)
    : text_(std::move(text)),
      fileName_(fileName ? fileName : ""),
      hasFileName_(fileName != nullptr),
      buffer_(kBufferSize, '#') {
    SigningExport sign = Export(kind);
    thread_ = std::thread([this, sign] {
        hostThread_ = GetCurrentThreadId();
        result_ =
            sign(text_.c_str(), hasFileName_ ? fileName_.c_str() : nullptr, &buffer_[0], &length_);
        MSG quit = {};
        // Looked for on the host thread, since a WM_QUIT still pending after the export returns
        // sits in that thread's own queue.
        quitWaiting_ = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        quitCode_ = quit.wParam;
    });
}

SessionRun::~SessionRun() {
    // A std::thread destroyed unjoined ends the process; this blocks until the export returns.
    if (!joined_) Wait();
}

HWND SessionRun::Window() {
    return driver::WaitForWindow(driver::kSigningCaption);
}

HWND SearchedWindow() {
    HWND window = driver::WaitForWindow(driver::kSigningCaption);
    if (window == nullptr) return nullptr;
    bool ready = driver::WaitUntil([&] {
        return !driver::Inspect(window, IDC_PROGRESS).visible &&
               driver::Inspect(window, IDCANCEL).enabled;
    });
    return ready ? window : nullptr;
}

HWND SessionRun::Ready() {
    return SearchedWindow();
}

Outcome SessionRun::Wait() {
    if (!joined_) {
        thread_.join();
        joined_ = true;
    }
    Outcome outcome;
    outcome.result = result_;
    outcome.length = length_;
    // One changed byte is enough: an export that writes only a NUL at the front gives untouched
    // false and an empty signature.
    outcome.untouched = length_ == -7 && buffer_.find_first_not_of('#') == std::string::npos;
    outcome.quitWaiting = quitWaiting_;
    outcome.quitCode = quitCode_;
    if (!outcome.untouched) outcome.signature = buffer_.c_str();
    return outcome;
}

Outcome SignThroughWindow(Kind kind, const std::string& text, const std::string& pin) {
    SessionRun run(kind, text);
    HWND window = run.Ready();
    if (window == nullptr) {
        Outcome none;
        return none;  // the run's end waits for the export
    }
    driver::Type(window, IDC_PIN, pin);
    driver::Click(window, IDOK);
    return run.Wait();
}

void SessionRun::PostQuitToHost(WPARAM exitCode) {
    // Call it once the window is up: the host thread stores its id just before it enters the
    // export.
    PostThreadMessageW(hostThread_, WM_QUIT, exitCode, 0);
}

}  // namespace session_testing
