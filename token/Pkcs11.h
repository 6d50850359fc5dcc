// PKCS#11 types and constants as the token library speaks them, plus the token
// maker's vendor attributes and extension functions.
#pragma once

// p11-kit's header packs every structure to 1 byte under _WIN32, as Windows
// PKCS#11 modules are built, and uses the standard's CK_ names.
#include <p11-kit/pkcs11.h>

// Vendor attribute types, each a CK_BBOOL.
#define CKA_IDENTITY_KEY (CKA_VENDOR_DEFINED + 0x09UL)  // 0x80000009: the identity key
#define CKA_UTILITY_KEY (CKA_VENDOR_DEFINED + 0x0AUL)   // 0x8000000A: utility certificate and key
#define CKA_OWN_PIN (CKA_VENDOR_DEFINED + 0x1305UL)     // 0x80001305: key with its own PIN

extern "C" {

// Identity-PIN signing: like C_SignInit, for a key that has its own PIN.
typedef CK_RV (*CK_T_Id_SignInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                  CK_OBJECT_HANDLE hKey);
// Identity-PIN signing: like C_Sign, with the key's PIN passed along with the data.
typedef CK_RV (*CK_T_Id_Sign)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                              CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen,
                              CK_BYTE_PTR pPin, CK_ULONG ulPinLen);
// State of the identity PIN: status bits in the first byte of a 6-byte area.
typedef CK_RV (*CK_T_UPId_Status)(CK_SESSION_HANDLE hSession, CK_ULONG ulReserved,
                                  CK_BYTE_PTR pStatus, CK_ULONG ulFlags);
// Sets a named property of the library (for example "ApiMode").
typedef CK_RV (*CK_RVC_SetProperty)(const char* pName, CK_VOID_PTR pValue, CK_ULONG ulValueLen,
                                    CK_ULONG ulReserved1, CK_VOID_PTR pReserved2);

CK_RV T_Id_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV T_Id_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen, CK_BYTE_PTR pPin,
                CK_ULONG ulPinLen);
CK_RV T_UPId_Status(CK_SESSION_HANDLE hSession, CK_ULONG ulReserved, CK_BYTE_PTR pStatus,
                    CK_ULONG ulFlags);
CK_RV RVC_SetProperty(const char* pName, CK_VOID_PTR pValue, CK_ULONG ulValueLen,
                      CK_ULONG ulReserved1, CK_VOID_PTR pReserved2);
}

// The 68 functions of the PKCS#11 2.x function list, in the list's order.
#define PENMARK_PKCS11_FUNCTIONS(X) \
    X(C_Initialize)                 \
    X(C_Finalize)                   \
    X(C_GetInfo)                    \
    X(C_GetFunctionList)            \
    X(C_GetSlotList)                \
    X(C_GetSlotInfo)                \
    X(C_GetTokenInfo)               \
    X(C_GetMechanismList)           \
    X(C_GetMechanismInfo)           \
    X(C_InitToken)                  \
    X(C_InitPIN)                    \
    X(C_SetPIN)                     \
    X(C_OpenSession)                \
    X(C_CloseSession)               \
    X(C_CloseAllSessions)           \
    X(C_GetSessionInfo)             \
    X(C_GetOperationState)          \
    X(C_SetOperationState)          \
    X(C_Login)                      \
    X(C_Logout)                     \
    X(C_CreateObject)               \
    X(C_CopyObject)                 \
    X(C_DestroyObject)              \
    X(C_GetObjectSize)              \
    X(C_GetAttributeValue)          \
    X(C_SetAttributeValue)          \
    X(C_FindObjectsInit)            \
    X(C_FindObjects)                \
    X(C_FindObjectsFinal)           \
    X(C_EncryptInit)                \
    X(C_Encrypt)                    \
    X(C_EncryptUpdate)              \
    X(C_EncryptFinal)               \
    X(C_DecryptInit)                \
    X(C_Decrypt)                    \
    X(C_DecryptUpdate)              \
    X(C_DecryptFinal)               \
    X(C_DigestInit)                 \
    X(C_Digest)                     \
    X(C_DigestUpdate)               \
    X(C_DigestKey)                  \
    X(C_DigestFinal)                \
    X(C_SignInit)                   \
    X(C_Sign)                       \
    X(C_SignUpdate)                 \
    X(C_SignFinal)                  \
    X(C_SignRecoverInit)            \
    X(C_SignRecover)                \
    X(C_VerifyInit)                 \
    X(C_Verify)                     \
    X(C_VerifyUpdate)               \
    X(C_VerifyFinal)                \
    X(C_VerifyRecoverInit)          \
    X(C_VerifyRecover)              \
    X(C_DigestEncryptUpdate)        \
    X(C_DecryptDigestUpdate)        \
    X(C_SignEncryptUpdate)          \
    X(C_DecryptVerifyUpdate)        \
    X(C_GenerateKey)                \
    X(C_GenerateKeyPair)            \
    X(C_WrapKey)                    \
    X(C_UnwrapKey)                  \
    X(C_DeriveKey)                  \
    X(C_SeedRandom)                 \
    X(C_GenerateRandom)             \
    X(C_GetFunctionStatus)          \
    X(C_CancelFunction)             \
    X(C_WaitForSlotEvent)

// The vendor extensions the binding requires.
#define PENMARK_VENDOR_FUNCTIONS(X) \
    X(T_Id_SignInit)                \
    X(T_Id_Sign)                    \
    X(T_UPId_Status)
