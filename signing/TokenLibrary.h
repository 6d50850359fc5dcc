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
// the property call), or finds it initialised by the host: a host that uses
// the library itself has initialised it before its call (the library is one
// per process), and the session then uses it as the host set it up. The end of
// the use finalizes it, and only what Start initialised: the host's stays the
// host's. A session's every ending leaves the library so, ready for the next
// session's start. Started on one thread (the worker) and ended on another
// once that one has been joined.
class TokenLibraryUse {
  public:
    TokenLibraryUse() = default;
    ~TokenLibraryUse() { End(); }
    TokenLibraryUse(const TokenLibraryUse&) = delete;
    TokenLibraryUse& operator=(const TokenLibraryUse&) = delete;

    // RC_TOKEN_INIT_FAILED when no library is bound or C_Initialize fails
    // (CKR_CRYPTOKI_ALREADY_INITIALIZED is the host's initialisation, no
    // failure).
    ResultCode Start();
    // Finalizes the library if Start initialised it; later calls do nothing.
    void End();
    // Started, and by the host: the library is the host's as much as ours.
    bool StartedByHost() const { return initialiser_ == Initialiser::kHost; }

  private:
    enum class Initialiser { kNone, kSession, kHost };
    Initialiser initialiser_ = Initialiser::kNone;
};
