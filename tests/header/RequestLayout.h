/* The request's size and its fields' offsets, in the order they are declared. */
#ifndef PENMARK_TESTS_REQUEST_LAYOUT_H
#define PENMARK_TESTS_REQUEST_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RequestLayout {
    size_t size;
    size_t offsets[7];
} RequestLayout;

RequestLayout RequestLayoutSeenFromC(void);

#ifdef __cplusplus
}
#endif

#endif
