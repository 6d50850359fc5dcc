#include "session/SaveAs.h"

#include <commdlg.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "session/ModuleEntry.h"
#include "session/SavedFile.h"
#include "session/Texts.h"

namespace {

// The longest path the file calls take (in the \\?\ form), with its NUL.
constexpr DWORD kPathCapacity = 32768;

// One of our texts (in the code page) as the wide calls take it.
std::wstring Widen(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

// The dialog starts with the host's suggested name, from the system code page;
// empty when there is none or it does not fit.
void Suggest(const char* fileName, wchar_t* name) {
    name[0] = L'\0';
    if (fileName != nullptr &&
        MultiByteToWideChar(CP_ACP, 0, fileName, -1, name, static_cast<int>(kPathCapacity)) == 0)
        name[0] = L'\0';
}

// The file the user chose; false when they cancelled (or the dialog failed).
bool ChooseFile(HWND owner, const char* suggested, std::wstring& chosen) {
    std::unique_ptr<wchar_t[]> name(new (std::nothrow) wchar_t[kPathCapacity]);
    if (!name) return false;
    Suggest(suggested, name.get());
    const std::wstring title = Widen(texts::kSaveAsTitle);
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.hInstance = moduleInstance;
    dialog.lpstrFile = name.get();
    dialog.nMaxFile = kPathCapacity;
    dialog.lpstrTitle = title.c_str();
    // The current folder is the host's: the dialog leaves it as it found it.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return false;
    chosen = name.get();
    return true;
}

// What the system says of an error, without its line break; its number when it
// has no text for it.
std::wstring SystemReason(DWORD error) {
    wchar_t* said = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&said), 0, nullptr);
    std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(said, &LocalFree);
    std::wstring reason = length > 0 ? std::wstring(said, length) : std::wstring();
    while (!reason.empty() &&
           (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    if (!reason.empty()) return reason;
    char code[64];
    std::snprintf(code, sizeof(code), texts::kSystemErrorCode, static_cast<unsigned long>(error));
    return Widen(code);
}

// The box's text: what failed, the file's name and, but for a name that is no
// file's, the system's reason and, after a write, what became of the part
// written, each in a paragraph of its own.
std::wstring FailureText(const SaveResult& result, const std::wstring& path) {
    if (result.failure == SaveFailure::kNotAFile)
        return Widen(texts::kSaveNotAFile) + L"\n\n" + path;
    const bool opening = result.failure == SaveFailure::kOpen;
    std::wstring text = Widen(opening ? texts::kCannotSave : texts::kCannotWriteSave);
    text += L"\n\n" + path + L"\n\n" + SystemReason(result.error);
    if (!opening)
        text += L"\n\n" + Widen(result.partLeft ? texts::kSavePartLeft : texts::kSavePartRemoved);
    return text;
}

// Owned by the signing window, which it disables while it is open; topmost, or
// it would open behind that window.
void ShowFailure(HWND owner, const SaveResult& result, const std::wstring& path) {
    MessageBoxW(owner, FailureText(result, path).c_str(), Widen(texts::kCannotSaveCaption).c_str(),
                MB_OK | MB_TOPMOST);
}

}  // namespace

void SaveHostText(HWND owner, const HostRequest& request) {
    std::wstring path;
    if (!ChooseFile(owner, request.fileName, path)) return;
    SaveResult result = SaveBytes(path, request.text, request.textLength);
    if (result.failure != SaveFailure::kNone) ShowFailure(owner, result, path);
}
