// The token description: what slots, tokens, objects and injected faults the
// test token library presents. Written as a small line-based text (README.md);
// this is its parsed form, and the parser.
#pragma once

#include "token/Pkcs11.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testtoken {

// A description that cannot be used: the message names the line and the fault.
class DescriptionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct AttributeEntry {
    CK_ATTRIBUTE_TYPE type = 0;
    std::vector<CK_BYTE> value;
};

enum class ObjectSource {
    Certificate,  // an X.509 certificate from a PEM file
    Key,          // an RSA or EC private key from a PEM file
    Raw,          // nothing but the attributes the description gives
};

// The class a raw object starts out with, before its own attributes.
enum class RawClass { None, Certificate, PrivateKey, Data };

struct ObjectEntry {
    ObjectSource source = ObjectSource::Raw;
    RawClass rawClass = RawClass::None;
    std::string path;  // the PEM file, already resolved against the description's folder
    std::optional<std::vector<CK_BYTE>> id;
    std::optional<std::string> label;
    std::optional<bool> isPrivate;
    std::vector<AttributeEntry> attributes;  // set or replace, in order
    std::vector<CK_ATTRIBUTE_TYPE> omitted;
    int line = 0;  // where the object starts, for messages about it
};

struct TokenEntry {
    std::string label;
    std::string serial = "0000000000000001";
    bool pinPad = false;
    CK_ULONG padMilliseconds = 0;  // how long a person takes on the reader's pad
    bool loginRequired = true;
    bool pinCountFlags = true;
    bool initialized = true;      // false: listed, but refuses every session
    bool forgetsHandles = false;  // true: handles good only while a session is open
    std::vector<CK_MECHANISM_TYPE> digests = {CKM_SHA_1};  // the digest mechanisms offered
    std::vector<CK_MECHANISM_TYPE> absentSignatures;       // signature mechanisms taken away
    std::optional<std::string> userPin;                    // none: the user PIN is not initialised
    CK_ULONG userPinRetries = 3;
    std::optional<std::string> identityPin;
    CK_ULONG identityPinRetries = 3;
    std::optional<CK_BYTE> identityStatus;  // none: worked out from the identity PIN
    std::vector<ObjectEntry> objects;
};

struct SlotEntry {
    CK_SLOT_ID id = 0;
    std::string description;
    // Both resolved against the description's folder; empty: always there.
    std::string tokenFile;            // the token is in the slot only while this file exists
    std::string readerFile;           // the reader is there only once this file exists
    std::optional<TokenEntry> token;  // none: the slot is empty
};

// Which calls of a function an injected fault answers.
enum class FaultCalls {
    Every,  // every call
    Only,   // the n-th call only
    From,   // the n-th call and every later one
};

// What an answered call gives: a result code and nothing done, or the call
// carried out and its answer then bent the way a faulty library might break
// the rules (never writing beyond the caller's buffer).
enum class FaultAnswer {
    Result,             // `result`, and nothing done
    CountAbove,         // a count one above the room the caller gave
    Endless,            // a search that never ends: the first match again, never none
    LengthUnavailable,  // CKR_OK, every length CK_UNAVAILABLE_INFORMATION
    LengthAboveValue,   // every length read 16 above the value's
    LengthHuge,         // every length read the largest below CK_UNAVAILABLE_INFORMATION
    LengthGiven,        // every length read `length`
    LengthAboveBuffer,  // the output written, its length one above the buffer's
    OtherKey,           // a signature made with another key than the one asked for
};

struct FaultEntry {
    std::string function;
    FaultAnswer answer = FaultAnswer::Result;
    CK_RV result = CKR_OK;
    CK_ULONG length = 0;  // LengthGiven: the length every read gives
    FaultCalls calls = FaultCalls::Every;
    unsigned long n = 1;
    std::optional<CK_SLOT_ID> slot;  // none: calls on any slot count
};

struct Description {
    std::vector<SlotEntry> slots;
    std::vector<FaultEntry> faults;
    bool slotEvents = false;  // false: C_WaitForSlotEvent is not supported
    unsigned long slotListMilliseconds = 0;  // how long C_GetSlotList takes
};

// Parses a description. Relative paths (PEM files, presence files) are resolved
// against folder. Throws
// DescriptionError for anything malformed; reads no file itself.
Description ParseDescription(const std::string& text, const std::string& folder);

}  // namespace testtoken
