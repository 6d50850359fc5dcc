// A PIN with its retry counter, as a card keeps it: the counter goes down with
// each wrong PIN, back up with a right one, and at 0 the PIN is locked for good.
#pragma once

#include "token/Pkcs11.h"

#include <optional>
#include <string>

namespace testtoken {

class PinCounter {
  public:
    enum class Check { Correct, Incorrect, Locked, NotInitialized };

    PinCounter() = default;
    // No PIN: the PIN is not initialised. Retries of 0: locked from the start.
    PinCounter(std::optional<std::string> pin, CK_ULONG retries);

    bool Initialized() const { return pin_.has_value(); }
    bool Locked() const { return Initialized() && left_ == 0; }
    CK_ULONG RetriesLeft() const { return left_; }
    CK_ULONG MaxRetries() const { return max_; }

    // Compares a PIN. A locked or missing PIN is not compared at all; the wrong
    // PIN that uses the last retry is still Incorrect, every call after it Locked.
    Check Verify(const CK_BYTE* pin, CK_ULONG length);

  private:
    std::optional<std::string> pin_;
    CK_ULONG max_ = 0;
    CK_ULONG left_ = 0;
};

}  // namespace testtoken
