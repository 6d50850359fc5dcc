// The exports of Penmark.dll: the boundary no exception crosses.
#include "penmark.h"

#include <windows.h>

#include "session/PleaseWait.h"
#include "session/SigningSession.h"

namespace {

int RunExport(const char* name, const char* text, const char* fileName, char* signature,
              int* signatureLength, int isIdentity) {
    try {
        return RunSigningSession(text, fileName, signature, signatureLength, isIdentity);
    } catch (...) {
        MessageBoxA(nullptr, name, "Error", MB_OK);
        if (signature != nullptr) signature[0] = '\0';
        if (signatureLength != nullptr) *signatureLength = 0;
        return RC_INTERNAL_ERROR;
    }
}

}  // namespace

extern "C" {

int PENMARK_CDECL GetIdentityTextSignature(const char* text, const char* fileName, char* signature,
                                           int* signatureLength) {
    return RunExport("Unhandled exception in GetIdentityTextSignature.", text, fileName, signature,
                     signatureLength, 1);
}

int PENMARK_CDECL GetUtilityTextSignature(const char* text, const char* fileName, char* signature,
                                          int* signatureLength) {
    return RunExport("Unhandled exception in GetUtilityTextSignature.", text, fileName, signature,
                     signatureLength, 0);
}

int PENMARK_CDECL PleaseWait(int milliseconds) {
    try {
        return ShowPleaseWait(milliseconds);
    } catch (...) {
        return 0;
    }
}
}
