// The token library's lifetime within one signing session.
#pragma once

#include "penmark_result_codes.h"

// Initialises the bound token library for a session and sets its API mode
// when it offers the property call. RC_TOKEN_INIT_FAILED when no library is
// bound or C_Initialize fails.
ResultCode StartTokenLibrary();

// When the token library is bound, C_Finalize; otherwise nothing. Every ending
// of a session leaves the library so, ready for the next session's start.
void FinalizeTokenLibrary();

// Finalizes the library when it goes out of scope, unless kept.
class LibraryEnding {
  public:
    LibraryEnding() = default;
    ~LibraryEnding() {
        if (!kept_) FinalizeTokenLibrary();
    }
    LibraryEnding(const LibraryEnding&) = delete;
    LibraryEnding& operator=(const LibraryEnding&) = delete;
    // The session goes on (a rejected PIN): the library stays initialised.
    void Keep() { kept_ = true; }

  private:
    bool kept_ = false;
};
