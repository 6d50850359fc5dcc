// The names a token description may use for attribute types, results and the
// library's functions.
#pragma once

#include "testing/token/Description.h"
#include "token/Pkcs11.h"

#include <optional>
#include <string>

namespace testtoken {

// CKA_CLASS, CKA_ID, CKA_IDENTITY_KEY, ... or nothing for a name not in the table.
std::optional<CK_ATTRIBUTE_TYPE> AttributeTypeByName(const std::string& name);

// CKR_DEVICE_ERROR, CKR_PIN_INCORRECT, ... or nothing for a name not in the table.
std::optional<CK_RV> ResultByName(const std::string& name);

// True for each function the library exports: the 68 standard ones and the
// vendor extensions.
bool IsExportedFunction(const std::string& name);

// True for the exports whose calls concern no slot (C_Initialize, C_GetSlotList,
// ...): a fault limited to one slot could never fire on them.
bool HasNoSlot(const std::string& function);

// count-above, length-unavailable, ... or nothing for a name that is none.
std::optional<FaultAnswer> FaultAnswerByName(const std::string& name);
// The answer's name as a description writes it.
const char* FaultAnswerName(FaultAnswer answer);
// Whether the function has the count or length that the answer bends.
bool FaultAnswerFits(FaultAnswer answer, const std::string& function);

}  // namespace testtoken
