#include "session/WindowFields.h"

#include <cwchar>
#include <new>

#include "resources/Resource.h"
#include "session/ModuleEntry.h"
#include "session/RequesterLine.h"
#include "session/Texts.h"

void PinField::Clear() {
    int length = GetWindowTextLengthW(field_);
    if (length > 0) {
        // The same length replaced in place, with no undo copy.
        std::unique_ptr<wchar_t[]> filler(new (std::nothrow) wchar_t[length + 1]);
        if (filler) {
            for (int i = 0; i < length; ++i) filler[i] = L'*';
            filler[length] = L'\0';
            overwriting_ = true;
            SendMessageW(field_, EM_SETSEL, 0, -1);
            SendMessageW(field_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(filler.get()));
            overwriting_ = false;
        }
    }
    SendMessageW(field_, EM_EMPTYUNDOBUFFER, 0, 0);
    SetWindowTextW(field_, L"");
    SendMessageW(field_, EM_EMPTYUNDOBUFFER, 0, 0);
}

namespace {

// One line above the text, the text field shorter by it: the signer is told
// what the marks in the text are before reading it.
void ShowMarksNotice(HWND window, HWND field) {
    RECT area = {};
    GetWindowRect(field, &area);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
    RECT line = {0, 0, 0, 18};  // two lines, in dialog units
    MapDialogRect(window, &line);
    const int height = line.bottom, width = area.right - area.left;
    HWND notice = CreateWindowExW(
        0, L"STATIC", texts::kMarksNotice, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, area.left,
        area.top, width, height, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_MARKS_NOTICE)), moduleInstance, nullptr);
    if (notice == nullptr) return;
    SendMessageW(notice, WM_SETFONT, SendMessageW(field, WM_GETFONT, 0, 0), FALSE);
    SetWindowPos(field, nullptr, area.left, area.top + height, width,
                 area.bottom - area.top - height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool ShowText(HWND window, std::unique_ptr<wchar_t[]> text, bool marked) {
    HWND field = GetDlgItem(window, IDC_TEXT);
    if (!text) return false;  // no display copy could be made
    const size_t length = std::wcslen(text.get());
    const BOOL set = SetWindowTextW(field, text.get());
    SecureZeroMemory(text.get(), length * sizeof(wchar_t));
    text.reset();
    if (marked) ShowMarksNotice(window, field);
    return set && static_cast<size_t>(GetWindowTextLengthW(field)) == length;
}

// The multi-line field keeps its text in a local memory handle, which it
// hands over: zeroed, it is swapped for an empty one and released here (the
// control owns the new one).
void WipeText(HWND window) {
    HWND field = GetDlgItem(window, IDC_TEXT);
    auto held = reinterpret_cast<HLOCAL>(SendMessageW(field, EM_GETHANDLE, 0, 0));
    if (held == nullptr) {
        SetWindowTextW(field, L"");
        return;
    }
    if (void* text = LocalLock(held)) {
        SecureZeroMemory(text, LocalSize(held));
        LocalUnlock(held);
    }
    HLOCAL empty = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(wchar_t));
    SendMessageW(field, EM_SETHANDLE, reinterpret_cast<WPARAM>(empty != nullptr ? empty : held), 0);
    if (empty != nullptr) LocalFree(held);
}

void ShowRequester(HWND window, const char* requester) {
    SetDlgItemTextW(window, IDC_REQUESTER, RequesterLine(requester).c_str());
}
