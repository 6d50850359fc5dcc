#include "session/ModuleEntry.h"

#include <openssl/crypto.h>

#include "signing/TokenLibrary.h"

HINSTANCE moduleInstance = nullptr;

BOOL HandleModuleNotification(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    moduleInstance = instance;
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ReleaseTokenLibrary();
    // The linked-in libcrypto's state for a host thread that called in (its
    // error queue, its random generators) goes with the thread: a host that
    // signs from a new thread each time leaves nothing behind.
    if (reason == DLL_THREAD_DETACH) OPENSSL_thread_stop();
    return TRUE;
}
