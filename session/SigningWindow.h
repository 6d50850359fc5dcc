// The signing window: the controller of a signing session.
#pragma once

#include <windows.h>

#include "token/Pkcs11.h"

// The window's handler. Called with no window for the hand-over deliveries
// SDM_SET_TEXT, SDM_SET_OUTPUT and SDM_SET_KIND, made before the window exists.
INT_PTR CALLBACK SigningDialogProc(HWND window, UINT message, WPARAM first, LPARAM second);

// Sets the PIN controls for the chosen token; 1 when it reads the PIN on its
// own keypad, else 0.
int UpdatePinEntryMode(HWND window, const CK_SLOT_ID* slotIds, int certificateCount,
                       int isIdentity, int keyFlag);

// The PIN label for a key flag: "Identity PIN", "Utility PIN" or "Token PIN".
const char* PinLabel(int isIdentity, int keyFlag);

// The entry the user has chosen: 0 with one entry, else the list's selection
// (-1 when there is none).
int ChosenEntry(HWND window, int certificateCount);

// Ends the window with the session's result.
void EndSession(HWND window, int code);

// Shows or hides, enables or disables one control.
void ShowControl(HWND window, int id, bool shown);
void EnableControl(HWND window, int id, bool enabled);
