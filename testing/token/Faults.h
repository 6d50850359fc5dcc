// Injected faults: a result of the description's choosing for chosen calls of a
// function, counted per function and per slot.
#pragma once

#include "testing/token/Description.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testtoken {

class FaultTable {
  public:
    // A new set of faults; every counter starts again from 0.
    void Reset(std::vector<FaultEntry> faults);

    // Counts one call of a function (on a slot, when it concerns one) and gives
    // the fault that answers this call, if one does. The first fault of the
    // description that answers wins.
    std::optional<FaultEntry> Count(const std::string& function, std::optional<CK_SLOT_ID> slot);

  private:
    std::vector<FaultEntry> faults_;
    std::map<std::string, unsigned long> calls_;
    std::map<std::pair<std::string, CK_SLOT_ID>, unsigned long> slotCalls_;
};

}  // namespace testtoken
