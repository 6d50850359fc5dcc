// One call of PenmarkSignText through the real DLL on a thread of its own, as
// on a host's calling thread, while the test acts on the window.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "penmark.h"
#include "resources/Resource.h"
#include "tests/session/PluginHost.h"

namespace session_testing {

using SignTextExport = int(__cdecl*)(const PENMARK_SIGN_REQUEST*, unsigned char**, unsigned int*);
using FreeExport = void(__cdecl*)(unsigned char*);

inline SignTextExport SignText() {
    return reinterpret_cast<SignTextExport>(
        reinterpret_cast<void*>(GetProcAddress(Plugin(), "PenmarkSignText")));
}

inline FreeExport FreeSignature() {
    return reinterpret_cast<FreeExport>(
        reinterpret_cast<void*>(GetProcAddress(Plugin(), "PenmarkFreeSignature")));
}

// The folder where the program leaves its signatures for the command-line
// verifiers, emptied at its first use: what a run whose cases had other names
// (and another test CA) left is not verified again.
inline const char* OutputFolder() {
    static const bool emptied = [] {
        std::filesystem::remove_all("outputs");
        return std::filesystem::create_directories("outputs");
    }();
    (void)emptied;
    return "outputs";
}

// What the host got back, copied out before the memory went back through the export.
struct Returned {
    int result = -1;
    std::vector<unsigned char> bytes;
    unsigned int length = 0;
    bool nullOnFailure = false;  // pointer NULL and length 0 after a failure
    bool terminated = false;     // a NUL after the last byte
    bool fromProcessHeap = false;
};

// What a request asks beside its text.
struct RequestFields {
    int digest = PENMARK_DIGEST_SHA256;
    unsigned int flags = 0;
    int kind = PENMARK_KIND_IDENTITY;
    std::optional<std::string> requester;  // none: NULL
    std::optional<std::string> language;
};

// One call of PenmarkSignText on a thread of its own, as on a host's calling
// thread, while the test acts on the window.
class TextSession {
  public:
    TextSession(std::string text, int digest, unsigned int flags, int kind = PENMARK_KIND_IDENTITY)
        : TextSession(std::move(text), RequestFields{digest, flags, kind, {}, {}}) {}
    TextSession(std::string text, RequestFields fields)
        : text_(std::move(text)), fields_(std::move(fields)) {
        request_.size = sizeof(request_);
        request_.kind = fields_.kind;
        request_.text = reinterpret_cast<const unsigned char*>(text_.data());
        request_.textLength = static_cast<unsigned int>(text_.size());
        request_.fileName = nullptr;
        request_.digest = fields_.digest;
        request_.flags = fields_.flags;
        request_.requester = fields_.requester ? fields_.requester->c_str() : nullptr;
        request_.language = fields_.language ? fields_.language->c_str() : nullptr;
        SignTextExport sign = SignText();
        called_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this, sign] {
            signature_ = reinterpret_cast<unsigned char*>(1);
            length_ = 77;
            result_ = sign(&request_, &signature_, &length_);
        });
    }
    ~TextSession() {
        if (thread_.joinable()) thread_.join();
    }

    HWND Ready(const std::string& pin) {
        HWND window = driver::WaitForWindow(driver::kSigningCaption);
        if (window == nullptr) return nullptr;
        bool ready = driver::WaitUntil([&] {
            return !driver::Inspect(window, IDC_PROGRESS).visible &&
                   driver::Inspect(window, IDCANCEL).enabled;
        });
        if (!ready) return nullptr;
        ready_ = std::chrono::steady_clock::now();
        if (!pin.empty()) driver::Type(window, IDC_PIN, pin);
        return window;
    }

    // From the call until Ready was seen (polled every 20 ms).
    std::chrono::milliseconds UntilReady() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(ready_ - called_);
    }

    Returned Wait() {
        thread_.join();
        Returned out;
        out.result = result_;
        out.length = length_;
        if (result_ != RC_OK) {
            out.nullOnFailure = signature_ == nullptr && length_ == 0;
            return out;
        }
        out.bytes.assign(signature_, signature_ + length_);
        out.terminated = signature_[length_] == 0;
        out.fromProcessHeap = HeapSize(GetProcessHeap(), 0, signature_) >= length_ + 1;
        FreeSignature()(signature_);
        return out;
    }

  private:
    std::string text_;
    RequestFields fields_;
    PENMARK_SIGN_REQUEST request_ = {};
    std::chrono::steady_clock::time_point called_, ready_;
    unsigned char* signature_ = nullptr;
    unsigned int length_ = 0;
    int result_ = -1;
    std::thread thread_;
};

// The text a control of the window holds, in UTF-16.
inline std::wstring ControlText(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(control, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

// UTF-16 code units as hex, for messages that show what differs.
inline std::string Hex(const std::wstring& text) {
    std::string out;
    char unit[8];
    for (wchar_t c : text) {
        std::snprintf(unit, sizeof(unit), "%04X ", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

}  // namespace session_testing
