// The one signing session a process runs at a time, and the launcher that runs
// it for a host's call.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>

#include "penmark_result_codes.h"
#include "session/CertificateTable.h"
#include "session/EnumerationWorker.h"
#include "token/Pkcs11.h"

struct SigningSession {
    const char* text = nullptr;           // the host's, signed and saved as it is
    std::unique_ptr<char[]> displayText;  // what the window shows
    const char* fileName = nullptr;       // suggested name for Save As, or null
    char* signature = nullptr;            // the host's output buffer
    int* signatureLength = nullptr;       // the host's length cell
    // The certificate table, the window's from its arrival on (null while
    // the tokens are searched).
    std::unique_ptr<CertificateTable> table;
    TableDelivery delivery;  // where the worker leaves the table
    WorkerStart workerStart;
    int progressTicks = 0;
    HANDLE workerThread = nullptr;
    int isIdentity = 0;
    int currentKeyFlag = 0;
    int pinPadMode = 0;
    // Whether the window took the display copy: a text the user cannot see is
    // never signed.
    bool textShown = false;
    // The session's own result, set by its endings. A window whose modal loop
    // ended otherwise (a quit message) never ended the session: it gives
    // RC_CANCELLED.
    bool windowCreated = false;
    bool ended = false;
    ResultCode result = RC_CANCELLED;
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

// The number of entries of the session's table (0 before it arrived).
int CertificateCount();
