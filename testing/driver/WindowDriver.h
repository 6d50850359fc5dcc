// Drives the plug-in's windows from a second thread, as a person would: finds
// a window of this process by caption, reads its controls' texts and states,
// types into an edit, picks a line of a list, presses buttons, and reads and
// answers message boxes and the save dialog. Nothing in the plug-in knows.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace driver {

constexpr const char* kSigningCaption = "Kelvane Penmark - Confirm Data to be Signed";

// Windows are looked for in this process only, unless told to look in the
// processes of a program given by its file name ("penmark-sign.exe").
void SearchProgram(const std::string& fileName);

// A top-level dialog of this process with that caption, visible; null if none
// appears within the timeout.
HWND WaitForWindow(const std::string& caption,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
// True once no such window is there any more, within the timeout.
bool WaitForWindowGone(const std::string& caption,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

struct Control {
    std::string text;
    bool visible = false;
    bool enabled = false;
};
Control Inspect(HWND window, int id);

// Waits until the predicate holds for the window (polling), within the timeout.
template <class Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        Sleep(20);
    }
    return predicate();
}

// Types text into an edit, one WM_CHAR a character, as the keyboard would.
void Type(HWND window, int id, const std::string& text);
// The same with characters beyond the system code page.
void Type(HWND window, int id, const std::wstring& text);
// Clicks a button (posted: what the click starts may show boxes of its own).
void Click(HWND window, int id);
// The lines of a drop-down list and the selected one.
std::vector<std::string> ListLines(HWND window, int id);
int ListSelection(HWND window, int id);
// Picks a line of a drop-down list and tells the window, as a user's pick does.
void PickLine(HWND window, int id, int line);
// Position of a progress bar.
int ProgressPosition(HWND window, int id);
// Posts a key press (down and up) to a window.
void PressKey(HWND window, WPARAM key);

// The keyboard as a person uses it: keys go through the platform's input
// injection to whichever control has the focus. Typing sends each character
// as a key; Key presses one virtual key, with Shift held when asked.
void TypeKeys(const std::string& text);
void Key(WORD virtualKey, bool shift = false);
// The id of the control that has the keyboard focus in the window's thread
// (0 when none has it), once the keys sent so far have been handled.
int FocusedControl(HWND window);

// A message box of this process (a dialog with the static text 0xFFFF).
struct MessageBoxSeen {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    bool topmost = false;
};
// Waits for a message box and returns what it says; window null if none came.
MessageBoxSeen WaitForMessageBox(std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Presses the box's OK button.
void Answer(const MessageBoxSeen& box);
// Whether `upper` comes before `lower` in the window order of the screen (is
// drawn above it).
bool IsAbove(HWND upper, HWND lower);

// In the (old-style) save dialog: types the file name (UTF-8, so that any
// character can be typed) and presses Save; true once the dialog has closed, or
// has asked whether to replace the file (ConfirmReplace answers).
bool SaveAs(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Cancels the save dialog.
bool CancelSaveAs(std::chrono::milliseconds timeout = std::chrono::seconds(20));
// The file name the save dialog shows, in UTF-8.
std::string SaveDialogFileName(std::chrono::milliseconds timeout = std::chrono::seconds(20));
// The message box that a save dialog's Save may bring up ("... already exists.
// Do you want to replace it?"), answered Yes; false when none comes.
bool ConfirmReplace(std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Saves a picture of the window as the screen shows it (24-bit BMP).
bool SaveScreenshot(HWND window, const std::string& path);

}  // namespace driver
