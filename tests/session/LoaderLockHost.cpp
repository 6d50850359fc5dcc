// A DLL that signs from its DllMain, as a host should never do: the call is
// made while the loader lock is held, so no thread can begin meanwhile. The
// plug-in is loaded by the test program first; the result waits here.
#include <windows.h>

namespace {

int result = -1;
char signature[64 * 1024];

}  // namespace

extern "C" __declspec(dllexport) int LoaderLockResult() {
    return result;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    using Sign = int(__cdecl*)(const char*, const char*, char*, int*);
    HMODULE plugin = GetModuleHandleW(L"Penmark.dll");
    auto sign = reinterpret_cast<Sign>(
        reinterpret_cast<void*>(GetProcAddress(plugin, "GetIdentityTextSignature")));
    int length = static_cast<int>(sizeof(signature));
    if (sign != nullptr)
        result = sign("Signed under the loader lock.", nullptr, signature, &length);
    return TRUE;
}
