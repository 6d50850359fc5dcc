/*
 * Translates between the names written in text and the constants the library works with, and tells
 * which function names and fault answers go together. Fixed tables hold the names, and two small
 * templates search them from start to end. Matching is exact and case-sensitive. A name that isn't
 * in its table gives an empty optional or false, so the caller has to deal with unknown names.
 * Nothing here changes after start-up.
 */
#include "testing/token/Names.h"

#include <cstring>

namespace testtoken {
namespace {

// Pairs a name with its constant, so that one lookup serves attribute types, results and fault
// answers alike.
template <class Value>
struct NamedValue {
    const char* name;
    Value value;
};

// The # operator takes the argument as spelled, while the second use expands to its value. CKR_OK
// thus gives the text "CKR_OK" beside the number, and the two can't drift apart.
#define TEST_TOKEN_NAMED(name) \
    { #name, name }

// An attribute missing from this table can't be named in text: AttributeTypeByName returns nothing
// for it.
const NamedValue<CK_ATTRIBUTE_TYPE> kAttributeTypes[] = {
    TEST_TOKEN_NAMED(CKA_CLASS),
    TEST_TOKEN_NAMED(CKA_TOKEN),
    TEST_TOKEN_NAMED(CKA_PRIVATE),
    TEST_TOKEN_NAMED(CKA_LABEL),
    TEST_TOKEN_NAMED(CKA_APPLICATION),
    TEST_TOKEN_NAMED(CKA_VALUE),
    TEST_TOKEN_NAMED(CKA_OBJECT_ID),
    TEST_TOKEN_NAMED(CKA_CERTIFICATE_TYPE),
    TEST_TOKEN_NAMED(CKA_ISSUER),
    TEST_TOKEN_NAMED(CKA_SERIAL_NUMBER),
    TEST_TOKEN_NAMED(CKA_TRUSTED),
    TEST_TOKEN_NAMED(CKA_CERTIFICATE_CATEGORY),
    TEST_TOKEN_NAMED(CKA_KEY_TYPE),
    TEST_TOKEN_NAMED(CKA_SUBJECT),
    TEST_TOKEN_NAMED(CKA_ID),
    TEST_TOKEN_NAMED(CKA_SENSITIVE),
    TEST_TOKEN_NAMED(CKA_ENCRYPT),
    TEST_TOKEN_NAMED(CKA_DECRYPT),
    TEST_TOKEN_NAMED(CKA_SIGN),
    TEST_TOKEN_NAMED(CKA_SIGN_RECOVER),
    TEST_TOKEN_NAMED(CKA_VERIFY),
    TEST_TOKEN_NAMED(CKA_MODULUS),
    TEST_TOKEN_NAMED(CKA_MODULUS_BITS),
    TEST_TOKEN_NAMED(CKA_PUBLIC_EXPONENT),
    TEST_TOKEN_NAMED(CKA_PRIVATE_EXPONENT),
    TEST_TOKEN_NAMED(CKA_EC_PARAMS),
    TEST_TOKEN_NAMED(CKA_EC_POINT),
    TEST_TOKEN_NAMED(CKA_EXTRACTABLE),
    TEST_TOKEN_NAMED(CKA_MODIFIABLE),
    TEST_TOKEN_NAMED(CKA_ALWAYS_AUTHENTICATE),
    TEST_TOKEN_NAMED(CKA_IDENTITY_KEY),
    TEST_TOKEN_NAMED(CKA_UTILITY_KEY),
    TEST_TOKEN_NAMED(CKA_OWN_PIN),
};

const NamedValue<CK_RV> kResults[] = {
    TEST_TOKEN_NAMED(CKR_OK),
    TEST_TOKEN_NAMED(CKR_CANCEL),
    TEST_TOKEN_NAMED(CKR_HOST_MEMORY),
    TEST_TOKEN_NAMED(CKR_SLOT_ID_INVALID),
    TEST_TOKEN_NAMED(CKR_GENERAL_ERROR),
    TEST_TOKEN_NAMED(CKR_FUNCTION_FAILED),
    TEST_TOKEN_NAMED(CKR_ARGUMENTS_BAD),
    TEST_TOKEN_NAMED(CKR_NO_EVENT),
    TEST_TOKEN_NAMED(CKR_ATTRIBUTE_SENSITIVE),
    TEST_TOKEN_NAMED(CKR_ATTRIBUTE_TYPE_INVALID),
    TEST_TOKEN_NAMED(CKR_DATA_INVALID),
    TEST_TOKEN_NAMED(CKR_DATA_LEN_RANGE),
    TEST_TOKEN_NAMED(CKR_DEVICE_ERROR),
    TEST_TOKEN_NAMED(CKR_DEVICE_MEMORY),
    TEST_TOKEN_NAMED(CKR_DEVICE_REMOVED),
    TEST_TOKEN_NAMED(CKR_FUNCTION_CANCELED),
    TEST_TOKEN_NAMED(CKR_FUNCTION_NOT_SUPPORTED),
    TEST_TOKEN_NAMED(CKR_KEY_HANDLE_INVALID),
    TEST_TOKEN_NAMED(CKR_KEY_TYPE_INCONSISTENT),
    TEST_TOKEN_NAMED(CKR_KEY_FUNCTION_NOT_PERMITTED),
    TEST_TOKEN_NAMED(CKR_MECHANISM_INVALID),
    TEST_TOKEN_NAMED(CKR_MECHANISM_PARAM_INVALID),
    TEST_TOKEN_NAMED(CKR_OBJECT_HANDLE_INVALID),
    TEST_TOKEN_NAMED(CKR_OPERATION_ACTIVE),
    TEST_TOKEN_NAMED(CKR_OPERATION_NOT_INITIALIZED),
    TEST_TOKEN_NAMED(CKR_PIN_INCORRECT),
    TEST_TOKEN_NAMED(CKR_PIN_INVALID),
    TEST_TOKEN_NAMED(CKR_PIN_LEN_RANGE),
    TEST_TOKEN_NAMED(CKR_PIN_EXPIRED),
    TEST_TOKEN_NAMED(CKR_PIN_LOCKED),
    TEST_TOKEN_NAMED(CKR_SESSION_CLOSED),
    TEST_TOKEN_NAMED(CKR_SESSION_COUNT),
    TEST_TOKEN_NAMED(CKR_SESSION_HANDLE_INVALID),
    TEST_TOKEN_NAMED(CKR_SIGNATURE_INVALID),
    TEST_TOKEN_NAMED(CKR_TOKEN_NOT_PRESENT),
    TEST_TOKEN_NAMED(CKR_TOKEN_NOT_RECOGNIZED),
    TEST_TOKEN_NAMED(CKR_USER_ALREADY_LOGGED_IN),
    TEST_TOKEN_NAMED(CKR_USER_NOT_LOGGED_IN),
    TEST_TOKEN_NAMED(CKR_USER_PIN_NOT_INITIALIZED),
    TEST_TOKEN_NAMED(CKR_USER_TYPE_INVALID),
    TEST_TOKEN_NAMED(CKR_BUFFER_TOO_SMALL),
    TEST_TOKEN_NAMED(CKR_CRYPTOKI_NOT_INITIALIZED),
    TEST_TOKEN_NAMED(CKR_CRYPTOKI_ALREADY_INITIALIZED),
};

#undef TEST_TOKEN_NAMED

// The trailing comma belongs to the macro, so the function lists expand to a run of string
// literals and a further name can follow them directly.
#define TEST_TOKEN_FUNCTION_NAME(name) #name,
// Built from the same lists that name the functions elsewhere, so a function added to a list is
// known here at once. RVC_SetProperty stands outside both lists and is added by hand.
const char* const kFunctions[] = {
    PENMARK_PKCS11_FUNCTIONS(TEST_TOKEN_FUNCTION_NAME)
        PENMARK_VENDOR_FUNCTIONS(TEST_TOKEN_FUNCTION_NAME) "RVC_SetProperty",
};
#undef TEST_TOKEN_FUNCTION_NAME

// A new function that works on no particular slot has to be entered here by hand; otherwise
// HasNoSlot answers false for it.
const char* const kSlotlessFunctions[] = {
    "C_Initialize",  "C_Finalize",      "C_GetInfo",          "C_GetFunctionList",
    "C_GetSlotList", "RVC_SetProperty", "C_WaitForSlotEvent",
};

// FaultAnswer::Result has no row, so FaultAnswerByName can never return it and FaultAnswerName
// falls through to its default text.
const NamedValue<FaultAnswer> kFaultAnswers[] = {
    {"count-above", FaultAnswer::CountAbove},
    {"endless", FaultAnswer::Endless},
    {"length-unavailable", FaultAnswer::LengthUnavailable},
    {"length-above-value", FaultAnswer::LengthAboveValue},
    {"length-huge", FaultAnswer::LengthHuge},
    {"length", FaultAnswer::LengthGiven},
    {"length-above-buffer", FaultAnswer::LengthAboveBuffer},
    {"other-key", FaultAnswer::OtherKey},
};

// Taking the array by reference lets the compiler work out N, so no length is passed that could go
// stale when a row is added.
template <class Value, size_t N>
std::optional<Value> Lookup(const NamedValue<Value> (&table)[N], const std::string& name) {
    for (const auto& entry : table)
        if (name == entry.name) return entry.value;
    return std::nullopt;
}

template <size_t N>
bool Contains(const char* const (&names)[N], const std::string& name) {
    // The std::string on the left makes this a comparison of characters, not of pointers.
    for (const char* entry : names)
        if (name == entry) return true;
    return false;
}

}  // namespace

std::optional<CK_ATTRIBUTE_TYPE> AttributeTypeByName(const std::string& name) {
    return Lookup(kAttributeTypes, name);
}

std::optional<CK_RV> ResultByName(const std::string& name) {
    return Lookup(kResults, name);
}

bool IsExportedFunction(const std::string& name) {
    return Contains(kFunctions, name);
}

// False also for a name that is no function at all; IsExportedFunction is the check for that.
bool HasNoSlot(const std::string& function) {
    return Contains(kSlotlessFunctions, function);
}

std::optional<FaultAnswer> FaultAnswerByName(const std::string& name) {
    return Lookup(kFaultAnswers, name);
}

const char* FaultAnswerName(FaultAnswer answer) {
    for (const auto& entry : kFaultAnswers)
        if (entry.value == answer) return entry.name;
    // Reached for FaultAnswer::Result, which the table leaves out. The result is never null, so it
    // can go straight into text.
    return "injected";
}

// Keeps a fault to the functions whose output it can bend: a count needs a call that returns a
// count, a length one that returns a length. "endless" fits C_FindObjects but not C_GetSlotList,
// although both return counts.
bool FaultAnswerFits(FaultAnswer answer, const std::string& function) {
    static const char* const kCounts[] = {"C_GetSlotList", "C_FindObjects"};
    static const char* const kAttributes[] = {"C_GetAttributeValue"};
    static const char* const kOutputs[] = {"C_Sign", "T_Id_Sign", "C_Digest", "C_DigestFinal"};
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new fault answer; until it gets a case, it fits no function.
    switch (answer) {
        case FaultAnswer::Result:
            return true;
        case FaultAnswer::CountAbove:
            return Contains(kCounts, function);
        case FaultAnswer::Endless:
            return function == "C_FindObjects";
        case FaultAnswer::LengthUnavailable:
        case FaultAnswer::LengthAboveValue:
        case FaultAnswer::LengthHuge:
        case FaultAnswer::LengthGiven:
            return Contains(kAttributes, function);
        case FaultAnswer::LengthAboveBuffer:
            return Contains(kOutputs, function);
        // Narrower than the output list above: the digest calls use no key, so only the two
        // signing calls can answer with another one.
        case FaultAnswer::OtherKey:
            return function == "C_Sign" || function == "T_Id_Sign";
    }
    return false;
}

}  // namespace testtoken
