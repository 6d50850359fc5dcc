/*
 * Compares PINs with the stored one and counts the tries left.
 */
#include "testing/token/Pins.h"

namespace testtoken {

PinCounter::PinCounter(std::optional<std::string> pin, CK_ULONG retries)
    : pin_(std::move(pin)), max_(retries), left_(retries) {}

PinCounter::Check PinCounter::Verify(const CK_BYTE* pin, CK_ULONG length) {
    if (!Initialized()) return Check::NotInitialized;
    if (Locked()) return Check::Locked;
    bool same = pin != nullptr && length == pin_->size() &&
                std::string(reinterpret_cast<const char*>(pin), length) == *pin_;
    if (same) {
        left_ = max_;
        return Check::Correct;
    }
    // The Locked check above leaves at least one try here, so the unsigned counter cannot wrap
    // below zero.
    --left_;
    return Check::Incorrect;
}

}  // namespace testtoken
