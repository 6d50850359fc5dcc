// The exports of Penmark.dll: the boundary no exception crosses.
#include "penmark.h"

#include <windows.h>

#include "session/PleaseWait.h"
#include "session/SigningSession.h"
#include "session/Texts.h"

namespace {

int RunExport(const char* name, const char* text, const char* fileName, char* signature,
              int* signatureLength, CertificateKind kind) {
    try {
        return RunSigningSession(text, fileName, signature, signatureLength, kind);
    } catch (...) {
        MessageBoxA(nullptr, name, texts::kUnhandledCaption, MB_OK);
        if (signature != nullptr) signature[0] = '\0';
        if (signatureLength != nullptr) *signatureLength = 0;
        return RC_INTERNAL_ERROR;
    }
}

}  // namespace

extern "C" {

int PENMARK_CDECL GetIdentityTextSignature(const char* text, const char* fileName, char* signature,
                                           int* signatureLength) {
    return RunExport(texts::kUnhandledIdentity, text, fileName, signature, signatureLength,
                     kIdentityCertificate);
}

int PENMARK_CDECL GetUtilityTextSignature(const char* text, const char* fileName, char* signature,
                                          int* signatureLength) {
    return RunExport(texts::kUnhandledUtility, text, fileName, signature, signatureLength,
                     kUtilityCertificate);
}

int PENMARK_CDECL PleaseWait(int milliseconds) {
    try {
        return ShowPleaseWait(milliseconds);
    } catch (...) {
        return 0;
    }
}
}
