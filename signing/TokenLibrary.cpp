#include "signing/TokenLibrary.h"

#include <cstdint>

#include "token/TokenLibraryBinding.h"

void BindTokenLibraryIfUnbound() {
    BindProcessTokenLibrary();
}

void ReleaseTokenLibrary() {
    UnbindTokenLibrary(&tokenLibrary);
}

ResultCode TokenLibraryUse::Start() {
    if (initialised_) return RC_OK;
    if (!IsTokenLibraryBound(&tokenLibrary) || tokenLibrary.C_Initialize(nullptr) != CKR_OK)
        return RC_TOKEN_INIT_FAILED;
    initialised_ = true;
    if (tokenLibrary.RVC_SetProperty != nullptr) {
        std::uint32_t apiMode = 0;
        tokenLibrary.RVC_SetProperty("ApiMode", &apiMode, sizeof(apiMode), 0, nullptr);
    }
    return RC_OK;
}

void TokenLibraryUse::End() {
    if (!initialised_) return;
    initialised_ = false;
    if (IsTokenLibraryBound(&tokenLibrary)) tokenLibrary.C_Finalize(nullptr);
}
