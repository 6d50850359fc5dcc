#include "signing/TokenLibrary.h"

#include <cstdint>

#include "token/TokenLibraryBinding.h"

ResultCode StartTokenLibrary() {
    if (!IsTokenLibraryBound(&tokenLibrary) || tokenLibrary.C_Initialize(nullptr) != CKR_OK)
        return RC_TOKEN_INIT_FAILED;
    if (tokenLibrary.RVC_SetProperty != nullptr) {
        std::uint32_t apiMode = 0;
        tokenLibrary.RVC_SetProperty("ApiMode", &apiMode, sizeof(apiMode), 0, nullptr);
    }
    return RC_OK;
}

void FinalizeTokenLibrary() {
    if (IsTokenLibraryBound(&tokenLibrary)) tokenLibrary.C_Finalize(nullptr);
}
