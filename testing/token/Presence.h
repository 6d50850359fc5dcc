// Readers and cards that come and go: whether a slot's reader and its card are
// there, as the files the description names for them say. The files are looked
// at by the calls that concern a slot, so what comes and goes again between two
// looks is not seen.
#pragma once

#include "testing/token/Model.h"

#include <optional>

namespace testtoken {

// Looks at whether the card of a listed reader is in. True when it was in at
// the last look and is out now: its sessions and login are then to end.
bool LookAtCard(Slot& slot);

// What a new slot list (C_GetSlotList with a null list) does: every reader
// whose file exists now is listed from then on, with a slot event.
void TakeInReaders(Model& model);

// Presence as C_Initialize first takes it: the readers whose file exists, each
// card in or out, and nothing left to report.
void TakePresence(Model& model);

// The first slot, in the description's order, whose reader or card came or
// went since its last event; it is reported now. Nothing when none changed.
std::optional<CK_SLOT_ID> TakeSlotEvent(Model& model);

}  // namespace testtoken
