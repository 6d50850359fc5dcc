// One signing call through either interface of the real DLL, on a thread of
// its own as on a host's calling thread, for tests that take the same steps
// through both: the original export of the kind, or PenmarkSignText (SHA-256,
// DER out). A call whose window does not end as asked is cancelled, so that a
// failing test does not wait for ever.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "penmark.h"
#include "tests/session/PluginHost.h"
#include "tests/session/TextSession.h"
#include "tests/support/Signatures.h"

namespace session_testing {

enum class Interface { kOriginal, kSignText };

inline const char* NameOf(Interface interface) {
    return interface == Interface::kOriginal ? "original" : "PenmarkSignText";
}

struct CallResult {
    int result = -1;
    std::vector<unsigned char> der;  // the signature, on RC_OK
    std::string box;                 // the text of a message box that came instead
};

class InterfaceCall {
  public:
    InterfaceCall(Interface interface, Kind kind, const std::string& text) {
        if (interface == Interface::kOriginal)
            original_.emplace(kind, text);
        else
            signText_.emplace(
                text, PENMARK_DIGEST_SHA256, PENMARK_FLAG_DER_OUTPUT,
                kind == Kind::Identity ? PENMARK_KIND_IDENTITY : PENMARK_KIND_UTILITY);
    }

    // The window once Ready (null when it never is).
    HWND Ready() { return original_ ? original_->Ready() : signText_->Ready(""); }

    // Presses Sign and waits for the call. A message box in place of the end
    // is answered and the window cancelled; its text is kept.
    CallResult SignAndWait(HWND window) {
        driver::Click(window, IDOK);
        CallResult out;
        driver::MessageBoxSeen box;
        driver::WaitUntil([&] {
            if (!IsWindow(window)) return true;
            box = driver::WaitForMessageBox(std::chrono::milliseconds(0));
            return box.window != nullptr;
        });
        if (IsWindow(window)) {
            if (box.window != nullptr) {
                out.box = box.text;
                driver::Answer(box);
            }
            driver::Click(window, IDCANCEL);
        }
        if (original_) {
            Outcome outcome = original_->Wait();
            out.result = outcome.result;
            if (outcome.result == RC_OK) out.der = test_support::DecodeBase64(outcome.signature);
        } else {
            Returned returned = signText_->Wait();
            out.result = returned.result;
            out.der = returned.bytes;
        }
        return out;
    }

  private:
    std::optional<SessionRun> original_;
    std::optional<TextSession> signText_;
};

}  // namespace session_testing
