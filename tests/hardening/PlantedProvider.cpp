// A library planted where a crypto library could be told to load a provider
// module from. Being loaded is all it takes: its entry point leaves the file
// "<its own path>.loaded" beside it, for a test to find.
#include <windows.h>

#include <cwchar>

namespace {

void LeaveMarker(HINSTANCE module) {
    constexpr wchar_t kSuffix[] = L".loaded";
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length + sizeof kSuffix / sizeof kSuffix[0] > MAX_PATH) return;
    std::wcscpy(path + length, kSuffix);
    HANDLE marker =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) LeaveMarker(module);
    return TRUE;
}
