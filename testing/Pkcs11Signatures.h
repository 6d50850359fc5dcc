// The 68 functions of the PKCS#11 2.x function list with their parameters, for
// test doubles that define or forward every one of them:
// X(name, (parameters with names a0, a1, ...), (a0, a1, ...)).
#pragma once

#include "token/Pkcs11.h"

#define PENMARK_PKCS11_SIGNATURES(X)                                                               \
    X(C_Initialize, (void* a0), (a0))                                                              \
    X(C_Finalize, (void* a0), (a0))                                                                \
    X(C_GetInfo, (CK_INFO * a0), (a0))                                                             \
    X(C_GetFunctionList, (CK_FUNCTION_LIST * *a0), (a0))                                           \
    X(C_GetSlotList, (unsigned char a0, CK_SLOT_ID* a1, unsigned long* a2), (a0, a1, a2))          \
    X(C_GetSlotInfo, (CK_SLOT_ID a0, CK_SLOT_INFO * a1), (a0, a1))                                 \
    X(C_GetTokenInfo, (CK_SLOT_ID a0, CK_TOKEN_INFO * a1), (a0, a1))                               \
    X(C_GetMechanismList, (CK_SLOT_ID a0, CK_MECHANISM_TYPE * a1, unsigned long* a2),              \
      (a0, a1, a2))                                                                                \
    X(C_GetMechanismInfo, (CK_SLOT_ID a0, CK_MECHANISM_TYPE a1, CK_MECHANISM_INFO * a2),           \
      (a0, a1, a2))                                                                                \
    X(C_InitToken, (CK_SLOT_ID a0, unsigned char* a1, unsigned long a2, unsigned char* a3),        \
      (a0, a1, a2, a3))                                                                            \
    X(C_InitPIN, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2), (a0, a1, a2))        \
    X(C_SetPIN,                                                                                    \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long a4),                                                                          \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_OpenSession, (CK_SLOT_ID a0, CK_FLAGS a1, void* a2, CK_NOTIFY a3, CK_SESSION_HANDLE* a4),  \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_CloseSession, (CK_SESSION_HANDLE a0), (a0))                                                \
    X(C_CloseAllSessions, (CK_SLOT_ID a0), (a0))                                                   \
    X(C_GetSessionInfo, (CK_SESSION_HANDLE a0, CK_SESSION_INFO * a1), (a0, a1))                    \
    X(C_GetOperationState, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long* a2),           \
      (a0, a1, a2))                                                                                \
    X(C_SetOperationState,                                                                         \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, CK_OBJECT_HANDLE a3,             \
       CK_OBJECT_HANDLE a4),                                                                       \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_Login, (CK_SESSION_HANDLE a0, CK_USER_TYPE a1, unsigned char* a2, unsigned long a3),       \
      (a0, a1, a2, a3))                                                                            \
    X(C_Logout, (CK_SESSION_HANDLE a0), (a0))                                                      \
    X(C_CreateObject,                                                                              \
      (CK_SESSION_HANDLE a0, CK_ATTRIBUTE * a1, unsigned long a2, CK_OBJECT_HANDLE* a3),           \
      (a0, a1, a2, a3))                                                                            \
    X(C_CopyObject,                                                                                \
      (CK_SESSION_HANDLE a0, CK_OBJECT_HANDLE a1, CK_ATTRIBUTE * a2, unsigned long a3,             \
       CK_OBJECT_HANDLE* a4),                                                                      \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_DestroyObject, (CK_SESSION_HANDLE a0, CK_OBJECT_HANDLE a1), (a0, a1))                      \
    X(C_GetObjectSize, (CK_SESSION_HANDLE a0, CK_OBJECT_HANDLE a1, unsigned long* a2),             \
      (a0, a1, a2))                                                                                \
    X(C_GetAttributeValue,                                                                         \
      (CK_SESSION_HANDLE a0, CK_OBJECT_HANDLE a1, CK_ATTRIBUTE * a2, unsigned long a3),            \
      (a0, a1, a2, a3))                                                                            \
    X(C_SetAttributeValue,                                                                         \
      (CK_SESSION_HANDLE a0, CK_OBJECT_HANDLE a1, CK_ATTRIBUTE * a2, unsigned long a3),            \
      (a0, a1, a2, a3))                                                                            \
    X(C_FindObjectsInit, (CK_SESSION_HANDLE a0, CK_ATTRIBUTE * a1, unsigned long a2),              \
      (a0, a1, a2))                                                                                \
    X(C_FindObjects,                                                                               \
      (CK_SESSION_HANDLE a0, CK_OBJECT_HANDLE * a1, unsigned long a2, unsigned long* a3),          \
      (a0, a1, a2, a3))                                                                            \
    X(C_FindObjectsFinal, (CK_SESSION_HANDLE a0), (a0))                                            \
    X(C_EncryptInit, (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_OBJECT_HANDLE a2), (a0, a1, a2)) \
    X(C_Encrypt,                                                                                   \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_EncryptUpdate,                                                                             \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_EncryptFinal, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long* a2), (a0, a1, a2))  \
    X(C_DecryptInit, (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_OBJECT_HANDLE a2), (a0, a1, a2)) \
    X(C_Decrypt,                                                                                   \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_DecryptUpdate,                                                                             \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_DecryptFinal, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long* a2), (a0, a1, a2))  \
    X(C_DigestInit, (CK_SESSION_HANDLE a0, CK_MECHANISM * a1), (a0, a1))                           \
    X(C_Digest,                                                                                    \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_DigestUpdate, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2), (a0, a1, a2))   \
    X(C_DigestKey, (CK_SESSION_HANDLE a0, CK_OBJECT_HANDLE a1), (a0, a1))                          \
    X(C_DigestFinal, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long* a2), (a0, a1, a2))   \
    X(C_SignInit, (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_OBJECT_HANDLE a2), (a0, a1, a2))    \
    X(C_Sign,                                                                                      \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_SignUpdate, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2), (a0, a1, a2))     \
    X(C_SignFinal, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long* a2), (a0, a1, a2))     \
    X(C_SignRecoverInit, (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_OBJECT_HANDLE a2),           \
      (a0, a1, a2))                                                                                \
    X(C_SignRecover,                                                                               \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_VerifyInit, (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_OBJECT_HANDLE a2), (a0, a1, a2))  \
    X(C_Verify,                                                                                    \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long a4),                                                                          \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_VerifyUpdate, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2), (a0, a1, a2))   \
    X(C_VerifyFinal, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2), (a0, a1, a2))    \
    X(C_VerifyRecoverInit, (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_OBJECT_HANDLE a2),         \
      (a0, a1, a2))                                                                                \
    X(C_VerifyRecover,                                                                             \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_DigestEncryptUpdate,                                                                       \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_DecryptDigestUpdate,                                                                       \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_SignEncryptUpdate,                                                                         \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_DecryptVerifyUpdate,                                                                       \
      (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2, unsigned char* a3,               \
       unsigned long* a4),                                                                         \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_GenerateKey,                                                                               \
      (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_ATTRIBUTE * a2, unsigned long a3,               \
       CK_OBJECT_HANDLE* a4),                                                                      \
      (a0, a1, a2, a3, a4))                                                                        \
    X(C_GenerateKeyPair,                                                                           \
      (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_ATTRIBUTE * a2, unsigned long a3,               \
       CK_ATTRIBUTE* a4, unsigned long a5, CK_OBJECT_HANDLE* a6, CK_OBJECT_HANDLE* a7),            \
      (a0, a1, a2, a3, a4, a5, a6, a7))                                                            \
    X(C_WrapKey,                                                                                   \
      (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_OBJECT_HANDLE a2, CK_OBJECT_HANDLE a3,          \
       unsigned char* a4, unsigned long* a5),                                                      \
      (a0, a1, a2, a3, a4, a5))                                                                    \
    X(C_UnwrapKey,                                                                                 \
      (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_OBJECT_HANDLE a2, unsigned char* a3,            \
       unsigned long a4, CK_ATTRIBUTE* a5, unsigned long a6, CK_OBJECT_HANDLE* a7),                \
      (a0, a1, a2, a3, a4, a5, a6, a7))                                                            \
    X(C_DeriveKey,                                                                                 \
      (CK_SESSION_HANDLE a0, CK_MECHANISM * a1, CK_OBJECT_HANDLE a2, CK_ATTRIBUTE * a3,            \
       unsigned long a4, CK_OBJECT_HANDLE* a5),                                                    \
      (a0, a1, a2, a3, a4, a5))                                                                    \
    X(C_SeedRandom, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2), (a0, a1, a2))     \
    X(C_GenerateRandom, (CK_SESSION_HANDLE a0, unsigned char* a1, unsigned long a2), (a0, a1, a2)) \
    X(C_GetFunctionStatus, (CK_SESSION_HANDLE a0), (a0))                                           \
    X(C_CancelFunction, (CK_SESSION_HANDLE a0), (a0))                                              \
    X(C_WaitForSlotEvent, (CK_FLAGS a0, CK_SLOT_ID * a1, void* a2), (a0, a1, a2))
