#include "testing/driver/WindowDriver.h"

#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "session/Texts.h"

namespace driver {
namespace {

constexpr int kMessageBoxText = 0xFFFF;
constexpr int kSaveFileNameEdit = 0x47C;

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof(name));
    return name;
}

std::string TextOf(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    GetWindowTextA(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

struct Search {
    std::string caption;
    bool messageBox;
    HWND found = nullptr;
};

// Empty: this process; otherwise the file name of the program whose windows count.
std::string programName;

std::string ProgramOf(DWORD process) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle == nullptr) return "";
    char path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    BOOL ok = QueryFullProcessImageNameA(handle, 0, path, &length);
    CloseHandle(handle);
    if (!ok) return "";
    std::string full(path, length);
    return full.substr(full.find_last_of("\\/") + 1);
}

bool OfInterest(DWORD process) {
    if (programName.empty()) return process == GetCurrentProcessId();
    return _stricmp(ProgramOf(process).c_str(), programName.c_str()) == 0;
}

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (!OfInterest(process) || ClassOf(window) != "#32770" || !IsWindowVisible(window))
        return TRUE;
    bool isBox = GetDlgItem(window, kMessageBoxText) != nullptr;
    if (search->messageBox ? isBox : (!isBox && TextOf(window) == search->caption)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND Find(const std::string& caption, bool messageBox) {
    Search search{caption, messageBox};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindSaveDialog() {
    HWND found = nullptr;
    WaitUntil([&] {
        Search search{texts::kSaveAsTitle, false};
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        found =
            search.found && GetDlgItem(search.found, kSaveFileNameEdit) ? search.found : nullptr;
        return found != nullptr;
    });
    return found;
}

}  // namespace

void SearchProgram(const std::string& fileName) {
    programName = fileName;
}

HWND WaitForWindow(const std::string& caption, std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = Find(caption, false)) != nullptr; }, timeout);
    return found;
}

bool WaitForWindowGone(const std::string& caption, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return Find(caption, false) == nullptr; }, timeout);
}

Control Inspect(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    Control seen;
    if (control == nullptr) return seen;
    seen.text = TextOf(control);
    seen.visible = IsWindowVisible(control) != FALSE;
    seen.enabled = IsWindowEnabled(control) != FALSE;
    return seen;
}

