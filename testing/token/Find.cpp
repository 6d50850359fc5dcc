/*
 * Compares an object with a search template byte for byte and hands out the handles of a search,
 * with next_ remembering how far Next has got.
 */
#include "testing/token/Find.h"

#include <cstring>

namespace testtoken {

bool MatchesTemplate(const TokenObject& object, const CK_ATTRIBUTE* attributes, CK_ULONG count) {
    for (CK_ULONG i = 0; i < count; ++i) {
        const Attribute* held = object.Find(attributes[i].type);
        // The sizes must agree before memcmp runs, or it could read past the end of the held
        // value.
        if (held == nullptr || held->value.size() != attributes[i].ulValueLen) return false;
        if (attributes[i].ulValueLen > 0 &&
            std::memcmp(held->value.data(), attributes[i].pValue, attributes[i].ulValueLen) != 0)
            return false;
    }
    return true;
}

CK_ULONG FindOperation::Next(CK_OBJECT_HANDLE* handles, CK_ULONG max) {
    CK_ULONG written = 0;
    while (written < max && next_ < found_.size()) handles[written++] = found_[next_++];
    return written;
}

// Leaves next_ alone, so repeated calls give the same handle and Next carries on where it was.
CK_ULONG FindOperation::First(CK_OBJECT_HANDLE* handles, CK_ULONG max) const {
    if (max == 0 || found_.empty()) return 0;
    handles[0] = found_.front();
    return 1;
}

}  // namespace testtoken
