#include "signing/TokenLibrary.h"

#include <cstdint>

#include "token/ParsedCertificates.h"
#include "token/TokenLibraryBinding.h"
#include "trace/Trace.h"

namespace {

// What the trace says of a library that is not bound.
const char* UnboundMessage(const BindFailure& failure) {
    if (failure.entriesMissing) return "Start:: Ravelin.dll Lacks Required Functions\n";
    switch (failure.load) {
        case platform::LoadFailure::kOtherArchitecture:
            return "Start:: Ravelin.dll Is Of The Wrong Architecture\n";
        case platform::LoadFailure::kNotLoaded:
            return "Start:: Ravelin.dll Not Loaded\n";
        case platform::LoadFailure::kNotFound:
            return "Start:: Ravelin.dll Not Found\n";
        default:
            return "Start:: Ravelin.dll Not Bound\n";
    }
}

// A session that finds no usable library says why; a started one costs no
// trace call.
ResultCode InitFailed(const char* message) {
    ResultCode result = RC_TOKEN_INIT_FAILED;
    TracedFunction trace("TokenLibrary", "Start", &result);
    trace.Message(message);
    return result;
}

}  // namespace

void BindTokenLibraryIfUnbound() {
    BindProcessTokenLibrary();
}

void ReleaseTokenLibrary() {
    UnbindTokenLibrary(&tokenLibrary);
}

ResultCode TokenLibraryUse::Start() {
    if (initialiser_ != Initialiser::kNone) return RC_OK;
    if (!IsTokenLibraryBound(&tokenLibrary))
        return InitFailed(UnboundMessage(ProcessTokenLibraryBindFailure()));
    CK_RV rv = tokenLibrary.C_Initialize(nullptr);
    if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        // The host's settings are the host's: its API mode is left as it is.
        initialiser_ = Initialiser::kHost;
        KeepParsedCertificates();
        return RC_OK;
    }
    if (rv != CKR_OK) return InitFailed("Start:: C_Initialize Failed\n");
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
