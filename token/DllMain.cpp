// Entry point of Penmark.dll.
#include "token/ModuleEntry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return HandleModuleNotification(instance, reason, reserved);
}
