// Sessions, login and logout.
#include "testing/token/Library.h"

#include <cstring>

namespace testtoken {

// Opens a session on the token in a slot; only serial sessions exist.
CK_RV TestTokenLibrary::C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication,
                                      CK_NOTIFY notify, CK_SESSION_HANDLE_PTR phSession) {
    Call call(*this, "C_OpenSession");
    call.UseSlot(slotID);
    call.line.Hex("flags", flags);
    (void)pApplication;
    (void)notify;  // the token never calls back
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    Slot* slot;
    if (CK_RV rv = FindSlot(slotID, &slot); rv != CKR_OK) return call.Return(rv);
    Token* token = slot->PresentToken();
    if (token == nullptr) return call.Return(CKR_TOKEN_NOT_PRESENT);
    // What a software module answers for a token it lists but was never set up.
    if (!token->initialized) return call.Return(CKR_TOKEN_NOT_RECOGNIZED);
    if (!(flags & CKF_SERIAL_SESSION)) return call.Return(CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    if (phSession == nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    *phSession = sessions_.Open(slotID, token, flags).handle;
    call.line.Number("session", *phSession);
    return call.Return(CKR_OK);
}

// Closes a session; the token's login ends with its last session.
CK_RV TestTokenLibrary::C_CloseSession(CK_SESSION_HANDLE hSession) {
    Call call(*this, "C_CloseSession");
    Session* session = call.UseSession(hSession);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    Token* token = session->token;
    sessions_.Close(hSession);
    ForgetHandlesWhenUnused(token);
    return call.Return(CKR_OK);
}

void TestTokenLibrary::ForgetHandlesWhenUnused(Token* token) {
    if (sessions_.Count(token, false) == 0) token->ForgetHandles(nextObjectHandle_);
}

// Closes every session on a slot's token.
CK_RV TestTokenLibrary::C_CloseAllSessions(CK_SLOT_ID slotID) {
    Call call(*this, "C_CloseAllSessions");
    call.UseSlot(slotID);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    Slot* slot;
    if (CK_RV rv = FindSlot(slotID, &slot); rv != CKR_OK) return call.Return(rv);
    if (!slot->PresentToken()) return call.Return(CKR_TOKEN_NOT_PRESENT);
    sessions_.CloseSlot(slotID);
    ForgetHandlesWhenUnused(slot->PresentToken());
    return call.Return(CKR_OK);
}

// Describes a session: its slot, its state after the login, its flags.
CK_RV TestTokenLibrary::C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
    Call call(*this, "C_GetSessionInfo");
    Session* session = call.UseSession(hSession);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (pInfo == nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->slotID = session->slot;
    pInfo->state = session->State();
    pInfo->flags = session->flags;
    pInfo->ulDeviceError = 0;
    call.line.Number("state", pInfo->state);
    return call.Return(CKR_OK);
}

// Logs the user in on the session's token, for all of its sessions.
CK_RV TestTokenLibrary::C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType,
                                CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
    Call call(*this, "C_Login");
    Session* session = call.UseSession(hSession);
    call.line.Number("user", userType).Word("pin", pPin == nullptr ? "null" : "given");
    call.line.Number("pin_len", ulPinLen);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    return call.Return(LogIn(*session->token, userType, pPin, ulPinLen));
}

// Logs the user out of the session's token.
CK_RV TestTokenLibrary::C_Logout(CK_SESSION_HANDLE hSession) {
    Call call(*this, "C_Logout");
    Session* session = call.UseSession(hSession);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (!session->token->loggedIn) return call.Return(CKR_USER_NOT_LOGGED_IN);
    session->token->loggedIn = false;
    return call.Return(CKR_OK);
}

}  // namespace testtoken
