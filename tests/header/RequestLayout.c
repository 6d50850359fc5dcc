/* The request's layout as a C host compiled for this target sees it. */
#include <stddef.h>

#include "penmark.h"
#include "tests/header/RequestLayout.h"

/* The C compiler works out these values, and the header test compares them with the documented
   ones, 40 for the requester on a 64-bit target. */
RequestLayout RequestLayoutSeenFromC(void) {
    /* Nothing is zeroed here, so each of the REQUEST_FIELDS offsets needs its own assignment
       below, at the index the test expects. */
    RequestLayout layout;
    layout.size = sizeof(PENMARK_SIGN_REQUEST);
    layout.offsets[0] = offsetof(PENMARK_SIGN_REQUEST, size);
    layout.offsets[1] = offsetof(PENMARK_SIGN_REQUEST, kind);
    layout.offsets[2] = offsetof(PENMARK_SIGN_REQUEST, text);
    layout.offsets[3] = offsetof(PENMARK_SIGN_REQUEST, textLength);
    layout.offsets[4] = offsetof(PENMARK_SIGN_REQUEST, fileName);
    layout.offsets[5] = offsetof(PENMARK_SIGN_REQUEST, digest);
    layout.offsets[6] = offsetof(PENMARK_SIGN_REQUEST, flags);
    layout.offsets[7] = offsetof(PENMARK_SIGN_REQUEST, requester);
    layout.offsets[8] = offsetof(PENMARK_SIGN_REQUEST, language);
    return layout;
}
