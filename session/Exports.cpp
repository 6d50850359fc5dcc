// The exports of Penmark.dll.
#include "penmark.h"

#include "session/PleaseWait.h"
#include "session/SigningSession.h"

extern "C" {

int PENMARK_CDECL GetIdentityTextSignature(const char* text, const char* fileName, char* signature,
                                           int* signatureLength) {
    return RunSigningSession(text, fileName, signature, signatureLength, 1);
}

int PENMARK_CDECL GetUtilityTextSignature(const char* text, const char* fileName, char* signature,
                                          int* signatureLength) {
    return RunSigningSession(text, fileName, signature, signatureLength, 0);
}

int PENMARK_CDECL PleaseWait(int milliseconds) { return ShowPleaseWait(milliseconds); }
}
