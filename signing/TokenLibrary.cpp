#include "signing/TokenLibrary.h"

#include <cstdint>

#include "token/ParsedCertificates.h"
#include "token/TokenLibraryBinding.h"

void BindTokenLibraryIfUnbound() {
    BindProcessTokenLibrary();
}

void ReleaseTokenLibrary() {
    UnbindTokenLibrary(&tokenLibrary);
}

ResultCode TokenLibraryUse::Start() {
    if (initialiser_ != Initialiser::kNone) return RC_OK;
    if (!IsTokenLibraryBound(&tokenLibrary)) return RC_TOKEN_INIT_FAILED;
    CK_RV rv = tokenLibrary.C_Initialize(nullptr);
    if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        // The host's settings are the host's: its API mode is left as it is.
        initialiser_ = Initialiser::kHost;
        KeepParsedCertificates();
        return RC_OK;
    }
    if (rv != CKR_OK) return RC_TOKEN_INIT_FAILED;
    initialiser_ = Initialiser::kSession;
    KeepParsedCertificates();
    if (tokenLibrary.RVC_SetProperty != nullptr) {
        std::uint32_t apiMode = 0;
        tokenLibrary.RVC_SetProperty("ApiMode", &apiMode, sizeof(apiMode), 0, nullptr);
    }
    return RC_OK;
}

void TokenLibraryUse::End() {
    if (initialiser_ == Initialiser::kNone) return;
    const bool own = initialiser_ == Initialiser::kSession;
    ForgetParsedCertificates();
    initialiser_ = Initialiser::kNone;
    if (own && IsTokenLibraryBound(&tokenLibrary)) tokenLibrary.C_Finalize(nullptr);
}
