/*
 * Turns a parsed description into the live slots, tokens and objects, and answers the lookups made
 * on them afterwards. BuildModel walks the slot entries and has BuildToken make the card of an
 * entry that has one. Both draw object handles from one counter that the caller owns, and
 * ForgetHandles goes on from a counter passed in the same way. The lookups are linear scans, and
 * those that return a pointer give null when nothing fits.
 */
#include "testing/token/Model.h"

#include "testing/token/Mechanisms.h"

namespace testtoken {

const TokenObject* Token::Object(CK_OBJECT_HANDLE handle) const {
    for (const auto& object : objects)
        if (object.handle == handle) return &object;
    return nullptr;
}

bool Token::OffersDigest(CK_MECHANISM_TYPE mechanism) const {
    for (CK_MECHANISM_TYPE offered : digests)
        if (offered == mechanism) return true;
    return false;
}

bool Token::OffersSignature(CK_MECHANISM_TYPE mechanism) const {
    // A mechanism the library doesn't know is refused first; otherwise it would pass simply for
    // not being listed as absent.
    if (SignatureMechanismOf(mechanism) == nullptr) return false;
    for (CK_MECHANISM_TYPE absent : absentSignatures)
        if (absent == mechanism) return false;
    return true;
}

void Token::ForgetHandles(CK_OBJECT_HANDLE& nextHandle) {
    if (!forgetsHandles) return;
    // The counter only moves forward, so with objects at 1 and 2 and the counter at 3, they become
    // 3 and 4.
    for (auto& object : objects) object.handle = nextHandle++;
}

Slot* Model::FindSlot(CK_SLOT_ID id) {
    for (auto& slot : slots)
        if (slot.id == id && slot.readerPresent) return &slot;
    return nullptr;
}

namespace {

std::unique_ptr<Token> BuildToken(const TokenEntry& entry, CK_OBJECT_HANDLE& nextHandle) {
    auto token = std::make_unique<Token>();
    token->label = entry.label;
    token->serial = entry.serial;
    token->pinPad = entry.pinPad;
    token->padMilliseconds = entry.padMilliseconds;
    token->loginRequired = entry.loginRequired;
    token->pinCountFlags = entry.pinCountFlags;
    token->initialized = entry.initialized;
    token->forgetsHandles = entry.forgetsHandles;
    token->digests = entry.digests;
    token->absentSignatures = entry.absentSignatures;
    token->userPin = PinCounter(entry.userPin, entry.userPinRetries);
    token->identityPin = PinCounter(entry.identityPin, entry.identityPinRetries);
    // A status given in the description wins, even a zero one. Without it the status follows the
    // PIN counter, and stays 0 for a PIN that is set and not locked.
    if (entry.identityStatus) {
        token->identityStatus = *entry.identityStatus;
    } else if (!token->identityPin.Initialized()) {
        token->identityStatus = kIdentityPinNotInitialized;
    } else if (token->identityPin.Locked()) {
        token->identityStatus = kIdentityPinLocked;
    }
    for (const auto& object : entry.objects)
        token->objects.push_back(MakeObject(object, nextHandle++));
    return token;
}

}  // namespace

std::unique_ptr<Model> BuildModel(const Description& description, CK_OBJECT_HANDLE& nextHandle) {
    auto model = std::make_unique<Model>();
    for (const auto& entry : description.slots) {
        Slot slot;
        slot.id = entry.id;
        slot.description = entry.description;
        if (entry.token) slot.card = BuildToken(*entry.token, nextHandle);
        slot.tokenFile = entry.tokenFile;
        slot.readerFile = entry.readerFile;
        // A reader or card tied to a file starts as absent, whether or not the file exists
        // already; FindSlot passes over such a reader until it is marked present.
        slot.readerPresent = entry.readerFile.empty();
        slot.tokenPresent = slot.card && entry.tokenFile.empty();
        model->slots.push_back(std::move(slot));
    }
    model->slotEvents = description.slotEvents;
    model->slotListMilliseconds = description.slotListMilliseconds;
    return model;
}

}  // namespace testtoken
