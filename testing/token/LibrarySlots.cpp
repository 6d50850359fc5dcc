// Slots and tokens: the slot list and the information calls.
#include "testing/token/Library.h"

#include "testing/token/Presence.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace testtoken {

// Lists the slots in the description's order, all of them or those with a token.
// Asked for anew (a null list), it lists the readers that came since.
CK_RV TestTokenLibrary::C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList,
                                      CK_ULONG_PTR pulCount) {
    Call call(*this, "C_GetSlotList");
    call.line.Number("token_present", tokenPresent)
        .Buffer("list", pSlotList, pulCount ? *pulCount : 0);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (pulCount == nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    // A library slow to list its readers: the readers are looked at after.
    std::this_thread::sleep_for(std::chrono::milliseconds(model_->slotListMilliseconds));
    if (pSlotList == nullptr) TakeInReaders(*model_);
    LookAtSlots();

    std::vector<CK_SLOT_ID> slots;
    for (const auto& slot : model_->slots)
        if (slot.readerPresent && (!tokenPresent || slot.PresentToken())) slots.push_back(slot.id);
    CK_RV rv;
    CK_ULONG room = *pulCount;
    if (OutputFits(pSlotList, pulCount, static_cast<CK_ULONG>(slots.size()), &rv))
        std::copy(slots.begin(), slots.end(), pSlotList);
    if (call.Bends(FaultAnswer::CountAbove)) {
        // Whatever fits is written; the count says one more than there was room for.
        if (rv == CKR_BUFFER_TOO_SMALL)
            std::copy(slots.begin(), slots.begin() + static_cast<long>(room), pSlotList);
        *pulCount = (pSlotList != nullptr ? room : *pulCount) + 1;
        rv = CKR_OK;
    }
    call.line.Number("count", *pulCount);
    return call.Return(rv);
}

// Describes a slot: a removable hardware reader, with or without its token.
CK_RV TestTokenLibrary::C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
    Call call(*this, "C_GetSlotInfo");
    call.UseSlot(slotID);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    Slot* slot;
    if (CK_RV rv = FindSlot(slotID, &slot); rv != CKR_OK) return call.Return(rv);
    if (pInfo == nullptr) return call.Return(CKR_ARGUMENTS_BAD);

    std::memset(pInfo, 0, sizeof *pInfo);
    Pad(pInfo->slotDescription, sizeof pInfo->slotDescription, slot->description);
    Pad(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Penmark");
    pInfo->flags =
        CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (slot->PresentToken() ? CKF_TOKEN_PRESENT : 0);
    pInfo->hardwareVersion = {1, 0};
    pInfo->firmwareVersion = {1, 0};
    return call.Return(CKR_OK);
}

// Describes the token in a slot: its label, and the flags of its PIN and reader.
CK_RV TestTokenLibrary::C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    Call call(*this, "C_GetTokenInfo");
    call.UseSlot(slotID);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    Slot* slot;
    if (CK_RV rv = FindSlot(slotID, &slot); rv != CKR_OK) return call.Return(rv);
    if (!slot->PresentToken()) return call.Return(CKR_TOKEN_NOT_PRESENT);
    if (pInfo == nullptr) return call.Return(CKR_ARGUMENTS_BAD);

    const Token& token = *slot->PresentToken();
    std::memset(pInfo, 0, sizeof *pInfo);
    Pad(pInfo->label, sizeof pInfo->label, token.label);
    Pad(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Penmark");
    Pad(pInfo->model, sizeof pInfo->model, "Test token");
    Pad(pInfo->serialNumber, sizeof pInfo->serialNumber, token.serial);
    CK_FLAGS flags = token.initialized ? CKF_TOKEN_INITIALIZED : 0;
    if (token.loginRequired) flags |= CKF_LOGIN_REQUIRED;
    if (token.pinPad) flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    const PinCounter& pin = token.userPin;
    if (pin.Initialized()) {
        flags |= CKF_USER_PIN_INITIALIZED;
        if (pin.Locked()) {
            flags |= CKF_USER_PIN_LOCKED;
        } else if (token.pinCountFlags && pin.RetriesLeft() < pin.MaxRetries()) {
            flags |= pin.RetriesLeft() == 1 ? CKF_USER_PIN_FINAL_TRY : CKF_USER_PIN_COUNT_LOW;
        }
    }
    pInfo->flags = flags;
    pInfo->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    pInfo->ulSessionCount = sessions_.Count(&token, false);
    pInfo->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    pInfo->ulRwSessionCount = sessions_.Count(&token, true);
    pInfo->ulMaxPinLen = 16;
    pInfo->ulMinPinLen = 4;
    pInfo->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->hardwareVersion = {1, 0};
    pInfo->firmwareVersion = {1, 0};
    Pad(pInfo->utcTime, sizeof pInfo->utcTime, "");
    return call.Return(CKR_OK);
}

}  // namespace testtoken
