// The token library's binding and its lifetime within one signing session.
#pragma once

#include "penmark_result_codes.h"

// Binds the token library ("Ravelin.dll") unless it is bound already, on the
// host's thread; never under the loader lock. A session that finds none binds
// nothing, and the next session looks again.
void BindTokenLibraryIfUnbound();
// Releases the binding when the module leaves the process.
void ReleaseTokenLibrary();

// The session's use of the token library: the one owner of its
// initialisation. Start initialises it (and sets its API mode when it offers
// the property call); the end of the use finalizes it, and only what Start
// initialised. A session's every ending leaves the library so, ready for the
// next session's start. Started on one thread (the worker) and ended on
// another once that one has been joined.
class TokenLibraryUse {
  public:
    TokenLibraryUse() = default;
    ~TokenLibraryUse() { End(); }
    TokenLibraryUse(const TokenLibraryUse&) = delete;
    TokenLibraryUse& operator=(const TokenLibraryUse&) = delete;

    // RC_TOKEN_INIT_FAILED when no library is bound or C_Initialize fails.
    ResultCode Start();
    // Finalizes the library if Start initialised it; later calls do nothing.
    void End();

  private:
    bool initialised_ = false;
};
