// Sessions and the login state they share: every session of a token sees the
// same login, which ends with the token's last session.
#pragma once

#include "testing/token/Digest.h"
#include "testing/token/Find.h"
#include "testing/token/Model.h"
#include "testing/token/Sign.h"

#include <map>
#include <optional>

namespace testtoken {

struct Session {
    CK_SESSION_HANDLE handle = 0;
    CK_SLOT_ID slot = 0;
    Token* token = nullptr;
    CK_FLAGS flags = 0;
    // A session runs one operation at a time: a search, a digest or a signature.
    std::optional<FindOperation> find;
    std::optional<DigestOperation> digest;
    std::optional<SignOperation> sign;

    bool Busy() const { return find || digest || sign; }
    CK_STATE State() const;
};

class SessionTable {
  public:
    // The open session with this handle, or null.
    Session* Find(CK_SESSION_HANDLE handle);
    // Handles count on for the life of the process: one is never reused.
    Session& Open(CK_SLOT_ID slot, Token* token, CK_FLAGS flags);
    void Close(CK_SESSION_HANDLE handle);
    void CloseSlot(CK_SLOT_ID slot);
    void CloseEverything();
    CK_ULONG Count(const Token* token, bool readWriteOnly) const;

  private:
    void LogOutWhenUnused(Token* token);

    std::map<CK_SESSION_HANDLE, Session> sessions_;
    CK_SESSION_HANDLE nextHandle_ = 1;
};

// C_Login's rules for the token's user: CKR_OK or why not.
CK_RV LogIn(Token& token, CK_USER_TYPE userType, const CK_BYTE* pin, CK_ULONG pinLength);

}  // namespace testtoken
