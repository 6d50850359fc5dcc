#include "signing/TokenFacts.h"

#include <cstring>

#include "signing/KeyUnlock.h"
#include "signing/TokenGate.h"
#include "token/TokenLibraryBinding.h"

namespace {

bool ReadTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
    std::memset(info, 0, sizeof(*info));
    TokenGate gate;
    return IsTokenLibraryBound(&tokenLibrary) && tokenLibrary.C_GetTokenInfo != nullptr &&
           tokenLibrary.C_GetTokenInfo(slot, info) == CKR_OK;
}

}  // namespace

bool ReadTokenLabel(CK_SLOT_ID slot, char (&label)[32]) {
    CK_TOKEN_INFO info;
    if (!ReadTokenInfo(slot, &info)) return false;
    static_assert(sizeof(info.label) == sizeof(label), "a token label is 32 bytes");
    std::memcpy(label, info.label, sizeof(label));
    return true;
}

bool ReadsPinOnPad(CK_SLOT_ID slot) {
    CK_TOKEN_INFO info;
    return ReadTokenInfo(slot, &info) && (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
}

bool PinHasOneTryLeft(const CertificateEntry& entry, CertificateKind kind) {
    if (!UnlockFor(kind, entry.markedKey).login) return false;
    CK_TOKEN_INFO info;
    return ReadTokenInfo(entry.slot, &info) && (info.flags & CKF_USER_PIN_FINAL_TRY) != 0;
}
