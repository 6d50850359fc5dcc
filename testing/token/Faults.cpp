/*
 * Counts calls per function and per pair of function and slot, and picks the first configured
 * fault whose rule fits the current call's number.
 */
#include "testing/token/Faults.h"

namespace testtoken {

void FaultTable::Reset(std::vector<FaultEntry> faults) {
    faults_ = std::move(faults);
    calls_.clear();
    slotCalls_.clear();
}

std::optional<FaultEntry> FaultTable::Count(const std::string& function,
                                            std::optional<CK_SLOT_ID> slot) {
    unsigned long call = ++calls_[function];
    unsigned long slotCall = slot ? ++slotCalls_[{function, *slot}] : 0;
    for (const auto& fault : faults_) {
        if (fault.function != function) continue;
        if (fault.slot && fault.slot != slot) continue;
        // A fault with a slot goes by that slot's own count: after calls on slots 1, 2 and 1, n is
        // 2 for a fault on slot 1 but 3 for one without a slot.
        unsigned long n = fault.slot ? slotCall : call;
        bool answers = fault.calls == FaultCalls::Every ||
                       (fault.calls == FaultCalls::Only && n == fault.n) ||
                       (fault.calls == FaultCalls::From && n >= fault.n);
        if (answers) return fault;
    }
    return std::nullopt;
}

}  // namespace testtoken
