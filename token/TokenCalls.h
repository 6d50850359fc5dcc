// Helpers for the token call patterns that recur: the two-call attribute read
// and the one-object-per-call search that must always be closed.
#pragma once

#include <vector>

#include "token/TokenLibraryBinding.h"

// The outcome of reading an attribute of open length. kObjectGone: the token
// no longer knows the object's handle (a standard module forgets a slot's
// handles when the slot's last session closes).
enum class AttributeRead { kOk, kReadFailed, kAllocationFailed, kObjectGone };

// The longest attribute value read: far above any certificate or identifier a
// token holds. A longer length is the token's error, refused as more than a
// buffer may hold; honouring it would commit gigabytes on a 64-bit host.
constexpr CK_ULONG kMaxAttributeLength = 16ul * 1024 * 1024;

// Reads an attribute in two calls: its length, then its value into a buffer of
// that length. A length the token cannot give, or a value longer than the
// buffer it was read into, counts as a failed read; a length above
// kMaxAttributeLength, as a failed allocation.
AttributeRead ReadAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                            CK_ATTRIBUTE_TYPE type, std::vector<unsigned char>& value);

// The most C_FindObjects calls one search makes. A library that never reports
// the end of a search would otherwise hold its caller for ever.
constexpr unsigned kMaxSearchCalls = 1000;

// An object search on a session, closed with C_FindObjectsFinal when it ends
// if it was started.
class ObjectSearch {
  public:
    explicit ObjectSearch(CK_SESSION_HANDLE session) : session_(session) {}
    ~ObjectSearch() { Close(); }
    ObjectSearch(const ObjectSearch&) = delete;
    ObjectSearch& operator=(const ObjectSearch&) = delete;

    CK_RV Start(CK_ATTRIBUTE* attributes, CK_ULONG count);
    // Asks for one object; `found` is what the token reports (0 at the end).
    // Past kMaxSearchCalls calls since the start, fails without asking.
    CK_RV Next(CK_OBJECT_HANDLE* object, CK_ULONG* found);
    void Close();

  private:
    CK_SESSION_HANDLE session_;
    bool started_ = false;
    unsigned calls_ = 0;
};

// How a walk over a search's objects ended.
enum class SearchWalk {
    kEnded,    // the token reported no further object
    kFailed,   // a call failed, or answered more than the one object asked for
    kStopped,  // the visitor asked to stop
};

// Asks the search for one object at a time and hands each to `visit` (which
// returns false to stop), until one of the endings above.
template <class Visit>
SearchWalk WalkSearch(ObjectSearch& search, Visit visit) {
    for (;;) {
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        CK_ULONG found = 0;
        if (search.Next(&object, &found) != CKR_OK || found > 1) return SearchWalk::kFailed;
        if (found == 0) return SearchWalk::kEnded;
        if (!visit(object)) return SearchWalk::kStopped;
    }
}

// A CK_ATTRIBUTE over a value of ours.
template <class T>
CK_ATTRIBUTE Attribute(CK_ATTRIBUTE_TYPE type, T& value) {
    return CK_ATTRIBUTE{type, &value, sizeof(value)};
}

// Whether the slot of the session offers the mechanism (C_GetMechanismInfo
// answers CKR_OK) with every flag of `required` (0: any use).
bool SessionSlotOffers(CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism, CK_FLAGS required);

// Starts a search of every certificate object of the session.
CK_RV StartCertificateSearch(ObjectSearch& search);
