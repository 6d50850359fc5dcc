// The slots and tokens of a description, as the library keeps them between
// calls: the objects with their handles, and each token's PIN and login state.
#pragma once

#include "testing/token/Description.h"
#include "testing/token/Objects.h"
#include "testing/token/Pins.h"

#include <memory>
#include <vector>

namespace testtoken {

// Identity-PIN status bits, as T_UPId_Status reports them in its first byte.
constexpr CK_BYTE kIdentityPinNotInitialized = 0x02;
constexpr CK_BYTE kIdentityPinLastWrong = 0x04;
constexpr CK_BYTE kIdentityPinLocked = 0x08;
constexpr CK_BYTE kIdentityPinBlocked = 0x10;

struct Token {
    std::string label;
    std::string serial;
    bool pinPad = false;
    CK_ULONG padMilliseconds = 0;
    bool loginRequired = true;
    bool pinCountFlags = true;
    bool initialized = true;
    bool forgetsHandles = false;
    std::vector<CK_MECHANISM_TYPE> digests;           // the digest mechanisms offered
    std::vector<CK_MECHANISM_TYPE> absentSignatures;  // signature mechanisms taken away
    PinCounter userPin;
    PinCounter identityPin;
    CK_BYTE identityStatus = 0;
    bool loggedIn = false;  // shared by every session of the token
    std::vector<TokenObject> objects;

    bool OffersDigest(CK_MECHANISM_TYPE mechanism) const;
    // Whether the token has this signature mechanism: every one the library
    // knows (Mechanisms.h) but those taken away.
    bool OffersSignature(CK_MECHANISM_TYPE mechanism) const;
    // The object with this handle on this token, or null.
    const TokenObject* Object(CK_OBJECT_HANDLE handle) const;
    // What a session sees: private objects only once the user has logged in.
    bool Sees(const TokenObject& object) const { return loggedIn || !object.IsPrivate(); }
    // A token that forgets its handles gives every object a new one, from
    // nextHandle on; the old handles are then unknown. Others keep theirs.
    void ForgetHandles(CK_OBJECT_HANDLE& nextHandle);
};

// A reader and its card. A card that comes and goes keeps its state while it is
// out, as a card does; the reader, once there, stays (Presence.h).
struct Slot {
    CK_SLOT_ID id = 0;
    std::string description;
    std::unique_ptr<Token> card;  // null: no token in the slot, ever
    std::string tokenFile;        // not empty: the card is in only while this file exists
    std::string readerFile;       // not empty: the reader comes once this file exists
    bool readerPresent = true;    // the reader is listed
    bool tokenPresent = false;    // the card is in, as last looked at
    bool changed = false;         // a coming or going not yet reported as a slot event

    // The token in the slot, or null when there is none now.
    Token* PresentToken() const { return tokenPresent ? card.get() : nullptr; }
};

struct Model {
    std::vector<Slot> slots;
    bool slotEvents = false;  // whether C_WaitForSlotEvent reports them
    unsigned long slotListMilliseconds = 0;  // how long C_GetSlotList takes

    // The slot of this id whose reader is listed, or null.
    Slot* FindSlot(CK_SLOT_ID id);
};

// Builds the slots, tokens and objects of a description. Object handles are
// taken from nextHandle on, so they stay unique for the life of the process.
// Throws DescriptionError when an object cannot be made.
std::unique_ptr<Model> BuildModel(const Description& description, CK_OBJECT_HANDLE& nextHandle);

}  // namespace testtoken
