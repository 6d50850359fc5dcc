/*
 * Holds the open sessions by handle and ties each token's login to them. The login flag lives in
 * the token and not in the session, so a login through one session changes the state of the others
 * at once. Closing sessions clears the flag when the token has none left.
 */
#include "testing/token/Sessions.h"

#include <chrono>
#include <thread>

namespace testtoken {

CK_STATE Session::State() const {
    bool readWrite = (flags & CKF_RW_SESSION) != 0;
    if (token->loggedIn) return readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    return readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

Session* SessionTable::Find(CK_SESSION_HANDLE handle) {
    auto found = sessions_.find(handle);
    return found == sessions_.end() ? nullptr : &found->second;
}

Session& SessionTable::Open(CK_SLOT_ID slot, Token* token, CK_FLAGS flags) {
    Session session;
    session.handle = nextHandle_++;
    session.slot = slot;
    session.token = token;
    session.flags = flags;
    // Map entries do not move, so the reference stays good until this very session is closed.
    return sessions_.emplace(session.handle, std::move(session)).first->second;
}

void SessionTable::Close(CK_SESSION_HANDLE handle) {
    auto found = sessions_.find(handle);
    if (found == sessions_.end()) return;
    // Read before the erase, which destroys the session holding it.
    Token* token = found->second.token;
    sessions_.erase(found);
    LogOutWhenUnused(token);
}

void SessionTable::CloseSlot(CK_SLOT_ID slot) {
    Token* token = nullptr;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.slot == slot) {
            token = it->second.token;
            // Erasing returns the next entry; stepping on from the erased one would be invalid.
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    if (token != nullptr) LogOutWhenUnused(token);
}

void SessionTable::CloseEverything() {
    // Every session goes, so each token is logged out without counting.
    for (auto& entry : sessions_) entry.second.token->loggedIn = false;
    sessions_.clear();
}

CK_ULONG SessionTable::Count(const Token* token, bool readWriteOnly) const {
    CK_ULONG count = 0;
    for (const auto& entry : sessions_)
        if (entry.second.token == token &&
            (!readWriteOnly || (entry.second.flags & CKF_RW_SESSION)))
            ++count;
    return count;
}

void SessionTable::LogOutWhenUnused(Token* token) {
    if (Count(token, false) == 0) token->loggedIn = false;
}

CK_RV LogIn(Token& token, CK_USER_TYPE userType, const CK_BYTE* pin, CK_ULONG pinLength) {
    // Only the card holder logs in on these tokens; there is no officer.
    if (userType != CKU_USER) return CKR_USER_TYPE_INVALID;
    if (token.loggedIn) return CKR_USER_ALREADY_LOGGED_IN;
    if (!token.userPin.Initialized()) return CKR_USER_PIN_NOT_INITIALIZED;
    // Tested before the pad's wait, so a locked PIN is refused at once.
    if (token.userPin.Locked()) return CKR_PIN_LOCKED;
    // On a PIN-pad reader no PIN comes with the call: the user types it on the reader.
    bool onReader = token.pinPad && (pin == nullptr || pinLength == 0);
    // The person takes their time on the pad; the call waits for them.
    if (onReader && token.padMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(token.padMilliseconds));
    // Without a pad, an empty PIN that is not null is still compared, and costs a try when wrong.
    if (!onReader) {
        if (pin == nullptr) return CKR_ARGUMENTS_BAD;
        switch (token.userPin.Verify(pin, pinLength)) {
            case PinCounter::Check::Correct:
                break;
            case PinCounter::Check::Incorrect:
                return CKR_PIN_INCORRECT;
            case PinCounter::Check::Locked:
                return CKR_PIN_LOCKED;
            case PinCounter::Check::NotInitialized:
                return CKR_USER_PIN_NOT_INITIALIZED;
        }
    }
    // A login on the pad arrives here without Verify, so its retry counter stays as it was.
    token.loggedIn = true;
    return CKR_OK;
}

}  // namespace testtoken
