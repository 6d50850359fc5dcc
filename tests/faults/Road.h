// The signing road as the session takes it, without the window: discovery's
// counting and filling passes as the worker makes them, then on the first
// entry the login (unless the key has its own PIN), the key lookup and the
// signature, as the Sign command makes them. The fault sweep and the bound
// cases run it over test tokens.
#pragma once

#include <string>

#include "penmark_result_codes.h"
#include "token/Pkcs11.h"
#include "tests/support/MessageBoxes.h"

namespace faults {

struct RoadOutcome {
    ResultCode code = RC_OK;  // the result the host would get
    CK_ULONG entries = 0;     // certificates listed
    std::string signature;    // the base64 text, on RC_OK
    bool untouched = true;    // the caller's output and length cell as they were
    int chainLength = 0;      // certificates in the signature
};

// `kind` is kIdentityCertificate or kUtilityCertificate; `pin` goes to C_Login
// or, for a key with its own PIN, with the signature. A first entry that
// cannot be read ends the road with the code its message box shows (8 or 9).
RoadOutcome RunRoad(int kind, const std::string& pin, const std::string& text,
                    const test_support::MessageBoxes& boxes);

// 0 when nothing allocated so far is unreachable; else the leak report went to
// standard error. Always 0 where LeakSanitizer is not there (win32).
int LeaksNow();

}  // namespace faults
