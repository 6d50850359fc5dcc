// The signing road as a session takes it, without the window: the core's
// discovery, then the core's signing with the first entry, and the token
// library finalized at the end whatever happened. The fault sweep and the
// bound cases run it over test tokens.
#pragma once

#include <string>
#include <vector>

#include "penmark_result_codes.h"
#include "tests/support/Notices.h"
#include "token/Pkcs11.h"
#include "token/CertificateKinds.h"

namespace faults {

struct RoadOutcome {
    ResultCode code = RC_OK;                    // the result the host would get
    CK_ULONG entries = 0;                       // certificates listed
    std::string signature;                      // the base64 text, on RC_OK
    bool untouched = true;                      // the caller's output and length cell as they were
    int chainLength = 0;                        // certificates in the signature
    std::vector<test_support::Notice> notices;  // what discovery told the user
};

// `pin` goes to C_Login or, for a key with its own PIN, with the signature. A
// first entry that cannot be read ends the road with the code discovery told
// the user for it (8 or 9). The token library must be bound, not initialised.
RoadOutcome RunRoad(CertificateKind kind, const std::string& pin, const std::string& text);

// 0 when nothing allocated so far is unreachable; else the leak report went to
// standard error. Always 0 where LeakSanitizer is not there (win32).
int LeaksNow();

}  // namespace faults
