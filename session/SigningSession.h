// The launcher of the one signing session a process runs at a time.
#pragma once

#include "penmark_result_codes.h"
#include "token/CertificateKinds.h"

// Runs one signing session for a host's call: the token library bound, the
// signing window run modally on the calling thread; its result. Null text,
// signature or length cell: RC_BAD_ARGUMENT, no window. A call while another
// session runs: RC_INTERNAL_ERROR at once.
ResultCode RunSigningSession(const char* text, const char* fileName, char* signature,
                             int* signatureLength, CertificateKind kind);

struct HostRequest;
struct WindowRequest;

// The same for a request whose pointers the caller has checked, with what
// its window is asked.
ResultCode RunSigningSession(const HostRequest& request, const WindowRequest& window);
