// A host that uses the token library itself, as a program that signs or
// authenticates with the same token does: it loads the library the plug-in
// loads (the same module: one per process), initialises it, opens a session
// of its own and may log in, all before it asks the plug-in to sign; then it
// looks at what is left of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "testing/fixtures/TokenJournal.h"
#include "token/Pkcs11.h"

namespace test_support {

class LibraryHost {
  public:
    // Loads the library by name, as the plug-in does, and takes its function list.
    explicit LibraryHost(const char* fileName = "Ravelin.dll");
    // Finalizes what the host initialised and has not finalized yet.
    ~LibraryHost();
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    bool Loaded() const { return list_ != nullptr; }
    CK_RV Initialize();
    // The first slot whose token is initialised.
    std::optional<CK_SLOT_ID> TokenSlot() const;
    // A serial read-write session of the host's own on the slot.
    CK_RV OpenSession(CK_SLOT_ID slot);
    CK_RV Login(const std::string& pin);
    CK_RV Finalize();

    // The host's session as the library sees it now: C_GetSessionInfo's answer
    // and, when CKR_OK, the session's state.
    struct SessionSeen {
        CK_RV rv = CKR_GENERAL_ERROR;
        CK_STATE state = 0;
    };
    SessionSeen Session() const;
    CK_SESSION_HANDLE SessionHandle() const { return session_; }

  private:
    platform::LibraryHandle module_ = nullptr;
    CK_FUNCTION_LIST* list_ = nullptr;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
    bool initialised_ = false;
};

// What a host expects of the plug-in in the journal of the calls so far (read
// before the host's own C_Finalize): no C_Finalize and no C_CloseAllSessions,
// and no C_Logout but on a session whose last C_Login, not the host's, the
// token accepted. "" when so, else the first line that breaks it.
std::string HostLeftAlone(const std::vector<fixtures::JournalEntry>& journal,
                          CK_SESSION_HANDLE hostSession);

}  // namespace test_support
