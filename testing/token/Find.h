// Object searches: template matching and the search that C_FindObjectsInit opens.
#pragma once

#include "testing/token/Objects.h"

#include <vector>

namespace testtoken {

// True when the object holds every attribute of the template with exactly the
// template's bytes. Any type matches this way, vendor types included; an empty
// template matches every object.
bool MatchesTemplate(const TokenObject& object, const CK_ATTRIBUTE* attributes, CK_ULONG count);

// An open search. The matching objects are fixed when it opens and handed out
// in the token's object order.
class FindOperation {
  public:
    explicit FindOperation(std::vector<CK_OBJECT_HANDLE> found) : found_(std::move(found)) {}

    // Writes up to max further handles and gives how many it wrote.
    CK_ULONG Next(CK_OBJECT_HANDLE* handles, CK_ULONG max);
    // Writes the first match again (when there is one and room for it).
    CK_ULONG First(CK_OBJECT_HANDLE* handles, CK_ULONG max) const;

  private:
    std::vector<CK_OBJECT_HANDLE> found_;
    size_t next_ = 0;
};

}  // namespace testtoken
