#include "session/SigningSession.h"

#include "token/TokenLibraryBinding.h"

ResultCode RunSigningSession(const char* text, const char* fileName, char* signature,
                             int* signatureLength, int isIdentity) {
    (void)text, (void)fileName, (void)signature, (void)signatureLength, (void)isIdentity;
    // The binding is made here, on the host's thread, before any window exists.
    BindProcessTokenLibrary();
    if (!IsTokenLibraryBound(&tokenLibrary)) return RC_TOKEN_INIT_FAILED;
    // The signing window is not part of this build yet: nothing can be signed.
    return RC_INTERNAL_ERROR;
}
