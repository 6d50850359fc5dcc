/*
 * Brings the reader and card flags of each slot in line with files on disk, and keeps a mark on a
 * changed slot until it is reported.
 */
#include "testing/token/Presence.h"

#include "testing/token/Environment.h"

namespace testtoken {
namespace {

void TakeInReader(Slot& slot) {
    // Once listed, a reader is not looked for again.
    if (slot.readerPresent || !FileExists(slot.readerFile)) return;
    slot.readerPresent = true;
    LookAtCard(slot);
    slot.changed = true;
}

}  // namespace

bool LookAtCard(Slot& slot) {
    if (!slot.readerPresent || !slot.card) return false;
    // A card without a file of its own is in whenever its reader is.
    bool present = slot.tokenFile.empty() || FileExists(slot.tokenFile);
    if (present == slot.tokenPresent) return false;
    slot.tokenPresent = present;
    slot.changed = true;
    return !present;
}

void TakeInReaders(Model& model) {
    for (auto& slot : model.slots) TakeInReader(slot);
}

void TakePresence(Model& model) {
    for (auto& slot : model.slots) {
        TakeInReader(slot);
        LookAtCard(slot);
        slot.changed = false;
    }
}

std::optional<CK_SLOT_ID> TakeSlotEvent(Model& model) {
    for (auto& slot : model.slots) {
        if (!slot.changed) continue;
        slot.changed = false;
        return slot.id;
    }
    return std::nullopt;
}

}  // namespace testtoken
