// How the signing window looks in a state: every show, enable, label and
// focus decision of its controls, in one place. The window's view
// (session/WindowView.h) puts a look on the screen.
#pragma once

#include <string>

#include "session/window/WindowState.h"

namespace window {

struct ControlLook {
    bool visible = false;
    bool enabled = false;
};

// What the single certificate's field says.
enum class FieldText { kInitializing, kInsertCard, kEntry, kSearching, kCannotStart };

// Where the keyboard goes when the look asks for it.
enum class FocusTarget { kPin, kSign, kCancel };

// The second interface's facts of the chosen certificate, and its Details.
struct FactsLook {
    ControlLook area;     // the facts' lines
    ControlLook details;  // the button that opens the system's viewer
    CertificateFacts facts;
};

struct WindowLook {
    ControlLook certificateField, certificateList, progress, pin, sign, cancel, saveAs;
    FieldText fieldText = FieldText::kInitializing;
    std::string pinGroup;               // the PIN group's label
    const char* cancelLabel = nullptr;  // Cancel's, or Close's when nothing else can be done
    FactsLook facts;
    // Why the session cannot start, in words (a printf format of its code); null when it can.
    const char* notice = nullptr;
    ResultCode noticeCode = RC_OK;
    int progressPosition = 0;
    int listSelection = -1;
    FocusTarget focus = FocusTarget::kCancel;
    int focusRequest = 0;           // a new value: the keyboard goes to `focus` ...
    bool focusUnlessMoved = false;  // ... unless the signer put it elsewhere meanwhile
};

// The progress bar's range, its steps of a second, and where it stops until
// the search answers.
constexpr int kProgressRange = 20;
constexpr int kProgressCap = 16;

WindowLook LookOf(const WindowState& state);

}  // namespace window
