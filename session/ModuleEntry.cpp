#include "session/ModuleEntry.h"

#include "signing/TokenLibrary.h"

HINSTANCE moduleInstance = nullptr;

BOOL HandleModuleNotification(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    moduleInstance = instance;
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ReleaseTokenLibrary();
    return TRUE;
}
