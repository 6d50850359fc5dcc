// The library's boundary: every exported function hands its call to the one
// TestTokenLibrary and lets no exception out. The build variants each leave one
// vendor export out (or all of them: a library of the standard functions
// only), for the binding's cases of a library without it, or import a helper
// library, for where the library's own imports are looked for.
#include "testing/token/Library.h"

#ifdef PENMARK_TEST_TOKEN_STANDARD_ONLY
#define PENMARK_TEST_TOKEN_WITHOUT_IDENTITY_PIN
#define PENMARK_TEST_TOKEN_WITHOUT_STATUS
#define PENMARK_TEST_TOKEN_WITHOUT_SET_PROPERTY
#endif

#ifdef _WIN32
// Puts the function into the DLL's export table; extern "C" below keeps the name free of C++
// mangling, so that a host can look it up by its plain name.
#define TEST_TOKEN_EXPORT __declspec(dllexport)
#else
// Keeps the symbol visible to dlsym even when the library is compiled with -fvisibility=hidden.
#define TEST_TOKEN_EXPORT __attribute__((visibility("default")))
#endif

using testtoken::token;

extern "C" {

// Sets the pattern for the wrappers below: the result of the token's method is returned unchanged
// from inside the try, and an exception of any type ends in the empty catch and falls through to
// the last line. The host may be written in C or another language, so an exception must not unwind
// into its frames.
TEST_TOKEN_EXPORT CK_RV C_Initialize(CK_VOID_PTR pInitArgs) {
    try {
        // token() is called inside the try as well, so an exception while getting at the library
        // object also becomes a result code.
        return token().C_Initialize(pInitArgs);
    } catch (...) {
    }
    // Reached only after a catch, since the try block returns on its normal path. The wrapper
    // itself undoes nothing of what the method did before it threw.
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_Finalize(CK_VOID_PTR pReserved) {
    try {
        return token().C_Finalize(pReserved);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
    try {
        return token().C_GetInfo(pInfo);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// Declared ahead because functionList holds the address of every listed function, this one among
// them, while the definition needs functionList: the declaration breaks the circle.
TEST_TOKEN_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);

// PKCS #11 callers usually call this twice, first with a null pSlotList for the count and then
// with a buffer, so a null pSlotList is an ordinary argument and must reach the token untouched.
TEST_TOKEN_EXPORT CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList,
                                      CK_ULONG_PTR pulCount) {
    try {
        return token().C_GetSlotList(tokenPresent, pSlotList, pulCount);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
    try {
        return token().C_GetSlotInfo(slotID, pInfo);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    try {
        return token().C_GetTokenInfo(slotID, pInfo);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// phSession receives the handle that the session functions below take as hSession. pApplication
// and notify belong together: PKCS #11 hands the first back to the second when it calls it.
TEST_TOKEN_EXPORT CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication,
                                      CK_NOTIFY notify, CK_SESSION_HANDLE_PTR phSession) {
    try {
        return token().C_OpenSession(slotID, flags, pApplication, notify, phSession);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
    try {
        return token().C_CloseSession(hSession);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
    try {
        return token().C_CloseAllSessions(slotID);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
    try {
        return token().C_GetSessionInfo(hSession, pInfo);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// The PIN travels as pointer and length, because PKCS #11 promises no terminating null; the bytes
// must not be treated as a C string.
TEST_TOKEN_EXPORT CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType,
                                CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
    try {
        return token().C_Login(hSession, userType, pPin, ulPinLen);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
    try {
        return token().C_Logout(hSession);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// pTemplate is both input and output: PKCS #11 reports each value's length in ulValueLen of the
// same array, so the caller's own array is passed on and not a copy.
TEST_TOKEN_EXPORT CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                            CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    try {
        return token().C_GetAttributeValue(hSession, hObject, pTemplate, ulCount);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// Opens the search that C_FindObjects continues and C_FindObjectsFinal closes; an open search
// belongs to its session, so the three calls need the same hSession.
TEST_TOKEN_EXPORT CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                          CK_ULONG ulCount) {
    try {
        return token().C_FindObjectsInit(hSession, pTemplate, ulCount);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// A host repeats this until the count comes back as 0. FindOperation::Next counts that way: with 5
// matches and room for 2 it writes 2, 2, 1 and then 0.
TEST_TOKEN_EXPORT CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                                      CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount) {
    try {
        return token().C_FindObjects(hSession, phObject, ulMaxObjectCount, pulObjectCount);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// Needed even after a search that found nothing, because a PKCS #11 session can have only one
// search open at a time.
TEST_TOKEN_EXPORT CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
    try {
        return token().C_FindObjectsFinal(hSession);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// Asks about one mechanism of a slot. C_GetMechanismList is among the unsupported functions
// further down, so a host has to know the type it asks for.
TEST_TOKEN_EXPORT CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type,
                                           CK_MECHANISM_INFO_PTR pInfo) {
    try {
        return token().C_GetMechanismInfo(slotID, type, pInfo);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// Without CKF_DONT_BLOCK in flags, PKCS #11 lets this call wait for an event, so it may hold its
// thread for long while other threads enter through the other wrappers.
TEST_TOKEN_EXPORT CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot,
                                           CK_VOID_PTR pReserved) {
    try {
        return token().C_WaitForSlotEvent(flags, pSlot, pReserved);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// Starts the digest that is completed either by one C_Digest or by C_DigestUpdate calls closed
// with C_DigestFinal; DigestOperation::HasParts tells the two ways apart.
TEST_TOKEN_EXPORT CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
    try {
        return token().C_DigestInit(hSession, pMechanism);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// pulDigestLen carries the buffer's size in and the digest's length out. With a null pDigest a
// PKCS #11 caller asks for the length only, and the digest stays open for the real call.
TEST_TOKEN_EXPORT CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                 CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
    try {
        return token().C_Digest(hSession, pData, ulDataLen, pDigest, pulDigestLen);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                       CK_ULONG ulPartLen) {
    try {
        return token().C_DigestUpdate(hSession, pPart, ulPartLen);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// Takes the same pair of calls as C_Digest, one for the length and one for the bytes.
// DigestOperation::Finish uses the digest up, so a length query must not get as far as that step.
TEST_TOKEN_EXPORT CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest,
                                      CK_ULONG_PTR pulDigestLen) {
    try {
        return token().C_DigestFinal(hSession, pDigest, pulDigestLen);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// Sets mechanism and key for the C_Sign that follows. C_SignUpdate and C_SignFinal are unsupported
// here, so the data to sign has to come in one piece.
TEST_TOKEN_EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                   CK_OBJECT_HANDLE hKey) {
    try {
        return token().C_SignInit(hSession, pMechanism, hKey);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

TEST_TOKEN_EXPORT CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                               CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
    try {
        return token().C_Sign(hSession, pData, ulDataLen, pSignature, pulSignatureLen);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

#ifndef PENMARK_TEST_TOKEN_WITHOUT_IDENTITY_PIN
// The function list cannot name the vendor functions, since it is also built in variants where
// they are compiled out. A host finds them by their exported names instead.
TEST_TOKEN_EXPORT CK_RV T_Id_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                      CK_OBJECT_HANDLE hKey) {
    try {
        return token().T_Id_SignInit(hSession, pMechanism, hKey);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

// Unlike C_Sign, this takes a PIN along with the data, again as pointer and length, so both reach
// the token in the same call.
TEST_TOKEN_EXPORT CK_RV T_Id_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                  CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen,
                                  CK_BYTE_PTR pPin, CK_ULONG ulPinLen) {
    try {
        return token().T_Id_Sign(hSession, pData, ulDataLen, pSignature, pulSignatureLen, pPin,
                                 ulPinLen);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}
#endif

#ifndef PENMARK_TEST_TOKEN_WITHOUT_STATUS
TEST_TOKEN_EXPORT CK_RV T_UPId_Status(CK_SESSION_HANDLE hSession, CK_ULONG ulReserved,
                                      CK_BYTE_PTR pStatus, CK_ULONG ulFlags) {
    try {
        return token().T_UPId_Status(hSession, ulReserved, pStatus, ulFlags);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}
#endif

#ifndef PENMARK_TEST_TOKEN_WITHOUT_SET_PROPERTY
// Takes neither a slot nor a session. pName has no length beside it and so is a null-terminated
// string, while the value comes with its length.
TEST_TOKEN_EXPORT CK_RV RVC_SetProperty(const char* pName, CK_VOID_PTR pValue, CK_ULONG ulValueLen,
                                        CK_ULONG ulReserved1, CK_VOID_PTR pReserved2) {
    try {
        return token().RVC_SetProperty(pName, pValue, ulValueLen, ulReserved1, pReserved2);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}
#endif

#ifdef PENMARK_TEST_TOKEN_WITH_HELPER
// The variant's one call into its helper library: it makes the helper an import.
__declspec(dllimport) int TestTokenHelperAnswer();
// Needs no try block, as the helper's function just returns 42. The dllimport above is not guarded
// by _WIN32, so this variant is for Windows builds.
TEST_TOKEN_EXPORT int TestToken_HelperAnswer() {
    return TestTokenHelperAnswer();
}
#endif

// The functions the system never calls: each answers CKR_FUNCTION_NOT_SUPPORTED
// once the library is initialised.
#define TEST_TOKEN_UNSUPPORTED(name, parameters) \
    TEST_TOKEN_EXPORT CK_RV name parameters {    \
        try {                                    \
            return token().Unsupported(#name);   \
        } catch (...) {                          \
        }                                        \
        return CKR_GENERAL_ERROR;                \
    }

// Each of these lines becomes a complete exported function. The parameter list stands in its own
// parentheses so that its commas do not split the macro argument, the parameters have no names
// because none is used, and #name passes the function's name, here "C_GetMechanismList", to
// Unsupported as a string.
TEST_TOKEN_UNSUPPORTED(C_GetMechanismList, (CK_SLOT_ID, CK_MECHANISM_TYPE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_InitToken, (CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR))
TEST_TOKEN_UNSUPPORTED(C_InitPIN, (CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG))
TEST_TOKEN_UNSUPPORTED(C_SetPIN,
                       (CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR, CK_ULONG))
TEST_TOKEN_UNSUPPORTED(C_GetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_SetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                             CK_OBJECT_HANDLE, CK_OBJECT_HANDLE))
TEST_TOKEN_UNSUPPORTED(C_CreateObject,
                       (CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
TEST_TOKEN_UNSUPPORTED(C_CopyObject, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                                      CK_ULONG, CK_OBJECT_HANDLE_PTR))
TEST_TOKEN_UNSUPPORTED(C_DestroyObject, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))
TEST_TOKEN_UNSUPPORTED(C_GetObjectSize, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_SetAttributeValue,
                       (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG))
TEST_TOKEN_UNSUPPORTED(C_EncryptInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
TEST_TOKEN_UNSUPPORTED(C_Encrypt,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_EncryptUpdate,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_EncryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_DecryptInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
TEST_TOKEN_UNSUPPORTED(C_Decrypt,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_DecryptUpdate,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_DecryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_DigestKey, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))
TEST_TOKEN_UNSUPPORTED(C_SignUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
TEST_TOKEN_UNSUPPORTED(C_SignFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_SignRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
TEST_TOKEN_UNSUPPORTED(C_SignRecover,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_VerifyInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
TEST_TOKEN_UNSUPPORTED(C_Verify, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG))
TEST_TOKEN_UNSUPPORTED(C_VerifyUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
TEST_TOKEN_UNSUPPORTED(C_VerifyFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
TEST_TOKEN_UNSUPPORTED(C_VerifyRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
TEST_TOKEN_UNSUPPORTED(C_VerifyRecover,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_DigestEncryptUpdate,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_DecryptDigestUpdate,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_SignEncryptUpdate,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_DecryptVerifyUpdate,
                       (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_GenerateKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR,
                                       CK_ULONG, CK_OBJECT_HANDLE_PTR))
TEST_TOKEN_UNSUPPORTED(C_GenerateKeyPair,
                       (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG,
                        CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR, CK_OBJECT_HANDLE_PTR))
TEST_TOKEN_UNSUPPORTED(C_WrapKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                                   CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
TEST_TOKEN_UNSUPPORTED(C_UnwrapKey,
                       (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR,
                        CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
TEST_TOKEN_UNSUPPORTED(C_DeriveKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE,
                                     CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
TEST_TOKEN_UNSUPPORTED(C_SeedRandom, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
TEST_TOKEN_UNSUPPORTED(C_GenerateRandom, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
TEST_TOKEN_UNSUPPORTED(C_GetFunctionStatus, (CK_SESSION_HANDLE))
TEST_TOKEN_UNSUPPORTED(C_CancelFunction, (CK_SESSION_HANDLE))

#undef TEST_TOKEN_UNSUPPORTED

// Version 2.40, every entry in the list's order.
#define TEST_TOKEN_LIST_ENTRY(name) name,
static CK_FUNCTION_LIST functionList = {{2, 40}, PENMARK_PKCS11_FUNCTIONS(TEST_TOKEN_LIST_ENTRY)};
#undef TEST_TOKEN_LIST_ENTRY

// Passes the address of the static table along, so that a pointer can be handed out without
// allocating. The table lasts only as long as the library is loaded, and the host must not free
// it.
TEST_TOKEN_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    try {
        return token().C_GetFunctionList(ppFunctionList, &functionList);
    } catch (...) {
    }
    return CKR_GENERAL_ERROR;
}

}  // extern "C"

#ifdef _WIN32
#include <openssl/crypto.h>
#include <windows.h>

// The library's libcrypto is linked in: the state it keeps for a thread of the
// caller's (the random generators its signatures use among it) goes when that
// thread ends, as a library built so must see to itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Runs on the ending thread itself, which matters because OPENSSL_thread_stop clears the state
    // of the thread that calls it.
    if (reason == DLL_THREAD_DETACH) OPENSSL_thread_stop();
    return TRUE;
}
#endif
