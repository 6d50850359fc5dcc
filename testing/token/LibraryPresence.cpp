// Cards and readers that come and go: what a card pulled out takes with it, and
// the slot events.
#include "testing/token/Library.h"

#include "testing/token/Presence.h"

namespace testtoken {
namespace {

// How often a blocking C_WaitForSlotEvent looks at the slots.
constexpr std::chrono::milliseconds kEventPoll{50};

}  // namespace

void TestTokenLibrary::LookAtSlot(CK_SLOT_ID id) {
    if (!initialised_) return;
    if (Slot* slot = model_->FindSlot(id)) LookAt(*slot);
}

void TestTokenLibrary::LookAtSlots() {
    if (!initialised_) return;
    for (auto& slot : model_->slots) LookAt(slot);
}

// A card pulled out ends its sessions and its login, as a reader does; it keeps
// its objects and PIN counters for when it comes back.
void TestTokenLibrary::LookAt(Slot& slot) {
    if (!LookAtCard(slot)) return;
    sessions_.CloseSlot(slot.id);
    slot.card->loggedIn = false;
    ForgetHandlesWhenUnused(slot.card.get());
}

// Reports one slot whose reader or card came or went since its last event. With
// CKF_DONT_BLOCK it answers CKR_NO_EVENT when none did; without, it looks again
// every 50 ms, letting other calls in, until one does or C_Finalize comes.
CK_RV TestTokenLibrary::C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot,
                                           CK_VOID_PTR pReserved) {
    Call call(*this, "C_WaitForSlotEvent");
    call.line.Hex("flags", flags);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (!model_->slotEvents) return call.Return(CKR_FUNCTION_NOT_SUPPORTED);
    if (pSlot == nullptr || pReserved != nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    for (unsigned long life = initialisations_;;) {
        LookAtSlots();
        if (std::optional<CK_SLOT_ID> slot = TakeSlotEvent(*model_)) {
            *pSlot = *slot;
            call.line.Number("slot", *slot);
            return call.Return(CKR_OK);
        }
        if (flags & CKF_DONT_BLOCK) return call.Return(CKR_NO_EVENT);
        call.Pause(kEventPoll);
        if (!initialised_ || initialisations_ != life)
            return call.Return(CKR_CRYPTOKI_NOT_INITIALIZED);
    }
}

}  // namespace testtoken
