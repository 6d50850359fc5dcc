// The boxes the signing window shows: each owned by the window (which is
// disabled while it is open) and above it; and, as the window ends, the
// closing of any box still open over it.
#pragma once

#include <windows.h>

#include "session/window/WindowState.h"

// A box with the message's text (the unreadable certificate's with its slot
// and code, a certificate's dates' with the date) and an OK button.
void TellInBox(HWND window, const window::Command& tell);

// The last-try question: Yes goes on with the attempt; No, the default, keeps
// the card as it is. A box closed by the window's ending says No.
bool ConfirmLastTry(HWND window);

// Closes the dialogs and boxes the window owns (the save dialog, a question
// still open, the certificate viewer), as cancelled.
void CloseOwnedBoxes(HWND window);
