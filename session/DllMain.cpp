// Entry point of Penmark.dll.
#include "session/ModuleEntry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return HandleModuleNotification(instance, reason, reserved);
}
