#include "tests/session/PluginHost.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "resources/Resource.h"

namespace session_testing {
namespace {

using SigningExport = int(__cdecl*)(const char*, const char*, char*, int*);
constexpr size_t kBufferSize = 64 * 1024;

SigningExport Export(Kind kind) {
    const char* name = kind == Kind::Identity ? "GetIdentityTextSignature" : "GetUtilityTextSignature";
    return reinterpret_cast<SigningExport>(reinterpret_cast<void*>(GetProcAddress(Plugin(), name)));
}

}  // namespace

HMODULE Plugin() {
    static HMODULE plugin = LoadLibraryW(L"Penmark.dll");
    return plugin;
}

SessionRun::SessionRun(Kind kind, std::string text, const char* fileName)
    : text_(std::move(text)),
      fileName_(fileName ? fileName : ""),
      hasFileName_(fileName != nullptr),
      buffer_(kBufferSize, '#') {
    SigningExport sign = Export(kind);
    thread_ = std::thread([this, sign] {
        result_ = sign(text_.c_str(), hasFileName_ ? fileName_.c_str() : nullptr, &buffer_[0], &length_);
    });
}

SessionRun::~SessionRun() {
    if (!joined_) Wait();
}

HWND SessionRun::Window() { return driver::WaitForWindow(driver::kSigningCaption); }

HWND SessionRun::Ready() {
    HWND window = Window();
    if (window == nullptr) return nullptr;
    bool ready = driver::WaitUntil([&] {
        return !driver::Inspect(window, IDC_PROGRESS).visible && driver::Inspect(window, IDCANCEL).enabled;
    });
    return ready ? window : nullptr;
}

Outcome SessionRun::Wait() {
    if (!joined_) {
        thread_.join();
        joined_ = true;
    }
    Outcome outcome;
    outcome.result = result_;
    outcome.length = length_;
    outcome.untouched = length_ == -7 && buffer_.find_first_not_of('#') == std::string::npos;
    if (!outcome.untouched) outcome.signature = buffer_.c_str();
    return outcome;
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
    bool copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != FALSE;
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
    BITMAPFILEHEADER file = {0x4D42, static_cast<DWORD>(sizeof(file) + sizeof(header) + pixels.size()), 0, 0,
                             sizeof(file) + sizeof(header)};
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::fwrite(&file, sizeof(file), 1, out);
    std::fwrite(&header, sizeof(header), 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
    return true;
}

}  // namespace session_testing
