// The host's header: the request's layout, which hosts in any language copy by
// hand (the guide's C# declaration), is the documented one for the target's
// bitness, and a C host and the C++ plug-in agree on it. A request of the
// first version is the current one cut before the requester, at the size it
// always had.
#include <gtest/gtest.h>

#include <cstddef>

#include "penmark.h"
#include "tests/header/RequestLayout.h"

namespace {

// The guide's two layouts: 32-bit (x86) and 64-bit (x64), where each pointer
// takes 8 bytes on an 8-byte boundary.
constexpr bool k64 = sizeof(void*) == 8;
constexpr RequestLayout kDocumented = k64 ? RequestLayout{56, {0, 4, 8, 16, 24, 32, 36, 40, 48}}
                                          : RequestLayout{36, {0, 4, 8, 12, 16, 20, 24, 28, 32}};
constexpr size_t kFirstVersionSize = k64 ? 40 : 28;

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "a 32- or 64-bit target");
static_assert(sizeof(PENMARK_SIGN_REQUEST) == kDocumented.size, "the guide's request size");
static_assert(offsetof(PENMARK_SIGN_REQUEST, size) == kDocumented.offsets[0], "size");
static_assert(offsetof(PENMARK_SIGN_REQUEST, kind) == kDocumented.offsets[1], "kind");
static_assert(offsetof(PENMARK_SIGN_REQUEST, text) == kDocumented.offsets[2], "text");
static_assert(offsetof(PENMARK_SIGN_REQUEST, textLength) == kDocumented.offsets[3], "textLength");
static_assert(offsetof(PENMARK_SIGN_REQUEST, fileName) == kDocumented.offsets[4], "fileName");
static_assert(offsetof(PENMARK_SIGN_REQUEST, digest) == kDocumented.offsets[5], "digest");
static_assert(offsetof(PENMARK_SIGN_REQUEST, flags) == kDocumented.offsets[6], "flags");
static_assert(offsetof(PENMARK_SIGN_REQUEST, requester) == kDocumented.offsets[7], "requester");
static_assert(offsetof(PENMARK_SIGN_REQUEST, language) == kDocumented.offsets[8], "language");
// The first version's fields end right where the requester begins: a host
// built with it sends that many bytes, which the plug-in reads alone.
static_assert(offsetof(PENMARK_SIGN_REQUEST, requester) == kFirstVersionSize,
              "the first version's size");

}  // namespace

TEST(Header, CHostSeesTheDocumentedRequestLayout) {
    RequestLayout seen = RequestLayoutSeenFromC();
    EXPECT_EQ(seen.size, kDocumented.size);
    for (size_t field = 0; field < REQUEST_FIELDS; ++field)
        EXPECT_EQ(seen.offsets[field], kDocumented.offsets[field]) << "field " << field;
}