void Type(HWND window, int id, const std::string& text) {
    HWND edit = GetDlgItem(window, id);
    for (char c : text) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void Type(HWND window, int id, const std::wstring& text) {
    HWND edit = GetDlgItem(window, id);
    for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

void Click(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

std::vector<std::string> ListLines(HWND window, int id) {
    std::vector<std::string> lines;
    int count = static_cast<int>(SendDlgItemMessageA(window, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        int length = static_cast<int>(SendDlgItemMessageA(window, id, CB_GETLBTEXTLEN, i, 0));
        std::string line(static_cast<size_t>(length) + 1, '\0');
        SendDlgItemMessageA(window, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&line[0]));
        line.resize(static_cast<size_t>(length));
        lines.push_back(line);
    }
    return lines;
}

int ListSelection(HWND window, int id) {
    return static_cast<int>(SendDlgItemMessageA(window, id, CB_GETCURSEL, 0, 0));
}

void PickLine(HWND window, int id, int line) {
    SendDlgItemMessageA(window, id, CB_SETCURSEL, line, 0);
    // CB_SETCURSEL sends no notification; a user's pick does.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

int ProgressPosition(HWND window, int id) {
    return static_cast<int>(SendDlgItemMessageW(window, id, PBM_GETPOS, 0, 0));
}

void PressKey(HWND window, WPARAM key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

namespace {

void SendKeyEvent(WORD virtualKey, wchar_t character, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = character;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

// Lets the window's thread take what was sent before anyone looks.
void Settle() {
    Sleep(150);
}

}  // namespace

void TypeKeys(const std::string& text) {
    for (char c : text) {
        wchar_t character = static_cast<unsigned char>(c);
        SendKeyEvent(0, character, KEYEVENTF_UNICODE);
        SendKeyEvent(0, character, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
        Sleep(10);
    }
    Settle();
}

void Key(WORD virtualKey, bool shift) {
    if (shift) SendKeyEvent(VK_SHIFT, 0, 0);
    SendKeyEvent(virtualKey, 0, 0);
    SendKeyEvent(virtualKey, 0, KEYEVENTF_KEYUP);
    if (shift) SendKeyEvent(VK_SHIFT, 0, KEYEVENTF_KEYUP);
    Settle();
}

int FocusedControl(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ||
        info.hwndFocus == nullptr)
        return 0;
    // The list's own parts (its edit, its drop-down) count as the list.
    for (HWND control = info.hwndFocus; control != nullptr; control = GetParent(control))
        if (GetParent(control) == window) return GetDlgCtrlID(control);
    return 0;
}

MessageBoxSeen WaitForMessageBox(std::chrono::milliseconds timeout) {
    MessageBoxSeen box;
    WaitUntil([&] { return (box.window = Find("", true)) != nullptr; }, timeout);
    if (box.window == nullptr) return box;
    box.owner = GetWindow(box.window, GW_OWNER);
    box.caption = TextOf(box.window);
    box.text = TextOf(GetDlgItem(box.window, kMessageBoxText));
    box.topmost = (GetWindowLongW(box.window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    return box;
}

void Answer(const MessageBoxSeen& box) {
    PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    WaitUntil([&] { return !IsWindow(box.window); });
}

bool IsAbove(HWND upper, HWND lower) {
    for (HWND next = GetWindow(upper, GW_HWNDNEXT); next != nullptr;
         next = GetWindow(next, GW_HWNDNEXT))
        if (next == lower) return true;
    return false;
}

namespace {

std::wstring Wide(const std::string& utf8) {
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], length);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], length, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

// A message box the save dialog has put up over itself, or null.
HWND BoxOver(HWND dialog) {
    HWND box = Find("", true);
    return box != nullptr && GetWindow(box, GW_OWNER) == dialog ? box : nullptr;
}

HWND lastSaveDialog = nullptr;  // the one SaveAs pressed Save in

}  // namespace

bool SaveAs(const std::string& path, std::chrono::milliseconds) {
    HWND dialog = FindSaveDialog();
    if (dialog == nullptr) return false;
    lastSaveDialog = dialog;
    SetDlgItemTextW(dialog, kSaveFileNameEdit, Wide(path).c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return WaitUntil([&] { return !IsWindow(dialog) || BoxOver(dialog) != nullptr; });
}

bool ConfirmReplace(std::chrono::milliseconds timeout) {
    HWND dialog = lastSaveDialog;
    HWND box = nullptr;
    if (!WaitUntil([&] { return IsWindow(dialog) && (box = BoxOver(dialog)) != nullptr; }, timeout))
        return false;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    return WaitUntil([&] { return !IsWindow(dialog); }, timeout);
}

bool CancelSaveAs(std::chrono::milliseconds) {
    HWND dialog = FindSaveDialog();
    if (dialog == nullptr) return false;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return WaitUntil([&] { return !IsWindow(dialog); });
}

std::string SaveDialogFileName(std::chrono::milliseconds) {
    HWND dialog = FindSaveDialog();
    if (dialog == nullptr) return "(no dialog)";
    HWND edit = GetDlgItem(dialog, kSaveFileNameEdit);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(edit, &text[0], static_cast<int>(text.size()))));
    return Utf8(text);
}

bool SaveScreenshot(HWND window, const std::string& path) {
    RECT area;
    if (!GetWindowRect(window, &area)) return false;
    int width = area.right - area.left, height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // What the screen shows there: the window is topmost.
    bool copied =
        BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != FALSE;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
              DIB_RGB_COLORS);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied) return false;
    BITMAPFILEHEADER file = {0x4D42,
                             static_cast<DWORD>(sizeof(file) + sizeof(header) + pixels.size()), 0,
                             0, sizeof(file) + sizeof(header)};
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::fwrite(&file, sizeof(file), 1, out);
    std::fwrite(&header, sizeof(header), 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
    return true;
}

}  // namespace driver
