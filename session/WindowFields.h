// The signing window's two edit fields and what they hold: the PIN typed,
// and the display copy of the host's text. Whatever they held is wiped
// before the field lets it go.
#pragma once

#include <windows.h>

#include <memory>

#include "session/PinBuffer.h"

class PinField {
  public:
    explicit PinField(HWND field) : field_(field) {}

    int Length() const { return GetWindowTextLengthW(field_); }
    // While Clear overwrites the PIN the field reports changes that are no
    // PIN the window should react to.
    bool Overwriting() const { return overwriting_; }
    // Empties the field; what it held is overwritten in its own buffer first
    // and its undo buffer emptied.
    void Clear();
    // The PIN as the token takes it; false when it cannot be converted.
    bool Read(PinBuffer& pin, PinEncoding encoding) const { return pin.Read(field_, encoding); }

  private:
    HWND field_;
    bool overwriting_ = false;
};

// The text field takes the display copy, which is wiped and released once
// the field holds its own; with `marked`, a notice above the text says what
// the marks are. False when the field could not take the whole text (the
// control may report success and hold less).
bool ShowText(HWND window, std::unique_ptr<wchar_t[]> text, bool marked);

// Empties the text field, its buffer wiped first.
void WipeText(HWND window);

// The second interface's line of who asks (RequesterLine.h).
void ShowRequester(HWND window, const char* requester);
