// The test token library behind the exported functions: one object holds the
// whole state, behind one mutex. Each method is the PKCS#11 function of its name;
// it returns a CK_RV and may throw only what the export boundary catches.
#pragma once

#include "testing/token/Faults.h"
#include "testing/token/Journal.h"
#include "testing/token/Model.h"
#include "testing/token/Sessions.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace testtoken {

class TestTokenLibrary;

// One call as the library handles it: holds the lock for the whole call, builds
// the journal line, and counts the call for the injected faults.
class Call {
  public:
    Call(TestTokenLibrary& library, const char* function);
    // Writes the line with CKR_GENERAL_ERROR when the call ended by an exception.
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    JournalLine line;

    // The session the call is about: looks at whether its card is still in,
    // writes it (and its slot, when it is open) and gives the open session, or
    // null.
    Session* UseSession(CK_SESSION_HANDLE handle);
    // The slot the call is about: looks at whether its card is in, and writes
    // it for the journal and the faults.
    void UseSlot(CK_SLOT_ID slot);
    // CKR_CRYPTOKI_NOT_INITIALIZED, the result of an injected fault, or CKR_OK to
    // go on. Arguments go into the line before, results after.
    CK_RV Enter();
    // Whether a fault answers this call by bending its answer that way: the
    // function carries the call out, then bends what it reports.
    bool Bends(FaultAnswer answer) const { return bend_ == answer; }
    // The length a LengthGiven fault answers.
    CK_ULONG BentLength() const { return bentLength_; }
    // Writes the line and gives rv back.
    CK_RV Return(CK_RV rv);
    // Lets other calls in for a while, as a call that waits must (C_Finalize
    // among them): the library may have changed when it returns.
    void Pause(std::chrono::milliseconds time);

  private:
    void NoteSlot(CK_SLOT_ID slot);

    std::unique_lock<std::mutex> lock_;
    TestTokenLibrary& library_;
    const char* function_;
    std::optional<CK_SLOT_ID> slot_;
    bool injected_ = false;
    FaultAnswer bend_ = FaultAnswer::Result;
    CK_ULONG bentLength_ = 0;
    bool returned_ = false;
};

class TestTokenLibrary {
  public:
    CK_RV C_Initialize(CK_VOID_PTR pInitArgs);
    CK_RV C_Finalize(CK_VOID_PTR pReserved);
    CK_RV C_GetInfo(CK_INFO_PTR pInfo);
    CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList, CK_FUNCTION_LIST_PTR list);

    CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount);
    CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo);
    CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo);
    CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type,
                             CK_MECHANISM_INFO_PTR pInfo);
    CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved);

    CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication,
                        CK_NOTIFY notify, CK_SESSION_HANDLE_PTR phSession);
    CK_RV C_CloseSession(CK_SESSION_HANDLE hSession);
    CK_RV C_CloseAllSessions(CK_SLOT_ID slotID);
    CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo);
    CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                  CK_ULONG ulPinLen);
    CK_RV C_Logout(CK_SESSION_HANDLE hSession);

    CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                              CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
    CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                            CK_ULONG ulCount);
    CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                        CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount);
    CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession);

    CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism);
    CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                   CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen);
    CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen);
    CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen);

    CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                     CK_OBJECT_HANDLE hKey);
    CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                 CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen);

    CK_RV T_Id_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                        CK_OBJECT_HANDLE hKey);
    CK_RV T_Id_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                    CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen, CK_BYTE_PTR pPin,
                    CK_ULONG ulPinLen);
    CK_RV T_UPId_Status(CK_SESSION_HANDLE hSession, CK_ULONG ulReserved, CK_BYTE_PTR pStatus,
                        CK_ULONG ulFlags);
    CK_RV RVC_SetProperty(const char* pName, CK_VOID_PTR pValue, CK_ULONG ulValueLen,
                          CK_ULONG ulReserved1, CK_VOID_PTR pReserved2);

    // Every function the system does not call: CKR_FUNCTION_NOT_SUPPORTED once
    // the library is initialised.
    CK_RV Unsupported(const char* function);

  private:
    friend class Call;

    // Reads the description and makes the model from it, unless its text is the
    // one the model was made from. CKR_OK or CKR_GENERAL_ERROR with a note.
    CK_RV LoadDescription();
    // The slot, or why not: CKR_SLOT_ID_INVALID (also for a reader not yet listed).
    CK_RV FindSlot(CK_SLOT_ID id, Slot** slot);
    // Looks at whether the card of a slot, or of every slot, is in; one that
    // went out takes its sessions and login with it. Nothing before C_Initialize.
    void LookAtSlot(CK_SLOT_ID id);
    void LookAtSlots();
    void LookAt(Slot& slot);
    // After a session of the token closed: once none is left, a token that
    // forgets its handles gives its objects new ones.
    void ForgetHandlesWhenUnused(Token* token);
    // The signing start shared by C_SignInit and T_Id_SignInit.
    CK_RV StartSigning(Session& session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key,
                       bool identity);
    // The signing end shared by C_Sign and T_Id_Sign, once the PIN (if any) is checked.
    CK_RV FinishSigning(Call& call, Session& session, CK_BYTE_PTR data, CK_ULONG dataLength,
                        CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength);

    std::mutex mutex_;
    bool initialised_ = false;
    // How often the library was started: a call that waits sees a C_Finalize
    // (and a C_Initialize after it) by it.
    unsigned long initialisations_ = 0;
    // The file and text the model was made from.
    std::optional<std::pair<std::string, std::string>> description_;
    std::unique_ptr<Model> model_;
    FaultTable faults_;
    SessionTable sessions_;
    CK_OBJECT_HANDLE nextObjectHandle_ = 1;
};

// The library's one instance.
TestTokenLibrary& token();

// The rule for every output buffer: a null buffer asks for the length (CKR_OK),
// a short one gives CKR_BUFFER_TOO_SMALL; both write the length needed. True
// when the output is to be written now.
bool OutputFits(const void* buffer, CK_ULONG_PTR length, CK_ULONG needed, CK_RV* rv);

// Copies text into a fixed-size field of an info structure, blank-padded.
void Pad(CK_UTF8CHAR* field, size_t size, const std::string& text);

}  // namespace testtoken
