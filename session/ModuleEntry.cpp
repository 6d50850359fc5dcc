#include "session/ModuleEntry.h"

#include "token/TokenLibraryBinding.h"

HINSTANCE moduleInstance = nullptr;

BOOL HandleModuleNotification(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    moduleInstance = instance;
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) UnbindTokenLibrary(&tokenLibrary);
    return TRUE;
}
