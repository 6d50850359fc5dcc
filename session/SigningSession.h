// The one signing session a process runs at a time, and the launcher that runs
// it for a host's call.
#pragma once

#include <windows.h>

#include <openssl/x509.h>

#include <exception>
#include <memory>

#include "penmark_result_codes.h"
#include "token/Pkcs11.h"

struct SigningSession {
    const char* text = nullptr;           // the host's, signed and saved as it is
    std::unique_ptr<char[]> displayText;  // what the window shows
    const char* fileName = nullptr;       // suggested name for Save As, or null
    char* signature = nullptr;            // the host's output buffer
    int* signatureLength = nullptr;       // the host's length cell
    // The certificate table, the window's from its arrival on.
    X509** certificates = nullptr;
    CK_SLOT_ID* slotIds = nullptr;
    CK_OBJECT_HANDLE* objectHandles = nullptr;
    int* keyFlags = nullptr;
    int certificateCount = 0;
    int progressTicks = 0;
    HANDLE workerThread = nullptr;
    DWORD workerThreadId = 0;
    int isIdentity = 0;
    int currentKeyFlag = 0;
    int pinPadMode = 0;
    // An exception the window's handler caught; thrown again once the window
    // has ended, for the export to report.
    std::exception_ptr failure;
};

extern SigningSession signingSession;

// Hands the host's arguments to the signing window, runs it modally on the
// calling thread and returns the value it ended with.
ResultCode RunSigningSession(const char* text, const char* fileName, char* signature,
                             int* signatureLength, int isIdentity);

// Releases what the session holds once its window has ended: the display copy,
// the certificate table and its certificates, the worker's handle.
void ReleaseSigningSession();

// When the token library is bound, C_Finalize; otherwise nothing.
void FinalizeTokenLibrary();
